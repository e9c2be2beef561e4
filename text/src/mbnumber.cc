// Folding of full-width digits and punctuation into their ASCII forms, with
// one table of byte pairs per code set.
#include <cstring>

#include "mb_internal.h"

extern "C" {

// Rewrites native text so that two-byte digits and punctuation become single ASCII bytes. The
// converter picks a table by nativeCodeSet, walks the source character by character and looks up
// those of two bytes; other input is copied unchanged. Each table ends with a null entry, which
// stops the search, so new pairs must go before it. Output never outgrows input, so a destination
// of the source's length plus the terminator is enough.
QX_API extern const Mb2SbNumber Mb2SbNumberTableInSJIS[] = {
    {"\x82\x4F", '0'}, {"\x82\x50", '1'}, {"\x82\x51", '2'}, {"\x82\x52", '3'},
    {"\x82\x53", '4'}, {"\x82\x54", '5'}, {"\x82\x55", '6'}, {"\x82\x56", '7'},
    {"\x82\x57", '8'}, {"\x82\x58", '9'}, {"\x81\x44", '.'}, {"\x81\x42", '.'},
    {"\x81\x5E", '/'}, {"\x81\x45", '/'}, {"\x81\x46", ':'}, {nullptr, 0},
};

// Several pairs may share one result: three of them give '.' here. Unlike the Shift_JIS table,
// this one also folds a space and parentheses.
QX_API extern const Mb2SbNumber Mb2SbNumberTableInEUC[] = {
    {"\xA3\xB0", '0'}, {"\xA3\xB1", '1'}, {"\xA3\xB2", '2'}, {"\xA3\xB3", '3'}, {"\xA3\xB4", '4'},
    {"\xA3\xB5", '5'}, {"\xA3\xB6", '6'}, {"\xA3\xB7", '7'}, {"\xA3\xB8", '8'}, {"\xA3\xB9", '9'},
    {"\xA1\xA5", '.'}, {"\x8E\xA1", '.'}, {"\xA1\xA3", '.'}, {"\xA1\xBF", '/'}, {"\xA1\xA7", ':'},
    {"\xA1\xA1", ' '}, {"\xA1\xCA", '('}, {"\xA1\xCB", ')'}, {nullptr, 0},
};

QX_API extern const Mb2SbNumber Mb2SbNumberTableInGB[] = {
    {"\xA3\xB0", '0'}, {"\xA3\xB1", '1'}, {"\xA3\xB2", '2'}, {"\xA3\xB3", '3'},
    {"\xA3\xB4", '4'}, {"\xA3\xB5", '5'}, {"\xA3\xB6", '6'}, {"\xA3\xB7", '7'},
    {"\xA3\xB8", '8'}, {"\xA3\xB9", '9'}, {"\xA3\xBA", ':'}, {"\xA3\xAF", '/'},
    {"\xA3\xA8", '('}, {"\xA3\xA9", ')'}, {"\xA3\xAE", '.'}, {nullptr, 0},
};

// Holds the same pairs as the GB table.
QX_API extern const Mb2SbNumber Mb2SbNumberTableInKSC92[] = {
    {"\xA3\xB0", '0'}, {"\xA3\xB1", '1'}, {"\xA3\xB2", '2'}, {"\xA3\xB3", '3'},
    {"\xA3\xB4", '4'}, {"\xA3\xB5", '5'}, {"\xA3\xB6", '6'}, {"\xA3\xB7", '7'},
    {"\xA3\xB8", '8'}, {"\xA3\xB9", '9'}, {"\xA3\xBA", ':'}, {"\xA3\xAF", '/'},
    {"\xA3\xA8", '('}, {"\xA3\xA9", ')'}, {"\xA3\xAE", '.'}, {nullptr, 0},
};

QX_API extern const Mb2SbNumber Mb2SbNumberTableInBIG5[] = {
    {"\xA2\xAF", '0'}, {"\xA2\xB0", '1'}, {"\xA2\xB1", '2'}, {"\xA2\xB2", '3'},
    {"\xA2\xB3", '4'}, {"\xA2\xB4", '5'}, {"\xA2\xB5", '6'}, {"\xA2\xB6", '7'},
    {"\xA2\xB7", '8'}, {"\xA2\xB8", '9'}, {"\xA1\x52", ':'}, {"\xA2\x41", '/'},
    {"\xA1\x5D", '('}, {"\xA1\x5E", ')'}, {"\xA1\x4F", '.'}, {nullptr, 0},
};

// Differs from the BIG5 table in the pair for '.' and in a second pair for ':'.
QX_API extern const Mb2SbNumber Mb2SbNumberTableInEUC_H[] = {
    {"\xA2\xAF", '0'}, {"\xA2\xB0", '1'}, {"\xA2\xB1", '2'}, {"\xA2\xB2", '3'}, {"\xA2\xB3", '4'},
    {"\xA2\xB4", '5'}, {"\xA2\xB5", '6'}, {"\xA2\xB6", '7'}, {"\xA2\xB7", '8'}, {"\xA2\xB8", '9'},
    {"\xA1\x52", ':'}, {"\xA2\x41", '/'}, {"\xA1\x5D", '('}, {"\xA1\x5E", ')'}, {"\xA1\xA5", '.'},
    {"\xA1\xA8", ':'}, {nullptr, 0},
};

} // extern "C"

namespace {

const Mb2SbNumber *table_of(CodeSet cs) {
    switch (cs) {
    case QX_CS_EUC: return Mb2SbNumberTableInEUC;
    case QX_CS_SJIS: return Mb2SbNumberTableInSJIS;
    case QX_CS_GB: return Mb2SbNumberTableInGB;
    case QX_CS_BIG5: return Mb2SbNumberTableInBIG5;
    case QX_CS_EUC_H: return Mb2SbNumberTableInEUC_H;
    case QX_CS_KSC92: return Mb2SbNumberTableInKSC92;
    // A code set without a table, such as QX_CS_EUC_K, yields null, and the converter then copies
    // the text as it is.
    default: return nullptr;
    }
}

// A linear search that reads p[0] and p[1], so the caller must have a character of two bytes at p.
const Mb2SbNumber *lookup(const Mb2SbNumber *t, const char *p) {
    for (; t->mb != nullptr; ++t)
        if (t->mb[0] == p[0] && t->mb[1] == p[1]) return t;
    return nullptr;
}

} // namespace

extern "C" {

// Returns 0 on every path, so the result does not tell whether anything was folded or a pointer
// was null.
QX_API int ConvertMBNumberToSBNumber(const char *src, char *dst) {
    if (src == nullptr || dst == nullptr) return 0;
    qx__mb_ready();
    const Mb2SbNumber *table = table_of(nativeCodeSet);
    // Measured before anything is written, so the loop's bound still holds when dst is src.
    size_t n = std::strlen(src);
    if (table == nullptr) {
        std::memmove(dst, src, n + 1);
        return 0;
    }
    int max = mbmaxcharlen();
    size_t i = 0, o = 0;
    while (i < n) {
        int len = mb_mblen(src + i, max);
        // Covers one-byte characters and also failed probes with a negative length; moving on by
        // one byte keeps the loop from stalling.
        if (len < 2) {
            dst[o++] = src[i++];
            continue;
        }
        // A character of three or four bytes is copied whole, so that its
        // tail is never read as a pair of its own.
        const Mb2SbNumber *hit = len == 2 ? lookup(table, src + i) : nullptr;
        if (hit != nullptr) {
            dst[o++] = static_cast<char>(hit->sb);
        } else {
            // When dst is src, o lags behind i after a fold and the ranges can overlap, so memmove
            // is needed.
            std::memmove(dst + o, src + i, static_cast<size_t>(len));
            o += static_cast<size_t>(len);
        }
        // The source moves by the full character even when one byte was written: in EUC, A3 B1
        // followed by 'A' takes i to 2 and o to 1, and the result is "1A".
        i += static_cast<size_t>(len);
    }
    dst[o] = 0;
    return 0;
}

} // extern "C"
