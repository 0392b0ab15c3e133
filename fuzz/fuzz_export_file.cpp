// A whole file exported as flcexport exports it, into memory: as a GIF from
// the file in memory and as a WebP read from disk, each through the
// player's own pass.  The encoders cost far more per picture than the pass
// does, so a run exports the first few pictures of pictures up to 320 x 200:
// enough for the changed rectangles, the transparency, the palette changes,
// the merged repeats and the ring frame's comparison to meet damaged data,
// while the fuzzer keeps its pace.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "whole_file_input.h"
#include "inspect/pc_inspect.h"
#include "tools/exporter.h"

namespace {

constexpr uint64_t pictures_per_run = 6;
constexpr uint32_t largest_picture = 320 * 200;


void export_one_pass(bool from_disk) {
    whole_file_input::install_machine();
    ExportOptions options;
    options.kind = from_disk ? ExportKind::webp : ExportKind::gif;
    options.timing = from_disk ? ExportTiming::player : ExportTiming::file;
    options.webp_effort = 0; // the encoder's quickest: the fuzzer wants runs, not small files
    options.max_pictures = pictures_per_run;
    std::vector<uint8_t> out;
    const ExportReport report = export_animation(whole_file_input::path().c_str(), from_disk, options, [&](const uint8_t* b, size_t n) {
        out.insert(out.end(), b, b + n);
        return true;
    });
    // writing into memory cannot fail; a played file gives a whole output
    if (report.code == 1 || (report.code == 0 && out.empty())) std::abort();
    // a machine left standing between runs reads as a leak to the fuzzer,
    // which then runs every input once more to look for it
    pc::shutdown();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    whole_file_input::name_file("export");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // width and height from the header
    if (size < 12 || uint32_t(data[8] | data[9] << 8) * uint32_t(data[10] | data[11] << 8) > largest_picture) return 0;
    if (!whole_file_input::write_file(data, size)) return 0;
    export_one_pass(false);
    export_one_pass(true);
    return 0;
}
