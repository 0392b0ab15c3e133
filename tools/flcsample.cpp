// Writes the project's sample animations into a folder:
//   flcsample OUTDIR            ->  OUTDIR/sample-320x200.flc, OUTDIR/sample-640x480.flc
//   flcsample OUTDIR WxH ...    ->  OUTDIR/sample-WxH.flc for each size given
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/sample_animation.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: flcsample OUTDIR [WIDTHxHEIGHT ...]\n");
        return 2;
    }
    std::vector<std::pair<int, int>> sizes = {{320, 200}, {640, 480}};
    if (argc > 2) sizes.clear();
    for (int i = 2; i < argc; ++i) {
        int w = 0, h = 0;
        char extra = 0;
        // the player shows at most 1280 x 1024
        if (std::sscanf(argv[i], "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 1280 || h > 1024) {
            std::fprintf(stderr, "flcsample: %s is no size from 16x16 to 1280x1024\n", argv[i]);
            return 2;
        }
        sizes.push_back({w, h});
    }
    for (auto [w, h] : sizes) {
        std::string path = std::string(argv[1]) + "/sample-" + std::to_string(w) + "x" + std::to_string(h) + ".flc";
        std::vector<uint8_t> bytes = make_sample_animation(w, h);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "flcsample: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
