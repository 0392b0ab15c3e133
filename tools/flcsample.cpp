// Writes the project's sample animations into a folder:
//   flcsample OUTDIR            ->  OUTDIR/sample-320x200.flc, OUTDIR/sample-640x480.flc
//   flcsample OUTDIR WxH ...    ->  OUTDIR/sample-WxH.flc for each size given
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/command_line.h"
#include "tools/sample_animation.h"
#include "tools/whole_file.h"

namespace {

const char usage[] =
    "Usage:  flcsample OUTDIR [WIDTHxHEIGHT ...]\n"
    "\tWrites OUTDIR/sample-320x200.flc and OUTDIR/sample-640x480.flc, or one\n"
    "\tOUTDIR/sample-WIDTHxHEIGHT.flc for each size given (16x16 to 1280x1024).\n"
    "\tOUTDIR is made when it is not there.\n";

} // namespace

int main(int argc, char** argv) {
    const command_line::Tool tool{"flcsample", usage};
    command_line::Parsed given;
    if (const auto answered = command_line::read(tool, {}, argc, argv, given)) return *answered;
    const std::vector<std::string>& words = given.operands;
    if (words.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::vector<std::pair<int, int>> sizes = {{320, 200}, {640, 480}};
    if (words.size() > 1) sizes.clear();
    for (size_t i = 1; i < words.size(); ++i) {
        int w = 0, h = 0;
        char extra = 0;
        // the player shows at most 1280 x 1024
        if (std::sscanf(words[i].c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 1280 ||
            h > 1024) {
            std::fprintf(stderr, "flcsample: %s is no size from 16x16 to 1280x1024\n", words[i].c_str());
            return 2;
        }
        sizes.push_back({w, h});
    }
    const std::string& dir = words[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "flcsample: cannot make the folder %s: %s\n", dir.c_str(),
                     (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return 1;
    }
    for (auto [w, h] : sizes) {
        std::string path = dir + "/sample-" + std::to_string(w) + "x" + std::to_string(h) + ".flc";
        std::vector<uint8_t> bytes = make_sample_animation(w, h);
        if (!write_whole_file("flcsample", path, bytes)) return 1;
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
