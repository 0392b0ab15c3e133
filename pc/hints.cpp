// The program's hints for a window: its title and where its picture lies.
#include "pc/clock.h"
#include "pc/desktop_hints.h"
#include "pc/machine_state.h"

namespace pc {

void set_window_title(std::string_view title) { current_machine().hints.title = title; }

void set_picture_area(int x, int y, int width, int height) {
    HostHints& h = current_machine().hints;
    ScreenView s = screen();
    h.has_area = s.graphics;
    h.area_x = x;
    h.area_y = y;
    h.area_w = width;
    h.area_h = height;
    h.area_bios_mode = s.bios_mode;
    h.area_vesa_mode = s.vesa_mode;
}

void set_picture_number(int number, int count) {
    HostHints& h = current_machine().hints;
    const int before = h.picture_number;
    h.picture_number = number;
    h.picture_count = count;
    // the player says a frame's number when its pixels are out and again at
    // the frame's end: the same picture, counted once
    if (number != before) ++h.pictures_announced;
    clock_picture_numbered(before, number, count);
}

void set_picture_name(std::string_view name) { current_machine().hints.picture_name = name; }

PicturePosition picture_position() {
    const HostHints& h = current_machine().hints;
    return {h.picture_number, h.picture_count, h.pictures_announced};
}

const std::string& picture_name() { return current_machine().hints.picture_name; }

const std::string& window_title() { return current_machine().hints.title; }

bool picture_area(int& x, int& y, int& width, int& height) {
    const HostHints& h = current_machine().hints;
    if (!h.has_area || h.area_w <= 0 || h.area_h <= 0 || h.area_x < 0 || h.area_y < 0) return false;
    ScreenView s = screen();
    if (!s.graphics || s.bios_mode != h.area_bios_mode || s.vesa_mode != h.area_vesa_mode) return false;
    if (int64_t(h.area_x) + h.area_w > s.width || int64_t(h.area_y) + h.area_h > s.height) return false;
    x = h.area_x;
    y = h.area_y;
    width = h.area_w;
    height = h.area_h;
    return true;
}

} // namespace pc
