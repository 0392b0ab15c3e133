// What a job shows of a texture chunk it found, and the question for its
// new name (rows 21 and 22).
#pragma once

#include <string>
#include <string_view>

// "Found a V4.0 texture : ", in the report's colour, at row 21.
void show_texture_found(char version_char);
// The old name after the report, then the question; both rows blank again
// once it is answered.  The name as typed.
std::string ask_new_texture_name(std::string_view old_name);
