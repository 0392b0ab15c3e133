// The second pass: every DESC chunk of the output gets the desc_size its
// marker gives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/identifier_places.h"
#include "converter/streams.h"

// A DESC chunk as the scan meets it.
struct FoundDesc {
    uint64_t offset = 0;         // of its "DESC"
    bool size_cut = false;       // the file ends inside desc_size: nothing more is read
    uint32_t desc_size = 0;      // as the file has it
    bool marker_found = false;
    uint64_t marker = 0;         // where its "PRP" starts
    int64_t size = 0;            // what the marker rule makes it (may be negative: no marker, a short file)
};

// Told of each DESC chunk instead of writing its size: a listing.
struct DescReport {
    void* context = nullptr;
    void (*found)(void* context, const FoundDesc& desc) = nullptr;
};

// Scans the file itself, through the buffer given.  A desc_size cut off by
// the end of the file, or a size that does not fit, is an error of kind
// other; with a report, every chunk is told and nothing is written.
void desc_pass(StreamFile file, uint64_t output_length, uint8_t* buffer, size_t capacity,
               const DescReport* report = nullptr);
// Goes as that scan would, from the places the first pass noted (with a
// report, reading only each chunk's old desc_size).
void desc_pass_at_places(StreamFile file, uint64_t output_length, const IdentifierPlaces& places,
                         const DescReport* report = nullptr);
