// The ISO-2022-JP reader: 7-bit JIS text with escape sequences to
// Shift_JIS or EUC-JP, with the two-byte flag carried in and out.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conv_internal.h"
#include "sjis_blocks.h"

namespace qx__conv {

// Bytes equal to b among the n bytes at s.
inline size_t count_byte(const u8 *s, size_t n, u8 b) {
    size_t count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(b));
    while (n - i >= 16) {
        // Byte counters, summed before they can overflow.
        __m128i acc = _mm_setzero_si128();
        for (size_t k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, want));
        }
        __m128i sum = _mm_sad_epu8(acc, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sum)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
    }
#endif
    for (; i < n; ++i)
        count += s[i] == b;
    return count;
}

// The escapes of a text, found 64 bytes at a time ahead of the decoder:
// next(s) is the first at or after s, or the end.
class Escapes {
  public:
    Escapes(const u8 *text, const u8 *end) : text_(text), end_(end), base_(text) {
        mask_ = block(base_);
    }
    const u8 *next(const u8 *s) {
        if (static_cast<size_t>(s - base_) >= 64) {
            base_ = text_ + ((static_cast<size_t>(s - text_)) & ~size_t{63});
            mask_ = block(base_);
        }
        uint64_t m = mask_ & (~uint64_t{0} << (s - base_));
        while (m == 0) {
            base_ += 64;
            if (base_ >= end_) return end_;
            m = mask_ = block(base_);
        }
        return base_ + __builtin_ctzll(m);
    }

  private:
    // Bit i: base[i] is an escape.
    uint64_t block(const u8 *base) const {
        uint64_t m = 0;
        size_t i = 0;
#if defined(__SSE2__)
        if (end_ - base >= 64) {
            const __m128i esc = _mm_set1_epi8(0x1B);
            for (; i < 64; i += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i));
                m |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, esc)))}
                     << i;
            }
            return m;
        }
#endif
        for (; i < 64 && base + i < end_; ++i)
            m |= uint64_t{base[i] == 0x1B} << i;
        return m;
    }
    const u8 *text_, *end_, *base_;
    uint64_t mask_;
};

#if defined(__SSE2__)
// The bytes of v outside 0x21-0x7E (bit i: byte i).
inline unsigned non_jis16(__m128i v) {
    __m128i good = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x21 - 1)),
                                 _mm_cmplt_epi8(v, _mm_set1_epi8(0x7E + 1)));
    return ~static_cast<unsigned>(_mm_movemask_epi8(good)) & 0xFFFF;
}
#endif

// Where the reader is: the next source byte, the next output byte and the
// two-byte flag.
struct JisAt {
    const u8 *s;
    u8 *d;
    int two;
};

// One escape sequence, line end, byte of one-byte text or pair of two-byte
// text at s (before the end).
inline JisAt jis_step(JisAt at, const u8 *end, bool euc) {
    const u8 *s = at.s;
    u8 *d = at.d;
    unsigned c = *s;
    if (c == 0x1B) {
        if (s + 1 == end) { // a lone escape at the end stays
            *d = 0x1B;
            return {s + 1, d + 1, at.two};
        }
        unsigned e = s[1];
        s += 2;
        if ((e == '$' || e == '(') && s < end) ++s;
        return {s, d, e == '$' || e == 'K'};
    }
    if (c == '\n' || c == '\r' || !at.two || s + 1 == end) { // or a pair cut by the end
        *d = static_cast<u8>(c);
        return {s + 1, d + 1, c == '\n' || c == '\r' ? 0 : at.two};
    }
    unsigned c2 = s[1];
    if (!in(c, 0x21, 0x7E) || !in(c2, 0x21, 0x7E)) { // not a JIS pair: copied
        d[0] = static_cast<u8>(c);
        d[1] = static_cast<u8>(c2);
    } else if (euc) {
        d[0] = static_cast<u8>(c | 0x80);
        d[1] = static_cast<u8>(c2 | 0x80);
    } else {
        d[0] = pair_tables.s1of[c];
        d[1] = pair_tables.s2of[c & 1][c2];
    }
    return {s + 2, d + 2, at.two};
}

#if defined(QX_CONV_WIDE)
// Escapes among the bytes from s to e.
QX_WIDE size_t count_escapes(const u8 *s, const u8 *e) {
    size_t count = 0;
    const __m256i esc = _mm256_set1_epi8(0x1B);
    while (e - s >= 64) {
        // Byte counters of two vectors a step, summed before they can
        // overflow.
        size_t steps = static_cast<size_t>(e - s) / 64;
        if (steps > 127) steps = 127;
        __m256i acc = _mm256_setzero_si256();
        for (const u8 *stop = s + 64 * steps; s != stop; s += 64) {
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(wide::load(s), esc));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(wide::load(s + 32), esc));
        }
        __m256i sum = _mm256_sad_epu8(acc, _mm256_setzero_si256());
        __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        count += static_cast<size_t>(_mm_cvtsi128_si32(half)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(half, 8)));
    }
    for (; s < e; ++s)
        count += *s == 0x1B;
    return count;
}

// The bytes of v converted as pairs where mode is all ones, else copied.
template <bool euc> QX_WIDE inline __m256i decode32(__m256i v, __m256i mode) {
    if (euc) return _mm256_or_si256(v, _mm256_and_si256(mode, wide::bytes(0x80)));
    return _mm256_blendv_epi8(v, wide::jis_to_sjis16(v), mode);
}

// Stores the 64 bytes at p at d, converted as pairs in two-byte text (two
// not 0), else copied.
template <bool euc> QX_WIDE inline void put64(u8 *d, const u8 *p, unsigned two) {
    __m256i mode = _mm256_set1_epi8(two != 0 ? -1 : 0);
    wide::store(d, decode32<euc>(wide::load(p), mode));
    wide::store(d + 32, decode32<euc>(wide::load(p + 32), mode));
}

// The commonest windows of mostly one-byte text, from s in one-byte text
// while the window of 64 bytes there is one-byte text, ESC $ x, at most 32
// bytes of pairs of JIS bytes, ESC ( x and one-byte text (to the next
// escape, which the window does not take, or to its end), and while 136
// bytes of text and 128 of room below safe are left. Its three parts are
// stored whole, each over the tail of the one before, the last ending at
// most 122 bytes beyond d; no branch depends on where the escapes are. A
// short window may be followed within the same 64 bytes by a second of
// that kind, which begins with its escape. Returns where it stopped, still
// in one-byte text.
template <bool euc>
QX_WIDE inline JisAt common_windows(const u8 *s, u8 *d, const u8 *limit, const u8 *safe) {
    using namespace wide;
    while (limit - s >= 136 && safe - d >= 128) {
        __m256i a = load(s), b = load(s + 32);
        uint64_t esc = mask(equal(a, 0x1B), equal(b, 0x1B));
        uint64_t rest = esc & (esc - 1), more = rest & (rest - 1);
        constexpr uint64_t top = uint64_t{1} << 63;
        unsigned p = static_cast<unsigned>(__builtin_ctzll(esc | top));
        unsigned q = static_cast<unsigned>(__builtin_ctzll(rest | top));
        unsigned size = more != 0 ? static_cast<unsigned>(__builtin_ctzll(more)) : 64;
        __m256i run = load(s + p + 3);
        // The run's first byte outside 0x21-0x7E: the second escape, whose
        // distance from the first is odd for whole pairs.
        uint64_t jis = static_cast<uint32_t>(_mm256_movemask_epi8(within(run, 0x21, 0x7E)));
        unsigned n = static_cast<unsigned>(__builtin_ctzll(~jis)); // at most 32
        if (((p + 3 + n == q) & ((n & 1) == 0) & (q + 3 <= size) & (s[p + 1] == '$') &
             (s[q + 1] == '(')) == 0)
            break;
        run = euc ? _mm256_or_si256(run, bytes(0x80)) : jis_to_sjis16(run);
        store(d, a);
        store(d + 32, b);
        store(d + p, run);
        store(d + q - 3, load(s + q + 3));
        store(d + q + 29, load(s + q + 35));
        d += size - 6;
        s += size;
        if (more == 0 || size > 40) continue;
        // The same from the third escape on, to the window's end at most
        // (its stores end at most 116 bytes beyond where the window's began).
        uint64_t e2 = more >> size, r2 = e2 & (e2 - 1), m2 = r2 & (r2 - 1);
        unsigned q2 = static_cast<unsigned>(__builtin_ctzll(r2 | top));
        unsigned size2 = m2 != 0 ? static_cast<unsigned>(__builtin_ctzll(m2)) : 64 - size;
        __m256i run2 = load(s + 3);
        uint64_t jis2 = static_cast<uint32_t>(_mm256_movemask_epi8(within(run2, 0x21, 0x7E)));
        unsigned n2 = static_cast<unsigned>(__builtin_ctzll(~jis2));
        if (((3 + n2 == q2) & ((n2 & 1) == 0) & (q2 + 3 <= size2) & (s[1] == '$') &
             (s[q2 + 1] == '(')) == 0)
            continue;
        store(d, euc ? _mm256_or_si256(run2, bytes(0x80)) : jis_to_sjis16(run2));
        store(d + q2 - 3, load(s + q2 + 3));
        store(d + q2 + 29, load(s + q2 + 35));
        d += size2 - 6;
        s += size2;
    }
    return {s, d, 0};
}

// The reader over the text up to limit, a window of 64 bytes at a time
// while 136 are left: the escapes of the window, what each selects and
// how long it is, and the bytes within 0x21-0x7E are found by masks. The
// run before each escape is copied (one-byte text) or converted as pairs
// (two-byte text), 64 bytes stored whatever its length, and the escape is
// taken by bit operations, so that no branch depends on the text; a run of
// two-byte text that holds a byte outside 0x21-0x7E or ends with half a
// pair goes by jis_step from that pair on. What follows the last escape of
// a window begins the next. Into EUC-JP most windows go whole instead,
// their escape sequences dropped by packing. The stores go only below a
// bound that the output of the text before limit reaches (an escape
// sequence takes at most three bytes and any other byte writes one), so
// every byte stored beyond a run is written again before the end.
template <bool euc> QX_WIDE JisAt decode_wide(JisAt at, const u8 *limit) {
    using namespace wide;
    const u8 *s = at.s;
    u8 *d = at.d;
    unsigned two = static_cast<unsigned>(at.two);
    size_t len = static_cast<size_t>(limit - s), cut = 3 * count_escapes(s, limit);
    const u8 *const safe = d + (len > cut ? len - cut : 0);
    auto bit = [](unsigned i) { return uint64_t{1} << i; };
    // Stores the 64 bytes at p converted in the mode of two.
    auto put = [&](const u8 *p) { put64<euc>(d, p, two); };
    // The pair at k (a character start) by jis_step.
    auto alone = [&](const u8 *p) {
        JisAt r = jis_step({p, d + (p - s), static_cast<int>(two)}, limit, euc);
        s = r.s;
        d = r.d;
        two = static_cast<unsigned>(r.two);
    };
    while (limit - s >= 136 && safe - d >= 128) {
        if (two == 0) {
            JisAt r = common_windows<euc>(s, d, limit, safe);
            s = r.s;
            d = r.d;
            if (limit - s < 136 || safe - d < 128) break;
        }
        const u8 *const w = s;
        __m256i a = load(w), b = load(w + 32), an = load(w + 1), bn = load(w + 33);
        uint64_t esc = mask(equal(a, 0x1B), equal(b, 0x1B));
        uint64_t jis = mask(within(a, 0x21, 0x7E), within(b, 0x21, 0x7E));
        // Of the byte after each: an escape of three bytes, one into two-byte text.
        uint64_t longer = mask(_mm256_or_si256(equal(an, '$'), equal(an, '(')),
                               _mm256_or_si256(equal(bn, '$'), equal(bn, '(')));
        uint64_t enters = mask(_mm256_or_si256(equal(an, '$'), equal(an, 'K')),
                               _mm256_or_si256(equal(bn, '$'), equal(bn, 'K')));
        if (euc) {
            // The window as a whole where its escapes are whole sequences
            // that each change the mode, and its two-byte text is whole
            // pairs of JIS bytes: the sequences are dropped and the pairs
            // get their high bits, the bytes that are left packed.
            uint64_t seq = esc << 1 | (esc & longer) << 2; // their bytes after the escape
            // A sequence that the window cuts ends it.
            uint64_t cut = esc & (bit(63) | (longer & (bit(62) | bit(63))));
            unsigned size = cut != 0 ? static_cast<unsigned>(__builtin_ctzll(cut)) : 64;
            uint64_t in_window = before_first(cut), e = esc & in_window;
            uint64_t drop = (e | seq) & in_window;
            uint64_t mode = prefix_parity(e) ^ (uint64_t{0} - two); // after the escape at or before
            uint64_t two_bytes = mode & ~drop & in_window;
            uint64_t starts = two_bytes & ~(two_bytes << 1), ends = two_bytes & ~(two_bytes >> 1);
            uint64_t from_even = two_bytes & ~(two_bytes + (starts & even_bytes));
            // Runs of odd length (their last byte at the parity of their first).
            uint64_t odd = ends & ((from_even & even_bytes) | (~from_even & ~even_bytes));
            uint64_t last = bit(size - 1);
            if ((odd & last) != 0) { // a pair that the window cuts goes to the next
                --size;
                odd &= ~last;
                in_window >>= 1;
                two_bytes &= in_window;
                drop &= in_window;
            }
            if ((((mode ^ enters) & e) | (esc & seq) | odd | (two_bytes & ~jis)) == 0) {
                __m256i high = bytes(0x80);
                __m256i lo = _mm256_or_si256(
                    a, _mm256_and_si256(expand(static_cast<uint32_t>(two_bytes)), high));
                __m256i hi = _mm256_or_si256(
                    b, _mm256_and_si256(expand(static_cast<uint32_t>(two_bytes >> 32)), high));
                if (drop == 0) {
                    store(d, lo);
                    store(d + 32, hi);
                    d += size;
                } else {
                    d += pack64(d, lo, hi, ~drop & in_window);
                }
                s += size;
                two = static_cast<unsigned>(mode >> (size - 1) & 1);
                continue;
            }
        }
        if (esc == 0) { // a run of 64 bytes
            put(w);
            if (two != 0 && ~jis != 0) {
                alone(w + (static_cast<unsigned>(__builtin_ctzll(~jis)) & ~1u));
                continue;
            }
            s += 64;
            d += 64;
            continue;
        }
        unsigned from = 0; // s - w
        do {
            unsigned e = static_cast<unsigned>(__builtin_ctzll(esc)), n = e - from;
            put(s);
            // In two-byte text: bytes of no JIS pair, and half a pair before the escape.
            uint64_t bad = (~jis & (bit(e) - 1) & ~(bit(from) - 1)) | (uint64_t{n & 1} << e >> 1);
            if (two != 0 && bad != 0) {
                alone(w + from + ((static_cast<unsigned>(__builtin_ctzll(bad)) - from) & ~1u));
                break;
            }
            unsigned l = 2 + static_cast<unsigned>(longer >> e & 1);
            two = static_cast<unsigned>(enters >> e & 1);
            esc &= ~((bit(l) - 1) << e); // the escapes that it takes
            from = e + l;
            s = w + from;
            d += n;
        } while (esc != 0);
    }
    return {s, d, static_cast<int>(two)};
}
#endif

// The decoder. Between two escapes the text is one run, copied (one-byte
// text) or converted (two-byte text) sixteen bytes a block; a run of
// two-byte text that holds a byte outside 0x21-0x7E or ends with half a
// pair goes byte by byte from that byte on. Whole blocks are stored even
// where the run ends inside them, but only below `safe`: an escape sequence
// takes at most three bytes, so the output is at least that much shorter
// than the text and every byte below it is written again before the end.
// The state lives in locals, not in a record: the stores of the output
// could alias a record's fields.
u8 *jis_decode(const u8 *s, u8 *d, bool euc, int *state) {
    int two = *state;
    const u8 *end;
#if defined(QX_CONV_WIDE)
    if (wide_blocks) {
        JisAt at{s, d, two};
        end = by_pieces(s, [&](const u8 *limit) {
            at = euc ? decode_wide<true>(at, limit) : decode_wide<false>(at, limit);
        });
        s = at.s;
        d = at.d;
        two = at.two;
    } else
#endif
        end = s + std::strlen(reinterpret_cast<const char *>(s));
    size_t len = static_cast<size_t>(end - s);
    size_t cut = 3 * count_byte(s, len, 0x1B);
    const u8 *const safe = d + (len > cut ? len - cut : 0);
    [[maybe_unused]] auto block_fits = [&] { return end - s >= 16 && safe - d >= 16; };
    auto pair = [&](unsigned c, unsigned c2) {
        if (euc) {
            d[0] = static_cast<u8>(c | 0x80);
            d[1] = static_cast<u8>(c2 | 0x80);
        } else {
            d[0] = pair_tables.s1of[c];
            d[1] = pair_tables.s2of[c & 1][c2];
        }
        s += 2;
        d += 2;
    };
    auto step = [&] {
        JisAt r = jis_step({s, d, two}, end, euc);
        s = r.s;
        d = r.d;
        two = r.two;
    };
#if defined(__SSE2__)
    auto convert16 = [euc](__m128i v) {
        return euc ? _mm_or_si128(v, _mm_set1_epi8(static_cast<char>(0x80))) : jis_to_sjis16(v);
    };
#endif
    // A run to e of at most 16 bytes with one block (one-byte text, or
    // whole pairs of JIS bytes); false, nothing done, for any other.
    auto short_run = [&](const u8 *e) {
#if defined(__SSE2__)
        size_t n = static_cast<size_t>(e - s);
        if (n > 16 || !block_fits()) return false;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        if (two) {
            if ((n & 1) != 0 || (non_jis16(v) & ((1u << n) - 1)) != 0) return false;
            v = convert16(v);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
        s += n;
        d += n;
        return true;
#else
        (void)e;
        return false;
#endif
    };
    auto one_byte_run = [&](const u8 *e) {
        size_t n = static_cast<size_t>(e - s);
#if defined(__SSE2__)
        for (; n > 0 && block_fits(); s += 16, d += 16, n -= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
            if (n < 16) {
                s += n;
                d += n;
                return;
            }
        }
#endif
        std::memcpy(d, s, n);
        s += n;
        d += n;
    };
    // The whole pairs of JIS bytes of the run to e; what is left of it
    // goes by step().
    auto two_byte_run = [&](const u8 *e) {
#if defined(__SSE2__)
        while (e > s && block_fits()) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            size_t n = static_cast<size_t>(e - s);
            unsigned bad = non_jis16(v);
            if (n < 16) bad |= (n & 1) != 0 ? 1u << (n - 1) : 1u << n; // half a pair, the end
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), convert16(v));
            if ((bad & 0xFFFF) != 0) {
                unsigned k = static_cast<unsigned>(__builtin_ctz(bad)) & ~1u;
                s += k;
                d += k;
                return;
            }
            s += 16;
            d += 16;
        }
#endif
        while (e - s >= 2 && in(s[0], 0x21, 0x7E) && in(s[1], 0x21, 0x7E))
            pair(s[0], s[1]);
    };

    Escapes escapes(s, end);
    while (s < end) {
        const u8 *e = escapes.next(s);
        if (!short_run(e)) {
            if (two)
                two_byte_run(e);
            else
                one_byte_run(e);
            while (s < e)
                step();
        }
        if (s != e || e == end) continue; // an escape eaten by a pair, or the end
        if (end - e > 2) {                // ESC and what it selects
            unsigned c = e[1];
            s = e + 2 + (c == '$' || c == '(');
            two = c == '$' || c == 'K';
        } else {
            step();
        }
    }
    *d = 0;
    *state = two;
    return d;
}

} // namespace qx__conv
