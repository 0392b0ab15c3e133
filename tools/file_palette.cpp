/*
 * Walks the frames of a file in memory and collects the colours its palette chunks set. Each
 * next_picture() reads one picture frame, and entries stay until a later chunk replaces them.
 * palette() then checks them against the DAC, so the walk should advance once per picture, before
 * the palette is asked for.
 */
#include "tools/file_palette.h"

#include <algorithm>

#include "base/dac_colour.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"

FilePalette::FilePalette(std::span<const uint8_t> file) : file_(file) {
    if (file_.size() < flc::FLC_HEADER_SIZE) {
        file_ = {};
        return;
    }
    const flc::FlcHeader h = flc::parse_flc_header(file_.data());
    // An offset of 0 means the frames follow the header directly.
    at_ = h.oframe1 == 0 ? flc::FLC_HEADER_SIZE : h.oframe1;
}

void FilePalette::next_picture() {
    // frames of other types lie between pictures as the player passes them
    while (at_ + flc::FRAME_HEADER_SIZE <= file_.size()) {
        const uint8_t* frame = file_.data() + at_;
        const uint32_t size = flc::flc_u32(frame + flc::frame_at::SIZE);
        const uint16_t type = flc::flc_u16(frame + flc::frame_at::TYPE);
        const uint16_t chunks = flc::flc_u16(frame + flc::frame_at::CHUNKS);
        // A size of 0 would hold the walk at this frame for ever. Emptying file_ ends it for later
        // calls too, while colours already known remain.
        if (size < flc::FRAME_HEADER_SIZE) {
            file_ = {};
            return;
        }
        const uint64_t end = std::min<uint64_t>(at_ + size, file_.size());
        uint64_t pos = at_ + flc::FRAME_HEADER_SIZE;
        // Moved on before the chunks are read, so a bad chunk ends this frame only and the next
        // call starts at the following one.
        at_ += size;
        if (type != flc::FRAME_TYPE) continue;
        for (uint16_t c = 0; c < chunks && pos + flc::CHUNK_HEADER_SIZE <= end; ++c) {
            const uint32_t chunk_size = flc::flc_u32(file_.data() + pos);
            const uint16_t chunk_type = flc::flc_u16(file_.data() + pos + flc::frame_at::TYPE);
            if (chunk_size < flc::CHUNK_HEADER_SIZE) break;
            const flc::Chunk chunk = file_.subspan(size_t(pos), size_t(std::min<uint64_t>(chunk_size, end - pos)));
            if (chunk_type == flc::COLOR_256 || chunk_type == flc::COLOR_64) {
                flc::FrameTarget target;
                target.sink.context = this;
                target.sink.set_palette_entry = [](void* self, int32_t i, int32_t r, int32_t g, int32_t b) {
                    FilePalette& p = *static_cast<FilePalette*>(self);
                    // COLOR_64's 6-bit values come as 4 times their value:
                    // widened as a monitor shows them, 63 as 255
                    const int32_t rgb[3] = {r, g, b};
                    // A 6-bit 63 arrives as 252; shifted back to 63, it widens to 255.
                    for (int c = 0; c < 3; ++c)
                        p.rgb_[i][c] = p.six_bit_ ? base::dac_to_8bit(uint8_t(rgb[c] >> 2)) : uint8_t(rgb[c]);
                    p.known_[i] = true;
                };
                // Set before decoding, because the callback reads it for each entry.
                six_bit_ = chunk_type == flc::COLOR_64;
                if (six_bit_) flc::decode_color_64(chunk, 0, target);
                else flc::decode_color_256(chunk, 0, target);
                kind_ = six_bit_ ? PaletteKind::color_64 : PaletteKind::color_256;
            }
            pos += chunk_size;
        }
        return;
    }
}

std::vector<uint8_t> FilePalette::palette(const uint8_t (*dac)[3]) const {
    std::vector<uint8_t> out(768);
    for (int i = 0; i < 256; ++i) {
        bool agrees = known_[i];
        // All three components must match or the whole entry comes from the DAC. A file value of
        // 201 gives 50 and is kept if the DAC holds 50, but not if it holds 49.
        for (int c = 0; c < 3; ++c) agrees = agrees && (rgb_[i][c] >> 2) == (dac[i][c] & 63);
        for (int c = 0; c < 3; ++c) out[size_t(3 * i + c)] = agrees ? rgb_[i][c] : base::dac_to_8bit(dac[i][c] & 63);
    }
    return out;
}
