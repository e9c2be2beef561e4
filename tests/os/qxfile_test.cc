// Buffered streams on their own: open modes, the handle test, push-back
// room, line limits, when the queue is written, failing writes that are
// written later in full, and allocation failures on every path.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os_test_util.h"
#include "qx/qxfile.h"
#include "qx_alloc.h"

namespace {

class Stream : public ::testing::Test {
  protected:
    void TearDown() override { qx__alloc_limit(-1); }
    QXFILE *open_with(const std::string &content, const char *mode = "r+") {
        write_file(file, content);
        return QXfopen(file.c_str(), mode);
    }
    long on_disk() {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    TempDir dir;
    std::string file = dir.path("f");
};

TEST_F(Stream, ModesChooseAccessCreationTruncationAndAppend) {
    struct Case {
        const char *mode;
        int access;
        bool truncates;
        bool creates;
        bool appends;
    } cases[] = {
        {"r", O_RDONLY, false, false, false}, {"rb", O_RDONLY, false, false, false},
        {"r+", O_RDWR, false, false, false},  {"rb+", O_RDWR, false, false, false},
        {"w", O_WRONLY, true, true, false},   {"wb+", O_RDWR, true, true, false},
        {"a", O_WRONLY, false, true, true},   {"ab+", O_RDWR, false, true, true},
        {"x", O_RDONLY, false, false, false}, {"", O_RDONLY, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        unlink(file.c_str());
        QXFILE *f = QXfopen(file.c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.creates);
        if (f != nullptr) QXfclose(f);
        write_file(file, "abc");
        f = QXfopen(file.c_str(), c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fcntl(QXfileno(f), F_GETFL) & O_ACCMODE, c.access);
        EXPECT_EQ(f->append, c.appends ? 1 : 0);
        EXPECT_EQ(QXfclose(f), 0);
        EXPECT_EQ(read_file(file), c.truncates ? "" : "abc");
    }
    EXPECT_EQ(QXfopen(dir.path("missing/x").c_str(), "w"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(QXfopen(nullptr, "r"), nullptr);
}

// Reads after a flush that fails take nothing, buffered bytes included:
// they would come from behind the data that is still queued. The flush fails
// at the write (a read-only file) or before it, where the descriptor cannot
// be placed (a pipe).
TEST_F(Stream, ReadsAfterAFailedFlushTakeNothing) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "abc", 3), 3);
    close(pipe_fds[1]);
    struct Case {
        const char *name;
        QXFILE *stream;
        int error;
    } cases[] = {
        {"read-only file", open_with("abc", "x"), EBADF},
        {"pipe", QXfdopen(pipe_fds[0], "r"), ESPIPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXFILE *f = c.stream;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(QXfgetc(f), 'a');
        EXPECT_EQ(QXfputc('z', f), 'z'); // queued only
        EXPECT_EQ(QXfgetc(f), -1);
        EXPECT_EQ(QXferror(f), c.error);
        EXPECT_EQ((QXfgetc)(f), -1);
        EXPECT_EQ(QXungetc('y', f), -1);
        char line[8];
        EXPECT_EQ(QXfgets(line, sizeof line, f), nullptr);
        EXPECT_EQ(QXfread(line, 1, 2, f), 0u);
        EXPECT_EQ(QXfflush(f), -1);
        QXfclose(f);
    }
    EXPECT_EQ(read_file(file), "abc");
}

TEST_F(Stream, AppendWritesEveryFlushAtTheEnd) {
    QXFILE *f = open_with("12345", "a+");
    ASSERT_EQ(QXfseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(QXfgetc(f), '1');
    QXfputs("ab", f);
    EXPECT_EQ(QXfflush(f), 0);
    EXPECT_EQ(QXftell(f), 7);
    QXfseek(f, 0, SEEK_SET);
    QXfputs("cd", f);
    QXfclose(f);
    EXPECT_EQ(read_file(file), "12345abcd");

    int fd = open(file.c_str(), O_RDWR);
    QXFILE *g = QXfdopen(fd, "r+a"); // an 'a' anywhere appends
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->append, 1);
    QXfputc('!', g);
    QXfclose(g);
    EXPECT_EQ(read_file(file), "12345abcd!");
}

TEST_F(Stream, WritesThenReadsWithoutSeeking) {
    QXFILE *f = open_with("", "w+");
    for (char c : std::string("hello"))
        QXfputc(c, f);
    EXPECT_EQ(QXfseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(QXfgetc(f), 'h');
    EXPECT_EQ(QXftell(f), 1);
    QXfputs("EL", f); // overwrites "el" at the logical position
    EXPECT_EQ(QXfgetc(f), 'l');
    EXPECT_EQ(QXftell(f), 4);
    QXfclose(f);
    EXPECT_EQ(read_file(file), "hELlo");
}

TEST_F(Stream, ByteOf255ReadsAsMinusOneWithoutEndOfFile) {
    QXFILE *f = open_with(std::string("\xff", 1));
    EXPECT_EQ(QXfgetc(f), -1);
    EXPECT_EQ(QXfeof(f), 0);
    EXPECT_EQ(QXferror(f), 0);
    EXPECT_EQ(QXfgetc(f), -1);
    EXPECT_EQ(QXfeof(f), 1);
    QXclearerr(f);
    EXPECT_EQ(QXfeof(f), 0);
    QXfclose(f);
}

TEST_F(Stream, PushBackRoom) {
    // Nothing buffered: the pushed byte comes first, then the file.
    QXFILE *f = open_with("xyz");
    EXPECT_EQ(QXungetc('p', f), 'p');
    EXPECT_EQ(QXftell(f), -1);
    EXPECT_EQ(QXfgetc(f), 'p');
    EXPECT_EQ(QXfgetc(f), 'x');
    // Right after a refill the read position is at the start of the buffer:
    // one byte was taken, so five steps back fit and the sixth does not.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QXungetc('0' + i, f), '0' + i) << i;
    EXPECT_EQ(QXungetc('9', f), -1);
    char line[16];
    ASSERT_NE(QXfgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "43210yz");
    EXPECT_EQ(QXfeof(f), 1);
    EXPECT_EQ(QXungetc('q', f), 'q');
    EXPECT_EQ(QXfeof(f), 0);
    QXfclose(f);
}

TEST_F(Stream, LinesNeverExceedTheBuffer) {
    QXFILE *f = open_with("abcd\nef");
    char line[8];
    std::memset(line, '#', sizeof line);
    EXPECT_EQ(QXfgets(line, 5, f), line);
    EXPECT_EQ(std::string(line, 6), std::string("abcd\0#", 6)); // no line feed, guard untouched
    EXPECT_STREQ(QXfgets(line, 5, f), "\n");
    EXPECT_EQ(QXfgets(line, 1, f), nullptr);
    EXPECT_EQ(QXfgets(line, 0, f), nullptr);
    EXPECT_STREQ(QXfgets(line, 5, f), "ef");
    EXPECT_EQ(QXfgets(line, 5, f), nullptr);
    QXfclose(f);
}

TEST_F(Stream, ReadCountsWholeItemsAtTheEnd) {
    QXFILE *f = open_with("0123456789");
    char buf[16];
    EXPECT_EQ(QXfread(buf, 4, 3, f), 2u);
    EXPECT_EQ(QXfeof(f), 1);
    EXPECT_EQ(QXfread(buf, 0, 3, f), 0u);
    QXfclose(f);
}

// Reads of more than a buffer go straight into the caller's buffer after
// what is buffered (a pushed-back byte included): the same bytes, position,
// whole items at the end of the file, and a read error as for small reads.
TEST_F(Stream, LargeReadsKeepTheBufferedBytesPositionAndErrors) {
    const size_t total = 3 * QXFILE_BUFSIZE + 1000, first = 2 * QXFILE_BUFSIZE + 10;
    std::string content = pattern_bytes(total, 7);
    QXFILE *f = open_with(content);
    EXPECT_EQ(QXfgetc(f), static_cast<signed char>(content[0]));
    EXPECT_EQ(QXungetc('X', f), 'X');
    std::string buf(total, '\0');
    ASSERT_EQ(QXfread(buf.data(), 1, first, f), first);
    EXPECT_TRUE(buf.compare(0, first, "X" + content.substr(1, first - 1)) == 0);
    EXPECT_EQ(QXftell(f), static_cast<long>(first));
    EXPECT_EQ(QXfread(buf.data(), QXFILE_BUFSIZE, 2, f), 1u); // 4096 + 990 bytes were left
    EXPECT_TRUE(buf.compare(0, QXFILE_BUFSIZE, content.substr(first, QXFILE_BUFSIZE)) == 0);
    EXPECT_EQ(QXfeof(f), 1);
    EXPECT_EQ(QXftell(f), static_cast<long>(total));
    QXfclose(f);
    int fd = open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    QXFILE *d = QXfdopen(fd, "r");
    EXPECT_EQ(QXfread(buf.data(), 1, 2 * QXFILE_BUFSIZE, d), 0u);
    EXPECT_EQ(QXferror(d), EISDIR);
    QXfclose(d);
}

TEST_F(Stream, QueueIsWrittenAtTenPiecesOrSixteenKilobytes) {
    QXFILE *f = open_with("", "w");
    for (int i = 0; i < 9; ++i)
        QXfputc('a' + i, f);
    EXPECT_EQ(on_disk(), 0);
    QXfputc('j', f);
    EXPECT_EQ(on_disk(), 10);
    std::string big(20000, 'b');
    EXPECT_EQ(QXfwrite(big.data(), 1, big.size(), f), big.size());
    EXPECT_EQ(on_disk(), 20010);
    std::string piece(QXFILE_FLUSHBYTES, 'c');
    QXfwrite(piece.data(), 1, piece.size(), f);
    EXPECT_EQ(on_disk(), 20010); // exactly 16383 bytes wait
    QXfputc('d', f);
    EXPECT_EQ(on_disk(), 20010 + QXFILE_FLUSHBYTES + 1);
    QXfclose(f);
}

TEST_F(Stream, EmptyTextsQueueNothingThatOverflows) {
    QXFILE *f = open_with("", "w");
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(QXfputs("", f), -1);
    EXPECT_LE(f->pendingCount, QXFILE_MAXPENDING);
    EXPECT_EQ(QXfputs("ok", f), 2);
    EXPECT_EQ(QXfflush(f), 0);
    EXPECT_EQ(QXfputs(nullptr, f), -1);
    QXfclose(f);
    EXPECT_EQ(read_file(file), "ok");
}

TEST_F(Stream, FormatsLongTextsWholeOrNotAtAll) {
    QXFILE *f = open_with("", "w");
    std::string arg(QXFILE_PRINTFAREA + 100, 'x');
    EXPECT_EQ(QXfprintf(f, "[%s]", arg.c_str()), static_cast<int>(arg.size() + 2));
    EXPECT_EQ(QXfprintf(f, "%s", ""), 0);
    qx__alloc_limit(0);
    EXPECT_LE(QXfprintf(f, "(%s)", arg.c_str()), 0);
    EXPECT_EQ(QXferror(f), ENOMEM);
    EXPECT_EQ(QXfprintf(f, "%d", 42), 0); // even the copy of a short text fails
    qx__alloc_limit(-1);
    EXPECT_EQ(QXfprintf(f, "%d", 42), 2);
    QXfclose(f);
    EXPECT_EQ(read_file(file), "[" + arg + "]42");
}

// Every function with a null pointer and with a record that lacks the
// marker: errno EBADF and the function's "bad" result.
TEST_F(Stream, HandlesWithoutTheMarkerAreRefused) {
    QXFILE foreign;
    std::memset(&foreign, 0, sizeof foreign);
    foreign.fd = -1;
    char buf[8] = "guard";
    for (QXFILE *f : {static_cast<QXFILE *>(nullptr), &foreign}) {
        SCOPED_TRACE(f == nullptr ? "null" : "foreign");
        auto bad = [](auto result, auto expected) {
            bool ok = errno == EBADF && result == expected;
            errno = 0;
            return ok;
        };
        errno = 0;
        EXPECT_TRUE(bad(QXfclose(f), -1));
        EXPECT_TRUE(bad(QXfgetc(f), -1));
        EXPECT_TRUE(bad((QXfgetc)(f), -1));
        EXPECT_TRUE(bad(QXungetc('a', f), -1));
        EXPECT_TRUE(bad(QXfread(buf, 1, 4, f), static_cast<size_t>(-1)));
        EXPECT_TRUE(bad(QXfgets(buf, sizeof buf, f), static_cast<char *>(nullptr)));
        EXPECT_TRUE(bad(QXfwrite("x", 1, 1, f), static_cast<size_t>(0)));
        EXPECT_TRUE(bad(QXfprintf(f, "%d", 1), 0));
        EXPECT_TRUE(bad(QXfputc('a', f), -1));
        EXPECT_TRUE(bad(QXfputs("a", f), -1));
        EXPECT_TRUE(bad(QXftell(f), -1L));
        EXPECT_TRUE(bad(QXfeof(f), 0));
        EXPECT_TRUE(bad(QXferror(f), -1));
        EXPECT_TRUE(bad(QXfseek(f, 0, SEEK_SET), -1));
        EXPECT_TRUE(bad(QXfflush(f), -1));
        QXclearerr(f);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        QXrewind(f);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(QXfileno(f), -1);
        EXPECT_EQ(errno, 0);
    }
    EXPECT_STREQ(buf, "guard");
}

// A child whose file-size limit makes the flush fail part-way: the failure is
// reported, reads and seeks do not run past the queue, and once the limit is
// raised one flush writes every byte exactly once.
TEST_F(Stream, FailedFlushKeepsTheRestForTheNextOne) {
    int status = 0;
    std::string report = in_child(
        [&](int out) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim;
            getrlimit(RLIMIT_FSIZE, &lim);
            QXFILE *f = QXfopen(file.c_str(), "w+");
            struct rlimit small = {5000, lim.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
            std::string want;
            for (int i = 0; i < 3; ++i) {
                std::string piece = pattern_bytes(3000, static_cast<unsigned>(i));
                QXfwrite(piece.data(), 1, piece.size(), f);
                want += piece;
            }
            for (int i = 0; i < 12; ++i)
                QXfputc('0' + i, f); // the full queue refuses more
            int flushed = QXfflush(f);
            int err = QXferror(f);
            int getc_after = QXfgetc(f);
            int seek_after = QXfseek(f, 0, SEEK_SET);
            setrlimit(RLIMIT_FSIZE, &lim);
            QXclearerr(f);
            int flushed_later = QXfflush(f);
            long where = QXftell(f);
            QXfclose(f);
            std::string disk = read_file(file);
            put(out, std::to_string(flushed) + " " + std::to_string(err == EFBIG) + " " +
                         std::to_string(getc_after) + " " + std::to_string(seek_after) + " " +
                         std::to_string(flushed_later) + " " + std::to_string(where) + " " +
                         std::to_string(disk.size()) + " " +
                         std::to_string(disk.compare(0, want.size(), want) == 0) + " " +
                         disk.substr(want.size()));
        },
        &status);
    EXPECT_EQ(status, 0);
    // The seventh byte fills the queue: that flush writes 5000 bytes and
    // fails, the eighth queues again and fails at once, later ones are
    // refused. Everything accepted lands once, in order.
    EXPECT_EQ(report, "-1 1 -1 -1 0 9008 9008 1 01234567");
}

// Data that the close cannot write is reported, not dropped in silence.
TEST_F(Stream, CloseReportsQueuedDataItCouldNotWrite) {
    QXFILE *f = QXfopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_GT(QXfputs("lost unless reported", f), 0);
    errno = 0;
    EXPECT_EQ(QXfclose(f), -1);
    EXPECT_EQ(errno, ENOSPC);
    QXFILE *g = open_with("", "w");
    ASSERT_NE(g, nullptr);
    QXfputs("kept", g);
    EXPECT_EQ(QXfclose(g), 0);
    EXPECT_EQ(read_file(file), "kept");
}

// Each allocation of open, queue and flush fails in turn: the stream reports
// it, loses nothing it accepted, and leaks nothing.
TEST_F(Stream, AllocationFailuresAreReportedAndNothingAcceptedIsLost) {
    for (long n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        unlink(file.c_str());
        qx__alloc_limit(n);
        QXFILE *f = QXfopen(file.c_str(), "w+");
        if (f == nullptr) {
            qx__alloc_limit(-1);
            EXPECT_EQ(errno, ENOMEM);
            continue;
        }
        std::string accepted;
        for (const char *piece : {"alpha ", "beta ", "gamma "}) {
            if (QXfputs(piece, f) > 0)
                accepted += piece;
            else
                EXPECT_EQ(QXferror(f), ENOMEM);
        }
        int flushed = QXfflush(f);
        if (flushed != 0) {
            EXPECT_EQ(QXferror(f), ENOMEM);
        }
        qx__alloc_limit(-1);
        EXPECT_EQ(QXfflush(f), 0);
        QXrewind(f);
        char line[64] = "";
        QXfgets(line, sizeof line, f);
        EXPECT_EQ(line, accepted);
        QXfclose(f);
    }
}

} // namespace
