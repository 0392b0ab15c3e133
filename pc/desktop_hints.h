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

} // namespace pc
