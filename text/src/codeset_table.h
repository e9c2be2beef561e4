// The code sets of the library, one row each: the lead bytes and the length
// of the character each begins, the bytes allowed after them, the language
// family, the code set mail and data travel in and the MIME name. Every
// operation that depends on a code set reads its row; the byte classes the
// probes look up are derived from the rows when the library is compiled.
#ifndef QX_TEXT_CODESET_TABLE_H
#define QX_TEXT_CODESET_TABLE_H

#include <cstdint>

#include "qx/qxmbutil.h"

namespace qx__cs {

using u8 = unsigned char;

struct Range { // inclusive; {1, 0} is empty
    u8 lo = 1, hi = 0;
    constexpr bool has(unsigned c) const { return lo <= c && c <= hi; }
};
inline constexpr Range kNone{};

enum Family : u8 { kNoFamily, kJapanese, kKorean, kChinese };

// Lead bytes of one kind: the length of the character they begin, the bytes
// the code converters read together from them (the unit a file chunk is
// never cut inside), the ranges of the byte after the lead and of the bytes
// after that.
struct Lead {
    Range bytes;
    u8 len = 0, unit = 0;
    Range second[3], rest;
};

struct Row {
    CodeSet cs;
    bool multibyte; // the process takes the multibyte paths
    Family family;
    CodeSet mail;      // the code set its mail travels in
    u8 data_group;     // code sets of one group (not 0) hold the same data
    const char *mime;  // the MIME charset name written for it; null: the default
    Range single_high; // bytes from 0x80 up that are one-byte characters
    Lead lead[3];      // none: every byte is one character
};

inline constexpr Range kHigh{0xA1, 0xFE};
inline constexpr Lead kEuc2{kHigh, 2, 2, {kHigh}, kNone};

// clang-format off
inline constexpr Row kRows[] = {
    {QX_CS_WESTERN, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_ISO8859_1, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_ISO8859_15, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_JIS, true, kJapanese, QX_CS_JIS, 0, "iso-2022-jp", kNone, {}},
    // 0x8F begins a 3-byte character; the converters copy it alone.
    {QX_CS_EUC, true, kJapanese, QX_CS_JIS, 1, nullptr, kNone,
     {kEuc2, {{0x8E, 0x8E}, 2, 2, {{0xA1, 0xDF}}, kNone}, {{0x8F, 0x8F}, 3, 1, {kHigh}, kHigh}}},
    {QX_CS_SJIS, true, kJapanese, QX_CS_JIS, 1, nullptr, {0xA1, 0xDF},
     {{{0x81, 0x9F}, 2, 2, {{0x40, 0xFC}}, kNone}, {{0xE0, 0xEF}, 2, 2, {{0x40, 0xFC}}, kNone}}},
    {QX_CS_EUC_OR_SJIS, false, kNoFamily, QX_CS_JIS, 0, nullptr, kNone, {}},
    {QX_CS_GB, true, kChinese, QX_CS_GB, 2, "gb2312", kNone, {kEuc2}},
    {QX_CS_EUC_C, true, kChinese, QX_CS_EUC_C, 3, "euc-cn", kNone, {kEuc2}},
    {QX_CS_BIG5, true, kChinese, QX_CS_BIG5, 3, "big5", kNone,
     {{kHigh, 2, 2, {kHigh, {0x40, 0x7E}}, kNone}}},
    {QX_CS_EUC_H, true, kChinese, QX_CS_EUC_H, 2, "euc-tw", kNone,
     {{kHigh, 2, 2, {kHigh, {0x40, 0x7E}}, kNone}, {{0x8E, 0x8E}, 4, 4, {{0xA2, 0xB0}}, kHigh}}},
    {QX_CS_KSC87, true, kKorean, QX_CS_KSC87, 4, "ks_c_5601-1987", kNone,
     {{{0x81, 0xFE}, 2, 2, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}, kNone}}},
    {QX_CS_KSC92, true, kKorean, QX_CS_KSC92, 4, "johab", kNone,
     {{{0x84, 0xD3}, 2, 2, {{0x41, 0x7E}, {0x81, 0xFE}}, kNone},
      {{0xD8, 0xDE}, 2, 2, {{0x41, 0x7E}, {0x81, 0xFE}}, kNone},
      {{0xE0, 0xF9}, 2, 2, {{0x41, 0x7E}, {0x81, 0xFE}}, kNone}}},
    {QX_CS_EUC_K, true, kKorean, QX_CS_EUC_K, 4, "euc-kr", kNone, {kEuc2}},
    {14, false, kNoFamily, 14, 0, "iso-8859-2", kNone, {}},
    {15, false, kNoFamily, 15, 0, "iso-8859-3", kNone, {}},
    {16, false, kNoFamily, 16, 0, "iso-8859-4", kNone, {}},
    {17, false, kNoFamily, 17, 5, "iso-8859-5", kNone, {}},
    {18, false, kNoFamily, 18, 0, "iso-8859-6", kNone, {}},
    {19, false, kNoFamily, 19, 0, "iso-8859-7", kNone, {}},
    {20, false, kNoFamily, 20, 0, "iso-8859-8", kNone, {}},
    {21, false, kNoFamily, 21, 0, "iso-8859-9", kNone, {}},
    {22, false, kNoFamily, 22, 0, "iso-8859-10", kNone, {}},
    {23, false, kNoFamily, 14, 0, "cp-1250", kNone, {}},
    {24, false, kNoFamily, 17, 5, "cp-1251", kNone, {}},
    {25, false, kNoFamily, 25, 0, "cp-1253", kNone, {}},
    {26, false, kNoFamily, 26, 0, "cp-1254", kNone, {}},
    {27, false, kNoFamily, 27, 0, "cp-1255", kNone, {}},
    {28, false, kNoFamily, 28, 0, "cp-1256", kNone, {}},
    {29, false, kNoFamily, 29, 0, "cp-1257", kNone, {}},
    {30, false, kNoFamily, 30, 0, "cp-1258", kNone, {}},
    {QX_CS_874, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_ISO2022_CN, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_ISO2022_KR, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_UTF16, false, kNoFamily, 0, 0, nullptr, kNone, {}},
    {QX_CS_UTF8, false, kNoFamily, 0, 0, nullptr, kNone, {}},
};
// clang-format on

// Any other value: one-byte text of no family, mailed as code set 0.
inline constexpr Row kUnknown{-1, false, kNoFamily, 0, 0, nullptr, kNone, {}};

// Byte classes of a row, for lookups without range comparisons.
constexpr u8 kSingle = 0, kInvalid = 0xFF; // else 1 + the index of the lead kind
struct Classes {
    const Row *row;
    u8 kind[256];                      // of the first byte of a character
    u8 maxlen;                         // the longest character
    u8 len[3];                         // of the character each lead kind begins
    bool leads;                        // whether the code set has lead bytes at all
    uint64_t second[3][4], rest[3][4]; // allowed bytes after each lead kind
    uint64_t trail[4];                 // bytes that can be inside a character
    constexpr bool ok(const uint64_t (&set)[4], unsigned c) const {
        return (set[c >> 6] >> (c & 63) & 1) != 0;
    }
};

constexpr Classes classes_of(const Row &r) {
    Classes k{};
    k.row = &r;
    k.maxlen = 1;
    for (unsigned c = 0; c < 256; ++c)
        k.kind[c] = c < 0x80 || r.single_high.has(c) ? kSingle : kInvalid;
    for (unsigned i = 0; i < 3; ++i) {
        const Lead &l = r.lead[i];
        if (l.len == 0) continue;
        k.leads = true;
        k.len[i] = l.len;
        if (l.len > k.maxlen) k.maxlen = l.len;
        for (unsigned c = 0; c < 256; ++c) {
            if (l.bytes.has(c)) k.kind[c] = static_cast<u8>(1 + i);
            for (const Range &t : l.second)
                if (t.has(c)) k.second[i][c >> 6] |= uint64_t{1} << (c & 63);
            if (l.rest.has(c)) k.rest[i][c >> 6] |= uint64_t{1} << (c & 63);
            if (k.ok(k.second[i], c) || k.ok(k.rest[i], c))
                k.trail[c >> 6] |= uint64_t{1} << (c & 63);
        }
    }
    if (!k.leads) // without lead bytes every byte is a character of its own
        for (unsigned c = 0; c < 256; ++c)
            k.kind[c] = kSingle;
    return k;
}

constexpr int kDense = 66; // code sets 0 to 65 are looked up directly
struct Table {
    Classes by_cs[kDense + 1]; // the last: every other value
};
constexpr Table make_table() {
    Table t{};
    for (int cs = 0; cs <= kDense; ++cs) {
        const Row *r = &kUnknown;
        for (const Row &row : kRows)
            if (row.cs == cs) r = &row;
        t.by_cs[cs] = classes_of(*r);
    }
    return t;
}
inline constexpr Table kTable = make_table();

inline const Classes &classes(CodeSet cs) {
    return kTable.by_cs[static_cast<uint32_t>(cs) < kDense ? cs : kDense];
}
inline const Row &row(CodeSet cs) { return *classes(cs).row; }

// The length probe: 0 for a null pointer, a NUL byte or no allowance (in
// code sets with lead bytes), 1 for a one-byte character, the length of a
// multibyte character whose bytes within the allowance n are in range, -1
// otherwise. Code sets without lead bytes answer 1 without reading.
inline int probe(const unsigned char *p, int n, const Classes &k) {
    if (!k.leads) return 1;
    if (p == nullptr || n <= 0 || *p == 0) return 0;
    unsigned kind = k.kind[*p];
    if (kind == kSingle) return 1;
    if (kind == kInvalid) return -1;
    const Lead &l = k.row->lead[kind - 1];
    int last = n < l.len ? n : l.len;
    for (int j = 1; j < last; ++j)
        if (!k.ok(j == 1 ? k.second[kind - 1] : k.rest[kind - 1], p[j])) return -1;
    return l.len;
}

// Bytes of the character at p, at least 1 (a NUL, an invalid byte or a
// cut character count 1): the step of every string scan. Reads no byte
// after a NUL.
inline int step(const unsigned char *p, const Classes &k) {
    unsigned kind = k.kind[p[0]];
    if (kind == kSingle || kind == kInvalid) return 1;
    unsigned i = kind - 1;
    if (!k.ok(k.second[i], p[1])) return 1;
    int len = k.len[i];
    for (int j = 2; j < len; ++j)
        if (!k.ok(k.rest[i], p[j])) return 1;
    return len;
}

// The row of code set cs, at compile time.
constexpr const Row &row_of(CodeSet cs) {
    for (const Row &r : kRows)
        if (r.cs == cs) return r;
    return kUnknown;
}

// step() for one code set known at compile time: the row's ranges become
// plain comparisons, which a scan runs faster than look-ups, since each
// character's start depends on the one before.
template <CodeSet CS, int I> inline int step_lead(const unsigned char *p, unsigned c) {
    constexpr Lead l = row_of(CS).lead[I];
    if constexpr (l.len == 0) {
        return 0;
    } else {
        if (c < l.bytes.lo || c > l.bytes.hi) return 0;
        unsigned c2 = p[1];
        constexpr Range t0 = l.second[0], t1 = l.second[1], t2 = l.second[2];
        // Branches the processor foresees, not arithmetic on the bytes: the
        // next character's place then need not wait for this one's bytes.
        if (__builtin_expect(!t0.has(c2) && !t1.has(c2) && !t2.has(c2), 0)) return 1;
        for (int j = 2; j < l.len; ++j)
            if (__builtin_expect(!l.rest.has(p[j]), 0)) return 1;
        return l.len;
    }
}
template <CodeSet CS> inline int step_of(const unsigned char *p) {
    unsigned c = p[0];
    if (c < 0x80) return 1;
    if (int n = step_lead<CS, 0>(p, c)) return n;
    if (int n = step_lead<CS, 1>(p, c)) return n;
    if (int n = step_lead<CS, 2>(p, c)) return n;
    return 1;
}

// Whether the eight bytes at p are four two-byte characters of CS. The
// four tests do not wait for each other, so text of two-byte characters is
// passed eight bytes at a time instead of one character after the other.
// Reads no byte after a NUL.
template <CodeSet CS> inline bool two_byte8(const unsigned char *p) {
    int twos = (step_of<CS>(p) == 2) + (step_of<CS>(p + 2) == 2) + (step_of<CS>(p + 4) == 2) +
               (step_of<CS>(p + 6) == 2);
    return twos == 4;
}

// Calls f.template operator()<CS>() with the code set cs made a constant,
// for the code sets with lead bytes; false (nothing called) for the others.
template <typename F> inline bool with_code_set(CodeSet cs, F &&f) {
    switch (cs) {
    case QX_CS_EUC: f.template operator()<QX_CS_EUC>(); return true;
    case QX_CS_SJIS: f.template operator()<QX_CS_SJIS>(); return true;
    case QX_CS_GB: f.template operator()<QX_CS_GB>(); return true;
    case QX_CS_EUC_C: f.template operator()<QX_CS_EUC_C>(); return true;
    case QX_CS_BIG5: f.template operator()<QX_CS_BIG5>(); return true;
    case QX_CS_EUC_H: f.template operator()<QX_CS_EUC_H>(); return true;
    case QX_CS_KSC87: f.template operator()<QX_CS_KSC87>(); return true;
    case QX_CS_KSC92: f.template operator()<QX_CS_KSC92>(); return true;
    case QX_CS_EUC_K: f.template operator()<QX_CS_EUC_K>(); return true;
    default: return false;
    }
}

// The length the byte c implies as the first byte of a character: 1, the
// lead's length, or -1 for a byte that begins none.
inline int lead_len(unsigned c, const Classes &k) {
    unsigned kind = k.kind[c & 0xFF];
    if (kind == kSingle) return 1;
    if (kind == kInvalid) return -1;
    return k.row->lead[kind - 1].len;
}

// Bytes the code converters read together from the byte c on.
inline int unit_len(unsigned c, const Classes &k) {
    unsigned kind = k.kind[c & 0xFF];
    return kind == kSingle || kind == kInvalid ? 1 : k.row->lead[kind - 1].unit;
}

} // namespace qx__cs

#endif
