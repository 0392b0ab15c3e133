// What a FLIC file holds and whether it is sound: flcinfo FILE... [--frames] [--json]
//
// Every frame is decoded, as the player would decode it, into a picture of
// the checker's own: the header, the totals and one verdict for each file;
// with --frames one line for each frame; with --json all of it as one JSON
// document.  Exit code: 0 sound, 1 damaged but playable, 10 not a FLIC file
// or unreadable, 2 usage; the highest of the files' codes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flc/loop.h"
#include "tools/about.h"
#include "tools/flcinfo_scan.h"

namespace {

using flcinfo::Finding;
using flcinfo::FrameFinding;

const char usage[] = "Usage:  flcinfo FILE... [--frames] [--json]\n"
                     "\tthe header, the totals and a verdict for each FLIC file\n"
                     "\t--frames  one line for each frame: offset, size, chunks, damage\n"
                     "\t--json    all of it as one JSON document\n"
                     "\texit code 0 sound, 1 damaged but playable, 10 not a FLIC file or unreadable\n";

// The player's tick: 65536 periods of the 1193180 Hz timer.
constexpr double tick_seconds = 65536.0 / 1193180.0;

// Four hex digits hold any 16-bit type, zero-padded on the left, so 0xF1FA gives "F1FA" and 0x000A
// gives "000A".
std::string type_hex(uint16_t type) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", unsigned(type));
    return s;
}

// A type without a name comes back from chunk_name as an empty string, which is told by its first
// character. It is then labelled with its number in decimal, unlike the hex that type_hex gives
// for frame types.
std::string chunk_label(uint16_t type) {
    const char* name = flcinfo::chunk_name(type);
    return *name ? name : "type " + std::to_string(type);
}

// Where an oframe field points: "frame N", or why it does not.
int frame_at(const Finding& f, uint64_t offset) {
    // The offset has to match a frame's start exactly; one that lands inside a frame finds
    // nothing. Callers take 0 as "no frame", so this relies on no frame being numbered 0.
    for (const FrameFinding& frame : f.frames)
        if (frame.offset == offset) return int(frame.number);
    return 0;
}

// Kinds are joined in the order of their enum, with a count only where it is above one: counts of
// 1 and 3 for two kinds give "first, second x3". No damage gives an empty string, by which
// print_text leaves the damage part off its line.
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

// Both loop times below and both reports take their count from here, so they agree on whether the
// ring frame is counted. 70 pictures at 50 ms give 70 * 50 / 1000 = 3.5 s by the file; at one tick
// each, about 3.845 s by the player.
uint64_t loop_pictures(const Finding& f) { return flc::loop_pictures(f.pictures, f.ring_leads_back); }
double loop_seconds_by_file(const Finding& f) { return double(loop_pictures(f)) * flcinfo::file_ms(f.header) / 1000.0; }
double loop_seconds_by_player(const Finding& f) {
    return double(loop_pictures(f)) * flcinfo::player_ticks(f.header) * tick_seconds;
}

// The wording rests on describe_damage alone, while the exit code and the JSON "sound" flag rest
// on verdict_code. A new kind of damage has to reach both, or the text and the code will disagree.
std::string verdict_text(const Finding& f) {
    const std::string damage = flcinfo::describe_damage(f);
    return damage.empty() ? "sound" : "damaged: " + damage;
}

void print_text(const std::string& path, const Finding& f, bool frames) {
    if (!f.error.empty()) {
        // The error goes to stdout in the file's place among the reports, and the header is not
        // looked at.
        std::printf("%s: %s\n", path.c_str(), f.error.c_str());
        return;
    }
    const flc::FlcHeader& h = f.header;
    std::printf("%s: %s, %u x %u\n", path.c_str(), flcinfo::kind_name(h.id), unsigned(h.width), unsigned(h.height));
    std::printf("  size      %u (the file has %llu bytes)\n", unsigned(h.size), (unsigned long long)f.file_bytes);
    std::printf("  id        %04X\n", unsigned(h.id));
    std::printf("  frames    %u\n", unsigned(h.frames));
    std::printf("  width     %u\n", unsigned(h.width));
    std::printf("  height    %u\n", unsigned(h.height));
    std::printf("  depth     %u\n", unsigned(h.depth));
    std::printf("  flags     %u\n", unsigned(h.flags));
    const int32_t ticks = flcinfo::player_ticks(h);
    const double ms = flcinfo::file_ms(h);
    // The unit of speed depends on the file's id: a speed of 5 is 5/70 s, about 71.4 ms, in an
    // FLI, but 5 ms otherwise.
    std::printf("  speed     %u (%s)\n", unsigned(h.speed), h.id == flc::FLI_ID ? "1/70 s" : "ms");
    std::printf("  aspectx   %u\n", unsigned(h.aspectx));
    std::printf("  aspecty   %u\n", unsigned(h.aspecty));
    if (h.oframe1 == 0) {
        std::printf("  oframe1   0 (the frames start at 128)\n");
        std::printf("  oframe2   %u (not used)\n", unsigned(h.oframe2));
    } else {
        const int f1 = frame_at(f, h.oframe1), f2 = frame_at(f, h.oframe2);
        // The temporary string behind c_str() lives until the whole printf statement ends, so it
        // must be built inside the call and not kept as a pointer beforehand.
        std::printf("  oframe1   %u (%s)\n", unsigned(h.oframe1), f1 ? ("frame " + std::to_string(f1)).c_str() : "no frame");
        std::printf("  oframe2   %u (%s)\n", unsigned(h.oframe2), f2 ? ("frame " + std::to_string(f2)).c_str() : "no frame");
    }
    // This line is left open for the player's half below to finish. The test also keeps a speed of
    // zero out of the division; 50 ms gives 20.00 a second.
    if (ms > 0) std::printf("  timing    by the file %.3f ms a picture (%.2f a second)", ms, 1000.0 / ms);
    else std::printf("  timing    by the file no wait");
    // Two ticks last about 0.10985 s, which prints as 9.10 a second.
    if (ticks > 0)
        std::printf(", by the player %d ticks (%.2f a second)\n", ticks, 1.0 / (ticks * tick_seconds));
    else
        std::printf(", by the player no wait\n");
    std::printf("  loop      %llu pictures: %.3f s by the file, %.3f s by the player\n",
                (unsigned long long)loop_pictures(f), loop_seconds_by_file(f), loop_seconds_by_player(f));
    std::printf("  read      %zu frames, %llu pictures\n", f.frames.size(), (unsigned long long)f.pictures);
    std::string types;
    for (const auto& t : f.frame_types) types += (types.empty() ? "" : ", ") + type_hex(t.type) + " " + std::to_string(t.count);
    std::printf("  by type   %s\n", types.empty() ? "none" : types.c_str());
    std::string chunks;
    for (const auto& t : f.chunk_types)
        chunks += (chunks.empty() ? "" : ", ") + chunk_label(t.type) + " " + std::to_string(t.count);
    std::printf("  chunks    %s\n", chunks.empty() ? "none" : chunks.c_str());
    std::printf("  ring      %s\n", !f.ring_frame ? "none"
                                   : f.ring_leads_back ? "present, leads back to the first picture"
                                                       : "present, does not lead back to the first picture");
    std::printf("  after     %llu bytes after the last frame\n", (unsigned long long)f.bytes_after_frames);
    if (f.bytes_missing)
        std::printf("  length    %llu bytes shorter than the header says\n", (unsigned long long)f.bytes_missing);
    else
        std::printf("  length    as the header says\n");
    if (frames) {
        for (const FrameFinding& fr : f.frames) {
            std::string list;
            for (uint16_t t : fr.chunk_types) {
                if (!list.empty()) list += ' ';
                list += chunk_label(t);
            }
            const std::string damage = damage_kinds(fr.damage);
            // Missing parts are passed as empty strings, so the arguments always match the format.
            // The count and the names in brackets come from separate fields of the finding;
            // neither is worked out from the other.
            std::printf("  frame %u  offset %llu  size %u  %s  chunks %u%s%s%s%s\n", fr.number,
                        (unsigned long long)fr.offset, fr.size, type_hex(fr.type).c_str(), unsigned(fr.chunk_count),
                        list.empty() ? "" : " (", list.c_str(), list.empty() ? "" : ")",
                        damage.empty() ? "" : ("  damage: " + damage).c_str());
        }
    }
    std::printf("  verdict   %s\n", verdict_text(f).c_str());
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // file names are bytes: each one outside printable ASCII as its own escape
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", unsigned(c));
            out += e;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Six significant digits: 71.428571 becomes 71.4286. Large values turn to exponent form, which
// JSON allows, but infinity has no JSON form, so callers must test a divisor before they come
// here.
std::string json_number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.6g", v);
    return s;
}

std::string json_damage(const flc::Damage& d) {
    std::string out = "{";
    for (size_t k = 0; k < flc::DAMAGE_KINDS; ++k) {
        if (!d.counts[k]) continue;
        // A length above one means that something follows the opening brace, so a comma is due.
        // Without damage the result is "{}".
        if (out.size() > 1) out += ", ";
        out += json_string(flc::damage_name(flc::DamageKind(k))) + ": " + std::to_string(d.counts[k]);
    }
    return out + "}";
}

std::string json_report(const std::string& path, const Finding& f) {
    std::string o = "{\"file\": " + json_string(path);
    // An unreadable file gets a short object without header or frames, so a consumer must look for
    // "error" first. The 10 is written out here while the exit code comes from verdict_code; the
    // two must be kept equal.
    if (!f.error.empty()) return o + ", \"error\": " + json_string(f.error) + ", \"code\": 10}";
    const flc::FlcHeader& h = f.header;
    auto u = [](uint64_t v) { return std::to_string(v); };
    o += ", \"code\": " + u(uint64_t(flcinfo::verdict_code(f)));
    o += ", \"kind\": " + json_string(flcinfo::kind_name(h.id));
    o += ", \"file_bytes\": " + u(f.file_bytes);
    o += ", \"header\": {\"size\": " + u(h.size) + ", \"id\": " + u(h.id) + ", \"frames\": " + u(h.frames) +
         ", \"width\": " + u(h.width) + ", \"height\": " + u(h.height) + ", \"depth\": " + u(h.depth) +
         ", \"flags\": " + u(h.flags) + ", \"speed\": " + u(h.speed) + ", \"aspectx\": " + u(h.aspectx) +
         ", \"aspecty\": " + u(h.aspecty) + ", \"oframe1\": " + u(h.oframe1) + ", \"oframe2\": " + u(h.oframe2) + "}";
    // With oframe1 at 0 the frames follow the header directly, so frame 1 is reported without a
    // search and oframe2 becomes null. Otherwise null means that no frame starts at that offset.
    const int f1 = h.oframe1 ? frame_at(f, h.oframe1) : 1, f2 = h.oframe1 ? frame_at(f, h.oframe2) : 0;
    o += ", \"oframe1_frame\": " + (f1 ? u(uint64_t(f1)) : "null");
    o += ", \"oframe2_frame\": " + (f2 ? u(uint64_t(f2)) : "null");
    const int32_t ticks = flcinfo::player_ticks(h);
    o += ", \"speed\": {\"file_ms\": " + json_number(flcinfo::file_ms(h)) + ", \"player_ticks\": " + u(uint64_t(ticks)) +
         ", \"player_pictures_per_second\": " + (ticks > 0 ? json_number(1.0 / (ticks * tick_seconds)) : "null") + "}";
    o += ", \"loop\": {\"pictures\": " + u(loop_pictures(f)) + ", \"file_seconds\": " + json_number(loop_seconds_by_file(f)) +
         ", \"player_seconds\": " + json_number(loop_seconds_by_player(f)) + "}";
    o += ", \"totals\": {\"frames\": " + u(f.frames.size()) + ", \"pictures\": " + u(f.pictures);
    // Types are plain JSON numbers, so F1FA of the text report appears here as 61946.
    o += ", \"frame_types\": [";
    for (size_t i = 0; i < f.frame_types.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"type\": " + u(f.frame_types[i].type) + ", \"count\": " +
             u(f.frame_types[i].count) + "}";
    o += "], \"chunk_types\": [";
    // An unnamed chunk type has an empty "name" here, not the "type N" of chunk_label.
    for (size_t i = 0; i < f.chunk_types.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"type\": " + u(f.chunk_types[i].type) + ", \"name\": " +
             json_string(flcinfo::chunk_name(f.chunk_types[i].type)) + ", \"count\": " + u(f.chunk_types[i].count) + "}";
    o += "], \"ring_frame\": " + std::string(f.ring_frame ? "true" : "false");
    o += ", \"ring_leads_back\": " + std::string(f.ring_leads_back ? "true" : "false");
    o += ", \"bytes_after_last_frame\": " + u(f.bytes_after_frames);
    o += ", \"bytes_missing\": " + u(f.bytes_missing) + "}";
    o += ", \"verdict\": {\"sound\": " + std::string(flcinfo::verdict_code(f) == 0 ? "true" : "false") +
         ", \"text\": " + json_string(verdict_text(f)) + ", \"damage\": " + json_damage(f.damage) + "}";
    // The frames are listed whether or not --frames was given; that option affects the text report
    // alone.
    o += ", \"frames\": [";
    for (size_t i = 0; i < f.frames.size(); ++i) {
        const FrameFinding& fr = f.frames[i];
        // The std::string wrapper is needed: two bare C strings cannot be joined with +.
        o += std::string(i ? ", " : "") + "{\"number\": " + u(fr.number) + ", \"offset\": " + u(fr.offset) +
             ", \"size\": " + u(fr.size) + ", \"type\": " + u(fr.type) + ", \"chunk_count\": " + u(fr.chunk_count) +
             ", \"chunks\": [";
        for (size_t j = 0; j < fr.chunk_types.size(); ++j) o += std::string(j ? ", " : "") + u(fr.chunk_types[j]);
        o += "], \"damage\": " + json_damage(fr.damage) + "}";
    }
    return o + "]}";
}

} // namespace

int main(int argc, char** argv) {
    bool frames = false, json = false, bad = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A bad option seen earlier has only been noted, so a request answered here still ends
        // with exit code 0.
        if (answered_about(a, "flcinfo", usage)) return 0;
        // Options may stand before, between or after the names. A lone "-" is too short to be an
        // option and is taken as a file name.
        if (a == "--frames") frames = true;
        else if (a == "--json") json = true;
        else if (a.size() > 1 && a[0] == '-') bad = true;
        else files.push_back(a);
    }
    if (bad || files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    int code = 0;
    // The reports are wrapped in an array even for a single file, so a consumer meets one shape.
    if (json) std::fputs("[", stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        const Finding f = flcinfo::scan_file(files[i]);
        // The worst code wins whatever the order: files with codes 0, 10 and 1 give 10, and the
        // files after a bad one are still scanned.
        code = std::max(code, flcinfo::verdict_code(f));
        if (json) std::printf("%s%s", i ? ",\n" : "\n", json_report(files[i], f).c_str());
        else print_text(files[i], f, frames);
    }
    if (json) std::fputs("\n]\n", stdout);
    return code;
}
