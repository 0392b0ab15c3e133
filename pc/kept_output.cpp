/*
 * Text goes from append through partial_ into lines_, one line at a time, and write_out prints
 * both and leaves them in place. It only sets written_; the next append clears the old content
 * first, so freeing happens there. A second write_out with no append between them prints nothing.
 */
#include "pc/kept_output.h"

#include "pc/posix_io.h"

namespace pc {

namespace {

// n in decimal with a comma between groups of three digits, into `out`
// (room for 27 characters); its length.
size_t grouped(uint64_t n, char* out) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    size_t length = 0;
    for (size_t i = count; i-- > 0;) {
        out[length++] = digits[i];
        // i digits are still to come: 1234567 gets its commas at i = 6 and i = 3, giving
        // 1,234,567.
        if (i > 0 && i % 3 == 0) out[length++] = ',';
    }
    return length;
}

void write_count_line(int fd, std::string_view before, uint64_t n, std::string_view after) {
    char number[32];
    const size_t length = grouped(n, number);
    write_all(fd, before);
    write_all(fd, number, length);
    write_all(fd, after);
}

} // namespace

void KeptOutput::forget_written() {
    if (!written_) return;
    lines_.clear();
    partial_.clear();
    dropped_ = 0;
    written_ = false;
}

void KeptOutput::end_line() {
    if (!lines_.empty() && lines_.back().text == partial_) {
        ++lines_.back().times;
        partial_.clear();
        return;
    }
    lines_.push_back({std::move(partial_), 1});
    // A moved-from string has an unspecified value, so it is emptied before more text joins it.
    partial_.clear();
    if (lines_.size() > most_lines_) {
        // Repeats count too: a front line printed 5 times adds 5.
        dropped_ += lines_.front().times;
        lines_.pop_front();
    }
}

void KeptOutput::append(std::string_view text) {
    forget_written();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // A full partial_ is ended at once, so room is at least 1 and each pass shortens text.
        const size_t room = longest_line - partial_.size();
        if (piece.size() >= room) {
            partial_.append(piece.substr(0, room));
            text.remove_prefix(room);
            end_line();
            continue;
        }
        partial_.append(piece);
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
        end_line();
    }
}

void KeptOutput::write_out(int fd) {
    if (written_) return;
    if (dropped_ > 0) write_count_line(fd, "... ", dropped_, dropped_ == 1 ? " earlier line dropped\n" : " earlier lines dropped\n");
    for (const Line& line : lines_) {
        write_all(fd, line.text);
        write_all(fd, "\n");
        if (line.times > 1) write_count_line(fd, "... printed ", line.times, " times\n");
    }
    write_all(fd, partial_);
    written_ = true;
}

} // namespace pc
