// Block-at-a-time scans of native text for the string operations: the
// readable length of a string found ahead in pieces, the first byte where
// two strings differ other than by the case of an ASCII letter at a
// character start, the next byte of a small set, and the character start
// reached from a known one.
//
// Where a character starts is known without stepping from the string's
// start in one case only: a byte below 0x80 is a character of its own or
// the last byte of a character stepped with validation (mbbytesinchar), so
// the byte after it begins a character. Stepping by lead bytes alone, a
// byte below 0x80 can stand inside a character of three or four bytes;
// there the byte after maxlen - 1 bytes below 0x80 begins one. The scans
// below rest on that and nothing else.
//
// No scan reads a byte it does not know to be at or before a terminator:
// a string's length is found ahead with strnlen in pieces that grow, so
// that an early answer costs little.
#ifndef QX_TEXT_MB_SCAN_H
#define QX_TEXT_MB_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "mb_internal.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word masks number bytes upwards");

namespace qx__mb {

// The known part of a NUL-terminated string: s[0, end) holds no NUL, and
// no more is looked for once done is set (s[end] is the terminator, or end
// reached the cap: a bounded operation reads no further ahead than its
// bound).
struct Known {
    static constexpr size_t largest_piece = 8192;
    const char *s;
    size_t end = 0, cap;
    bool done = false;
    explicit Known(const char *p, size_t limit = SIZE_MAX) : s(p), cap(limit) {}
    // Bytes known from offset i, found ahead until there are at least want
    // or no more can be.
    size_t ahead(size_t i, size_t want) {
        while (!done && end - i < want) {
            size_t piece = end < 512 ? 64 : end < 16384 ? 1024 : largest_piece;
            if (piece > cap - end) piece = cap - end;
            size_t k = strnlen(s + end, piece);
            end += k;
            done = k < piece || end == cap;
        }
        return end - i;
    }
};

// Masks of one block of bytes of a and b: equal bytes, bytes of a that are
// ASCII letters whose other case is b's byte, bytes of a from 0x80 up. A
// block is `block_bytes` long; byte j is bit (j * lane_width + lane_top).
struct BlockMasks {
    uint64_t same, case_pair, high;
};

#if defined(__SSE2__)
constexpr size_t block_bytes = 64;
constexpr unsigned lane_width = 1, lane_top = 0;
constexpr uint64_t lanes = ~uint64_t{0};

inline BlockMasks masks16(const char *a, const char *b) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    // A letter: a's byte with bit 0x20 set in 'a'..'z' (a signed compare
    // after moving 'a' to -128).
    __m128i low = _mm_add_epi8(_mm_or_si128(va, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a'));
    __m128i letter = _mm_cmplt_epi8(low, _mm_set1_epi8(-128 + 26));
    __m128i flipped = _mm_cmpeq_epi8(_mm_xor_si128(va, vb), _mm_set1_epi8(0x20));
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(letter, flipped))),
            static_cast<unsigned>(_mm_movemask_epi8(va))};
}

inline BlockMasks block_masks(const char *a, const char *b) {
    BlockMasks r{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        BlockMasks m = masks16(a + 16 * k, b + 16 * k);
        r.same |= m.same << (16 * k);
        r.case_pair |= m.case_pair << (16 * k);
        r.high |= m.high << (16 * k);
    }
    return r;
}

// v as it is: the compiler cannot see what it holds.
inline __m128i opaque(__m128i v) {
    __asm__("" : "+x"(v));
    return v;
}

// Whether the 64 bytes at a and b are equal, or (fold) differ only by the
// case of ASCII letters of a that follow `guard` bytes below 0x80 (read
// from before a when folding: those must be bytes of the string). The
// tests of fold_mismatch on whole vectors, for the common case of a block
// that passes: the bytes of a and b may differ in bit 0x20 only, and only
// at letters of a after bytes below 0x80.
template <bool Fold, unsigned Guard> inline bool block_ok(const char *a, const char *b) {
    __m128i bad = _mm_setzero_si128();
    [[maybe_unused]] const __m128i last_letter = opaque(_mm_set1_epi8(-128 + 25));
    for (int k = 0; k < 4; ++k) {
        const char *pa = a + 16 * k;
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pa));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * k));
        // Each step changes one operand in place, so that the two-operand
        // instructions of SSE2 need no copies (opaque keeps the compiler
        // from turning the steps back into ones that do).
        __m128i x = opaque(_mm_xor_si128(va, vb));
        if constexpr (!Fold) {
            bad = _mm_or_si128(bad, x);
            continue;
        }
        // Where the bytes differ in bit 0x20 alone, a | b is a's byte with
        // that bit set; elsewhere the test below does not depend on it. Not
        // a letter: that byte outside 'a'..'z' (a signed compare after
        // moving 'a' to -128); a letter is kept as its bit 0x20.
        __m128i other = _mm_cmpgt_epi8(_mm_add_epi8(_mm_or_si128(vb, x), _mm_set1_epi8(0x80 - 'a')),
                                       last_letter);
        __m128i letter = _mm_andnot_si128(other, _mm_set1_epi8(0x20));
        // The high bits of the bytes before, moved to bit 0x20 (where else
        // they move does not count: letter has no other bit).
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pa - 1));
        for (unsigned g = 2; g <= Guard; ++g)
            before =
                _mm_or_si128(before, _mm_loadu_si128(reinterpret_cast<const __m128i *>(pa - g)));
        __m128i allowed = _mm_andnot_si128(_mm_srli_epi16(before, 2), letter);
        bad = _mm_or_si128(bad, _mm_andnot_si128(allowed, x));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
}

// Bit j set where byte j of the 16 at p equals c.
inline unsigned equal16(const char *p, __m128i c) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), c)));
}
inline unsigned high16(const char *p) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
}
#else
constexpr size_t block_bytes = 8;
constexpr unsigned lane_width = 8, lane_top = 7;
constexpr uint64_t lanes = 0x8080808080808080ull;

constexpr uint64_t ones8 = 0x0101010101010101ull;
// 0x80 in each byte of x that is zero.
inline uint64_t zero_bytes(uint64_t x) {
    return ~(((x & (ones8 * 0x7F)) + ones8 * 0x7F) | x) & lanes;
}

inline BlockMasks block_masks(const char *a, const char *b) {
    uint64_t wa, wb;
    std::memcpy(&wa, a, 8);
    std::memcpy(&wb, b, 8);
    uint64_t y = (wa | ones8 * 0x20) & (ones8 * 0x7F);
    uint64_t letter = (y + ones8 * (0x80 - 'a')) & ~(y + ones8 * (0x80 - 'z' - 1)) & ~wa & lanes;
    return {zero_bytes(wa ^ wb), zero_bytes(wa ^ wb ^ ones8 * 0x20) & letter, wa & lanes};
}
#endif

// Lanes of bytes that do not begin a character by the rule above: one of
// the `guard` bytes before them is from 0x80 up (`before`: the high lanes
// of the bytes before the block, at the top).
inline uint64_t not_start(uint64_t high, uint64_t before, unsigned guard) {
    uint64_t r = 0;
    for (unsigned k = 1; k <= guard; ++k)
        r |= (high << (lane_width * k)) | (before >> (64 - lane_width * k));
    return r & lanes;
}

// The first byte of the block at offset i of a and b that fails the test
// of fold_mismatch, by the block's masks; block_bytes when none does.
template <bool Fold, unsigned Guard>
inline size_t first_bad(const char *a, const char *b, size_t i) {
    // The bytes before the block (none at the string's start).
    uint64_t before = 0;
    for (unsigned k = 1; k <= Guard && k <= i; ++k)
        if (static_cast<unsigned char>(a[i - k]) >= 0x80)
            before |= uint64_t{1} << (64 - lane_width * k + lane_top);
    BlockMasks m = block_masks(a + i, b + i);
    uint64_t ok = m.same;
    if (Fold) ok |= m.case_pair & ~not_start(m.high, before, Guard);
    uint64_t bad = ~ok & lanes;
    return bad != 0 ? static_cast<size_t>(__builtin_ctzll(bad)) / lane_width : block_bytes;
}

// first_bad out of line, for the loops that test whole blocks first: they
// then keep no vector of the block alive for it.
template <bool Fold, unsigned Guard>
__attribute__((noinline)) size_t first_bad_apart(const char *a, const char *b, size_t i) {
    return first_bad<Fold, Guard>(a, b, i);
}

#if defined(__SSE2__)
// Asks for the bytes a piece ahead of the blocks compared, so that finding
// the next piece's length (which reads them first) overlaps the comparing
// instead of waiting for memory. A prefetch is a hint that reads nothing:
// it may name bytes past the end (its address is made as a number, not as
// a pointer past the string).
inline void prefetch_ahead(const char *p) {
    _mm_prefetch(
        reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) + Known::largest_piece),
        _MM_HINT_T0);
}
#endif

// The bytes from i known in both strings, at most limit - i.
inline size_t known_both(Known &a, Known &b, size_t i, size_t limit) {
    size_t have = a.ahead(i, block_bytes * 4);
    size_t hb = b.ahead(i, block_bytes * 4);
    if (hb < have) have = hb;
    return limit - i < have ? limit - i : have;
}

#if defined(__x86_64__) && defined(__SSE2__)
// block_ok in vectors of 32 bytes, where the processor has them.
template <bool Fold, unsigned Guard>
__attribute__((target("avx2"))) inline bool block_ok_wide(const char *a, const char *b) {
    __m256i bad = _mm256_setzero_si256();
    for (int k = 0; k < 2; ++k) {
        const char *pa = a + 32 * k;
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pa));
        __m256i x =
            _mm256_xor_si256(va, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 32 * k)));
        if constexpr (!Fold) {
            bad = _mm256_or_si256(bad, x);
        } else {
            __m256i low = _mm256_add_epi8(_mm256_or_si256(va, _mm256_set1_epi8(0x20)),
                                          _mm256_set1_epi8(0x80 - 'a'));
            __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26), low);
            __m256i after = _mm256_setzero_si256();
            for (unsigned g = 1; g <= Guard; ++g)
                after = _mm256_or_si256(
                    after, _mm256_cmpgt_epi8(
                               _mm256_setzero_si256(),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pa - g))));
            __m256i allowed =
                _mm256_and_si256(_mm256_andnot_si256(after, letter), _mm256_set1_epi8(0x20));
            bad = _mm256_or_si256(bad, _mm256_andnot_si256(allowed, x));
        }
    }
    return _mm256_testz_si256(bad, bad) != 0;
}

template <bool Fold, unsigned Guard>
__attribute__((target("avx2"), noinline)) size_t fold_mismatch_wide(Known &a, Known &b, size_t i,
                                                                    size_t limit) {
    for (;;) {
        size_t have = known_both(a, b, i, limit);
        if (have < block_bytes) return i;
        for (size_t stop = i + have - block_bytes + 1; i < stop; i += block_bytes) {
            prefetch_ahead(a.s + i);
            prefetch_ahead(b.s + i);
            if ((!Fold || i >= Guard) && block_ok_wide<Fold, Guard>(a.s + i, b.s + i)) continue;
            size_t k = first_bad_apart<Fold, Guard>(a.s, b.s, i);
            if (k < block_bytes) return i + k;
        }
    }
}

// Whether the processor and the system offer vectors of 32 bytes (the tests
// turn it off to run the 16-byte vectors as well).
inline bool wide_vectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The first offset from i (a character start of both strings) at which a
// and b differ other than by the case of an ASCII letter at a character
// start (Fold false: at which they differ at all), or the end of the bytes
// known in both, at most limit. Blocks only: fewer than a block's bytes
// before that end are left to the caller. Guard: the bytes below 0x80 that
// must precede a character start (see above).
template <bool Fold, unsigned Guard>
inline size_t fold_mismatch(Known &a, Known &b, size_t i, size_t limit) {
#if defined(__x86_64__) && defined(__SSE2__)
    if (wide_vectors) return fold_mismatch_wide<Fold, Guard>(a, b, i, limit);
#endif
    for (;;) {
        size_t have = known_both(a, b, i, limit);
        if (have < block_bytes) return i;
        for (size_t stop = i + have - block_bytes + 1; i < stop; i += block_bytes) {
#if defined(__SSE2__)
            prefetch_ahead(a.s + i);
            prefetch_ahead(b.s + i);
            if ((!Fold || i >= Guard) && block_ok<Fold, Guard>(a.s + i, b.s + i)) continue;
            size_t k = first_bad_apart<Fold, Guard>(a.s, b.s, i);
#else
            size_t k = first_bad<Fold, Guard>(a.s, b.s, i);
#endif
            if (k < block_bytes) return i + k;
        }
    }
}

// A character start at or before d, at or after i0 (itself one): the last
// byte that `guard` bytes below 0x80 precede (bytes before i0 counting as
// such) within a short look back, else i0.
inline size_t start_before(const char *s, size_t i0, size_t d, unsigned guard) {
    auto u = reinterpret_cast<const unsigned char *>(s);
    size_t lo = d - i0 > 64 ? d - 64 : i0;
    for (size_t q = d; q > lo; --q) {
        unsigned k = 1;
        while (k <= guard && (q < i0 + k || u[q - k] < 0x80))
            ++k;
        if (k > guard) return q;
    }
    return i0;
}

// The length of the character at p stepping by lead bytes alone (1 for a
// byte that begins none), for a code set fixed at compile time.
template <CodeSet CS> inline int lead_len_of(unsigned c) {
    constexpr qx__cs::Row r = qx__cs::row_of(CS);
    constexpr qx__cs::Lead l0 = r.lead[0], l1 = r.lead[1], l2 = r.lead[2];
    if (c < 0x80) return 1;
    if (l0.len != 0 && l0.bytes.has(c)) return l0.len;
    if (l1.len != 0 && l1.bytes.has(c)) return l1.len;
    if (l2.len != 0 && l2.bytes.has(c)) return l2.len;
    return 1;
}

// The longest character of CS, at compile time.
template <CodeSet CS> constexpr unsigned maxlen_of() {
    unsigned m = 1;
    for (const qx__cs::Lead &l : qx__cs::row_of(CS).lead)
        if (l.len > m) m = l.len;
    return m;
}

// The character start reached stepping by lead bytes from s over at least
// n bytes (s[0, n) known), *last the last step.
template <CodeSet CS> inline size_t lead_walk_of(const char *s, size_t n, int *last) {
    auto p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    int l = 1;
    while (i < n) {
        if (n - i >= 8) {
            if (ascii8(s + i)) {
                i += 8;
                l = 1;
                continue;
            }
            if (lead_len_of<CS>(p[i]) == 2 && lead_len_of<CS>(p[i + 2]) == 2 &&
                lead_len_of<CS>(p[i + 4]) == 2 && lead_len_of<CS>(p[i + 6]) == 2) {
                i += 8;
                l = 2;
                continue;
            }
        }
        l = lead_len_of<CS>(p[i]);
        i += static_cast<size_t>(l);
    }
    *last = l;
    return i;
}

// The start of the character that holds byte d, stepping from the start
// i0 with validation (Lead false: by lead bytes alone), s[i0, d) known.
template <CodeSet CS, bool Lead>
inline size_t start_of(const char *s, size_t i0, size_t d, unsigned guard) {
    size_t r = start_before(s, i0, d, guard);
    if (r == d) return d;
    int last = 1;
    size_t k =
        r + (Lead ? lead_walk_of<CS>(s + r, d - r, &last) : walk_of<CS>(s + r, d - r, &last));
    return k == d ? d : k - static_cast<size_t>(last);
}

// The bytes a search looks for: at most four, each with its mask.
struct ByteSet {
    unsigned count = 0;
    unsigned char byte[4];
#if defined(__SSE2__)
    __m128i vec[4];
#endif
    bool add(unsigned char c) {
        for (unsigned k = 0; k < count; ++k)
            if (byte[k] == c) return true;
        if (count == 4) return false;
        byte[count] = c;
#if defined(__SSE2__)
        vec[count] = _mm_set1_epi8(static_cast<char>(c));
#endif
        ++count;
        return true;
    }
    bool has(unsigned char c) const {
        for (unsigned k = 0; k < count; ++k)
            if (byte[k] == c) return true;
        return false;
    }
};

// The first byte in [p, end) that is in set, or end.
inline const char *next_of(const char *p, const char *end, const ByteSet &set) {
#if defined(__SSE2__)
    // 64 bytes a step while none of them is in set.
    for (; end - p >= 64; p += 64) {
        __m128i v[4], any = _mm_setzero_si128();
        for (int j = 0; j < 4; ++j)
            v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j));
        for (unsigned k = 0; k < set.count; ++k)
            for (int j = 0; j < 4; ++j)
                any = _mm_or_si128(any, _mm_cmpeq_epi8(v[j], set.vec[k]));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; end - p >= 16; p += 16) {
        unsigned m = equal16(p, set.vec[0]);
        for (unsigned k = 1; k < set.count; ++k)
            m |= equal16(p, set.vec[k]);
        if (m != 0) return p + __builtin_ctz(m);
    }
#else
    if (set.count == 1) {
        const void *q = std::memchr(p, set.byte[0], static_cast<size_t>(end - p));
        return q != nullptr ? static_cast<const char *>(q) : end;
    }
#endif
    for (; p < end; ++p)
        if (set.has(static_cast<unsigned char>(*p))) return p;
    return end;
}

// Walks the character starts of s that hold a byte of set, in order: each
// call of next gives the next one, or null after the last. A single byte is
// found with strchr; for more, the string's length is found ahead in pieces
// and the pieces are searched a block at a time. The walk keeps the last character start
// it knows and steps from there only where a candidate follows a byte from
// 0x80 up.
template <CodeSet CS> class StartsOf {
  public:
    StartsOf(const char *s, const ByteSet &set) : known_(s), p_(s), from_(s), set_(set) {}
    const char *next() {
        if (set_.count == 1) { // strchr reads up to the terminator only
            while (const char *q = std::strchr(p_, set_.byte[0])) {
                p_ = q + 1;
                if (is_start(q)) return q;
            }
            end_ = p_ + std::strlen(p_);
            return nullptr;
        }
        for (;;) {
            const char *end = known_.s + known_.end;
            if (p_ < end) {
                const char *q = next_of(p_, end, set_);
                if (q < end) {
                    p_ = q + 1;
                    if (is_start(q)) return q;
                    continue;
                }
                p_ = end;
            }
            if (known_.done) {
                end_ = end;
                return nullptr;
            }
            known_.ahead(known_.end, 1);
        }
    }
    // The end of the string, once next has given null.
    const char *end() const { return end_; }

  private:
    bool is_start(const char *q) {
        if (q == from_) return true;
        if (static_cast<unsigned char>(q[-1]) < 0x80) {
            from_ = q;
            return true;
        }
        size_t d = static_cast<size_t>(q - from_);
        size_t r = start_before(from_, 0, d, 1);
        int last = 1;
        const char *k = from_ + r + walk_of<CS>(from_ + r, d - r, &last);
        if (k == q) {
            from_ = q;
            return true;
        }
        from_ = k; // the start after the character that holds q
        p_ = k;
        return false;
    }
    Known known_;
    const char *p_, *from_, *end_ = nullptr;
    const ByteSet &set_;
};

// The first byte from 0x80 up in [p, end), or end.
inline const char *next_high(const char *p, const char *end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        if (unsigned m = high16(p)) return p + __builtin_ctz(m);
#endif
    for (; end - p >= 8; p += 8) {
        unsigned a = ascii_prefix8(p);
        if (a < 8 && static_cast<unsigned char>(p[a]) >= 0x80) return p + a;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return p;
    return end;
}

} // namespace qx__mb

#endif
