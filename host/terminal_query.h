// What the terminal says of itself when asked: whether it shows sixels
// (its primary device attributes), kitty's images (its graphics query),
// colours of 24 bits (a colour set and read back), the size of its cells
// in pixels, and whether it reads kitty images out of an object of ours
// (a graphics query whose pixel is in one: it is on this machine).  Asked
// once, with a short wait; a terminal that does not answer is left to what
// the environment says of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/picture_form.h"

namespace host {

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

// The questions for the kind, in the order the answers are read, with
// `medium_question` (MediumQuestion::command(), or "") after kitty's own.
std::string terminal_questions(const std::string& medium_question);

// Writes `questions` (ending in the device attributes' question) to `out`
// and reads `in` until the answer to the last one or `timeout_ms`.  Keys
// typed meanwhile go into `typed`.  `reader` keeps going: a late answer is
// taken out of later reads by feeding them to it until answers().answered.
TerminalAnswers ask_terminal(int in, int out, int timeout_ms, AnswerReader& reader, std::string& typed,
                             const std::string& questions);

// What the first graphics mode asks: the kind, where `ask_kind` (the
// environment named no image kind), and where the form may be kitty's
// images, whether the terminal reads `medium`; what is not asked is `form`'s.
// `answers` gets what came back.
PictureForm ask_for_form(int in, int out, int timeout_ms, PictureForm form, bool ask_kind, KittyMedium medium,
                         AnswerReader& reader, std::string& typed, TerminalAnswers& answers);

} // namespace host
