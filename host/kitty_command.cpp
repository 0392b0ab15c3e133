/*
 * Writes kitty graphics commands: a list of keys, a base64 payload and the terminator, with long
 * data split over several commands. Both append functions add to the caller's string, then pass
 * the position where they began to wrap_for_tmux(), which rewrites only that tail, and only under
 * tmux. Whether tmux is there is read from the environment once and kept for the process.
 */
#include "host/kitty_command.h"

#include <algorithm>
#include <cstdlib>

#include "host/escape_sequences.h"

namespace host {

// The comma goes before every key but the first: adding a=T and then s=320 gives "a=T,s=320".
void KittyKeys::start(char key) {
    if (!text_.empty()) text_ += ',';
    text_ += key;
    text_ += '=';
}

KittyKeys& KittyKeys::add(char key, char value) {
    start(key);
    text_ += value;
    return *this;
}

KittyKeys& KittyKeys::add(char key, long value) {
    start(key);
    text_ += std::to_string(value);
    return *this;
}

// The keys are taken as they stand, with no comma put before them.
KittyKeys& KittyKeys::append(std::string_view keys) {
    text_ += keys;
    return *this;
}

namespace {

bool tmux_set() {
    const char* tmux = std::getenv("TMUX");
    return tmux && *tmux;
}

constexpr std::string_view delete_all = "\x1b_Ga=d\x1b\\";
// The same command in the form wrap_for_tmux() produces, with each inner ESC doubled.
constexpr std::string_view delete_all_through_tmux = "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\";

// The commands appended to `out` from `from` on, wrapped for tmux.
void wrap_for_tmux(std::string& out, size_t from) {
    if (!kitty_through_tmux()) return;
    std::string commands = out.substr(from);
    out.resize(from);
    for (size_t at = 0; at < commands.size();) {
        // Each command gets an envelope of its own. It must end in a terminator, as the search has
        // to succeed for the loop to move on.
        const size_t end = commands.find(escape::string_terminator, at) + escape::string_terminator.size();
        out += "\x1bPtmux;";
        for (size_t i = at; i < end; ++i) {
            // Doubled, so that tmux does not take the inner command's terminator for the end of
            // its own envelope.
            if (commands[i] == '\x1b') out += '\x1b';
            out += commands[i];
        }
        out += escape::string_terminator;
        at = end;
    }
}

} // namespace

bool kitty_through_tmux() {
    static const bool through = tmux_set();
    return through;
}

std::string_view kitty_delete_all() { return kitty_through_tmux() ? delete_all_through_tmux : delete_all; }

void append_kitty_command(std::string& out, const KittyKeys& keys, std::string_view payload) {
    const size_t from = out.size();
    out += escape::kitty_graphics;
    out += keys.text();
    out += ';';
    append_base64(out, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    out += escape::string_terminator;
    wrap_for_tmux(out, from);
}

void append_kitty_transmission(std::string& out, const KittyKeys& keys, const uint8_t* data, size_t n) {
    const size_t from = out.size();
    std::string b64;
    append_base64(b64, data, n);
    // Runs at least once, so empty data still sends one command, with m=0. Data of exactly two
    // chunks ends with the second, as >= marks it last, and no empty third follows.
    for (size_t at = 0;; at += kitty_chunk) {
        const bool last = at + kitty_chunk >= b64.size();
        out += escape::kitty_graphics;
        if (at == 0) out += keys.text() + ",";
        out += last ? "m=0;" : "m=1;";
        out.append(b64, at, std::min(kitty_chunk, b64.size() - std::min(at, b64.size())));
        out += escape::string_terminator;
        if (last) break;
    }
    wrap_for_tmux(out, from);
}

void append_base64(std::string& out, const uint8_t* data, size_t n) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    // Four characters for every group of three bytes, begun or full: 4 bytes give (4 + 2) / 3 * 4
    // = 8.
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *o++ = digits[v >> 18], *o++ = digits[(v >> 12) & 63], *o++ = digits[(v >> 6) & 63], *o++ = digits[v & 63];
    }
    // One byte left over gives two digits and "==", two give three digits and "="; the bits that
    // are lacking count as zero.
    if (i < n) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
        *o++ = digits[v >> 18], *o++ = digits[(v >> 12) & 63];
        *o++ = i + 1 < n ? digits[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

} // namespace host
