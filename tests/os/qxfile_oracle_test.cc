// Buffered streams against C stdio: the same scripts of reads, writes, seeks,
// push-backs, lines and formatted output on files of sizes around the buffer
// size give the same results and leave the same bytes in the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "os_test_util.h"
#include "qx/qxfile.h"

namespace {

// The _ALL kinds repeat until the end of the file or until the bound in run. GETC repeats as often
// as its count says, and the others act once.
enum Kind {
    GETC,
    GETC_ALL,
    READ,
    READ_ALL,
    GETS,
    GETS_ALL,
    WRITE,
    PUTC,
    PUTS,
    PRINTF,
    SEEK,
    TELL,
    UNGET,
    ISEOF,
    FLUSH
};

// The kind decides what a and b mean: {READ, 4096, 2} asks for two items of 4096 bytes, while
// {WRITE, 5000, 2} writes 5000 pattern bytes made with seed 2.
struct Op {
    Kind kind;
    long a = 0; // count, size, offset, byte
    long b = 0; // items, whence
    // Only the pointer is kept, so the text must outlive the script; string literals and long_text
    // do.
    const char *text = "";
};

// The C library's stream, with the repositioning that it needs between
// reading and writing (the library's own streams mix them freely).
struct StdioStream {
    FILE *f;
    int last = 0; // 1 read, 2 write
    // C asks for a positioning call when a stream changes between reading and writing. A seek by
    // zero meets that and keeps the position, but it also clears the end flag and drops a
    // pushed-back byte.
    void turn(int dir) {
        if (last != 0 && last != dir) std::fseek(f, 0, SEEK_CUR);
        last = dir;
    }
    int getc() {
        turn(1);
        int c = std::getc(f);
        // Bytes come back signed, as QXfgetc gives them: 200 becomes -56, and 255 becomes -1, the
        // same value as the end of the file.
        return c == EOF ? -1 : static_cast<signed char>(c);
    }
    size_t read(void *p, size_t size, size_t n) {
        turn(1);
        return std::fread(p, size, n, f);
    }
    char *gets(char *p, int size) {
        turn(1);
        return std::fgets(p, size, f);
    }
    size_t write(const void *p, size_t size, size_t n) {
        turn(2);
        return std::fwrite(p, size, n, f);
    }
    int putc(int c) {
        turn(2);
        return std::fputc(c, f);
    }
    int puts(const char *s) {
        turn(2);
        // C promises only a non-negative result from fputs, so the length is put in its place to
        // match what QXfputs returns.
        return std::fputs(s, f) >= 0 ? static_cast<int>(strlen(s)) : -1;
    }
    int printf(const char *fmt, long v, const char *s) {
        turn(2);
        return std::fprintf(f, fmt, v, s);
    }
    int seek(long off, int whence) {
        // After a positioning call either direction may follow, so the next turn needs no extra
        // seek.
        last = 0;
        return std::fseek(f, off, whence);
    }
    long tell() { return std::ftell(f); }
    int unget(int c) {
        turn(1);
        return std::ungetc(c, f) == EOF ? -1 : c;
    }
    int iseof() { return std::feof(f) ? 1 : 0; }
    int flush() { return std::fflush(f); }
    void close() { std::fclose(f); }
};

// Has the same member functions as StdioStream, which is all that run relies on. Nothing is
// inserted between reads and writes here, so changing direction is left to the library under test.
struct QxStream {
    QXFILE *f;
    int getc() { return QXfgetc(f); }
    size_t read(void *p, size_t size, size_t n) { return QXfread(p, size, n, f); }
    char *gets(char *p, int size) { return QXfgets(p, size, f); }
    size_t write(const void *p, size_t size, size_t n) { return QXfwrite(p, size, n, f); }
    int putc(int c) { return QXfputc(c, f); }
    int puts(const char *s) { return QXfputs(s, f); }
    int printf(const char *fmt, long v, const char *s) { return QXfprintf(f, fmt, v, s); }
    int seek(long off, int whence) { return QXfseek(f, off, whence); }
    long tell() { return QXftell(f); }
    int unget(int c) { return QXungetc(c, f); }
    int iseof() { return QXfeof(f); }
    int flush() { return QXfflush(f); }
    void close() { QXfclose(f); }
};

// Runs the script and gives one line of results per operation.
template <class S> std::vector<std::string> run(S s, const std::vector<Op> &ops, size_t size) {
    std::vector<std::string> out;
    // Must hold the largest item size times count of any READ, and the line size plus 8 of any
    // GETS; neither is checked. It is not cleared between reads, so only the bytes reported as
    // read go into a result.
    std::vector<char> buf(1 << 16);
    // A loop round that does not end the loop takes at least one byte, so a working stream
    // finishes first. The bound stops one that never reports its end.
    const size_t bound = size + 64; // upper bound for the loops "until the end"
    for (const Op &op : ops) {
        std::string r;
        switch (op.kind) {
        case GETC:
            for (long i = 0; i < op.a; ++i)
                r += std::to_string(s.getc()) + ",";
            break;
        case GETC_ALL: {
            unsigned sum = 0;
            size_t n = 0;
            // -1 is also the byte 255: only the end flag tells them apart.
            for (; n < bound; ++n) {
                int c = s.getc();
                // The sum depends on the order of the bytes, and unsigned overflow wraps: bytes 1,
                // 2 give 33, while 2, 1 give 63. It stands in for a list of millions of values.
                sum = sum * 31 + static_cast<unsigned>(c);
                if (c == -1 && s.iseof()) break;
            }
            r = std::to_string(n) + ":" + std::to_string(sum);
            break;
        }
        case READ: {
            size_t got = s.read(buf.data(), static_cast<size_t>(op.a), static_cast<size_t>(op.b));
            // Only whole items are compared, since C leaves the content of a partly read item
            // open. In 4096 bytes read as 300 items of 7, the second call returns 285 items, 1995
            // bytes, and the last byte is left out.
            r = std::to_string(got) + ":" +
                std::string(buf.data(), got * static_cast<size_t>(op.a));
            break;
        }
        case READ_ALL:
            for (size_t i = 0; i < bound; ++i) {
                size_t got =
                    s.read(buf.data(), static_cast<size_t>(op.a), static_cast<size_t>(op.b));
                r += std::to_string(got) + ":" +
                     std::string(buf.data(), got * static_cast<size_t>(op.a));
                // A full count says nothing about the end, so a length that is an exact multiple
                // of the request takes one more round, which returns 0.
                if (got < static_cast<size_t>(op.b)) break;
            }
            break;
        case GETS:
        case GETS_ALL:
            for (size_t i = 0; i < (op.kind == GETS ? 1 : bound); ++i) {
                // Filling before each call keeps remains of an earlier line from passing as new
                // output. With size 2 and input "ab" the result is 'a', a zero byte and eight '#'.
                std::memset(buf.data(), '#', static_cast<size_t>(op.a) + 8);
                char *p = s.gets(buf.data(), static_cast<int>(op.a));
                if (p == nullptr) {
                    r += "null;";
                    break;
                }
                // The bytes behind the terminator are compared as well.
                r += std::string(buf.data(), static_cast<size_t>(op.a) + 8) + ";";
            }
            break;
        case WRITE: {
            std::string data =
                pattern_bytes(static_cast<size_t>(op.a), static_cast<unsigned>(op.b));
            r = std::to_string(s.write(data.data(), 1, data.size()));
            break;
        }
        case PUTC: r = std::to_string(s.putc(static_cast<int>(op.a))); break;
        case PUTS: r = std::to_string(s.puts(op.text)); break;
        case PRINTF: r = std::to_string(s.printf("%ld<%s>\n", op.a, op.text)); break;
        case SEEK: r = std::to_string(s.seek(op.a, static_cast<int>(op.b))); break;
        case TELL: r = std::to_string(s.tell()); break;
        case UNGET: r = std::to_string(s.unget(static_cast<int>(op.a))); break;
        case ISEOF: r = std::to_string(s.iseof()); break;
        case FLUSH: r = std::to_string(s.flush()); break;
        }
        out.push_back(r);
    }
    // Closing writes out what is still queued, so the caller can compare the files afterwards. The
    // caller's own pointer to the stream is no longer valid then.
    s.close();
    return out;
}

struct Script {
    const char *name;
    std::vector<Op> ops;
};

// At 20000 bytes it is longer than four stream buffers of 4096 and than the 16383 bytes that may
// wait in the queue. The scripts keep its c_str(), so it must not be changed.
const std::string long_text(20000, 'L');

const std::vector<Script> &scripts() {
    // Each script has to work for every size in the suite. Steps that fail on small files, such as
    // seeking to 3 before the end of an empty one, are compared as well. "many small writes"
    // queues twelve pieces, 52 bytes, and so passes the tenth, at which the queue is written, with
    // two more waiting when TELL asks.
    static const std::vector<Script> all = {
        {"bytes to the end", {{GETC_ALL}, {ISEOF}, {TELL}, {GETC, 2}}},
        {"blocks of 1000", {{READ_ALL, 1, 1000}, {ISEOF}, {TELL}}},
        {"items of 7", {{READ_ALL, 7, 300}, {ISEOF}, {TELL}}},
        {"one big read", {{READ, 1, 4097}, {ISEOF}, {READ, 4096, 2}, {ISEOF}, {TELL}}},
        {"lines of 100", {{GETS_ALL, 100}, {ISEOF}, {TELL}}},
        {"lines of 2", {{GETS, 2}, {GETS, 2}, {GETS, 3}, {TELL}, {GETS_ALL, 4097}, {ISEOF}}},
        {"push back and lines",
         {{GETC, 1},
          {UNGET, 'Q'},
          {GETC, 2},
          {GETS, 50},
          {READ, 1, 4096},
          {SEEK, -10, SEEK_CUR},
          {GETC, 3},
          {TELL},
          {SEEK, 0, SEEK_END},
          {TELL},
          {GETC, 1},
          {ISEOF},
          {UNGET, 'z'},
          {ISEOF},
          {GETC, 2}}},
        {"overwrite in the middle",
         {{READ, 1, 5},
          {WRITE, 5, 1},
          {READ, 1, 10},
          {TELL},
          {WRITE, 5000, 2},
          {TELL},
          {SEEK, 0, SEEK_SET},
          {READ_ALL, 1, 3000}}},
        {"format and seek from the end",
         {{SEEK, -3, SEEK_END},
          {PRINTF, 12345, 0, "abc"},
          {PUTC, 'x'},
          {SEEK, 1, SEEK_SET},
          {READ, 1, 3},
          {PUTS, 0, 0, "line\n"},
          {TELL},
          {SEEK, 0, SEEK_SET},
          {GETS_ALL, 64}}},
        {"many small writes",
         {{PUTS, 0, 0, "one\n"},
          {PUTS, 0, 0, "two\n"},
          {PUTC, '3'},
          {PUTC, '\n'},
          {PUTS, 0, 0, "four\n"},
          {PUTS, 0, 0, "five\n"},
          {PUTS, 0, 0, "six\n"},
          {PUTS, 0, 0, "seven\n"},
          {PUTS, 0, 0, "eight\n"},
          {PUTS, 0, 0, "nine\n"},
          {PUTS, 0, 0, "ten\n"},
          {PUTS, 0, 0, "eleven\n"},
          {TELL},
          {SEEK, 0, SEEK_SET},
          {GETS_ALL, 8}}},
        {"large writes and formats",
         {{PRINTF, 1, 0, long_text.c_str()},
          {WRITE, 20000, 3},
          {TELL},
          {FLUSH},
          {SEEK, 4000, SEEK_SET},
          {READ, 1, 200},
          {SEEK, -100, SEEK_CUR},
          {GETC, 4}}},
        {"write past the end",
         {{SEEK, 100, SEEK_END},
          {PUTC, 'Z'},
          {TELL},
          {SEEK, 0, SEEK_SET},
          {READ_ALL, 1, 4096},
          {ISEOF}}},
    };
    return all;
}

class StreamsVersusStdio : public ::testing::TestWithParam<size_t> {
  protected:
    // Made anew for each file size, as the fixture is, and removed with both files when that test
    // ends.
    TempDir dir;
};

TEST_P(StreamsVersusStdio, ScriptsGiveTheSameResultsAndBytes) {
    const size_t size = GetParam();
    const std::string content = text_bytes(size, 7);
    for (const Script &script : scripts()) {
        SCOPED_TRACE(script.name);
        std::string qx_path = dir.path("qx"), std_path = dir.path("std");
        // Both files are written afresh for each script, so what an earlier script changed does
        // not carry over.
        write_file(qx_path, content);
        write_file(std_path, content);
        QXFILE *q = QXfopen(qx_path.c_str(), "r+");
        FILE *c = std::fopen(std_path.c_str(), "r+");
        ASSERT_NE(q, nullptr);
        ASSERT_NE(c, nullptr);
        std::vector<std::string> want = run(StdioStream{c}, script.ops, size);
        std::vector<std::string> got = run(QxStream{q}, script.ops, size);
        ASSERT_EQ(got.size(), want.size());
        // The strings can hold megabytes, so equality is tested as a plain bool and only the first
        // 200 characters of each are printed.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << "operation " << i << ": got " << got[i].substr(0, 200)
                                           << " want " << want[i].substr(0, 200);
        EXPECT_TRUE(read_file(qx_path) == read_file(std_path)) << "file bytes differ";
    }
}

// The sizes are an empty file, a single byte, one below, at and above the buffer size, and 3 MiB
// (3145728 bytes), which takes many refills.
INSTANTIATE_TEST_SUITE_P(Sizes, StreamsVersusStdio,
                         ::testing::Values(0, 1, QXFILE_BUFSIZE - 1, QXFILE_BUFSIZE,
                                           QXFILE_BUFSIZE + 1, 3u << 20));

} // namespace
