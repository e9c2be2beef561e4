// Every multibyte string operation in a Shift_JIS process (the multibyte
// path, rows "sjis") and in a single-byte process (the C library fallback,
// rows "single"), beside the C library on the same bytes (rows "libc"), on
// two texts of the corpus that conv_corpus.py writes: mostly ASCII ("ascii")
// and two-byte characters only ("dense"). On the two-byte text the rows
// "loop" are the best plain sequential loop over the bytes that does the
// operation's work: it steps by characters, telling their length by the two
// lead-byte ranges and checking second bytes only where the operation needs
// them.
//
// Each text ends with "\\#", found nowhere else ("\\" can be a second byte
// in Shift_JIS, "#" cannot). Searches for a byte that occurs earlier as a
// second byte (the "_trail" rows) have the C library search for "#" or ";"
// instead, which it finds at the same place, since its own answer would be
// the earlier second byte. Operations without a C library function of their
// own are set beside the nearest: mbcharcmp beside strncmp, mbstrrstr beside
// strstr (the text holds one match), the case changes beside a toupper or
// tolower loop over the bytes, the validations beside strlen (the least a
// pass over the text costs) and beside the C library's own checks: mbstowcs
// where the Shift_JIS locale exists (LOCPATH naming the tests' generated
// locales), an isprint / isspace loop over the bytes below 0x80.
//
// Rows "sjis_sse2" run the multibyte path with vectors of 16 bytes only, as
// on a processor without wider ones. The case changes called once per
// character have rows "call_floor" too: the same walk through a function of
// another translation unit, reached through a function pointer, that only
// tells the character's length from its first byte and changes nothing, the
// least a loop of such calls costs.
#include <benchmark/benchmark.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <string>
#include <strings.h>

#include "mb_scan.h"
#include "qx/qxmbutil.h"

int qx_bench_call_floor(char *p);

#ifndef QX_BENCH_CORPUS_DIR
#define QX_BENCH_CORPUS_DIR "bench/corpus"
#endif

namespace {

const std::string &text(int which) {
    static std::string t[2];
    if (t[which].empty()) {
        const char *dir = std::getenv("QX_BENCH_CORPUS");
        std::ifstream f(std::string(dir != nullptr ? dir : QX_BENCH_CORPUS_DIR) +
                            (which == 0 ? "/ja_ascii.sjis" : "/ja_dense.sjis"),
                        std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        t[which] = ss.str().substr(0, 1 << 20) + "\\#";
    }
    return t[which];
}

bool is_lead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

// Bytes of the Shift_JIS character that begins with c.
size_t char_len(char ch) { return is_lead(static_cast<unsigned char>(ch)) ? 2 : 1; }

// The same text with the ASCII letters (not the second bytes) in the other
// case.
const std::string &swapped(int which) {
    static std::string t[2];
    if (t[which].empty()) {
        t[which] = text(which);
        std::string &s = t[which];
        for (size_t i = 0; i < s.size(); i += char_len(s[i])) {
            char &c = s[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        }
    }
    return t[which];
}

// A second copy of the text, for the comparisons without folding.
const std::string &copy_of(int which) {
    static std::string t[2];
    if (t[which].empty()) t[which] = text(which);
    return t[which];
}

enum Mode { mode_libc, mode_multibyte, mode_single_byte, mode_loop, mode_sse2, mode_call };

#if defined(__x86_64__) && defined(__SSE2__)
const bool can_widen = qx__mb::wide_vectors;
#endif

void set_mode(Mode m) {
    InitMbutilExt(m == mode_single_byte ? 0 : 5);
#if defined(__x86_64__) && defined(__SSE2__)
    qx__mb::wide_vectors = can_widen && m != mode_sse2;
#endif
}

// The loops of the "loop" rows.

// The character start reached by stepping over at least n bytes.
size_t loop_walk(const char *s, size_t n) {
    size_t k = 0;
    while (k < n)
        k += char_len(s[k]);
    return k;
}

// First character start whose byte is c, or null.
const char *loop_find(const char *s, char c) {
    for (; *s != 0; s += char_len(*s))
        if (*s == c) return s;
    return nullptr;
}

const char *loop_find_last(const char *s, char c) {
    const char *last = nullptr;
    for (; *s != 0; s += char_len(*s))
        if (*s == c) last = s;
    return last;
}

// First character start whose byte is in set (one-byte characters).
const char *loop_find_any(const char *s, const char *set) {
    for (; *s != 0; s += char_len(*s))
        if (std::strchr(set, *s) != nullptr) return s;
    return nullptr;
}

// The comparison by characters, bounded by n, folding one-byte characters
// when fold is set.
int loop_compare(const char *a, const char *b, size_t n, bool fold) {
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    size_t i = 0;
    while (i < n && ua[i] != 0) {
        if (is_lead(ua[i])) {
            if (ua[i] != ub[i] || ua[i + 1] != ub[i + 1])
                return ua[i] != ub[i] ? ua[i] - ub[i] : ua[i + 1] - ub[i + 1];
            i += ua[i + 1] != 0 ? 2 : 1;
        } else {
            int d = fold ? std::tolower(ua[i]) - std::tolower(ub[i]) : ua[i] - ub[i];
            if (d != 0) return d;
            ++i;
        }
    }
    return i < n && ub[i] != 0 ? -1 : 0;
}

template <int (*Fold)(int)> size_t loop_change_case(char *s) {
    size_t i = 0;
    while (s[i] != 0) {
        if (is_lead(static_cast<unsigned char>(s[i])) && s[i + 1] != 0) {
            i += 2;
        } else {
            s[i] = static_cast<char>(Fold(static_cast<unsigned char>(s[i])));
            ++i;
        }
    }
    return i;
}

// Whether s is Shift_JIS text; the offset of the bad character in *err.
bool loop_valid(const char *s, unsigned *err) {
    auto u = reinterpret_cast<const unsigned char *>(s);
    for (size_t i = 0; u[i] != 0;) {
        unsigned c = u[i];
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            ++i;
        } else if (is_lead(c) && u[i + 1] >= 0x40 && u[i + 1] <= 0xFC) {
            i += 2;
        } else {
            *err = static_cast<unsigned>(i);
            return false;
        }
    }
    return true;
}

bool loop_valid_printable(const char *s, unsigned *err) {
    auto u = reinterpret_cast<const unsigned char *>(s);
    for (size_t i = 0; u[i] != 0;) {
        unsigned c = u[i];
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            if (!(c >= 0xA1 || std::isprint(c) || std::isspace(c))) {
                *err = static_cast<unsigned>(i);
                return false;
            }
            ++i;
        } else if (is_lead(c) && u[i + 1] >= 0x40 && u[i + 1] <= 0xFC) {
            i += 2;
        } else {
            *err = static_cast<unsigned>(i);
            return false;
        }
    }
    return true;
}

// Splits s in place at the single-byte delimiter d, restoring each
// delimiter after its token; the number of tokens.
size_t loop_tokens(char *s, char d) {
    size_t count = 0;
    char *p = s;
    for (;;) {
        const char *q = p;
        while (*q != 0 && *q != d)
            q += char_len(*q);
        ++count;
        if (*q == 0) return count;
        char *w = const_cast<char *>(q);
        *w = 0;
        benchmark::DoNotOptimize(p);
        *w = d;
        p = w + 1;
    }
}

// One operation: what the C library, the library and the loop do on the
// text; the results go to DoNotOptimize.
struct Work {
    const char *s, *other, *copy; // the text, its swapped-case form, a copy
    char *scratch;                // a writable copy of the text
    size_t n;                     // strlen(s)
};

using Run = intptr_t (*)(const Work &);

intptr_t ptr(const void *p) { return reinterpret_cast<intptr_t>(p); }

// Tokens of strtok_r-like functions, each delimiter put back after its token
// is found (a NUL before *save is one the call wrote).
template <typename Next> intptr_t tokens(char *s, Next next) {
    intptr_t count = 0;
    char *save = nullptr;
    for (char *t = next(s, &save); t != nullptr; t = next(nullptr, &save)) {
        ++count;
        if (save != nullptr && save > s && save[-1] == 0) save[-1] = ' ';
    }
    return count;
}

char *mb_token(char *s, const char *d, char **save) { return mbstrtok_r(s, d, save); }

// Tokens of strtok-like functions with one process-wide position, on a
// fresh copy of the text (the delimiters they wrote are not found again).
template <typename Next> intptr_t global_tokens(const Work &w, Next next) {
    std::memcpy(w.scratch, w.s, w.n + 1);
    intptr_t count = 0;
    for (char *t = next(w.scratch); t != nullptr; t = next(nullptr))
        ++count;
    return count;
}

// The C library's case change of every byte, and the plain loop's, as rows.
template <int (*Fold)(int)> intptr_t libc_case(const Work &w) {
    for (char *p = w.scratch; *p != 0; ++p)
        *p = static_cast<char>(Fold(static_cast<unsigned char>(*p)));
    return ptr(w.scratch);
}
template <int (*Fold)(int)> intptr_t loop_case(const Work &w) {
    return static_cast<intptr_t>(loop_change_case<Fold>(w.scratch));
}

// A loop of calls that each change one character, through a pointer the
// compiler cannot see through.
template <int (*Each)(char *)> intptr_t each_char(const Work &w) {
    static int (*volatile each)(char *) = Each;
    int (*f)(char *) = each;
    for (char *p = w.scratch; *p != 0;)
        p += f(p);
    return ptr(w.scratch);
}

locale_t sjis_locale() {
    static locale_t l = newlocale(LC_CTYPE_MASK, "ja_JP.SJIS", static_cast<locale_t>(0));
    return l;
}

struct Op {
    const char *name;
    Run libc, mb, loop;        // loop: null where the operation has none of its own
    bool needs_locale = false; // the libc row runs in the Shift_JIS locale
    bool vectors = false;      // the operation has paths for vectors of 32 bytes
    Run call = nullptr;        // the loop of calls with the least work, if any
};

const Op ops[] = {
    {"strncpy", [](const Work &w) { return ptr(std::strncpy(w.scratch, w.s, w.n - 1)); },
     [](const Work &w) { return ptr(mbstrncpy(w.scratch, w.s, static_cast<int>(w.n - 1))); },
     [](const Work &w) {
         size_t k = loop_walk(w.s, w.n - 1);
         std::memcpy(w.scratch, w.s, k > w.n - 1 ? k - 2 : k);
         return ptr(w.scratch);
     }},
    {"strncpyi", [](const Work &w) { return ptr(std::strncpy(w.scratch, w.s, w.n - 1)); },
     [](const Work &w) {
         return static_cast<intptr_t>(mbstrncpyi(w.scratch, w.s, static_cast<unsigned>(w.n - 1)));
     },
     [](const Work &w) {
         size_t k = loop_walk(w.s, w.n - 1);
         std::memcpy(w.scratch, w.s, k > w.n - 1 ? k - 2 : k);
         return static_cast<intptr_t>(k);
     }},
    {"stricmp", [](const Work &w) { return static_cast<intptr_t>(strcasecmp(w.s, w.other)); },
     [](const Work &w) { return static_cast<intptr_t>(mbstricmp(w.s, w.other)); },
     [](const Work &w) {
         return static_cast<intptr_t>(loop_compare(w.s, w.other, SIZE_MAX, true));
     },
     false, true},
    {"strnicmp",
     [](const Work &w) { return static_cast<intptr_t>(strncasecmp(w.s, w.other, w.n)); },
     [](const Work &w) {
         return static_cast<intptr_t>(mbstrnicmp(w.s, w.other, static_cast<unsigned>(w.n)));
     },
     [](const Work &w) { return static_cast<intptr_t>(loop_compare(w.s, w.other, w.n, true)); },
     false, true},
    {"charcmp", [](const Work &w) { return static_cast<intptr_t>(std::strncmp(w.s, w.copy, w.n)); },
     [](const Work &w) {
         return static_cast<intptr_t>(mbcharcmp(w.s, w.copy, static_cast<unsigned>(w.n)));
     },
     [](const Work &w) { return static_cast<intptr_t>(loop_compare(w.s, w.copy, w.n, false)); },
     false, true},
    // One character at a time, as a caller steps through a text.
    {"tolower_each", libc_case<std::tolower>,
     [](const Work &w) {
         for (char *p = w.scratch; *p != 0;)
             p += mbtolower(p);
         return ptr(w.scratch);
     },
     loop_case<std::tolower>, false, false, each_char<qx_bench_call_floor>},
    {"toupper_each", libc_case<std::toupper>,
     [](const Work &w) {
         for (char *p = w.scratch; *p != 0;)
             p += mbtoupper(p);
         return ptr(w.scratch);
     },
     loop_case<std::toupper>, false, false, each_char<qx_bench_call_floor>},
    {"strtolower", libc_case<std::tolower>,
     [](const Work &w) { return static_cast<intptr_t>(mbstrtolower(w.scratch)); },
     loop_case<std::tolower>},
    {"strtoupper", libc_case<std::toupper>,
     [](const Work &w) { return static_cast<intptr_t>(mbstrtoupper(w.scratch)); },
     loop_case<std::toupper>},
    {"strchr_hash", [](const Work &w) { return ptr(std::strchr(w.s, '#')); },
     [](const Work &w) { return ptr(mbstrchr(w.s, '#')); },
     [](const Work &w) { return ptr(loop_find(w.s, '#')); }},
    {"strchr_trail", [](const Work &w) { return ptr(std::strchr(w.s, '#')); },
     [](const Work &w) { return ptr(mbstrchr(w.s, '\\')); },
     [](const Work &w) { return ptr(loop_find(w.s, '\\')); }},
    {"strchrEncr_trail", [](const Work &w) { return ptr(std::strchr(w.s, '#')); },
     [](const Work &w) { return ptr(mbstrchrEncr(w.s, '\\')); },
     [](const Work &w) { return ptr(loop_find(w.s, '\\')); }},
    {"strrchr_hash", [](const Work &w) { return ptr(std::strrchr(w.s, '#')); },
     [](const Work &w) { return ptr(mbstrrchr(w.s, '#')); },
     [](const Work &w) { return ptr(loop_find_last(w.s, '#')); }},
    {"strrchr_trail", [](const Work &w) { return ptr(std::strrchr(w.s, '\\')); },
     [](const Work &w) { return ptr(mbstrrchr(w.s, '\\')); },
     [](const Work &w) { return ptr(loop_find_last(w.s, '\\')); }},
    {"strstr", [](const Work &w) { return ptr(std::strstr(w.s, "\\#")); },
     [](const Work &w) { return ptr(mbstrstr(w.s, "\\#")); },
     [](const Work &w) {
         for (const char *p = w.s; (p = loop_find(p, '\\')) != nullptr; p += char_len(*p))
             if (p[1] == '#') return ptr(p);
         return ptr(nullptr);
     }},
    {"strrstr", [](const Work &w) { return ptr(std::strstr(w.s, "\\#")); },
     [](const Work &w) { return ptr(mbstrrstr(w.s, "\\#")); },
     [](const Work &w) {
         const char *last = nullptr;
         for (const char *p = w.s; (p = loop_find(p, '\\')) != nullptr; p += char_len(*p))
             if (p[1] == '#') last = p;
         return ptr(last);
     }},
    {"strpbrk", [](const Work &w) { return ptr(std::strpbrk(w.s, "#;")); },
     [](const Work &w) { return ptr(mbstrpbrk(w.s, "#;")); },
     [](const Work &w) { return ptr(loop_find_any(w.s, "#;")); }},
    {"strpbrk_trail", [](const Work &w) { return ptr(std::strpbrk(w.s, "#;")); },
     [](const Work &w) { return ptr(mbstrpbrk(w.s, "\\#")); },
     [](const Work &w) { return ptr(loop_find_any(w.s, "\\#")); }},
    {"strcspn", [](const Work &w) { return static_cast<intptr_t>(std::strcspn(w.s, "#;")); },
     [](const Work &w) { return static_cast<intptr_t>(mbstrcspn(w.s, "#;")); },
     [](const Work &w) { return static_cast<intptr_t>(loop_find_any(w.s, "#;") - w.s); }},
    {"strcspn_trail", [](const Work &w) { return static_cast<intptr_t>(std::strcspn(w.s, "#;")); },
     [](const Work &w) { return static_cast<intptr_t>(mbstrcspn(w.s, "\\#")); },
     [](const Work &w) { return static_cast<intptr_t>(loop_find_any(w.s, "\\#") - w.s); }},
    {"strtok_r",
     [](const Work &w) {
         return tokens(w.scratch, [](char *s, char **save) { return strtok_r(s, " ", save); });
     },
     [](const Work &w) {
         return tokens(w.scratch, [](char *s, char **save) { return mb_token(s, " ", save); });
     },
     [](const Work &w) { return static_cast<intptr_t>(loop_tokens(w.scratch, ' ')); }},
    {"strtok",
     [](const Work &w) { return global_tokens(w, [](char *s) { return std::strtok(s, " "); }); },
     [](const Work &w) { return global_tokens(w, [](char *s) { return mbstrtok(s, " "); }); },
     [](const Work &w) {
         std::memcpy(w.scratch, w.s, w.n + 1);
         return static_cast<intptr_t>(loop_tokens(w.scratch, ' '));
     }},
    {"validate", [](const Work &w) { return static_cast<intptr_t>(std::strlen(w.s)); },
     [](const Work &w) {
         unsigned err = 0;
         return static_cast<intptr_t>(mbvalidatestring(w.s, &err, 5));
     },
     [](const Work &w) {
         unsigned err = 0;
         return static_cast<intptr_t>(loop_valid(w.s, &err));
     },
     false, true},
    {"validate_mbstowcs",
     [](const Work &w) {
         locale_t old = uselocale(sjis_locale());
         size_t r = std::mbstowcs(nullptr, w.s, 0);
         uselocale(old);
         return static_cast<intptr_t>(r);
     },
     [](const Work &w) {
         unsigned err = 0;
         return static_cast<intptr_t>(mbvalidatestring(w.s, &err, 5));
     },
     nullptr, true},
    {"validatetype", [](const Work &w) { return static_cast<intptr_t>(std::strlen(w.s)); },
     [](const Work &w) {
         unsigned err = 0;
         return static_cast<intptr_t>(mbvalidatestringtype(w.s, &err, 104));
     },
     [](const Work &w) {
         unsigned err = 0;
         return static_cast<intptr_t>(loop_valid_printable(w.s, &err));
     },
     false, true},
    {"validatetype_isprint",
     [](const Work &w) {
         auto u = reinterpret_cast<const unsigned char *>(w.s);
         size_t i = 0;
         while (u[i] != 0 && (u[i] >= 0x80 || std::isprint(u[i]) || std::isspace(u[i])))
             ++i;
         return static_cast<intptr_t>(i);
     },
     [](const Work &w) {
         unsigned err = 0;
         return static_cast<intptr_t>(mbvalidatestringtype(w.s, &err, 104));
     },
     nullptr},
};

void BM_op(benchmark::State &state, const Op *op, Mode m, int which) {
    set_mode(m);
    const std::string &t = text(which);
    if (t.size() < 4) {
        state.SkipWithError("no corpus: run bench/conv_corpus.py");
        return;
    }
    if (op->needs_locale && m == mode_libc && sjis_locale() == static_cast<locale_t>(0)) {
        state.SkipWithError("no ja_JP.SJIS locale: set LOCPATH to the tests' locales");
        return;
    }
    std::string scratch = t;
    Work w{t.c_str(), swapped(which).c_str(), copy_of(which).c_str(), scratch.data(), t.size()};
    Run run = m == mode_libc   ? op->libc
              : m == mode_loop ? op->loop
              : m == mode_call ? op->call
                               : op->mb;
    for (auto _ : state) {
        intptr_t r = run(w);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(t.size()));
}

const bool registered = [] {
    struct M {
        const char *name;
        Mode mode;
    };
    const M modes[] = {{"libc", mode_libc},      {"sjis", mode_multibyte},
                       {"sjis_sse2", mode_sse2}, {"single", mode_single_byte},
                       {"loop", mode_loop},      {"call_floor", mode_call}};
    for (int which = 0; which < 2; ++which) {
        std::string t = which == 0 ? "/ascii/" : "/dense/";
        for (const Op &op : ops) {
            for (const M &m : modes) {
                if (m.mode == mode_loop && (which == 0 || op.loop == nullptr)) continue;
                if (m.mode == mode_call && op.call == nullptr) continue;
                if (m.mode == mode_sse2 && !op.vectors) continue;
                benchmark::RegisterBenchmark((op.name + t + m.name).c_str(), BM_op, &op, m.mode,
                                             which);
            }
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
