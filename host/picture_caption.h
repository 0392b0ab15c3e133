// What a window's title or a terminal's status line says about the picture:
// where it is in the loop, whether the clock stands, a passing note.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/attach.h"

namespace host {

// "Cinerun - FILE - 12/50 (paused)": `base` (the program's title), the
// picture's number of the loop's length ("?" while not known; nothing before
// the first picture), " (paused)", then the note when there is one.
std::string picture_caption(std::string_view base, pc::PicturePosition at, bool paused, std::string_view note);

// How long a note (the name of a snapshot) stays.
constexpr int64_t caption_note_ns = 3'000'000'000;

// A caption that changes no more often than once an interval: a change
// coming sooner waits for the interval to be over.
class CaptionPace {
  public:
    explicit CaptionPace(int64_t interval_ns) : interval_ns_(interval_ns) {}
    // True when `text` is to be put out now.
    bool due(const std::string& text, int64_t now_ns);
    // The last caption put out is gone (the window or the screen cleared).
    void forget() { shown_.clear(); }

  private:
    int64_t interval_ns_;
    int64_t last_ns_ = INT64_MIN / 2;
    std::string shown_;
};

// A note that lasts caption_note_ns.
class CaptionNote {
  public:
    void set(std::string text, int64_t now_ns) {
        text_ = std::move(text);
        until_ns_ = now_ns + caption_note_ns;
    }
    std::string_view text(int64_t now_ns) const { return now_ns < until_ns_ ? std::string_view(text_) : ""; }

  private:
    std::string text_;
    int64_t until_ns_ = 0;
};

} // namespace host
