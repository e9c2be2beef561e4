// The lookups the library derives from the code-set rows of qx_codesets.h
// when it is compiled: the byte classes the probes look up, and the steps
// of the string scans.
#ifndef QX_TEXT_CODESET_TABLE_H
#define QX_TEXT_CODESET_TABLE_H

#include <cstdint>

#include "qx_codesets.h"

namespace qx__cs {

// Byte classes of a row, for lookups without range comparisons.
constexpr u8 single_kind = 0, invalid_kind = 0xFF; // else 1 + the index of the lead kind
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
        k.kind[c] = c < 0x80 || r.single_high.has(c) ? single_kind : invalid_kind;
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
            k.kind[c] = single_kind;
    return k;
}

constexpr int dense_code_sets = 66; // code sets 0 to 65 are looked up directly
struct Table {
    Classes by_cs[dense_code_sets + 1]; // the last: every other value
};
constexpr Table make_table() {
    Table t{};
    for (int cs = 0; cs <= dense_code_sets; ++cs) {
        const Row *r = &unknown_row;
        for (const Row &row : code_set_rows)
            if (row.cs == cs) r = &row;
        t.by_cs[cs] = classes_of(*r);
    }
    return t;
}
inline constexpr Table code_set_table = make_table();

inline const Classes &classes(CodeSet cs) {
    return code_set_table.by_cs[static_cast<uint32_t>(cs) < dense_code_sets ? cs : dense_code_sets];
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
    if (kind == single_kind) return 1;
    if (kind == invalid_kind) return -1;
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
    if (kind == single_kind || kind == invalid_kind) return 1;
    unsigned i = kind - 1;
    if (!k.ok(k.second[i], p[1])) return 1;
    int len = k.len[i];
    for (int j = 2; j < len; ++j)
        if (!k.ok(k.rest[i], p[j])) return 1;
    return len;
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
    if (kind == single_kind) return 1;
    if (kind == invalid_kind) return -1;
    return k.row->lead[kind - 1].len;
}

// Bytes the code converters read together from the byte c on.
inline int unit_len(unsigned c, const Classes &k) {
    unsigned kind = k.kind[c & 0xFF];
    return kind == single_kind || kind == invalid_kind ? 1 : k.row->lead[kind - 1].unit;
}

} // namespace qx__cs

#endif
