// The driver layer's own record of the screen it set, so that a run can be
// checked against the screen in screen coordinates.
#pragma once

#include <cstdint>

struct DriverScreen {
    int32_t columns; // 0 while no mode is set
    int32_t lines;
};
extern DriverScreen driver_screen;
