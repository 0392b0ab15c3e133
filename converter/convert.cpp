#include "converter/convert.h"

#include "converter/desc_pass.h"
#include "converter/error_trap.h"
#include "converter/files.h"
#include "converter/identifier_places.h"
#include "converter/renaming_pass.h"
#include "converter/streams.h"
#include "converter/texture_format.h"

namespace {

constexpr size_t buffer_bytes = size_t(1) << 20;

// The two buffers live as long as the program, as its other state does.
uint8_t input_buffer_bytes[buffer_bytes];
uint8_t output_buffer_bytes[buffer_bytes];

} // namespace

void convert_texture_file(const ConversionRequest& request) {
    // The old output goes first.  The input is held open meanwhile: DOS
    // refuses to delete or create over a file that is open, so an output
    // that names the input (by another spelling or through a link) stops the
    // job with an error and the input stays whole.
    {
        DosFile held;
        try {
            held = file_open(request.input_path, DosAccess::read);
        } catch (const FileError&) {
            // reported in its turn below
        }
        CloseOnUnwind guard{held};
        try {
            file_delete(request.output_path);
        } catch (const FileError& error) {
            if (error.kind != ErrorKind::file_not_found) throw;
        }
    }
    DosFile probe = file_open(request.input_path, DosAccess::read);
    file_close(probe);

    DosFile input = file_open(request.input_path, DosAccess::read);
    CloseOnUnwind input_guard{input};
    DosFile output = file_create(request.output_path);
    CloseOnUnwind output_guard{output};

    OutputStream out{&output, output_buffer_bytes, buffer_bytes};
    InputStream in{&input, input_buffer_bytes, buffer_bytes, 0, 0, 0, &out};
    IdentifierPlaces places;
    renaming_pass(in, out, places, request);

    out.flush();
    const uint64_t output_length = out.position();
    const int64_t outer_size = int64_t(output_length) - int64_t(outer_size_bias);
    const int64_t inner_size = int64_t(output_length) - int64_t(inner_size_bias);
    out.seek(outer_size_offset);
    write_be32(out, outer_size);
    out.seek(inner_size_offset);
    write_be32(out, inner_size);
    out.flush();
    file_close(input);
    file_close(output);

    uint8_t sizes[8];
    store_be32(sizes, uint32_t(outer_size));
    store_be32(sizes + 4, uint32_t(inner_size));
    places.feed(sizes, 4, outer_size_offset);
    places.feed(sizes + 4, 4, inner_size_offset);
    places.finish(output_length);
    if (places.given_up)
        desc_pass(request.output_path, output_length, input_buffer_bytes, buffer_bytes);
    else
        desc_pass_at_places(request.output_path, output_length, places);
}
