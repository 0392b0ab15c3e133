// The buffered streams of a conversion job.
//
// The passes go through buffers of their own, but the bytes that reach the
// files, and the order in which writes, screen output and errors happen, are
// those of reading and writing one byte at a time: pending output is written
// before anything is shown, asked or read from the disk, so a job that fails
// (a full disk, say) leaves exactly the bytes the byte-wise procedure would
// have left.
//
// A stream knows its file only as a few calls with a context: texrenew's
// are the PC's DOS files (converter/files.h), the tools' the host's own.  A
// failing call raises its error (throws); the passes only let it through.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamFile {
    void* context = nullptr;
    // Up to count bytes from position on; fewer only at the end of the file.
    size_t (*read)(void* context, uint64_t position, uint8_t* dest, size_t count) = nullptr;
    // All count bytes at position.  None: the bytes go nowhere (a dry run
    // that only follows the positions).
    void (*write)(void* context, uint64_t position, const uint8_t* src, size_t count) = nullptr;
    // Where the file can be read in place (a mapping of it): the bytes from
    // position on, `available` of them (0 at the end).  None: reads go into
    // the stream's buffer.  A view at or past the end tells the file that
    // the stream is done with it.
    const uint8_t* (*view)(void* context, uint64_t position, size_t& available) = nullptr;
};

// Reads a file from a position on, through a buffer (or the file's view).
struct InputStream {
    StreamFile file;
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    uint64_t start = 0;   // file position of buffer[0]
    size_t length = 0;    // bytes in the buffer
    size_t index = 0;     // next byte to take
    struct OutputStream* drain_first = nullptr; // written out before every read from the disk

    uint64_t position() const { return start + index; }
    // Refills an exhausted buffer; false at the end of the file.
    bool fill();
    // The next byte, or -1 at the end of the file.
    int get();
    void seek(uint64_t position);
};

// Writes a file through a buffer; a seek writes out what is pending first.
struct OutputStream {
    StreamFile file;
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    uint64_t start = 0;  // file position of buffer[0]
    size_t length = 0;

    uint64_t position() const { return start + length; }
    void write(const uint8_t* bytes, size_t count);
    void put(uint8_t byte);
    void flush();
    void seek(uint64_t position);
};

// The value as 4 bytes, most significant first, at the stream's position.
// A value outside 0 to 4294967295 is an error of kind other, raised before
// any byte is written.
void write_be32(OutputStream& out, int64_t value);
