/*
 * Builds a FLIC file in memory as one growing byte vector. The constructor lays down the file
 * header, then each frame is opened, given its chunks and closed, and finish() fills in what is
 * known only at the end: the file's size, its frame count and, if asked, the offsets of its first
 * two pictures. Frame headers work the same way, reserved first and patched once their chunks are
 * in.
 */
#include "tools/flic_bytes.h"

#include <cstddef>

#include "base/little_endian.h"

void append_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void append_u16(std::vector<uint8_t>& out, uint16_t v) {
    // The address is taken after the resize, which may move the bytes.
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
    // Kept as an offset, since a pointer would not survive the vector's growth.
    frame_start = uint32_t(bytes.size());
    frame_offsets.push_back(frame_start);
    frame_types.push_back(type);
    frame_chunks = 0;
    in_frame = true;
    bytes.resize(bytes.size() + flc::FRAME_HEADER_SIZE, 0);
    put_u16(frame_start + flc::frame_at::TYPE, type);
}

void FlicWriter::chunk(uint16_t type, const std::vector<uint8_t>& data) {
    // The size counts the chunk's own header as well as its data.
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
    // A frame still open is closed first, or its size and chunk count would stay unset.
    if (in_frame) end_frame();
    put_u32(flc::header_at::SIZE, uint32_t(bytes.size()));
    // Frames of other types stay in the file but are neither counted nor pointed to. Three
    // pictures give a count of 2, a single one gives 1.
    std::vector<uint32_t> pictures;
    for (size_t i = 0; i < frame_offsets.size(); ++i)
        if (frame_types[i] == flc::FRAME_TYPE) pictures.push_back(frame_offsets[i]);
    // the last frame is the ring frame when there are at least two
    put_u16(flc::header_at::FRAMES, uint16_t(pictures.size() > 1 ? pictures.size() - 1 : pictures.size()));
    if (set_offsets && !pictures.empty()) {
        // With a single picture both offsets lead to it.
        put_u32(flc::header_at::OFRAME1, pictures[0]);
        put_u32(flc::header_at::OFRAME2, pictures.size() > 1 ? pictures[1] : pictures[0]);
    }
    return bytes;
}

