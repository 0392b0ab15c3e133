// What a program prints while a back end shows something else on the
// terminal, kept to be printed once the terminal is given back, in bounded
// memory: a line that repeats the one before is counted instead of kept
// again, and past a number of kept lines the oldest are dropped and counted.
// A program that prints the same message for every picture of a damaged
// file, for minutes, keeps a few lines, not gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pc {

class KeptOutput {
  public:
    static constexpr size_t default_most_lines = 1000;
    // longer than this without a line end, the text counts as a line
    static constexpr size_t longest_line = 64 * 1024;

    explicit KeptOutput(size_t most_lines = default_most_lines) : most_lines_(most_lines) {}

    void append(std::string_view text);
    // Writes what is kept to `fd`, a repeated line followed by
    // "... printed N times" and the dropped lines said first, and then
    // holds nothing.  It allocates nothing and frees nothing (a fatal
    // signal's handler calls it).
    void write_out(int fd);

    size_t lines_kept() const { return written_ ? 0 : lines_.size(); }

  private:
    struct Line {
        std::string text;
        uint64_t times = 1;
    };
    void end_line();
    void forget_written();

    std::deque<Line> lines_;
    std::string partial_; // text after the last line end
    uint64_t dropped_ = 0; // printed lines no longer kept
    size_t most_lines_;
    bool written_ = false; // written out; freed at the next append
};

} // namespace pc
