// The texture files of the renderer, as far as texrenew reads, changes and
// writes them.  The converter finds these structures by scanning the byte
// stream for their identifiers; it never walks the file as a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// All numbers are 32-bit unsigned, most significant byte first.  A size
// counts the bytes after its own field up to the end of its structure.
constexpr void store_be32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (24 - 8 * i));
}

// File header: two size fields at fixed places, everything else copied.
constexpr uint64_t outer_size_offset = 4;  // holds the file length - 8
constexpr uint64_t outer_size_bias = 8;
constexpr uint64_t inner_size_offset = 16; // holds the file length - 20
constexpr uint64_t inner_size_bias = 20;

// Identifiers are matched without regard to case.
constexpr std::string_view texture_chunk_id = "TXT";
constexpr std::string_view desc_chunk_id = "DESC";
constexpr std::string_view desc_marker = "PRP";

// A texture chunk: "TXT", version_char, chunk_size, a fixed block whose
// length follows from the version, then the name field (length byte, name,
// and a pad byte that makes the field's length even).
struct TextureChunk {
    uint8_t version_char = 0; // '4' for version 4.0, '3' for 3.0, anything else a third kind
    uint32_t chunk_size = 0;  // bytes from after chunk_size to the end of the name field
    std::string stored_name;  // 0 to 255 characters
};

// From the byte after version_char to the name_length byte; it takes in the
// four bytes of chunk_size.
constexpr uint32_t name_offset_v4 = 204;
constexpr uint32_t name_offset_v3 = 182;
constexpr uint32_t name_offset_other = 164;
constexpr uint32_t chunk_size_bytes = 4;
constexpr size_t max_stored_name = 255;

constexpr uint32_t name_offset_for(uint8_t version_char) {
    return version_char == '4' ? name_offset_v4 : version_char == '3' ? name_offset_v3 : name_offset_other;
}
// The name field: length byte, characters, and a 0 pad when 1 + length is odd.
constexpr uint32_t name_field_length(size_t name_length) {
    return uint32_t(1 + name_length + ((1 + name_length) % 2));
}
constexpr uint32_t texture_chunk_size(uint8_t version_char, size_t name_length) {
    return name_offset_for(version_char) - chunk_size_bytes + name_field_length(name_length);
}

// A DESC chunk: "DESC", desc_size, data.  Its counted part ends 13 bytes
// after the first "PRP" of the data; with no marker before the end of the
// file the size is taken as the file length - 36.
struct DescChunk {
    uint32_t desc_size = 0;
};
constexpr uint64_t desc_bytes_after_marker = 13;
constexpr uint64_t desc_fallback_bias = 36;

// Stored names: the renderer's textures folder and file suffix, used when
// automatic pathnames are on.
constexpr std::string_view default_texture_folder = "c:\\vorlane\\textures\\";
constexpr std::string_view texture_suffix = ".vrt";

std::string build_stored_name(std::string_view typed_name, bool auto_paths);
// A stored name that build_stored_name made with automatic pathnames on:
// the default folder and the suffix around it (their letters in either
// case, as a renderer's own tools may write them).
bool is_automatic_path(std::string_view stored_name);
// The name a user would give it: the typed name inside an automatic path;
// otherwise what follows the last folder separator, less its last suffix.
std::string_view base_name(std::string_view stored_name);
