// Real animation files played in process: every picture of the first pass
// as the screen shows it, with the DAC it is shown through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect/pc_inspect.h"
#include "support/test_support.h"
#include "tools/one_pass.h"

namespace corpus_fixture {

struct Shown {
    std::vector<uint8_t> indices; // width x height, as the screen shows them
    std::vector<uint8_t> dac;     // 256 x (red, green, blue), 6 bits each
};

struct Pass {
    int load_code = -1; // 0: played
    one_pass::PassEnd end = one_pass::PassEnd::done;
    int pictures = 0;
    int width = 0, height = 0;
    std::vector<Shown> shown; // when kept
    std::string output;       // what the player printed
};

inline Shown take_screen() {
    Shown s;
    const pc::ScreenView view = pc::screen();
    const int w = player.flc_header.width, h = player.flc_header.height;
    s.indices.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.indices[size_t(y) * size_t(w) + size_t(x)] = one_pass::screen_pixel(view, x, y);
    s.dac.assign(&view.dac[0][0], &view.dac[0][0] + 768);
    return s;
}

// The first pass of `path`, from memory or from disk.  keep: every picture
// is kept; otherwise only the last one.
inline Pass play_file(const std::string& path, bool from_disk, bool keep) {
    pc::TestConfig config;
    config.driven_clock = true;
    config.capture_stdout = true;
    pc::install(config);
    Pass pass;
    pass.load_code = one_pass::load(path.c_str(), from_disk);
    if (pass.load_code == 0) {
        pass.width = player.flc_header.width;
        pass.height = player.flc_header.height;
        pass.end = one_pass::play([&] {
            ++pass.pictures;
            if (keep || pass.shown.empty()) pass.shown.push_back(take_screen());
            else pass.shown.back() = take_screen();
            return true;
        });
        one_pass::finish();
    }
    pass.output = pc::captured_stdout();
    return pass;
}

inline bool have_ffmpeg() {
    static const bool found = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return found;
}

// The pictures as ffmpeg gives them: width x height indices, then 256
// palette entries of 4 bytes (blue, green, red, alpha).
inline std::vector<uint8_t> ffmpeg_pal8(const std::string& path) {
    std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt pal8 -fps_mode passthrough - 2>/dev/null";
    const std::string out = testing_support::run_shell(command).out;
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace corpus_fixture
