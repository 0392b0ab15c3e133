// The pictures flcmake turns into an animation: PNG files in order, or the
// frames of one animated GIF or WebP as a browser composes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/flcmake_file.h"

namespace flcmake {

enum class InputKind { png, gif, webp, unknown, unreadable };
// By the file's first bytes, not its name.
InputKind input_kind(const std::string& path);

// The palette of pictures given in colours: a colour keeps its entry from
// one picture to the next while it is in use, so that a picture that changes
// a little changes its indices a little; a new colour takes an entry never
// used, else the one unused for longest.
class ColourSlots {
  public:
    // rgb: the picture's colours, 3 bytes a pixel.  false with the number
    // of colours in `colours` when there are more than 256.
    bool assign(const std::vector<uint8_t>& rgb, Picture& out, size_t& colours);
    // An indexed picture's palette becomes the one the next colours go to.
    void take_over(const std::vector<uint8_t>& palette);

  private:
    std::vector<uint8_t> palette_ = std::vector<uint8_t>(768, 0);
    std::unordered_map<uint32_t, int> slot_of_;
    std::array<int64_t, 256> last_used_{};
    std::array<bool, 256> taken_{};
    int64_t picture_ = 0;
};

struct Input {
    int width = 0, height = 0;
    std::vector<Picture> pictures;
    // how long each picture shows, in ms, for a GIF or WebP; empty for PNGs
    std::vector<uint32_t> delays_ms;
    ColourSlots slots;
};

// Appends the pictures of one file to `input`.  false with the reason (that
// names the file) in `why` when it cannot be read or used: another size
// than the pictures before it, more than 256 colours in one picture.
bool read_png(const std::string& path, Input& input, std::string& why);
bool read_gif(const std::string& path, Input& input, std::string& why);
bool read_webp(const std::string& path, Input& input, std::string& why);

// The largest picture side a FLIC header holds.
constexpr int MAX_SIDE = 65535;

} // namespace flcmake
