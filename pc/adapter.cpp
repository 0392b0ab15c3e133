// The video adapter: for now only the BIOS video mode is kept.
#include "pc/machine.h"

namespace pc {

void adapter_reset() {}
void adapter_shutdown() {}

void adapter_set_bios_mode(uint8_t mode) {
    Machine& mm = m();
    mm.low[bda_video_mode] = mode;
    if (mode == 3 || mode == 7) text_reset();
}

void adapter_vbe(Regs& r, bool) {
    r.set_ax(0x0100); // function not supported
}

void adapter_out(uint16_t, uint8_t) {}
uint8_t adapter_in(uint16_t) { return 0xFF; }

} // namespace pc
