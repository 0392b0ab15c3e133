// What makes a picture of an animation its thumbnail: the first that is
// not nearly one colour (a file that fades in from black shows nothing in
// its first pictures), fitted into the size a file manager asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures searched for one that is not nearly one colour; a file with
// none among them gets its first picture.
constexpr int thumbnail_search_pictures = 300;

// `rgb` (pixels triples) nearly one colour: at least 99 % of its pixels
// within 24 of its most common colour in each of red, green and blue.
bool nearly_one_colour(const std::vector<uint8_t>& rgb);

// w x h pictures made at most `longest` pixels on their longer side, each
// pixel of the result the mean of the pixels it covers; a picture that fits
// keeps its size.
std::vector<uint8_t> fit_picture(const std::vector<uint8_t>& rgb, int w, int h, int longest, int* to_w, int* to_h);
