#include "converter/texture_listing.h"

#include <exception>
#include <memory>
#include <thread>

#include "converter/error_trap.h"
#include "converter/identifier_places.h"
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

// A stream that reads in place is told that it is done (a view past the end).
void done_with(StreamFile file) {
    size_t available = 0;
    if (file.view) file.view(file.context, ~uint64_t(0), available);
}

} // namespace

std::vector<ListedTexture> list_texture_chunks(StreamFile file, uint8_t* buffer, size_t capacity) {
    std::vector<ListedTexture> list;
    StreamFile nowhere{nullptr, nullptr, nullptr};
    OutputStream out{nowhere, nullptr, 0};
    InputStream in{file, buffer, capacity, 0, 0, 0, &out};
    IdentifierPlaces places;
    places.given_up = true; // no second pass follows from them
    const TextureNamer namer{&list, note_found, keep_name};
    try {
        renaming_pass(in, out, places, namer);
    } catch (const FileError&) {
        // only a chunk cut off before its name ends the pass early, and
        // its entry says so; the file's own read errors are not FileErrors
    }
    return list;
}

TextureListing list_texture_file(StreamFile first, StreamFile second, uint64_t length, size_t capacity) {
    TextureListing listing;
    listing.length = length;
    if (length >= outer_size_offset + 4) listing.outer_size = be32_at(first, outer_size_offset);
    if (length >= inner_size_offset + 4) listing.inner_size = be32_at(first, inner_size_offset);

    // The passes read the file independently; side by side they take about
    // the time of one read.
    std::unique_ptr<uint8_t[]> desc_buffer(new uint8_t[capacity]);
    std::exception_ptr desc_failure;
    std::thread desc_scan([&] {
        try {
            const DescReport report{&listing.descs, note_desc};
            desc_pass(second, length, desc_buffer.get(), capacity, &report);
        } catch (...) {
            desc_failure = std::current_exception();
        }
        done_with(second);
    });
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    std::exception_ptr texture_failure;
    try {
        listing.textures = list_texture_chunks(first, buffer.get(), capacity);
    } catch (...) {
        texture_failure = std::current_exception();
    }
    done_with(first);
    desc_scan.join();
    if (texture_failure) std::rethrow_exception(texture_failure);
    if (desc_failure) std::rethrow_exception(desc_failure);
    return listing;
}
