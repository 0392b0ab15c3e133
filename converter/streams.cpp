/*
 * Buffers the reading and writing of files that are reached only through callbacks. Input refills
 * once index reaches length, and first flushes the output linked as drain_first, which keeps disk
 * writes ahead of later reads. Output gathers bytes until the buffer is full, or until a flush or
 * seek.
 */
#include "converter/streams.h"

#include <algorithm>
#include <cstring>

#include "converter/error_trap.h"
#include "converter/texture_format.h"

bool InputStream::fill() {
    if (index < length) return true;
    // what the byte-wise procedure would have written before this read
    if (drain_first) drain_first->flush();
    start += length;
    length = 0;
    index = 0;
    if (file.view) {
        buffer = const_cast<uint8_t*>(file.view(file.context, start, length));
        return length > 0;
    }
    length = file.read(file.context, start, buffer, capacity);
    return length > 0;
}

int InputStream::get() {
    if (index == length && !fill()) return -1;
    return buffer[index++];
}

void InputStream::seek(uint64_t to) {
    // The end of the buffer counts as inside: with start 100 and length 50, a seek to 150 sets
    // index to 50 and the next get refills from there.
    if (to >= start && to <= start + length) {
        index = size_t(to - start);
        return;
    }
    start = to;
    length = 0;
    index = 0;
}

void OutputStream::write(const uint8_t* bytes, size_t count) {
    // A stream with capacity 0 always takes this branch; the loop below would never end for it, as
    // each step would copy 0 bytes.
    if (length == 0 && count >= capacity) {
        // a long run goes to the file as it is
        if (file.write) file.write(file.context, start, bytes, count);
        start += count;
        return;
    }
    while (count > 0) {
        if (length == capacity) flush();
        size_t n = std::min(count, capacity - length);
        std::memcpy(buffer + length, bytes, n);
        length += n;
        bytes += n;
        count -= n;
    }
}

void OutputStream::put(uint8_t byte) { write(&byte, 1); }

void OutputStream::flush() {
    if (length == 0) return;
    size_t n = length;
    if (file.write) file.write(file.context, start, buffer, n);
    length = 0;
    start += n;
}

void OutputStream::seek(uint64_t to) {
    flush();
    start = to;
}

void write_be32(OutputStream& out, int64_t value) {
    if (value < 0 || value > int64_t(0xFFFFFFFF)) raise_error(ErrorKind::other_error);
    uint8_t bytes[4];
    store_be32(bytes, uint32_t(value));
    out.write(bytes, 4);
}
