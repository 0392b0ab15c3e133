// Palette PNG files: one index a pixel and the 256 colours they name, so
// that a picture keeps its indices on its way out and back in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// indices: width x height, row after row; palette: 768 components.  false
// when the file cannot be written.
bool write_png_palette(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& palette);
