/*
 * Builds FLIC files in memory. FlicWriter lays down the header, frames and chunks in one growing
 * byte vector and goes back to fill in sizes and counts once they are known, so calls must come in
 * the order begin_frame, chunk, end_frame and at last finish. The encode functions turn pictures
 * and palettes into the data of single chunks and keep no state. FlicAnimation joins the two: it
 * remembers the last picture to code changes against, and the first one to close the loop with a
 * ring frame.
 */
#include "tools/flic_writer.h"

#include <algorithm>
#include <cstring>

void append_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
// The vector grows first and the address is taken afterwards, because resize may move the storage.
void append_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    put_u16(out.data() + out.size() - 2, v);
}
void append_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    put_u32(out.data() + out.size() - 4, v);
}

// Lays out the 128-byte header. File size, frame count and frame offsets stay 0 until finish; the
// rest of the header is 0 unless a caller sets it with put_u16 or put_u32.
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

// The leading :: selects the free function; without it the name would find this member. These two
// overwrite bytes that are already there and never lengthen the vector, so the field at `at` must
// lie within it.
void FlicWriter::put_u16(uint32_t at, uint16_t v) { ::put_u16(bytes.data() + at, v); }
void FlicWriter::put_u32(uint32_t at, uint32_t v) { ::put_u32(bytes.data() + at, v); }

void FlicWriter::begin_frame(uint16_t type) {
    // Kept as an offset, not a pointer, since the vector moves as it grows.
    frame_start = uint32_t(bytes.size());
    frame_offsets.push_back(frame_start);
    frame_types.push_back(type);
    frame_chunks = 0;
    in_frame = true;
    // Room for the 16-byte frame header. Its type is written now, its size and chunk count by
    // end_frame.
    bytes.resize(bytes.size() + 16, 0);
    put_u16(frame_start + 4, type);
}

// Call it between begin_frame and end_frame. The size field counts the chunk's own 6 header bytes,
// so empty data, as for BLACK, gives 6. The data goes in as it is, without padding.
void FlicWriter::chunk(uint16_t type, const std::vector<uint8_t>& data) {
    append_u32(bytes, uint32_t(6 + data.size()));
    append_u16(bytes, type);
    bytes.insert(bytes.end(), data.begin(), data.end());
    ++frame_chunks;
}

void FlicWriter::end_frame() {
    // The frame's size includes its 16-byte header; a frame without chunks has size 16.
    put_u32(frame_start, uint32_t(bytes.size() - frame_start));
    put_u16(frame_start + 6, frame_chunks);
    in_frame = false;
}

void FlicWriter::frame(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& chunks) {
    begin_frame();
    for (auto& [type, data] : chunks) chunk(type, data);
    end_frame();
}

// Puts bytes in without a header and without raising the chunk count. Within an open frame they
// still add to its size.
void FlicWriter::raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }

// Closes a frame left open, then fills in the header fields that depend on the whole file. The
// result is a copy: `bytes` remains, and build_file goes on to change its frame count and offsets.
std::vector<uint8_t> FlicWriter::finish(bool set_offsets) {
    if (in_frame) end_frame();
    put_u32(0, uint32_t(bytes.size()));
    std::vector<uint32_t> pictures;
    // Frames of another type than 0xF1FA are no pictures, so they neither count nor get a header
    // offset. Five picture frames give a count of 4, a single one a count of 1.
    for (size_t i = 0; i < frame_offsets.size(); ++i)
        if (frame_types[i] == 0xF1FA) pictures.push_back(frame_offsets[i]);
    // the last F1FA frame is the ring frame when there are at least two
    uint16_t frames = uint16_t(pictures.size() > 1 ? pictures.size() - 1 : pictures.size());
    put_u16(6, frames);
    if (set_offsets && !pictures.empty()) {
        // The first picture's offset, then the second's, where a player goes on after the ring
        // frame. With one picture both are the same.
        put_u32(80, pictures[0]);
        put_u32(84, pictures.size() > 1 ? pictures[1] : pictures[0]);
    }
    return bytes;
}

// ---- chunk data encoders -------------------------------------------------

namespace {

constexpr uint16_t ID_FLC = 0xAF12;
constexpr uint16_t TYPE_COLOR_256 = 4, TYPE_DELTA_FLC = 7, TYPE_COLOR_64 = 11, TYPE_DELTA_FLI = 12,
                   TYPE_BYTE_RUN = 15;

// Length of the stretch from i on, at most `limit` long, whose elements all
// equal element i.
template <typename Get>
int same_run(Get get, int i, int end, int limit) {
    // Counts element i itself, so the result is at least 1 and i must be below end.
    int n = 1;
    while (i + n < end && n < limit && get(i + n) == get(i)) ++n;
    return n;
}

// Packets of one row for the byte-oriented codings.  `repeat_sign` is the
// sign a count must have to mean "repeat": +1 for BYTE_RUN, -1 for DELTA_FLI.
// Appends the packets (without skips) covering row[a..b) and returns how many.
int append_byte_runs(std::vector<uint8_t>& out, const uint8_t* row, int a, int b, int repeat_sign,
                     bool first_has_skip, uint8_t first_skip) {
    auto get = [&](int i) { return row[i]; };
    // For BYTE_RUN the row 7 7 7 1 2 2 9 gives two packets: 3, 7 for the repeat, then -4 and the
    // bytes 1 2 2 9. The pair of 2s stays in the copy, as splitting it off would add a packet.
    int packets = 0;
    int i = a;
    auto lead = [&]() {
        // Only the first packet moves on by the skip. Those after it start where the one before
        // ended, so theirs is 0.
        if (first_has_skip) out.push_back(packets == 0 ? first_skip : 0);
    };
    while (i < b) {
        // The count is a signed byte, from -128 to 127, so the side with the minus sign reaches
        // one further: repeats for DELTA_FLI, copies for BYTE_RUN.
        int repeat_limit = repeat_sign > 0 ? 127 : 128;
        int r = same_run(get, i, b, repeat_limit);
        // Three equal bytes are worth a repeat anywhere, two only when they finish the stretch and
        // no copy after them needs a new count.
        if (r >= 3 || (r == b - i && r >= 2)) {
            lead();
            out.push_back(uint8_t(int8_t(repeat_sign > 0 ? r : -r)));
            out.push_back(row[i]);
            i += r;
        } else {
            int copy_limit = repeat_sign > 0 ? 128 : 127;
            int j = i;
            while (j < b && j - i < copy_limit) {
                // The copy stops where three equal bytes begin, so that the next round can code
                // them as a repeat.
                if (j + 2 < b && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
                ++j;
            }
            if (j == i) j = i + 1;
            int n = j - i;
            lead();
            out.push_back(uint8_t(int8_t(repeat_sign > 0 ? -n : n)));
            out.insert(out.end(), row + i, row + j);
            i = j;
        }
        ++packets;
    }
    return packets;
}

} // namespace

std::vector<uint8_t> encode_byte_run(const uint8_t* pixels, int width, int height) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(width);
        // The place of the count byte is remembered as an index and filled in after the packets,
        // whose number is not known before.
        size_t count_at = out.size();
        out.push_back(0);
        int packets = append_byte_runs(out, row, 0, width, +1, false, 0);
        // One byte holds no more than 255, so higher counts are written as 255 while the packets
        // still cover the full width.
        out[count_at] = uint8_t(packets > 255 ? 255 : packets);
    }
    return out;
}

std::vector<uint8_t> encode_fli_copy(const uint8_t* pixels, int width, int height) {
    return std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height));
}

std::vector<uint8_t> encode_delta_fli(const uint8_t* before, const uint8_t* after, int width, int height) {
    auto row_differs = [&](int y) {
        size_t at = size_t(y) * size_t(width);
        return std::memcmp(before + at, after + at, size_t(width)) != 0;
    };
    int first = 0;
    while (first < height && !row_differs(first)) ++first;
    std::vector<uint8_t> out;
    // Equal pictures give first row 0 and row count 0, four bytes in all.
    if (first == height) {
        append_u16(out, 0);
        append_u16(out, 0);
        return out;
    }
    // This search needs no lower bound, since a changed row is known to exist.
    int last = height - 1;
    while (!row_differs(last)) --last;
    append_u16(out, uint16_t(first));
    append_u16(out, uint16_t(last - first + 1));
    // Unchanged rows between the first and the last changed one are written too, as a packet count
    // of 0 and nothing else.
    for (int y = first; y <= last; ++y) {
        const uint8_t* old_row = before + size_t(y) * size_t(width);
        const uint8_t* row = after + size_t(y) * size_t(width);
        // The row is gathered apart from `out` because its packet count comes before it, and
        // because it may still be thrown away.
        std::vector<uint8_t> line;
        int packets = 0;
        int x = 0;
        while (x < width) {
            int a = x;
            while (a < width && old_row[a] == row[a]) ++a;
            if (a == width) break;
            // A column skip holds at most 255: a longer gap is bridged by
            // copying one unchanged pixel, since a count of 0 is read
            // differently by different players.
            int skip = a - x;
            // Each round covers 256 columns, 255 skipped and 1 copied. A gap of 600 takes two
            // rounds, 600 to 344 to 88, and the 88 is left as the skip of the packet with the
            // changes.
            while (skip > 255) {
                line.push_back(255);
                line.push_back(1);
                line.push_back(row[x + 255]);
                ++packets;
                x += 256;
                skip = a - x;
            }
            // the changed stretch, with gaps of one or two unchanged pixels
            // taken in (cheaper than a new packet)
            int b = a;
            while (b < width) {
                if (old_row[b] != row[b]) {
                    ++b;
                    continue;
                }
                // Looks ahead over the unchanged pixels. If a change follows within two of them,
                // the stretch goes on there; a gap of three or more, or one that reaches the row's
                // end, leaves b just after the last changed pixel.
                int g = b;
                while (g < width && g - b < 3 && old_row[g] == row[g]) ++g;
                if (g < width && g - b < 3) b = g;
                else break;
            }
            packets += append_byte_runs(line, row, a, b, -1, true, uint8_t(skip));
            x = b;
        }
        if (packets > 255) {
            // too many packets for the count byte: the whole row as copies
            line.clear();
            packets = 0;
            // The copies cover the row from column 0 with no skips: a width of 640 takes five
            // packets of 127 and one of 5. Unchanged pixels are written again with the value they
            // have.
            for (int i = 0; i < width; i += 127) {
                int n = std::min(127, width - i);
                line.push_back(0);
                line.push_back(uint8_t(n));
                line.insert(line.end(), row + i, row + i + n);
                ++packets;
            }
        }
        out.push_back(uint8_t(packets));
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// Works in words of two pixels and writes changed rows only. A row consists of an optional line
// skip, an optional last pixel, the packet count and the packets, in that order.
std::vector<uint8_t> encode_delta_flc(const uint8_t* before, const uint8_t* after, int width, int height) {
    std::vector<uint8_t> out;
    // Holds the place of the line count, which is set at the end. Equal pictures leave these two
    // zero bytes as the whole chunk.
    append_u16(out, 0);
    const int words = width / 2;
    const bool odd = width % 2 != 0;
    uint16_t lines = 0;
    int skipped = 0;
    for (int y = 0; y < height; ++y) {
        size_t at = size_t(y) * size_t(width);
        const uint8_t* old_row = before + at;
        const uint8_t* row = after + at;
        if (std::memcmp(old_row, row, size_t(width)) == 0) {
            ++skipped;
            continue;
        }
        // Unchanged rows are gathered into one negative word ahead of the next changed row: three
        // of them give 0xFFFD. Those after the last changed row are not written at all.
        if (skipped > 0) append_u16(out, uint16_t(-skipped));
        skipped = 0;
        // An odd width leaves one pixel that belongs to no word. It goes in the low byte of a word
        // whose top two bits are 10, which tells it from a line skip (11) and a packet count (00).
        // If nothing else in the row changed, a packet count of 0 follows.
        if (odd && old_row[width - 1] != row[width - 1]) append_u16(out, uint16_t(0x8000 | row[width - 1]));

        auto word_at = [&](int i) { return uint16_t(row[2 * i] | (row[2 * i + 1] << 8)); };
        auto word_changed = [&](int i) { return old_row[2 * i] != row[2 * i] || old_row[2 * i + 1] != row[2 * i + 1]; };
        std::vector<uint8_t> line;
        uint16_t packets = 0;
        int w = 0;
        while (w < words) {
            int a = w;
            while (a < words && !word_changed(a)) ++a;
            if (a == words) break;
            // Skips are counted in pixels though packets hold words, so they are even and the
            // largest that fits the byte is 254.
            int skip = 2 * (a - w);
            while (skip > 255) {
                // bridge a long gap with one unchanged word (see DELTA_FLI)
                line.push_back(254);
                line.push_back(1);
                append_u16(line, word_at(w + 127));
                ++packets;
                // 127 words skipped and one copied make 128. A gap of 300 words starts as a skip
                // of 600, which falls to 344 and then to 88, the 44 words that remain.
                w += 128;
                skip = 2 * (a - w);
            }
            int b = a;
            while (b < words) {
                if (word_changed(b)) {
                    ++b;
                    continue;
                }
                // A single unchanged word between two changed ones is taken in: it costs two
                // bytes, no more than the skip and count of a new packet. Two or more end the
                // stretch.
                if (b + 1 < words && word_changed(b + 1)) b += 1;
                else break;
            }
            bool lead = true;
            int i = a;
            while (i < b) {
                int r = same_run(word_at, i, b, 128);
                line.push_back(lead ? uint8_t(skip) : 0);
                lead = false;
                // Two equal words are already worth a repeat, since the second would cost two
                // bytes, as much as a new packet's skip and count. The words A A B C become -2
                // with A, then 2 with B C.
                if (r >= 2) {
                    line.push_back(uint8_t(int8_t(-r)));
                    append_u16(line, word_at(i));
                    i += r;
                } else {
                    int j = i;
                    while (j < b && j - i < 127) {
                        // Ends the copy before a pair of equal words, which the next round codes
                        // as a repeat.
                        if (j + 1 < b && word_at(j) == word_at(j + 1)) break;
                        ++j;
                    }
                    if (j == i) j = i + 1;
                    line.push_back(uint8_t(j - i));
                    for (int k = i; k < j; ++k) append_u16(line, word_at(k));
                    i = j;
                }
                ++packets;
            }
            w = b;
        }
        append_u16(out, packets);
        out.insert(out.end(), line.begin(), line.end());
        // Counts the rows written, not those passed over by line skips.
        ++lines;
    }
    out[0] = uint8_t(lines);
    out[1] = uint8_t(lines >> 8);
    return out;
}

std::vector<uint8_t> encode_palette_packets(const std::vector<PalettePacket>& packets) {
    std::vector<uint8_t> out;
    append_u16(out, uint16_t(packets.size()));
    for (const PalettePacket& p : packets) {
        out.push_back(p.skip);
        // The conversion to a byte turns 256 into 0, which the format reads as all 256 entries.
        out.push_back(uint8_t(p.rgb.size() / 3)); // 256 entries: 0
        out.insert(out.end(), p.rgb.begin(), p.rgb.end());
    }
    return out;
}

std::vector<uint8_t> encode_palette_changes(const uint8_t* before, const uint8_t* after) {
    // With no palette before, every entry counts as changed, so the result is one packet of 256
    // entries with a skip of 0.
    auto changed = [&](int i) { return !before || std::memcmp(before + 3 * i, after + 3 * i, 3) != 0; };
    std::vector<PalettePacket> packets;
    int index = 0;
    int i = 0;
    while (i < 256) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        int j = i;
        // one or two unchanged entries cost less than a new packet
        while (j < 256 && (changed(j) || (j + 1 < 256 && changed(j + 1)) || (j + 2 < 256 && changed(j + 2))))
            ++j;
        while (!changed(j - 1)) --j;
        // a skip holds at most 255: pass the rest over with a one-entry packet
        while (i - index > 255) {
            packets.push_back({255, std::vector<uint8_t>(after + 3 * (index + 255), after + 3 * (index + 256))});
            index += 256;
        }
        PalettePacket p;
        // The skip counts from the entry after the packet before, which `index` holds, not from
        // entry 0.
        p.skip = uint8_t(i - index);
        p.rgb.assign(after + 3 * i, after + 3 * j);
        packets.push_back(std::move(p));
        index = j;
        i = j;
    }
    return encode_palette_packets(packets);
}

// ---- whole animations ----------------------------------------------------

FlicAnimation::FlicAnimation(uint16_t id_, uint16_t width, uint16_t height, uint32_t speed)
    : writer(id_, width, height, speed), id(id_), delta(id_ == ID_FLC ? Delta::flc : Delta::fli) {}

// FLC files keep 8-bit components. The others have 6-bit ones, so the two low bits are dropped:
// 255 becomes 63.
std::vector<uint8_t> FlicAnimation::palette_in_file(const std::vector<uint8_t>& palette) const {
    if (id == ID_FLC) return palette;
    std::vector<uint8_t> six(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) six[i] = uint8_t(palette[i] >> 2);
    return six;
}

// A full frame holds a palette and a BYTE_RUN picture and needs nothing before it. Any other is
// coded against last_pixels and last_palette, and carries just what changed; if nothing did, it is
// a frame without chunks.
void FlicAnimation::add_frame(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette, bool full) {
    const int w = writer.width, h = writer.height;
    const uint16_t palette_type = id == ID_FLC ? TYPE_COLOR_256 : TYPE_COLOR_64;
    writer.begin_frame();
    std::vector<uint8_t> in_file = palette_in_file(palette);
    if (full) {
        writer.chunk(palette_type, encode_palette_changes(nullptr, in_file.data()));
        writer.chunk(TYPE_BYTE_RUN, encode_byte_run(pixels.data(), w, h));
    } else {
        std::vector<uint8_t> old_in_file = palette_in_file(last_palette);
        // The comparison is on the file's scale, so a change that 6 bits cannot show, such as 200
        // to 203 (both 50), writes no palette chunk.
        if (old_in_file != in_file) writer.chunk(palette_type, encode_palette_changes(old_in_file.data(), in_file.data()));
        if (pixels != last_pixels) {
            std::vector<uint8_t> d = delta == Delta::flc ? encode_delta_flc(last_pixels.data(), pixels.data(), w, h)
                                                         : encode_delta_fli(last_pixels.data(), pixels.data(), w, h);
            std::vector<uint8_t> r = encode_byte_run(pixels.data(), w, h);
            // The run-length picture must be strictly smaller to be chosen; on a tie the delta
            // stays.
            if (r.size() < d.size()) writer.chunk(TYPE_BYTE_RUN, r);
            else writer.chunk(delta == Delta::flc ? TYPE_DELTA_FLC : TYPE_DELTA_FLI, d);
        }
    }
    writer.end_frame();
    // Updated last, because the encoding above still reads the old picture and palette.
    last_pixels = pixels;
    last_palette = palette;
}

void FlicAnimation::add_picture(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
    if (!started) {
        // The first picture is kept until finish, which needs it for the ring frame.
        first_pixels = pixels;
        first_palette = palette;
        started = true;
        add_frame(pixels, palette, true);
    } else {
        add_frame(pixels, palette, false);
    }
}

std::vector<uint8_t> FlicAnimation::finish() {
    // The ring frame leads from the last picture back to the first, and writer.finish leaves it
    // out of the frame count. A second call would append another one, so call this once. With a
    // single picture the ring frame has no chunks.
    if (started) add_frame(first_pixels, first_palette, false);
    // The two frame offsets go into FLC headers only; for an FLI they stay 0.
    return writer.finish(id == ID_FLC);
}
