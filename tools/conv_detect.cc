// Detection of the Japanese encodings: the library's guess, checked for
// plausibility.
#include "conv_detect.h"

#include <cstdio>

#include "qx/qxmbutil.h"

namespace qxtools {

namespace {

bool in(unsigned c, unsigned lo, unsigned hi) { return c - lo <= hi - lo; }

// Rows of JIS X 0208 (1 to 94) that hold characters: symbols, digits and
// Latin, kana, Greek, Cyrillic and box drawing (1 to 8), the kanji (16 to
// 84), and the NEC extensions the library converts (13, 89 to 92).
bool assigned_row(unsigned row) {
    return in(row, 1, 8) || row == 13 || in(row, 16, 84) || in(row, 89, 92);
}

// Whether text reads as EUC-JP of the library: ASCII, two bytes of 0xA1 to
// 0xFE in an assigned row, half-width kana after 0x8E, JIS X 0212 after
// 0x8F. A character cut off by the end of a sample counts as valid.
bool plausible_euc(const unsigned char *p, size_t n, bool whole) {
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        size_t len = c < 0x80 ? 1 : c == 0x8F ? 3 : 2;
        if (i + len > n) return !whole;
        bool ok = c < 0x80 || (c == 0x8E && in(p[i + 1], 0xA1, 0xDF)) ||
                  (c == 0x8F && in(p[i + 1], 0xA1, 0xFE) && in(p[i + 2], 0xA1, 0xFE)) ||
                  (in(c, 0xA1, 0xFE) && in(p[i + 1], 0xA1, 0xFE) && assigned_row(c - 0xA0));
        if (!ok) return false;
        i += len;
    }
    return true;
}

// Whether text reads as Shift_JIS of the library: ASCII, half-width kana
// (0xA1 to 0xDF), two-byte characters in an assigned row or in the IBM
// extension (lead bytes 0xFA to 0xFC); the user-defined area (lead bytes
// 0xF0 to 0xF9) is not text.
bool plausible_sjis(const unsigned char *p, size_t n, bool whole) {
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        if (c < 0x80 || in(c, 0xA1, 0xDF)) {
            ++i;
            continue;
        }
        if (!in(c, 0x81, 0x9F) && !in(c, 0xE0, 0xFC)) return false;
        if (i + 2 > n) return !whole;
        unsigned t = p[i + 1];
        if (!in(t, 0x40, 0x7E) && !in(t, 0x80, 0xFC)) return false;
        unsigned row = (c < 0xA0 ? c - 0x81 : c - 0xC1) * 2 + 1 + (t >= 0x9F ? 1 : 0);
        if (!assigned_row(row) && !in(c, 0xFA, 0xFC)) return false;
        i += 2;
    }
    return true;
}

} // namespace

const char *japanese_encoding(const std::string &sample, bool whole) {
    CodeSet guess = QX_CS_WESTERN;
    if (!sample.empty()) {
        FILE *f = fmemopen(const_cast<char *>(sample.data()), sample.size(), "rb");
        if (f != nullptr) {
            guess = DetectJPCodeType(f);
            std::fclose(f);
        }
    }
    const auto *p = reinterpret_cast<const unsigned char *>(sample.data());
    size_t n = sample.size();
    switch (guess) {
    case QX_CS_JIS: return "ISO-2022-JP";
    case QX_CS_EUC:
    case QX_CS_SJIS:
    case QX_CS_EUC_OR_SJIS: break;
    default:
        for (size_t i = 0; i < n; ++i)
            if (p[i] >= 0x80) return nullptr; // 8-bit text the library cannot place
        return "none";
    }
    bool euc = plausible_euc(p, n, whole);
    bool sjis = plausible_sjis(p, n, whole);
    if (guess == QX_CS_EUC_OR_SJIS && euc && sjis) return "EUC-JP or Shift_JIS";
    if (guess != QX_CS_SJIS && euc) return "EUC-JP";
    if (guess != QX_CS_EUC && sjis) return "Shift_JIS";
    if (euc) return "EUC-JP";
    if (sjis) return "Shift_JIS";
    return nullptr;
}

} // namespace qxtools
