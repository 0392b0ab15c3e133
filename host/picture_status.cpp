/*
 * Turns typed keys into clock and snapshot actions and builds the status line from the title, the
 * picture's position, the pause state and the current note. take_line remembers the text it last
 * gave out, so a line is sent again only after a change or a forget().
 */
#include "host/picture_status.h"

#include <cerrno>

#include <string>

#include "host/snapshot.h"
#include "base/monotonic.h"
#include "base/posix_write.h"
#include "base/shown_name.h"
#include "host/escape_sequences.h"
#include "pc/attach.h"
#include "pc/person_keys.h"
#include "pc/posix_io.h"

namespace host {

bool PictureStatus::take_key(uint8_t ascii) {
    switch (pc::person_action(char(ascii), pc::KeysFrom::terminal)) {
    case pc::PersonAction::pause: pc::pause_clock(!pc::clock_paused()); return true;
    case pc::PersonAction::step: pc::step_clock(); return true;
    case pc::PersonAction::step_back: pc::step_back_clock(); return true;
    case pc::PersonAction::snapshot: note_.set(snapshot_now(), base::monotonic_ns()); return true;
    default: return false; // q is the program's Esc (key_as)
    }
}

uint16_t PictureStatus::key_as(uint16_t key) {
    // The low byte of the key is its ASCII code. 0x011B is Esc as the BIOS gives it: scan code 01
    // above ASCII 1B.
    return pc::person_action(char(uint8_t(key)), pc::KeysFrom::terminal) == pc::PersonAction::end_playback
               ? uint16_t(0x011B)
               : key;
}

TerminalSize PictureStatus::above_status(TerminalSize size) {
    // 24 rows become 23, but a single row stays, so the count never drops to 0.
    if (size.rows > 1) size.rows -= 1;
    return size;
}

std::string PictureStatus::take_line(const TerminalSize& size, bool with_picture) {
    const int64_t now = base::monotonic_ns();
    std::string base = pc::window_title();
    if (base.empty()) base = program_invocation_short_name;
    // the name as the window's title shows it: it cannot retitle or recolour the terminal
    std::string text = base::shown_name(picture_caption(base, pc::picture_position(), pc::clock_paused(), note_.text(now)));
    // the last column would wrap the line on some terminals; cut before a
    // character, not inside one
    if (size.columns > 1 && int(text.size()) > size.columns - 1) {
        // The limit counts bytes: 80 columns allow 79. If the byte at the cut is a UTF-8
        // continuation (10xxxxxx), the cut moves back to the character's first byte and drops it
        // whole.
        size_t cut = size_t(size.columns - 1);
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    // A change held back by the pace leaves shown_ alone, so a later call still sees the
    // difference and sends it.
    if (text == shown_ || (!with_picture && now - shown_ns_ < pace_ns)) return {};
    shown_ = text;
    shown_ns_ = now;
    std::string out;
    // This needs the full terminal size; one already reduced by above_status would put the line on
    // the picture's last row.
    escape::append_move(out, size.rows - 1, 0);
    out += escape::reset_colours;
    out += text;
    out += escape::clear_to_line_end;
    return out;
}

void PictureStatus::service(const TerminalSize& size) {
    const std::string line = take_line(size, false);
    if (!line.empty()) base::write_all(1, line);
}

} // namespace host
