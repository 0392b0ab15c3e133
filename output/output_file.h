// How every program here writes a file the user names, so that nothing the
// user owns is replaced by what it was not:
// - a name that is a symbolic link is followed to the file it leads to, and
//   that file is the one replaced; the link stays a link.  A link that leads
//   nowhere is written through: the file it names is made.
// - a regular file (or none) is written aside, in the folder of the file it
//   will replace, and renamed over it once complete; the new file keeps the
//   old one's mode, and its owner and group where the writer may set them.
//   Other hard links to the old file keep the old contents.
// - anything else (a device, a FIFO) is written straight into: no file is
//   made beside it and nothing is renamed over it.
// Nothing of the project below it: the machine and the tools both use it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace output {

enum class Kind {
    missing,   // nothing there yet (a link that leads nowhere included)
    regular,   // a regular file, replaced by renaming a new one over it
    directory, // never written
    other,     // a device, a FIFO, a socket: written straight into
};

// What writing to a named path writes to.
struct Destination {
    std::string path; // the named path, or where its links lead
    Kind kind = Kind::missing;
    struct stat status {}; // of `path`, when it is there
    int error = 0;         // errno when the path cannot be followed (a loop, a folder on the way missing)
};

Destination find_destination(const std::string& named);
// The folder a path lies in: "." for a bare name, "/" for one under the root.
std::string folder_of(const std::string& path);

// The file behind `fd`, about to replace d's file, takes its mode (and its
// owner and group, where the writer may set them); for a new file, the mode
// an ordinary new file gets under the umask.
void take_attributes(int fd, const Destination& d);
// `aside` takes d's path in one step, and the new name is on the disk.
// false with errno set when the rename fails.
bool put_in_place(const std::string& aside, const Destination& d);

// Writes all of `bytes`; false with errno set when the file refuses them.  A
// reader that leaves a FIFO is a refusal (EPIPE), not the end of the
// program.
bool write_all(int fd, const void* bytes, size_t size);

// A program that removes its temporaries when a signal ends it learns of
// each one here: `made` as the file appears, `gone` once it is renamed or
// removed.  Both run outside any signal handler.
using TemporaryNote = void (*)(const std::string& path);
void watch_temporaries(TemporaryNote made, TemporaryNote gone);
void note_temporary_made(const std::string& path);
void note_temporary_gone(const std::string& path);

// One output written under the rule above.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { abandon(); }

    // Ready to take bytes; false with error() set when it cannot be.
    bool open(const std::string& named);
    bool write(const void* bytes, size_t size);
    // The output complete under its name; false with error() set.
    bool commit();
    // Nothing of an unfinished output is left (what went into a device
    // stays there).
    void abandon();

    int error() const { return error_; }
    bool straight() const { return straight_; }
    // The file written aside, "" when there is none.
    const std::string& aside() const { return aside_; }

private:
    Destination destination_;
    std::string aside_;
    int fd_ = -1;
    int error_ = 0;
    bool straight_ = false;
};

// A whole file written under the rule; false with errno set.
bool write_whole_file(const std::string& named, const void* bytes, size_t size);

} // namespace output
