// Quoted-printable encoding and decoding of 10 MB, and the character count
// of 1 MB of Shift_JIS text. mime_bench.py runs this beside Python's quopri
// on the same bytes (QX_MIME_BENCH_INPUT names the file it writes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qx/qxmbutil.h"

namespace {

// Applies to the generated body only: a file named by QX_MIME_BENCH_INPUT is used at its own
// length, so the rates are computed from the size of body().
constexpr size_t body_bytes = 10 << 20;
constexpr size_t text_bytes = 1 << 20;

// Mail-like text: words, line ends, punctuation and some bytes above 127.
std::string make_body() {
    const char piece[] = "Dear customer, the invoice =42 is due on 12.3.\r\n"
                         "Caf\xE9 cr\xE8me \xFC\xDF and tabs\there.\r\n";
    std::string s;
    // The loop overshoots and the resize trims: 134433 pieces of 78 bytes make 10485774, so 14
    // bytes are cut and the text ends inside a line.
    while (s.size() < body_bytes)
        s += piece;
    s.resize(body_bytes);
    return s;
}

const std::string &body() {
    static const std::string b = [] {
        if (const char *path = std::getenv("QX_MIME_BENCH_INPUT")) {
            std::string s;
            if (FILE *f = std::fopen(path, "rb")) {
                char buf[65536];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                    s.append(buf, n);
                std::fclose(f);
                // A file that is empty or cannot be opened falls through to the generated text.
                if (!s.empty()) return s;
            }
        }
        return make_body();
    }();
    return b;
}

const std::string &encoded() {
    static const std::string e = [] {
        // An escaped byte takes three characters (0xE9 becomes =E9), so four per input byte leave
        // room for added line breaks; the 1 is for the terminating zero.
        std::string out(4 * body().size() + 1, '\0');
        convertToQuotedPrintable(out.data(),
                                 reinterpret_cast<const unsigned char *>(body().c_str()));
        out.resize(std::char_traits<char>::length(out.c_str()));
        return out;
    }();
    return e;
}

void BM_qp_encode(benchmark::State &state) {
    const std::string &in = body();
    std::string out(4 * in.size() + 1, '\0');
    for (auto _ : state) {
        convertToQuotedPrintable(out.data(), reinterpret_cast<const unsigned char *>(in.c_str()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(in.size()));
}

void BM_qp_decode(benchmark::State &state) {
    // Fetched ahead of the loop, so that the encoding done on the first call is not timed.
    const std::string &in = encoded();
    std::string out(in.size() + 1, '\0');
    for (auto _ : state) {
        convertFromQuotedPrintable(out.data(), reinterpret_cast<const unsigned char *>(in.c_str()));
        benchmark::ClobberMemory();
    }
    // Measured in bytes of the decoded body, as for the encoder.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body().size()));
}

// ASCII, two-byte characters and half-width katakana.
const std::string &sjis_text() {
    static const std::string t = [] {
        const char piece[] =
            "Order \x93\xFA\x96\x7B\x8C\xEA \xB1\xB2\xB3 no. 42 \x82\xA0\x82\xA2, ";
        std::string s;
        // sizeof piece is 31, its 30 characters and the zero, so the loop stops below text_bytes:
        // at 1048560, leaving 16 bytes of 'x'. This keeps the subtraction from wrapping and a
        // two-byte character from being cut in half.
        while (s.size() + sizeof piece < text_bytes)
            s += piece;
        s.append(text_bytes - s.size(), 'x');
        return s;
    }();
    return t;
}

void BM_mblengthc_sjis(benchmark::State &state) {
    InitMbutilExt(5);
    const char *s = sjis_text().c_str();
    // The count is not used otherwise; DoNotOptimize makes the compiler keep it.
    for (auto _ : state)
        benchmark::DoNotOptimize(mblengthc(s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text_bytes));
}

BENCHMARK(BM_qp_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qp_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mblengthc_sjis)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
