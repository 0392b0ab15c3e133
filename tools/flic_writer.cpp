#include "tools/flic_writer.h"

#include "base/little_endian.h"
#include "tools/flcmake_chunks.h"
#include "tools/flcmake_file.h"

void append_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void append_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    ::put_u16(out.data() + out.size() - 2, v);
}
void append_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    ::put_u32(out.data() + out.size() - 4, v);
}

FlicWriter::FlicWriter(uint16_t id, uint16_t w, uint16_t h, uint32_t speed) : width(w), height(h) {
    bytes.assign(flc::FLC_HEADER_SIZE, 0);
    flc::FlcHeader header;
    header.id = id;
    header.width = w;
    header.height = h;
    header.depth = 8;
    header.flags = 3; // written and closed
    header.speed = speed;
    header.aspectx = 1;
    header.aspecty = 1;
    flc::put_flc_header(bytes.data(), header);
}

void FlicWriter::put_u16(uint32_t at, uint16_t v) { ::put_u16(bytes.data() + at, v); }
void FlicWriter::put_u32(uint32_t at, uint32_t v) { ::put_u32(bytes.data() + at, v); }

void FlicWriter::begin_frame(uint16_t type) {
    frame_start = uint32_t(bytes.size());
    frame_offsets.push_back(frame_start);
    frame_types.push_back(type);
    frame_chunks = 0;
    in_frame = true;
    bytes.resize(bytes.size() + flc::FRAME_HEADER_SIZE, 0);
    put_u16(frame_start + flc::frame_at::TYPE, type);
}

void FlicWriter::chunk(uint16_t type, const std::vector<uint8_t>& data) {
    append_u32(bytes, uint32_t(flc::CHUNK_HEADER_SIZE + data.size()));
    append_u16(bytes, type);
    bytes.insert(bytes.end(), data.begin(), data.end());
    ++frame_chunks;
}

void FlicWriter::end_frame() {
    put_u32(frame_start + flc::frame_at::SIZE, uint32_t(bytes.size() - frame_start));
    put_u16(frame_start + flc::frame_at::CHUNKS, frame_chunks);
    in_frame = false;
}

void FlicWriter::frame(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& chunks) {
    begin_frame();
    for (auto& [type, data] : chunks) chunk(type, data);
    end_frame();
}

void FlicWriter::raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }

std::vector<uint8_t> FlicWriter::finish(bool set_offsets) {
    if (in_frame) end_frame();
    put_u32(flc::header_at::SIZE, uint32_t(bytes.size()));
    std::vector<uint32_t> pictures;
    for (size_t i = 0; i < frame_offsets.size(); ++i)
        if (frame_types[i] == flc::FRAME_TYPE) pictures.push_back(frame_offsets[i]);
    // the last frame is the ring frame when there are at least two
    put_u16(flc::header_at::FRAMES, uint16_t(pictures.size() > 1 ? pictures.size() - 1 : pictures.size()));
    if (set_offsets && !pictures.empty()) {
        put_u32(flc::header_at::OFRAME1, pictures[0]);
        put_u32(flc::header_at::OFRAME2, pictures.size() > 1 ? pictures[1] : pictures[0]);
    }
    return bytes;
}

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
        frames.push_back(pictures.size());
        pictures.push_back({std::move(pixels), std::move(palette)});
    }
    pictures_.clear();
    return flcmake::build_file(options, pictures, frames, nullptr);
}
