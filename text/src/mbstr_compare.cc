// Comparing native text by characters, with and without case folding.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "mb_internal.h"
#include "mb_scan.h"

using namespace qx__mb;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The C library's lower-case mapping of the current locale, as the table
// its tolower reads (indexes -128 .. 255), fetched once per comparison.
const int32_t *lower_table() { return *__ctype_tolower_loc(); }

signed char lower_signed(const int32_t *lower, char c) {
    return static_cast<signed char>(lower[static_cast<unsigned char>(c)]);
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

// The bounded walk of mbstrnicmp (fold) and mbcharcmp (no fold): by lead
// bytes alone from offset 0 while i < n and a goes on; a multibyte character
// of a compares exactly (its bytes past n too), a single byte compares as
// the difference of the bytes, lowered when folding. Runs of bytes that
// compare equal at a glance are passed a block at a time (fold_mismatch);
// the walk resumes at the start of the character that holds the first other
// byte.
template <CodeSet CS>
int bounded_walk(const char *a, const char *b, unsigned n, bool fold, bool end_is_equal) {
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    const int32_t *lower = lower_table();
    bool blocks = !fold || lowers_like_ascii(lower);
    constexpr unsigned guard = maxlen_of<CS>() - 1;
    Known ka(a, n), kb(b, n); // nothing is read ahead past the bound
    size_t i = 0;
    while (i < n && ua[i] != 0) {
        size_t d = i;
        if (blocks) {
            d = fold ? fold_mismatch<true, guard>(ka, kb, i, n)
                     : fold_mismatch<false, guard>(ka, kb, i, n);
            if (d != i) i = start_of<CS, true>(a, i, d, guard);
        }
        // Characters one at a time up to the one past d.
        while (i < n && ua[i] != 0) {
            int len = lead_len_of<CS>(ua[i]);
            if (len >= 2) {
                for (int j = 0; j < len; ++j) {
                    if (ua[i + j] != ub[i + j]) return ua[i + j] - ub[i + j];
                    if (ua[i + j] == 0) return 0; // both end inside the character
                }
                i += static_cast<unsigned>(len);
            } else {
                int c = fold ? lower[ua[i]] - lower[ub[i]] : ua[i] - ub[i];
                if (c != 0) return c;
                ++i;
            }
            if (i > d) break;
        }
    }
    if (i >= n || end_is_equal) return 0;
    return ub[i] != 0 ? -1 : 0;
}

int bounded(const char *a, const char *b, unsigned n, bool fold, bool end_is_equal) {
    int r = 0;
    if (!qx__cs::with_code_set(nativeCodeSet, [&]<CodeSet CS>() {
            r = bounded_walk<CS>(a, b, n, fold, end_is_equal);
        }))
        r = bounded_walk<QX_CS_WESTERN>(a, b, n, fold, end_is_equal);
    return r;
}

// mbstricmp's walk: both strings by characters (stepped with validation),
// a longer character greater; the first byte of a one-byte character
// lowered, every other byte as it is, compared as signed bytes. Runs that
// compare equal at a glance are passed a block at a time, as above.
template <CodeSet CS> int compare_folded(const char *a, const char *b) {
    const int32_t *lower = lower_table();
    bool blocks = lowers_like_ascii(lower);
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    Known ka(a), kb(b);
    size_t i = 0;
    for (;;) {
        size_t d = i;
        if (blocks) {
            d = fold_mismatch<true, 1>(ka, kb, i, SIZE_MAX);
            if (d != i) i = start_of<CS, false>(a, i, d, 1);
        }
        do {
            if (ua[i] == 0 || ub[i] == 0) {
                if (ua[i] != 0) return 1;
                return ub[i] != 0 ? -1 : 0;
            }
            int la = qx__cs::step_of<CS>(ua + i), lb = qx__cs::step_of<CS>(ub + i);
            if (la != lb) return la > lb ? 1 : -1;
            if (la == 1) {
                signed char ca = lower_signed(lower, a[i]), cb = lower_signed(lower, b[i]);
                if (ca != cb) return ca > cb ? 1 : -1;
            } else {
                for (int j = 0; j < la; ++j) {
                    signed char ca = static_cast<signed char>(a[i + j]);
                    signed char cb = static_cast<signed char>(b[i + j]);
                    if (ca != cb) return ca > cb ? 1 : -1;
                }
            }
            i += static_cast<size_t>(la);
        } while (i <= d);
    }
}

} // namespace

extern "C" {

QX_API int mbstricmp(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return 0;
    if (qx__mb_single()) return strcasecmp(a, b);
    int r = 0;
    if (!qx__cs::with_code_set(nativeCodeSet, [&]<CodeSet CS>() { r = compare_folded<CS>(a, b); }))
        r = compare_folded<QX_CS_WESTERN>(a, b);
    return r;
}

QX_API int mbstrnicmp(const char *a, const char *b, unsigned n) {
    if (a == nullptr || b == nullptr) return 0;
    if (qx__mb_single()) return strncasecmp(a, b, n);
    return bounded(a, b, n, true, false);
}

QX_API int mbcharcmp(const char *a, const char *b, unsigned n) {
    if (a == nullptr || b == nullptr) return 0;
    if (qx__mb_single()) return sign(static_cast<signed char>(*a) - static_cast<signed char>(*b));
    return bounded(a, b, n, false, true);
}

} // extern "C"
