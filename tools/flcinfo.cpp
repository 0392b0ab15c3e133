// What a FLIC file holds and whether it is sound: flcinfo FILE... [--frames] [--json]
//
// Every frame is decoded, as the player would decode it, into a picture of
// the checker's own: the header, the totals and one verdict for each file;
// with --frames one line for each frame; with --json all of it as one JSON
// document.  Exit code: 0 sound, 1 damaged but playable, 2 usage or a file
// that cannot be read (a folder, a missing file), 10 not a FLIC file; the
// highest of the files' codes.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_write.h"
#include "base/shown_name.h"
#include "tools/command_line.h"
#include "tools/flcinfo_report.h"
#include "tools/flcinfo_scan.h"

namespace {

using flcinfo::Finding;

const char usage[] = "Usage:  flcinfo FILE... [--frames] [--json]\n"
                     "\tthe header, the totals and a verdict for each FLIC file\n"
                     "\t--frames  one line for each frame: offset, size, chunks, damage\n"
                     "\t--json    all of it as one JSON document\n"
                     "\texit code 0 sound, 1 damaged but playable, 2 cannot be read, 10 not a FLIC file\n";

// Standard output, written in pieces as the report is made, so that a
// report of a million frames is never held whole; the first failed write
// (a full disk, a reader that left) is kept and ends the run.
class Output {
  public:
    ~Output() { flush(); }
    void add(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= 1 << 16) flush();
    }
    bool flush() {
        if (!failed_ && !buffer_.empty() && !base::write_all(STDOUT_FILENO, buffer_)) {
            failed_ = true;
            error_ = errno;
        }
        buffer_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

  private:
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // a reader that leaves is a failed write, said and ended with code 1
    std::signal(SIGPIPE, SIG_IGN);
    static const command_line::Option options[] = {{"frames"}, {"json"}};
    const command_line::Tool tool{"flcinfo", usage};
    command_line::Parsed given;
    if (const auto answered = command_line::read(tool, options, argc, argv, given)) return *answered;
    bool frames = false, json = false;
    for (const command_line::Given& o : given.options) {
        if (o.name == "frames") frames = true;
        else if (o.name == "json") json = true;
    }
    const std::vector<std::string>& files = given.operands;
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    int code = 0;
    Output out;
    const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
    const flcinfo::Write write = [&out](std::string_view text) { out.add(text); };
    if (json) out.add("[");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < files.size() && !out.failed(); ++i) {
        std::string why;
        Finding f;
        bool read = false;
        try {
            read = flcinfo::read_file(files[i], bytes, why);
            if (read) f = flcinfo::scan(bytes);
        } catch (const std::bad_alloc&) {
            // a pipe that never ends: no one file may end the report
            read = false;
            why = "too large to hold in memory";
            std::vector<uint8_t>().swap(bytes);
        }
        if (!read) {
            f = Finding{};
            f.error = why;
            f.unreadable = true;
            bytes.clear();
            // said on standard error whatever the output, and the rest carries on
            std::fprintf(stderr, "flcinfo: %s: %s\n", base::shown_name(files[i]).c_str(), why.c_str());
        }
        code = std::max(code, flcinfo::verdict_code(f));
        if (json) {
            out.add(i ? ",\n" : "\n");
            flcinfo::json_report(write, bytes, files[i], f);
        } else {
            // a terminal sees names escaped; a file or pipe gets them as given
            flcinfo::text_report(write, bytes, to_terminal ? base::shown_name(files[i]) : files[i], f, frames);
        }
    }
    if (json) out.add("\n]\n");
    if (!out.flush()) {
        std::fprintf(stderr, "flcinfo: cannot write the report: %s\n", std::strerror(out.error()));
        return 1;
    }
    return code;
}
