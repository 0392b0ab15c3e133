// flcinfo's reports on any bytes, under any name: the JSON entry is one
// well-formed JSON value, in ASCII alone, with one entry for each frame the
// scan counted, and the text report (its name shown escaped, as the tool
// shows it) holds no control character but its line ends.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/shown_name.h"
#include "tools/flcinfo_report.h"
#include "tools/flcinfo_scan.h"

namespace {

void check(bool ok) {
    // Unlike assert, abort still ends the run when NDEBUG is defined, so a failed check reaches
    // the fuzzer as a crash in every build.
    if (!ok) std::abort();
}

// A reader of JSON's grammar that accepts exactly one value, and counts
// the objects that hold a "number" key (the frames).
class Json {
  public:
    // Only a view is kept: the text must outlive the reader and stay unchanged while it reads.
    explicit Json(std::string_view text) : s_(text) {}
    // Trailing whitespace is allowed, but a second value or a stray character leaves at_ short of
    // the end and fails.
    bool whole() {
        if (!value(0)) return false;
        space();
        return at_ == s_.size();
    }
    // Goes up once for each "number" key whose value parsed, at whatever depth the object lies.
    uint64_t frames = 0;

  private:
    std::string_view s_;
    size_t at_ = 0;

    void space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    // Whitespace is skipped even on a miss, but a character that does not match stays unread, so
    // the caller can try another.
    bool take(char c) {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        space();
        // substr shortens itself near the end of the text, so a cut-off word compares unequal
        // instead of being read past the end.
        if (s_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (at_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            // Control characters must come escaped, and bytes from 0x7F up fail because the report
            // promises ASCII alone.
            if (c < 0x20 || c >= 0x7F) return false;
            if (c == '\\') {
                if (at_ >= s_.size()) return false;
                const char e = s_[at_++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_++]))) return false;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
                if (out) *out += '?';
            } else if (out) {
                *out += char(c);
            }
        }
        return false;
    }
    bool number() {
        space();
        const size_t from = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        size_t digits = 0;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, ++digits;
        if (!digits) return false;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            // Counted afresh, so that "1." fails although digits stood before the point.
            digits = 0;
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, ++digits;
            if (!digits) return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            digits = 0;
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_, ++digits;
            if (!digits) return false;
        }
        return at_ > from;
    }
    bool value(int depth) {
        // Bounds the recursion: the outermost value has depth 0, so a value inside 17 containers
        // is refused.
        if (depth > 16) return false;
        space();
        if (at_ >= s_.size()) return false;
        switch (s_[at_]) {
        case '{': {
            ++at_;
            // The empty object is settled first because the loop insists on a key; for the same
            // reason a comma before the closing brace fails.
            if (take('}')) return true;
            do {
                std::string key;
                if (!string(&key) || !take(':') || !value(depth + 1)) return false;
                if (key == "number") ++frames;
            } while (take(','));
            return take('}');
        }
        case '[':
            ++at_;
            if (take(']')) return true;
            do
                if (!value(depth + 1)) return false;
            while (take(','));
            return take(']');
        case '"': return string(nullptr);
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // the first byte says how many of the next ones are the file's name
    if (size < 1) return 0;
    // At most 23 bytes, and never more than remain: with size 5 and a first byte of 30, 30 % 24 =
    // 6 is cut to 4, and the file is empty.
    const size_t name_length = std::min<size_t>(data[0] % 24, size - 1);
    const std::string name(reinterpret_cast<const char*>(data + 1), name_length);
    const std::vector<uint8_t> bytes(data + 1 + name_length, data + size);
    const flcinfo::Finding f = flcinfo::scan(bytes);

    std::string json;
    flcinfo::json_report([&](std::string_view piece) { json += piece; }, bytes, name, f);
    Json reader(json);
    check(reader.whole());
    // The counts are compared only when the scan reports no error; the grammar check above holds
    // either way.
    if (f.error.empty()) check(reader.frames == f.frame_count);

    std::string text;
    flcinfo::text_report([&](std::string_view piece) { text += piece; }, bytes, base::shown_name(name), f, true);
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // reject them as control characters.
    for (const char c : text) check(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
    check(text.empty() || text.back() == '\n');
    return 0;
}
