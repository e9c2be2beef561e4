// Splitting native text into tokens at single-byte delimiters, and
// validating whole strings.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "mb_internal.h"
#include "mb_scan.h"

using namespace qx__mb;

namespace {

// Saved position of mbstrtok, shared by the whole process.
char *tok_position = nullptr;

char *split(char *s, const char *delim, char **save) {
    if (delim == nullptr) delim = "";
    if (qx__mb_single()) return strtok_r(s, delim, save);
    char *start;
    if (s != nullptr) {
        // One leading delimiter is skipped, never the terminator of an
        // empty string: that gives one empty token.
        start = s;
        if (*s != 0 && mbstrcspn(s, delim) == 0) ++start;
    } else {
        start = *save;
    }
    if (start == nullptr) return nullptr;
    unsigned k = mbstrcspn(start, delim);
    if (start[k] != 0) {
        start[k] = 0;
        *save = start + k + 1;
    } else {
        *save = nullptr;
    }
    return start;
}

// Walks s by characters with a validity test; false with the offset of the
// first bad character in *err.
template <typename Valid> bool walk_valid(const char *s, unsigned *err, Valid valid) {
    size_t len = std::strlen(s);
    size_t i = 0, last = 0;
    while (i < len) {
        int l = 0;
        if (!valid(s + i, &l)) {
            *err = static_cast<unsigned>(i);
            return false;
        }
        last = i;
        i += static_cast<size_t>(l > 1 ? l : 1);
    }
    if (i > len) {
        *err = static_cast<unsigned>(last);
        return false;
    }
    return true;
}

// The code sets whose characters have at most two bytes and whose lead
// kinds all allow the same second bytes: their text is checked a block at
// a time below.
template <CodeSet CS> constexpr bool pairs_only() {
    constexpr qx__cs::Row r = qx__cs::row_of(CS);
    for (const qx__cs::Lead &l : r.lead) {
        if (l.len == 0) continue;
        if (l.len != 2) return false;
        for (int k = 0; k < 3; ++k)
            if (l.second[k].lo != r.lead[0].second[k].lo ||
                l.second[k].hi != r.lead[0].second[k].hi)
                return false;
    }
    return r.lead[0].len == 2;
}

#if defined(__SSE2__)
// 0xFF in each byte of v that lies in r (compared unsigned), else 0.
inline __m128i in_range(__m128i v, qx__cs::Range r) {
    __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(r.lo)));
    return _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(r.hi - r.lo))),
                          _mm_setzero_si128());
}

// The classes of the 32 bytes at p, one bit a byte: lead bytes, bytes that
// begin no character, bytes that cannot follow a lead.
struct Classes32 {
    uint64_t lead, bad_start, bad_second;
};
template <CodeSet CS> inline Classes32 classes32(const char *p) {
    constexpr qx__cs::Row r = qx__cs::row_of(CS);
    Classes32 m{0, 0, 0};
    for (int h = 0; h < 2; ++h) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * h));
        __m128i lead = _mm_setzero_si128(), second = _mm_setzero_si128();
        for (const qx__cs::Lead &l : r.lead)
            if (l.len != 0) lead = _mm_or_si128(lead, in_range(v, l.bytes));
        for (const qx__cs::Range &t : r.lead[0].second)
            if (t.lo <= t.hi) second = _mm_or_si128(second, in_range(v, t));
        __m128i start = lead;
        if (r.single_high.lo <= r.single_high.hi)
            start = _mm_or_si128(start, in_range(v, r.single_high));
        auto mask = [](__m128i x) { return static_cast<uint64_t>(_mm_movemask_epi8(x)); };
        m.lead |= mask(lead) << (16 * h);
        m.bad_start |= (mask(v) & ~mask(start)) << (16 * h);
        m.bad_second |= (0xFFFF & ~mask(second)) << (16 * h);
    }
    return m;
}

// The first bad character among the 32 bytes whose classes are m, which
// begin at a character start, or at the second byte of a pair when carry
// is 1: its offset from the first byte (-1: that pair), or 32 when all are
// good; carry becomes 1 when the last byte begins a pair. A byte after one
// that is no lead begins a character, so each run of lead bytes begins one
// (bit 0 aside, when it is a second byte): its bytes at even distances from
// the run's start are leads, the others second bytes. Adding the runs'
// first bits at even places clears the runs that begin there. No branch
// per character.
inline int first_bad_of(const Classes32 &m, uint64_t &carry) {
    constexpr uint64_t even = 0x55555555, odd = 0xAAAAAAAA;
    uint64_t lead = m.lead & ~carry;
    uint64_t first = lead & ~(lead << 1);
    uint64_t from_even = lead & ~(lead + (first & even));
    uint64_t leads = (from_even & even) | (lead & ~from_even & odd);
    uint64_t second = ((leads << 1) | carry) & 0xFFFFFFFF;
    uint64_t wrong_second = second & m.bad_second;
    if ((wrong_second & carry) != 0) return -1;
    uint64_t wrong = (m.bad_start & ~second) | (wrong_second >> 1);
    if (wrong != 0) return __builtin_ctzll(wrong);
    carry = leads >> 31;
    return 32;
}

// The first bad character of s[0, len) for a code set of pairs, 32 bytes a
// step: a step of bytes below 0x80 is passed with one test. Stops before the
// last 32 bytes: returns the start it reached (*bad false) or the offset of
// the bad character (*bad true).
template <CodeSet CS> size_t first_invalid_pairs(const char *s, size_t len, bool *bad) {
    uint64_t carry = 0;
    size_t i = 0;
    *bad = true;
    for (; len - i >= 32; i += 32) {
        __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16)));
        if (carry == 0 && _mm_movemask_epi8(v) == 0) continue;
        int k = first_bad_of(classes32<CS>(s + i), carry);
        if (k < 32) return i + static_cast<size_t>(k);
    }
    *bad = false;
    return i - carry;
}

#if defined(__x86_64__)
// The same with vectors of 32 bytes, where the processor has them.
__attribute__((target("avx2"))) inline __m256i in_range_wide(__m256i v, qx__cs::Range r) {
    __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(r.lo)));
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(d, _mm256_set1_epi8(static_cast<char>(r.hi - r.lo))),
                             _mm256_setzero_si256());
}

template <CodeSet CS> __attribute__((target("avx2"))) inline Classes32 classes32_wide(__m256i v) {
    constexpr qx__cs::Row r = qx__cs::row_of(CS);
    __m256i lead = _mm256_setzero_si256(), second = _mm256_setzero_si256();
    for (const qx__cs::Lead &l : r.lead)
        if (l.len != 0) lead = _mm256_or_si256(lead, in_range_wide(v, l.bytes));
    for (const qx__cs::Range &t : r.lead[0].second)
        if (t.lo <= t.hi) second = _mm256_or_si256(second, in_range_wide(v, t));
    __m256i start = lead;
    if (r.single_high.lo <= r.single_high.hi)
        start = _mm256_or_si256(start, in_range_wide(v, r.single_high));
    auto mask = [](__m256i x) __attribute__((target("avx2"))) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(x)));
    };
    return {mask(lead), mask(v) & ~mask(start), 0xFFFFFFFF & ~mask(second)};
}

template <CodeSet CS>
__attribute__((target("avx2"), noinline)) size_t first_invalid_pairs_wide(const char *s, size_t len,
                                                                          bool *bad) {
    uint64_t carry = 0;
    size_t i = 0;
    *bad = true;
    for (; len - i >= 32; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        if (carry == 0 && _mm256_movemask_epi8(v) == 0) continue;
        int k = first_bad_of(classes32_wide<CS>(v), carry);
        if (k < 32) return i + static_cast<size_t>(k);
    }
    *bad = false;
    return i - carry;
}
#endif
#endif

// The offset of the first character of s[0, len) that is not valid text of
// CS (mbvalidchar), or len: a byte that begins no character, or a lead byte
// with a byte after it out of range. Runs of ASCII are passed a block at a
// time and four valid two-byte characters at once.
template <CodeSet CS> size_t first_invalid(const char *s, size_t len) {
    auto p = reinterpret_cast<const unsigned char *>(s);
    constexpr qx__cs::Range single_high = qx__cs::row_of(CS).single_high;
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (pairs_only<CS>()) {
        bool bad = false;
#if defined(__x86_64__)
        if (wide_vectors)
            i = first_invalid_pairs_wide<CS>(s, len, &bad);
        else
#endif
            i = first_invalid_pairs<CS>(s, len, &bad);
        if (bad) return i;
    }
#endif
    while ((i = static_cast<size_t>(next_high(s + i, s + len) - s)) < len) {
        // A run of characters that begins with a byte from 0x80 up.
        for (unsigned chars = 0; i < len && p[i] >= 0x80; ++chars) {
            if (chars >= 2 && len - i >= 8 && qx__cs::two_byte8<CS>(p + i)) {
                i += 8;
                continue;
            }
            int l = lead_len_of<CS>(p[i]);
            if (l == 1) {
                if (!single_high.has(p[i])) return i;
                ++i;
                continue;
            }
            if (qx__cs::step_of<CS>(p + i) != l) return i;
            i += static_cast<size_t>(l);
        }
    }
    return len;
}

// Whether s is valid text of code set cs, the offset of the first bad
// character in *err when not; false (and *ok false) when cs has no lead
// bytes, for the caller's own walk.
bool valid_text(const char *s, unsigned *err, CodeSet cs, bool *done) {
    size_t len = std::strlen(s), bad = len;
    *done = qx__cs::with_code_set(cs, [&]<CodeSet CS>() { bad = first_invalid<CS>(s, len); });
    if (bad == len) return true;
    *err = static_cast<unsigned>(bad);
    return false;
}

} // namespace

extern "C" {

QX_API char *mbstrtok_r(char *s, const char *delim, char **save) {
    if (save == nullptr) return nullptr;
    return split(s, delim, save);
}

QX_API char *mbstrtok(char *s, const char *delim) { return split(s, delim, &tok_position); }

QX_API int mbvalidatestring(const char *s, unsigned *err, CodeSet cs) {
    if (s == nullptr || err == nullptr) return 0;
    if (qx__mb_single()) return 1;
    bool done = false;
    bool ok = valid_text(s, err, cs, &done);
    if (done) return ok;
    return walk_valid(s, err, [cs](const char *p, int *l) { return mbvalidchar(p, l, cs); });
}

QX_API int mbvalidatestringtype(const char *s, unsigned *err, int code) {
    if (s == nullptr || err == nullptr) return 0;
    if (!qx__mb_single()) {
        CodeSet cs = nativeCodeSet;
        // Every one-byte character of a code set with lead bytes is
        // printable here (ismbcprint), so restriction codes other than 105
        // and 106 ask for valid text only.
        if (code != 105 && code != 106) {
            bool done = false;
            bool ok = valid_text(s, err, cs, &done);
            if (done) return ok;
        }
        return walk_valid(
            s, err, [cs, code](const char *p, int *l) { return mbvalidchartype(p, l, cs, code); });
    }
    for (size_t i = 0; s[i] != 0; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        bool ok = code == 104   ? std::isprint(c) || std::isspace(c)
                  : code == 105 ? !std::islower(c)
                  : code == 106 ? !std::isupper(c)
                                : true;
        if (!ok) {
            *err = static_cast<unsigned>(i);
            return 0;
        }
    }
    return 1;
}

} // extern "C"
