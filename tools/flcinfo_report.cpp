/*
 * Turns one scan's Finding into output, either aligned text lines or a single JSON object, passed
 * on through a caller's Write callback. Both reports first deal with a Finding that carries an
 * error, then print header fields, timing, loop length, totals and verdict from the Finding alone.
 * Per-frame detail is not in the Finding, so for_each_frame walks the bytes a second time; the
 * span must therefore hold the same bytes the Finding was made from. Small helpers shared by both
 * reports compute loop times and the verdict wording, so text and JSON agree on them.
 */
#include "tools/flcinfo_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "flc/frame_delay.h"
#include "flc/loop.h"

namespace flcinfo {
namespace {

// The cast comes before the division, so the fraction is kept even if both constants are integers.
constexpr double tick_seconds = double(flc::TIMER_PERIODS_PER_TICK) / flc::TIMER_HZ;

// Formats into a stack buffer first and goes to the heap only for a line that does not fit, such
// as one with a very long path. The attribute makes the compiler check the arguments against the
// format, which is parameter 2, with the values starting at 3. The view given to out points into a
// local buffer, so out must use or copy it before returning.
[[gnu::format(printf, 2, 3)]] void put(const Write& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A negative result is a formatting error, and the line is dropped whole.
    if (n < 0) return;
    // n leaves out the terminating zero: a line of 511 characters fits the 512 bytes, one of 512
    // does not.
    if (size_t(n) < sizeof line) {
        out({line, size_t(n)});
        return;
    }
    // The first call has already told the exact length, so a line of 600 gets 601 bytes, the last
    // for the terminator. The argument list was used up by that call and has to be started afresh.
    std::string longer(size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    // Takes the terminator off again so that it is not sent as part of the text.
    longer.resize(size_t(n));
    out(longer);
}

// "1 byte", "2 bytes"
std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A 16-bit value gives exactly four digits, zeros in front included: 18 becomes 0012.
std::string type_hex(uint16_t type) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", unsigned(type));
    return s;
}

// chunk_name answers an empty string for a type it has no name for; such a type is shown by its
// decimal number, as in "type 99".
std::string chunk_label(uint16_t type) {
    const char* name = chunk_name(type);
    return *name ? name : "type " + std::to_string(type);
}

// Kinds come in the order of their enum values, joined by commas, with a count only when it
// exceeds one: a kind met three times ends in " x3". An empty result means no damage, which
// frame_lines relies on to leave the field out.
std::string damage_kinds(const flc::Damage& d) {
    std::string out;
    for (size_t k = 0; k < flc::DAMAGE_KINDS; ++k) {
        const uint32_t n = d.counts[k];
        if (!n) continue;
        if (!out.empty()) out += ", ";
        out += flc::damage_name(flc::DamageKind(k));
        if (n > 1) out += " x" + std::to_string(n);
    }
    return out;
}

// A loop counts the ring frame's return to the first picture once, as the
// first: the same length in every tool.
uint64_t loop_pictures(const Finding& f) { return flc::loop_pictures(f.pictures, f.ring_leads_back); }
// For example, 70 pictures at 50 ms each give 70 * 50 / 1000 = 3.5 s.
double loop_seconds_by_file(const Finding& f) { return double(loop_pictures(f)) * file_ms(f.header) / 1000.0; }
// Starts from the delay already rounded to whole ticks, so the result can differ from the time by
// the file, and the difference grows with the number of pictures.
double loop_seconds_by_player(const Finding& f) {
    return double(loop_pictures(f)) * player_ticks(f.header) * tick_seconds;
}

// describe_damage also reports a file shorter than its header says, so "sound" means neither frame
// damage nor missing bytes.
std::string verdict_text(const Finding& f) {
    const std::string damage = describe_damage(f);
    return damage.empty() ? "sound" : "damaged: " + damage;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    const auto escape = [&](unsigned unit) {
        char e[8];
        std::snprintf(e, sizeof e, "\\u%04x", unit);
        out += e;
    };
    for (size_t at = 0; at < s.size();) {
        const auto c = static_cast<unsigned char>(s[at]);
        char32_t point = 0;
        // n is the length of the sequence in bytes and point its code point; zero means that no
        // valid sequence starts here.
        const size_t n = base::utf8_sequence(s, at, point);
        if (n == 0) {
            // a file name is bytes: one that is no UTF-8 goes as the lone
            // surrogate U+DC00 + byte, which a file system's reader (Python's
            // os.fsencode) turns back into that byte
            escape(0xDC00u + c);
            // Steps over one byte only, since the next may start a valid sequence of its own.
            ++at;
            continue;
        }
        at += n;
        // Testing the first byte is enough: both characters are single bytes, and the lead byte of
        // a longer sequence is 0x80 or more.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (point >= 0x10000) {
            escape(0xD800u + unsigned((point - 0x10000) >> 10));
            escape(0xDC00u + unsigned((point - 0x10000) & 0x3FF));
        } else if (point < 0x20 || point >= 0x7F) {
            escape(unsigned(point));
        } else {
            // What is left is printable ASCII, where the one byte is the whole character.
            out += char(c);
        }
    }
    return out + "\"";
}

// Keeps six significant digits, so 71.428571 is written as 71.4286.
std::string json_number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.6g", v);
    return s;
}

std::string json_damage(const flc::Damage& d) {
    std::string out = "{";
    for (size_t k = 0; k < flc::DAMAGE_KINDS; ++k) {
        if (!d.counts[k]) continue;
        // The opening brace is already there, so a size above 1 means an earlier entry was written
        // and a comma is due.
        if (out.size() > 1) out += ", ";
        out += json_string(flc::damage_name(flc::DamageKind(k))) + ": " + std::to_string(d.counts[k]);
    }
    return out + "}";
}

// The report's lines for the header's fields, one a field.
void header_lines(const Write& out, const Finding& f) {
    const flc::FlcHeader& h = f.header;
    put(out, "  size      %u (the file has %s)\n", unsigned(h.size), counted(f.file_bytes, "byte", "bytes").c_str());
    put(out, "  id        %04X\n", unsigned(h.id));
    put(out, "  frames    %u\n", unsigned(h.frames));
    put(out, "  width     %u\n", unsigned(h.width));
    put(out, "  height    %u\n", unsigned(h.height));
    put(out, "  depth     %u\n", unsigned(h.depth));
    put(out, "  flags     %u\n", unsigned(h.flags));
    // The same field has a different unit for each kind of file; file_ms makes the same
    // distinction when it converts.
    put(out, "  speed     %u (%s)\n", unsigned(h.speed), h.id == flc::FLI_ID ? "1/70 s" : "ms");
    put(out, "  aspectx   %u\n", unsigned(h.aspectx));
    put(out, "  aspecty   %u\n", unsigned(h.aspecty));
    // With oframe1 at zero the walk starts right after the header, and oframe2 is shown just for
    // its value.
    if (h.oframe1 == 0) {
        put(out, "  oframe1   0 (the frames start at 128)\n");
        put(out, "  oframe2   %u (not used)\n", unsigned(h.oframe2));
    } else {
        const uint32_t f1 = f.oframe1_frame, f2 = f.oframe2_frame;
        // Frame numbers start at 1, so 0 is free to mean that no frame begins at that offset. The
        // temporary string lives until the call to put ends, which keeps its c_str valid.
        put(out, "  oframe1   %u (%s)\n", unsigned(h.oframe1), f1 ? ("frame " + std::to_string(f1)).c_str() : "no frame");
        put(out, "  oframe2   %u (%s)\n", unsigned(h.oframe2), f2 ? ("frame " + std::to_string(f2)).c_str() : "no frame");
    }
}

// One line a frame, in file order.
void frame_lines(const Write& out, std::span<const uint8_t> bytes, const Finding& f) {
    for_each_frame(bytes, f, [&](const FrameFinding& fr) {
        std::string list;
        for (uint16_t t : fr.chunk_types) {
            if (!list.empty()) list += ' ';
            list += chunk_label(t);
        }
        const std::string damage = damage_kinds(fr.damage);
        // The brackets around the chunk list are separate arguments, so a frame without listed
        // chunks prints neither them nor the space before them.
        put(out, "  frame %u  offset %llu  size %u  %s  chunks %u%s%s%s%s\n", fr.number,
            (unsigned long long)fr.offset, fr.size, type_hex(fr.type).c_str(), unsigned(fr.chunk_count),
            list.empty() ? "" : " (", list.c_str(), list.empty() ? "" : ")",
            damage.empty() ? "" : ("  damage: " + damage).c_str());
    });
}

} // namespace

void text_report(const Write& out, std::span<const uint8_t> bytes, const std::string& path, const Finding& f, bool frames) {
    if (f.unreadable) return; // said on standard error
    // After an error the remaining fields may be unset, so the reason is the whole report.
    if (!f.error.empty()) {
        put(out, "%s: %s\n", path.c_str(), f.error.c_str());
        return;
    }
    const flc::FlcHeader& h = f.header;
    put(out, "%s: %s, %u x %u\n", path.c_str(), kind_name(h.id), unsigned(h.width), unsigned(h.height));
    header_lines(out, f);
    const int32_t ticks = player_ticks(h);
    const double ms = file_ms(h);
    // A speed of zero would divide by zero here. The line is left without a newline because the
    // player's half, printed next, ends it.
    if (ms > 0) put(out, "  timing    by the file %.3f ms a picture (%.2f a second)", ms, 1000.0 / ms);
    else put(out, "  timing    by the file no wait");
    if (ticks > 0)
        put(out, ", by the player %s (%.2f a second)\n", counted(uint64_t(ticks), "tick", "ticks").c_str(),
            1.0 / (ticks * tick_seconds));
    else
        put(out, ", by the player no wait\n");
    put(out, "  loop      %s: %.3f s by the file, %.3f s by the player\n",
        counted(loop_pictures(f), "picture", "pictures").c_str(), loop_seconds_by_file(f), loop_seconds_by_player(f));
    put(out, "  read      %s, %s\n", counted(f.frame_count, "frame", "frames").c_str(),
        counted(f.pictures, "picture", "pictures").c_str());
    std::string types;
    // Types stand in the order first met, each with its count, as in "F1FA 12, 0001 1".
    for (const auto& t : f.frame_types) types += (types.empty() ? "" : ", ") + type_hex(t.type) + " " + std::to_string(t.count);
    put(out, "  by type   %s\n", types.empty() ? "none" : types.c_str());
    std::string chunks;
    for (const auto& t : f.chunk_types)
        chunks += (chunks.empty() ? "" : ", ") + chunk_label(t.type) + " " + std::to_string(t.count);
    put(out, "  chunks    %s\n", chunks.empty() ? "none" : chunks.c_str());
    // The scan sets ring_leads_back only along with ring_frame, so three answers cover all cases.
    put(out, "  ring      %s\n", !f.ring_frame         ? "none"
                              : f.ring_leads_back ? "present, leads back to the first picture"
                                                  : "present, does not lead back to the first picture");
    put(out, "  after     %s after the last frame\n", counted(f.bytes_after_frames, "byte", "bytes").c_str());
    if (f.bytes_missing)
        put(out, "  length    %s shorter than the header says\n", counted(f.bytes_missing, "byte", "bytes").c_str());
    else
        put(out, "  length    as the header says\n");
    if (frames) frame_lines(out, bytes, f);
    put(out, "  verdict   %s\n", verdict_text(f).c_str());
}

// One file's entry, written as it is made: the frames last, one by one.
void json_report(const Write& out, std::span<const uint8_t> bytes, const std::string& path, const Finding& f) {
    std::string o = "{\"file\": " + json_string(path);
    // Unlike the text report, this one gives an unreadable file an entry too, with code 2; other
    // errors get 10. The object is closed at once.
    if (!f.error.empty()) {
        out(o + ", \"error\": " + json_string(f.error) + ", \"code\": " + std::to_string(verdict_code(f)) + "}");
        return;
    }
    const flc::FlcHeader& h = f.header;
    auto u = [](uint64_t v) { return std::to_string(v); };
    o += ", \"code\": " + u(uint64_t(verdict_code(f)));
    o += ", \"kind\": " + json_string(kind_name(h.id));
    o += ", \"file_bytes\": " + u(f.file_bytes);
    o += ", \"header\": {\"size\": " + u(h.size) + ", \"id\": " + u(h.id) + ", \"frames\": " + u(h.frames) +
         ", \"width\": " + u(h.width) + ", \"height\": " + u(h.height) + ", \"depth\": " + u(h.depth) +
         ", \"flags\": " + u(h.flags) + ", \"speed\": " + u(h.speed) + ", \"aspectx\": " + u(h.aspectx) +
         ", \"aspecty\": " + u(h.aspecty) + ", \"oframe1\": " + u(h.oframe1) + ", \"oframe2\": " + u(h.oframe2) + "}";
    // When oframe1 is zero the frames start after the header, so frame 1 is named without a lookup
    // and oframe2 becomes null whatever it holds.
    const uint32_t f1 = h.oframe1 ? f.oframe1_frame : 1, f2 = h.oframe1 ? f.oframe2_frame : 0;
    o += ", \"oframe1_frame\": " + (f1 ? u(f1) : "null");
    o += ", \"oframe2_frame\": " + (f2 ? u(f2) : "null");
    const int32_t ticks = player_ticks(h);
    // JSON has no infinity, so a delay of zero ticks gives null for the rate.
    o += ", \"speed\": {\"file_ms\": " + json_number(file_ms(h)) + ", \"player_ticks\": " + u(uint64_t(ticks)) +
         ", \"player_pictures_per_second\": " + (ticks > 0 ? json_number(1.0 / (ticks * tick_seconds)) : "null") + "}";
    o += ", \"loop\": {\"pictures\": " + u(loop_pictures(f)) + ", \"file_seconds\": " + json_number(loop_seconds_by_file(f)) +
         ", \"player_seconds\": " + json_number(loop_seconds_by_player(f)) + "}";
    // The totals object stays open through the type lists and ring fields until bytes_missing
    // closes it.
    o += ", \"totals\": {\"frames\": " + u(f.frame_count) + ", \"pictures\": " + u(f.pictures);
    o += ", \"frame_types\": [";
    for (size_t i = 0; i < f.frame_types.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"type\": " + u(f.frame_types[i].type) + ", \"count\": " +
             u(f.frame_types[i].count) + "}";
    o += "], \"chunk_types\": [";
    for (size_t i = 0; i < f.chunk_types.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"type\": " + u(f.chunk_types[i].type) + ", \"name\": " +
             json_string(chunk_name(f.chunk_types[i].type)) + ", \"count\": " + u(f.chunk_types[i].count) + "}";
    o += "], \"ring_frame\": " + std::string(f.ring_frame ? "true" : "false");
    o += ", \"ring_leads_back\": " + std::string(f.ring_leads_back ? "true" : "false");
    o += ", \"bytes_after_last_frame\": " + u(f.bytes_after_frames);
    o += ", \"bytes_missing\": " + u(f.bytes_missing) + "}";
    o += ", \"verdict\": {\"sound\": " + std::string(verdict_code(f) == 0 ? "true" : "false") +
         ", \"text\": " + json_string(verdict_text(f)) + ", \"damage\": " + json_damage(f.damage) + "}";
    o += ", \"frames\": [";
    // Everything before the frames goes out now, with the array still open, so the string need not
    // grow with the number of frames.
    out(o);
    std::string entry;
    for_each_frame(bytes, f, [&](const FrameFinding& fr) {
        // The walk numbers frames from 1, so each one after the first brings its own comma.
        // Assigning also clears the previous frame's text.
        entry = fr.number > 1 ? ", " : "";
        entry += "{\"number\": " + u(fr.number) + ", \"offset\": " + u(fr.offset) + ", \"size\": " + u(fr.size) +
                 ", \"type\": " + u(fr.type) + ", \"chunk_count\": " + u(fr.chunk_count) + ", \"chunks\": [";
        for (size_t j = 0; j < fr.chunk_types.size(); ++j) entry += std::string(j ? ", " : "") + u(fr.chunk_types[j]);
        entry += "], \"damage\": " + json_damage(fr.damage) + "}";
        // The next frame overwrites entry, so out must be done with this piece when it returns.
        out(entry);
    });
    // Closes the array and the object; with no frames the array is simply empty.
    out("]}");
}
} // namespace flcinfo
