// What a desktop may show beside the screen: the player's hints for a back
// end that shows the screens in a window (pc/attach.h reads them back).
// Nothing the program sees changes with them.
#pragma once

#include <string_view>

namespace pc {

// The window's title ("" for the program's name).
void set_window_title(std::string_view title);
// The part of the graphics screen that holds the program's picture, in
// pixels of the mode set now (a window may zoom to it); it holds until
// another mode is set.
void set_picture_area(int x, int y, int width, int height);
// The picture just put out is picture `number` of the `count` that make up
// the program's loop (count 0 while the loop's length is not known yet).
// A window may show it; a person stepping back through the loop seeks by it.
void set_picture_number(int number, int count);
// What the pictures are of (a file name as typed), for the files a person
// saves from the screen.
void set_picture_name(std::string_view name);

} // namespace pc
