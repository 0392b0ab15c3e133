// The project's own animation: a plasma whose colours flow by palette
// cycling, with shaded balls bouncing over it.  It loops seamlessly, so the
// ring frame has little to do beyond bringing the first palette back.
#pragma once

#include <cstdint>
#include <vector>

// A whole FLC file: `frames` pictures of width x height plus the
// ring frame, `speed` milliseconds apart.
std::vector<uint8_t> make_sample_animation(int width, int height, int frames = 64, uint32_t speed = 70);
