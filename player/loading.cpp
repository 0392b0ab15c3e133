#include "player/loading.h"

#include "display/display_state.h"
#include "flc/frame_walker.h"
#include "pc/pc.h"
#include "player/playback.h"
#include "player/real_mode.h"

bool disk_mode = false;
uint8_t* file_buffer = nullptr;
uint32_t file_buffer_size = 0;
uint32_t next_frame_size = 0;
int32_t animation_file = -1;
const char* animation_name = "";

namespace {

// DOS read (3Fh): the number of bytes that came back, or -1 when the call
// failed.
int64_t dos_read(int32_t file, void* destination, uint32_t count) {
    pc::Regs r;
    r.set_ah(0x3F);
    r.set_bx(uint16_t(file));
    r.ecx = count;
    r.edx = reinterpret_cast<uintptr_t>(destination);
    pc::int86(0x21, r);
    if (r.carry) return -1;
    return int64_t(uint32_t(r.eax));
}

// DOS seek (42h) from the start of the file.
bool dos_seek(int32_t file, uint32_t offset) {
    pc::Regs r;
    r.set_ax(0x4200);
    r.set_bx(uint16_t(file));
    r.set_cx(uint16_t(offset >> 16));
    r.set_dx(uint16_t(offset));
    pc::int86(0x21, r);
    return !r.carry;
}

} // namespace

void close_animation(int32_t file) {
    if (file < 0) return;
    pc::Regs r;
    r.set_ah(0x3E);
    r.set_bx(uint16_t(file));
    pc::int86(0x21, r);
    if (file == animation_file) animation_file = -1;
}

bool open_animation(const char* name) {
    animation_name = name;
    pc::Regs r;
    r.set_ax(0x3D00); // read-only; DOS files carry no line-end translation
    r.edx = reinterpret_cast<uintptr_t>(name);
    pc::int86(0x21, r);
    if (r.carry) {
        pc::stdout_printf("Error opening file \"%s\".\n", name);
        return false;
    }
    animation_file = int32_t(r.ax());

    uint8_t header[FLC_HEADER_SIZE];
    if (dos_read(animation_file, header, FLC_HEADER_SIZE) != int64_t(FLC_HEADER_SIZE)) {
        pc::stdout_write("Error reading header.\n");
        close_animation(animation_file);
        return false;
    }
    flc_header = parse_flc_header(header);
    if (flc_header.id != FLC_ID && flc_header.id != FLI_ID) {
        pc::stdout_write("Not a valid FLC file.\n");
        close_animation(animation_file);
        return false;
    }
    if (flc_header.width > MAX_FRAME_WIDTH || flc_header.height > MAX_FRAME_HEIGHT) {
        pc::stdout_printf("Frame size too large (%d x %d).\n", int(flc_header.width), int(flc_header.height));
        close_animation(animation_file);
        return false;
    }
    return true;
}

bool prepare_buffers() {
    // at most 1280 x 1024 after the header check: the product fits 32 bits
    const uint32_t pixels = uint32_t(flc_header.width) * flc_header.height;
    frame_buffer = static_cast<uint8_t*>(pc::heap_alloc(pixels));
    if (!frame_buffer) {
        pc::stdout_printf("Error allocating frame buffer (%d bytes).\n", int32_t(pixels));
        return false;
    }
    if (disk_mode) {
        file_buffer = nullptr;
        file_buffer_size = 0;
        return true;
    }
    file_buffer_size = flc_header.size;
    file_buffer = static_cast<uint8_t*>(pc::heap_alloc(file_buffer_size));
    if (!file_buffer) {
        // no room for the whole file: play it from disk instead, silently
        file_buffer_size = 0;
        disk_mode = true;
    }
    return true;
}

LoadResult load_whole_file(int32_t file) {
    pc::stdout_printf("Loading \"%s\", %d bytes, %d frames...\n", animation_name, int32_t(flc_header.size),
                      int(flc_header.frames));
    dos_seek(file, 0);
    if (dos_read(file, file_buffer, file_buffer_size) != int64_t(file_buffer_size)) {
        pc::stdout_write("Error reading file (EOF)\n");
        return LoadResult::short_read;
    }
    close_animation(file);
    return LoadResult::loaded;
}

DiskStart start_disk_frames(int32_t file, uint32_t offset) {
    if (!file_buffer) {
        // Twice the picture, and never less than the size field that every
        // read of a frame stores at its start.
        uint32_t bytes = 2 * uint32_t(flc_header.width) * flc_header.height;
        if (bytes < 4) bytes = 4;
        file_buffer_size = bytes;
        file_buffer = static_cast<uint8_t*>(pc::heap_alloc(bytes));
        if (!file_buffer) {
            file_buffer_size = 0;
            pc::stdout_write("Insufficient memory!\n");
            return DiskStart::out_of_memory;
        }
    }
    next_frame_size = 0;
    if (!dos_seek(file, offset)) return DiskStart::ready;
    if (dos_read(file, file_buffer, 4) == 4) next_frame_size = get_u32(file_buffer);
    return DiskStart::ready;
}

DiskFrame read_disk_frame(int32_t file, uint32_t* size, uint32_t* arrived) {
    const uint32_t s = next_frame_size;
    file_buffer[0] = uint8_t(s);
    file_buffer[1] = uint8_t(s >> 8);
    file_buffer[2] = uint8_t(s >> 16);
    file_buffer[3] = uint8_t(s >> 24);
    if (s == 0) return DiskFrame::end_of_pass;

    // in 64 bits: a size field near 4 GB must not wrap to a small buffer
    const uint64_t needed = uint64_t(s) + 4;
    if (needed > file_buffer_size) {
        void* grown = needed <= UINT32_MAX ? pc::heap_realloc(file_buffer, needed) : nullptr;
        if (!grown) {
            pc::stdout_write("Insufficient memory!\n");
            return DiskFrame::out_of_memory;
        }
        file_buffer = static_cast<uint8_t*>(grown);
        file_buffer_size = uint32_t(needed);
    }

    // The rest of this frame and the size field of the next one, together.
    const int64_t got = dos_read(file, file_buffer + 4, s);
    if (got < 0 || uint64_t(got) < s) {
        next_frame_size = 0;
    } else {
        next_frame_size = get_u32(file_buffer + s);
    }
    *size = s;
    // from byte 0: the size field and what the read brought
    *arrived = 4 + uint32_t(got < 0 ? 0 : got);
    return DiskFrame::frame;
}

void reset_player_state() {
    reset_real_mode();
    reset_frame_walker();
    reset_display_state();
    reset_playback_state();
    disk_mode = false;
    // buffers belong to the heap of the machine that granted them
    file_buffer = nullptr;
    file_buffer_size = 0;
    next_frame_size = 0;
    animation_file = -1;
    animation_name = "";
}
