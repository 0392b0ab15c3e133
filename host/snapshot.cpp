#include "host/snapshot.h"

#include "host/png_library.h"

#include "base/dac_colour.h"
#include "output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace host {

namespace {

// The stem of a file name: no folder, no extension.
std::string stem_of(std::string_view name) {
    const size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name.empty() ? std::string("picture") : std::string(name);
}

// libpng reports an error by calling png_failed, which must not return: it
// keeps the message and jumps back to where the writing began.  One
// picture is written at a time (the lock), so the writing is known without
// asking the library for its error pointer.
struct PngFailure {
    std::jmp_buf jump;
    char message[160] = "";
};

std::mutex writing_lock;
PngFailure* writing = nullptr;

[[noreturn]] void png_failed(png_structp, png_const_charp message) {
    std::snprintf(writing->message, sizeof writing->message, "%s", message ? message : "libpng failed");
    std::longjmp(writing->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

bool write_png(const PngLibrary& lib, FILE* f, const pc::ScreenView& s, std::string& why) {
    std::vector<uint8_t> row(size_t(s.width) * 3);
    std::lock_guard<std::mutex> one_at_a_time(writing_lock);
    PngFailure failure;
    writing = &failure;
    // set before the jump back can come (libpng fails in making its
    // structures too), so volatile
    png_structp volatile png = nullptr;
    png_infop volatile info = nullptr;
    if (setjmp(failure.jump)) {
        png_structp made = png;
        png_infop with = info;
        if (made) lib.png_destroy_write_struct(&made, with ? &with : nullptr);
        why = failure.message;
        return false;
    }
    png = lib.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (png) info = lib.png_create_info_struct(png);
    if (!png || !info) {
        std::snprintf(failure.message, sizeof failure.message, "libpng cannot start writing");
        std::longjmp(failure.jump, 1);
    }
    lib.png_init_io(png, f);
    lib.png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib.png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* line = s.video_memory + size_t(y) * size_t(s.bytes_per_line);
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + size_t(c)] = base::dac_to_8bit(s.dac[line[x]][c]);
        lib.png_write_row(png, row.data());
    }
    png_structp made = png;
    png_infop with = info;
    lib.png_write_end(made, with);
    lib.png_destroy_write_struct(&made, &with);
    return true;
}

} // namespace

std::string snapshot_name(std::string_view shown_name, int number, int attempt) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "-%04d", number < 0 ? 0 : number);
    std::string name = stem_of(shown_name) + digits;
    if (attempt > 1) {
        // appended in two steps: GCC 12's restrict check misreads "-" + string
        name += '-';
        name += std::to_string(attempt);
    }
    return name + ".png";
}

std::string save_snapshot(const pc::ScreenView& s, std::string_view shown_name, int number, std::string& why,
                          const std::string& folder, const char* png_library) {
    if (!s.graphics || s.width <= 0 || s.height <= 0 ||
        uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) {
        why = "no picture";
        return "";
    }
    const PngLibrary* png = load_png(why, png_library ? png_library : png_library_name);
    if (!png) return "";
    std::string aside = folder + "/." + snapshot_name(shown_name, number, 1) + ".XXXXXX";
    const int fd = mkstemp(aside.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return "";
    }
    // a new file as every other output makes one: 0666 under the umask
    // (mkstemp's 0600 would keep the picture from everyone else)
    output::take_attributes(fd, output::Destination{});
    FILE* f = fdopen(fd, "wb");
    std::string failure; // libpng's own words
    bool written = f && write_png(*png, f, s, failure);
    written = f && std::fflush(f) == 0 && fsync(fileno(f)) == 0 && written;
    if (f) std::fclose(f);
    else close(fd);
    std::string name;
    if (!written) {
        why = failure.empty() ? "cannot write the picture" : "cannot write the picture: " + failure;
    } else {
        // link() takes a name only when it is free: the next one otherwise
        for (int attempt = 1; attempt < 10000; ++attempt) {
            const std::string candidate = snapshot_name(shown_name, number, attempt);
            if (link(aside.c_str(), (folder + "/" + candidate).c_str()) == 0) {
                name = candidate;
                break;
            }
            if (errno != EEXIST) {
                why = std::strerror(errno);
                break;
            }
        }
        if (name.empty() && why.empty()) why = "no free name";
    }
    unlink(aside.c_str());
    return name;
}

std::string snapshot_now() {
    std::string why;
    const std::string name = save_snapshot(pc::screen(), pc::picture_name(), pc::picture_position().number, why);
    return name.empty() ? "snapshot failed: " + why : "saved " + name;
}

} // namespace host
