// Code conversion beside glibc iconv(3) on the same bytes in the same run,
// for every pair of the conversion entry point, on the corpus that
// conv_corpus.py writes (each text about 4 MB): two-byte text only ("dense"),
// about a third ASCII ("mixed") and mostly ASCII ("ascii"); Cyrillic and
// Czech letters for the single-byte pairs. The texts in EUC-TW and the code
// pages are iconv's conversion of the Big5 and ISO texts.
// Run with the corpus directory as QX_BENCH_CORPUS (default: the build's).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "qx/qxmbutil.h"

#ifndef QX_BENCH_CORPUS_DIR
#define QX_BENCH_CORPUS_DIR "bench/corpus"
#endif

namespace {

std::string file(const std::string &name) {
    const char *dir = std::getenv("QX_BENCH_CORPUS");
    std::ifstream f(std::string(dir != nullptr ? dir : QX_BENCH_CORPUS_DIR) + "/" + name,
                    std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string iconv_all(const char *from, const char *to, const std::string &in) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 2 + 16, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::string();
    out.resize(out.size() - ol);
    return out;
}

// A text of the corpus: language, kind, code set.
const std::string &text(const char *lang, const char *kind, const char *ext) {
    static std::map<std::string, std::string> cache;
    std::string key = std::string(lang) + "_" + kind + "." + ext;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::string t;
    std::string base = std::string(lang) + "_" + kind + ".";
    if (std::strcmp(ext, "euctw") == 0)
        t = iconv_all("BIG5", "EUC-TW", file(base + "big5"));
    else if (std::strcmp(ext, "cp1251") == 0)
        t = iconv_all("ISO-8859-5", "CP1251", file(base + "iso5"));
    else if (std::strcmp(ext, "cp1250") == 0)
        t = iconv_all("ISO-8859-2", "CP1250", file(base + "iso2"));
    else
        t = file(key);
    return cache[key] = t;
}

using Conv = char *(*)(const unsigned char *, char *);

char *big2euch(const unsigned char *s, char *d) {
    return big2euchx(reinterpret_cast<const char *>(s), d);
}

struct Pair {
    const char *name;
    Conv conv;
    const char *lang, *from_ext, *from, *to;
    size_t per; // output bytes per input byte at most
};

const Pair kPairs[] = {
    {"SjisToEuc", shift2eucx, "ja", "sjis", "SJIS", "EUC-JP", 2},
    {"EucToSjis", euc2shiftx, "ja", "euc", "EUC-JP", "SJIS", 1},
    {"SjisToJis", shift2jisx, "ja", "sjis", "SJIS", "ISO-2022-JP", 5},
    {"EucToJis", euc2jisx, "ja", "euc", "EUC-JP", "ISO-2022-JP", 4},
    {"JisToSjis", jis2shiftx, "ja", "jis", "ISO-2022-JP", "SJIS", 1},
    {"JisToEuc", jis2eucx, "ja", "jis", "ISO-2022-JP", "EUC-JP", 1},
    {"Big5ToEucTw", big2euch, "zh", "big5", "BIG5", "EUC-TW", 2},
    {"EucTwToBig5", euch2bigx, "zh", "euctw", "EUC-TW", "BIG5", 1},
    {"Iso5To1251", c8859_5To1251x, "ru", "iso5", "ISO-8859-5", "CP1251", 1},
    {"1251ToIso5", c1251To8859_5x, "ru", "cp1251", "CP1251", "ISO-8859-5", 1},
    {"Iso2To1250", c8859_2To1250x, "cs", "iso2", "ISO-8859-2", "CP1250", 1},
    {"1250ToIso2", c1250To8859_2x, "cs", "cp1250", "CP1250", "ISO-8859-2", 1},
};

void ours(benchmark::State &st, const Pair &p, const char *kind) {
    const std::string &in = text(p.lang, kind, p.from_ext);
    if (in.empty()) {
        st.SkipWithError("no corpus: run bench/conv_corpus.py");
        return;
    }
    std::string out(p.per * in.size() + 8, '\0');
    for (auto _ : st) {
        p.conv(reinterpret_cast<const unsigned char *>(in.c_str()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

void theirs(benchmark::State &st, const Pair &p, const char *kind) {
    const std::string &in = text(p.lang, kind, p.from_ext);
    iconv_t cd = iconv_open(p.to, p.from);
    std::string out(p.per * in.size() + 8, '\0');
    for (auto _ : st) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *ip = const_cast<char *>(in.data()), *op = out.data();
        size_t il = in.size(), ol = out.size();
        if (in.empty() || iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
            st.SkipWithError("iconv refused the text");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

const bool registered = [] {
    for (const Pair &p : kPairs) {
        for (const char *kind : {"dense", "mixed", "ascii"}) {
            std::string name = std::string(p.name) + "/" + kind;
            benchmark::RegisterBenchmark((name + "/qx").c_str(), ours, p, kind)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + "/iconv").c_str(), theirs, p, kind)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
