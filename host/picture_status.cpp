#include "host/picture_status.h"

#include <time.h>

#include <cerrno>

#include <string>

#include "host/snapshot.h"
#include "pc/person_keys.h"
#include "pc/posix_io.h"

namespace host {

namespace {

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

bool PictureStatus::take_key(uint8_t ascii) {
    switch (pc::person_action(char(ascii), pc::KeysFrom::terminal)) {
    case pc::PersonAction::pause: pc::pause_clock(!pc::clock_paused()); return true;
    case pc::PersonAction::step: pc::step_clock(); return true;
    case pc::PersonAction::step_back: pc::step_back_clock(); return true;
    case pc::PersonAction::snapshot: note_.set(snapshot_now(), now_ns()); return true;
    default: return false; // q is the program's Esc (key_as)
    }
}

uint16_t PictureStatus::key_as(uint16_t key) {
    return pc::person_action(char(uint8_t(key)), pc::KeysFrom::terminal) == pc::PersonAction::end_playback
               ? uint16_t(0x011B)
               : key;
}

TerminalSize PictureStatus::above_status(TerminalSize size) {
    if (size.rows > 1) size.rows -= 1;
    return size;
}

void PictureStatus::service(const TerminalSize& size) {
    const int64_t now = now_ns();
    std::string base = pc::window_title();
    if (base.empty()) base = program_invocation_short_name;
    std::string text = picture_caption(base, pc::picture_position(), pc::clock_paused(), note_.text(now));
    // the last column would wrap the line on some terminals
    if (size.columns > 1 && int(text.size()) > size.columns - 1) text.resize(size_t(size.columns - 1));
    if (!pace_.due(text, now)) return;
    std::string out = "\x1b[" + std::to_string(size.rows) + ";1H\x1b[0m" + text + "\x1b[K";
    pc::write_all(1, out);
}

} // namespace host
