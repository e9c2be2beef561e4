// Whole files converted into the native code set: 3 MB texts whose
// characters and escape sequences are cut at every read chunk, appending,
// targets that cannot be written, missing and unreadable sources; the
// source is never touched and a failure leaves no partial output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "conv_test_util.h"
#include "qx/qxmbutil.h"
#include "qx_alloc.h"

using qxtest::hex;

namespace {

constexpr size_t kChunk = 21000; // what the conversion reads per step

class FileConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx_convfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    static void write(const std::string &p, const std::string &bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string read(const std::string &p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }
    // Names in the directory: a failure leaves no temporary file behind.
    size_t entries() const {
        size_t n = 0;
        DIR *d = opendir(dir_.c_str());
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
        return n;
    }
    std::string dir_;
};

// Builds about `size` bytes from the units that gen gives, so that every
// chunk the conversion reads ends inside a unit: the cut unit starts the next
// chunk, and a unit that would end exactly at a chunk end gets a one-byte
// unit in front of it.
template <typename Gen, typename Fill>
std::string cut_everywhere(size_t size, Gen gen, Fill filler, int *cuts) {
    std::string text;
    size_t end = kChunk;
    *cuts = 0;
    auto put = [&](const std::string &u) {
        if (text.size() < end && text.size() + u.size() > end) {
            end = text.size() + kChunk;
            ++*cuts;
        }
        text += u;
    };
    while (text.size() < size) {
        std::string u = gen();
        if (text.size() + u.size() == end) {
            if (u.size() == 1) continue; // a chunk must not end between units
            put(filler());
        }
        put(u);
    }
    return text;
}

TEST_F(FileConversion, ThreeMegabytesCutAtEveryChunk) {
    std::mt19937 rng(8);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int cuts = 0;
    struct Case {
        const char *name;
        CodeSet from, native;
        std::string text;
        qxtest::Conv whole; // the same text converted in one piece
    };
    auto sjis = [&] {
        if (pick(4) == 0) return std::string(1, "ab \n"[pick(4)]);
        if (pick(5) == 0) return std::string(1, char(0xb1 + pick(40)));
        return std::string{char(0x88 + pick(8)), char(0x9f + pick(80))};
    };
    auto euc = [&] {
        if (pick(4) == 0) return std::string(1, "xy\n"[pick(3)]);
        if (pick(8) == 0) return std::string{'\x8e', char(0xb1 + pick(40))};
        return std::string{char(0xb0 + pick(40)), char(0xa1 + pick(90))};
    };
    auto euctw = [&] {
        if (pick(5) == 0) return std::string(1, 'z');
        if (pick(3) == 0)
            return std::string{'\x8e', '\xa2', char(0xa1 + pick(60)), char(0xa1 + pick(90))};
        return std::string{char(0xc4 + pick(40)), char(0xa1 + pick(90))};
    };
    auto big5 = [&] {
        if (pick(5) == 0) return std::string(1, 'q');
        return std::string{char(0xa4 + pick(80)),
                           char(pick(2) ? 0x40 + pick(60) : 0xa1 + pick(90))};
    };
    // JIS: long two-byte runs (never back to ASCII for several chunks),
    // escapes and line ends between them.
    bool two = false;
    auto jis = [&]() -> std::string {
        if (!two) {
            two = pick(8) != 0;
            return two ? "\x1b$B" : std::string(1, "ab\n"[pick(3)]);
        }
        if (pick(20000) == 0) {
            two = false;
            return pick(2) ? "\x1b(B" : "\n";
        }
        return std::string{char(0x30 + pick(40)), char(0x21 + pick(90))};
    };
    Case cases[] = {
        {"Shift_JIS", 5, 4,
         cut_everywhere(
             3 << 20, sjis, [] { return std::string("a"); }, &cuts),
         shift2eucx},
        {"EUC-JP", 4, 5, "", euc2shiftx},
        {"EUC-TW", 10, 9, "", euch2bigx},
        {"Big5", 9, 10, "", nullptr},
        {"JIS", 3, 4, "", jis2eucx},
    };
    int c1 = cuts;
    cases[1].text = cut_everywhere(
        3 << 20, euc, [] { return std::string("x"); }, &cuts);
    int c2 = cuts;
    cases[2].text = cut_everywhere(
        3 << 20, euctw, [] { return std::string("z"); }, &cuts);
    int c3 = cuts;
    cases[3].text = cut_everywhere(
        3 << 20, big5, [] { return std::string("q"); }, &cuts);
    int c4 = cuts;
    cases[4].text = cut_everywhere(
        3 << 20, jis, [&] { return std::string(two ? "\x1b$B" : "a"); }, &cuts);
    int c5 = cuts;
    for (int c : {c1, c2, c3, c4, c5})
        EXPECT_GT(c, 140); // each of the ~150 chunks ends inside a unit
    for (Case &c : cases) {
        InitMbutilExt(c.native);
        std::string src = path("src"), dst = path("dst");
        write(src, c.text);
        std::string want(2 * c.text.size() + 1, '\0');
        if (c.whole != nullptr)
            c.whole(reinterpret_cast<const unsigned char *>(c.text.c_str()), want.data());
        else
            big2euchx(c.text.c_str(), want.data());
        want.resize(std::strlen(want.c_str()));
        ASSERT_TRUE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, c.from)) << c.name;
        std::string got = read(dst);
        EXPECT_EQ(got.size(), want.size()) << c.name;
        EXPECT_TRUE(got == want) << c.name << ": differs from the conversion in one piece";
        EXPECT_TRUE(read(src) == c.text) << c.name << ": source changed";
    }
}

TEST_F(FileConversion, AppendAndReplace) {
    InitMbutilExt(4);
    std::string src = path("src"), dst = path("dst");
    write(src, "\x88\x9f\n");
    write(dst, "old\n");
    chmod(dst.c_str(), 0640);
    ASSERT_TRUE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 1, 5));
    EXPECT_EQ(hex(read(dst)), hex("old\n\xb0\xa1\n"));
    ASSERT_TRUE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, 5));
    EXPECT_EQ(hex(read(dst)), hex("\xb0\xa1\n"));
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file keeps its mode
    std::string fresh = path("fresh");
    ASSERT_TRUE(mbconvertfile2native_ex(src.c_str(), fresh.c_str(), 1, 5));
    EXPECT_EQ(hex(read(fresh)), hex("\xb0\xa1\n"));
    write(src, "");
    ASSERT_TRUE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, 5));
    EXPECT_EQ(read(dst), "");
    EXPECT_EQ(entries(), 3u);
}

// Every failure returns false, leaves the target as it was (or absent) and
// the source untouched.
TEST_F(FileConversion, FailuresLeaveNothingBehind) {
    InitMbutilExt(4);
    std::string src = path("src"), dst = path("dst");
    const std::string text = "\x88\x9f\n";
    write(src, text);
    write(path("plain"), "x");
    // Tests run as root, for whom a read-only directory is writable: targets
    // under a regular file and under /proc cannot be created by anyone.
    const std::string bad_targets[] = {path("plain") + "/out", "/proc/qx-none/out",
                                       path("none") + "/out"};
    for (const std::string &t : bad_targets) {
        EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), t.c_str(), 0, 5)) << t;
        EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), t.c_str(), 1, 5)) << t;
    }
    EXPECT_FALSE(mbconvertfile2native_ex(path("missing").c_str(), dst.c_str(), 0, 5));
    EXPECT_FALSE(exists(dst));
    EXPECT_FALSE(mbconvertfile2native_ex(dir_.c_str(), dst.c_str(), 0, 5)); // read error
    EXPECT_FALSE(mbconvertfile2native_ex(dir_.c_str(), dst.c_str(), 1, 5));
    EXPECT_FALSE(exists(dst));
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, 9)); // pair refused
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), src.c_str(), 0, 5)); // source = target
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), src.c_str(), 1, 5));
    EXPECT_FALSE(mbconvertfile2native_ex(nullptr, dst.c_str(), 0, 5));
    EXPECT_FALSE(exists(dst));
    for (long limit : {0L, 1L}) {
        qx__alloc_limit(limit);
        EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, 5));
        qx__alloc_limit(-1);
    }
    EXPECT_FALSE(exists(dst));
    InitMbutilExt(0); // no conversion into a single-byte native code set
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, 5));
    EXPECT_FALSE(exists(dst));
    EXPECT_EQ(read(src), text);
    EXPECT_EQ(entries(), 2u);
}

TEST_F(FileConversion, WriteErrorsRestoreTheTarget) {
    InitMbutilExt(4);
    std::string src = path("src"), dst = path("dst");
    std::string text(200000, '\x88');
    for (size_t i = 1; i < text.size(); i += 2)
        text[i] = '\x9f';
    write(src, text);
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), "/dev/full", 1, 5));
    write(dst, "old contents\n");
    // Writes beyond 100 kB fail (EFBIG): the replacement and the append both
    // give up half-way.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100000, 100000};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, 5));
    EXPECT_EQ(read(dst), "old contents\n");
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 1, 5));
    EXPECT_EQ(read(dst), "old contents\n");
    EXPECT_FALSE(mbconvertfile2native_ex(src.c_str(), path("new").c_str(), 1, 5));
    EXPECT_FALSE(exists(path("new")));
    EXPECT_EQ(entries(), 2u);
    EXPECT_TRUE(read(src) == text);
}

} // namespace
