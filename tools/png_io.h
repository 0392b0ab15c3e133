// 8-bit RGB PNG files: written by the frame export tool, read back by the
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb: width x height triples, row after row.  false when the file cannot
// be written.
bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// Any PNG, turned into 8-bit RGB triples.  false when it cannot be read.
bool read_png_rgb(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb);
