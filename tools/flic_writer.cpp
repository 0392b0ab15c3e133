/*
 * Byte runs come from flcmake, while FLI copies and palette packets are put together here, each
 * returned as one chunk's data. FlicAnimation works apart from them: add_picture only stores
 * copies, and nothing is encoded until finish hands the whole list to flcmake::build_file.
 */
#include "tools/flic_writer.h"

#include "base/little_endian.h"
#include "tools/flcmake_chunks.h"
#include "tools/flcmake_file.h"

std::vector<uint8_t> encode_byte_run(const uint8_t* pixels, int width, int height) {
    return flcmake::byte_run(pixels, width, height);
}

std::vector<uint8_t> encode_fli_copy(const uint8_t* pixels, int width, int height) {
    return std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height));
}

std::vector<uint8_t> encode_palette_packets(const std::vector<PalettePacket>& packets) {
    std::vector<uint8_t> out;
    append_u16(out, uint16_t(packets.size()));
    for (const PalettePacket& p : packets) {
        out.push_back(p.skip);
        out.push_back(uint8_t(p.rgb.size() / 3)); // 256 entries: 0
        out.insert(out.end(), p.rgb.begin(), p.rgb.end());
    }
    return out;
}

FlicAnimation::FlicAnimation(uint16_t id, uint16_t width, uint16_t height, uint32_t speed)
    : id_(id), width_(width), height_(height), speed_(speed) {}

void FlicAnimation::add_picture(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
    pictures_.emplace_back(pixels, palette);
}

std::vector<uint8_t> FlicAnimation::finish() {
    flcmake::FileOptions options;
    options.fli = id_ == flc::FLI_ID;
    options.width = width_;
    options.height = height_;
    options.speed = speed_;
    std::vector<flcmake::Picture> pictures;
    std::vector<size_t> frames;
    for (auto& [pixels, palette] : pictures_) {
        // Each picture gets its own frame, so the list runs 0, 1, 2 even where two pictures are
        // equal.
        frames.push_back(pictures.size());
        pictures.push_back({std::move(pixels), std::move(palette)});
    }
    // The stored vectors have been moved from, so the list is emptied; calling finish again would
    // not give the same file.
    pictures_.clear();
    return flcmake::build_file(options, pictures, frames, nullptr);
}
