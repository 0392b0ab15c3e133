// The VGA DAC: its 256 colours, the ports that write and read them, and the
// BIOS's default palette.  The input status port rides along, the adapter's
// one other port.
#include <cstring>

#include "pc/adapter.h"
#include "pc/adapter_modes.h"

namespace pc {

void vga_default_palette(uint8_t dac[256][3]) {
    static const uint8_t ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // levels from the darkest to the brightest component, per intensity and saturation
    static const uint8_t levels[3][3][5] = {
        {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
        {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
        {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}};
    // the hue wheel from blue through magenta, red, yellow, green and cyan,
    // as indices into a level row (red, green, blue)
    static const uint8_t wheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    std::memcpy(dac, ega, sizeof ega);
    for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = greys[i];
    int n = 32;
    for (const auto& intensity : levels)
        for (const auto& row : intensity)
            for (const auto& hue : wheel) {
                for (int c = 0; c < 3; ++c) dac[n][c] = row[hue[c]];
                ++n;
            }
    for (; n < 256; ++n) dac[n][0] = dac[n][1] = dac[n][2] = 0;
}

void adapter_out(uint16_t port, uint8_t value) {
    Adapter& card = adapter();
    switch (port) {
    case 0x3C7:
        card.read_index = value;
        card.component = 0;
        card.dac_reading = true;
        return;
    case 0x3C8:
        card.write_index = value;
        card.component = 0;
        card.dac_reading = false;
        return;
    case 0x3C9:
        card.dac[card.write_index][card.component] = value & 0x3F;
        if (++card.component == 3) {
            card.component = 0;
            ++card.write_index; // wraps after 255
        }
        return;
    default:
        return;
    }
}

uint8_t adapter_in(uint16_t port) {
    Adapter& card = adapter();
    switch (port) {
    case 0x3C7: return card.dac_reading ? 0x03 : 0x00;
    case 0x3C8: return card.write_index;
    case 0x3C9: {
        uint8_t v = card.dac[card.read_index][card.component];
        if (++card.component == 3) {
            card.component = 0;
            ++card.read_index;
        }
        return v;
    }
    case 0x3DA:
        // input status: retrace and display-enable flip on every read, so a
        // wait for either always ends
        card.retrace_toggle ^= 0x09;
        return card.retrace_toggle;
    default:
        return 0xFF;
    }
}

} // namespace pc
