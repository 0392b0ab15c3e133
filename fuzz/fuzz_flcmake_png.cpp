// flcmake's PNG reader on any bytes: every error a message, every size and
// claim checked before the work.  A smaller work floor than the tool's keeps
// each run short, so that the fuzzer tries many files rather than a few
// large screens.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/flcmake_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    flcmake::Input input;
    input.work_floor = uint64_t(1) << 20;
    input.png_check_sums = false;
    std::string why;
    if (!flcmake::read_png_bytes("fuzzed.png", std::span<const uint8_t>(data, size), input, why) && why.empty())
        __builtin_trap(); // a refusal always says why
    for (const flcmake::Picture& p : input.pictures)
        if (p.pixels.size() != size_t(input.width) * size_t(input.height) || p.palette.size() != 768) __builtin_trap();
    return 0;
}
