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
#include <string_view>

#include "host/picture_form.h"

namespace host {

// The answers among bytes read from the terminal, taken out of them; what is
// left is what was typed.  The device attributes are asked last, so their
// answer ends the answers.  Only what has the form of an answer to one of
// the questions, printable, and no longer than the longest answer is
// taken; everything else is the person's keys.
struct AnswerScan;
class AnswerReader {
  public:
    static constexpr size_t longest_answer = 256;
    // a cell's side in pixels, at most, that an answer may give
    static constexpr int largest_cell = 1024;

    // `more_follows`: an answer cut off at the end waits for the next bytes;
    // else the bytes are given back as typed (a lone Esc is a key).  After
    // stop() or the last answer, every byte is typed.
    std::string feed(const uint8_t* bytes, size_t n, bool more_follows);
    // An answer cut off for `patience_ns` or longer never ends: its bytes
    // are given back as typed (the person's Alt+P, or a terminal's garbage).
    std::string give_back(int64_t patience_ns);
    // The question is no longer out: no more answers are read, and what is
    // cut off is given back as typed.
    std::string stop();
    // Answers are still read.
    bool reading() const { return !stopped_ && !answers_.answered; }
    const TerminalAnswers& answers() const { return answers_; }

  private:
    AnswerScan answer_at(std::string_view s);
    AnswerScan kitty_answer(std::string_view s);
    AnswerScan setting_answer(std::string_view s);
    AnswerScan control_answer(std::string_view s);
    TerminalAnswers answers_;
    std::string carry_;
    int64_t carry_since_ns_ = 0;
    bool stopped_ = false;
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
