// What a texture file holds, as texrenew's scan finds it:
// texlist FILE... [--json]
//
// The header's two sizes against the file's length; every texture chunk in
// order (offset, version, chunk_size against its name field, the stored
// name and whether it is an automatic path); every DESC chunk (offset,
// desc_size, its marker and what the marker rule makes the size); then a
// verdict.  The chunks are found by texrenew's own passes run dry, so what
// is listed is what a conversion would meet.  Exit code: 0 sound, 1 sizes
// that disagree, 10 no texture chunk at all, 2 usage or a file that cannot
// be read; the highest of the files' codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "base/shown_name.h"
#include "converter/texture_format.h"
#include "converter/texture_listing.h"
#include "tools/command_line.h"
#include "tools/texture_files.h"

namespace {

using texture_files::json_string;
using texture_files::utf8_from_cp437;

const char usage[] = "Usage:  texlist FILE... [--json]\n"
                     "\twhat each texture file holds, as texrenew's scan finds it: the header's\n"
                     "\tsizes, every texture chunk and DESC chunk, and a verdict\n"
                     "\t--json    all of it as one JSON document, an object for each file\n"
                     "\texit code 0 sound, 1 sizes that disagree, 10 no texture chunk found,\n"
                     "\t2 usage or a file that cannot be read\n";

const command_line::Tool tool{"texlist", usage};

// 262144 bytes, the size of the one buffer that main hands to the scan of each file.
constexpr size_t scan_buffer = size_t(1) << 18;

// Set once in main before any report is made. It affects the text report only, as the JSON goes
// through json_string instead.
bool stdout_terminal = false;

// A name or outside text on standard output: escaped on a terminal.
std::string shown(std::string_view utf8) { return stdout_terminal ? base::shown_name(utf8) : std::string(utf8); }
std::string u(uint64_t v) { return std::to_string(v); }
std::string i(int64_t v) { return std::to_string(v); }

std::string version_meaning(uint8_t v) {
    if (v == '4' || v == '3') return std::string(1, char(v)) + ".0";
    // texrenew reports the byte as it is, and reads the smallest fixed block
    return "\"" + shown(utf8_from_cp437(std::string(1, char(v)))) + "\" (another version: a fixed block of 160 bytes)";
}

// The listing together with what check() made of it. Both reports and the verdict read from here,
// so that they cannot come to different results about the lies or the code.
struct Checked {
    TextureListing listing;
    std::vector<std::string> lies; // what disagrees, and where
    int code = 0;
};

// Uses the declared length, not the number of name bytes found, so the result is the same for a
// name that the end of the file cuts off.
uint32_t expected_chunk_size(const ListedTexture& t) {
    // the name field as its length byte declares it
    return texture_chunk_size(t.chunk.version_char, t.chunk.name_length);
}

// True when all four bytes of a size field lie inside the file: a field at 16 needs a length of
// 20. Callers test this before they subtract a bias from the length, which is unsigned arithmetic
// and would wrap on a very short file.
bool header_has(const TextureListing& l, uint64_t offset) { return l.length >= offset + 4; }

// A negative size, as the rule's length - 36 gives for a very short file, never agrees. It is
// ruled out before the cast, which would make a huge number of it.
bool desc_agrees(const FoundDesc& d) { return !d.size_cut && d.size >= 0 && uint64_t(d.size) == d.desc_size; }

Checked check(TextureListing listing) {
    Checked c;
    c.listing = std::move(listing);
    // Refers to the copy inside c, since the parameter has been moved from by now.
    const TextureListing& l = c.listing;
    if (!header_has(l, outer_size_offset)) c.lies.push_back("the file is too short for the outer size");
    else if (l.outer_size != l.length - outer_size_bias) c.lies.push_back("the outer size (at 4)");
    if (!header_has(l, inner_size_offset)) c.lies.push_back("the file is too short for the inner size");
    else if (l.inner_size != l.length - inner_size_bias) c.lies.push_back("the inner size (at 16)");
    // At most one lie is noted for a chunk, the most basic one first: chunk_size is judged only
    // when the name is there in full.
    for (const ListedTexture& t : l.textures) {
        if (t.cut_before_name) c.lies.push_back("the texture chunk at " + u(t.chunk.offset) + " is cut off before its name");
        else if (t.chunk.name_cut) c.lies.push_back("the name of the texture chunk at " + u(t.chunk.offset) + " is cut off");
        else if (t.chunk.chunk_size != expected_chunk_size(t))
            c.lies.push_back("the chunk_size of the texture chunk at " + u(t.chunk.offset));
    }
    for (const FoundDesc& d : l.descs) {
        if (d.size_cut) c.lies.push_back("the desc_size of the DESC chunk at " + u(d.offset) + " is cut off");
        else if (!desc_agrees(d)) c.lies.push_back("the desc_size of the DESC chunk at " + u(d.offset));
    }
    // No texture chunk outweighs the lies: a file with both header sizes wrong and no texture
    // gives 10, not 1. DESC chunks alone do not change that.
    c.code = l.textures.empty() ? 10 : c.lies.empty() ? 0 : 1;
    return c;
}

std::string verdict_text(const Checked& c) {
    // Tested in the same order as the code in check(), so that text and code tell the same story.
    if (c.listing.textures.empty()) return "no texture chunk found: not a texture file?";
    if (c.lies.empty()) return "sound";
    std::string out = "sizes that lie: ";
    for (size_t k = 0; k < c.lies.size(); ++k) out += (k ? "; " : "") + c.lies[k];
    return out;
}

std::string text_report(const std::string& file, const Checked& c) {
    const TextureListing& l = c.listing;
    std::string o = shown(file) + ": " + u(l.length) + (l.length == 1 ? " byte\n" : " bytes\n");
    o += "  header: outer size ";
    // The 8 printed below, and the 20 for the inner size, must stay equal to the biases that the
    // comparisons use. Otherwise the report would name a length that the test did not ask for.
    if (header_has(l, outer_size_offset))
        o += u(l.outer_size) + (l.outer_size == l.length - outer_size_bias ? " (agrees)" : " (the length says " + i(int64_t(l.length) - 8) + ")");
    else
        o += "missing";
    o += ", inner size ";
    if (header_has(l, inner_size_offset))
        o += u(l.inner_size) + (l.inner_size == l.length - inner_size_bias ? " (agrees)" : " (the length says " + i(int64_t(l.length) - 20) + ")");
    else
        o += "missing";
    o += "\n";
    for (const ListedTexture& t : l.textures) {
        o += "  texture chunk at " + u(t.chunk.offset) + ": version " + version_meaning(t.chunk.version_char);
        if (t.cut_before_name) {
            o += ", cut off before its name\n";
            continue;
        }
        // For a cut name this can still say that the size agrees, as the length byte is intact.
        // The verdict then names the cut instead.
        const uint32_t want = expected_chunk_size(t);
        o += ", chunk_size " + u(t.chunk.chunk_size) +
             (t.chunk.chunk_size == want ? " (agrees)" : " (its name field says " + u(want) + ")");
        // The count is of stored CP437 bytes, taken before the conversion to UTF-8, where one
        // character may need several. A name declared as 12 long with 5 bytes left in the file
        // reads "(5 of 12 characters, cut off)", a whole name of one byte "(1 character)".
        o += ", name \"" + shown(utf8_from_cp437(t.chunk.stored_name)) + "\" (" + u(t.chunk.stored_name.size()) +
             (t.chunk.name_cut ? " of " + u(t.chunk.name_length) +
                                       (t.chunk.name_length == 1 ? " character, cut off" : " characters, cut off")
                                 : t.chunk.stored_name.size() == 1 ? " character" : " characters") + ")";
        if (is_automatic_path(t.chunk.stored_name))
            o += ", automatic path of \"" + shown(utf8_from_cp437(base_name(t.chunk.stored_name))) + "\"";
        else
            o += ", base name \"" + shown(utf8_from_cp437(base_name(t.chunk.stored_name))) + "\"";
        o += "\n";
    }
    for (const FoundDesc& d : l.descs) {
        o += "  DESC chunk at " + u(d.offset) + ": ";
        // With the field itself cut off there is no value to set against the marker rule, so the
        // line ends here.
        if (d.size_cut) {
            o += "desc_size cut off by the end of the file\n";
            continue;
        }
        o += "desc_size " + u(d.desc_size);
        if (d.marker_found) o += ", marker at " + u(d.marker) + ": the rule says " + i(d.size);
        else o += ", no marker before the end: the rule says length - 36 = " + i(d.size);
        o += desc_agrees(d) ? " (agrees)\n" : " (disagrees)\n";
    }
    o += "  verdict: " + verdict_text(c) + "\n";
    return o;
}

// The null is bare, without quotes, so that a reader of the JSON can tell a missing field from a
// size of 0.
std::string json_null_or(bool has, uint64_t v) { return has ? u(v) : "null"; }

std::string json_report(const std::string& file, const Checked& c) {
    const TextureListing& l = c.listing;
    // A header field beyond the end of the file gives null for its size and false for its
    // agreement. The && keeps the subtraction from being made for it.
    const bool outer = header_has(l, outer_size_offset), inner = header_has(l, inner_size_offset);
    std::string o = "{\"file\": " + json_string(file) + ", \"length\": " + u(l.length);
    o += ", \"header\": {\"outer_size\": " + json_null_or(outer, l.outer_size) +
         ", \"outer_size_agrees\": " + (outer && l.outer_size == l.length - outer_size_bias ? "true" : "false") +
         ", \"inner_size\": " + json_null_or(inner, l.inner_size) +
         ", \"inner_size_agrees\": " + (inner && l.inner_size == l.length - inner_size_bias ? "true" : "false") + "}";
    o += ", \"textures\": [";
    for (size_t k = 0; k < l.textures.size(); ++k) {
        const ListedTexture& t = l.textures[k];
        const std::string version(1, char(t.chunk.version_char));
        // The std::string around the separator is needed: two character literals cannot be added
        // to each other.
        o += std::string(k ? ", " : "") + "{\"offset\": " + u(t.chunk.offset) +
             ", \"version_char\": " + json_string(utf8_from_cp437(version)) +
             ", \"version\": " + json_string(t.chunk.version_char == '4' ? "4.0" : t.chunk.version_char == '3' ? "3.0" : "other") +
             ", \"name_offset\": " + u(name_offset_for(t.chunk.version_char)) +
             ", \"cut_before_name\": " + (t.cut_before_name ? "true" : "false");
        // A chunk cut off before its name has none of these members at all, so a reader must look
        // at cut_before_name first.
        if (!t.cut_before_name) {
            const uint32_t want = expected_chunk_size(t);
            o += ", \"chunk_size\": " + u(t.chunk.chunk_size) + ", \"chunk_size_expected\": " + u(want) +
                 ", \"chunk_size_agrees\": " + (t.chunk.chunk_size == want ? "true" : "false") +
                 ", \"name\": " + json_string(utf8_from_cp437(t.chunk.stored_name)) +
                 ", \"name_length\": " + u(t.chunk.name_length) +
                 ", \"name_cut\": " + (t.chunk.name_cut ? "true" : "false") +
                 ", \"automatic_path\": " + (is_automatic_path(t.chunk.stored_name) ? "true" : "false") +
                 ", \"base_name\": " + json_string(utf8_from_cp437(base_name(t.chunk.stored_name)));
        }
        o += "}";
    }
    o += "], \"descs\": [";
    for (size_t k = 0; k < l.descs.size(); ++k) {
        const FoundDesc& d = l.descs[k];
        o += std::string(k ? ", " : "") + "{\"offset\": " + u(d.offset) + ", \"size_cut\": " + (d.size_cut ? "true" : "false");
        if (!d.size_cut)
            o += ", \"desc_size\": " + u(d.desc_size) + ", \"marker\": " + json_null_or(d.marker_found, d.marker) +
                 ", \"desc_size_expected\": " + i(d.size) + ", \"desc_size_agrees\": " + (desc_agrees(d) ? "true" : "false");
        o += "}";
    }
    o += "], \"verdict\": {\"code\": " + u(uint64_t(c.code)) + ", \"sound\": " + (c.code == 0 ? "true" : "false") +
         ", \"text\": " + json_string(verdict_text(c)) + "}}";
    return o;
}

// A file that cannot be listed: the reason on standard error, and in the
// JSON document.
std::string refused(const std::string& file, const std::string& reason, bool json) {
    // Escaped whatever stdout_terminal says, as that flag speaks for standard output and this goes
    // to standard error.
    texture_files::put(2, "texlist: " + base::shown_name(file) + ": " + reason + "\n");
    // The empty string tells main to print nothing in text mode. In JSON the file still gets its
    // object, so the array has one for each file reached.
    return json ? "{\"file\": " + json_string(file) + ", \"error\": " + json_string(reason) + ", \"verdict\": {\"code\": 2}}" : "";
}

// A file is read through a mapping: one cut short while it is read faults
// there.  That is a file that cannot be read, not a crash.
void file_cut_short(int) {
    // Only write and _exit are used, as both may be called in a signal handler. Returning would
    // run the faulting read again. The 1 taken off the size is the closing zero byte.
    static const char message[] = "texlist: a file was cut short while it was read\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(2);
}

} // namespace

int main(int argc, char** argv) {
    // With the signal ignored, a reader that goes away makes the write fail, and the run ends
    // through out_ok below instead of being killed.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGBUS, file_cut_short);
    // Static to keep 256 KiB off the stack. It is used again for each file, which works because
    // they are scanned one after another.
    static uint8_t buffer[scan_buffer];
    static const command_line::Option options[] = {{"json"}};
    command_line::Parsed parsed;
    if (auto answered = command_line::read(tool, options, argc, argv, parsed)) return *answered;
    // --json is the only option in the table, so any option at all means it. A second option would
    // need a real lookup here.
    const bool json = !parsed.options.empty();
    if (parsed.operands.empty()) return command_line::usage_error(tool, "no texture file given");
    stdout_terminal = isatty(1);

    int code = 0;
    bool out_ok = true;
    if (json) out_ok = texture_files::put(1, "[");
    for (size_t k = 0; k < parsed.operands.size() && out_ok; ++k) {
        const std::string& file = parsed.operands[k];
        std::string report;
        // Stands for every refusal below, and is replaced only when a file has been listed and
        // checked.
        int file_code = 2;
        // not blocking: a FIFO is refused below, not waited on for a writer
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // Zeroed so that a failed fstat does not look like a folder and the message comes from
        // errno.
        struct stat st {};
        if (fd < 0) {
            report = refused(file, std::strerror(errno), json);
        } else if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            report = refused(file, S_ISDIR(st.st_mode) ? "is a folder" : std::strerror(errno), json);
        } else if (!S_ISREG(st.st_mode)) {
            report = refused(file, "not a regular file", json);
        } else {
            try {
                (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                // The mapping lives only inside this block, so it is gone before the descriptor is
                // closed. The report is built from the listing while it still exists.
                texture_files::MappedInput mapped(fd, uint64_t(st.st_size));
                Checked c = check(list_texture_file(mapped.stream(), uint64_t(st.st_size), buffer, scan_buffer));
                file_code = c.code;
                report = json ? json_report(file, c) : text_report(file, c);
            } catch (const texture_files::ReadFailure& e) {
                report = refused(file, std::string("cannot read: ") + std::strerror(e.error), json);
            }
        }
        if (fd >= 0) ::close(fd);
        // The highest code wins, not the latest: files giving 2, 10 and 0 end in 10.
        code = std::max(code, file_code);
        // The separator goes in front of each object, not behind it, so no comma is left over
        // after the last one.
        if (json) report = (k ? ",\n" : "\n") + report;
        if (!report.empty()) out_ok = texture_files::put(1, report);
    }
    // Skipped after a failed write, so that errno still holds that write's reason for the message
    // below.
    if (json && out_ok) out_ok = texture_files::put(1, "\n]\n");
    if (!out_ok) {
        texture_files::put(2, std::string("texlist: cannot write the listing: ") + std::strerror(errno) + "\n");
        return 1;
    }
    return code;
}
