// Helpers of texrenew's tests: texture files built in the test, a PC with
// scripted keys, the text screen read back cell by cell, and a reference
// conversion that follows the procedure literally, one byte at a time, on
// bytes in memory (the oracle for the buffered passes).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/texture_format.h"
#include "inspect/pc_inspect.h"
#include "support/test_support.h"

namespace tex_fixtures {

using Bytes = std::vector<uint8_t>;

inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// The fixed block of a texture chunk: bytes that spell no identifier.
inline Bytes fixed_block(uint8_t version, uint8_t seed = 0x30) {
    Bytes b(name_offset_for(version) - 4);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + i % 7);
    return b;
}

// The name field: length, characters, a 0 pad when 1 + length is odd.
inline Bytes name_field(std::string_view name, uint8_t pad = 0) {
    Bytes b{uint8_t(name.size())};
    append(b, name);
    if ((1 + name.size()) % 2) b.push_back(pad);
    return b;
}

// A texture file put together piece by piece.
struct TexFile {
    Bytes bytes;
    // 20 bytes: an identifier, the outer size, 8 bytes, the inner size (the
    // sizes as they stand in the file; the converter recomputes them)
    TexFile& header(uint32_t outer = 0xAAAAAAAA, uint32_t inner = 0xBBBBBBBB) {
        append(bytes, "FORM");
        append(bytes, be32(outer));
        append(bytes, "TEXRVER1");
        append(bytes, be32(inner));
        return *this;
    }
    TexFile& raw(std::string_view s) {
        append(bytes, s);
        return *this;
    }
    TexFile& raw(const Bytes& b) {
        append(bytes, b);
        return *this;
    }
    // "TXT", the version, chunk_size (as the file has it), fixed block, name field
    TexFile& texture(uint8_t version, std::string_view name, std::string_view id = "TXT", uint8_t pad = 0) {
        append(bytes, id);
        bytes.push_back(version);
        append(bytes, be32(texture_chunk_size(version, name.size())));
        append(bytes, fixed_block(version));
        append(bytes, name_field(name, pad));
        return *this;
    }
    // "DESC", a size, the data up to and with the marker (when there is one),
    // then `tail` bytes
    TexFile& desc(std::string_view data, bool marker = true, size_t tail = 13, std::string_view id = "DESC") {
        append(bytes, id);
        append(bytes, be32(0x01010101));
        append(bytes, data);
        if (marker) append(bytes, "PRP");
        for (size_t i = 0; i < tail; ++i) bytes.push_back(uint8_t('a' + i % 3));
        return *this;
    }
};

// Overwrites 4 bytes of `b` at `at` with v, most significant first.
inline void put_be32(Bytes& b, size_t at, uint32_t v) {
    Bytes w = be32(v);
    std::memcpy(b.data() + at, w.data(), 4);
}

// ---- the PC ---------------------------------------------------------------------

inline pc::TestConfig tex_pc(const std::string& keys = "") { return testing_support::scripted_pc(keys); }

// ---- the text screen --------------------------------------------------------------

inline const uint8_t* cell(int row, int column) {
    return pc::low_memory() + 0xB8000 + size_t((row - 1) * 80 + (column - 1)) * 2;
}
// The characters of a row (code page 437 bytes), all 80 of them.
inline std::string row_text(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s.push_back(char(cell(row, c)[0]));
    return s;
}
// The same without its trailing spaces.
inline std::string row_trimmed(int row) {
    std::string s = row_text(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
inline uint8_t attribute_at(int row, int column) { return cell(row, column)[1]; }
// True when every cell of the row from `from` to `to` has this attribute.
inline bool row_attribute_is(int row, uint8_t attribute, int from = 1, int to = 80) {
    for (int c = from; c <= to; ++c)
        if (attribute_at(row, c) != attribute) return false;
    return true;
}
inline int cursor_row() { return pc::low_memory()[0x451] + 1; }
inline int cursor_column() { return pc::low_memory()[0x450] + 1; }

// ---- the reference conversion --------------------------------------------------------

enum class Outcome { completed, other_error, keys_ended };

struct ModelResult {
    Outcome outcome = Outcome::completed;
    Bytes output;
    std::vector<std::string> reports; // "    Found a V4.0 texture : " + old name
    size_t names_asked = 0;
};

// The conversion of `input`, one byte at a time as the procedure reads, with
// `typed` as the answers to the new-name question and a disk that holds
// `disk_full_after` bytes written in all (negative: no limit).
class ReferenceConversion {
public:
    ReferenceConversion(const Bytes& input, std::vector<std::string> typed, bool auto_paths,
                        int64_t disk_full_after = -1)
        : in_(input), typed_(std::move(typed)), auto_paths_(auto_paths), room_(disk_full_after) {
        out_.reserve(input.size() + 64);
    }

    ModelResult run() {
        try {
            renaming_pass();
            header_sizes();
            desc_pass();
        } catch (Outcome o) {
            result_.outcome = o;
        }
        result_.output = out_;
        return result_;
    }

private:
    const Bytes& in_;
    std::vector<std::string> typed_;
    bool auto_paths_;
    int64_t room_;
    Bytes out_;
    size_t in_pos_ = 0, out_pos_ = 0;
    ModelResult result_;

    static bool is(uint8_t b, char upper) { return b == uint8_t(upper) || b == uint8_t(upper + 32); }

    void write_byte(uint8_t b) {
        if (room_ == 0) throw Outcome::other_error; // the disk is full
        if (room_ > 0) --room_;
        if (out_pos_ >= out_.size()) out_.resize(out_pos_ + 1);
        out_[out_pos_++] = b;
    }
    void write_be32(int64_t v) {
        if (v < 0 || v > 0xFFFFFFFFll) throw Outcome::other_error;
        for (int s = 24; s >= 0; s -= 8) write_byte(uint8_t(uint32_t(v) >> s));
    }
    int read_in() { return in_pos_ < in_.size() ? in_[in_pos_++] : -1; }

    void renaming_pass() {
        uint8_t w[3] = {};
        size_t seen = 0;
        while (in_pos_ < in_.size()) {
            uint8_t b = in_[in_pos_++];
            write_byte(b);
            w[0] = w[1];
            w[1] = w[2];
            w[2] = b;
            ++seen;
            if (seen >= 3 && is(w[0], 'T') && is(w[1], 'X') && is(w[2], 'T')) texture_chunk();
        }
    }

    void texture_chunk() {
        int v = read_in();
        if (v < 0) throw Outcome::other_error;
        write_byte(uint8_t(v));
        std::string report = "    Found a V";
        report.push_back(char(v));
        report += ".0 texture : ";
        uint32_t no = name_offset_for(uint8_t(v));
        for (uint32_t i = 0; i < no; ++i) {
            int c = read_in();
            if (c < 0) throw Outcome::other_error;
            write_byte(uint8_t(c));
        }
        int len = read_in();
        if (len < 0) throw Outcome::other_error;
        std::string old;
        for (int i = 0; i < len; ++i) {
            int c = read_in();
            if (c < 0) break;
            old.push_back(char(c));
        }
        if ((1 + old.size()) % 2) read_in();
        result_.reports.push_back(report + old);
        if (result_.names_asked >= typed_.size()) throw Outcome::keys_ended;
        std::string name = build_stored_name(typed_[result_.names_asked++], auto_paths_);
        if (name.size() > 255) throw Outcome::other_error;
        write_byte(uint8_t(name.size()));
        for (char c : name) write_byte(uint8_t(c));
        uint32_t f = uint32_t(1 + name.size());
        if (f % 2) {
            write_byte(0);
            ++f;
        }
        size_t p = out_pos_;
        out_pos_ = p - f - no;
        write_be32(int64_t(no) - 4 + f);
        out_pos_ = p;
    }

    void header_sizes() {
        int64_t length = int64_t(out_.size());
        out_pos_ = 4;
        write_be32(length - 8);
        out_pos_ = 16;
        write_be32(length - 20);
    }

    void desc_pass() {
        const size_t length = out_.size();
        size_t pos = 0;
        uint8_t w[4] = {};
        size_t seen = 0;
        while (pos < length) {
            uint8_t b = out_[pos++];
            std::memmove(w, w + 1, 3);
            w[3] = b;
            ++seen;
            if (!(seen >= 4 && is(w[0], 'D') && is(w[1], 'E') && is(w[2], 'S') && is(w[3], 'C'))) continue;
            size_t r = pos;
            // a size field that the end of the file cuts off is an error
            if (length - r < 4) throw Outcome::other_error;
            pos += 4;
            uint8_t m[3] = {};
            size_t mseen = 0, count = 0;
            bool found = false;
            while (pos < length && !found) {
                m[0] = m[1];
                m[1] = m[2];
                m[2] = out_[pos++];
                ++mseen;
                ++count;
                found = mseen >= 3 && is(m[0], 'P') && is(m[1], 'R') && is(m[2], 'P');
            }
            int64_t size = found ? int64_t(count) + 13 : int64_t(length) - 36;
            size_t u = pos;
            out_pos_ = r;
            write_be32(size);
            pos = u + 13;
        }
    }
};

} // namespace tex_fixtures
