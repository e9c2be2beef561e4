// Multibyte string operations in a Shift_JIS process (the multibyte path)
// and in a single-byte process (the C library fallback), beside the C
// library functions on the same bytes, on two texts of the corpus that
// conv_corpus.py writes: mostly ASCII ("ascii") and two-byte characters only
// ("dense"). On the two-byte text the "walk" rows are the plain sequential
// loop that finds the character starts (two range comparisons per
// character, no check of second bytes), the least any of these operations
// must do there. Each text ends with the
// searched "\\#" found nowhere else ("\\" can be a second byte in Shift_JIS,
// "#" cannot).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>

#include "qx/qxmbutil.h"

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

// Bytes of the Shift_JIS character that begins with c.
size_t char_len(char ch) {
    unsigned c = static_cast<unsigned char>(ch);
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF) ? 2 : 1;
}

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

enum Mode { kLibc, kMultibyte, kSingleByte, kWalk };

void set_mode(Mode m) { InitMbutilExt(m == kSingleByte ? 0 : 5); }

// The sequential loop over Shift_JIS character starts up to n bytes, by
// the lead-byte ranges alone.
size_t walk(const char *s, size_t n) {
    size_t k = 0;
    while (k < n)
        k += char_len(s[k]);
    return k;
}

void finish(benchmark::State &state, int which) {
    if (text(which).size() < 4) state.SkipWithError("no corpus: run bench/conv_corpus.py");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text(which).size()));
}

void BM_copy(benchmark::State &state, Mode m, int which) {
    set_mode(m);
    const std::string &s = text(which);
    std::string dst(s.size(), '\0');
    size_t n = s.size() - 1;
    for (auto _ : state) {
        if (m == kLibc) {
            std::strncpy(dst.data(), s.c_str(), n);
        } else if (m == kWalk) {
            size_t k = walk(s.c_str(), n);
            std::memcpy(dst.data(), s.c_str(), k > n ? k - 2 : k);
        } else {
            mbstrncpy(dst.data(), s.c_str(), static_cast<int>(n));
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    finish(state, which);
}

void BM_search(benchmark::State &state, Mode m, int which) {
    set_mode(m);
    const char *s = text(which).c_str();
    for (auto _ : state) {
        const char *p = m == kLibc ? std::strstr(s, "\\#") : mbstrstr(s, "\\#");
        benchmark::DoNotOptimize(p);
    }
    finish(state, which);
}

void BM_compare(benchmark::State &state, Mode m, int which) {
    set_mode(m);
    const char *a = text(which).c_str();
    const char *b = swapped(which).c_str();
    for (auto _ : state) {
        int r = m == kLibc ? strcasecmp(a, b) : mbstricmp(a, b);
        benchmark::DoNotOptimize(r);
    }
    finish(state, which);
}

void BM_char(benchmark::State &state, Mode m, int which, char c) {
    set_mode(m);
    const std::string &t = text(which);
    const char *s = t.c_str();
    for (auto _ : state) {
        const char *p;
        if (m == kLibc)
            p = std::strchr(s, c);
        else if (m == kWalk)
            p = s + walk(s, t.size() - 2);
        else
            p = mbstrchr(s, c);
        benchmark::DoNotOptimize(p);
    }
    finish(state, which);
}

const bool registered = [] {
    struct M {
        const char *name;
        Mode mode;
    };
    const M modes[] = {
        {"libc", kLibc}, {"sjis", kMultibyte}, {"single", kSingleByte}, {"walk", kWalk}};
    for (int which = 0; which < 2; ++which) {
        std::string t = which == 0 ? "/ascii/" : "/dense/";
        for (const M &m : modes) {
            if (m.mode == kWalk && which == 0) continue;
            if (m.mode != kWalk) {
                benchmark::RegisterBenchmark(("strstr" + t + m.name).c_str(), BM_search, m.mode,
                                             which);
                benchmark::RegisterBenchmark(("stricmp" + t + m.name).c_str(), BM_compare, m.mode,
                                             which);
            }
            benchmark::RegisterBenchmark(("strncpy" + t + m.name).c_str(), BM_copy, m.mode, which);
            benchmark::RegisterBenchmark(("strchr_hash" + t + m.name).c_str(), BM_char, m.mode,
                                         which, '#');
            benchmark::RegisterBenchmark(("strchr_backslash" + t + m.name).c_str(), BM_char, m.mode,
                                         which, '\\');
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
