// Palette PNG files: one index a pixel and the 256 colours they name, so
// that a picture keeps its indices on its way out and back in.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// The kind of palette chunk the colours came from, noted in the PNG (a text
// chunk, keyword "FLIC palette", "COLOR_256" or "COLOR_64") so that a file
// made of the pictures can hold the same kind again.  COLOR_64's 6-bit
// values are in the PNG as a monitor shows them (63 as 255).
enum class PaletteKind { unknown, color_256, color_64 };

// indices: width x height, row after row; palette: 768 components.  false
// when the file cannot be written.
bool write_png_palette(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& palette, PaletteKind kind = PaletteKind::unknown);

// The kind noted in a PNG that libpng has read the info of (unknown when
// there is no note).
PaletteKind png_palette_kind(png_structp png, png_infop info);
// The kind noted in the PNG file at path; unknown when there is none or the
// file cannot be read.
PaletteKind png_palette_kind(const std::string& path);
