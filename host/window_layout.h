// How big the graphics screen is drawn in its window (no display needed).
#pragma once

#include "pc/attach.h"

#include <cstdint>

namespace host {

// The size at which a picture of width x height is meant to be seen: mode
// 13h's 320 x 200 fills a 4:3 monitor, the VESA modes have square pixels.
void shown_size(int width, int height, int& shown_w, int& shown_h);

struct PictureRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// Where a picture shown at shown_w x shown_h goes in a window (or drawable)
// of window_w x window_h: the largest whole multiple that fits, centred;
// when not even one fits, scaled down with its aspect kept.
PictureRect picture_rect(int window_w, int window_h, int shown_w, int shown_h);
// Scaled to fill as much of a window (or drawable) of window_w x window_h as
// the aspect of shown_w x shown_h lets it, centred: fullscreen, and the
// picture's area alone.
PictureRect fitted_rect(int window_w, int window_h, int shown_w, int shown_h);
// The size at which the part area_w x area_h of a screen of width x height
// is meant to be seen: that screen's pixel aspect, as shown_size gives it.
void shown_area_size(int width, int height, int area_w, int area_h, int& shown_w, int& shown_h);
// The first size of the window on a desktop whose usable area is
// desk_w x desk_h: a whole multiple of the shown size that leaves some of the
// desktop free, or the shown size scaled down to fit.
void initial_window_size(int desk_w, int desk_h, int shown_w, int shown_h, int& w, int& h);

} // namespace host
