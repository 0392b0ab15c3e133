// The terminal's answers on any bytes: the first byte says where the rest
// is cut into reads.  However the bytes are cut, the reader must take the
// same answers and give back the same keys as when they come in one read;
// the keys are the input's bytes in order, nothing invented; a cell size
// is within its range; and after stop() every byte is a key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/terminal_query.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same(const host::TerminalAnswers& a, const host::TerminalAnswers& b) {
    return a.answered == b.answered && a.sixels == b.sixels && a.kitty == b.kitty &&
           a.kitty_medium == b.kitty_medium && a.truecolor == b.truecolor && a.cell_width == b.cell_width &&
           a.cell_height == b.cell_height;
}

bool subsequence(const std::string& part, const uint8_t* data, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < n && at < part.size(); ++i)
        if (uint8_t(part[at]) == data[i]) ++at;
    return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = size_t(data[0] % 64) + 1;
    ++data, --size;

    host::AnswerReader whole;
    std::string typed_whole = whole.feed(data, size, true);
    typed_whole += whole.give_back(0);

    host::AnswerReader cut;
    std::string typed_cut;
    for (size_t at = 0; at < size; at += step) typed_cut += cut.feed(data + at, std::min(step, size - at), true);
    typed_cut += cut.give_back(0);

    check(typed_cut == typed_whole);
    check(same(cut.answers(), whole.answers()));
    check(subsequence(typed_whole, data, size));
    const host::TerminalAnswers& a = whole.answers();
    check(a.cell_width >= 0 && a.cell_width <= host::AnswerReader::largest_cell);
    check(a.cell_height >= 0 && a.cell_height <= host::AnswerReader::largest_cell);
    check((a.cell_width == 0) == (a.cell_height == 0));

    host::AnswerReader stopped;
    check(stopped.stop().empty());
    check(stopped.feed(data, size, true) == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
