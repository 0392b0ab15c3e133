// Writes the project's sample animations into a folder:
//   flcsample OUTDIR   ->  OUTDIR/sample-320x200.flc, OUTDIR/sample-640x480.flc
#include <cstdio>
#include <string>

#include "tools/sample_animation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flcsample OUTDIR\n");
        return 2;
    }
    const struct { int w, h; } sizes[] = {{320, 200}, {640, 480}};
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
