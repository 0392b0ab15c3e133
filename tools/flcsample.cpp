// Writes the project's sample animations into a folder:
//   flcsample OUTDIR            ->  OUTDIR/sample-320x200.flc, OUTDIR/sample-640x480.flc
//   flcsample OUTDIR WxH ...    ->  OUTDIR/sample-WxH.flc for each size given
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/posix_write.h"
#include "base/shown_name.h"
#include "flc/flc_format.h"
#include "tools/command_line.h"
#include "tools/sample_animation.h"
#include "tools/whole_file.h"

namespace {

const char usage[] =
    "Usage:  flcsample OUTDIR [WIDTHxHEIGHT ...]\n"
    "\tWrites OUTDIR/sample-320x200.flc and OUTDIR/sample-640x480.flc, or one\n"
    // the largest size is flc::MAX_FRAME_WIDTH x flc::MAX_FRAME_HEIGHT
    "\tOUTDIR/sample-WIDTHxHEIGHT.flc for each size given (16x16 to 1280x1024).\n"
    "\tOUTDIR is made when it is not there.\n";

} // namespace

int main(int argc, char** argv) {
    // a reader that leaves is a failed write, said and ended with code 1
    std::signal(SIGPIPE, SIG_IGN);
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
        // the player shows at most flc's largest frame
        if (std::sscanf(words[i].c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 ||
            w > flc::MAX_FRAME_WIDTH || h > flc::MAX_FRAME_HEIGHT) {
            std::fprintf(stderr, "flcsample: %s is no size from 16x16 to %dx%d\n", base::shown_name(words[i]).c_str(),
                         int(flc::MAX_FRAME_WIDTH), int(flc::MAX_FRAME_HEIGHT));
            return 2;
        }
        sizes.push_back({w, h});
    }
    const std::string& dir = words[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "flcsample: cannot make the folder %s: %s\n", base::shown_name(dir).c_str(),
                     (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return 1;
    }
    // a terminal sees names escaped; a file or pipe gets them as given
    const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
    for (auto [w, h] : sizes) {
        std::string path = dir + "/sample-" + std::to_string(w) + "x" + std::to_string(h) + ".flc";
        std::vector<uint8_t> bytes = make_sample_animation(w, h);
        if (!write_whole_file("flcsample", path, bytes)) return 1;
        const std::string line = (to_terminal ? base::shown_name(path) : path) + ": " + std::to_string(bytes.size()) +
                                 " bytes\n";
        if (!base::write_all(STDOUT_FILENO, line)) {
            std::fprintf(stderr, "flcsample: cannot write: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
