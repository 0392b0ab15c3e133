#include "host/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/monotonic.h"
#include "base/posix_write.h"
#include "host/escape_sequences.h"
#include "host/kitty_command.h"

namespace host {

namespace {

constexpr int kitty_query_id = 31;

bool has(const std::string& s, size_t from, size_t to, const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = from; i + n <= to; ++i)
        if (s.compare(i, n, text) == 0) return true;
    return false;
}

// The end of a string command (ESC ... ST) from `from`, npos when cut off.
size_t string_end(const std::string& s, size_t from) {
    for (size_t i = from; i + 1 < s.size(); ++i)
        if (s[i] == '\x1b' && s[i + 1] == '\\') return i + 2;
    return std::string::npos;
}

} // namespace

long AnswerReader::answer_at(const std::string& s, size_t at) {
    const size_t left = s.size() - at;
    auto prefix = [&](const char* p) {
        const size_t n = std::strlen(p);
        return s.compare(at, std::min(n, left), p, std::min(n, left)) == 0 ? (left >= n ? 1 : -1) : 0;
    };
    if (int k = prefix("\x1b_G"); k != 0) {
        if (k < 0) return -1;
        const size_t end = string_end(s, at + 3);
        if (end == std::string::npos) return -1;
        if (has(s, at, end, ";OK")) {
            // the id says which of the two queries it answers
            const size_t id = s.find("i=", at + 3);
            const int n = id < end ? std::atoi(s.c_str() + id + 2) : 0;
            if (n == kitty_query_id) answers_.kitty = true;
            if (n == MediumQuestion::image_id) answers_.kitty_medium = true;
        }
        return long(end - at);
    }
    if (int k = prefix("\x1bP"); k != 0) {
        if (k < 0) return -1;
        const size_t end = string_end(s, at + 2);
        if (end == std::string::npos) return -1;
        if (has(s, at, end, "1$r") && (has(s, at, end, "2;1;2;3") || has(s, at, end, "2:1:2:3") ||
                                       has(s, at, end, "2::1:2:3")))
            answers_.truecolor = true;
        return long(end - at);
    }
    if (int k = prefix("\x1b[?"); k != 0 || prefix("\x1b[6;") != 0) {
        // CSI ? ... c (device attributes) or CSI 6 ; height ; width t (cells)
        size_t i = at + 2;
        while (i < s.size() && (std::isdigit(uint8_t(s[i])) || s[i] == ';' || s[i] == '?')) ++i;
        if (i >= s.size()) return -1;
        const std::string params = s.substr(at + 2, i - at - 2);
        if (s[i] == 'c' && !params.empty() && params[0] == '?') {
            answers_.answered = true;
            // attribute 4 after the terminal's class
            for (size_t p = params.find(';'); p != std::string::npos; p = params.find(';', p + 1))
                if (std::atoi(params.c_str() + p + 1) == 4) answers_.sixels = true;
            return long(i + 1 - at);
        }
        if (s[i] == 't' && params.rfind("6;", 0) == 0) {
            const char* h = params.c_str() + 2;
            const char* w = std::strchr(h, ';');
            if (w) {
                answers_.cell_height = std::atoi(h);
                answers_.cell_width = std::atoi(w + 1);
            }
            return long(i + 1 - at);
        }
        return 0;
    }
    return 0;
}

std::string AnswerReader::feed(const uint8_t* bytes, size_t n, bool more_follows) {
    std::string s = std::move(carry_);
    carry_.clear();
    if (n) s.append(reinterpret_cast<const char*>(bytes), n);
    std::string typed;
    for (size_t at = 0; at < s.size();) {
        if (s[at] != '\x1b') {
            typed += s[at++];
            continue;
        }
        const long length = answer_at(s, at);
        if (length > 0) {
            at += size_t(length);
        } else if (length < 0 && (more_follows || s.size() - at > 1)) {
            // cut off: more bytes of it are on the way (a lone Esc at the end
            // of a read is a key, unless the caller waits for more)
            carry_ = s.substr(at);
            break;
        } else {
            typed += s[at++];
        }
    }
    return typed;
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
    // a lone Esc held back as the possible start of an answer is the key
    typed += reader.feed(nullptr, 0, false);
    TerminalAnswers answers = reader.answers();
    answers.asked = true;
    return answers;
}

} // namespace host
