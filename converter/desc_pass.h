// The second pass: every DESC chunk of the output gets the desc_size its
// marker gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/identifier_places.h"

// Scans the output file itself, through the buffer given.
void desc_pass(const std::string& path, uint64_t output_length, uint8_t* buffer, size_t capacity);
// Goes as that scan would, from the places the first pass noted.
void desc_pass_at_places(const std::string& path, uint64_t output_length, const IdentifierPlaces& places);
