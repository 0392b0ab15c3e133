// One conversion job on any file content, with any typed new names and, at
// times, a disk that fills up part way: run in process on a PC whose keys
// are scripted, and held byte for byte against the tests' reference
// conversion, which reads and writes one byte at a time.
//
// The input: a flags byte (bit 0: automatic pathnames; bit 1: a disk that
// fills), two bytes of disk room (most significant first), the number of
// typed names, then each name as a length byte and that many key bytes
// (line ends, Backspace, Esc and the rest as a pipe delivers them), then the
// texture file itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "converter/files.h"
#include "converter/error_trap.h"
#include "pc/attach.h"
#include "inspect/pc_inspect.h"
#include "reference/tex_reference.h"

namespace {

using tex_reference::Bytes;
using tex_reference::Outcome;

std::string input_path, output_path;

// The keys a pipe's bytes give under a UTF-8 locale: a whole UTF-8
// character is the code page 437 key with that glyph (none when the code page
// lacks it), any other byte the key of that code.
std::string keys_from_bytes(const std::string& bytes) {
    std::string keys;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const uint8_t lead = b[i];
        const int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
        char32_t u = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = length > 1 && i + size_t(length) <= n;
        for (int k = 1; whole && k < length; ++k) {
            if ((b[i + size_t(k)] & 0xC0) != 0x80) whole = false;
            u = u << 6 | (b[i + size_t(k)] & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (whole && (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))) whole = false;
        if (!whole) {
            keys.push_back(char(lead));
            ++i;
            continue;
        }
        for (int code = 0x80; code < 0x100; ++code)
            if (pc::cp437_unicode(uint8_t(code)) == u) {
                keys.push_back(char(code));
                break;
            }
        i += size_t(length);
    }
    return keys;
}

// What the line input makes of these key bytes (no line end among them):
// the answer that the reference conversion is given.
std::string line_from_keys(const std::string& typed) {
    std::string line;
    for (unsigned char c : keys_from_bytes(typed)) {
        if (c == 0x08 || c == 0x7F) {
            if (!line.empty()) line.pop_back();
        } else if (c == 0x1B) {
            line.clear();
        } else if (c == 0) {
            // a key with no character: not typed
        } else if (line.size() < 255) {
            line.push_back(char(c));
        }
    }
    return line;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool take(uint8_t& b) {
        if (at >= size) return false;
        b = data[at++];
        return true;
    }
};

Bytes read_back(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

[[noreturn]] void differs(const char* what) {
    std::fprintf(stderr, "the conversion differs from the byte-wise reference: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // the keys of the script are read as a UTF-8 terminal's, as keys_from_bytes has them
    setenv("LC_ALL", "C.UTF-8", 1);
    const char* dir = std::getenv("TMPDIR");
    std::string base = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-texture-" + std::to_string(getpid());
    input_path = base + "-in.tex";
    output_path = base + "-out.tex";
    std::atexit([] {
        unlink(input_path.c_str());
        unlink(output_path.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    uint8_t flags = 0, room_high = 0, room_low = 0, name_count = 0;
    if (!r.take(flags) || !r.take(room_high) || !r.take(room_low) || !r.take(name_count)) return -1;
    const bool auto_paths = flags & 1;
    const int64_t disk_room = (flags & 2) ? int64_t(room_high) << 8 | room_low : -1;

    std::string keys;
    std::vector<std::string> answers;
    for (int i = 0; i < name_count; ++i) {
        uint8_t length = 0;
        if (!r.take(length)) return -1;
        std::string typed;
        for (int k = 0; k < length; ++k) {
            uint8_t b = 0;
            if (!r.take(b)) return -1;
            typed.push_back(char(b));
        }
        // one answer per name: a line end inside it would split it in two
        if (typed.find_first_of("\r\n") != std::string::npos) return -1;
        keys += typed + "\n";
        answers.push_back(line_from_keys(typed));
    }
    const Bytes file(data + r.at, data + size);

    FILE* f = std::fopen(input_path.c_str(), "wb");
    if (!f) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    unlink(output_path.c_str());

    // the tests' PC: its clock driven, its output kept, the keys scripted
    pc::TestConfig config;
    config.driven_clock = true;
    config.capture_stdout = true;
    config.keys_scripted = true;
    config.scripted_keys = keys;
    config.disk_full_after = disk_room;
    pc::install(config);
    Outcome outcome = Outcome::completed;
    try {
        convert_texture_file(ConversionRequest{input_path, output_path, auto_paths});
    } catch (const FileError& error) {
        if (error.kind != ErrorKind::other_error) differs("a file or folder was not found");
        outcome = Outcome::other_error;
    } catch (const pc::InputEnded&) {
        outcome = Outcome::keys_ended;
    }
    close_all_files();

    tex_reference::ReferenceConversion reference(file, answers, auto_paths, disk_room);
    const tex_reference::ModelResult expect = reference.run();
    if (outcome != expect.outcome) differs("the job ends another way");
    // a job that does not finish has written only aside, under a made-up name
    const std::string written = outcome == Outcome::completed ? output_path : unfinished_output_name();
    if (outcome != Outcome::completed && access(output_path.c_str(), F_OK) == 0) differs("an unfinished job made the output");
    if (read_back(written) != expect.output) differs("the output file");
    discard_unfinished_output();
    return 0;
}
