// Buffered streams against C stdio on the same bytes: a 100 MB file in the
// page cache read by byte, by line and in 4 KiB blocks, and written in 1-,
// 16-byte and 4 KiB pieces. Figures are bytes per second; the stdio rows, in
// their locked and unlocked forms, run in the same process so the two can be
// set side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "qx/qxfile.h"

namespace {

constexpr size_t file_bytes = 100u << 20;
// One-byte writes go through a syscall per queue of ten pieces; a smaller
// amount keeps an iteration short without changing the rate.
constexpr size_t small_write_bytes = 8u << 20;

// The directory is looked up once, so the input and output files of a run share it even if the
// environment changes later.
const std::string &dir() {
    static const std::string d = [] {
        const char *env = std::getenv("QX_BENCH_DIR");
        return std::string(env != nullptr ? env : "/tmp");
    }();
    return d;
}

// The input: 100 MB of text lines of varying length, read once so that it
// sits in the page cache.
const std::string &input() {
    // Built on the first call only. read_rows makes that call before its timed loop, so neither
    // writing the file nor the warming read is measured.
    static const std::string path = [] {
        std::string p = dir() + "/qxfile_bench." + std::to_string(getpid()) + ".in";
        FILE *f = std::fopen(p.c_str(), "w");
        std::string line;
        size_t written = 0;
        // Line lengths step by 37 modulo 100: 20, 57, 94, 31 and so on, from 20 to 119 characters
        // before the newline. Only whole lines are written, so the file can pass file_bytes by up
        // to 119 bytes. The longest line, 120 bytes with its newline, must stay below the 512-byte
        // buffers of the line benchmarks.
        for (unsigned i = 0; written < file_bytes; ++i) {
            line.assign(20 + (i * 37) % 100, static_cast<char>('a' + i % 26));
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), f);
            written += line.size();
        }
        std::fclose(f);
        std::vector<char> sink(1 << 16);
        f = std::fopen(p.c_str(), "r");
        while (std::fread(sink.data(), 1, sink.size(), f) > 0) {
        }
        std::fclose(f);
        std::atexit([] { unlink(input().c_str()); });
        return p;
    }();
    return path;
}

// The process id keeps simultaneous runs apart, and the suffix keeps the write benchmarks off the
// input file.
std::string output() { return dir() + "/qxfile_bench." + std::to_string(getpid()) + ".out"; }

// body reads the whole file once and returns the bytes it saw, so opening and closing are part of
// the time. The rate uses that sum rather than file_bytes, since the file is slightly longer; a
// body that stops early is credited only with what it read.
template <class Body> void read_rows(benchmark::State &state, Body body) {
    const std::string &path = input();
    long total = 0;
    for (auto _ : state)
        total += body(path.c_str());
    state.SetBytesProcessed(total);
}

void BM_QXfgetc(benchmark::State &state) {
    read_rows(state, [](const char *path) {
        QXFILE *f = QXfopen(path, "r");
        long n = 0;
        unsigned sum = 0;
        // A byte of 255 reads as -1 too; the input is text, so -1 is the end.
        for (int c; (c = QXfgetc(f)) != -1; ++n)
            sum += static_cast<unsigned>(c);
        // Summing the bytes and handing over the sum keeps the loop's reads from being discarded
        // as unused. The sum is unsigned, so it may wrap without harm.
        benchmark::DoNotOptimize(sum);
        QXfclose(f);
        return n;
    });
}

// Unlocked is a compile-time constant, so the choice inside the loop costs no test per byte. c is
// an int, which keeps a byte of 255 distinct from EOF here.
template <bool Unlocked> void BM_getc(benchmark::State &state) {
    read_rows(state, [](const char *path) {
        FILE *f = std::fopen(path, "r");
        long n = 0;
        unsigned sum = 0;
        for (int c; (c = Unlocked ? getc_unlocked(f) : getc(f)) != EOF; ++n)
            sum += static_cast<unsigned>(c);
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
        return n;
    });
}

void BM_QXfgets(benchmark::State &state) {
    read_rows(state, [](const char *path) {
        QXFILE *f = QXfopen(path, "r");
        char line[512];
        long n = 0;
        // The line's length is not returned, so strlen finds it, newline included. The stdio
        // version does the same, which keeps that cost equal on both sides.
        while (QXfgets(line, sizeof line, f) != nullptr)
            n += static_cast<long>(strlen(line));
        QXfclose(f);
        return n;
    });
}

template <bool Unlocked> void BM_fgets(benchmark::State &state) {
    read_rows(state, [](const char *path) {
        FILE *f = std::fopen(path, "r");
        char line[512];
        long n = 0;
        while ((Unlocked ? fgets_unlocked(line, sizeof line, f)
                         : std::fgets(line, sizeof line, f)) != nullptr)
            n += static_cast<long>(strlen(line));
        std::fclose(f);
        return n;
    });
}

void BM_QXfread(benchmark::State &state) {
    read_rows(state, [](const char *path) {
        QXFILE *f = QXfopen(path, "r");
        char block[4096];
        long n = 0;
        // With an item size of 1 the result is a byte count, so a short last block is still
        // counted in full and 0 ends the loop.
        for (size_t got; (got = QXfread(block, 1, sizeof block, f)) > 0;)
            n += static_cast<long>(got);
        QXfclose(f);
        return n;
    });
}

template <bool Unlocked> void BM_fread(benchmark::State &state) {
    read_rows(state, [](const char *path) {
        FILE *f = std::fopen(path, "r");
        char block[4096];
        long n = 0;
        for (size_t got; (got = Unlocked ? fread_unlocked(block, 1, sizeof block, f)
                                         : std::fread(block, 1, sizeof block, f)) > 0;)
            n += static_cast<long>(got);
        std::fclose(f);
        return n;
    });
}

// body gets the path, the data, the piece size and the number of pieces. A piece of 1 gives
// 8388608 calls, 16 gives 6553600 and 4096 gives 25600. The piece size must divide the amount
// exactly, or the reported bytes would exceed those written.
template <class Body> void write_rows(benchmark::State &state, Body body) {
    size_t piece = static_cast<size_t>(state.range(0));
    size_t amount = piece == 1 ? small_write_bytes : file_bytes;
    std::vector<char> data(piece, 'x');
    std::string path = output();
    // Each iteration opens the file with "w", which empties it, so the file does not grow from one
    // iteration to the next.
    for (auto _ : state)
        body(path.c_str(), data.data(), piece, amount / piece);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(amount));
    unlink(path.c_str());
}

void BM_QXfwrite(benchmark::State &state) {
    write_rows(state, [](const char *path, const char *data, size_t piece, size_t pieces) {
        QXFILE *f = QXfopen(path, "w");
        for (size_t i = 0; i < pieces; ++i)
            QXfwrite(data, 1, piece, f);
        QXfclose(f);
    });
}

void BM_fwrite(benchmark::State &state) {
    write_rows(state, [](const char *path, const char *data, size_t piece, size_t pieces) {
        FILE *f = std::fopen(path, "w");
        for (size_t i = 0; i < pieces; ++i)
            std::fwrite(data, 1, piece, f);
        // Closing belongs in the timed part: stdio may still hold the last bytes in its buffer and
        // writes them out here.
        std::fclose(f);
    });
}

void BM_QXfputc(benchmark::State &state) {
    // The piece size is ignored and one byte goes out per piece, so this body is right only for an
    // argument of 1. With 16 it would write 6553600 bytes while write_rows reported 100 MB.
    write_rows(state, [](const char *path, const char *data, size_t, size_t pieces) {
        QXFILE *f = QXfopen(path, "w");
        for (size_t i = 0; i < pieces; ++i)
            QXfputc(data[0], f);
        QXfclose(f);
    });
}

void BM_putc_unlocked(benchmark::State &state) {
    write_rows(state, [](const char *path, const char *data, size_t, size_t pieces) {
        // The stream is local to this call and no other thread uses it, which the unlocked
        // functions require.
        FILE *f = std::fopen(path, "w");
        for (size_t i = 0; i < pieces; ++i)
            putc_unlocked(data[0], f);
        std::fclose(f);
    });
}

void BM_fwrite_unlocked(benchmark::State &state) {
    write_rows(state, [](const char *path, const char *data, size_t piece, size_t pieces) {
        FILE *f = std::fopen(path, "w");
        for (size_t i = 0; i < pieces; ++i)
            fwrite_unlocked(data, 1, piece, f);
        std::fclose(f);
    });
}

} // namespace

BENCHMARK(BM_QXfgetc)->Unit(benchmark::kMillisecond);
// Name replaces the template spelling in the report, so the locked and unlocked rows read as plain
// function names.
BENCHMARK(BM_getc<false>)->Name("BM_getc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getc<true>)->Name("BM_getc_unlocked")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QXfgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgets<false>)->Name("BM_fgets")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgets<true>)->Name("BM_fgets_unlocked")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QXfread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread<false>)->Name("BM_fread")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread<true>)->Name("BM_fread_unlocked")->Unit(benchmark::kMillisecond);
// Each Arg becomes state.range(0) in write_rows, the piece size, and gives a row of its own.
BENCHMARK(BM_QXfwrite)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite_unlocked)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
// The argument is needed even for single bytes, because write_rows reads state.range(0); 1 also
// selects the smaller amount.
BENCHMARK(BM_QXfputc)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_putc_unlocked)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
