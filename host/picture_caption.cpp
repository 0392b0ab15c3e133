/*
 * Joins a picture's caption from its parts, and holds back one that is unchanged or too soon.
 */
#include "host/picture_caption.h"

namespace host {

std::string picture_caption(std::string_view base, pc::PicturePosition at, bool paused, std::string_view note) {
    std::string t(base);
    if (at.number > 0) {
        t += " - " + std::to_string(at.number) + '/';
        t += at.count > 0 ? std::to_string(at.count) : std::string("?");
    }
    if (paused) t += " (paused)";
    if (!note.empty()) {
        t += " - ";
        t += note;
    }
    return t;
}

bool CaptionPace::due(const std::string& text, int64_t now_ns) {
    // A refused text is not stored, so the caller has to ask again after the interval.
    if (text == shown_ || now_ns < last_ns_ + interval_ns_) return false;
    shown_ = text;
    last_ns_ = now_ns;
    return true;
}

} // namespace host
