// What the adapter's files share: the card, its modes and its windows as
// the VESA BIOS (pc/vesa_bios.cpp) sets and moves them.  Only the adapter's
// own files include this.
#pragma once

#include <cstdint>

#include "pc/adapter_state.h"
#include "pc/machine_state.h"

namespace pc {

inline Adapter& adapter() { return current_machine().adapter; }

void set_mode_13h(bool clear);
const VbeModeSpec* find_mode(uint16_t number);
// A mode the adapter can show: its lines fit its memory and every window it
// has lies in the first megabyte over video memory that is there.
bool mode_usable(const VbeModeSpec& s);
void set_vesa_mode(const VbeModeSpec& s, bool clear);
// A window may only show video memory that is there.
inline bool position_fits(const WindowPlacement& p, uint64_t position) {
    const uint64_t offset = position * (uint64_t(adapter().offered.granularity_kb) * 1024);
    return offset + p.size <= adapter().bytes;
}
void move_window(int w, uint32_t position);

} // namespace pc
