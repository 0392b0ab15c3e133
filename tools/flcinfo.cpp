// What a FLIC file holds and whether it is sound: flcinfo FILE... [--frames] [--json]
//
// Every frame is decoded, as the player would decode it, into a picture of
// the checker's own: the header, the totals and one verdict for each file;
// with --frames one line for each frame; with --json all of it as one JSON
// document.  Exit code: 0 sound, 1 damaged but playable, 2 usage or a file
// that cannot be read (a folder, a missing file), 10 not a FLIC file; the
// highest of the files' codes.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_write.h"

#include "tools/command_line.h"
#include "tools/flcinfo_scan.h"

namespace {

using flcinfo::Finding;
using flcinfo::FrameFinding;

const char usage[] = "Usage:  flcinfo FILE... [--frames] [--json]\n"
                     "\tthe header, the totals and a verdict for each FLIC file\n"
                     "\t--frames  one line for each frame: offset, size, chunks, damage\n"
                     "\t--json    all of it as one JSON document\n"
                     "\texit code 0 sound, 1 damaged but playable, 2 cannot be read, 10 not a FLIC file\n";

// The player's tick: 65536 periods of the 1193180 Hz timer.
constexpr double tick_seconds = 65536.0 / 1193180.0;

// Standard output, written in pieces as the report is made, so that a
// report of a million frames is never held whole; the first failed write
// (a full disk, a reader that left) is kept and ends the run.
class Output {
  public:
    ~Output() { flush(); }
    void add(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= 1 << 16) flush();
    }
    [[gnu::format(printf, 2, 3)]] void put(const char* format, ...) {
        char line[512];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n < 0) return;
        if (size_t(n) < sizeof line) {
            add({line, size_t(n)});
            return;
        }
        std::string longer(size_t(n) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(longer.data(), longer.size(), format, args);
        va_end(args);
        longer.resize(size_t(n));
        add(longer);
    }
    bool flush() {
        if (!failed_ && !buffer_.empty() && !base::write_all(STDOUT_FILENO, buffer_)) {
            failed_ = true;
            error_ = errno;
        }
        buffer_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

  private:
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;
};

std::string type_hex(uint16_t type) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", unsigned(type));
    return s;
}

std::string chunk_label(uint16_t type) {
    const char* name = flcinfo::chunk_name(type);
    return *name ? name : "type " + std::to_string(type);
}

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

double loop_seconds_by_file(const Finding& f) { return double(f.pictures) * flcinfo::file_ms(f.header) / 1000.0; }
double loop_seconds_by_player(const Finding& f) {
    return double(f.pictures) * flcinfo::player_ticks(f.header) * tick_seconds;
}

std::string verdict_text(const Finding& f) {
    const std::string damage = flcinfo::describe_damage(f);
    return damage.empty() ? "sound" : "damaged: " + damage;
}

void print_text(Output& out, std::span<const uint8_t> bytes, const std::string& path, const Finding& f, bool frames) {
    if (f.unreadable) return; // said on standard error
    if (!f.error.empty()) {
        out.put("%s: %s\n", path.c_str(), f.error.c_str());
        return;
    }
    const flc::FlcHeader& h = f.header;
    out.put("%s: %s, %u x %u\n", path.c_str(), flcinfo::kind_name(h.id), unsigned(h.width), unsigned(h.height));
    out.put("  size      %u (the file has %llu bytes)\n", unsigned(h.size), (unsigned long long)f.file_bytes);
    out.put("  id        %04X\n", unsigned(h.id));
    out.put("  frames    %u\n", unsigned(h.frames));
    out.put("  width     %u\n", unsigned(h.width));
    out.put("  height    %u\n", unsigned(h.height));
    out.put("  depth     %u\n", unsigned(h.depth));
    out.put("  flags     %u\n", unsigned(h.flags));
    const int32_t ticks = flcinfo::player_ticks(h);
    const double ms = flcinfo::file_ms(h);
    out.put("  speed     %u (%s)\n", unsigned(h.speed), h.id == flc::FLI_ID ? "1/70 s" : "ms");
    out.put("  aspectx   %u\n", unsigned(h.aspectx));
    out.put("  aspecty   %u\n", unsigned(h.aspecty));
    if (h.oframe1 == 0) {
        out.put("  oframe1   0 (the frames start at 128)\n");
        out.put("  oframe2   %u (not used)\n", unsigned(h.oframe2));
    } else {
        const uint32_t f1 = f.oframe1_frame, f2 = f.oframe2_frame;
        out.put("  oframe1   %u (%s)\n", unsigned(h.oframe1), f1 ? ("frame " + std::to_string(f1)).c_str() : "no frame");
        out.put("  oframe2   %u (%s)\n", unsigned(h.oframe2), f2 ? ("frame " + std::to_string(f2)).c_str() : "no frame");
    }
    if (ms > 0) out.put("  timing    by the file %.3f ms a picture (%.2f a second)", ms, 1000.0 / ms);
    else out.put("  timing    by the file no wait");
    if (ticks > 0)
        out.put(", by the player %d ticks (%.2f a second)\n", ticks, 1.0 / (ticks * tick_seconds));
    else
        out.put(", by the player no wait\n");
    out.put("  loop      %llu pictures: %.3f s by the file, %.3f s by the player\n",
                (unsigned long long)f.pictures, loop_seconds_by_file(f), loop_seconds_by_player(f));
    out.put("  read      %llu frames, %llu pictures\n", (unsigned long long)f.frame_count,
            (unsigned long long)f.pictures);
    std::string types;
    for (const auto& t : f.frame_types) types += (types.empty() ? "" : ", ") + type_hex(t.type) + " " + std::to_string(t.count);
    out.put("  by type   %s\n", types.empty() ? "none" : types.c_str());
    std::string chunks;
    for (const auto& t : f.chunk_types)
        chunks += (chunks.empty() ? "" : ", ") + chunk_label(t.type) + " " + std::to_string(t.count);
    out.put("  chunks    %s\n", chunks.empty() ? "none" : chunks.c_str());
    out.put("  ring      %s\n", !f.ring_frame ? "none"
                                   : f.ring_leads_back ? "present, leads back to the first picture"
                                                       : "present, does not lead back to the first picture");
    out.put("  after     %llu bytes after the last frame\n", (unsigned long long)f.bytes_after_frames);
    if (f.bytes_missing)
        out.put("  length    %llu bytes shorter than the header says\n", (unsigned long long)f.bytes_missing);
    else
        out.put("  length    as the header says\n");
    if (frames) {
        flcinfo::for_each_frame(bytes, f, [&](const FrameFinding& fr) {
            std::string list;
            for (uint16_t t : fr.chunk_types) {
                if (!list.empty()) list += ' ';
                list += chunk_label(t);
            }
            const std::string damage = damage_kinds(fr.damage);
            out.put("  frame %u  offset %llu  size %u  %s  chunks %u%s%s%s%s\n", fr.number,
                        (unsigned long long)fr.offset, fr.size, type_hex(fr.type).c_str(), unsigned(fr.chunk_count),
                        list.empty() ? "" : " (", list.c_str(), list.empty() ? "" : ")",
                    damage.empty() ? "" : ("  damage: " + damage).c_str());
        });
    }
    out.put("  verdict   %s\n", verdict_text(f).c_str());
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

std::string json_number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.6g", v);
    return s;
}

std::string json_damage(const flc::Damage& d) {
    std::string out = "{";
    for (size_t k = 0; k < flc::DAMAGE_KINDS; ++k) {
        if (!d.counts[k]) continue;
        if (out.size() > 1) out += ", ";
        out += json_string(flc::damage_name(flc::DamageKind(k))) + ": " + std::to_string(d.counts[k]);
    }
    return out + "}";
}

// One file's entry, written as it is made: the frames last, one by one.
void json_report(Output& out, std::span<const uint8_t> bytes, const std::string& path, const Finding& f) {
    std::string o = "{\"file\": " + json_string(path);
    if (!f.error.empty()) {
        out.add(o + ", \"error\": " + json_string(f.error) + ", \"code\": " +
                std::to_string(flcinfo::verdict_code(f)) + "}");
        return;
    }
    const flc::FlcHeader& h = f.header;
    auto u = [](uint64_t v) { return std::to_string(v); };
    o += ", \"code\": " + u(uint64_t(flcinfo::verdict_code(f)));
    o += ", \"kind\": " + json_string(flcinfo::kind_name(h.id));
    o += ", \"file_bytes\": " + u(f.file_bytes);
    o += ", \"header\": {\"size\": " + u(h.size) + ", \"id\": " + u(h.id) + ", \"frames\": " + u(h.frames) +
         ", \"width\": " + u(h.width) + ", \"height\": " + u(h.height) + ", \"depth\": " + u(h.depth) +
         ", \"flags\": " + u(h.flags) + ", \"speed\": " + u(h.speed) + ", \"aspectx\": " + u(h.aspectx) +
         ", \"aspecty\": " + u(h.aspecty) + ", \"oframe1\": " + u(h.oframe1) + ", \"oframe2\": " + u(h.oframe2) + "}";
    const uint32_t f1 = h.oframe1 ? f.oframe1_frame : 1, f2 = h.oframe1 ? f.oframe2_frame : 0;
    o += ", \"oframe1_frame\": " + (f1 ? u(f1) : "null");
    o += ", \"oframe2_frame\": " + (f2 ? u(f2) : "null");
    const int32_t ticks = flcinfo::player_ticks(h);
    o += ", \"speed\": {\"file_ms\": " + json_number(flcinfo::file_ms(h)) + ", \"player_ticks\": " + u(uint64_t(ticks)) +
         ", \"player_pictures_per_second\": " + (ticks > 0 ? json_number(1.0 / (ticks * tick_seconds)) : "null") + "}";
    o += ", \"loop\": {\"pictures\": " + u(f.pictures) + ", \"file_seconds\": " + json_number(loop_seconds_by_file(f)) +
         ", \"player_seconds\": " + json_number(loop_seconds_by_player(f)) + "}";
    o += ", \"totals\": {\"frames\": " + u(f.frame_count) + ", \"pictures\": " + u(f.pictures);
    o += ", \"frame_types\": [";
    for (size_t i = 0; i < f.frame_types.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"type\": " + u(f.frame_types[i].type) + ", \"count\": " +
             u(f.frame_types[i].count) + "}";
    o += "], \"chunk_types\": [";
    for (size_t i = 0; i < f.chunk_types.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"type\": " + u(f.chunk_types[i].type) + ", \"name\": " +
             json_string(flcinfo::chunk_name(f.chunk_types[i].type)) + ", \"count\": " + u(f.chunk_types[i].count) + "}";
    o += "], \"ring_frame\": " + std::string(f.ring_frame ? "true" : "false");
    o += ", \"ring_leads_back\": " + std::string(f.ring_leads_back ? "true" : "false");
    o += ", \"bytes_after_last_frame\": " + u(f.bytes_after_frames);
    o += ", \"bytes_missing\": " + u(f.bytes_missing) + "}";
    o += ", \"verdict\": {\"sound\": " + std::string(flcinfo::verdict_code(f) == 0 ? "true" : "false") +
         ", \"text\": " + json_string(verdict_text(f)) + ", \"damage\": " + json_damage(f.damage) + "}";
    o += ", \"frames\": [";
    out.add(o);
    std::string entry;
    flcinfo::for_each_frame(bytes, f, [&](const FrameFinding& fr) {
        entry = fr.number > 1 ? ", " : "";
        entry += "{\"number\": " + u(fr.number) + ", \"offset\": " + u(fr.offset) + ", \"size\": " + u(fr.size) +
                 ", \"type\": " + u(fr.type) + ", \"chunk_count\": " + u(fr.chunk_count) + ", \"chunks\": [";
        for (size_t j = 0; j < fr.chunk_types.size(); ++j) entry += std::string(j ? ", " : "") + u(fr.chunk_types[j]);
        entry += "], \"damage\": " + json_damage(fr.damage) + "}";
        out.add(entry);
    });
    out.add("]}");
}

} // namespace

int main(int argc, char** argv) {
    static const command_line::Option options[] = {{"frames"}, {"json"}};
    const command_line::Tool tool{"flcinfo", usage};
    command_line::Parsed given;
    if (const auto answered = command_line::read(tool, options, argc, argv, given)) return *answered;
    bool frames = false, json = false;
    for (const command_line::Given& o : given.options) {
        if (o.name == "frames") frames = true;
        else if (o.name == "json") json = true;
    }
    const std::vector<std::string>& files = given.operands;
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    int code = 0;
    Output out;
    if (json) out.add("[");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < files.size() && !out.failed(); ++i) {
        std::string why;
        Finding f;
        bool read = false;
        try {
            read = flcinfo::read_file(files[i], bytes, why);
            if (read) f = flcinfo::scan(bytes);
        } catch (const std::bad_alloc&) {
            // a pipe that never ends: no one file may end the report
            read = false;
            why = "too large to hold in memory";
            std::vector<uint8_t>().swap(bytes);
        }
        if (!read) {
            f = Finding{};
            f.error = why;
            f.unreadable = true;
            bytes.clear();
            // said on standard error whatever the output, and the rest carries on
            std::fprintf(stderr, "flcinfo: %s: %s\n", files[i].c_str(), why.c_str());
        }
        code = std::max(code, flcinfo::verdict_code(f));
        if (json) {
            out.add(i ? ",\n" : "\n");
            json_report(out, bytes, files[i], f);
        } else {
            print_text(out, bytes, files[i], f, frames);
        }
    }
    if (json) out.add("\n]\n");
    if (!out.flush()) {
        std::fprintf(stderr, "flcinfo: cannot write the report: %s\n", std::strerror(out.error()));
        return 1;
    }
    return code;
}
