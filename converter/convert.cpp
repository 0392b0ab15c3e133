#include "converter/convert.h"

#include "converter/error_trap.h"
#include "converter/files.h"
#include "converter/identifier_places.h"
#include "converter/texture_conversion.h"
#include "converter/streams.h"
#include "converter/texture_format.h"
#include "converter/texture_report.h"

namespace {

constexpr size_t buffer_bytes = size_t(1) << 20;

// The two buffers live as long as the program, as its other state does.
uint8_t input_buffer_bytes[buffer_bytes];
uint8_t output_buffer_bytes[buffer_bytes];

// The dialogue names the chunks: the report on row 21, the question on 22.
void show_found(void*, uint64_t, uint8_t version_char) { show_texture_found(char(version_char)); }

std::string ask_stored_name(void* context, const FoundTexture& chunk) {
    const bool auto_paths = *static_cast<const bool*>(context);
    return build_stored_name(ask_new_texture_name(chunk.stored_name), auto_paths);
}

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

    OutputStream out{dos_stream_file(output), output_buffer_bytes, buffer_bytes};
    InputStream in{dos_stream_file(input), input_buffer_bytes, buffer_bytes, 0, 0, 0, &out};
    IdentifierPlaces places;
    bool auto_paths = request.auto_paths;
    const TextureNamer namer{&auto_paths, show_found, ask_stored_name};
    const uint64_t output_length = write_renamed_copy(in, out, places, namer);
    file_close(input);
    file_close(output);

    // the second pass commits the file to the disk before it closes it
    const std::string aside = unfinished_output_name();
    DosFile second = file_open(aside, DosAccess::read_write);
    {
        CloseOnUnwind guard{second};
        fix_desc_sizes(dos_stream_file(second), output_length, places, input_buffer_bytes, buffer_bytes);
        file_commit(second);
        file_close(second);
    }
    file_put_in_place(request.output_path);
}
