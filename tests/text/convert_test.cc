// The conversion entry point, its shorthands, and the line and chunk
// operations on text files in another code set.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "conv_internal.h"
#include "conv_test_util.h"
#include "mb_internal.h"
#include "qx/qxmbutil.h"
#include "qx_alloc.h"

using qxtest::hex;

namespace {

const auto U = [](const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.c_str());
};

// convertStrExt on an exact-size copy of in, into a guarded buffer of the
// pair's worst-case size.
std::string conv(CodeSet from, CodeSet to, const std::string &in) {
    qxtest::Exact src(in);
    qxtest::Guarded out(qx__conv::bound(from, to, in.size()));
    EXPECT_EQ(
        convertStrExt(reinterpret_cast<const unsigned char *>(src.get()), from, out.get(), to),
        out.get());
    std::string r(out.get());
    EXPECT_TRUE(out.untouched_from(r.size() + 1)) << from << "->" << to;
    return r;
}

std::string direct(qxtest::Conv f, const std::string &in) {
    std::string out(5 * in.size() + 4, '\0');
    f(U(in), out.data());
    return out.c_str();
}

char *big2euch(const unsigned char *s, char *d) {
    return big2euchx(reinterpret_cast<const char *>(s), d);
}

TEST(ConvertStrExt, EachPairRunsItsRoutine) {
    const std::string sj = "a\x88\x9f\xb1", euc = "a\xb0\xa1\x8e\xb1",
                      jis = "a\x1b$B\x30\x21\x1b(J";
    const std::string big5 = "a\xa4\x40", euctw = "a\x8e\xa2\xa1\xa1", bytes = "\t\xa9\xb0\xc0\x8a";
    struct Case {
        CodeSet from, to;
        qxtest::Conv routine;
        const std::string &in;
    } cases[] = {
        {3, 5, jis2shiftx, jis},         {3, 4, jis2eucx, jis},
        {4, 5, euc2shiftx, euc},         {4, 3, euc2jisx, euc},
        {5, 4, shift2eucx, sj},          {5, 3, shift2jisx, sj},
        {9, 10, big2euch, big5},         {10, 9, euch2bigx, euctw},
        {14, 23, c8859_2To1250x, bytes}, {17, 24, c8859_5To1251x, bytes},
        {23, 14, c1250To8859_2x, bytes}, {24, 17, c1251To8859_5x, bytes},
    };
    for (const Case &c : cases) {
        std::string want = direct(c.routine, c.in);
        EXPECT_NE(want, c.in) << c.from << "->" << c.to; // the sample changes
        EXPECT_EQ(hex(conv(c.from, c.to, c.in)), hex(want)) << c.from << "->" << c.to;
    }
    const CodeSet copies[][2] = {{4, 4}, {4, 9},   {5, 10}, {0, 4},
                                 {9, 5}, {17, 23}, {3, 3},  {65, 4}};
    for (const auto &p : copies)
        EXPECT_EQ(conv(p[0], p[1], sj), sj) << p[0] << "->" << p[1];
}

// Long texts take the converters' fast path, short ones the byte loop: a
// text of self-contained pieces (valid, invalid and unconvertible
// characters), ending in a character cut by the terminator, must convert to
// its pieces converted one by one, at every length.
TEST(ConvertStrExt, LongTextsConvertLikeTheirPieces) {
    struct Case {
        CodeSet from, to;
        std::string cut; // a lead byte before the terminator
        std::vector<std::string> pieces;
    } cases[] = {
        {5,
         4,
         "\x88",
         {"a", "bc", "\x88\x9f", "\x88\x20", "\xb1", "\x80", "\xf0", "\xff", "\x9f\xfc"}},
        {4,
         5,
         "\xb0",
         {"a", "bc", "\xb0\xa1", "\xb0\x41", "\x8e\xb1", "\x8e\xe0", "\x8f", "\x80", "\xfe\xfe"}},
        {5,
         3,
         "\x88",
         {"a\n", "\x88\x9f\n", "\x88\x20\n", "\xb1\n", "\x80\n", "\x88\x9f\x88\xa0\r", "x\n"}},
        {4,
         3,
         "\x8e",
         {"a\n", "\xb0\xa1\n", "\x8e\xb1\n", "\x8e\xe0\n", "\x8f\n", "\xb0\xa1\xb0\xa2\n"}},
        {9,
         10,
         "\xa4",
         {"a", "bc", "\xa4\x40", "\xa1\x7f", "\xc9\x40", "\x80", "\xf9\xfe", "\xa4\x0a"}},
        {10,
         9,
         "\x8e\xa2",
         {"a", "bc", "\xc4\xa1", "\x8e\xa2\xa1\xa1", "\x8e\xb0\xa1\xa1", "\xc4\x41", "\xff"}},
        {10, 9, "\xc4", {"a", "\xc4\xa1", "\x8e\xa2\xa1\xa1"}},
        {3, 4, "\x1b", {"a\n", "\x1b$B\x30\x21\n", "\x1b$B\x30\x21\x1b(Bx\n", "\x1b(J\n"}},
    };
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        for (size_t length = 2000; length < 2040; ++length) {
            std::string text, want;
            while (text.size() < length) {
                const std::string &p = c.pieces[rng() % c.pieces.size()];
                text += p;
                want += conv(c.from, c.to, p);
            }
            ASSERT_EQ(hex(conv(c.from, c.to, text)), hex(want)) << c.from << "->" << c.to;
            std::string tail(length % 10, 'x'); // the cut at every place of a word
            ASSERT_EQ(hex(conv(c.from, c.to, text + tail + c.cut)),
                      hex(want + tail + conv(c.from, c.to, c.cut)))
                << c.from << "->" << c.to << " cut";
        }
    }
}

TEST(ConvertStrExt, UnixAndWindowsShorthands) {
    char out[16];
    const std::string euc = "\xb0\xa1", sj = "\x88\x9f";
    InitMbutilExt(13);
    EXPECT_EQ(UnixCodingToWindowsCodingExt(euc.c_str(), out), out);
    EXPECT_EQ(std::string(out), euc); // copied
    InitMbutilExt(4);
    EXPECT_EQ(hex(UnixCodingToWindowsCodingExt(euc.c_str(), out)), hex(sj));
    InitMbutilExt(5);
    EXPECT_EQ(hex(WindowsCodingToUnixCodingExt(sj.c_str(), out)), hex(euc));
    EXPECT_EQ(UnixCodingToWindowsCodingExt(nullptr, out), nullptr);
    EXPECT_EQ(WindowsCodingToUnixCodingExt(sj.c_str(), nullptr), nullptr);
}

TEST(ConvertStrExt, NativeString) {
    char out[16];
    EXPECT_FALSE(mbconvertnativestring(out, nullptr, 4));
    EXPECT_FALSE(mbconvertnativestring(nullptr, "a", 4));
    InitMbutilExt(5);
    EXPECT_TRUE(mbconvertnativestring(out, "\x88\x9f", 4));
    EXPECT_EQ(hex(out), "B0 A1");
    InitMbutilExt(0); // single-byte process: copies
    EXPECT_TRUE(mbconvertnativestring(out, "\x88\x9f", 4));
    EXPECT_EQ(hex(out), "88 9F");
}

TEST(ConvertStrExt, AccumulateAscii) {
    InitMbutilExt(4);
    EXPECT_EQ(AccumulateAsciiForStr("ab"), 195);
    EXPECT_EQ(AccumulateAsciiForStr("\xff\xfe"), 0xff + 0xfe); // bytes as unsigned
    EXPECT_EQ(AccumulateAsciiForStr(""), 0);
    EXPECT_EQ(AccumulateAsciiForStr(nullptr), 0);
    qx__alloc_limit(0);
    EXPECT_EQ(AccumulateAsciiForStr("ab"), -1);
    qx__alloc_limit(-1);
}

// A temporary file holding `bytes`, positioned at its start.
FILE *file_of(const std::string &bytes) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

TEST(TextFiles, LinesConvertAndCutAtWholeCharacters) {
    InitMbutilExt(4);
    FILE *f = file_of("\x88\x9f\x88\xa0\x88\xa1\nab\n");
    char buf[5];
    ASSERT_EQ(mbfgets(buf, 5, f, 5), buf);
    EXPECT_EQ(hex(buf), "B0 A1 B0 A2"); // two of three characters
    // The read limit cuts a character of the file: its lead byte is copied
    // as it is, like a lead byte before a terminator.
    char small[4];
    rewind(f);
    ASSERT_EQ(mbfgets(small, 4, f, 5), small);
    EXPECT_EQ(hex(small), "B0 A1 88");
    char rest[16];
    ASSERT_EQ(mbfgets(rest, 16, f, 5), rest); // fgets resumes inside the cut character
    ASSERT_EQ(mbfgets(rest, 16, f, 5), rest);
    EXPECT_EQ(std::string(rest), "ab\n");
    EXPECT_EQ(mbfgets(rest, 16, f, 5), nullptr); // end of file
    EXPECT_EQ(mbfgets(nullptr, 16, f, 5), nullptr);
    rewind(f);
    ASSERT_EQ(mbfgets(rest, 16, f, 0), rest); // code set 0: read as it is
    EXPECT_EQ(hex(rest), "88 9F 88 A0 88 A1 0A");
    for (long limit : {0L, 1L}) {
        rewind(f);
        qx__alloc_limit(limit);
        EXPECT_EQ(mbfgets(rest, 16, f, 5), nullptr) << limit;
        qx__alloc_limit(-1);
    }
    fclose(f);
}

TEST(TextFiles, PutsConvertsIntoTheFilesCodeSet) {
    InitMbutilExt(4);
    FILE *f = tmpfile();
    EXPECT_GE(mbfputs("a\xb0\xa1\n", f, 5), 0);
    EXPECT_GE(mbfputs("\xb0\xa1", f, 3), 0);
    EXPECT_GE(mbfputs("\xb0\xa1", f, 0), 0);
    EXPECT_EQ(mbfputs(nullptr, f, 5), 0);
    qx__alloc_limit(0);
    EXPECT_EQ(mbfputs("a", f, 5), -1);
    qx__alloc_limit(-1);
    rewind(f);
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf, f);
    EXPECT_EQ(hex(std::string(buf, n)), hex("a\x88\x9f\n\x1b$B\x30\x21\x1b(J\xb0\xa1"));
    fclose(f);
}

TEST(TextFiles, ReadStringLeavesACutCharacterInTheStream) {
    InitMbutilExt(4);
    struct Case {
        std::string bytes;
        unsigned n, kept;
    } cases[] = {
        {"\xb0\xa1\xb0\xa1", 3, 2},
        {"a\x8f\xa1\xa1", 3, 1},
        {"\xb0\xa1\xb0\xa1", 4, 4},
        {"ab", 3, 2}, // end of file
        {"\xb0", 1, 0},
    };
    for (const Case &c : cases) {
        FILE *f = file_of(c.bytes);
        unsigned char buf[8];
        std::memset(buf, 0x55, sizeof buf);
        EXPECT_EQ(mbfreadstring(buf, c.n, f), c.kept) << hex(c.bytes);
        EXPECT_EQ(ftell(f), static_cast<long>(c.kept)) << hex(c.bytes);
        EXPECT_EQ(buf[c.kept], 0);
        fclose(f);
    }
    InitMbutilExt(0); // single-byte: every byte is a character
    FILE *f = file_of("\xb0\xa1\xb0\xa1");
    unsigned char buf[8];
    EXPECT_EQ(mbfreadstring(buf, 3, f), 3u);
    fclose(f);
}

} // namespace
