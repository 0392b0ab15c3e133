#include "converter/texture_listing.h"

#include "converter/error_trap.h"
#include "converter/identifier_places.h"
#include "converter/texture_conversion.h"
#include "converter/texture_format.h"

namespace {

void note_found(void* context, uint64_t offset, uint8_t version_char) {
    auto& list = *static_cast<std::vector<ListedTexture>*>(context);
    ListedTexture t;
    t.chunk.offset = offset;
    t.chunk.version_char = version_char;
    t.cut_before_name = true; // until its name has been read
    list.push_back(std::move(t));
}

std::string keep_name(void* context, const FoundTexture& chunk) {
    auto& list = *static_cast<std::vector<ListedTexture>*>(context);
    list.back().chunk = chunk;
    list.back().cut_before_name = false;
    return chunk.stored_name;
}

void note_desc(void* context, const FoundDesc& desc) {
    static_cast<std::vector<FoundDesc>*>(context)->push_back(desc);
}

uint32_t be32_at(StreamFile file, uint64_t at) {
    uint8_t b[4] = {};
    file.read(file.context, at, b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The first pass with nothing written; true when it and the header sizes
// were done (places then ready for the second pass).
bool dry_first_pass(StreamFile file, uint8_t* buffer, size_t capacity, IdentifierPlaces& places,
                    std::vector<ListedTexture>& list) {
    StreamFile nowhere{nullptr, nullptr, nullptr, nullptr};
    OutputStream out{nowhere, nullptr, 0};
    InputStream in{file, buffer, capacity, 0, 0, 0, &out};
    const TextureNamer namer{&list, note_found, keep_name};
    try {
        write_renamed_copy(in, out, places, namer);
        return true;
    } catch (const FileError&) {
        // a chunk cut off before its name (its entry says so), or a file
        // too short for its header sizes; the file's own read errors are
        // not FileErrors
        return false;
    }
}

} // namespace

std::vector<ListedTexture> list_texture_chunks(StreamFile file, uint8_t* buffer, size_t capacity) {
    std::vector<ListedTexture> list;
    IdentifierPlaces places;
    places.given_up = true; // no second pass follows
    dry_first_pass(file, buffer, capacity, places, list);
    return list;
}

TextureListing list_texture_file(StreamFile file, uint64_t length, uint8_t* buffer, size_t capacity) {
    TextureListing listing;
    listing.length = length;
    if (length >= outer_size_offset + 4) listing.outer_size = be32_at(file, outer_size_offset);
    if (length >= inner_size_offset + 4) listing.inner_size = be32_at(file, inner_size_offset);
    IdentifierPlaces places;
    const bool done = dry_first_pass(file, buffer, capacity, places, listing.textures);
    const DescReport report{&listing.descs, note_desc};
    if (done && !places.given_up) {
        desc_pass_at_places(file, length, places, &report);
    } else {
        // the second pass reads for itself; a file cut off is scanned as it stands
        StreamFile again = file;
        desc_pass(again, length, buffer, capacity, &report);
    }
    return listing;
}
