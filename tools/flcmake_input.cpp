/*
 * Recognises picture files by their first bytes, loads them whole, and turns decoded pictures into
 * palette indices held in Input. The ways part in add_picture: with a quantiser, a first pass only
 * gathers colours and a later one maps them; without one, an indexed picture keeps its own palette
 * and a picture in colours goes through ColourSlots. The slots live in Input and carry over from
 * picture to picture, so the order of the pictures decides which entries their colours get.
 * writable_size and WorkBudget limit size and work, and a refusal comes back as false with the
 * reason in why.
 */
#include "tools/flcmake_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/shown_name.h"

namespace flcmake {

// A short file leaves n small, so each test checks the length before it compares. The four bytes
// between RIFF and WEBP are not looked at.
InputKind input_kind(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return InputKind::unreadable;
    unsigned char head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(head, png_signature, 8) == 0) return InputKind::png;
    if (n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) return InputKind::gif;
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return InputKind::webp;
    return InputKind::unknown;
}

// ---- colours to palette entries ---------------------------------------------

namespace {
uint32_t colour_at(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
} // namespace

// Collects the distinct colours in order of first appearance, lets those already known keep their
// entries, finds entries for the rest, and only then writes the indices. With more than 256
// colours it returns before any slot has changed.
bool ColourSlots::assign(const std::vector<uint8_t>& rgb, Picture& out, size_t& colours, const Picture* before,
                         bool* fitted) {
    const size_t count = rgb.size() / 3;
    std::unordered_map<uint32_t, int> index_of; // colour -> entry in this picture (-1: not given one yet)
    std::vector<uint32_t> order;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = colour_at(&rgb[3 * i]);
        if (index_of.emplace(c, -1).second) order.push_back(c);
    }
    colours = order.size();
    if (colours > 256) return false;
    ++picture_;
    std::array<bool, 256> used{};
    // Known colours claim their entries before new ones are placed; otherwise a new colour could
    // take an entry that this same picture still needs.
    for (uint32_t c : order) {
        auto kept = slot_of_.find(c);
        if (kept == slot_of_.end()) continue;
        index_of[c] = kept->second;
        used[size_t(kept->second)] = true;
    }
    if (fitted) *fitted = true;
    for (uint32_t c : order) {
        if (index_of[c] >= 0) continue;
        if (fitted) *fitted = false;
        // An entry never taken comes first, then the one with the oldest last_used_ among those
        // this picture does not use; ties go to the lowest. One can be found each time, because at
        // most 256 distinct colours need entries and this one has none yet.
        int slot = -1;
        for (int s = 0; s < 256 && slot < 0; ++s)
            if (!taken_[size_t(s)]) slot = s;
        if (slot < 0)
            for (int s = 0; s < 256; ++s)
                if (!used[size_t(s)] && (slot < 0 || last_used_[size_t(s)] < last_used_[size_t(slot)])) slot = s;
        // a colour that had this entry loses it
        const uint32_t old = colour_at(&palette_[size_t(3 * slot)]);
        auto holder = slot_of_.find(old);
        if (taken_[size_t(slot)] && holder != slot_of_.end() && holder->second == slot) slot_of_.erase(holder);
        palette_[size_t(3 * slot)] = uint8_t(c >> 16);
        palette_[size_t(3 * slot + 1)] = uint8_t(c >> 8);
        palette_[size_t(3 * slot + 2)] = uint8_t(c);
        taken_[size_t(slot)] = true;
        used[size_t(slot)] = true;
        slot_of_[c] = slot;
        index_of[c] = slot;
    }
    for (size_t s = 0; s < 256; ++s)
        if (used[s]) last_used_[s] = picture_;
    out.palette = palette_;
    out.pixels.resize(count);
    if (before && before->pixels.size() != count) before = nullptr;
    if (before) {
        // A colour the palette holds twice goes, where the pixel before
        // was another colour, to the entry the picture before used for it.
        std::array<bool, 256> before_used{};
        // If black stands in entries 0 and 9 and the picture before used only 9, black now maps to
        // 9. If it used both, the higher entry wins, as the loop runs upwards.
        for (uint8_t p : before->pixels) before_used[p] = true;
        for (int e = 0; e < 256; ++e) {
            if (!before_used[size_t(e)]) continue;
            auto it = index_of.find(colour_at(&palette_[size_t(3 * e)]));
            if (it != index_of.end()) it->second = e;
        }
    }
    // Colours have 24 bits, so this start value matches none of them and the first lookup always
    // happens. Runs of one colour then need a single lookup.
    uint32_t last_colour = 0xFFFFFFFF;
    uint8_t last_index = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = colour_at(&rgb[3 * i]);
        // The old index is looked up in the palette as it is now, not in the one before had: an
        // entry given to another colour above no longer matches, and the pixel goes through
        // index_of.
        if (before && colour_at(&palette_[3 * size_t(before->pixels[i])]) == c) {
            out.pixels[i] = before->pixels[i];
            continue;
        }
        if (c != last_colour) {
            last_colour = c;
            last_index = uint8_t(index_of[c]);
        }
        out.pixels[i] = last_index;
    }
    return true;
}

void ColourSlots::take_over(const std::vector<uint8_t>& palette) {
    palette_ = palette;
    slot_of_.clear();
    ++picture_;
    for (int s = 255; s >= 0; --s) {
        slot_of_[colour_at(&palette_[size_t(3 * s)])] = s; // the first entry of a colour wins
        // All 256 entries count as taken and equally recent, so a new colour in a later picture
        // replaces the lowest entry which that picture does not use.
        taken_[size_t(s)] = true;
        last_used_[size_t(s)] = picture_;
    }
}

namespace {

// Pictures held while the file is made: one byte a pixel for each.
constexpr uint64_t MAX_HELD_PIXELS = uint64_t(1) << 31;

} // namespace

bool writable_size(const std::string& shown, uint64_t width, uint64_t height, std::string& why) {
    // The sides are tested before they are multiplied, which keeps the product far from
    // overflowing 64 bits.
    if (width <= uint64_t(MAX_SIDE) && height <= uint64_t(MAX_SIDE) && width * height <= MAX_AREA) return true;
    why = shown + " is " + std::to_string(width) + " x " + std::to_string(height) + "; a FLIC picture is at most " +
          std::to_string(MAX_SIDE) + " x " + std::to_string(MAX_SIDE) + " and " + std::to_string(MAX_AREA) +
          " pixels";
    return false;
}

// The allowance is the larger of the floor and 4096 pixels a byte. With a floor of 2^24, files of
// up to 4096 bytes get the floor and larger ones get more. left_ is declared before whole_, so it
// is already set when whole_ copies it.
WorkBudget::WorkBudget(std::string shown, size_t file_bytes, uint64_t floor)
    : shown_(std::move(shown)),
      bytes_(file_bytes),
      floor_(floor),
      left_(std::max<uint64_t>(floor, uint64_t(file_bytes) * WORK_PER_BYTE)),
      whole_(left_) {}

bool WorkBudget::take(uint64_t pixels, std::string& why) {
    // A refused request takes nothing from what is left.
    if (pixels <= left_) {
        left_ -= pixels;
        return true;
    }
    why = shown_ + " asks for " + (pixels == UINT64_MAX ? std::string("more") : std::to_string(pixels)) +
          " pixels of pictures from " + std::to_string(bytes_) + " bytes; flcmake composes at most " +
          std::to_string(whole_) + " for a file of that size (" + std::to_string(WORK_PER_BYTE) +
          " a byte, at least " + std::to_string(floor_) + ")";
    return false;
}

namespace {

std::vector<uint8_t> colours_of(const Picture& p) {
    std::vector<uint8_t> rgb(p.pixels.size() * 3);
    for (size_t i = 0; i < p.pixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c) rgb[3 * i + c] = p.palette[3 * size_t(p.pixels[i]) + c];
    return rgb;
}

} // namespace

bool add_picture(const std::string& what, int width, int height, std::vector<uint8_t>* rgb, Picture* indexed,
                 Input& input, std::string& why) {
    // count is asked and not pictures.empty(), because a quantiser's first pass stores no picture
    // but its sizes must still agree.
    if (input.count == 0) {
        input.width = width;
        input.height = height;
    } else if (width != input.width || height != input.height) {
        why = what + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the pictures before it " +
              std::to_string(input.width) + " x " + std::to_string(input.height) +
              "; every picture of an animation has one size";
        return false;
    }
    ++input.count;
    // The first pass ends here, ahead of the limit on held pixels, since it keeps no picture.
    if (input.quantiser && input.quantiser->first_pass())
        return input.quantiser->add(indexed ? colours_of(*indexed) : *rgb, width, height, why);
    const uint64_t area = uint64_t(width) * uint64_t(height);
    if (input.held_pixels + area > MAX_HELD_PIXELS) {
        why = what + ": flcmake holds every picture while it writes the file, at most " +
              std::to_string(MAX_HELD_PIXELS) + " pixels of them, and these are more";
        return false;
    }
    input.held_pixels += area;
    Picture picture;
    if (input.quantiser) {
        if (!input.quantiser->map(indexed ? colours_of(*indexed) : *rgb, width, height, picture, why)) return false;
    } else if (indexed) {
        picture = std::move(*indexed);
        // The palette is read from picture, as indexed has just been moved from. Later pictures in
        // colours then find their entries in this palette.
        input.slots.take_over(picture.palette);
        ++input.palette_pictures;
    } else {
        size_t colours = 0;
        bool fitted = false;
        // This pointer into the vector is good only until the push_back below, which may move the
        // pictures.
        const Picture* before = input.pictures.empty() ? nullptr : &input.pictures.back();
        if (!input.slots.assign(*rgb, picture, colours, before, &fitted)) {
            why = what + " has " + std::to_string(colours) + " colours; a FLIC picture has at most 256";
            input.too_many_colours = true;
            return false;
        }
        // The first picture has none before it and so counts among those with new colours, even if
        // every colour had an entry.
        ++(fitted && before ? input.fitted_pictures : input.new_colour_pictures);
    }
    input.pictures.push_back(std::move(picture));
    return true;
}

bool read_whole(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot open " + base::shown_name(path) + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may set errno itself.
    const int error = errno;
    std::fclose(f);
    if (failed) {
        why = "cannot read " + base::shown_name(path) + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool read_png(const std::string& path, Input& input, std::string& why) {
    std::vector<uint8_t> bytes;
    return read_whole(path, bytes, why) && read_png_bytes(path, bytes, input, why);
}

bool read_gif(const std::string& path, Input& input, std::string& why) {
    std::vector<uint8_t> bytes;
    // The bytes are freed on return, so what is kept in input must not point into them.
    return read_whole(path, bytes, why) && read_gif_bytes(path, bytes, input, why);
}

bool read_webp(const std::string& path, Input& input, std::string& why) {
    std::vector<uint8_t> bytes;
    return read_whole(path, bytes, why) && read_webp_bytes(path, bytes, input, why);
}

} // namespace flcmake
