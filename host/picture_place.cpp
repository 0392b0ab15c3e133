#include "host/picture_place.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>

namespace host {

TerminalSize terminal_size(int fd) {
    TerminalSize size;
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return size;
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        size.cell_width = ws.ws_xpixel / ws.ws_col;
        size.cell_height = ws.ws_ypixel / ws.ws_row;
    }
    return size;
}

PicturePlace place_picture(const TerminalSize& terminal, int width, int height, bool reserve_last_row) {
    PicturePlace place;
    // a terminal that does not give its pixels: a cell about twice as tall as wide
    const bool measured = terminal.cell_width > 0 && terminal.cell_height > 0;
    place.cell_width = measured ? terminal.cell_width : 10;
    place.cell_height = measured ? terminal.cell_height : 20;
    const int columns = terminal.columns;
    const int rows = terminal.rows - (reserve_last_row ? 1 : 0);
    if (terminal.columns < smallest_columns || terminal.rows < smallest_rows || width <= 0 || height <= 0)
        return place;
    // as its window shows it: 320 x 200 on a 4:3 monitor, the VESA modes square
    const double shown_w = width;
    const double shown_h = (width == 320 && height == 200) ? 240 : height;
    const double scale =
        std::min(double(columns) * place.cell_width / shown_w, double(rows) * place.cell_height / shown_h);
    // exact where the cells are measured, in as many cells as that takes;
    // whole cells where they are not
    const double exact_w = shown_w * scale, exact_h = shown_h * scale;
    if (measured) {
        place.pixel_width = std::clamp(int(std::lround(exact_w)), 1, columns * place.cell_width);
        place.pixel_height = std::clamp(int(std::lround(exact_h)), 1, rows * place.cell_height);
        place.columns = (place.pixel_width + place.cell_width - 1) / place.cell_width;
        place.rows = (place.pixel_height + place.cell_height - 1) / place.cell_height;
    } else {
        place.columns = std::clamp(int(std::lround(exact_w / place.cell_width)), 1, columns);
        place.rows = std::clamp(int(std::lround(exact_h / place.cell_height)), 1, rows);
        place.pixel_width = place.columns * place.cell_width;
        place.pixel_height = place.rows * place.cell_height;
    }
    // the picture's middle in the cell nearest the terminal's middle
    const double spare_w = double(columns) * place.cell_width - exact_w;
    const double spare_h = double(rows) * place.cell_height - exact_h;
    place.left = std::clamp(int(std::lround(spare_w / 2 / place.cell_width)), 0, columns - place.columns);
    place.top = std::clamp(int(std::lround(spare_h / 2 / place.cell_height)), 0, rows - place.rows);
    place.fits = true;
    return place;
}

} // namespace host
