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
    // The old output stays as it is until the new one is complete: the new
    // one is written aside, in the same folder, and takes the output's name
    // in one step at the end.  What deleting the old output used to find
    // (a folder that is not there, an output that is a folder or the input)
    // is still found here, first.  The input is held open meanwhile: DOS
    // refuses to replace a file that is open, so an output that names the
    // input (by another spelling or through a link) stops the job with an
    // error and the input stays whole.
    DosFile output;
    {
        DosFile held;
        try {
            held = file_open(request.input_path, DosAccess::read);
        } catch (const FileError&) {
            // reported in its turn below
        }
        CloseOnUnwind guard{held};
        output = file_create_aside(request.output_path);
    }
    CloseOnUnwind output_guard{output};
    DosFile probe = file_open(request.input_path, DosAccess::read);
    file_close(probe);

    DosFile input = file_open(request.input_path, DosAccess::read);
    CloseOnUnwind input_guard{input};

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
    // the second pass commits the file to the disk before it closes it
    const std::string aside = unfinished_output_name();
    if (places.given_up)
        desc_pass(aside, output_length, input_buffer_bytes, buffer_bytes);
    else
        desc_pass_at_places(aside, output_length, places);
    file_put_in_place(request.output_path);
}
