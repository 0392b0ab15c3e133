/*
 * Copies the input to the output while scanning for texture chunks, and replaces the stored name
 * in each with the one the namer returns. renaming_pass moves plain bytes a buffer at a time; at a
 * match handle_texture_chunk takes over both streams, and the scan resumes after the old name
 * field. A new name may differ in length, so input and output positions drift apart; places is
 * given the output ones.
 */
#include "converter/renaming_pass.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "converter/error_trap.h"
#include "converter/identifier_scan.h"
#include "converter/texture_format.h"

namespace {

[[noreturn]] void chunk_cut_off(OutputStream& out) {
    // the bytes before the end were copied, as byte by byte they would be
    out.flush();
    raise_error(ErrorKind::other_error);
}

// Up to `count` bytes of the input into `to`: fewer only where it ends.
size_t read_up_to(InputStream& in, uint8_t* to, size_t count) {
    size_t got = 0;
    while (got < count) {
        if (in.index == in.length && !in.fill()) break;
        const size_t n = std::min<size_t>(count - got, in.length - in.index);
        std::memcpy(to + got, in.buffer + in.index, n);
        in.index += n;
        got += n;
    }
    return got;
}

// Expects in to stand just after the identifier. The size is written last because it depends on
// the new name, which is known only once the namer has answered.
void handle_texture_chunk(InputStream& in, OutputStream& out, IdentifierPlaces& places, const TextureNamer& namer) {
    const uint64_t offset = in.position() - texture_chunk_id.size();
    int version = in.get();
    if (version < 0) chunk_cut_off(out);
    const uint8_t version_byte = uint8_t(version);
    out.put(version_byte);
    out.flush();

    namer.found(namer.context, offset, version_byte);

    // chunk_size and the fixed block, copied as they are
    const uint32_t name_offset = name_offset_for(version_byte);
    uint8_t chunk[1 + name_offset_v4]; // version_char, chunk_size, fixed block
    uint8_t* const block = chunk + 1;
    chunk[0] = version_byte;
    const size_t got = read_up_to(in, block, name_offset);
    out.write(block, got);
    if (got < name_offset) chunk_cut_off(out);
    int old_length = in.get();
    if (old_length < 0) chunk_cut_off(out);
    FoundTexture found;
    found.offset = offset;
    found.version_char = version_byte;
    found.chunk_size = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    found.name_length = uint8_t(old_length);
    std::string& old_name = found.stored_name;
    for (int i = 0; i < old_length; ++i) {
        int c = in.get();
        if (c < 0) {
            // Unlike an earlier end, this is no error: the namer is still asked and a whole field
            // is written.
            found.name_cut = true;
            break;
        }
        old_name.push_back(char(c));
    }
    if ((1 + old_name.size()) % 2 == 1) in.get(); // the old pad byte
    out.flush();

    std::string name = namer.stored_name(namer.context, found);

    if (name.size() > max_stored_name) raise_error(ErrorKind::other_error);
    const uint32_t field_length = name_field_length(name.size());
    uint8_t field[1 + max_stored_name + 1] = {};
    field[0] = uint8_t(name.size());
    std::memcpy(field + 1, name.data(), name.size());
    out.write(field, field_length);

    const uint64_t after_field = out.position();
    // name_offset counts from chunk_size itself, so this is where that field lies in the output.
    // With version '4' and a 5-character name the field takes 6 bytes: chunk_size starts 210 bytes
    // back and becomes 204 - 4 + 6 = 206.
    const uint64_t chunk_size_at = after_field - field_length - name_offset;
    const uint32_t chunk_size = texture_chunk_size(version_byte, name.size());
    out.seek(chunk_size_at);
    write_be32(out, chunk_size);
    out.seek(after_field);

    // The block still holds the old size, but places must see the bytes as the output now has
    // them.
    store_be32(block, chunk_size);
    places.feed(chunk, 1 + name_offset, chunk_size_at - 1);
    places.feed(field, field_length, chunk_size_at + name_offset);
}

} // namespace

void renaming_pass(InputStream& in, OutputStream& out, IdentifierPlaces& places, const TextureNamer& namer) {
    uint32_t window = 0;
    for (;;) {
        if (in.index == in.length && !in.fill()) return;
        size_t from = in.index;
        bool matched = false;
        // out.position() is the output place of the first scanned byte, so it is taken before the
        // write below moves it.
        size_t to = places.scan_and_feed(in.buffer, from, in.length, out.position(), window, matched);
        out.write(in.buffer + from, to - from);
        in.index = to;
        // the chunk's own bytes never enter the window: it still holds "TXT"
        if (matched) handle_texture_chunk(in, out, places, namer);
    }
}
