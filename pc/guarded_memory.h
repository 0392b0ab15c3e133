// The machine's memories with a guard on each side (pc/machine.cpp): a page
// that no access may touch before and after each, so that a run one byte
// past either end stops the program where it happens instead of landing in
// whatever lies next.  Inside of the machine: only pc/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// `bytes` (a whole number of pages) readable and writable, zeroed, with the
// guards around them; of the file `fd` from offset 0 when fd >= 0 (shared
// with it), anonymous otherwise.  nullptr when it cannot be mapped.
uint8_t* map_guarded(size_t bytes, int fd);
void unmap_guarded(uint8_t* memory, size_t bytes);

// The bytes of a guard (one page).
size_t guard_bytes();

// While a graphics mode is set, the first megabyte above the 64 KB graphics
// window at A0000h (the text buffers and the rest) is no program's to
// touch, except where the mode lays a window of its own; in sanitizer
// builds a touch is reported where it happens.  `windows` are the mode's
// (base, size) in the first megabyte.
struct LowSpan {
    uint32_t base = 0, size = 0;
};
void forbid_above_graphics_window(const LowSpan* windows, int count);
// The whole first megabyte anyone's again (the text mode, the end).
void allow_whole_low_memory();

} // namespace pc
