// How the pixels of a picture become the pixels of an exported frame:
// each pixel `scale` copies wide and its rows copied whole, `scale` times,
// or more where the frame's rows stand for a taller pixel.  The player's
// 320 x 200 mode fills a 4:3 screen, so its pixels are 6/5 as tall as they
// are wide; an export that shows them so repeats some rows once more than
// the others (nearest neighbour: every pixel keeps its own colour, no
// blend), which at scale 5 makes every picture row 6 rows exactly.
#pragma once

#include <cstdint>

struct PictureScale {
    int width = 0, height = 0; // the picture's
    int scale = 1;             // frame pixels to a picture pixel across
    int frame_height = 0;      // the frame's rows, height * scale or more

    int frame_width() const { return width * scale; }
    // The first frame row that shows picture row y; y = height gives
    // frame_height.  Frame row r shows picture row r * height / frame_height.
    int first_row(int y) const {
        return height == 0 ? 0 : int((int64_t(y) * frame_height + height - 1) / height);
    }
    int rows_of(int y) const { return first_row(y + 1) - first_row(y); }
    bool rows_even() const { return frame_height == height * scale; }
};

// Square pixels, or pixels 6/5 as tall (a picture in the player's 320 x 200
// mode shown on a 4:3 screen).
inline PictureScale picture_scale(int width, int height, int scale, bool four_by_three) {
    PictureScale s;
    s.width = width;
    s.height = height;
    s.scale = scale < 1 ? 1 : scale;
    const int64_t rows = int64_t(height) * s.scale;
    s.frame_height = int(four_by_three ? (rows * 6 + 2) / 5 : rows);
    return s;
}
