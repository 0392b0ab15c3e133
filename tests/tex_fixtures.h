// Helpers of texrenew's tests: texture files built in the test, a PC with
// scripted keys, the text screen read back cell by cell, and the reference
// conversion (reference/tex_reference.h), the oracle for the buffered passes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/texture_format.h"
#include "reference/tex_reference.h"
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

// the reference conversion, under the names the tests know it by
using tex_reference::ModelResult;
using tex_reference::Outcome;
using tex_reference::ReferenceConversion;

} // namespace tex_fixtures
