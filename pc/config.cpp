// The machine the shipped programs run on, and the adapter's VESA modes.
#include "pc/config.h"

namespace pc {

std::vector<VbeModeSpec> standard_vbe_modes() {
    std::vector<VbeModeSpec> modes;
    const struct { uint16_t n, w, h; } table[] = {
        {0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600},
        {0x105, 1024, 768}, {0x107, 1280, 1024}};
    for (auto t : table) {
        VbeModeSpec s;
        s.number = t.n;
        s.width = t.w;
        s.height = t.h;
        s.bytes_per_line = t.w;
        modes.push_back(s);
    }
    return modes;
}

Config program_config() {
    Config c;
    c.keys = KeySource::stdin_auto;
    return c;
}

} // namespace pc
