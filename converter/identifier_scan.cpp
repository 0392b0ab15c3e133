#include "converter/identifier_scan.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

template <int count> size_t next_candidate_plain(const uint8_t* data, size_t j, size_t n, const LetterPair* pairs) {
#ifdef __SSE2__
    const __m128i bit5 = _mm_set1_epi8(0x20);
    while (n - j >= 16) {
        __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j)), bit5);
        __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j - 1)), bit5);
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < count; ++k)
            any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(char(pairs[k].last))),
                                                  _mm_cmpeq_epi8(b, _mm_set1_epi8(char(pairs[k].before)))));
        if (unsigned hits = unsigned(_mm_movemask_epi8(any))) return j + size_t(__builtin_ctz(hits));
        j += 16;
    }
#endif
    for (; j < n; ++j)
        for (int k = 0; k < count; ++k)
            if (fold(data[j]) == pairs[k].last && fold(data[j - 1]) == pairs[k].before) return j;
    return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int count>
__attribute__((target("avx2"))) size_t next_candidate_avx2(const uint8_t* data, size_t j, size_t n,
                                                          const LetterPair* pairs) {
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    // 64 bytes a step, one test for both halves: a place is rare
    while (n - j >= 64) {
        const auto* at = reinterpret_cast<const __m256i*>(data + j);
        const auto* before = reinterpret_cast<const __m256i*>(data + j - 1);
        __m256i a0 = _mm256_or_si256(_mm256_loadu_si256(at), bit5);
        __m256i a1 = _mm256_or_si256(_mm256_loadu_si256(at + 1), bit5);
        __m256i b0 = _mm256_or_si256(_mm256_loadu_si256(before), bit5);
        __m256i b1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + 31)), bit5);
        __m256i any = _mm256_setzero_si256();
        for (int k = 0; k < count; ++k) {
            const __m256i last = _mm256_set1_epi8(char(pairs[k].last)), prior = _mm256_set1_epi8(char(pairs[k].before));
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(a0, last), _mm256_cmpeq_epi8(b0, prior)));
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(a1, last), _mm256_cmpeq_epi8(b1, prior)));
        }
        if (!_mm256_testz_si256(any, any)) break; // the 32-byte steps below find it
        j += 64;
    }
    while (n - j >= 32) {
        __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j)), bit5);
        __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j - 1)), bit5);
        __m256i any = _mm256_setzero_si256();
        for (int k = 0; k < count; ++k)
            any = _mm256_or_si256(any,
                                  _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(char(pairs[k].last))),
                                                   _mm256_cmpeq_epi8(b, _mm256_set1_epi8(char(pairs[k].before)))));
        if (uint32_t hits = uint32_t(_mm256_movemask_epi8(any))) return j + size_t(__builtin_ctz(hits));
        j += 32;
    }
    return next_candidate_plain<count>(data, j, n, pairs);
}
constexpr size_t prefetch_ahead = size_t(16) << 10;

// One load of 64 bytes a step: each letter's places as a mask, the one
// before carried from step to step.
template <int count>
__attribute__((target("avx512bw"))) size_t next_candidate_avx512(const uint8_t* data, size_t j, size_t n,
                                                                  const LetterPair* pairs) {
    const __m512i bit5 = _mm512_set1_epi8(0x20);
    uint64_t carry[count];
    for (int k = 0; k < count; ++k) carry[k] = fold(data[j - 1]) == pairs[k].before ? 1 : 0;
    while (n - j >= 64) {
        // the bytes further on asked for while these are sieved: a file
        // streams from memory faster than the prefetcher alone brings it
        _mm_prefetch(reinterpret_cast<const char*>(data + j + prefetch_ahead), _MM_HINT_T0);
        const __m512i a = _mm512_or_si512(_mm512_loadu_si512(data + j), bit5);
        uint64_t hits = 0;
        for (int k = 0; k < count; ++k) {
            const uint64_t last = _mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8(char(pairs[k].last)));
            const uint64_t prior = _mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8(char(pairs[k].before)));
            hits |= last & (prior << 1 | carry[k]);
            carry[k] = prior >> 63;
        }
        if (hits) return j + size_t(__builtin_ctzll(hits));
        j += 64;
    }
    return next_candidate_plain<count>(data, j, n, pairs);
}

// Each byte's letter classes looked up at once: for each pair a bit in a
// table of the last letters and one in a table of the letters before, the
// second moved one byte on, and a place where both have a bit in common.
// The same places as the compares above, in a few operations for all pairs.
template <int count>
__attribute__((target("avx512bw,avx512vbmi"))) size_t next_candidate_vbmi(const uint8_t* data, size_t j, size_t n,
                                                                          const LetterPair* pairs) {
    alignas(64) uint8_t last_class[128] = {}, before_class[128] = {};
    for (int k = 0; k < count; ++k) {
        last_class[pairs[k].last & 0x7F] |= uint8_t(1u << k);
        before_class[pairs[k].before & 0x7F] |= uint8_t(1u << k);
    }
    const __m512i last_lo = _mm512_load_si512(last_class), last_hi = _mm512_load_si512(last_class + 64);
    const __m512i before_lo = _mm512_load_si512(before_class), before_hi = _mm512_load_si512(before_class + 64);
    const __m512i bit5 = _mm512_set1_epi8(0x20);
    // byte i of the result: byte i - 1 of the block, or for i = 0 the last
    // byte of the block before
    alignas(64) uint8_t shift[64];
    shift[0] = 64 + 63;
    for (int i = 1; i < 64; ++i) shift[i] = uint8_t(i - 1);
    const __m512i one_on = _mm512_load_si512(shift);
    const uint32_t first_before = fold(data[j - 1]);
    __m512i before_prev = _mm512_set1_epi8(char(first_before < 0x80 ? before_class[first_before] : 0));
    while (n - j >= 64) {
        _mm_prefetch(reinterpret_cast<const char*>(data + j + prefetch_ahead), _MM_HINT_T0);
        const __m512i a = _mm512_or_si512(_mm512_loadu_si512(data + j), bit5);
        const __mmask64 seven_bits = ~_mm512_movepi8_mask(a); // a byte from 80h up is no letter
        const __m512i last = _mm512_maskz_permutex2var_epi8(seven_bits, last_lo, a, last_hi);
        const __m512i before = _mm512_maskz_permutex2var_epi8(seven_bits, before_lo, a, before_hi);
        const __m512i before_moved = _mm512_permutex2var_epi8(before, one_on, before_prev);
        if (const uint64_t hits = _mm512_test_epi8_mask(last, before_moved)) return j + size_t(__builtin_ctzll(hits));
        before_prev = before;
        j += 64;
    }
    return next_candidate_plain<count>(data, j, n, pairs);
}

// (static initialisers may run before the compiler's own CPU check)
const bool has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool has_avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw"));
const bool has_vbmi = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi")) && has_avx512;
#endif

} // namespace

template <int count> size_t next_candidate(const uint8_t* data, size_t j, size_t n, const LetterPair* pairs) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (has_vbmi) return next_candidate_vbmi<count>(data, j, n, pairs);
    if (has_avx512) return next_candidate_avx512<count>(data, j, n, pairs);
    if (has_avx2) return next_candidate_avx2<count>(data, j, n, pairs);
#endif
    return next_candidate_plain<count>(data, j, n, pairs);
}

template size_t next_candidate<1>(const uint8_t*, size_t, size_t, const LetterPair*);
template size_t next_candidate<2>(const uint8_t*, size_t, size_t, const LetterPair*);
template size_t next_candidate<3>(const uint8_t*, size_t, size_t, const LetterPair*);

namespace {

// The first place in [from, n) where the identifier ends, or n; data[from -
// length + 1] must still be in the buffer.
size_t find_identifier(const uint8_t* data, size_t from, size_t n, const Pattern& p) {
    const LetterPair pair = last_pair(p);
    for (size_t j = from;; ++j) {
        j = next_candidate<1>(data, j, n, &pair);
        if (j == n || ends_at(data, j, p)) return j;
    }
}

} // namespace

// Only the first length - 1 bytes meet bytes of the window from before;
// after them every place is sought in data itself.
size_t scan_window(const uint8_t* data, size_t i, size_t n, uint32_t& window, const Pattern& p, bool& matched) {
    matched = false;
    // For "TXT" this covers two bytes: a "T" that ended the last buffer and an "XT" that opens
    // this one match here, which the search in data alone would miss.
    const size_t head = std::min(n, i + p.length - 1);
    while (i < head) {
        window = ((window << 8) | fold(data[i++])) & p.mask;
        if (window == p.target) {
            matched = true;
            return i;
        }
    }
    if (i >= n) return n;
    size_t at = find_identifier(data, i, n, p);
    size_t end = at < n ? at + 1 : n;
    uint32_t w = 0;
    // The earlier loop consumed length - 1 bytes and at least one more follows, so end - p.length
    // is never before the first byte given. After a match the window holds the identifier itself,
    // so an overlapping one is found too: "XT" right after "TXT" matches again.
    for (size_t t = end - p.length; t < end; ++t) w = (w << 8) | fold(data[t]);
    window = w & p.mask;
    matched = at < n;
    return end;
}
