// What a texture file holds as texrenew's two passes meet it, found by the
// passes themselves run dry: the first pass's scan for texture chunks (with
// nothing written and every old name kept), and the second pass's scan for
// DESC chunks over the file as it stands.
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

// Reads the file once for each pass, the two passes side by side: the first
// through `first`, the second through `second` (two streams on one file,
// each used by one thread alone), each with a buffer of `capacity` bytes.
TextureListing list_texture_file(StreamFile first, StreamFile second, uint64_t length, size_t capacity);
// The first pass's chunks alone, through `buffer`.
std::vector<ListedTexture> list_texture_chunks(StreamFile file, uint8_t* buffer, size_t capacity);
