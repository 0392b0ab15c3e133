#include "converter/convert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "converter/error_trap.h"
#include "converter/prompts.h"
#include "converter/texture_format.h"

// ---- streams -------------------------------------------------------------------

bool InputStream::fill() {
    if (index < length) return true;
    // what the byte-wise procedure would have written before this read
    if (drain_first) drain_first->flush();
    start += length;
    length = 0;
    index = 0;
    if (file->position != start) file_seek(*file, start);
    length = file_read(*file, buffer, capacity);
    return length > 0;
}

int InputStream::get() {
    if (index == length && !fill()) return -1;
    return buffer[index++];
}

void InputStream::seek(uint64_t to) {
    if (to >= start && to <= start + length) {
        index = size_t(to - start);
        return;
    }
    start = to;
    length = 0;
    index = 0;
}

void OutputStream::write(const uint8_t* bytes, size_t count) {
    if (length == 0 && count >= capacity) {
        // a long run goes to the file as it is
        if (file->position != start) file_seek(*file, start);
        file_write(*file, bytes, count);
        start += count;
        return;
    }
    while (count > 0) {
        if (length == capacity) flush();
        size_t n = std::min(count, capacity - length);
        std::memcpy(buffer + length, bytes, n);
        length += n;
        bytes += n;
        count -= n;
    }
}

void OutputStream::put(uint8_t byte) { write(&byte, 1); }

void OutputStream::flush() {
    if (length == 0) return;
    if (file->position != start) file_seek(*file, start);
    size_t n = length;
    file_write(*file, buffer, n);
    length = 0;
    start += n;
}

void OutputStream::seek(uint64_t to) {
    flush();
    start = to;
}

void write_be32(OutputStream& out, int64_t value) {
    if (value < 0 || value > int64_t(0xFFFFFFFF)) raise_error(ErrorKind::other_error);
    uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.write(bytes, 4);
}

namespace {

constexpr size_t buffer_bytes = size_t(1) << 20;

uint8_t* input_buffer() {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[buffer_bytes]);
    return buffer.get();
}
uint8_t* output_buffer() {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[buffer_bytes]);
    return buffer.get();
}

// ---- the scan windows ------------------------------------------------------------

// Window bytes are kept with bit 5 set, which folds each letter's two cases
// together (and no byte to 0, so an empty place matches nothing).
constexpr uint32_t fold(uint8_t byte) { return byte | 0x20u; }

struct Pattern {
    uint32_t target; // the identifier, folded, last letter lowest
    uint32_t mask;   // as many bytes as the identifier has
    uint8_t last;    // its last letter, folded
};

constexpr Pattern pattern_for(std::string_view id) {
    Pattern p{0, 0, 0};
    for (char c : id) {
        p.target = p.target << 8 | fold(uint8_t(c));
        p.mask = p.mask << 8 | 0xFF;
    }
    p.last = uint8_t(fold(uint8_t(id.back())));
    return p;
}

constexpr Pattern texture_pattern = pattern_for(texture_chunk_id);
constexpr Pattern desc_pattern = pattern_for(desc_chunk_id);
constexpr Pattern marker_pattern = pattern_for(desc_marker);

constexpr bool has_zero_byte(uint64_t x) {
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Shifts data[i..n) into the window byte by byte and stops right after the
// byte that makes it match.  Eight bytes none of which is the identifier's
// last letter cannot end a match and go in at once.
size_t scan_window(const uint8_t* data, size_t i, size_t n, uint32_t& window, const Pattern& p, bool& matched) {
    const uint64_t spread = 0x0101010101010101ull * p.last;
    matched = false;
    while (i < n) {
        while (n - i >= 8) {
            uint64_t v;
            std::memcpy(&v, data + i, 8);
            if (has_zero_byte((v | 0x2020202020202020ull) ^ spread)) break;
            window = uint32_t(__builtin_bswap64(v) | 0x2020202020202020ull) & p.mask;
            i += 8;
        }
        size_t stop = std::min(n, i + 8);
        while (i < stop) {
            window = ((window << 8) | fold(data[i++])) & p.mask;
            if (window == p.target) {
                matched = true;
                return i;
            }
        }
    }
    return n;
}

// Closes a job's file when an error leaves the job.
struct CloseOnUnwind {
    DosFile& file;
    ~CloseOnUnwind() { file_close_quietly(file); }
};

// ---- the first pass -------------------------------------------------------------

[[noreturn]] void chunk_cut_off(OutputStream& out) {
    // the bytes before the end were copied, as byte by byte they would be
    out.flush();
    raise_error(ErrorKind::other_error);
}

// Copies count bytes; false when the input ends first.
bool copy_bytes(InputStream& in, OutputStream& out, uint64_t count) {
    while (count > 0) {
        if (in.index == in.length && !in.fill()) return false;
        size_t n = size_t(std::min<uint64_t>(count, in.length - in.index));
        out.write(in.buffer + in.index, n);
        in.index += n;
        count -= n;
    }
    return true;
}

constexpr std::string_view report_start = "    Found a V";
constexpr std::string_view report_version_end = ".0 texture : ";
// The report stays on row 21 (ending by column 79, so that its new line
// does not wrap twice): a longer old name shows its last characters, as the
// status line does with long paths.
constexpr size_t report_name_room = screen_columns - 1 - report_start.size() - 1 - report_version_end.size();

void handle_texture_chunk(InputStream& in, OutputStream& out, const ConversionRequest& request) {
    int version = in.get();
    if (version < 0) chunk_cut_off(out);
    out.put(uint8_t(version));
    out.flush();

    set_colour(12, 7);
    move_cursor(21, 1);
    write_text(report_start);
    const char version_char = char(version);
    write_text(std::string_view(&version_char, 1));
    write_text(report_version_end);

    const uint32_t name_offset = name_offset_for(uint8_t(version));
    if (!copy_bytes(in, out, name_offset)) chunk_cut_off(out);
    int old_length = in.get();
    if (old_length < 0) chunk_cut_off(out);
    std::string old_name;
    for (int i = 0; i < old_length; ++i) {
        int c = in.get();
        if (c < 0) break;
        old_name.push_back(char(c));
    }
    if ((1 + old_name.size()) % 2 == 1) in.get(); // the old pad byte
    out.flush();

    std::string_view shown = old_name;
    if (shown.size() > report_name_room) shown = shown.substr(shown.size() - report_name_room);
    write_text(shown);
    new_line();
    set_colour(8, 7);
    std::string typed = ask_line("    new name : ");
    std::string name = build_stored_name(typed, request.auto_paths);
    blank_row(21);
    blank_row(22);

    if (name.size() > max_stored_name) raise_error(ErrorKind::other_error);
    const uint32_t field = name_field_length(name.size());
    out.put(uint8_t(name.size()));
    out.write(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    if (field > 1 + name.size()) out.put(0);

    const uint64_t after_field = out.position();
    out.seek(after_field - field - name_offset);
    write_be32(out, int64_t(name_offset) - int64_t(chunk_size_bytes) + int64_t(field));
    out.seek(after_field);
}

void renaming_pass(InputStream& in, OutputStream& out, const ConversionRequest& request) {
    uint32_t window = 0;
    for (;;) {
        if (in.index == in.length && !in.fill()) return;
        size_t from = in.index;
        bool matched = false;
        size_t to = scan_window(in.buffer, from, in.length, window, texture_pattern, matched);
        out.write(in.buffer + from, to - from);
        in.index = to;
        // the chunk's own bytes never enter the window: it still holds "TXT"
        if (matched) handle_texture_chunk(in, out, request);
    }
}

// ---- the second pass --------------------------------------------------------------

void desc_pass(const std::string& path, uint64_t output_length) {
    DosFile file = file_open(path, OpenMode::read_write);
    CloseOnUnwind guard{file};
    InputStream in{&file, input_buffer(), buffer_bytes};
    uint8_t size_bytes[4];
    OutputStream sizes{&file, size_bytes, sizeof size_bytes};
    const uint64_t end = output_length;
    auto readable = [&]() -> size_t {
        uint64_t room = end > in.start ? end - in.start : 0;
        return size_t(std::min<uint64_t>(in.length, room));
    };

    uint32_t window = 0;
    while (in.position() < end) {
        if (in.index == in.length && !in.fill()) break;
        bool matched = false;
        in.index = scan_window(in.buffer, in.index, readable(), window, desc_pattern, matched);
        if (!matched) continue;

        const uint64_t size_field = in.position();
        // a size field cut off by the end of the file is not written: that
        // would make the file longer than its header says
        if (end - size_field < 4) raise_error(ErrorKind::other_error);
        in.seek(size_field + 4);
        uint64_t count = 0;
        uint32_t marker = 0;
        bool found = false;
        while (!found && in.position() < end) {
            if (in.index == in.length && !in.fill()) break;
            size_t from = in.index;
            in.index = scan_window(in.buffer, from, readable(), marker, marker_pattern, found);
            count += in.index - from;
        }
        int64_t size = found ? int64_t(count + desc_bytes_after_marker)
                             : int64_t(output_length) - int64_t(desc_fallback_bias);
        const uint64_t after_marker = in.position();
        sizes.seek(size_field);
        write_be32(sizes, size);
        sizes.flush();
        in.seek(after_marker + desc_bytes_after_marker);
    }
    file_close(file);
}

} // namespace

void convert_texture_file(const ConversionRequest& request) {
    // The old output goes first.  The input is held open meanwhile: DOS
    // refuses to delete or create over a file that is open, so an output
    // that names the input (by another spelling or through a link) stops the
    // job with an error and the input stays whole.
    {
        DosFile held;
        try {
            held = file_open(request.input_path, OpenMode::read);
        } catch (const FileError&) {
            // reported in its turn below
        }
        CloseOnUnwind guard{held};
        try {
            file_delete(request.output_path);
        } catch (const FileError& error) {
            if (error.kind != ErrorKind::file_not_found) throw;
        }
    }
    DosFile probe = file_open(request.input_path, OpenMode::read);
    file_close(probe);

    DosFile input = file_open(request.input_path, OpenMode::read);
    CloseOnUnwind input_guard{input};
    DosFile output = file_create(request.output_path);
    CloseOnUnwind output_guard{output};

    OutputStream out{&output, output_buffer(), buffer_bytes};
    InputStream in{&input, input_buffer(), buffer_bytes, 0, 0, 0, &out};
    renaming_pass(in, out, request);

    out.flush();
    const uint64_t output_length = out.position();
    out.seek(outer_size_offset);
    write_be32(out, int64_t(output_length) - int64_t(outer_size_bias));
    out.seek(inner_size_offset);
    write_be32(out, int64_t(output_length) - int64_t(inner_size_bias));
    out.flush();
    file_close(input);
    file_close(output);

    desc_pass(request.output_path, output_length);
}
