// What a texture file holds as texrenew's two passes meet it, found by the
// passes themselves run dry: the first pass's scan for texture chunks, with
// nothing written and every old name kept, and the second pass over what
// that job would write (the file with its chunk and header sizes set),
// from the places the first pass noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "converter/desc_pass.h"
#include "converter/renaming_pass.h"
#include "converter/streams.h"

struct ListedTexture {
    FoundTexture chunk;
    bool cut_before_name = false; // the file ends before its name_length byte
};

struct TextureListing {
    uint64_t length = 0;
    uint32_t outer_size = 0; // when length >= 8
    uint32_t inner_size = 0; // when length >= 20
    std::vector<ListedTexture> textures;
    std::vector<FoundDesc> descs;
};

// Reads the file once, through `buffer` (or the file's view), and the old
// desc_size of each DESC chunk; a second time only where the first pass
// gives up its places (very many of them, a chunk cut off, a file shorter
// than its header).
TextureListing list_texture_file(StreamFile file, uint64_t length, uint8_t* buffer, size_t capacity);
// The first pass's chunks alone, through `buffer`.
std::vector<ListedTexture> list_texture_chunks(StreamFile file, uint8_t* buffer, size_t capacity);
