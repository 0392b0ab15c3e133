// What makes a picture of an animation its thumbnail: the first that is
// not nearly one colour (a file that fades in from black shows nothing in
// its first pictures), fitted into the size a file manager asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures searched for one that is not nearly one colour; a file with
// none among them gets the one of them that shows most (a small title on
// black), the first of those.
constexpr int thumbnail_search_pictures = 300;

// The pixels of `rgb` (pixel triples) further than 24 from its most common
// colour in any of red, green and blue; a picture is nearly one colour
// when they are 1 % of its pixels or fewer.
size_t pixels_off_colour(const std::vector<uint8_t>& rgb);

// w x h pictures made at most `longest` pixels on their longer side, each
// pixel of the result the mean of the pixels it covers; a picture that fits
// keeps its size.
std::vector<uint8_t> fit_picture(const std::vector<uint8_t>& rgb, int w, int h, int longest, int* to_w, int* to_h);
