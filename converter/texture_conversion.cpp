/*
 * Runs the first pass, then sets the two header sizes, which depend on the finished length.
 * fix_desc_sizes comes after that, since it relies on the places completed by finish.
 */
#include "converter/texture_conversion.h"

#include "converter/desc_pass.h"
#include "converter/texture_format.h"

uint64_t write_renamed_copy(InputStream& in, OutputStream& out, IdentifierPlaces& places, const TextureNamer& namer) {
    renaming_pass(in, out, places, namer);
    out.flush();
    const uint64_t output_length = out.position();
    // Signed, so that a short output goes negative and write_be32 raises: at 10 bytes the outer
    // size is 2, but the inner is -10.
    const int64_t outer_size = int64_t(output_length) - int64_t(outer_size_bias);
    const int64_t inner_size = int64_t(output_length) - int64_t(inner_size_bias);
    out.seek(outer_size_offset);
    write_be32(out, outer_size);
    out.seek(inner_size_offset);
    write_be32(out, inner_size);
    out.flush();

    uint8_t sizes[8];
    store_be32(sizes, uint32_t(outer_size));
    store_be32(sizes + 4, uint32_t(inner_size));
    // The pass fed these fields with their old values, so the new ones are fed at the same offsets
    // before finish.
    places.feed(sizes, 4, outer_size_offset);
    places.feed(sizes + 4, 4, inner_size_offset);
    places.finish(output_length);
    return output_length;
}

void fix_desc_sizes(StreamFile file, uint64_t output_length, const IdentifierPlaces& places, uint8_t* buffer,
                    size_t capacity) {
    if (places.given_up)
        desc_pass(file, output_length, buffer, capacity);
    else
        desc_pass_at_places(file, output_length, places);
}
