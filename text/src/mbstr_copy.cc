// Copying without cutting a character, and changing case of single-byte
// characters only.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "mb_internal.h"
#include "mb_scan.h"

using namespace qx__mb;

namespace {

constexpr size_t resync_window = 256;

// The copy of mbstrncpy / mbstrncpyi: n bytes of dst, shortened to the last
// whole character when src goes on past byte n. Returns the bytes of src
// copied.
unsigned copy_whole(char *dst, const char *src, size_t n, bool multibyte) {
    size_t len = strnlen(src, n);
    if (len == n && src[n] != 0 && multibyte) {
        // A byte that no character has inside it is a character start: the
        // walk starts at the last such byte before n (within a window, so
        // that text without one costs little more than the walk from 0).
        const qx__cs::Classes &cls = qx__cs::classes(nativeCodeSet);
        size_t from = 0;
        for (size_t i = n, stop = n > resync_window ? n - resync_window : 0; i-- > stop;) {
            if (!cls.ok(cls.trail, static_cast<unsigned char>(src[i]))) {
                from = i;
                break;
            }
        }
        int last = 0;
        size_t k = from + walk(src + from, n - from, nativeCodeSet, &last);
        if (k > n) {
            k -= static_cast<size_t>(last);
            std::memcpy(dst, src, k);
            std::memset(dst + k, 0, n - k);
            return static_cast<unsigned>(k);
        }
    }
    std::strncpy(dst, src, n);
    return static_cast<unsigned>(len);
}

// The C library's case mappings of the current locale, as the tables its
// toupper and tolower read (indexes -128 .. 255).
const int32_t *upper_table() { return *__ctype_toupper_loc(); }
const int32_t *lower_table() { return *__ctype_tolower_loc(); }

// The two-byte characters of a code set, for the calls made once per
// character: bit i of first[c] is set when c leads a two-byte character of
// lead kind i, and of second[c] when c may follow such a lead. A byte c
// followed by d begins a two-byte character exactly when first[c] &
// second[d] is not 0.
struct PairRow {
    unsigned char first[256], second[256];
};

constexpr PairRow pair_row_of(const qx__cs::Classes &k) {
    PairRow r{};
    for (unsigned i = 0; i < 3; ++i) {
        if (k.len[i] != 2) continue;
        for (unsigned c = 0; c < 256; ++c) {
            if (k.kind[c] == 1 + i) r.first[c] |= static_cast<unsigned char>(1u << i);
            if (k.ok(k.second[i], c)) r.second[c] |= static_cast<unsigned char>(1u << i);
        }
    }
    return r;
}

// Rows for the code sets with lead bytes; every other one has none.
constexpr int pair_rows = [] {
    int n = 0;
    for (int cs = 0; cs < qx__cs::dense_code_sets; ++cs)
        n += qx__cs::code_set_table.by_cs[cs].leads;
    return n;
}();
struct PairTable {
    PairRow none{}, rows[pair_rows]{};
    const PairRow *by_cs[qx__cs::dense_code_sets + 1];
    constexpr PairTable() : by_cs{} {
        int n = 0;
        for (int cs = 0; cs <= qx__cs::dense_code_sets; ++cs) {
            const qx__cs::Classes &k = qx__cs::code_set_table.by_cs[cs];
            by_cs[cs] = &none;
            if (cs == qx__cs::dense_code_sets || !k.leads) continue;
            rows[n] = pair_row_of(k);
            by_cs[cs] = &rows[n++];
        }
    }
};
constexpr PairTable pair_table;

const PairRow &pair_row(CodeSet cs) {
    auto i = static_cast<uint32_t>(cs);
    return *pair_table.by_cs[i < qx__cs::dense_code_sets ? i : qx__cs::dense_code_sets];
}

// The rest of mbtoupper / mbtolower, apart so that the common case needs no
// frame: the state made ready, a null pointer, a character other than a
// two-byte one.
template <bool Upper> __attribute__((noinline)) int change_case_rest(char *p) {
    qx__mb_ready();
    if (p == nullptr) return 0;
    auto u = reinterpret_cast<unsigned char *>(p);
    unsigned c = u[0];
    int len = c < 0x80 ? 1 : qx__cs::step(u, qx__cs::classes(nativeCodeSet));
    if (len == 1) *p = static_cast<char>((Upper ? upper_table() : lower_table())[c]);
    return len;
}

// mbtoupper / mbtolower, called once per character: a two-byte character
// is told by the row of the native code set at once; everything else takes
// the general step.
template <bool Upper> int change_case(char *p) {
    if (__builtin_expect(MBUTIL_Initialized != 0 && p != nullptr, 1)) {
        auto u = reinterpret_cast<const unsigned char *>(p);
        if (u[0] >= 0x80) { // not the terminator: u[1] is readable
            const PairRow &r = pair_row(nativeCodeSet);
            if ((r.first[u[0]] & r.second[u[1]]) != 0) return 2;
        }
    }
    return change_case_rest<Upper>(p);
}

// Every one-byte character of s[0, len) changed by the table: ASCII up to
// the next byte from 0x80 at once, four two-byte characters at once.
template <CodeSet CS> void change_case_of(char *s, size_t len, const int32_t *table) {
    auto p = reinterpret_cast<unsigned char *>(s);
    size_t i = 0;
    while (i < len) {
        if (p[i] < 0x80) {
            auto h = static_cast<size_t>(next_high(s + i, s + len) - s);
            for (; i < h; ++i)
                p[i] = static_cast<unsigned char>(table[p[i]]);
            continue;
        }
        if (len - i >= 8 && qx__cs::two_byte8<CS>(p + i)) {
            i += 8;
            continue;
        }
        int l = qx__cs::step_of<CS>(p + i);
        if (l == 1) p[i] = static_cast<unsigned char>(table[p[i]]);
        i += static_cast<size_t>(l);
    }
}

// The steps never pass the terminator (a character cut by it counts one
// byte), so the result is the length.
unsigned change_case_all(char *s, const int32_t *(*table)()) {
    if (s == nullptr) return 0;
    qx__mb_ready();
    size_t len = std::strlen(s);
    const int32_t *t = table();
    if (!qx__cs::with_code_set(nativeCodeSet, [&]<CodeSet CS>() { change_case_of<CS>(s, len, t); }))
        change_case_of<QX_CS_WESTERN>(s, len, t);
    return static_cast<unsigned>(len);
}

} // namespace

extern "C" {

QX_API char *mbstrncpy(char *dst, const char *src, int n) {
    if (qx__mb_single()) {
        if (dst == nullptr || src == nullptr || n <= 0) return dst;
        return std::strncpy(dst, src, static_cast<size_t>(n));
    }
    if (dst == nullptr || src == nullptr || n <= 0) return dst;
    copy_whole(dst, src, static_cast<size_t>(n), true);
    return dst;
}

QX_API unsigned mbstrncpyi(char *dst, const char *src, unsigned n) {
    if (dst == nullptr || src == nullptr) return 0;
    bool multibyte = !qx__mb_single();
    return copy_whole(dst, src, n, multibyte);
}

QX_API int mbtoupper(char *p) { return change_case<true>(p); }

QX_API int mbtolower(char *p) { return change_case<false>(p); }

QX_API unsigned mbstrtoupper(char *s) { return change_case_all(s, upper_table); }

QX_API unsigned mbstrtolower(char *s) { return change_case_all(s, lower_table); }

} // extern "C"
