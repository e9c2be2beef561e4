// Comparing native text by characters, with and without case folding.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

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
