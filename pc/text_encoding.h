// Text at the edge of the PC (pc/text_encoding.cpp).  Inside of the machine:
// only pc/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The bytes of one UTF-8 character at `bytes`: its length, or 0 when they
// are no UTF-8 (a stray byte), or -1 when `available` bytes are the start of
// a character and more must follow.
int utf8_sequence(const uint8_t* bytes, size_t available, char32_t& code_point);
// A DOS file name as the host names the file: a valid UTF-8 name as it is,
// any other read as code page 437.
std::string host_file_name(std::string_view dos_name);
// The environment's locale carries UTF-8 (a plain C locale counts).
bool locale_is_utf8();

} // namespace pc
