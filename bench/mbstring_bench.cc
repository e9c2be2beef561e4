// Multibyte string operations over 1 MB of mixed Shift_JIS text, beside the
// C library functions on the same bytes: in a Shift_JIS process (the
// multibyte path) and in a single-byte process (the C library fallback).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <strings.h>

#include "qx/qxmbutil.h"

namespace {

constexpr size_t kSize = 1 << 20;

// ASCII words, double-byte characters (some with "\" and "|" as second
// byte) and half-width katakana; the last byte is a "#" found nowhere else.
const std::string &text() {
    static const std::string t = [] {
        const char piece[] = "Hello \x95\x5C\x83\x7C world \x82\xA0\x82\xA2 \xB1\xB2 "
                             "Data \x93\xFA\x96\x7B\x8C\xEA text, ";
        std::string s;
        while (s.size() + sizeof piece < kSize)
            s += piece;
        s.append(kSize - 1 - s.size(), 'x');
        s += '#';
        return s;
    }();
    return t;
}

// The same text with ASCII letters in the other case.
const std::string &swapped() {
    static const std::string t = [] {
        std::string s = text();
        for (char &c : s) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        }
        return s;
    }();
    return t;
}

const char kNeedle[] = "xxxx#";

enum Mode { kLibc, kMultibyte, kSingleByte };

void set_mode(Mode m) { InitMbutilExt(m == kSingleByte ? 0 : 5); }

void finish(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_copy(benchmark::State &state, Mode m) {
    set_mode(m);
    const std::string &s = text();
    std::string dst(kSize, '\0');
    int n = static_cast<int>(kSize - 1);
    for (auto _ : state) {
        if (m == kLibc)
            std::strncpy(dst.data(), s.c_str(), static_cast<size_t>(n));
        else
            mbstrncpy(dst.data(), s.c_str(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_search(benchmark::State &state, Mode m) {
    set_mode(m);
    const char *s = text().c_str();
    for (auto _ : state) {
        const char *p = m == kLibc ? std::strstr(s, kNeedle) : mbstrstr(s, kNeedle);
        benchmark::DoNotOptimize(p);
    }
    finish(state);
}

void BM_compare(benchmark::State &state, Mode m) {
    set_mode(m);
    const char *a = text().c_str();
    const char *b = swapped().c_str();
    for (auto _ : state) {
        int r = m == kLibc ? strcasecmp(a, b) : mbstricmp(a, b);
        benchmark::DoNotOptimize(r);
    }
    finish(state);
}

void BM_char(benchmark::State &state, Mode m) {
    set_mode(m);
    const char *s = text().c_str();
    for (auto _ : state) {
        const char *p = m == kLibc ? std::strchr(s, '#') : mbstrchr(s, '#');
        benchmark::DoNotOptimize(p);
    }
    finish(state);
}

BENCHMARK_CAPTURE(BM_copy, strncpy, kLibc);
BENCHMARK_CAPTURE(BM_copy, mbstrncpy_sjis, kMultibyte);
BENCHMARK_CAPTURE(BM_copy, mbstrncpy_single, kSingleByte);
BENCHMARK_CAPTURE(BM_search, strstr, kLibc);
BENCHMARK_CAPTURE(BM_search, mbstrstr_sjis, kMultibyte);
BENCHMARK_CAPTURE(BM_search, mbstrstr_single, kSingleByte);
BENCHMARK_CAPTURE(BM_compare, strcasecmp, kLibc);
BENCHMARK_CAPTURE(BM_compare, mbstricmp_sjis, kMultibyte);
BENCHMARK_CAPTURE(BM_compare, mbstricmp_single, kSingleByte);
BENCHMARK_CAPTURE(BM_char, strchr, kLibc);
BENCHMARK_CAPTURE(BM_char, mbstrchr_sjis, kMultibyte);
BENCHMARK_CAPTURE(BM_char, mbstrchr_single, kSingleByte);

} // namespace

BENCHMARK_MAIN();
