// The word-at-a-time paths against the plain models of the tests: the first
// byte picks a conversion pair, or (from 128 up) a native code set for the
// string operations; the second the alignment of the text (0 to 15) and,
// by its bit 4, whether the converters and the string operations keep to
// vectors of 16 bytes (clear: they may use those of 32 bytes); the
// rest (up to its first NUL) is the text, whose first byte is also the
// character searched for and whose first three bytes the substring and the
// set of mbstrpbrk. The
// text block ends right after its terminator and the output block is the
// pair's worst-case size, so a read or write beyond either is caught too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/text/conv_model.h"
#include "../tests/text/mbstring_model.h"
#include "mb_scan.h"
#include "sjis_blocks.h"

namespace {

void string_ops(const char *s, size_t n, CodeSet cs) {
    InitMbutilExt(cs);
    int c = n > 0 ? static_cast<signed char>(s[0]) : 'a';
    const char *f = mbstrchr(s, c), *l = mbstrrchr(s, c);
    if ((f ? f - s : -1) != qxmodel::find_char(s, c, cs, false)) abort();
    if ((l ? l - s : -1) != qxmodel::find_char(s, c, cs, true)) abort();
    std::string t(s, n < 3 ? n : 3);
    if (!t.empty()) {
        const char *m = mbstrstr(s + 1 < s + n ? s + 1 : s, t.c_str());
        const char *from = s + 1 < s + n ? s + 1 : s;
        if ((m ? m - from : -1) != qxmodel::find_str(from, t.c_str(), cs)) abort();
    }
    for (size_t k : {n / 2, n / 3, n - n / 4}) {
        std::string dst(n + 1, '\0');
        if (mbstrncpyi(dst.data(), s, static_cast<unsigned>(k)) != qxmodel::copy_count(s, k, cs))
            abort();
    }
    std::string other(s, n);
    for (char &ch : other)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (mbstricmp(s, other.c_str()) != qxmodel::compare_folded(s, other.c_str(), cs)) abort();
    for (unsigned k : {static_cast<unsigned>(n / 2), ~0u}) {
        if (mbstrnicmp(s, other.c_str(), k) !=
            qxmodel::compare_bounded(s, other.c_str(), k, true, false, cs))
            abort();
        if (mbcharcmp(s, other.c_str(), k) !=
            qxmodel::compare_bounded(s, other.c_str(), k, false, true, cs))
            abort();
    }
    if (!t.empty()) {
        const char *m = mbstrrstr(s, t.c_str());
        if ((m ? m - s : -1) != qxmodel::find_str_last(s, t.c_str(), cs)) abort();
        const char *p = mbstrpbrk(s, t.c_str());
        long want = qxmodel::find_any(s, t.c_str(), cs);
        if ((p ? p - s : -1) != want) abort();
        if (mbstrcspn(s, t.c_str()) != (want < 0 ? n : static_cast<size_t>(want))) abort();
    }
    long bad = qxmodel::first_invalid(s, cs);
    unsigned err = 0;
    if (mbvalidatestring(s, &err, cs) != (bad < 0) ||
        (bad >= 0 && err != static_cast<unsigned>(bad)))
        abort();
    if (mbvalidatestringtype(s, &err, 104) != (bad < 0) ||
        (bad >= 0 && err != static_cast<unsigned>(bad)))
        abort();
    // The case changes write in place: on a copy of the same alignment.
    std::string copy(s, n + 1);
    size_t align = reinterpret_cast<uintptr_t>(s) % 16;
    char *block = static_cast<char *>(malloc(align + n + 1)), *w = block + align;
    memcpy(w, s, n + 1);
    if (mbstrtoupper(w) != n || w != qxmodel::changed_case(copy.c_str(), true, cs)) abort();
    memcpy(w, s, n + 1);
    for (char *q = w; *q != 0;)
        q += mbtolower(q);
    if (w != qxmodel::changed_case(copy.c_str(), false, cs)) abort();
    memcpy(w, s, n + 1);
    for (char *q = w; *q != 0;)
        q += mbtoupper(q);
    if (w != qxmodel::changed_case(copy.c_str(), true, cs)) abort();
    free(block);
}

constexpr CodeSet native_code_sets[] = {4, 5, 7, 8, 9, 10, 11, 12, 13};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    if (data[0] >= 128) {
        size_t align = data[1] % 16;
#if defined(__x86_64__) && defined(__SSE2__)
        static const bool can_widen = qx__mb::wide_vectors;
        qx__mb::wide_vectors = can_widen && (data[1] & 0x10) == 0;
#endif
        size_t n = strnlen(reinterpret_cast<const char *>(data + 2), size - 2);
        char *block = static_cast<char *>(malloc(align + n + 1));
        memcpy(block + align, data + 2, n);
        block[align + n] = 0;
        string_ops(block + align, n, native_code_sets[data[0] % 9]);
        free(block);
        return 0;
    }
    constexpr size_t pair_count = sizeof qxmodel::tested_pairs / sizeof qxmodel::tested_pairs[0];
    CodeSet from = qxmodel::tested_pairs[data[0] % pair_count][0],
            to = qxmodel::tested_pairs[data[0] % pair_count][1];
    size_t align = data[1] % 16;
#if defined(QX_CONV_WIDE)
    // Bit 4 of the second byte turns the vectors of 32 bytes off.
    static const bool can_widen = qx__conv::wide_blocks;
    qx__conv::wide_blocks = can_widen && (data[1] & 0x10) == 0;
#endif
    size_t n = strnlen(reinterpret_cast<const char *>(data + 2), size - 2);
    char *block = static_cast<char *>(malloc(align + n + 1));
    memcpy(block + align, data + 2, n);
    block[align + n] = 0;
    size_t out_size = qx__conv::bound(from, to, n);
    char *out = static_cast<char *>(malloc(out_size));
    convertStrExt(reinterpret_cast<const unsigned char *>(block + align), from, out, to);
    if (qxmodel::convert(std::string(block + align, n), from, to) != out) abort();
    free(out);
    free(block);
    return 0;
}
