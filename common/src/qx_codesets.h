// The facts of the code sets and of the conversions between them, one row
// each, for the library and for its tools (which read the rows at compile
// time and call only exported functions): per code set the lead bytes and
// the length of the character each begins, the bytes allowed after them, the
// language family, the code set mail and data travel in and the MIME name;
// per conversion pair its routine, the most it writes and whether whole
// files convert by it. The library derives its lookups from these rows
// (text/src/codeset_table.h).
#ifndef QX_COMMON_CODESETS_H
#define QX_COMMON_CODESETS_H

#include <cstddef>
#include <cstdint>

#include "qx/qxmbutil.h"

namespace qx__cs {

using u8 = unsigned char;

inline constexpr CodeSet cs_8859_5 = QX_CS_8859_5, cs_1251 = QX_CS_1251;

struct Range { // inclusive; {1, 0} is empty
    u8 lo = 1, hi = 0;
    constexpr bool has(unsigned c) const { return lo <= c && c <= hi; }
};
inline constexpr Range no_range{};

enum Family : u8 { family_none, family_japanese, family_korean, family_chinese };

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
    // Its single-byte pair with a code page carries the code page's
    // characters it lacks in its control codes.
    bool extras_in_controls = false;
};

inline constexpr Range high_range{0xA1, 0xFE};
inline constexpr Lead euc_pair_lead{high_range, 2, 2, {high_range}, no_range};

// clang-format off
inline constexpr Row code_set_rows[] = {
    {QX_CS_WESTERN, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_ISO8859_1, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_ISO8859_15, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_JIS, true, family_japanese, QX_CS_JIS, 0, "iso-2022-jp", no_range, {}},
    // 0x8F begins a 3-byte character; the converters copy it alone.
    {QX_CS_EUC, true, family_japanese, QX_CS_JIS, 1, nullptr, no_range,
     {euc_pair_lead, {{0x8E, 0x8E}, 2, 2, {{0xA1, 0xDF}}, no_range}, {{0x8F, 0x8F}, 3, 1, {high_range}, high_range}}},
    {QX_CS_SJIS, true, family_japanese, QX_CS_JIS, 1, nullptr, {0xA1, 0xDF},
     {{{0x81, 0x9F}, 2, 2, {{0x40, 0xFC}}, no_range}, {{0xE0, 0xEF}, 2, 2, {{0x40, 0xFC}}, no_range}}},
    {QX_CS_EUC_OR_SJIS, false, family_none, QX_CS_JIS, 0, nullptr, no_range, {}},
    {QX_CS_GB, true, family_chinese, QX_CS_GB, 2, "gb2312", no_range, {euc_pair_lead}},
    {QX_CS_EUC_C, true, family_chinese, QX_CS_EUC_C, 3, "euc-cn", no_range, {euc_pair_lead}},
    {QX_CS_BIG5, true, family_chinese, QX_CS_BIG5, 3, "big5", no_range,
     {{high_range, 2, 2, {high_range, {0x40, 0x7E}}, no_range}}},
    {QX_CS_EUC_H, true, family_chinese, QX_CS_EUC_H, 2, "euc-tw", no_range,
     {{high_range, 2, 2, {high_range, {0x40, 0x7E}}, no_range}, {{0x8E, 0x8E}, 4, 4, {{0xA2, 0xB0}}, high_range}}},
    {QX_CS_KSC87, true, family_korean, QX_CS_KSC87, 4, "ks_c_5601-1987", no_range,
     {{{0x81, 0xFE}, 2, 2, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}, no_range}}},
    {QX_CS_KSC92, true, family_korean, QX_CS_KSC92, 4, "johab", no_range,
     {{{0x84, 0xD3}, 2, 2, {{0x41, 0x7E}, {0x81, 0xFE}}, no_range},
      {{0xD8, 0xDE}, 2, 2, {{0x41, 0x7E}, {0x81, 0xFE}}, no_range},
      {{0xE0, 0xF9}, 2, 2, {{0x41, 0x7E}, {0x81, 0xFE}}, no_range}}},
    {QX_CS_EUC_K, true, family_korean, QX_CS_EUC_K, 4, "euc-kr", no_range, {euc_pair_lead}},
    {QX_CS_8859_2, false, family_none, QX_CS_8859_2, 0, "iso-8859-2", no_range, {}, true},
    {15, false, family_none, 15, 0, "iso-8859-3", no_range, {}},
    {16, false, family_none, 16, 0, "iso-8859-4", no_range, {}},
    {cs_8859_5, false, family_none, cs_8859_5, 5, "iso-8859-5", no_range, {}, true},
    {18, false, family_none, 18, 0, "iso-8859-6", no_range, {}},
    {19, false, family_none, 19, 0, "iso-8859-7", no_range, {}},
    {20, false, family_none, 20, 0, "iso-8859-8", no_range, {}},
    {21, false, family_none, 21, 0, "iso-8859-9", no_range, {}},
    {22, false, family_none, 22, 0, "iso-8859-10", no_range, {}},
    {QX_CS_1250, false, family_none, QX_CS_8859_2, 0, "cp-1250", no_range, {}},
    {cs_1251, false, family_none, cs_8859_5, 5, "cp-1251", no_range, {}},
    {25, false, family_none, 25, 0, "cp-1253", no_range, {}},
    {26, false, family_none, 26, 0, "cp-1254", no_range, {}},
    {27, false, family_none, 27, 0, "cp-1255", no_range, {}},
    {28, false, family_none, 28, 0, "cp-1256", no_range, {}},
    {29, false, family_none, 29, 0, "cp-1257", no_range, {}},
    {30, false, family_none, 30, 0, "cp-1258", no_range, {}},
    {QX_CS_874, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_ISO2022_CN, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_ISO2022_KR, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_UTF16, false, family_none, 0, 0, nullptr, no_range, {}},
    {QX_CS_UTF8, false, family_none, 0, 0, nullptr, no_range, {}},
};
// clang-format on

// Any other value: one-byte text of no family, mailed as code set 0.
inline constexpr Row unknown_row{-1, false, family_none, 0, 0, nullptr, no_range, {}};

// The row of code set cs, at compile time.
constexpr const Row &row_of(CodeSet cs) {
    for (const Row &r : code_set_rows)
        if (r.cs == cs) return r;
    return unknown_row;
}

// The routine of a conversion pair: an exported converter.
using Routine = char *(*)(const unsigned char *, char *);
inline char *big5_to_euc_tw(const unsigned char *src, char *dst) {
    return big2euchx(reinterpret_cast<const char *>(src), dst);
}

// A conversion pair: output bytes per source byte and the constant added,
// terminator included; whether whole files are converted from `from` into
// a native code set `to`.
struct Pair {
    CodeSet from, to;
    Routine routine;
    unsigned per_byte, extra;
    bool file;
};

inline constexpr Pair pair_rows[] = {
    {QX_CS_JIS, QX_CS_SJIS, jis2shiftx, 1, 1, true},
    {QX_CS_JIS, QX_CS_EUC, jis2eucx, 1, 1, true},
    {QX_CS_EUC, QX_CS_SJIS, euc2shiftx, 1, 1, true},
    {QX_CS_EUC, QX_CS_JIS, euc2jisx, 4, 4, false},
    {QX_CS_SJIS, QX_CS_EUC, shift2eucx, 2, 1, true},
    {QX_CS_SJIS, QX_CS_JIS, shift2jisx, 5, 4, false},
    {QX_CS_BIG5, QX_CS_EUC_H, big5_to_euc_tw, 2, 1, true},
    {QX_CS_EUC_H, QX_CS_BIG5, euch2bigx, 1, 1, true},
    {QX_CS_8859_2, QX_CS_1250, c8859_2To1250x, 1, 1, false},
    {cs_8859_5, cs_1251, c8859_5To1251x, 1, 1, false},
    {QX_CS_1250, QX_CS_8859_2, c1250To8859_2x, 1, 1, false},
    {cs_1251, cs_8859_5, c1251To8859_5x, 1, 1, false},
};

// The pair from -> to (different code sets), or null when it copies.
constexpr const Pair *pair_of(CodeSet from, CodeSet to) {
    if (from == to) return nullptr;
    for (const Pair &p : pair_rows)
        if (p.from == from && p.to == to) return &p;
    return nullptr;
}

// Bytes the conversion of n source bytes from -> to may write, terminator
// included (SIZE_MAX if that overflows).
constexpr size_t bound(CodeSet from, CodeSet to, size_t n) {
    const Pair *p = pair_of(from, to);
    size_t per = p != nullptr ? p->per_byte : 1, extra = p != nullptr ? p->extra : 1;
    if (n > (SIZE_MAX - extra) / per) return SIZE_MAX;
    return n * per + extra;
}

} // namespace qx__cs

#endif
