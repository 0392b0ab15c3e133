// The pictures flcmake turns into an animation: PNG files in order, or the
// frames of one animated GIF or WebP as a browser composes them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/flcmake_file.h"
#include "tools/flcmake_quantise.h"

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
    // of colours in `colours` when there are more than 256.  A pixel of
    // the colour `before` had there keeps before's index, so that a palette
    // that holds a colour twice keeps the entry each pixel had; `fitted`:
    // every colour already had an entry.
    bool assign(const std::vector<uint8_t>& rgb, Picture& out, size_t& colours, const Picture* before = nullptr,
                bool* fitted = nullptr);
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
    size_t count = 0;  // pictures read, also on a pass that holds none
    // set: every picture's colours go through it (its first pass holds no
    // picture, its second holds each on its one palette)
    Quantiser* quantiser = nullptr;
    bool too_many_colours = false;  // a picture of more than 256, without one
    // how long each picture shows, in ms, for a GIF or WebP; empty for PNGs
    std::vector<uint32_t> delays_ms;
    uint32_t delay_unit_ms = 1;  // the step the format counts them in
    ColourSlots slots;
    uint64_t held_pixels = 0;
    // how the pictures came: with their own palette, in colours that all
    // had an entry in the palette before them, or with new colours
    size_t palette_pictures = 0, fitted_pictures = 0, new_colour_pictures = 0;
    // the work any file may ask for, whatever its size (WorkBudget)
    uint64_t work_floor = uint64_t(1) << 24;
    // false: a PNG's damaged check sums are passed over, as the fuzz
    // targets do to reach the picture data behind them
    bool png_check_sums = true;
};

// The largest picture a FLIC file holds: its sides are 16-bit, and a frame
// of it, with its chunk headers, must fit the 32-bit sizes.
constexpr int MAX_SIDE = 65535;
constexpr uint64_t MAX_AREA = uint64_t(UINT32_MAX) - 4096;

// false, with the reason in `why`, for a picture no FLIC file can hold.
// `shown`: the file's name as messages show it.
bool writable_size(const std::string& shown, uint64_t width, uint64_t height, std::string& why);

// How much a file may ask of flcmake: pixels composed, in proportion to its
// own size, so that a header's claim (a screen of 16384 x 16384 in 66
// bytes, thousands of one-pixel frames on a large screen) is refused before
// the work, not after minutes and gigabytes.  Honest files stay far below:
// a frame that changes nothing still costs a GIF or WebP some 20 bytes.
constexpr uint64_t WORK_PER_BYTE = 4096;
class WorkBudget {
  public:
    WorkBudget(std::string shown, size_t file_bytes, uint64_t floor);
    bool take(uint64_t pixels, std::string& why);

  private:
    std::string shown_;
    size_t bytes_;
    uint64_t floor_, left_, whole_;
};

// A picture joins the others: the same size, its colours as entries.
// rgb: 3 bytes a pixel; or indexed, with its own palette.
bool add_picture(const std::string& what, int width, int height, std::vector<uint8_t>* rgb, Picture* indexed,
                 Input& input, std::string& why);

// Appends the pictures of one file to `input`.  false with the reason (that
// names the file) in `why` when it cannot be read or used: another size
// than the pictures before it, more than 256 colours in one picture, more
// than a FLIC file holds or than the file's size justifies.
bool read_png(const std::string& path, Input& input, std::string& why);
bool read_gif(const std::string& path, Input& input, std::string& why);
bool read_webp(const std::string& path, Input& input, std::string& why);

// The same from the file's bytes; `name` is the file's for messages.
bool read_png_bytes(const std::string& name, std::span<const uint8_t> bytes, Input& input, std::string& why);
bool read_gif_bytes(const std::string& name, std::span<const uint8_t> bytes, Input& input, std::string& why);
bool read_webp_bytes(const std::string& name, std::span<const uint8_t> bytes, Input& input, std::string& why);

// The whole of a file.
bool read_whole(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

} // namespace flcmake
