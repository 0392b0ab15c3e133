// What the terminal says of itself when asked: whether it shows sixels
// (its primary device attributes), kitty's images (its graphics query),
// colours of 24 bits (a colour set and read back) and the size of its cells
// in pixels.  Asked once, with a short wait; a terminal that does not answer
// is left to what the environment says of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/picture_form.h"

namespace host {

struct TerminalAnswers {
    bool answered = false; // the device attributes came back: nothing more will
    bool sixels = false;
    bool kitty = false;
    bool truecolor = false;
    int cell_width = 0, cell_height = 0;
};

// The answers among bytes read from the terminal, taken out of them; what is
// left is what was typed.  The device attributes are asked last, so their
// answer ends the answers.
class AnswerReader {
  public:
    // `more_follows`: an answer cut off at the end waits for the next bytes;
    // else the bytes are given back as typed (a lone Esc is a key).
    std::string feed(const uint8_t* bytes, size_t n, bool more_follows);
    const TerminalAnswers& answers() const { return answers_; }

  private:
    // the length of the answer at `at`, 0 when none starts there, -1 when
    // one may start there but is cut off
    long answer_at(const std::string& s, size_t at);
    TerminalAnswers answers_;
    std::string carry_;
};

// The questions, in the order the answers are read.
extern const char terminal_questions[];

// Writes the questions to `out` and reads `in` until the answer to the last
// one or `timeout_ms`.  Keys typed meanwhile go into `typed`.  `reader`
// keeps going: a late answer is taken out of later reads by feeding them to
// it until answers().answered.
TerminalAnswers ask_terminal(int in, int out, int timeout_ms, AnswerReader& reader, std::string& typed);

// The form the environment gave, bettered by what the terminal answered:
// kitty's images before sixels before symbols, 24-bit colours where it
// kept one.
PictureForm form_from_answers(PictureForm environment, const TerminalAnswers& answers);

} // namespace host
