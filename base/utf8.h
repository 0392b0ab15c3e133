// UTF-8: the one encoder of a code point and the one check of a byte string,
// for the machine's text, the back ends and the tools.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The UTF-8 bytes of `c` into out[0..3]; their count.  Allocates nothing,
// so that a signal handler may encode too.
inline size_t put_utf8(char* out, char32_t c) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

inline void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, put_utf8(bytes, c));
}

// The length of the well-formed UTF-8 sequence at `s` (1 to 4), or 0 when
// the bytes there are not one (overlong forms, surrogates and values past
// U+10FFFF included); `c` gets its code point.
inline size_t utf8_sequence(std::string_view s, size_t at, char32_t& c) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    size_t n;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) n = 2, c = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, c = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, c = lead & 0x07, min = 0x10000;
    else return 0;
    if (at + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (b(i) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

inline bool valid_utf8(std::string_view s) {
    char32_t c;
    for (size_t at = 0; at < s.size();) {
        const size_t n = utf8_sequence(s, at, c);
        if (!n) return false;
        at += n;
    }
    return true;
}

}  // namespace base
