// texrenew's conversion without the screen:
// texrename IN OUT [--path | --no-path] (NAME... | --names=FILE | --map=OLD=NEW ...)
//
// The new names come in chunk order (NAME... or the lines of FILE), or as
// renamings of the chunks whose stored name or base name is OLD.  The input
// is scanned first, as texlist scans it, so that a job that does not fit the
// file (a count of names that differs from its texture chunks, a chunk cut
// off before its name, a file too short for its header) is refused before
// anything is written.  The conversion is texrenew's own (the same passes,
// the same name rule), and OUT is written as every output is
// (output/output_file.h): aside and renamed over it, links followed, a
// device or FIFO written into, the old mode kept.  Exit code: 0 done, 1 a
// write error, 2 usage, 10 an input it cannot use.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/shown_name.h"
#include "converter/error_trap.h"
#include "converter/texture_conversion.h"
#include "converter/texture_format.h"
#include "converter/texture_listing.h"
#include "output/output_file.h"
#include "tools/command_line.h"
#include "tools/texture_files.h"

namespace {

using texture_files::put;

const char usage[] =
    "Usage:  texrename IN OUT [--path | --no-path] (NAME... | --names=FILE | --map=OLD=NEW ...)\n"
    "\ttexrenew's conversion of the texture file IN into OUT, without the screen\n"
    "\tNAME...           the new names, one for each texture chunk, in order\n"
    "\t--names=FILE      the new names as the lines of FILE (- for standard input)\n"
    "\t--map=OLD=NEW     the chunks whose stored name, or its base name, is OLD\n"
    "\t                  are named NEW; every other name stays (repeatable)\n"
    "\t--path            each new name gets the automatic path, as the dialogue's \"y\"\n"
    "\t--no-path         the new names as given (the default)\n"
    "\texit code 0 done, 1 a write error, 2 usage, 10 an input it cannot use\n";

const command_line::Tool tool{"texrename", usage};

constexpr size_t buffer_bytes = size_t(1) << 20;

std::string shown(std::string_view name) { return base::shown_name(name); }

int say(int code, const std::string& message) {
    put(2, "texrename: " + message + "\n");
    return code;
}

struct Mapping {
    std::string old_name; // code page 437
    std::string new_name; // the stored name it becomes
    std::string typed;    // as given, for messages
    bool used = false;
};

struct Job {
    bool by_map = false;
    std::vector<std::string> stored; // in chunk order, when not by map
    std::vector<Mapping> maps;
    size_t next = 0;
};

// The stored name a given name makes, or a refusal (exit code 2).
bool stored_name_of(const std::string& given, bool auto_paths, std::string& stored, std::string& reason) {
    std::string typed, bad;
    if (!texture_files::cp437_from_utf8(given, typed, bad)) {
        reason = "new name \"" + shown(given) + "\": \"" + shown(bad) + "\" is no character of code page 437";
        return false;
    }
    stored = build_stored_name(typed, auto_paths);
    if (stored.size() > max_stored_name) {
        reason = "new name \"" + shown(given) + "\" makes a stored name of " + std::to_string(stored.size()) +
                 " characters: " + std::to_string(max_stored_name) + " at most";
        return false;
    }
    return true;
}

void no_report(void*, uint64_t, uint8_t) {}

std::string next_name(void* context, const FoundTexture& chunk) {
    Job& job = *static_cast<Job*>(context);
    if (!job.by_map) return job.stored.at(job.next++);
    for (Mapping& m : job.maps)
        if (chunk.stored_name == m.old_name || std::string(base_name(chunk.stored_name)) == m.old_name) {
            m.used = true;
            return m.new_name;
        }
    return chunk.stored_name;
}

// Lines of a names file: LF or CR LF ends each; a last line without one
// counts too.
bool read_lines(const std::string& file, std::vector<std::string>& lines, std::string& reason) {
    const bool from_stdin = file == "-";
    const int fd = from_stdin ? 0 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return reason = std::strerror(errno), false;
    std::string all;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            if (!from_stdin) ::close(fd);
            return false;
        }
        if (n == 0) break;
        all.append(buffer, size_t(n));
    }
    if (!from_stdin) ::close(fd);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return true;
}

// A file that holds the output for a device or a FIFO until it is complete.
int scratch_file() {
    const char* tmp = std::getenv("TMPDIR");
    int fd = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = memfd_create("texrename-output", MFD_CLOEXEC);
    return fd;
}

// A signal that ends the program takes the file written aside with it.
char aside_path[4096];
volatile sig_atomic_t aside_there = 0;

void aside_made(const std::string& path) {
    if (path.size() >= sizeof aside_path) return;
    std::memcpy(aside_path, path.c_str(), path.size() + 1);
    aside_there = 1;
}
void aside_gone(const std::string&) { aside_there = 0; }

// The input is read through a mapping: one cut short while it is read
// faults there.  That is an input that cannot be used, not a crash.
void input_cut_short(int) {
    if (aside_there) ::unlink(aside_path);
    static const char message[] = "texrename: the input was cut short while it was read\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(10);
}

void end_by_signal(int signal_number) {
    if (aside_there) ::unlink(aside_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The job the command line asks for, IN and OUT; an exit code when it is
// refused.
std::optional<int> read_job(int argc, char** argv, Job& job, std::string& in_path, std::string& out_path) {
    static const command_line::Option options[] = {
        {"path"}, {"no-path"}, {"names", 0, true}, {"map", 0, true}};
    command_line::Parsed parsed;
    if (auto answered = command_line::read(tool, options, argc, argv, parsed)) return *answered;

    bool auto_paths = false;
    std::string names_file;
    bool names_given = false;
    std::vector<std::string> map_args;
    for (const command_line::Given& g : parsed.options) {
        if (g.name == "path") auto_paths = true;
        else if (g.name == "no-path") auto_paths = false;
        else if (g.name == "names") {
            if (names_given) return command_line::usage_error(tool, "--names given twice");
            names_given = true;
            names_file = g.value;
        } else if (g.name == "map") map_args.push_back(g.value);
    }
    if (parsed.operands.size() < 2) return command_line::usage_error(tool, "IN and OUT are both needed");
    in_path = parsed.operands[0];
    out_path = parsed.operands[1];
    const std::vector<std::string> name_args(parsed.operands.begin() + 2, parsed.operands.end());
    const int sources = int(!name_args.empty()) + int(names_given) + int(!map_args.empty());
    if (sources == 0)
        return command_line::usage_error(tool, "no new names: give NAME..., --names=FILE or --map=OLD=NEW");
    if (sources > 1)
        return command_line::usage_error(tool, "NAME..., --names and --map do not go together: give one of them");

    std::string reason;
    if (!map_args.empty()) {
        job.by_map = true;
        for (const std::string& arg : map_args) {
            const size_t eq = arg.find('=');
            if (eq == std::string::npos)
                return command_line::usage_error(tool, "--map=" + shown(arg) + ": OLD=NEW wanted");
            Mapping m;
            m.typed = arg.substr(0, eq);
            std::string bad;
            if (!texture_files::cp437_from_utf8(m.typed, m.old_name, bad))
                return say(2, "--map: \"" + shown(m.typed) + "\": \"" + shown(bad) + "\" is no character of code page 437");
            for (const Mapping& earlier : job.maps)
                if (earlier.old_name == m.old_name)
                    return command_line::usage_error(tool, "--map: \"" + shown(m.typed) + "\" is given twice");
            if (!stored_name_of(arg.substr(eq + 1), auto_paths, m.new_name, reason)) return say(2, reason);
            job.maps.push_back(std::move(m));
        }
    } else {
        std::vector<std::string> given = name_args;
        if (names_given && !read_lines(names_file, given, reason))
            return say(2, "cannot read the names file " + shown(names_file) + ": " + reason);
        for (const std::string& name : given) {
            std::string stored;
            if (!stored_name_of(name, auto_paths, stored, reason)) return say(2, reason);
            job.stored.push_back(std::move(stored));
        }
    }
    return std::nullopt;
}

// IN opened, and refused unless it is a regular file that can hold a
// texture file's header.
std::optional<int> open_input(const std::string& in_path, Descriptor& in, struct stat& in_status) {
    // not blocking: a FIFO is refused below, not waited on for a writer
    in.fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0) return say(10, "cannot read " + shown(in_path) + ": " + std::strerror(errno));
    if (fstat(in.fd, &in_status) != 0) return say(10, "cannot read " + shown(in_path) + ": " + std::strerror(errno));
    if (S_ISDIR(in_status.st_mode)) return say(10, shown(in_path) + " is a folder");
    if (!S_ISREG(in_status.st_mode)) return say(10, shown(in_path) + " is not a regular file");
    const uint64_t in_length = uint64_t(in_status.st_size);
    if (in_length < inner_size_offset + 4)
        return say(10, shown(in_path) + ": " + std::to_string(in_length) + (in_length == 1 ? " byte" : " bytes") +
                           ", too short for a texture file's header (20 bytes)");
    (void)posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::nullopt;
}

// The first read of IN: its texture chunks, and the job refused where it
// does not fit them.
std::optional<int> scan_input(const std::string& in_path, const Descriptor& in, uint64_t in_length, const Job& job,
                              uint8_t* input_buffer) {
    std::vector<ListedTexture> chunks;
    try {
        texture_files::MappedInput scanned(in.fd, in_length);
        chunks = list_texture_chunks(scanned.stream(), input_buffer, buffer_bytes);
    } catch (const texture_files::ReadFailure& e) {
        return say(10, "cannot read " + shown(in_path) + ": " + std::strerror(e.error));
    }
    if (chunks.empty()) return say(10, shown(in_path) + ": no texture chunk found: not a texture file?");
    if (chunks.back().cut_before_name)
        return say(10, shown(in_path) + ": the texture chunk at " + std::to_string(chunks.back().chunk.offset) +
                           " is cut off before its name");
    if (!job.by_map && job.stored.size() != chunks.size())
        return say(2, shown(in_path) + " holds " + std::to_string(chunks.size()) + " texture chunk" +
                          (chunks.size() == 1 ? "" : "s") + ", and " + std::to_string(job.stored.size()) +
                          " new name" + (job.stored.size() == 1 ? " was" : "s were") + " given");
    return std::nullopt;
}

// The second read of IN: converted into `work` (OUT's file aside, or for a
// device or FIFO a scratch file poured into OUT).  Throws the passes'
// failures.
void convert_into(const Descriptor& in, uint64_t in_length, const Descriptor& work, output::OutputFile& out, Job& job,
                  uint8_t* input_buffer, uint8_t* output_buffer) {
    // the input read in place: its long stretches go to the output from
    // the mapping itself
    texture_files::MappedInput mapped(in.fd, in_length);
    texture_files::WrittenAhead written(work.fd);
    OutputStream to{written.stream(), output_buffer, buffer_bytes};
    InputStream from{mapped.stream(), input_buffer, buffer_bytes, 0, 0, 0, &to};
    IdentifierPlaces places;
    const TextureNamer namer{&job, no_report, next_name};
    const uint64_t length = write_renamed_copy(from, to, places, namer);
    fix_desc_sizes(texture_files::host_stream_file(work.fd), length, places, input_buffer, buffer_bytes);
    if (!out.straight()) return;
    int fd = work.fd;
    for (uint64_t at = 0; at < length;) {
        const size_t n = texture_files::host_input_file(fd).read(&fd, at, output_buffer, buffer_bytes);
        if (n == 0) throw texture_files::ReadFailure{EIO};
        if (!out.write(output_buffer, n)) throw texture_files::WriteFailure{out.error()};
        at += n;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGBUS, input_cut_short);
    Job job;
    std::string in_path, out_path;
    if (const auto refused = read_job(argc, argv, job, in_path, out_path)) return *refused;

    // The input: read twice (the scan, then the conversion), never held whole.
    Descriptor in;
    struct stat in_status {};
    if (const auto refused = open_input(in_path, in, in_status)) return *refused;
    const uint64_t in_length = uint64_t(in_status.st_size);
    std::unique_ptr<uint8_t[]> input_buffer(new uint8_t[buffer_bytes]);
    std::unique_ptr<uint8_t[]> output_buffer(new uint8_t[buffer_bytes]);
    if (const auto refused = scan_input(in_path, in, in_length, job, input_buffer.get())) return *refused;

    // OUT: never the input itself, under any of its names.
    const output::Destination d = output::find_destination(out_path);
    if (d.kind == output::Kind::regular && d.status.st_dev == in_status.st_dev && d.status.st_ino == in_status.st_ino)
        return say(2, shown(out_path) + " is the input " + shown(in_path) + ": name another file");
    output::watch_temporaries(aside_made, aside_gone);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal_number, end_by_signal);
    output::OutputFile out;
    if (!out.open(out_path)) return say(1, "cannot write " + shown(out_path) + ": " + std::strerror(out.error()));

    Descriptor work;
    work.fd = out.straight() ? scratch_file() : ::open(out.aside().c_str(), O_RDWR | O_CLOEXEC);
    if (work.fd < 0) return say(1, "cannot write " + shown(out_path) + ": " + std::strerror(errno));
    try {
        convert_into(in, in_length, work, out, job, input_buffer.get(), output_buffer.get());
    } catch (const texture_files::ReadFailure& e) {
        out.abandon();
        return say(10, "cannot read " + shown(in_path) + ": " + std::strerror(e.error));
    } catch (const texture_files::WriteFailure& e) {
        out.abandon();
        // bytes written from the mapping of an input cut short are not there
        if (e.error == EFAULT) return say(10, "the input was cut short while it was read");
        return say(1, "cannot write " + shown(out_path) + ": " + std::strerror(e.error));
    } catch (const FileError&) {
        // the one refusal of the passes the scan cannot foresee: a new name
        // that makes "DESC" where the output ends
        out.abandon();
        return say(10, shown(in_path) + ": with these names the output ends inside a DESC chunk's size");
    }
    if (!out.commit()) return say(1, "cannot write " + shown(out_path) + ": " + std::strerror(out.error()));
    for (const Mapping& m : job.maps)
        if (!m.used) say(0, "note: no texture chunk of " + shown(in_path) + " is named \"" + shown(m.typed) + "\"");
    return 0;
}
