// A name from outside (a file name, a terminal's answer) as it may be shown
// on a terminal or in a title: printable UTF-8 as it is, every control
// character and every byte that is not UTF-8 escaped, so that a name cannot
// retitle, recolour or clear the terminal it is shown on.  The escapes are
// those of C and of GNU ls's escape style: \e \n \t \r \b \f \v \a, \xHH for
// the rest (C1 controls, DEL, bytes that are not UTF-8), and \\ for a
// backslash, so that every shown name reads back to one set of bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace base {

inline std::string shown_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto hex = [&](unsigned char byte) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02X", byte);
        out += buf;
    };
    for (size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        char32_t c = 0;
        const size_t n = utf8_sequence(name, at, c);
        if (n == 0) {
            hex(byte);
            ++at;
            continue;
        }
        if (n == 1) {
            switch (byte) {
                case 0x1B: out += "\\e"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\v': out += "\\v"; break;
                case '\a': out += "\\a"; break;
                case '\\': out += "\\\\"; break;
                default:
                    if (byte < 0x20 || byte == 0x7F) hex(byte);
                    else out += char(byte);
            }
        } else if (c >= 0x80 && c <= 0x9F) {
            // C1 controls: a terminal may take U+009B as CSI
            for (size_t i = 0; i < n; ++i) hex(static_cast<unsigned char>(name[at + i]));
        } else {
            out.append(name.substr(at, n));
        }
        at += n;
    }
    return out;
}

}  // namespace base
