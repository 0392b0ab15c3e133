// The reference conversion of a texture file: the procedure followed
// literally, one byte at a time, on bytes in memory.  The tests and the
// conversion's fuzz target hold texrenew's buffered passes against it; it is
// a library of its own so that the fuzz target sees it and nothing else of
// the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "converter/texture_format.h"

namespace tex_reference {

using Bytes = std::vector<uint8_t>;

enum class Outcome { completed, other_error, keys_ended };

struct ModelResult {
    Outcome outcome = Outcome::completed;
    Bytes output;
    std::vector<std::string> reports; // "    Found a V4.0 texture : " + old name
    size_t names_asked = 0;
};

// The conversion of `input`, one byte at a time as the procedure reads, with
// `typed` as the answers to the new-name question and a disk that holds
// `disk_full_after` bytes written in all (negative: no limit).
class ReferenceConversion {
public:
    ReferenceConversion(const Bytes& input, std::vector<std::string> typed, bool auto_paths,
                        int64_t disk_full_after = -1)
        : in_(input), typed_(std::move(typed)), auto_paths_(auto_paths), room_(disk_full_after) {
        out_.reserve(input.size() + 64);
    }

    ModelResult run() {
        try {
            renaming_pass();
            header_sizes();
            desc_pass();
        } catch (Outcome o) {
            result_.outcome = o;
        }
        result_.output = out_;
        return result_;
    }

private:
    const Bytes& in_;
    std::vector<std::string> typed_;
    bool auto_paths_;
    int64_t room_;
    Bytes out_;
    size_t in_pos_ = 0, out_pos_ = 0;
    ModelResult result_;

    static bool is(uint8_t b, char upper) { return b == uint8_t(upper) || b == uint8_t(upper + 32); }

    void write_byte(uint8_t b) {
        if (room_ == 0) throw Outcome::other_error; // the disk is full
        if (room_ > 0) --room_;
        if (out_pos_ >= out_.size()) out_.resize(out_pos_ + 1);
        out_[out_pos_++] = b;
    }
    void write_be32(int64_t v) {
        if (v < 0 || v > 0xFFFFFFFFll) throw Outcome::other_error;
        for (int s = 24; s >= 0; s -= 8) write_byte(uint8_t(uint32_t(v) >> s));
    }
    int read_in() { return in_pos_ < in_.size() ? in_[in_pos_++] : -1; }

    void renaming_pass() {
        uint8_t w[3] = {};
        size_t seen = 0;
        while (in_pos_ < in_.size()) {
            uint8_t b = in_[in_pos_++];
            write_byte(b);
            w[0] = w[1];
            w[1] = w[2];
            w[2] = b;
            ++seen;
            if (seen >= 3 && is(w[0], 'T') && is(w[1], 'X') && is(w[2], 'T')) texture_chunk();
        }
    }

    void texture_chunk() {
        int v = read_in();
        if (v < 0) throw Outcome::other_error;
        write_byte(uint8_t(v));
        std::string report = "    Found a V";
        report.push_back(char(v));
        report += ".0 texture : ";
        uint32_t no = name_offset_for(uint8_t(v));
        for (uint32_t i = 0; i < no; ++i) {
            int c = read_in();
            if (c < 0) throw Outcome::other_error;
            write_byte(uint8_t(c));
        }
        int len = read_in();
        if (len < 0) throw Outcome::other_error;
        std::string old;
        for (int i = 0; i < len; ++i) {
            int c = read_in();
            if (c < 0) break;
            old.push_back(char(c));
        }
        if ((1 + old.size()) % 2) read_in();
        result_.reports.push_back(report + old);
        if (result_.names_asked >= typed_.size()) throw Outcome::keys_ended;
        std::string name = build_stored_name(typed_[result_.names_asked++], auto_paths_);
        if (name.size() > 255) throw Outcome::other_error;
        write_byte(uint8_t(name.size()));
        for (char c : name) write_byte(uint8_t(c));
        uint32_t f = uint32_t(1 + name.size());
        if (f % 2) {
            write_byte(0);
            ++f;
        }
        size_t p = out_pos_;
        out_pos_ = p - f - no;
        write_be32(int64_t(no) - 4 + f);
        out_pos_ = p;
    }

    void header_sizes() {
        int64_t length = int64_t(out_.size());
        out_pos_ = 4;
        write_be32(length - 8);
        out_pos_ = 16;
        write_be32(length - 20);
    }

    void desc_pass() {
        const size_t length = out_.size();
        size_t pos = 0;
        uint8_t w[4] = {};
        size_t seen = 0;
        while (pos < length) {
            uint8_t b = out_[pos++];
            std::memmove(w, w + 1, 3);
            w[3] = b;
            ++seen;
            if (!(seen >= 4 && is(w[0], 'D') && is(w[1], 'E') && is(w[2], 'S') && is(w[3], 'C'))) continue;
            size_t r = pos;
            // a size field that the end of the file cuts off is an error
            if (length - r < 4) throw Outcome::other_error;
            pos += 4;
            uint8_t m[3] = {};
            size_t mseen = 0, count = 0;
            bool found = false;
            while (pos < length && !found) {
                m[0] = m[1];
                m[1] = m[2];
                m[2] = out_[pos++];
                ++mseen;
                ++count;
                found = mseen >= 3 && is(m[0], 'P') && is(m[1], 'R') && is(m[2], 'P');
            }
            int64_t size = found ? int64_t(count) + 13 : int64_t(length) - 36;
            size_t u = pos;
            out_pos_ = r;
            write_be32(size);
            pos = u + 13;
        }
    }
};

} // namespace tex_reference
