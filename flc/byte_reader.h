// A reader over untrusted bytes that stops at their end and says so: every
// read past the end gives 0 and clears ok, so a decoder can cut damaged data
// short without ever touching a byte outside its chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "flc/byte_order.h"

namespace flc {

struct ByteReader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    explicit ByteReader(std::span<const uint8_t> bytes) : p(bytes.data()), end(bytes.data() + bytes.size()) {}

    size_t left() const { return size_t(end - p); }
    bool has(size_t n) const { return left() >= n; }

    uint8_t u8() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    int8_t s8() { return int8_t(u8()); }
    uint16_t u16() {
        if (!has(2)) {
            ok = false;
            p = end;
            return 0;
        }
        const uint16_t v = flc_u16(p);
        p += 2;
        return v;
    }
    uint32_t u32() {
        if (!has(4)) {
            ok = false;
            p = end;
            return 0;
        }
        const uint32_t v = flc_u32(p);
        p += 4;
        return v;
    }
    // n bytes in place, or nullptr (and ok cleared) when fewer are left
    const uint8_t* take(size_t n) {
        if (!has(n)) {
            ok = false;
            p = end;
            return nullptr;
        }
        const uint8_t* q = p;
        p += n;
        return q;
    }
    void skip(size_t n) {
        if (!has(n)) {
            ok = false;
            p = end;
            return;
        }
        p += n;
    }
};

} // namespace flc
