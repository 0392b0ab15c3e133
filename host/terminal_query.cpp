#include "host/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/monotonic.h"
#include "base/posix_write.h"
#include "host/escape_sequences.h"
#include "host/kitty_command.h"

namespace host {

// What `s` from `at` is: an answer of `length` bytes, none, or the start of
// one cut off at the end.
struct AnswerScan {
    enum { none, cut_off, whole } state = none;
    size_t length = 0;
};

using Scan = AnswerScan;

namespace {

constexpr int kitty_query_id = 31;

// A number of at most `digits` digits from `at`: the terminal's numbers
// are checked before any arithmetic, so that no answer overflows one.
bool read_number(std::string_view s, size_t& at, int& value, int digits = 5) {
    const size_t start = at;
    value = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < size_t(digits))
        value = value * 10 + (s[at++] - '0');
    return at > start && (at >= s.size() || s[at] < '0' || s[at] > '9');
}

bool contains(std::string_view s, std::string_view text) { return s.find(text) != std::string_view::npos; }

// What kitty's keys are made of, before the message.
constexpr const char* kitty_key_bytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=,";

// A byte a string command's text may hold: printable ASCII.
bool printable(char c) { return c >= 0x20 && c < 0x7F; }

constexpr Scan no_answer{};
constexpr Scan cut_off{Scan::cut_off, 0};

// `s` starts with all of `lead` (whole) or with what of it there is (cut off).
Scan lead_in(std::string_view s, std::string_view lead) {
    const size_t n = std::min(s.size(), lead.size());
    if (s.compare(0, n, lead.substr(0, n)) != 0) return no_answer;
    return n < lead.size() ? cut_off : Scan{Scan::whole, n};
}

// A string command's text from `from` up to its ST, every byte printable
// (`allowed` for the bytes before its first `;`, when given): the length
// of the whole, or cut off, or none.
Scan string_command(std::string_view s, size_t from, const char* allowed_before_semicolon) {
    bool before_semicolon = allowed_before_semicolon != nullptr;
    for (size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\x1b') {
            if (i + 1 == s.size()) return cut_off;
            return s[i + 1] == '\\' ? Scan{Scan::whole, i + 2} : no_answer;
        }
        if (!printable(c)) return no_answer;
        if (before_semicolon) {
            if (c == ';') before_semicolon = false;
            else if (!std::strchr(allowed_before_semicolon, c)) return no_answer;
        }
    }
    return cut_off;
}

} // namespace

// kitty: ESC _ G keys ; message ST, whose message is OK when it is supported
Scan AnswerReader::kitty_answer(std::string_view s) {
    Scan lead = lead_in(s, escape::kitty_graphics);
    if (lead.state != Scan::whole) return lead;
    const Scan whole = string_command(s, lead.length, kitty_key_bytes);
    if (whole.state != Scan::whole) return whole;
    const std::string_view body = s.substr(lead.length, whole.length - lead.length - escape::string_terminator.size());
    const size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos || body.substr(semicolon + 1) != "OK") return whole;
    // the id says which of the two queries it answers
    std::string_view keys = body.substr(0, semicolon);
    while (!keys.empty()) {
        const size_t comma = std::min(keys.find(','), keys.size());
        const std::string_view key = keys.substr(0, comma);
        keys.remove_prefix(std::min(keys.size(), comma + 1));
        size_t at = 2;
        int id = 0;
        if (key.substr(0, 2) != "i=" || !read_number(key, at, id) || at != key.size()) continue;
        if (id == kitty_query_id) answers_.kitty = true;
        if (id == MediumQuestion::image_id) answers_.kitty_medium = true;
    }
    return whole;
}

// DECRQSS: ESC P 1 $ r the colour's parameters m ST (0 $ r when refused)
Scan AnswerReader::setting_answer(std::string_view s) {
    Scan lead = lead_in(s, escape::device_control);
    if (lead.state != Scan::whole) return lead;
    // 1 for a setting it knows, 0 for one it does not
    if (s.size() == lead.length) return cut_off;
    const char known = s[lead.length];
    if (known != '0' && known != '1') return no_answer;
    if (const Scan rest = lead_in(s.substr(lead.length + 1), "$r"); rest.state != Scan::whole) return rest;
    const Scan whole = string_command(s, lead.length + 3, nullptr);
    if (whole.state != Scan::whole) return whole;
    const std::string_view body = s.substr(0, whole.length);
    if (known == '1' &&
        (contains(body, "2;1;2;3") || contains(body, "2:1:2:3") || contains(body, "2::1:2:3")))
        answers_.truecolor = true;
    return whole;
}

// CSI ? attributes c (the device attributes) or CSI 6 ; height ; width t
// (the cells' pixels)
Scan AnswerReader::control_answer(std::string_view s) {
    const Scan attributes = lead_in(s, escape::device_attributes_answer);
    const Scan cells = lead_in(s, escape::cell_size_answer);
    if (attributes.state == Scan::none && cells.state == Scan::none) return no_answer;
    if (attributes.state != Scan::whole && cells.state != Scan::whole) return cut_off;
    // the parameters after CSI (and its ?), up to the final byte
    const size_t first = attributes.state == Scan::whole ? escape::device_attributes_answer.size()
                                                          : escape::control_sequence.size();
    size_t i = first;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i >= s.size()) return cut_off;
    const std::string_view params = s.substr(first, i - first);
    const Scan whole{Scan::whole, i + 1};
    if (attributes.state == Scan::whole && s[i] == 'c') {
        answers_.answered = true;
        // attribute 4 after the terminal's class
        for (size_t p = params.find(';'); p != std::string_view::npos; p = params.find(';', p + 1)) {
            size_t at = p + 1;
            int attribute = 0;
            if (read_number(params, at, attribute) && attribute == 4) answers_.sixels = true;
        }
        return whole;
    }
    if (cells.state == Scan::whole && s[i] == 't') {
        size_t at = 0;
        int six = 0, height = 0, width = 0;
        if (read_number(params, at, six) && at < params.size() && params[at++] == ';' &&
            read_number(params, at, height) && at < params.size() && params[at++] == ';' &&
            read_number(params, at, width) && at == params.size() && height >= 1 && height <= largest_cell &&
            width >= 1 && width <= largest_cell)
            answers_.cell_height = height, answers_.cell_width = width;
        return whole;
    }
    return no_answer;
}

Scan AnswerReader::answer_at(std::string_view s) {
    // longer than any answer: not one, whatever it looks like
    if (s.size() > longest_answer) s = s.substr(0, longest_answer);
    for (Scan (AnswerReader::*kind)(std::string_view) :
         {&AnswerReader::kitty_answer, &AnswerReader::setting_answer, &AnswerReader::control_answer}) {
        const Scan found = (this->*kind)(s);
        if (found.state == Scan::cut_off && s.size() == longest_answer) return no_answer;
        if (found.state != Scan::none) return found;
    }
    return no_answer;
}

std::string AnswerReader::feed(const uint8_t* bytes, size_t n, bool more_follows) {
    const bool had_carry = !carry_.empty();
    std::string s = std::move(carry_);
    carry_.clear();
    if (n) s.append(reinterpret_cast<const char*>(bytes), n);
    if (!reading()) return s;
    std::string typed;
    for (size_t at = 0; at < s.size();) {
        // after the device attributes' answer nothing more is one
        if (s[at] != '\x1b' || !reading()) {
            typed += s[at++];
            continue;
        }
        const Scan found = answer_at(std::string_view(s).substr(at));
        if (found.state == Scan::whole) {
            at += found.length;
        } else if (found.state == Scan::cut_off && (more_follows || s.size() - at > 1)) {
            // cut off: more bytes of it are on the way (a lone Esc at the end
            // of a read is a key, unless the caller waits for more)
            // its wait runs from its first byte
            if (!had_carry || at > 0) carry_since_ns_ = base::monotonic_ns();
            carry_ = s.substr(at);
            break;
        } else {
            typed += s[at++];
        }
    }
    return typed;
}

std::string AnswerReader::give_back(int64_t patience_ns) {
    if (carry_.empty() || base::monotonic_ns() - carry_since_ns_ < patience_ns) return {};
    return std::exchange(carry_, std::string());
}

std::string AnswerReader::stop() {
    stopped_ = true;
    return std::exchange(carry_, std::string());
}

// kitty's graphics query of a 1 x 1 image it is not to keep (and the one by
// the medium); a colour of 24 bits set, asked back (DECRQSS) and reset; the
// cells' pixels; the primary device attributes
std::string terminal_questions(const std::string& medium_question) {
    std::string questions;
    KittyKeys query;
    query.add('i', kitty_query_id).add('s', 1).add('v', 1).add('a', 'q').add('t', 'd').add('f', 24);
    append_kitty_command(questions, query, std::string_view("\0\0\0", 3));
    questions += medium_question;
    questions += escape::control_sequence;
    questions += "48;2;1;2;3m";
    questions += escape::device_control;
    questions += "$qm";
    questions += escape::string_terminator;
    questions += escape::reset_colours;
    questions += escape::cell_size_question;
    questions += escape::device_attributes_question;
    return questions;
}

PictureForm ask_for_form(int in, int out, int timeout_ms, PictureForm form, bool ask_kind, KittyMedium medium,
                         AnswerReader& reader, std::string& typed, TerminalAnswers& answers) {
    const bool may_be_kitty = ask_kind || form.kind == PictureKind::kitty;
    // made before the question and removed after it, unless the terminal took it
    const MediumQuestion question(may_be_kitty ? medium : KittyMedium::pty);
    if (!ask_kind && question.command().empty()) return form;
    const std::string questions = ask_kind ? terminal_questions(question.command())
                                           : question.command() + std::string(escape::device_attributes_question);
    answers = ask_terminal(in, out, timeout_ms, reader, typed, questions);
    if (ask_kind) form = form_from_answers(form, answers);
    // OK alone is not enough: a terminal that reads the object but leaves it
    // would leave every picture behind in the folder
    if (form.kind == PictureKind::kitty && answers.kitty_medium && question.taken()) form.medium = medium;
    return form;
}

TerminalAnswers ask_terminal(int in, int out, int timeout_ms, AnswerReader& reader, std::string& typed,
                             const std::string& questions) {
    base::write_all(out, questions);
    const int64_t deadline = base::monotonic_ns() + int64_t(timeout_ms) * 1'000'000;
    while (!reader.answers().answered) {
        const int64_t left = (deadline - base::monotonic_ns() + 999'999) / 1'000'000;
        if (left <= 0) break;
        pollfd p{in, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR)) break;
            continue;
        }
        uint8_t bytes[512];
        const ssize_t n = ::read(in, bytes, sizeof bytes);
        if (n <= 0) break;
        typed += reader.feed(bytes, size_t(n), true);
    }
    // what is still cut off was never an answer: a lone Esc, a person's
    // Alt+P, an answer that does not end
    typed += reader.give_back(0);
    TerminalAnswers answers = reader.answers();
    answers.asked = true;
    return answers;
}

} // namespace host
