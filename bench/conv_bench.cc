// Code conversion over 20 MB of text, each pair beside glibc iconv(3) on the
// same bytes in the same run: mixed Japanese text (ASCII and kanji) between
// Shift_JIS, EUC-JP and JIS, Big5 text into EUC-TW, Cyrillic and Central
// European text into their code pages.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "qx/qxmbutil.h"

namespace {

constexpr size_t kSize = 20 << 20;

// Lines of ASCII words and level-1 kanji (JIS rows 0x30-0x4E), about half of
// the bytes each, in Shift_JIS.
const std::string &sjis_text() {
    static const std::string t = [] {
        std::mt19937 rng(1);
        std::string s;
        while (s.size() < kSize) {
            if (rng() % 2 == 0) {
                s += "word ";
                s += static_cast<char>('a' + rng() % 26);
            } else {
                for (unsigned k = 0, n = 2 + rng() % 6; k < n; ++k) {
                    int j1 = 0x30 + static_cast<int>(rng() % 0x1F),
                        j2 = 0x21 + static_cast<int>(rng() % 94);
                    jis2sjis(&j1, &j2);
                    s += static_cast<char>(j1);
                    s += static_cast<char>(j2);
                }
            }
            if (rng() % 16 == 0) s += '\n';
        }
        return s;
    }();
    return t;
}

const std::string &euc_text() {
    static const std::string t = [] {
        std::string out(2 * sjis_text().size() + 1, '\0');
        shift2eucx(reinterpret_cast<const unsigned char *>(sjis_text().c_str()), out.data());
        out.resize(std::strlen(out.c_str()));
        return out;
    }();
    return t;
}

// Big5 hanzi of A440-C67E with one ASCII byte in five.
const std::string &big5_text() {
    static const std::string t = [] {
        std::mt19937 rng(2);
        std::string s;
        while (s.size() < kSize) {
            if (rng() % 5 == 0) {
                s += ' ';
                continue;
            }
            int o = 471 + static_cast<int>(rng() % (5400 - 471));
            unsigned char b[2];
            Big5Code(o, b);
            s += static_cast<char>(b[0]);
            s += static_cast<char>(b[1]);
        }
        return s;
    }();
    return t;
}

// Letters of the upper half with spaces: lo..hi in ISO 8859-5 / 8859-2.
const std::string &byte_text(int which) {
    static std::string t[2];
    if (t[which].empty()) {
        std::mt19937 rng(3 + which);
        unsigned lo = which == 0 ? 0xB0 : 0xA1, span = which == 0 ? 0x40 : 0x5F;
        while (t[which].size() < kSize)
            t[which] += rng() % 6 == 0 ? ' ' : static_cast<char>(lo + rng() % span);
    }
    return t[which];
}

void ours(benchmark::State &st, char *(*conv)(const unsigned char *, char *), const std::string &in,
          size_t per) {
    std::string out(per * in.size() + 4, '\0');
    for (auto _ : st) {
        conv(reinterpret_cast<const unsigned char *>(in.c_str()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

void theirs(benchmark::State &st, const char *from, const char *to, const std::string &in,
            size_t per) {
    iconv_t cd = iconv_open(to, from);
    std::string out(per * in.size() + 4, '\0');
    for (auto _ : st) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *ip = const_cast<char *>(in.data()), *op = out.data();
        size_t il = in.size(), ol = out.size();
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
            st.SkipWithError("iconv refused the text");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

char *big2euch(const unsigned char *s, char *d) {
    return big2euchx(reinterpret_cast<const char *>(s), d);
}

void SjisToEuc(benchmark::State &st) { ours(st, shift2eucx, sjis_text(), 2); }
void SjisToEucIconv(benchmark::State &st) { theirs(st, "SJIS", "EUC-JP", sjis_text(), 2); }
void EucToSjis(benchmark::State &st) { ours(st, euc2shiftx, euc_text(), 1); }
void EucToSjisIconv(benchmark::State &st) { theirs(st, "EUC-JP", "SJIS", euc_text(), 1); }
void SjisToJis(benchmark::State &st) { ours(st, shift2jisx, sjis_text(), 5); }
void SjisToJisIconv(benchmark::State &st) { theirs(st, "SJIS", "ISO-2022-JP", sjis_text(), 5); }
void Big5ToEucTw(benchmark::State &st) { ours(st, big2euch, big5_text(), 2); }
void Big5ToEucTwIconv(benchmark::State &st) { theirs(st, "BIG5", "EUC-TW", big5_text(), 2); }
void Iso5To1251(benchmark::State &st) { ours(st, c8859_5To1251x, byte_text(0), 1); }
void Iso5To1251Iconv(benchmark::State &st) { theirs(st, "ISO-8859-5", "CP1251", byte_text(0), 1); }
void Iso2To1250(benchmark::State &st) { ours(st, c8859_2To1250x, byte_text(1), 1); }
void Iso2To1250Iconv(benchmark::State &st) { theirs(st, "ISO-8859-2", "CP1250", byte_text(1), 1); }

BENCHMARK(SjisToEuc)->Unit(benchmark::kMillisecond);
BENCHMARK(SjisToEucIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(EucToSjis)->Unit(benchmark::kMillisecond);
BENCHMARK(EucToSjisIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(SjisToJis)->Unit(benchmark::kMillisecond);
BENCHMARK(SjisToJisIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(Big5ToEucTw)->Unit(benchmark::kMillisecond);
BENCHMARK(Big5ToEucTwIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(Iso5To1251)->Unit(benchmark::kMillisecond);
BENCHMARK(Iso5To1251Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(Iso2To1250)->Unit(benchmark::kMillisecond);
BENCHMARK(Iso2To1250Iconv)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
