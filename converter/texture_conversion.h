// The conversion of one texture file as texrenew does it, on any streams:
// the first pass with the header sizes after it, then the second pass.
// What opens, closes, commits and names the files is the caller's: the
// dialogue's DOS files, or a tool's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/identifier_places.h"
#include "converter/renaming_pass.h"
#include "converter/streams.h"

// The renaming pass from in to out, then the two header sizes; everything
// written out, and places ready for the second pass.  The output's length.
uint64_t write_renamed_copy(InputStream& in, OutputStream& out, IdentifierPlaces& places, const TextureNamer& namer);

// The second pass over the finished first one's output (file), from the
// places noted or, where they were given up, by reading it through buffer.
void fix_desc_sizes(StreamFile file, uint64_t output_length, const IdentifierPlaces& places, uint8_t* buffer,
                    size_t capacity);
