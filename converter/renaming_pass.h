// The first pass: the input copied to the output, each texture chunk with
// the new name its namer gives it and its chunk_size to match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/identifier_places.h"
#include "converter/streams.h"

// A texture chunk as the scan meets it, before its name is replaced.
struct FoundTexture {
    uint64_t offset = 0;      // of its "TXT" in the input
    uint8_t version_char = 0;
    uint32_t chunk_size = 0;  // as the input has it
    uint8_t name_length = 0;  // the old name_length byte
    std::string stored_name;  // the bytes read of the old name
    bool name_cut = false;    // the input ended inside the name
};

// Who gives each texture chunk its new stored name: texrenew's dialogue, or
// a tool's list.  Both calls come at the points where the byte-wise
// procedure shows the report and asks, everything before them written out.
struct TextureNamer {
    void* context = nullptr;
    // The chunk's version_char has been copied; offset is its "TXT".
    void (*found)(void* context, uint64_t offset, uint8_t version_char) = nullptr;
    // The old name field has been read: the stored name that replaces it.
    std::string (*stored_name)(void* context, const FoundTexture& chunk) = nullptr;
};

// Every byte that goes out is fed to places as well.  A chunk cut off
// before its name_length byte is an error of kind other, raised once the
// bytes before the end have been copied.
void renaming_pass(InputStream& in, OutputStream& out, IdentifierPlaces& places, const TextureNamer& namer);
