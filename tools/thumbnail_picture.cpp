/*
 * Measures and shrinks pictures held as rows of three-byte RGB pixels without padding: one
 * function counts the pixels that stand out from the commonest colour, the other averages blocks
 * of pixels down to a size limit.
 */
#include "tools/thumbnail_picture.h"

#include <algorithm>
#include <cstdlib>
#include <map>

size_t pixels_off_colour(const std::vector<uint8_t>& rgb) {
    const size_t pixels = rgb.size() / 3;
    if (pixels == 0) return 0;
    // the pictures hold 256 colours at most: counted by colour, then each
    // colour's pixels taken or not as a whole
    std::map<uint32_t, size_t> counts;
    for (size_t i = 0; i < pixels; ++i)
        ++counts[uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]];
    // There is at least one colour here, the empty picture having returned; on a tie the lowest
    // packed value wins.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    size_t off = 0;
    for (const auto& [colour, count] : counts) {
        // Each channel may differ by 24 at most: against 200,200,200 the colour 224,180,200 is
        // close and 225,200,200 is off.
        bool close = true;
        for (int shift : {16, 8, 0})
            close = close && std::abs(int((colour >> shift) & 255) - int((most->first >> shift) & 255)) <= 24;
        if (!close) off += count;
    }
    return off;
}

std::vector<uint8_t> fit_picture(const std::vector<uint8_t>& rgb, int w, int h, int longest, int* to_w, int* to_h) {
    const int longer = w > h ? w : h;
    if (longer <= longest) {
        *to_w = w, *to_h = h;
        return rgb;
    }
    // Rounded to nearest, and at least 1 for very thin pictures: 300 by 200 with a limit of 128
    // becomes 128 by 85.
    const int nw = std::max(1, int((int64_t(w) * longest + longer / 2) / longer));
    const int nh = std::max(1, int((int64_t(h) * longest + longer / 2) / longer));
    std::vector<uint8_t> out(size_t(nw) * size_t(nh) * 3);
    for (int y = 0; y < nh; ++y) {
        // One row's end is the next one's start, so blocks neither overlap nor leave gaps: 200
        // rows into 85 begin 0-2, 2-4, 4-7.
        const int y0 = int(int64_t(y) * h / nh), y1 = std::max(y0 + 1, int(int64_t(y + 1) * h / nh));
        for (int x = 0; x < nw; ++x) {
            const int x0 = int(int64_t(x) * w / nw), x1 = std::max(x0 + 1, int(int64_t(x + 1) * w / nw));
            uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[(size_t(sy) * size_t(w) + size_t(sx)) * 3 + size_t(c)];
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            for (int c = 0; c < 3; ++c) out[(size_t(y) * size_t(nw) + size_t(x)) * 3 + size_t(c)] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    *to_w = nw, *to_h = nh;
    return out;
}

