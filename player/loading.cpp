#include "player/loading.h"

#include "base/little_endian.h"
#include "pc/pc.h"
#include "runtime/dos_files.h"

namespace {

// The player's view of a DOS read: the bytes that came back, or -1.
int64_t read_bytes(int32_t file, void* destination, uint32_t count) {
    return dos_read(uint16_t(file), destination, count).bytes();
}

bool seek_to(int32_t file, uint32_t offset) { return !dos_seek(uint16_t(file), offset).refused(); }

} // namespace

void close_animation(int32_t file) {
    if (file < 0) return;
    dos_close(uint16_t(file));
    if (file == player.animation_file) player.animation_file = -1;
}

bool open_animation(const char* name) {
    player.animation_name = name;
    // read-only; DOS files carry no line-end translation
    // the name is the host's own (a command line's), opened as given
    const DosResult opened = dos_open_host_name(name, DosAccess::read);
    if (opened.refused()) {
        pc::stdout_printf("Error opening file \"%s\".\n", pc::stdout_name(name).c_str());
        return false;
    }
    player.animation_file = int32_t(opened.handle());

    uint8_t header[FLC_HEADER_SIZE];
    if (read_bytes(player.animation_file, header, FLC_HEADER_SIZE) != int64_t(FLC_HEADER_SIZE)) {
        pc::stdout_write("Error reading header.\n");
        close_animation(player.animation_file);
        return false;
    }
    player.flc_header = parse_flc_header(header);
    if (player.flc_header.id != FLC_ID && player.flc_header.id != FLI_ID) {
        pc::stdout_write("Not a valid FLC file.\n");
        close_animation(player.animation_file);
        return false;
    }
    if (player.flc_header.width > MAX_FRAME_WIDTH || player.flc_header.height > MAX_FRAME_HEIGHT) {
        pc::stdout_printf("Frame size too large (%d x %d).\n", int(player.flc_header.width), int(player.flc_header.height));
        close_animation(player.animation_file);
        return false;
    }
    return true;
}

bool prepare_buffers() {
    // at most 1280 x 1024 after the header check: the product fits 32 bits
    const uint32_t pixels = uint32_t(player.flc_header.width) * player.flc_header.height;
    player.frame_buffer = static_cast<uint8_t*>(pc::heap_alloc(pixels));
    if (!player.frame_buffer) {
        pc::stdout_printf("Error allocating frame buffer (%d bytes).\n", int32_t(pixels));
        return false;
    }
    if (player.disk_mode) {
        player.file_buffer = nullptr;
        player.file_buffer_size = 0;
        return true;
    }
    player.file_buffer_size = player.flc_header.size;
    player.file_buffer = static_cast<uint8_t*>(pc::heap_alloc(player.file_buffer_size));
    if (!player.file_buffer) {
        // no room for the whole file: play it from disk instead, silently
        player.file_buffer_size = 0;
        player.disk_mode = true;
    }
    return true;
}

LoadResult load_whole_file(int32_t file) {
    pc::stdout_printf("Loading \"%s\", %d bytes, %d frames...\n", pc::stdout_name(player.animation_name).c_str(),
                      int32_t(player.flc_header.size), int(player.flc_header.frames));
    seek_to(file, 0);
    const int64_t got = read_bytes(file, player.file_buffer, player.file_buffer_size);
    player.bytes_loaded = got > 0 ? uint32_t(got) : 0;
    if (got != int64_t(player.file_buffer_size)) {
        pc::stdout_write("Error reading file (EOF)\n");
        return LoadResult::short_read;
    }
    close_animation(file);
    return LoadResult::loaded;
}

DiskStart start_disk_frames(int32_t file, uint32_t offset) {
    if (!player.file_buffer) {
        // Twice the picture, and never less than the size field that every
        // read of a frame stores at its start.
        uint32_t bytes = 2 * uint32_t(player.flc_header.width) * player.flc_header.height;
        if (bytes < 4) bytes = 4;
        player.file_buffer_size = bytes;
        player.file_buffer = static_cast<uint8_t*>(pc::heap_alloc(bytes));
        if (!player.file_buffer) {
            player.file_buffer_size = 0;
            pc::stdout_write("Insufficient memory!\n");
            return DiskStart::out_of_memory;
        }
    }
    player.next_frame_size = 0;
    if (!seek_to(file, offset)) return DiskStart::ready;
    if (read_bytes(file, player.file_buffer, 4) == 4) player.next_frame_size = get_u32(player.file_buffer);
    return DiskStart::ready;
}

DiskFrame read_disk_frame(int32_t file, uint32_t* size, uint32_t* arrived) {
    const uint32_t s = player.next_frame_size;
    put_u32(player.file_buffer, s);
    if (s == 0) return DiskFrame::end_of_pass;

    // in 64 bits: a size field near 4 GB must not wrap to a small buffer
    const uint64_t needed = uint64_t(s) + 4;
    if (needed > player.file_buffer_size) {
        void* grown = needed <= UINT32_MAX ? pc::heap_realloc(player.file_buffer, needed) : nullptr;
        if (!grown) {
            pc::stdout_write("Insufficient memory!\n");
            return DiskFrame::out_of_memory;
        }
        player.file_buffer = static_cast<uint8_t*>(grown);
        player.file_buffer_size = uint32_t(needed);
    }

    // The rest of this frame and the size field of the next one, together.
    const int64_t got = read_bytes(file, player.file_buffer + 4, s);
    if (got < 0 || uint64_t(got) < s) {
        player.next_frame_size = 0;
    } else {
        player.next_frame_size = get_u32(player.file_buffer + s);
    }
    *size = s;
    // from byte 0: the size field and what the read brought
    *arrived = 4 + uint32_t(got < 0 ? 0 : got);
    return DiskFrame::frame;
}
