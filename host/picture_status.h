// The terminal picture's status line and the keys that go with it: the
// bottom row of the terminal, which the picture never covers, says which
// picture of the loop is out ("Cinerun - FILE - 12/50 (paused)"), changed
// with the picture it names (its bytes go after the picture's), and the
// name of a snapshot for a moment.
#pragma once

#include <cstdint>
#include <string>

#include "host/picture_caption.h"
#include "host/picture_place.h"

namespace host {

class PictureStatus {
  public:
    // A key typed while the picture shows that is one of the person's
    // (pc/person_keys.h: Space, `.`, `,`, `s`): true when taken, and the
    // program never sees it.  q is not taken here: it stands for Esc (key_as).
    bool take_key(uint8_t ascii);
    // The key the program gets for a typed one: Esc for q.
    static uint16_t key_as(uint16_t key);
    // The terminal of `size`; the picture gets all rows but the last.
    static TerminalSize above_status(TerminalSize size);
    // The line's bytes when its text changed ("" when not): `with_picture`,
    // to go out after a picture, at once; else (a pause, a note, while the
    // picture stands) at most every quarter of a second.
    std::string take_line(const TerminalSize& size, bool with_picture);
    // Writes take_line(size, false); only while the picture's writer is
    // idle, whose bytes it would cut.
    void service(const TerminalSize& size);
    // The screen was cleared: the line is written again.
    void forget() { shown_.clear(); }

  private:
    static constexpr int64_t pace_ns = 250'000'000;
    std::string shown_;
    int64_t shown_ns_ = INT64_MIN / 2;
    CaptionNote note_;
};

} // namespace host
