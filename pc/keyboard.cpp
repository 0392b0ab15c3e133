// The BIOS keyboard buffer and what fills it: a script, a pipe or file on
// standard input (one character per poll), or a terminal read raw.  Where
// the locale is UTF-8, the characters of a script, a pipe or a terminal are
// UTF-8 and become the code page 437 keys a PC keyboard with those letters
// gives; a byte that is no UTF-8 is taken as the key of that code, and a
// character that code page 437 lacks gives no key.
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/machine_state.h"
#include "pc/posix_io.h"
#include "pc/text_encoding.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace pc {

namespace {

// The terminal on standard input is the process's, not one machine's, and a
// signal handler gives it back: its settings live here, not in the machine.
RawTerminal stdin_terminal;

void restore_terminal() { stdin_terminal.restore(); }

} // namespace

RawTerminal& standard_input_terminal() { return stdin_terminal; }

namespace {

void take_terminal_again(int) {
    int saved_errno = errno;
    stdin_terminal.retake();
    errno = saved_errno;
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped.
// SIGSTOP rather than the default action of SIGTSTP, which does nothing in a
// process group that no shell of the same session watches.
void give_terminal_back_and_stop(int) {
    int saved_errno = errno;
    stdin_terminal.restore();
    raise(SIGSTOP);
    errno = saved_errno;
    take_terminal_again(0);
}

void set_signal(int sig, void (*handler)(int)) { set_signal_handler(sig, handler, SA_RESTART); }

uint16_t head() { return read_u16(bda_kbd_head); }
uint16_t tail() { return read_u16(bda_kbd_tail); }
uint16_t next_slot(uint16_t p) {
    p = uint16_t(p + 2);
    return p >= (bda_kbd_end - 0x400) ? uint16_t(bda_kbd_start - 0x400) : p;
}

// A byte of a pipe, a file or a script as the key the PC keyboard gives for
// it: scan code << 8 | character code.
uint16_t key_for_byte(uint8_t c) {
    switch (c) {
    case '\n':
    case '\r': return 0x1C0D;
    case 0x7F:
    case 0x08: return 0x0E08;
    case 0x1B: return 0x011B;
    case '\t': return 0x0F09;
    default: return c;
    }
}

Keyboard& keyboard() { return current_machine().keyboard; }

// A line end of a script or a pipe is one Enter, whether it is written as
// CR, LF or CR LF.
void push_byte_as_key(uint8_t c) {
    Keyboard& k = keyboard();
    bool after_cr = k.last_byte_was_cr;
    k.last_byte_was_cr = c == '\r';
    if (c == '\n' && after_cr) return;
    uint16_t key = key_for_byte(c);
    push_key(uint8_t(key), uint8_t(key >> 8));
}

// The next key of the bytes a script or a pipe holds back: one character.
void push_next_pending_key() {
    std::deque<uint8_t>& pending = keyboard().pending;
    const uint8_t first = pending.front();
    if (first >= 0x80 && locale_is_utf8()) {
        uint8_t bytes[4];
        size_t available = std::min<size_t>(4, pending.size());
        for (size_t i = 0; i < available; ++i) bytes[i] = pending[i];
        char32_t u = 0;
        int length = utf8_sequence(bytes, available, u);
        if (length > 0) {
            pending.erase(pending.begin(), pending.begin() + length);
            keyboard().last_byte_was_cr = false;
            if (uint8_t code = cp437_for_unicode(u)) push_key(code, 0);
            return;
        }
        // not UTF-8, or cut short by the end: the byte as it is
    }
    pending.pop_front();
    push_byte_as_key(first);
}

// Keys a terminal delivered at once beyond what the BIOS buffer holds go in
// as it empties, so that typing ahead loses nothing.
void feed_typed_ahead() { keyboard().typed_ahead.feed(); }

// Terminal escape sequences for the cursor and function keys, as the
// extended codes (0, scan code) of the PC keyboard.
uint8_t scan_for_sequence(const std::string& seq) {
    struct Entry { const char* s; uint8_t scan; };
    static const Entry table[] = {
        {"[A", 0x48}, {"[B", 0x50}, {"[C", 0x4D}, {"[D", 0x4B}, {"OA", 0x48}, {"OB", 0x50},
        {"OC", 0x4D}, {"OD", 0x4B}, {"[H", 0x47}, {"[F", 0x4F}, {"OH", 0x47}, {"OF", 0x4F},
        {"[1~", 0x47}, {"[4~", 0x4F}, {"[2~", 0x52}, {"[3~", 0x53}, {"[5~", 0x49}, {"[6~", 0x51},
        {"OP", 0x3B}, {"OQ", 0x3C}, {"OR", 0x3D}, {"OS", 0x3E}, {"[11~", 0x3B}, {"[12~", 0x3C},
        {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F}, {"[17~", 0x40}, {"[18~", 0x41},
        {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86},
    };
    for (const auto& e : table)
        if (seq == e.s) return e.scan;
    return 0;
}

// Whether an Esc came among them.
bool decode_terminal_bytes(const uint8_t* b, size_t n) {
    Keyboard& k = keyboard();
    bool escape = false;
    for (uint16_t key : terminal_keys(b, n, k.partial_terminal_bytes)) {
        k.typed_ahead.add(key);
        escape = escape || key == KeyQueue::esc;
    }
    return escape;
}

bool stdin_readable(int timeout_ms) {
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

} // namespace

std::vector<uint16_t> terminal_keys(const uint8_t* read_now, size_t count, std::string& carry) {
    std::vector<uint16_t> typed_ahead;
    // a character that the last read cut in two comes first
    std::string bytes = std::move(carry);
    carry.clear();
    bytes.append(reinterpret_cast<const char*>(read_now), count);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    const bool utf8 = locale_is_utf8();
    size_t i = 0;
    while (i < n) {
        uint8_t c = b[i++];
        if (c >= 0x80 && utf8) {
            char32_t u = 0;
            int length = utf8_sequence(b + i - 1, n - i + 1, u);
            if (length < 0) {
                carry.assign(bytes, i - 1, std::string::npos);
                break;
            }
            if (length > 0) {
                i += size_t(length - 1);
                if (uint8_t code = cp437_for_unicode(u)) typed_ahead.push_back(code);
                continue;
            }
        }
        if (c == 0x1B && i < n && (b[i] == '[' || b[i] == 'O')) {
            std::string seq(1, char(b[i++]));
            while (i < n) {
                char d = char(b[i++]);
                seq.push_back(d);
                if ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z') || d == '~') break;
                if (seq.size() > 8) break;
            }
            uint8_t scan = scan_for_sequence(seq);
            if (scan) typed_ahead.push_back(uint16_t(scan << 8));
            continue;
        }
        typed_ahead.push_back(key_for_byte(c));
    }
    return typed_ahead;
}

void keyboard_reset() {
    current_machine().keyboard = Keyboard{};
    write_u16(bda_kbd_head, uint16_t(bda_kbd_start - 0x400));
    write_u16(bda_kbd_tail, uint16_t(bda_kbd_start - 0x400));
}

bool push_key(uint8_t ascii, uint8_t scan) {
    uint16_t t = tail();
    uint16_t n = next_slot(t);
    if (n == head()) return false; // buffer full: the PC beeps and drops the key
    write_u16(0x400u + t, uint16_t(scan << 8 | ascii));
    write_u16(bda_kbd_tail, n);
    return true;
}

bool key_waiting() { return head() != tail(); }

void push_stop_key(uint8_t ascii, uint8_t scan) {
    write_u16(bda_kbd_head, tail());
    push_key(ascii, scan);
}

void KeyQueue::add(uint16_t key) {
    if (keys_.size() >= most) {
        auto oldest = keys_.begin();
        while (oldest != keys_.end() && *oldest == esc) ++oldest;
        if (oldest != keys_.end()) keys_.erase(oldest);
        else if (key == esc) return; // Esc and nothing else waits: one more says nothing new
        else keys_.pop_front();
    }
    keys_.push_back(key);
}

void KeyQueue::stop(uint16_t key) {
    keys_.clear();
    push_stop_key(uint8_t(key), uint8_t(key >> 8));
}

void KeyQueue::feed() {
    while (!keys_.empty() && push_key(uint8_t(keys_.front()), uint8_t(keys_.front() >> 8))) keys_.pop_front();
}

uint16_t take_key() {
    if (!key_waiting()) return 0;
    uint16_t h = head();
    uint16_t k = read_u16(0x400u + h);
    write_u16(bda_kbd_head, next_slot(h));
    return k;
}

void add_scripted_keys(std::string_view bytes) {
    for (char c : bytes) keyboard().pending.push_back(uint8_t(c));
}

// Standard input read raw, when it is a terminal that no back end reads.
void stdin_keys_start() {
    Machine& machine = current_machine();
    Keyboard& k = machine.keyboard;
    k.stdin_is_tty = isatty(0);
    if (k.stdin_is_tty && !k.stdin_raw && !machine.stdin_owned_by_backend()) {
        add_exit_restore(restore_terminal);
        if (stdin_terminal.take(0)) {
            k.stdin_raw = true;
            set_signal(SIGTSTP, give_terminal_back_and_stop);
            set_signal(SIGCONT, take_terminal_again);
        }
    }
}

void stdin_keys_stop() {
    Keyboard& k = keyboard();
    if (k.stdin_raw) {
        set_signal(SIGTSTP, SIG_DFL);
        set_signal(SIGCONT, SIG_DFL);
        stdin_terminal.release();
        k.stdin_raw = false;
    }
}

namespace {
void complete_pending_character();
}

// Feed the BIOS buffer from the configured source.  A script or a pipe gives
// one byte per poll and only into an empty buffer; a terminal gives whatever
// was typed.
void keyboard_poll_sources(bool wait) {
    Machine& machine = current_machine();
    Keyboard& k = machine.keyboard;
    if (!k.pending.empty()) {
        if (!key_waiting()) push_next_pending_key();
        return;
    }
    if (machine.config.keys != KeySource::stdin_auto || k.stdin_at_end || machine.stdin_owned_by_backend()) return;
    if (!k.typed_ahead.empty()) return feed_typed_ahead();
    if (key_waiting()) return;
    if (!stdin_readable(wait ? 10 : 0)) return;
    if (k.stdin_raw) {
        uint8_t buf[64];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n > 0) decode_terminal_bytes(buf, size_t(n));
        else if (n == 0) k.stdin_at_end = true;
        feed_typed_ahead();
        return;
    }
    uint8_t c;
    ssize_t n = ::read(0, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) k.stdin_at_end = true;
    if (n != 1) return;
    k.pending.push_back(c);
    complete_pending_character();
    push_next_pending_key();
}

// Standard input as the program's keys, neither a terminal nor read by a
// back end: a pipe, a file, /dev/null.
static bool stdin_is_byte_source(const Machine& machine) {
    const Keyboard& k = machine.keyboard;
    return machine.config.keys == KeySource::stdin_auto && !k.stdin_raw && !k.stdin_at_end &&
           !machine.stdin_owned_by_backend();
}

// Bytes that already wait in a pipe when the program begins to wait were
// sent ahead of it: they stay keys for the program's own looks, one at each,
// so that a script that writes all its keys first plays as it always did.
// An empty pipe is watched through the wait instead.  A file or a pipe at
// its end reads as ready, and is never watched.
void stdin_wait_begins() {
    Machine& machine = current_machine();
    machine.keyboard.stdin_watched_in_wait =
        stdin_is_byte_source(machine) && machine.keyboard.pending.empty() && !stdin_readable(0);
}

void stdin_wait_ends() { keyboard().stdin_watched_in_wait = false; }

// A terminal that the machine reads raw, or a pipe watched through a wait:
// the idle machine wakes for what comes there.
int stdin_wake_descriptor() {
    Machine& machine = current_machine();
    const Keyboard& k = machine.keyboard;
    if (k.stdin_raw) {
        if (k.stdin_at_end || machine.stdin_owned_by_backend() || k.typed_ahead.size() > 64) return -1;
        return 0;
    }
    if (k.stdin_watched_in_wait && stdin_is_byte_source(machine) && k.pending.size() <= 64) return 0;
    return -1;
}

namespace {

// A character cut in two by the read: its writer sends the rest with it.
void complete_pending_character() {
    Keyboard& k = keyboard();
    if (!locale_is_utf8()) return;
    size_t start = k.pending.size();
    for (size_t back = 1; back <= 3 && back <= k.pending.size(); ++back)
        if (k.pending[k.pending.size() - back] >= 0xC0) {
            start = k.pending.size() - back;
            break;
        }
    if (start == k.pending.size()) return;
    uint8_t bytes[4] = {};
    size_t have = 0;
    for (size_t i = start; i < k.pending.size(); ++i) bytes[have++] = k.pending[i];
    char32_t u;
    while (have < 4 && utf8_sequence(bytes, have, u) < 0 && stdin_readable(200)) {
        ssize_t more = ::read(0, bytes + have, 1);
        if (more == 1) {
            k.pending.push_back(bytes[have++]);
        } else if (more == 0 || errno != EINTR) {
            k.stdin_at_end = true;
            return;
        }
    }
}

} // namespace

// What was typed while the program waits is taken now, so that an Esc ends
// the wait at once, as in a window; the rest waits for the program's look.
void stdin_typed_while_idle() {
    Keyboard& k = keyboard();
    uint8_t buf[64];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n == 0) k.stdin_at_end = true;
    if (n <= 0) return;
    bool escape = false;
    if (k.stdin_raw) {
        escape = decode_terminal_bytes(buf, size_t(n));
    } else {
        // a pipe's bytes stay bytes: the program's looks take them one key at a time
        for (ssize_t i = 0; i < n; ++i) {
            k.pending.push_back(buf[i]);
            escape = escape || buf[i] == 0x1B;
        }
        complete_pending_character();
    }
    if (escape) end_waits_now();
}

bool keys_exhausted() {
    Machine& machine = current_machine();
    const Keyboard& k = machine.keyboard;
    if (key_waiting() || !k.pending.empty()) return false;
    if (machine.stdin_owned_by_backend()) return false;
    if (machine.config.keys == KeySource::stdin_auto) {
        if (k.stdin_raw) return false;
        if (!k.stdin_at_end) return false;
    }
    // a window that is open can still deliver keys
    return machine.key_producers() == 0;
}

static uint16_t wait_for_key() {
    clock_keyboard_look();
    for (;;) {
        keyboard_poll_sources(true);
        if (key_waiting()) {
            clock_key_taken();
            return take_key();
        }
        if (keys_exhausted()) throw InputEnded{};
        Machine& machine = current_machine();
        for (size_t i = 0; i < machine.backends.size(); ++i) machine.backends[i].backend->key_wait();
        service();
    }
}

void int16(Regs& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x10:
        r.set_ax(wait_for_key());
        return;
    case 0x01:
    case 0x11: {
        clock_keyboard_look();
        keyboard_poll_sources(false);
        if (key_waiting()) {
            r.set_ax(read_u16(0x400u + head()));
            r.zero = false;
        } else {
            r.zero = true;
        }
        return;
    }
    default:
        return;
    }
}

// DOS standard input, as functions 0Bh and 08h see it.
bool dos_stdin_ready() {
    clock_keyboard_look();
    if (keyboard().dos_extended_pending) return true;
    keyboard_poll_sources(false);
    return key_waiting();
}

uint8_t dos_stdin_read() {
    Keyboard& k = keyboard();
    if (k.dos_extended_pending) {
        k.dos_extended_pending = false;
        return k.dos_extended_scan;
    }
    uint16_t key = wait_for_key();
    uint8_t ascii = uint8_t(key);
    if (ascii == 0 || ascii == 0xE0) {
        // an extended key reaches a DOS program as two characters: 0, then the scan code
        k.dos_extended_pending = true;
        k.dos_extended_scan = uint8_t(key >> 8);
        return 0;
    }
    return ascii;
}

} // namespace pc
