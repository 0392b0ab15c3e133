#include "tools/flcinfo_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "flc/frame_delay.h"
#include "flc/frame_walker.h"

namespace flcinfo {
namespace {

// The picture and palette as the frames leave them.
struct Canvas {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
    std::vector<flc::RowSpan> spans = std::vector<flc::RowSpan>(flc::ROW_SPAN_ROWS);
    uint64_t pictures = 0;
    std::vector<uint16_t>* chunk_types = nullptr; // of the frame being walked
};

void count_type(std::vector<TypeCount>& counts, uint16_t type) {
    for (TypeCount& c : counts)
        if (c.type == type) {
            ++c.count;
            return;
        }
    counts.push_back({type, 1});
}

flc::FrameTarget target_for(Canvas& canvas, const flc::FlcHeader& h) {
    flc::FrameTarget t;
    t.picture.pixels = canvas.pixels.data();
    t.picture.width = h.width;
    t.picture.height = h.height;
    t.picture.stride = h.width;
    t.picture.row_spans = canvas.spans.data();
    t.sink.context = &canvas;
    t.sink.set_palette_entry = [](void* c, int32_t index, int32_t r, int32_t g, int32_t b) {
        uint8_t* entry = &static_cast<Canvas*>(c)->palette[size_t(index) * 3];
        entry[0] = uint8_t(r);
        entry[1] = uint8_t(g);
        entry[2] = uint8_t(b);
    };
    t.sink.mark_picture_shown = [](void* c) { ++static_cast<Canvas*>(c)->pictures; };
    return t;
}

// The chunk types of one frame as the walk will meet them: the same steps,
// without decoding.
void list_chunks(const uint8_t* frame, uint64_t held, std::vector<uint16_t>& types) {
    if (held < flc::FRAME_HEADER_SIZE) return;
    const uint16_t chunks = flc::flc_u16(frame + flc::frame_at::CHUNKS);
    uint64_t pos = flc::FRAME_HEADER_SIZE;
    for (uint32_t taken = 0; taken < chunks && held - pos >= flc::CHUNK_HEADER_SIZE; ++taken) {
        const uint32_t size = flc::flc_u32(frame + pos);
        types.push_back(flc::flc_u16(frame + pos + flc::frame_at::TYPE));
        if (size < flc::CHUNK_HEADER_SIZE) return;
        pos += size;
        if (pos >= held) return;
    }
}

// The frames as the player's pass meets them, in file order: each one's
// header, its chunk types (F1FA frames only) and, for a frame stepped over
// whole, whether the file cuts it short.  `visit(frame, held)` is given the
// bytes of the frame the file holds; the answer is where the frames end.
template <typename Visit>
uint64_t walk_frames(std::span<const uint8_t> bytes, const flc::FlcHeader& h, Visit&& visit) {
    // The frames end where the player's pass ends them: at the header's size,
    // or at the file's end when that comes first.
    const uint64_t end = std::min<uint64_t>(h.size, bytes.size());
    uint64_t p = h.oframe1 ? h.oframe1 : flc::FLC_HEADER_SIZE;
    uint64_t after = std::min<uint64_t>(p, bytes.size());
    FrameFinding frame; // one, reused: a file may hold a million frames
    uint32_t number = 0;
    while (p + flc::frame_at::CHUNKS <= end) {
        const uint32_t size = flc::flc_u32(&bytes[p]);
        if (size == 0) break; // ends the pass
        frame.number = ++number;
        frame.offset = p;
        frame.size = size;
        frame.type = flc::flc_u16(&bytes[p + flc::frame_at::TYPE]);
        frame.chunk_count = 0;
        frame.chunk_types.clear();
        frame.damage = {};
        const uint64_t held = std::min<uint64_t>(size, end - p);
        if (held >= flc::frame_at::CHUNKS + 2) frame.chunk_count = flc::flc_u16(&bytes[p + flc::frame_at::CHUNKS]);
        if (frame.type == flc::FRAME_TYPE) list_chunks(&bytes[p], held, frame.chunk_types);
        else if (held < size) frame.damage.add(flc::DamageKind::frame_cut_short); // not all of it is there
        visit(frame, held);
        p += size;
        after = std::min<uint64_t>(p, bytes.size());
        if (p >= end) break;
    }
    return after;
}

// The header read into `f`; false, with f.error saying why, for one the
// player refuses.
bool read_header(std::span<const uint8_t> bytes, Finding& f) {
    if (bytes.size() < flc::FLC_HEADER_SIZE) {
        f.error = "shorter than a FLIC header";
        return false;
    }
    f.header = flc::parse_flc_header(bytes.data());
    const flc::FlcHeader& h = f.header;
    if (!*kind_name(h.id)) {
        char why[64];
        std::snprintf(why, sizeof why, "not a FLIC file (id %04X)", unsigned(h.id));
        f.error = why;
        return false;
    }
    if (h.width == 0 || h.height == 0 || h.width > flc::MAX_FRAME_WIDTH || h.height > flc::MAX_FRAME_HEIGHT) {
        char why[80];
        std::snprintf(why, sizeof why, "a picture of %u x %u, which no screen of the player holds", unsigned(h.width),
                      unsigned(h.height));
        f.error = why;
        return false;
    }
    return true;
}

// The findings; with `decoded` (the records of a pass over the same bytes,
// in file order), a frame found there at its offset with as many bytes held
// is taken as decoded, the others are decoded here, and the pictures and the
// ring are left out: a frame decoded alone lands on a picture that is not
// the one the frames before it left, which the damage does not depend on.
Finding scan_bytes(std::span<const uint8_t> bytes, const std::vector<flc::FrameDamage>* decoded_before) {
    Finding f;
    f.file_bytes = bytes.size();
    if (!read_header(bytes, f)) return f;
    const flc::FlcHeader& h = f.header;
    if (h.size > bytes.size()) f.bytes_missing = h.size - bytes.size();

    Canvas canvas;
    canvas.pixels.assign(size_t(h.width) * size_t(h.height), 0);
    const flc::FrameTarget target = target_for(canvas, h);
    std::vector<uint8_t> first_pixels, first_palette;
    uint64_t decoded = 0;
    size_t known = 0; // the next record of decoded_before to look at

    const uint64_t after = walk_frames(bytes, h, [&](FrameFinding& frame, uint64_t held) {
        const uint64_t p = frame.offset;
        ++f.frame_count;
        if (h.oframe1 == p && !f.oframe1_frame) f.oframe1_frame = frame.number;
        if (h.oframe2 == p && !f.oframe2_frame) f.oframe2_frame = frame.number;
        count_type(f.frame_types, frame.type);
        if (frame.type == flc::FRAME_TYPE) {
            for (uint16_t t : frame.chunk_types) count_type(f.chunk_types, t);
            if (decoded_before) {
                const std::vector<flc::FrameDamage>& before = *decoded_before;
                while (known < before.size() && before[known].offset < p) ++known;
                if (known < before.size() && before[known].offset == p && before[known].held == held)
                    frame.damage = before[known].damage;
                else frame.damage = flc::decode_frame({&bytes[p], size_t(held)}, 0, target);
            } else {
                frame.damage = flc::decode_frame({&bytes[p], size_t(held)}, 0, target);
                if (++decoded == 1) {
                    first_pixels = canvas.pixels;
                    first_palette = canvas.palette;
                }
            }
        }
        if (frame.damage.any()) f.damaged.push_back({frame.number, frame.damage});
        f.damage += frame.damage;
    });
    f.bytes_after_frames = bytes.size() - after;
    if (decoded_before) return f;
    f.pictures = canvas.pictures;
    f.ring_frame = decoded == uint64_t(h.frames) + 1 && decoded > 1;
    f.ring_leads_back = f.ring_frame && canvas.pixels == first_pixels && canvas.palette == first_palette;
    return f;
}

Finding unreadable(const std::string& why) {
    Finding f;
    f.error = why;
    f.unreadable = true;
    return f;
}

} // namespace

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A folder, a device or a socket is no file of frames: a folder read as
    // a stream once asked for all of memory, a device may never end.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a folder" : "is not a file";
        ::close(fd);
        return false;
    }
    // One read of the whole file where its size is known: taking it a
    // character at a time was a quarter of `flcframes FILE -` on a 3 MB file.
    // What comes after (a file still growing, a pipe) is read in pieces,
    // so that the end of a file of known size costs no second copy of it.
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.resize(size_t(st.st_size));
    size_t have = 0;
    char piece[65536];
    for (;;) {
        const bool into_bytes = have < bytes.size();
        const ssize_t n = into_bytes ? ::read(fd, bytes.data() + have, bytes.size() - have)
                                     : ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        if (into_bytes) have += size_t(n);
        else {
            bytes.insert(bytes.end(), piece, piece + n);
            have = bytes.size();
        }
    }
    bytes.resize(have);
    ::close(fd);
    return true;
}

int32_t player_ticks(const flc::FlcHeader& header) { return flc::player_delay_ticks(header); }

double file_ms(const flc::FlcHeader& header) {
    return header.id == flc::FLI_ID ? double(header.speed) * 1000.0 / 70.0 : double(header.speed);
}

const char* kind_name(uint16_t id) { return id == flc::FLC_ID ? "FLC" : id == flc::FLI_ID ? "FLI" : ""; }

const char* chunk_name(uint16_t type) {
    switch (type) {
    case flc::COLOR_256: return "COLOR_256";
    case flc::DELTA_FLC: return "DELTA_FLC";
    case flc::COLOR_64: return "COLOR_64";
    case flc::DELTA_FLI: return "DELTA_FLI";
    case flc::BLACK: return "BLACK";
    case flc::BYTE_RUN: return "BYTE_RUN";
    case flc::FLI_COPY: return "FLI_COPY";
    case flc::PSTAMP: return "PSTAMP";
    default: return "";
    }
}

Finding scan(std::span<const uint8_t> bytes) { return scan_bytes(bytes, nullptr); }

void for_each_frame(std::span<const uint8_t> bytes, const Finding& finding,
                    const std::function<void(const FrameFinding&)>& visit) {
    if (!finding.error.empty() || bytes.size() < flc::FLC_HEADER_SIZE) return;
    size_t next = 0; // the next damaged frame
    walk_frames(bytes, finding.header, [&](FrameFinding& frame, uint64_t) {
        const auto& damaged = finding.damaged;
        if (next < damaged.size() && damaged[next].number == frame.number) frame.damage = damaged[next++].damage;
        else frame.damage = {};
        visit(frame);
    });
}

Finding scan_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string why;
    return read_file(path, bytes, why) ? scan(bytes) : unreadable(why);
}

Finding scan_file_after_pass(const std::string& path, const std::vector<flc::FrameDamage>& decoded,
                             std::span<const uint8_t> loaded) {
    // Mapped, not read: the pass has decoded the frames, so little more than
    // their headers is looked at, and reading a copy of the whole file (a
    // fresh buffer's pages zeroed, then filled) was a fifth of the run.  A
    // file the pass holds whole already is not even mapped: mapping 3 MB
    // and giving it back was a tenth of a run from memory.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !loaded.empty() && uint64_t(st.st_size) == loaded.size()) {
        ::close(fd);
        return scan_bytes(loaded, &decoded);
    }
    if (fd >= 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            const Finding f = scan_bytes({static_cast<const uint8_t*>(map), size_t(st.st_size)}, &decoded);
            ::munmap(map, size_t(st.st_size));
            return f;
        }
    }
    if (fd >= 0) ::close(fd);
    std::vector<uint8_t> bytes;
    std::string why;
    return read_file(path, bytes, why) ? scan_bytes(bytes, &decoded) : unreadable(why);
}

namespace {

// "5", "5-9", "2, 5-9, 12"
std::string frame_list(const std::vector<uint32_t>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(numbers[i]);
        if (j > i) {
            out += '-';
            out += std::to_string(numbers[j]);
        }
        i = j + 1;
    }
    return out;
}

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string describe_damage(const Finding& f) {
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += "; ";
        out += part;
    };
    // the end of the file first: what it cuts short follows from it
    constexpr flc::DamageKind order[] = {flc::DamageKind::frame_cut_short,   flc::DamageKind::size_field_lies,
                                         flc::DamageKind::chunk_cut_short,   flc::DamageKind::unknown_chunk,
                                         flc::DamageKind::line_past_last_row, flc::DamageKind::run_clipped,
                                         flc::DamageKind::palette_past_255};
    static_assert(std::size(order) == flc::DAMAGE_KINDS);
    for (const flc::DamageKind kind : order) {
        std::vector<uint32_t> where;
        for (const DamagedFrame& frame : f.damaged)
            if (frame.damage.has(kind)) where.push_back(frame.number);
        if (where.empty()) continue;
        const std::string in = (where.size() == 1 ? " in frame " : " in frames ") + frame_list(where);
        const uint64_t n = f.damage.count(kind);
        switch (kind) {
        case flc::DamageKind::run_clipped: add(counted(n, "run", "runs") + " clipped at the picture's edge" + in); break;
        case flc::DamageKind::chunk_cut_short: add(counted(n, "chunk", "chunks") + " cut short" + in); break;
        case flc::DamageKind::frame_cut_short:
            add((where.size() == 1 ? "frame " : "frames ") + frame_list(where) + " cut short by the end of the file");
            break;
        case flc::DamageKind::line_past_last_row:
            add(counted(n, "line", "lines") + " past the last row" + in);
            break;
        case flc::DamageKind::palette_past_255:
            add(counted(n, "palette entry", "palette entries") + " past 255" + in);
            break;
        case flc::DamageKind::unknown_chunk: add(counted(n, "chunk", "chunks") + " of unknown type" + in); break;
        case flc::DamageKind::size_field_lies:
            add(counted(n, "size field that lies", "size fields that lie") + in);
            break;
        }
    }
    if (f.bytes_missing) add("the file is " + counted(f.bytes_missing, "byte", "bytes") + " shorter than its header says");
    return out;
}

int verdict_code(const Finding& f) {
    if (f.unreadable) return 2;
    if (!f.error.empty()) return 10;
    return f.damage.any() || f.bytes_missing ? 1 : 0;
}

} // namespace flcinfo
