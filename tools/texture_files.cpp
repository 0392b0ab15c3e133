/*
 * Gives the texture core its byte streams on open descriptors and converts names between code page
 * 437, UTF-8 and JSON. A stream is a context pointer with plain functions, so the static members
 * cast the context back to their object and end in the same pread and pwrite loops, which throw
 * the errno on failure. The writing class also starts write-back as it goes, and the mapped one
 * lends out pointers into a sliding window. Both name conversions share one table, built on first
 * use.
 */
#include "tools/texture_files.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/posix_write.h"
#include "base/shown_name.h"
#include "base/utf8.h"

namespace texture_files {

namespace {

// A count shorter than asked for means the end of the file, since partial reads are continued and
// errors thrown.
size_t read_at(void* context, uint64_t position, uint8_t* dest, size_t count) {
    const int fd = *static_cast<const int*>(context);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, dest + done, count - done, off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ReadFailure{errno};
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

void write_at(void* context, uint64_t position, const uint8_t* src, size_t count) {
    const int fd = *static_cast<const int*>(context);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, src + done, count - done, off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes would repeat forever here, so it is reported as a full disk.
        if (n <= 0) throw WriteFailure{n == 0 ? ENOSPC : errno};
        done += size_t(n);
    }
}

// Code page 437 as the C library knows it, one character at a time.
struct Cp437 {
    char32_t unicode[256] = {};
    Cp437() {
        iconv_t cd = iconv_open("UTF-32LE", "CP437");
        for (int code = 0; code < 256; ++code) {
            // The upper half starts as U+FFFD and keeps it wherever iconv is unavailable or gives
            // no full four-byte character.
            unicode[code] = char32_t(code < 0x80 ? code : 0xFFFD);
            if (cd == iconv_t(-1) || code < 0x80) continue;
            char in = char(code);
            uint8_t out[4] = {};
            char* ip = &in;
            char* op = reinterpret_cast<char*>(out);
            size_t il = 1, ol = 4;
            // UTF-32LE puts the low byte first: code 0x80 comes out as C7 00 00 00, which is
            // U+00C7.
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == 0)
                unicode[code] = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
        }
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
};

const Cp437& cp437() {
    static const Cp437 table;
    return table;
}

} // namespace

constexpr uint64_t written_ahead = uint64_t(8) << 20;

StreamFile WrittenAhead::stream() { return {this, read, write, nullptr}; }

size_t WrittenAhead::read(void* context, uint64_t position, uint8_t* dest, size_t count) {
    return read_at(&static_cast<WrittenAhead*>(context)->fd_, position, dest, count);
}

void WrittenAhead::write(void* context, uint64_t position, const uint8_t* src, size_t count) {
    auto& w = *static_cast<WrittenAhead*>(context);
    write_at(&w.fd_, position, src, count);
    const uint64_t end = position + count;
    // With writes of 1 MiB from position 0, nothing is started until the end reaches 8 MiB; then
    // bytes 0 to 8 MiB go and the count begins again there. A later write behind that mark does
    // not move it back.
    if (end >= w.handed_from_ + written_ahead) {
        // a start only: a file that cannot (a device, a FIFO's scratch) is no matter
        (void)::sync_file_range(w.fd_, off64_t(w.handed_from_), off64_t(end - w.handed_from_), SYNC_FILE_RANGE_WRITE);
        w.handed_from_ = end;
    }
}

constexpr uint64_t mapped_window = uint64_t(4) << 20;

MappedInput::~MappedInput() {
    if (base_) ::munmap(base_, size_);
}

StreamFile MappedInput::stream() {
    StreamFile f;
    f.context = this;
    f.read = read;
    f.view = view;
    return f;
}

size_t MappedInput::read(void* context, uint64_t position, uint8_t* dest, size_t count) {
    return read_at(&static_cast<MappedInput*>(context)->fd_, position, dest, count);
}

const uint8_t* MappedInput::view(void* context, uint64_t position, size_t& available) {
    auto& m = *static_cast<MappedInput*>(context);
    available = 0;
    // At or past the end the pointer may be null or unrelated to the position; only the zero in
    // `available` counts.
    if (position >= m.length_) return m.base_;
    // Moving to another window unmaps the old one, so a pointer from an earlier call is dead after
    // this.
    if (!m.base_ || position < m.start_ || position >= m.start_ + m.size_) {
        if (m.base_) ::munmap(m.base_, m.size_);
        // Cleared before mapping, so that a failed mmap leaves the destructor nothing to unmap
        // twice.
        m.base_ = nullptr;
        // The mask needs a window that is a power of two, and mmap an offset on a page boundary.
        // In a 6 MiB file position 5 MiB gives start 4 MiB, size 2 MiB and 1 MiB available.
        m.start_ = position & ~(mapped_window - 1);
        m.size_ = size_t(std::min<uint64_t>(mapped_window, m.length_ - m.start_));
        void* p = ::mmap(nullptr, m.size_, PROT_READ, MAP_SHARED | MAP_POPULATE, m.fd_, off_t(m.start_));
        if (p == MAP_FAILED) throw ReadFailure{errno};
        m.base_ = static_cast<uint8_t*>(p);
    }
    // Counted to the end of the window, not of the file: a caller wanting more asks again at the
    // next position.
    available = size_t(m.start_ + m.size_ - position);
    return m.base_ + (position - m.start_);
}

// The context is the address of the caller's own variable; the cast only fits the field's type, as
// the loops read it as const.
StreamFile host_stream_file(const int& fd) { return {const_cast<int*>(&fd), read_at, write_at}; }
StreamFile host_input_file(const int& fd) { return {const_cast<int*>(&fd), read_at, nullptr}; }

std::string utf8_from_cp437(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    // Through uint8_t because a plain char may be negative from 0x80 up and would index before the
    // table.
    for (char c : stored) base::append_utf8(out, cp437().unicode[uint8_t(c)]);
    return out;
}

bool cp437_from_utf8(std::string_view typed, std::string& out, std::string& refused) {
    out.clear();
    for (size_t at = 0; at < typed.size();) {
        char32_t c = 0;
        size_t n = base::utf8_sequence(typed, at, c);
        if (n == 0) { // no UTF-8: the byte itself, as the keyboard takes it
            out += typed[at++];
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            refused = std::string(typed.substr(at, n));
            return false;
        }
        if (c < 0x80) {
            out += char(c);
        } else {
            // Only the upper half is searched, ASCII having been taken above: U+00E9 is found at
            // 0x82. On a refusal `out` keeps what was converted before it.
            int code = 0x80;
            while (code < 0x100 && cp437().unicode[code] != c) ++code;
            if (code == 0x100) {
                refused = std::string(typed.substr(at, n));
                return false;
            }
            out += char(code);
        }
        at += n;
    }
    return true;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        char32_t point = 0;
        const size_t n = base::utf8_sequence(text, at, point);
        char buf[8];
        if (n == 0) {
            // a file name is bytes: one that is no UTF-8 goes as the lone
            // surrogate U+DC00 + byte, which a file system's reader (Python's
            // os.fsencode) turns back into that byte
            std::snprintf(buf, sizeof buf, "\\u%04X", 0xDC00u + c);
            out += buf;
            ++at;
            continue;
        }
        // The first byte decides, as bytes of longer UTF-8 sequences are all 0x80 or above.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
            // C0 and C1 controls: a terminal the document is shown on may act on them
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(point));
            out += buf;
        } else {
            out.append(text.substr(at, n));
        }
        at += n;
    }
    return out + "\"";
}

bool put(int fd, std::string_view text) { return base::write_all(fd, text); }

}  // namespace texture_files
