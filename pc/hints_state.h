// The program's hints for a window as the machine keeps them (pc/hints.cpp).
// Inside of the machine: only pc/ includes this.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// What the program told a desktop.
struct HostHints {
    std::string title;
    bool has_area = false;
    int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    uint8_t area_bios_mode = 0; // the mode the area belongs to
    uint16_t area_vesa_mode = 0;
    int picture_number = 0; // 0: no picture numbered yet
    int picture_count = 0;  // 0: the loop's length is not known yet
    uint64_t pictures_announced = 0;
    std::string picture_name;
};

} // namespace pc
