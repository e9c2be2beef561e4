// Comparing native text by characters, with and without case folding.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mb_internal.h"

using namespace qx__mb;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The C library's lower-case mapping of the current locale, as the table
// its tolower reads (indexes -128 .. 255), fetched once per comparison.
const int32_t *lower_table() { return *__ctype_tolower_loc(); }

signed char lower_signed(const int32_t *lower, char c) {
    return static_cast<signed char>(lower[static_cast<unsigned char>(c)]);
}

// The bounded walk of mbstrnicmp (fold) and mbcharcmp (no fold). A
// multibyte character of a compares exactly; a lone lead byte cut off by
// the end of a stops the walk at that end instead of stepping past it.
int bounded_walk(const char *a, const char *b, unsigned n, bool fold, bool end_is_equal) {
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    const int32_t *lower = lower_table();
    unsigned i = 0;
    while (i < n && ua[i] != 0) {
        int len = probe(a + i, 1, nativeCodeSet);
        if (len >= 2) {
            for (int j = 0; j < len; ++j) {
                if (ua[i + j] != ub[i + j]) return ua[i + j] - ub[i + j];
                if (ua[i + j] == 0) return 0; // both end inside the character
            }
            i += static_cast<unsigned>(len);
        } else {
            int d = fold ? lower[ua[i]] - lower[ub[i]] : ua[i] - ub[i];
            if (d != 0) return d;
            ++i;
        }
    }
    if (i >= n || end_is_equal) return 0;
    return ub[i] != 0 ? -1 : 0;
}

// Whether the table lowers ASCII as the C locale does (A-Z to a-z, every
// other byte below 0x80 to itself), so that words of ASCII can be folded
// without it. The answer is kept for the last table found so.
bool lowers_like_ascii(const int32_t *lower) {
    static std::atomic<const int32_t *> known{nullptr};
    if (known.load(std::memory_order_relaxed) == lower) return true;
    for (int c = 0; c < 0x80; ++c)
        if (lower[c] != (c >= 'A' && c <= 'Z' ? c + 32 : c)) return false;
    known.store(lower, std::memory_order_relaxed);
    return true;
}

// Eight ASCII bytes with A-Z lowered.
uint64_t fold8(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint64_t ge_a = w + ones * (0x80 - 'A'), gt_z = w + ones * (0x80 - 'Z' - 1);
    return w | ((ge_a & ~gt_z & (ones * 0x80)) >> 2);
}

#if defined(__SSE2__)
// Masks of 16 bytes at a and b: bytes equal, bytes that are the same ASCII
// letter in the other case, and bytes of a at 0x80 and above.
struct Masks16 {
    unsigned same, case_pair, high;
};
inline Masks16 masks16(const char *a, const char *b) {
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

// How many of the 64 bytes at a and b (both at a character start, with 64
// readable bytes before either terminator) mbstricmp may pass as equal,
// ending at a character start; 0 where none. A byte below 0x80 is a
// character of its own or the last byte of one in every code set, so the
// byte after it begins a character: there, ASCII letters compare folded;
// every other byte (second bytes, bytes of 0x80 and above) must be equal.
// The pass ends after the last byte below 0x80 before the first byte that
// fails, so the character walk goes on from a known start.
unsigned equal_run64(const char *a, const char *b) {
    uint64_t same = 0, case_pair = 0, high = 0;
    for (int k = 0; k < 4; ++k) {
        Masks16 m = masks16(a + 16 * k, b + 16 * k);
        same |= uint64_t{m.same} << (16 * k);
        case_pair |= uint64_t{m.case_pair} << (16 * k);
        high |= uint64_t{m.high} << (16 * k);
    }
    uint64_t ascii = ~high, starts = (ascii << 1) | 1;
    uint64_t ok = same | (case_pair & starts);
    if (ok == ~uint64_t{0} && (ascii >> 63) != 0) return 64;
    uint64_t ends = ascii; // bytes after which a character begins
    if (ok != ~uint64_t{0}) ends &= (uint64_t{1} << __builtin_ctzll(~ok)) - 1;
    return ends == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(ends));
}
#endif

} // namespace

extern "C" {

QX_API int mbstricmp(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return 0;
    if (qx__mb_single()) return strcasecmp(a, b);
    CodeSet cs = nativeCodeSet;
    const int32_t *lower = lower_table();
    // Runs of ASCII in both strings compare a word at a time.
    const char *ea = a + std::strlen(a), *eb = b + std::strlen(b);
    bool words = lowers_like_ascii(lower);
    while (*a != 0 && *b != 0) {
#if defined(__SSE2__)
        if (words && ea - a >= 64 && eb - b >= 64) {
            unsigned n = equal_run64(a, b);
            while (n == 64 && ea - a >= 128 && eb - b >= 128) {
                a += 64;
                b += 64;
                n = equal_run64(a, b);
            }
            if (n != 0) {
                a += n;
                b += n;
                continue;
            }
        }
#endif
        if (words && ea - a >= 8 && eb - b >= 8 && ascii8(a) && ascii8(b)) {
            uint64_t wa, wb;
            std::memcpy(&wa, a, 8);
            std::memcpy(&wb, b, 8);
            if (wa == wb || fold8(wa) == fold8(wb)) {
                a += 8;
                b += 8;
                continue;
            }
        } else if (ea - a >= 8 && eb - b >= 8 && std::memcmp(a, b, 8) == 0 && two_byte8(a, cs)) {
            a += 8; // four equal two-byte characters
            b += 8;
            continue;
        }
        int la = step(a, cs);
        int lb = step(b, cs);
        if (la != lb) return la > lb ? 1 : -1;
        for (int j = 0; j < la; ++j) {
            signed char ca = static_cast<signed char>(a[j]);
            signed char cb = static_cast<signed char>(b[j]);
            if (j == 0 && la == 1) {
                ca = lower_signed(lower, a[0]);
                cb = lower_signed(lower, b[0]);
            }
            if (ca != cb) return ca > cb ? 1 : -1;
        }
        a += la;
        b += la;
    }
    if (*a != 0) return 1;
    return *b != 0 ? -1 : 0;
}

QX_API int mbstrnicmp(const char *a, const char *b, unsigned n) {
    if (a == nullptr || b == nullptr) return 0;
    if (qx__mb_single()) return strncasecmp(a, b, n);
    return bounded_walk(a, b, n, true, false);
}

QX_API int mbcharcmp(const char *a, const char *b, unsigned n) {
    if (a == nullptr || b == nullptr) return 0;
    if (qx__mb_single()) return sign(static_cast<signed char>(*a) - static_cast<signed char>(*b));
    return bounded_walk(a, b, n, false, true);
}

} // extern "C"
