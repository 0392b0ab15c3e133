#include "tools/texture_files.h"

#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdio>

#include "base/posix_write.h"
#include "base/shown_name.h"
#include "base/utf8.h"

namespace texture_files {

namespace {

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
            unicode[code] = char32_t(code < 0x80 ? code : 0xFFFD);
            if (cd == iconv_t(-1) || code < 0x80) continue;
            char in = char(code);
            uint8_t out[4] = {};
            char* ip = &in;
            char* op = reinterpret_cast<char*>(out);
            size_t il = 1, ol = 4;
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

constexpr uint64_t mapped_window = uint64_t(2) << 20;
constexpr uint64_t done_reading = ~uint64_t(0);

struct SharedMapping::State {
    std::atomic<uint64_t> at[2] = {0, 0}; // the window each stream is in
    std::mutex lock;
    uint64_t present_to = 0;  // windows made present so far
    uint64_t released_to = 0; // windows released so far
};

SharedMapping::SharedMapping(int fd, uint64_t length, int readers) : fd_(fd), length_(length), state_(new State) {
    readers_[0] = {this, 0};
    readers_[1] = {this, 1};
    if (readers < 2) state_->at[1].store(done_reading);
    if (length_ == 0) return;
    void* p = ::mmap(nullptr, size_t(length_), PROT_READ, MAP_SHARED, fd_, 0);
    if (p != MAP_FAILED) base_ = static_cast<uint8_t*>(p);
}

SharedMapping::~SharedMapping() {
    if (base_) ::munmap(base_, size_t(length_));
    delete state_;
}

StreamFile SharedMapping::stream(int reader) {
    StreamFile f;
    f.context = &readers_[reader];
    f.read = read;
    if (base_) f.view = view;
    return f;
}

size_t SharedMapping::read(void* context, uint64_t position, uint8_t* dest, size_t count) {
    return read_at(&static_cast<Reader*>(context)->mapping->fd_, position, dest, count);
}

const uint8_t* SharedMapping::view(void* context, uint64_t position, size_t& available) {
    const Reader& r = *static_cast<Reader*>(context);
    SharedMapping& m = *r.mapping;
    State& s = *m.state_;
    available = 0;
    if (position >= m.length_) {
        s.at[r.index].store(done_reading);
        s.at[r.index].notify_all();
        return m.base_;
    }
    const uint64_t window = position & ~(mapped_window - 1);
    const uint64_t window_end = std::min(m.length_, window + mapped_window);
    s.at[r.index].store(window);
    s.at[r.index].notify_all();
    // the other stream no more than a window behind
    std::atomic<uint64_t>& other = s.at[1 - r.index];
    for (uint64_t o = other.load(); o != done_reading && o + mapped_window < window; o = other.load()) other.wait(o);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.present_to < window_end) {
            const uint64_t from = std::max(s.present_to, window);
            // present now (a refusal leaves the pages to come at their first touch)
            (void)::madvise(m.base_ + from, size_t(window_end - from), MADV_POPULATE_READ);
            s.present_to = window_end;
        }
        // what both have left behind is released (the page cache keeps it)
        const uint64_t a = s.at[0].load(), b = s.at[1].load();
        const uint64_t behind = std::min(a, b);
        if (behind != done_reading && behind > s.released_to + mapped_window) {
            const uint64_t to = behind - mapped_window;
            (void)::madvise(m.base_ + s.released_to, size_t(to - s.released_to), MADV_DONTNEED);
            s.released_to = to;
        }
    }
    available = size_t(window_end - position);
    return m.base_ + position;
}

StreamFile host_stream_file(const int& fd) { return {const_cast<int*>(&fd), read_at, write_at}; }
StreamFile host_input_file(const int& fd) { return {const_cast<int*>(&fd), read_at, nullptr}; }

std::string utf8_from_cp437(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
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
    const std::string valid = base::valid_utf8(text) ? std::string(text) : base::shown_name(text);
    std::string out = "\"";
    for (char ch : valid) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

bool put(int fd, std::string_view text) { return base::write_all(fd, text); }

}  // namespace texture_files
