#include "tools/flic_writer.h"

#include <cstring>

void append_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void append_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void append_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

FlicWriter::FlicWriter(uint16_t id, uint16_t w, uint16_t h, uint32_t speed) : width(w), height(h) {
    bytes.assign(128, 0);
    put_u16(4, id);
    put_u16(8, w);
    put_u16(10, h);
    put_u16(12, 8);  // depth
    put_u16(14, 3);  // flags: written and closed
    put_u32(16, speed);
    put_u16(38, 1);  // aspect
    put_u16(40, 1);
}

void FlicWriter::put_u16(uint32_t at, uint16_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
}
void FlicWriter::put_u32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

void FlicWriter::begin_frame(uint16_t type) {
    frame_start = uint32_t(bytes.size());
    frame_offsets.push_back(frame_start);
    frame_types.push_back(type);
    frame_chunks = 0;
    in_frame = true;
    bytes.resize(bytes.size() + 16, 0);
    put_u16(frame_start + 4, type);
}

void FlicWriter::chunk(uint16_t type, const std::vector<uint8_t>& data) {
    append_u32(bytes, uint32_t(6 + data.size()));
    append_u16(bytes, type);
    bytes.insert(bytes.end(), data.begin(), data.end());
    ++frame_chunks;
}

void FlicWriter::end_frame() {
    put_u32(frame_start, uint32_t(bytes.size() - frame_start));
    put_u16(frame_start + 6, frame_chunks);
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
    put_u32(0, uint32_t(bytes.size()));
    std::vector<uint32_t> pictures;
    for (size_t i = 0; i < frame_offsets.size(); ++i)
        if (frame_types[i] == 0xF1FA) pictures.push_back(frame_offsets[i]);
    // the last F1FA frame is the ring frame when there are at least two
    uint16_t frames = uint16_t(pictures.size() > 1 ? pictures.size() - 1 : pictures.size());
    put_u16(6, frames);
    if (set_offsets && !pictures.empty()) {
        put_u32(80, pictures[0]);
        put_u32(84, pictures.size() > 1 ? pictures[1] : pictures[0]);
    }
    return bytes;
}
