#include "host/snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

bool write_png(FILE* f, const pc::ScreenView& s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(s.width) * 3);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* line = s.video_memory + size_t(y) * size_t(s.bytes_per_line);
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + size_t(c)] = pc::dac_to_8bit(s.dac[line[x]][c]);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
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
                          const std::string& folder) {
    if (!s.graphics || s.width <= 0 || s.height <= 0 ||
        uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) {
        why = "no picture";
        return "";
    }
    std::string aside = folder + "/." + snapshot_name(shown_name, number, 1) + ".XXXXXX";
    const int fd = mkstemp(aside.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return "";
    }
    FILE* f = fdopen(fd, "wb");
    bool written = f && write_png(f, s);
    written = f && std::fflush(f) == 0 && fsync(fileno(f)) == 0 && written;
    if (f) std::fclose(f);
    else close(fd);
    std::string name;
    if (!written) {
        why = "cannot write the picture";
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
