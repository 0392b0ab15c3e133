#include "converter/convert.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The two buffers live as long as the program, as its other state does.
uint8_t input_buffer_bytes[buffer_bytes];
uint8_t output_buffer_bytes[buffer_bytes];
uint8_t* input_buffer() { return input_buffer_bytes; }
uint8_t* output_buffer() { return output_buffer_bytes; }

// ---- the scan windows ------------------------------------------------------------

// Window bytes are kept with bit 5 set, which folds each letter's two cases
// together (and no byte to 0, so an empty place matches nothing).
constexpr uint32_t fold(uint8_t byte) { return byte | 0x20u; }

struct Pattern {
    uint32_t target;    // the identifier, folded, last letter lowest
    uint32_t mask;      // as many bytes as the identifier has
    size_t length;
    uint8_t letters[4]; // folded, first to last
};

constexpr Pattern pattern_for(std::string_view id) {
    Pattern p{0, 0, id.size(), {0, 0, 0, 0}};
    for (size_t i = 0; i < id.size(); ++i) {
        p.target = p.target << 8 | fold(uint8_t(id[i]));
        p.mask = p.mask << 8 | 0xFF;
        p.letters[i] = uint8_t(fold(uint8_t(id[i])));
    }
    return p;
}

constexpr Pattern texture_pattern = pattern_for(texture_chunk_id);
constexpr Pattern desc_pattern = pattern_for(desc_chunk_id);
constexpr Pattern marker_pattern = pattern_for(desc_marker);

// The identifier ends at data[at]; all its bytes lie in data.
bool ends_at(const uint8_t* data, size_t at, const Pattern& p) {
    for (size_t t = 0; t < p.length; ++t)
        if (fold(data[at - t]) != p.letters[p.length - 1 - t]) return false;
    return true;
}

// The last two letters of an identifier, folded: the sieve that finds the
// few places where the whole of it may end.
struct LetterPair {
    uint8_t last, before;
};

// The first place in [j, n) whose folded byte and the one before it are one
// of the pairs; n when there is none.  data[j - 1] must be in the buffer.
template <int count> size_t next_candidate_plain(const uint8_t* data, size_t j, size_t n, const LetterPair* pairs) {
#ifdef __SSE2__
    const __m128i bit5 = _mm_set1_epi8(0x20);
    while (n - j >= 16) {
        __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j)), bit5);
        __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j - 1)), bit5);
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < count; ++k)
            any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(char(pairs[k].last))),
                                                  _mm_cmpeq_epi8(b, _mm_set1_epi8(char(pairs[k].before)))));
        if (unsigned hits = unsigned(_mm_movemask_epi8(any))) return j + size_t(__builtin_ctz(hits));
        j += 16;
    }
#endif
    for (; j < n; ++j)
        for (int k = 0; k < count; ++k)
            if (fold(data[j]) == pairs[k].last && fold(data[j - 1]) == pairs[k].before) return j;
    return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int count>
__attribute__((target("avx2"))) size_t next_candidate_avx2(const uint8_t* data, size_t j, size_t n,
                                                          const LetterPair* pairs) {
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    while (n - j >= 32) {
        __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j)), bit5);
        __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j - 1)), bit5);
        __m256i any = _mm256_setzero_si256();
        for (int k = 0; k < count; ++k)
            any = _mm256_or_si256(any,
                                  _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(char(pairs[k].last))),
                                                   _mm256_cmpeq_epi8(b, _mm256_set1_epi8(char(pairs[k].before)))));
        if (uint32_t hits = uint32_t(_mm256_movemask_epi8(any))) return j + size_t(__builtin_ctz(hits));
        j += 32;
    }
    return next_candidate_plain<count>(data, j, n, pairs);
}
// (static initialisers may run before the compiler's own CPU check)
const bool has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

template <int count> size_t next_candidate(const uint8_t* data, size_t j, size_t n, const LetterPair* pairs) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (has_avx2) return next_candidate_avx2<count>(data, j, n, pairs);
#endif
    return next_candidate_plain<count>(data, j, n, pairs);
}

constexpr LetterPair last_pair(const Pattern& p) { return {p.letters[p.length - 1], p.letters[p.length - 2]}; }

// The first place in [from, n) where the identifier ends, or n; data[from -
// length + 1] must still be in the buffer.
size_t find_identifier(const uint8_t* data, size_t from, size_t n, const Pattern& p) {
    const LetterPair pair = last_pair(p);
    for (size_t j = from;; ++j) {
        j = next_candidate<1>(data, j, n, &pair);
        if (j == n || ends_at(data, j, p)) return j;
    }
}

// Shifts data[i..n) into the window and stops right after the byte that
// makes it match.  Only the first length - 1 bytes meet bytes of the window
// from before; after them every place is sought in data itself.
size_t scan_window(const uint8_t* data, size_t i, size_t n, uint32_t& window, const Pattern& p, bool& matched) {
    matched = false;
    const size_t head = std::min(n, i + p.length - 1);
    while (i < head) {
        window = ((window << 8) | fold(data[i++])) & p.mask;
        if (window == p.target) {
            matched = true;
            return i;
        }
    }
    if (i >= n) return n;
    size_t at = find_identifier(data, i, n, p);
    size_t end = at < n ? at + 1 : n;
    uint32_t w = 0;
    for (size_t t = end - p.length; t < end; ++t) w = (w << 8) | fold(data[t]);
    window = w & p.mask;
    matched = at < n;
    return end;
}

// Closes a job's file when an error leaves the job.
struct CloseOnUnwind {
    DosFile& file;
    ~CloseOnUnwind() { file_close_quietly(file); }
};

// ---- where the second pass will stop -----------------------------------------------

// The second pass over the output stops only where "DESC" and "PRP" stand in
// the file as the first pass and the header sizes leave it.  Those places
// are noted while the bytes go out, so that the second pass need not read
// the file again: it goes from place to place as its scan would.  Every
// byte is noted with its final value: a chunk's own bytes after its
// chunk_size has been set, the first 20 bytes once the header sizes are in.
// Past `most` places of either kind the second pass reads the file instead.
struct IdentifierPlaces {
    static constexpr size_t most = size_t(1) << 16;
    static constexpr uint64_t header_end = inner_size_offset + 4;
    std::vector<uint64_t> desc;   // where each "DESC" starts, increasing
    std::vector<uint64_t> marker; // where each "PRP" starts, increasing
    bool given_up = false;
    uint64_t next = header_end;   // position of the next byte past the header
    uint32_t desc_window = 0, marker_window = 0;
    uint8_t head[header_end + 3] = {};

    void note(uint64_t at, std::vector<uint64_t>& places) {
        if (places.size() >= most) {
            given_up = true;
            return;
        }
        places.push_back(at);
    }

    void shift(uint8_t byte, uint64_t at) {
        desc_window = (desc_window << 8) | fold(byte);
        marker_window = ((marker_window << 8) | fold(byte)) & marker_pattern.mask;
        if (desc_window == desc_pattern.target) note(at - 3, desc);
        if (marker_window == marker_pattern.target) note(at - 2, marker);
    }

    // Bytes of the output, in order, with the values they keep.
    void feed(const uint8_t* data, size_t n, uint64_t position) {
        for (size_t i = 0; i < n && position + i < sizeof head; ++i) head[position + i] = data[i];
        if (given_up || position + n <= header_end) return;
        if (position < header_end) {
            size_t skip = size_t(header_end - position);
            data += skip;
            n -= skip;
            position = header_end;
        }
        if (position != next) {
            given_up = true; // not in order: the second pass reads for itself
            return;
        }
        next = position + n;
        // the first three meet the bytes before; then all lies in data
        size_t i = 0;
        for (; i < n && i < 3; ++i) shift(data[i], position + i);
        if (i == n) return;
        static constexpr LetterPair pairs[2] = {last_pair(desc_pattern), last_pair(marker_pattern)};
        for (size_t j = i;; ++j) {
            j = next_candidate<2>(data, j, n, pairs);
            if (j == n) break;
            if (ends_at(data, j, desc_pattern)) note(position + j - 3, desc);
            if (ends_at(data, j, marker_pattern)) note(position + j - 2, marker);
            if (given_up) return;
        }
        desc_window = 0;
        for (size_t t = n - 4; t < n; ++t) desc_window = (desc_window << 8) | fold(data[t]);
        marker_window = desc_window & marker_pattern.mask;
    }

    // The header sizes written: the places that begin in the first 20 bytes.
    void finish(uint64_t length) {
        if (given_up) return;
        size_t known = size_t(std::min<uint64_t>(length, sizeof head));
        std::vector<uint64_t> first_desc, first_marker;
        uint32_t dw = 0, mw = 0;
        for (size_t i = 0; i < known; ++i) {
            dw = (dw << 8) | fold(head[i]);
            mw = ((mw << 8) | fold(head[i])) & marker_pattern.mask;
            if (i >= 3 && dw == desc_pattern.target && i - 3 < header_end) first_desc.push_back(i - 3);
            if (i >= 2 && mw == marker_pattern.target && i - 2 < header_end) first_marker.push_back(i - 2);
        }
        desc.insert(desc.begin(), first_desc.begin(), first_desc.end());
        marker.insert(marker.begin(), first_marker.begin(), first_marker.end());
    }
};

// ---- the first pass -------------------------------------------------------------

[[noreturn]] void chunk_cut_off(OutputStream& out) {
    // the bytes before the end were copied, as byte by byte they would be
    out.flush();
    raise_error(ErrorKind::other_error);
}

constexpr std::string_view report_start = "    Found a V";
constexpr std::string_view report_version_end = ".0 texture : ";
// A long old name wraps onto the rows below the report, and the question
// follows it.  Only a name so long that the question and its answer would
// push the screen up (more than 212 characters) shows its last characters,
// as the status line does with long paths.
constexpr size_t report_name_room = 3 * screen_columns - 1 - report_start.size() - 1 - report_version_end.size();

void handle_texture_chunk(InputStream& in, OutputStream& out, IdentifierPlaces& places,
                          const ConversionRequest& request) {
    int version = in.get();
    if (version < 0) chunk_cut_off(out);
    const uint8_t version_byte = uint8_t(version);
    out.put(version_byte);
    out.flush();

    set_colour(12, 7);
    move_cursor(21, 1);
    write_text(report_start);
    const char version_char = char(version);
    write_text(std::string_view(&version_char, 1));
    write_text(report_version_end);

    // chunk_size and the fixed block, copied as they are
    const uint32_t name_offset = name_offset_for(version_byte);
    uint8_t chunk[1 + name_offset_v4]; // version_char, chunk_size, fixed block
    uint8_t* const block = chunk + 1;
    chunk[0] = version_byte;
    size_t got = 0;
    while (got < name_offset) {
        if (in.index == in.length && !in.fill()) break;
        size_t n = std::min<size_t>(name_offset - got, in.length - in.index);
        std::memcpy(block + got, in.buffer + in.index, n);
        in.index += n;
        got += n;
    }
    out.write(block, got);
    if (got < name_offset) chunk_cut_off(out);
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
    const uint32_t field_length = name_field_length(name.size());
    uint8_t field[1 + max_stored_name + 1] = {};
    field[0] = uint8_t(name.size());
    std::memcpy(field + 1, name.data(), name.size());
    out.write(field, field_length);

    const uint64_t after_field = out.position();
    const uint64_t chunk_size_at = after_field - field_length - name_offset;
    const uint32_t chunk_size = name_offset - chunk_size_bytes + field_length;
    out.seek(chunk_size_at);
    write_be32(out, chunk_size);
    out.seek(after_field);

    for (int i = 0; i < 4; ++i) block[i] = uint8_t(chunk_size >> (24 - 8 * i));
    places.feed(chunk, 1 + name_offset, chunk_size_at - 1);
    places.feed(field, field_length, chunk_size_at + name_offset);
}

void renaming_pass(InputStream& in, OutputStream& out, IdentifierPlaces& places, const ConversionRequest& request) {
    uint32_t window = 0;
    for (;;) {
        if (in.index == in.length && !in.fill()) return;
        size_t from = in.index;
        bool matched = false;
        size_t to = scan_window(in.buffer, from, in.length, window, texture_pattern, matched);
        places.feed(in.buffer + from, to - from, out.position());
        out.write(in.buffer + from, to - from);
        in.index = to;
        // the chunk's own bytes never enter the window: it still holds "TXT"
        if (matched) handle_texture_chunk(in, out, places, request);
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

// The second pass as its scan would go, from the places noted.
void desc_pass_at_places(const std::string& path, uint64_t output_length, const IdentifierPlaces& places) {
    DosFile file = file_open(path, OpenMode::read_write);
    CloseOnUnwind guard{file};
    uint8_t size_bytes[4];
    OutputStream sizes{&file, size_bytes, sizeof size_bytes};
    uint64_t scanned_from = 0; // the scan's window holds only bytes from here on
    size_t m = 0;
    for (uint64_t at : places.desc) {
        if (at < scanned_from) continue;
        const uint64_t size_field = at + 4;
        if (output_length - size_field < 4) raise_error(ErrorKind::other_error);
        const uint64_t data = size_field + 4;
        while (m < places.marker.size() && places.marker[m] < data) ++m;
        int64_t size;
        uint64_t after_marker;
        if (m < places.marker.size()) {
            after_marker = places.marker[m] + desc_marker.size();
            size = int64_t(after_marker - data + desc_bytes_after_marker);
        } else {
            after_marker = output_length;
            size = int64_t(output_length) - int64_t(desc_fallback_bias);
        }
        sizes.seek(size_field);
        write_be32(sizes, size);
        sizes.flush();
        scanned_from = after_marker + desc_bytes_after_marker;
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
    IdentifierPlaces places;
    renaming_pass(in, out, places, request);

    out.flush();
    const uint64_t output_length = out.position();
    const int64_t outer_size = int64_t(output_length) - int64_t(outer_size_bias);
    const int64_t inner_size = int64_t(output_length) - int64_t(inner_size_bias);
    out.seek(outer_size_offset);
    write_be32(out, outer_size);
    out.seek(inner_size_offset);
    write_be32(out, inner_size);
    out.flush();
    file_close(input);
    file_close(output);

    uint8_t sizes[8];
    for (int i = 0; i < 4; ++i) {
        sizes[i] = uint8_t(uint32_t(outer_size) >> (24 - 8 * i));
        sizes[4 + i] = uint8_t(uint32_t(inner_size) >> (24 - 8 * i));
    }
    places.feed(sizes, 4, outer_size_offset);
    places.feed(sizes + 4, 4, inner_size_offset);
    places.finish(output_length);
    if (places.given_up)
        desc_pass(request.output_path, output_length);
    else
        desc_pass_at_places(request.output_path, output_length, places);
}
