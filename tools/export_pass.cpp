/*
 * Loads a file into the player, runs its first pass and copies each screen into buffers that the
 * callbacks read. Header, delay and mode are taken from the player's globals after the load and
 * before on_start, so that callback can rely on them.
 */
#include "tools/export_pass.h"

#include <vector>

#include "pc/attach.h"
#include "tools/one_pass.h"

int load_what_it_holds(const char* name, bool from_disk, bool* short_file) {
    *short_file = false;
    const int code = one_pass::load(name, from_disk, short_file);
    if (code == 0 || !*short_file) return code;
    // The file is still open and the buffer as large as the header says:
    // the pass reads it frame by frame from there.
    player.disk_mode = true;
    player.frame_delay = 0;
    return open_screen() ? 0 : exit_cannot_play;
}

FirstPass play_first_pass(const char* name, bool from_disk, const std::function<bool(const FirstPass&)>& on_start,
                          const std::function<bool(const PassPicture&)>& on_picture) {
    FirstPass pass;
    pass.load_code = load_what_it_holds(name, from_disk, &pass.short_file);
    if (pass.load_code != 0) return pass;
    pass.header = player.flc_header;
    // Worked out from the header, not read from player.frame_delay, which the fallback to disk
    // sets to 0.
    pass.player_delay = delay_from_speed(player.flc_header);
    pass.mode_320x200 = display.screen.mode == mode_13h;
    if (!on_start(pass)) {
        pass.stopped = true;
        // Both ways out after a successful load call finish(); a failed load returns without it.
        one_pass::finish();
        return pass;
    }
    PassPicture picture;
    picture.width = player.flc_header.width;
    picture.height = player.flc_header.height;
    std::vector<uint8_t> indices(size_t(picture.width) * size_t(picture.height));
    uint8_t dac[768];
    // Both pointers lead to local buffers that the next picture overwrites, so on_picture must
    // copy what it wants to keep.
    picture.indices = indices.data();
    picture.dac = dac;
    const one_pass::PassEnd end = one_pass::play([&] {
        // Counted before the callback, so the picture at which on_picture stops is included.
        ++pass.pictures;
        const pc::ScreenView view = pc::screen();
        for (int y = 0; y < picture.height; ++y) one_pass::screen_row(view, y, &indices[size_t(y) * size_t(picture.width)], picture.width);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) dac[3 * i + c] = view.dac[i][c] & 63;
        return on_picture(picture);
    }, &pass.decoded);
    one_pass::finish();
    pass.out_of_memory = end == one_pass::PassEnd::out_of_memory;
    pass.stopped = end == one_pass::PassEnd::stopped;
    return pass;
}
