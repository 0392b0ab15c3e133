// Text at the edge of the PC: inside it everything is code page 437 (the
// screen, the keys, the names the programs keep); the host's file names and
// the bytes of a pipe are the locale's, UTF-8.
#include "pc/machine_state.h"
#include "pc/text_encoding.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace pc {

int utf8_sequence(const uint8_t* bytes, size_t available, char32_t& code_point) {
    if (available == 0) return -1;
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    int length;
    char32_t value;
    char32_t least; // the smallest value of that length: anything below is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (size_t(i) >= available) return -1;
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (bytes[i] & 0x3F);
        // the second byte alone already rules out overlong forms, surrogates
        // and values past U+10FFFF: an impossible prefix is no prefix
        if (i == 1) {
            char32_t top = value << 6 * (length - 2);
            char32_t top_max = top | ((char32_t(1) << 6 * (length - 2)) - 1);
            if (top_max < least || top > 0x10FFFF || (top >= 0xD800 && top_max <= 0xDFFF)) return 0;
        }
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return length;
}

bool valid_utf8(std::string_view text) {
    const auto* b = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        char32_t u;
        int n = utf8_sequence(b + i, text.size() - i, u);
        if (n <= 0) return false;
        i += size_t(n);
    }
    return true;
}

uint8_t cp437_for_unicode(char32_t u) {
    if (u < 0x80) return uint8_t(u);
    for (int code = 0x80; code < 0x100; ++code)
        if (cp437_unicode(uint8_t(code)) == u) return uint8_t(code);
    return 0;
}

std::string host_file_name(std::string_view dos_name) {
    if (valid_utf8(dos_name)) return std::string(dos_name);
    std::string host;
    host.reserve(dos_name.size() * 2);
    for (char c : dos_name) {
        const uint8_t code = uint8_t(c);
        if (code < 0x80) {
            host.push_back(c);
            continue;
        }
        const char32_t u = cp437_unicode(code); // everything from 80h up lies below U+10000
        if (u < 0x800) {
            host.push_back(char(0xC0 | (u >> 6)));
        } else {
            host.push_back(char(0xE0 | (u >> 12)));
            host.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        }
        host.push_back(char(0x80 | (u & 0x3F)));
    }
    return host;
}

// The locale of the environment, without making it the process's.  A
// locale that names no character set (plain C or POSIX) is taken as UTF-8,
// as the terminal back end takes it: terminals and pipes carry UTF-8 today.
bool locale_is_utf8() {
    static const bool utf8 = [] {
        locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (locale == locale_t(0)) return true; // a locale that is not installed: the C one
        const char* codeset = nl_langinfo_l(CODESET, locale);
        bool answer = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0);
        freelocale(locale);
        return answer;
    }();
    return utf8;
}

} // namespace pc
