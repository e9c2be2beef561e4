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
#include <vector>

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

// A pattern laid across a chunk boundary: `bytes` starts `at` bytes before
// the end of the chunk, so the chunk ends inside one of its units. It starts in one-byte
// text; `two` tells that it leaves JIS two-byte text on.
struct Straddle {
    std::string bytes;
    size_t at;
    bool two;
};

// One file conversion into a native code set: source code set, the text
// units between the boundaries and the patterns laid across them.
struct ChunkPair {
    CodeSet from;
    std::string (*unit)(std::mt19937 &, bool two);
    std::vector<Straddle> straddles;
};

std::string sjis_unit(std::mt19937 &r, bool) {
    switch (r() % 4) {
    case 0: return std::string(1, "ab \n"[r() % 4]);
    case 1: return std::string(1, char(0xb1 + r() % 40));
    default: return std::string{char(0x88 + r() % 8), char(0x9f + r() % 80)};
    }
}
std::string euc_unit(std::mt19937 &r, bool) {
    switch (r() % 4) {
    case 0: return std::string(1, "xy\n"[r() % 3]);
    case 1: return std::string{'\x8e', char(0xb1 + r() % 40)};
    default: return std::string{char(0xb0 + r() % 40), char(0xa1 + r() % 90)};
    }
}
std::string jis_unit(std::mt19937 &r, bool two) {
    if (two) return std::string{char(0x30 + r() % 40), char(0x21 + r() % 90)};
    return std::string(1, "ab \n"[r() % 4]);
}
std::string big5_unit(std::mt19937 &r, bool) {
    if (r() % 4 == 0) return std::string(1, 'q');
    return std::string{char(0xa4 + r() % 80), char(r() % 2 ? 0x40 + r() % 60 : 0xa1 + r() % 90)};
}
std::string euctw_unit(std::mt19937 &r, bool) {
    switch (r() % 4) {
    case 0: return std::string(1, 'z');
    case 1: return std::string{'\x8e', '\xa2', char(0xa1 + r() % 60), char(0xa1 + r() % 90)};
    default: return std::string{char(0xc4 + r() % 40), char(0xa1 + r() % 90)};
    }
}

const std::vector<Straddle> kJisStraddles = {
    {"\x1b$B\x30\x21", 1, true},
    {"\x1b$B\x30\x21", 2, true},
    {"\x1b$B\x30\x21\x30\x22", 4, true},
    {"\x1b$B\x30\x21\x30\x22", 6, true},
    {"\x1b$B\x30\x21\x1b(B", 6, false},
    {"\x1b$B\x30\x21\x1b(B", 7, false},
    {"\x1b$B\x30\x21\n\x1b$B\x30\x22", 7, true},
    {"\x1bK\x30\x21", 1, true},
};

const ChunkPair kChunkPairs[] = {
    {5, sjis_unit, {{"\x88\x9f", 1, false}, {"\x81\x40", 1, false}}},
    {3, jis_unit, kJisStraddles},
    {4, euc_unit, {{"\xb0\xa1", 1, false}, {"\x8e\xb1", 1, false}, {"\x8f\xb0\xa1", 2, false}}},
    {10,
     euctw_unit,
     {{"\xc4\xa1", 1, false},
      {"\x8e\xa2\xa1\xa1", 1, false},
      {"\x8e\xa2\xa1\xa1", 2, false},
      {"\x8e\xa2\xa1\xa1", 3, false}}},
    {9, big5_unit, {{"\xa4\x40", 1, false}, {"\xc9\xa1", 1, false}}},
};

// Text of `chunks` chunk lengths and a bit where every chunk the conversion
// reads ends inside the pattern st, the rest random units of p.
std::string straddled_text(const ChunkPair &p, const Straddle &st, int chunks, std::mt19937 &r) {
    std::string text;
    bool two = false;
    size_t end = kChunk; // end of the chunk being read
    for (int b = 0; b < chunks; ++b) {
        while (text.size() + 16 < end - st.at) {
            std::string u = p.unit(r, two);
            text += u;
        }
        if (two) { // the pattern starts in one-byte text
            text += "\x1b(B";
            two = false;
        }
        while (text.size() < end - st.at)
            text += p.from == 5 || p.from == 3 ? "a" : p.from == 4 ? "x" : "q";
        text += st.bytes;
        two = st.two;
        end = end - st.at + kChunk; // the cut pattern starts the next chunk
    }
    for (int i = 0; i < 500; ++i)
        text += p.unit(r, two);
    return text;
}

// Each native code set in a process of its own: every pair the whole-file
// conversion accepts into it, files of one, two and three chunk lengths
// with a shift or a character across every boundary, compared with the
// same text converted in one piece.
class ChunkedConversion : public FileConversion, public ::testing::WithParamInterface<CodeSet> {};

TEST_P(ChunkedConversion, MatchesOnePiece) {
    CodeSet native = GetParam();
    InitMbutilExt(native);
    std::mt19937 r(static_cast<unsigned>(native));
    int runs = 0;
    for (const ChunkPair &p : kChunkPairs) {
        if (!IsConversionSupport(p.from, native)) continue;
        for (const Straddle &st : p.straddles) {
            for (int chunks = 1; chunks <= 3; ++chunks) {
                std::string text = straddled_text(p, st, chunks, r);
                std::string want(5 * text.size() + 8, '\0');
                convertStrExt(reinterpret_cast<const unsigned char *>(text.c_str()), p.from,
                              want.data(), native);
                want.resize(std::strlen(want.c_str()));
                std::string src = path("src"), dst = path("dst");
                write(src, text);
                ASSERT_TRUE(mbconvertfile2native_ex(src.c_str(), dst.c_str(), 0, p.from));
                std::string got = read(dst);
                EXPECT_TRUE(got == want)
                    << "from " << p.from << ", " << chunks << " chunks, pattern " << hex(st.bytes)
                    << " cut after " << st.at << " bytes: "
                    << "differs from the conversion in one piece";
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Native, ChunkedConversion,
                         ::testing::Values(QX_CS_EUC, QX_CS_SJIS, QX_CS_BIG5, QX_CS_EUC_H));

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
