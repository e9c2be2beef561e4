// File facts, names, one-line records and removal by pattern: tables of
// names, lines and patterns, missing files and null arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "os_test_util.h"
#include "qx/qxos.h"

namespace {

// Exercises the file helpers on real files: existence, size, times, truncation, joined names,
// renaming, searching and appending lines, and removal by pattern. The fixture gives each test its
// own temporary directory. The tests write files there, call a helper, and compare its result and
// the contents left behind, mostly with missing files and null arguments as further cases. One
// test forks several processes that append to the same file, to check that they do not disturb
// each other.
class Files : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(Files, ExistenceSizeAndModificationTime) {
    std::string f = dir.path("f");
    write_file(f, "12345");
    // The access time comes first and differs from the modification time, so a helper that
    // returned the wrong one would fail.
    struct utimbuf times = {1000000000, 1234567890};
    ASSERT_EQ(utime(f.c_str(), &times), 0);
    EXPECT_EQ(OSFileExists(f.c_str()), 1);
    EXPECT_EQ(OSFileExists(dir.str().c_str()), 1);
    EXPECT_EQ(OSFileExists(dir.path("none").c_str()), 0);
    EXPECT_EQ(OSFileExists(nullptr), 0);
    EXPECT_EQ(OSFileSize(f.c_str()), 5);
    EXPECT_EQ(OSFileSize(dir.path("none").c_str()), -1);
    // errno is that of the call just above; another call in between could change it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OSFileSize(nullptr), -1);

    QXFILE *q = QXfopen(f.c_str(), "r");
    FILE *c = std::fopen(f.c_str(), "r");
    EXPECT_EQ(OSQXFileModifiedTime(q), 1234567890);
    EXPECT_EQ(OSFileModifiedTime(c), 1234567890);
    EXPECT_EQ(OSQXFileModifiedTime(nullptr), 0);
    EXPECT_EQ(OSFileModifiedTime(nullptr), 0);
    std::fclose(c);
    QXfclose(q);
}

TEST_F(Files, TruncationCountsNegativeLengthsAsZero) {
    std::string f = dir.path("t");
    struct Case {
        // A length past the end makes the file grow: 8 on a file of six bytes gives a size of 8.
        int length;
        const char *left;
    } cases[] = {{3, "abc"}, {0, ""}, {-5, ""}, {8, std::string("abcdef\0\0", 8).c_str()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // The file is written anew for each row, because the row before has changed its length.
        write_file(f, "abcdef");
        int fd = open(f.c_str(), O_RDWR);
        // Truncation returns 1 for success and 0 for failure, unlike renaming and appending, which
        // return 0 and -1.
        EXPECT_EQ(OSFileTruncateFd(fd, c.length), 1);
        close(fd);
        EXPECT_EQ(OSFileSize(f.c_str()), c.length < 0 ? 0 : c.length);
    }
    write_file(f, "abcdef");
    QXFILE *q = QXfopen(f.c_str(), "r+");
    EXPECT_EQ(OSQXFileTruncate(q, 2), 1);
    QXfclose(q);
    EXPECT_EQ(read_file(f), "ab");
    FILE *c = std::fopen(f.c_str(), "r+");
    EXPECT_EQ(OSFileTruncate(c, -1), 1);
    std::fclose(c);
    EXPECT_EQ(read_file(f), "");
    EXPECT_EQ(OSFileTruncateFd(-1, 0), 0);
    EXPECT_EQ(OSFileTruncate(nullptr, 0), 0);
    EXPECT_EQ(OSQXFileTruncate(nullptr, 0), 0);
    // A read-only descriptor cannot be cut.
    int ro = open(f.c_str(), O_RDONLY);
    EXPECT_EQ(OSFileTruncateFd(ro, 0), 0);
    close(ro);
}

TEST_F(Files, BuildFilenameJoinsWithoutASeparatorAndRefusesLongNames) {
    const std::string n255(255, 'n'), n300(300, 'n');
    // The result may have 255 characters: a name of 255 alone fits, one more slash before it does
    // not. A name that starts with a slash replaces the directory, as /etc/y does for /var.
    struct Case {
        const char *dir;
        std::string name;
        bool ok;
        std::string want;
    } cases[] = {
        {"/var/", "x", true, "/var/x"},   {"/var", "/etc/y", true, "/etc/y"},
        {"/var", "x", true, "/varx"},     {"", "x", true, "x"},
        {nullptr, "x", true, "x"},        {"", n255, true, n255},
        {"/", n255, false, ""},           {"/var/", n300, false, ""},
        {"/var/", "/" + n300, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        char out[300];
        std::memset(out, '@', sizeof out);
        EXPECT_EQ(OSBuildFilename(c.dir, c.name.c_str(), out), c.ok ? 1 : 0);
        EXPECT_EQ(std::string(out), c.want);
        // 255 characters and the NUL end at index 255, so the byte behind them must keep its
        // filling.
        EXPECT_EQ(out[256], '@');
    }
    // The buffer starts with text, to show that a refused call empties it.
    char out[8] = "x";
    EXPECT_EQ(OSBuildFilename("/a/", nullptr, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(OSBuildFilename("/a/", "b", nullptr), 0);
}

TEST_F(Files, SeparatorsAndRename) {
    // Two bytes hold one character and its NUL, which is all that the three calls may write.
    char out[2];
    EXPECT_STREQ(OSGetDirSeparator(out), "/");
    EXPECT_STREQ(OSGetPathSeparator(out), ":");
    EXPECT_STREQ(OSGetEol(out), "\n");
    EXPECT_STREQ(OSDirSep(), "/");
    EXPECT_STREQ(OSPathSep(), ":");
    EXPECT_STREQ(OSEol(), "\n");
    EXPECT_STREQ(OSTmpPath(), "/tmp");
    write_file(dir.path("a"), "A");
    EXPECT_EQ(OSRename(dir.path("a").c_str(), dir.path("b").c_str()), 0);
    EXPECT_EQ(read_file(dir.path("b")), "A");
    // The first rename took "a" away, so this one finds no source.
    EXPECT_EQ(OSRename(dir.path("a").c_str(), dir.path("c").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OSRename(nullptr, dir.path("c").c_str()), -1);
}

TEST_F(Files, AppendedLinesAreFoundByNumber) {
    std::string f = dir.path("lines");
    // The file does not exist yet; the first append creates it. The line feed is added by the
    // call.
    EXPECT_EQ(OSAppendLineToFile(f.c_str(), "abc"), 0);
    EXPECT_EQ(read_file(f), "abc\n");
    EXPECT_EQ(OSAppendLineToFile(f.c_str(), "def"), 0);
    EXPECT_EQ(OSAppendLineToFile(f.c_str(), "abc"), 0);
    struct Case {
        const char *line;
        int want;
    } cases[] = {{"abc\n", 1}, {"def\n", 2}, {"abc", 0}, {"de", 0}, {"xyz\n", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(OSFindLineInFile(f.c_str(), c.line), c.want) << c.line;
    EXPECT_EQ(OSFindLineInFile(dir.path("none").c_str(), "abc\n"), -1);
    EXPECT_EQ(OSFindLineInFile(nullptr, "abc\n"), -1);
    EXPECT_EQ(OSFindLineInFile(f.c_str(), nullptr), -1);
    EXPECT_EQ(OSAppendLineToFile(dir.path("no/dir").c_str(), "x"), -1);
    EXPECT_EQ(OSAppendLineToFile(nullptr, "x"), -1);
    EXPECT_EQ(OSAppendLineToFile(f.c_str(), nullptr), -1);
    write_file(dir.path("empty"), "");
    // An empty file was searched and gives 0; only a file that cannot be searched gives -1.
    EXPECT_EQ(OSFindLineInFile(dir.path("empty").c_str(), "abc\n"), 0);
}

// Lines longer than the 351 bytes read at once: their pieces never match and
// do not count as lines, and a line of exactly 351 bytes still does.
TEST_F(Files, LongLinesNeitherMatchInPiecesNorShiftTheCount) {
    std::string f = dir.path("long");
    std::string l350(350, 'a'), l351(351, 'b');
    write_file(f, std::string(400, 'x') + "tail\n" + l350 + "\n" + "tail\n" + l351);
    EXPECT_EQ(OSFindLineInFile(f.c_str(), "tail\n"), 3);
    EXPECT_EQ(OSFindLineInFile(f.c_str(), (l350 + "\n").c_str()), 2);
    EXPECT_EQ(OSFindLineInFile(f.c_str(), l351.c_str()), 4);
    EXPECT_EQ(OSFindLineInFile(f.c_str(), (std::string(400, 'x') + "tail\n").c_str()), 0);
    // The line breaks exactly after the 351 letters, so its two pieces equal the two texts
    // searched for. Neither may match, since both belong to one longer line.
    write_file(f, l351 + "more\n");
    EXPECT_EQ(OSFindLineInFile(f.c_str(), l351.c_str()), 0);
    EXPECT_EQ(OSFindLineInFile(f.c_str(), "more\n"), 0);
}

// Lines holding NUL bytes, at their start or inside, are read by their
// length: they equal no text, and their pieces do not count as lines.
TEST_F(Files, LinesWithNulBytesMatchNothingAndKeepTheCount) {
    std::string f = dir.path("nul");
    const std::string nul(1, '\0');
    write_file(f, nul + "abc\n" + "ab" + nul + "cd\n" + nul + std::string(400, 'x') + "\n" +
                      "abc\n" + nul);
    struct Case {
        const char *line;
        int want;
    } cases[] = {{"abc\n", 4}, {"", 0}, {"ab", 0}, {"\n", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(OSFindLineInFile(f.c_str(), c.line), c.want) << c.line;
}

// Appends of several processes at once: the lock covers the write, so no
// line is lost or torn.
// The line process p appends as its i-th. Built by appending: GCC 12 at -O3
// warns falsely on a literal added to a string.
std::string line_of(int p, int i) {
    std::string line("p");
    line.append(std::to_string(p)).append("-").append(std::to_string(i)).append(200, '.');
    return line;
}

TEST_F(Files, ConcurrentAppendsLoseNothing) {
    std::string f = dir.path("shared");
    constexpr int procs = 4, lines = 50;
    std::vector<pid_t> kids;
    // Pending output is written before the forks, so that no child starts with a copy of it.
    std::fflush(nullptr);
    for (int p = 0; p < procs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < lines; ++i) {
                std::string line = line_of(p, i);
                // The exit status carries the failure to the parent; a gtest check in the child
                // would be recorded in the child's memory alone. _exit also skips the exit
                // handlers inherited from the parent.
                if (OSAppendLineToFile(f.c_str(), line.c_str()) != 0) _exit(1);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    // All children must have ended before the file is read, or the counts below would be too low.
    for (pid_t k : kids) {
        int st;
        waitpid(k, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    // Every seventh line is searched for whole, which shows that it is not torn; the count of line
    // feeds below covers the total of 4 * 50 = 200.
    for (int p = 0; p < procs; ++p)
        for (int i = 0; i < lines; i += 7) {
            std::string line = line_of(p, i) + "\n";
            EXPECT_GT(OSFindLineInFile(f.c_str(), line.c_str()), 0) << line;
        }
    EXPECT_EQ(OSFileSize(f.c_str()), static_cast<int>(read_file(f).size()));
    size_t count = 0;
    for (char ch : read_file(f))
        count += ch == '\n';
    EXPECT_EQ(count, static_cast<size_t>(procs * lines));
}

TEST_F(Files, RemoveFilesByPatternKeepsEverythingElse) {
    struct Case {
        const char *pattern;
        std::vector<std::string> gone, kept;
    } cases[] = {
        {"*.tmp", {"a.tmp", "b.tmp"}, {"c.log", "tmp", "d.tmpx", ".e.tmp.keep"}},
        {"a.???", {"a.tmp"}, {"b.tmp", "c.log"}},
        {"[bc].*", {"b.tmp", "c.log"}, {"a.tmp"}},
        {"*.none", {}, {"a.tmp", "b.tmp", "c.log"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        // Each row gets a new directory, while guard.tmp lies in the fixture's directory outside
        // it, where only the link leads.
        TempDir d;
        for (const auto &n : c.gone)
            write_file(d.path(n), n);
        for (const auto &n : c.kept)
            write_file(d.path(n), n);
        // A subdirectory and a link to a guard file outside must not lead
        // the removal anywhere else.
        ASSERT_EQ(mkdir(d.path("sub.tmp").c_str(), 0700), 0);
        write_file(d.path("sub.tmp/inner.tmp"), "inner");
        write_file(dir.path("guard.tmp"), "guard");
        ASSERT_EQ(symlink(dir.path("guard.tmp").c_str(), d.path("link.tmp").c_str()), 0);
        // The result is 1 even when nothing matches, and also for a missing directory or null
        // arguments, so it does not tell whether a file was removed.
        EXPECT_EQ(OSRemoveFiles(d.str().c_str(), c.pattern), 1);
        for (const auto &n : c.gone)
            EXPECT_FALSE(exists(d.path(n))) << n;
        for (const auto &n : c.kept)
            EXPECT_EQ(read_file(d.path(n)), n);
        EXPECT_EQ(read_file(d.path("sub.tmp/inner.tmp")), "inner");
        EXPECT_EQ(read_file(dir.path("guard.tmp")), "guard");
    }
    EXPECT_EQ(OSRemoveFiles(dir.path("none").c_str(), "*"), 1);
    EXPECT_EQ(OSRemoveFiles(nullptr, "*"), 1);
    EXPECT_EQ(OSRemoveFiles(dir.str().c_str(), nullptr), 1);
    // The call with a null pattern was given this very directory, so the guard file shows that it
    // removed nothing.
    EXPECT_EQ(read_file(dir.path("guard.tmp")), "guard");
}

} // namespace
