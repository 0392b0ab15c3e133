// What texlist and texrename share: texrenew's texture core on the host's
// own files, and the stored names' code page 437 on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "converter/streams.h"

namespace texture_files {

// Thrown by the host's streams: the errno of a read or a write that failed.
struct ReadFailure {
    int error;
};
struct WriteFailure {
    int error;
};

// A stream on an open descriptor (pread and pwrite: the descriptor's own
// position is never used).  `fd` must outlive the stream.
StreamFile host_stream_file(const int& fd);
// The same for reading alone: nothing is ever written through it.
StreamFile host_input_file(const int& fd);

// A file written to be on the disk at its end: what has been written is
// handed to the disk as it goes (every few megabytes, without waiting), so
// that the closing fsync finds little left to write.
class WrittenAhead {
public:
    explicit WrittenAhead(int fd) : fd_(fd) {}
    StreamFile stream();

private:
    static void write(void* context, uint64_t position, const uint8_t* src, size_t count);
    static size_t read(void* context, uint64_t position, uint8_t* dest, size_t count);
    int fd_;
    uint64_t handed_from_ = 0; // the file's bytes from here on not yet handed to the disk
};

// A file read in place: a window of it mapped at a time (never the whole
// file), its pages mapped at once; reads through its stream never copy.
// One stream on one thread.
class MappedInput {
public:
    MappedInput(int fd, uint64_t length) : fd_(fd), length_(length) {}
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput();
    StreamFile stream();

private:
    static const uint8_t* view(void* context, uint64_t position, size_t& available);
    static size_t read(void* context, uint64_t position, uint8_t* dest, size_t count);
    int fd_;
    uint64_t length_;
    uint8_t* base_ = nullptr;
    uint64_t start_ = 0;
    size_t size_ = 0;
};

// Stored names are code page 437: as Unicode in UTF-8, control codes kept
// as they are (the escaping of what is shown does the rest).
std::string utf8_from_cp437(std::string_view stored);

// Text typed or given as UTF-8, as texrenew's keyboard takes it from a pipe:
// each character as its code page 437 byte, and a byte that is no UTF-8 as
// it is.  False, with `refused` the character, for a character that code
// page 437 lacks or a control character (which the dialogue would take for
// an editing key).
bool cp437_from_utf8(std::string_view typed, std::string& out, std::string& refused);

// A JSON string of a name or of UTF-8 text: its characters as they are, the
// controls escaped, and a byte that is no UTF-8 as the lone surrogate
// U+DC00 + byte, so that the name read back is the same bytes.
std::string json_string(std::string_view text);

// Standard output or error through base::write_all; false when the reader
// has gone (SIGPIPE is ignored) or the write failed.
bool put(int fd, std::string_view text);

}  // namespace texture_files
