// Chinese, Cyrillic and Central European conversion: the cases of the
// character model, the range table against glibc iconv (with the cells where
// the two disagree listed with this library's answer), the Big5 sample text,
// cut and invalid input into exact buffers, and every byte of the
// single-byte pairs in both directions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "conv_internal.h"
#include "conv_test_util.h"
#include "qx/qxmbutil.h"

using qxtest::hex;
using qxtest::iconv_of;
using qxtest::run_guarded;

namespace {

const auto U = [](const char *s) { return reinterpret_cast<const unsigned char *>(s); };

char *big2euch(const unsigned char *s, char *d) {
    return big2euchx(reinterpret_cast<const char *>(s), d);
}

std::string big5_pair(unsigned code) { return {char(code >> 8), char(code & 0xff)}; }

TEST(ChineseConversion, CasesOfTheCharacterModel) {
    struct Case {
        qxtest::Conv conv;
        std::string in, out;
    } cases[] = {
        {big2euch, "\xa4\x40", "\xc4\xa1"},
        {big2euch, "\xc9\x40", "\x8e\xa2\xa1\xa1"},
        {big2euch, "\xa1\xf6", "\xa2\xd8"}, // a one-character row
        {big2euch, "\xa1\xf5", "\xa2\xd6"}, // the last code of a range
        {big2euch, "\xa1\x7f", "??"},
        {big2euch, "a\xa4\x40z", "a\xc4\xa1z"},
        {euch2bigx, "\xc4\xa1", "\xa4\x40"},
        {euch2bigx, "\x8e\xa2\xa1\xa1", "\xc9\x40"},
        {euch2bigx, "\xc4\xc2", "\xa4\x61"},         // CNS 1-4442: the first row wins
        {euch2bigx, "\x8e\xa1\xc4\xa1", "\xa4\x40"}, // plane 1 in the 4-byte form
        {euch2bigx, "\x8e\xa3\xc3\xb7", "\xf9\xd6"},
        {euch2bigx, "\x8e\xa4\xa1\xa3", "\xc8\x79"},
    };
    for (const Case &c : cases) {
        size_t size = c.conv == big2euch ? 2 * c.in.size() + 1 : c.in.size() + 1;
        EXPECT_EQ(hex(run_guarded(c.conv, c.in, size)), hex(c.out)) << hex(c.in);
    }
    unsigned char out[2] = {0, 0};
    EXPECT_EQ(Big5ToCnsCodeConvert(U("\xc8\x79"), out), 0);
    EXPECT_EQ(out[0], 0xa1);
    EXPECT_EQ(out[1], 0xa3); // plane 4 is not reported
    out[0] = out[1] = 0x55;
    EXPECT_EQ(Big5ToCnsCodeConvert(U("\xa1\x7f"), out), -1);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(Big5ToCnsCodeConvert(U("\xa1\x40"), out), 0);
    EXPECT_EQ(out[0], 0xa1);
    EXPECT_EQ(out[1], 0xa1);
}

TEST(ChineseConversion, OrdersAndLengths) {
    EXPECT_EQ(Big5Order(U("\xa1\x40")), 0);
    EXPECT_EQ(Big5Order(U("\xa1\x7e")), 62);
    EXPECT_EQ(Big5Order(U("\xa1\xa1")), 63);
    EXPECT_EQ(Big5Order(U("\xa2\x40")), 157);
    EXPECT_EQ(Big5Order(U("\xa1\x7f")), -1);
    EXPECT_EQ(Big5Order(U("\xa0\x40")), -1);
    EXPECT_EQ(CnsOrder(U("\xa2\xa1")), 94);
    EXPECT_EQ(CnsOrder(U("\xa1\xa0")), -1);
    for (int o = 0; o < 94 * 157; ++o) {
        unsigned char b[2];
        Big5Code(o, b);
        ASSERT_EQ(Big5Order(b), o);
    }
    for (int o = 0; o < 8836; ++o) {
        unsigned char c[2];
        CnsCode(o, c);
        ASSERT_EQ(CnsOrder(c), o);
    }
    EXPECT_EQ(big5Length(U("a\xc4\xa1\x8e\xa2\xa1\xa1")), 5);
    EXPECT_EQ(big5Length(U("\x8e\xa2")), 2); // stops at the terminator
    EXPECT_EQ(euchLength("a\xa4\x40\xc9\x40\xa1\x7f"), 1 + 2 + 4 + 2);
    EXPECT_EQ(euchLength("\xa4"), 2);
}

TEST(ChineseConversion, DerivedTablesFollowTheRangeTable) {
    ASSERT_EQ(Big5CnsTableSize, 106);
    for (int i = 0; i < 106; ++i) {
        const int32_t *r = Big5CnsTable[i], *o = qx__conv::Big5ToCnsTable[i];
        EXPECT_EQ(o[0], Big5Order(U(big5_pair(r[0]).c_str())));
        EXPECT_EQ(o[1], Big5Order(U(big5_pair(r[1]).c_str())));
        EXPECT_EQ(o[1] - o[0], o[3] - o[2]) << "row " << i;
        EXPECT_EQ(o[4], r[4]);
    }
    // Sorted by combined CNS order, except that the row of C94A comes last.
    const int32_t(*c)[5] = qx__conv::CnsToBig5Table;
    for (int i = 1; i < 105; ++i)
        EXPECT_LT(c[i - 1][2], c[i][2]);
    EXPECT_EQ(c[105][0], Big5Order(U("\xc9\x4a")));
}

// Where glibc iconv's Big5 and EUC-TW tables differ from the range table:
// Big5 cells first..last, this library's EUC-TW answer for `first` (later
// cells of the run follow in order) and iconv's (empty: it has none).
struct Differ {
    unsigned first, last;
    const char *ours, *iconv;
};
const Differ differ_cases[] = {
    {0xA145, 0xA145, "A1A6", ""},
    {0xA155, 0xA155, "A1B6", "A2DE"},
    {0xA156, 0xA156, "A1B7", "A1B9"},
    {0xA157, 0xA157, "A1B8", "A1B6"},
    {0xA158, 0xA158, "A1B9", "A1B7"},
    {0xA159, 0xA15C, "A1BA", ""},
    {0xA1AB, 0xA1AB, "A1EA", "A1EB"},
    {0xA1AC, 0xA1AC, "A1EB", "A1EA"},
    {0xA1C2, 0xA1C3, "A2A3", ""},
    {0xA1C5, 0xA1C5, "A2A6", ""},
    {0xA1E1, 0xA1E1, "A2C2", "A2C3"},
    {0xA1E2, 0xA1E2, "A2C3", "A2C2"},
    {0xA1E3, 0xA1E3, "A2C4", ""},
    {0xA1F2, 0xA1F3, "A2D3", ""},
    {0xA1FC, 0xA1FD, "A2DD", ""},
    {0xA2CC, 0xA2CC, "A4BE", "C4B2"},
    {0xA2CE, 0xA2CE, "A4C0", "C5AB"},
    {0xA3C0, 0xA3E0, "C2A1", ""}, // control pictures
    {0xC255, 0xC255, "F6C1", "8EA3D7E4"},
    {0xC6A1, 0xC6BE, "A6A1", ""}, // the ETEN extensions in CNS plane 1
    {0xC6BF, 0xC6C0, "A7A3", ""},
    {0xC6C1, 0xC6C1, "A7A6", ""},
    {0xC6C2, 0xC6C2, "A7A8", ""},
    {0xC6C3, 0xC6C5, "A7AD", ""},
    {0xC6C6, 0xC6C6, "A7B4", ""},
    {0xC6C7, 0xC6C7, "A7B7", ""},
    {0xC6C8, 0xC6C8, "A7BA", ""},
    {0xC6C9, 0xC6C9, "A7BC", ""},
    {0xC6CA, 0xC6CA, "A7C2", ""},
    {0xC6CB, 0xC6CB, "A7C7", ""},
    {0xC6CC, 0xC6CC, "A7CE", ""},
    {0xC6CD, 0xC6CF, "A7D3", ""},
    {0xC6D0, 0xC6D1, "A7D9", ""},
    {0xC6D2, 0xC6D2, "A7E1", ""},
    {0xC6D3, 0xC6D3, "A7E6", ""},
    {0xC6D4, 0xC6D5, "A8A9", ""},
    {0xC6D6, 0xC6D6, "A8E3", ""},
    {0xC6D7, 0xC6D7, "A8EC", ""},
    {0xC879, 0xC879, "8EA4A1A3", ""},
    {0xC87B, 0xC87B, "8EA4A1A4", ""}, // plane 4
    {0xC87D, 0xC87D, "8EA4A1AA", ""},
    {0xC8A2, 0xC8A2, "8EA4A1D2", ""},
    {0xC94A, 0xC94A, "C4C2", ""},
    {0xDDFC, 0xDDFC, "8EA2C1F6", ""},
};

std::string unhex(const std::string &h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// Every Big5 cell of the range table through big2euchx, against iconv BIG5
// -> EUC-TW, and back through euch2bigx against iconv EUC-TW -> BIG5.
TEST(ChineseConversion, RangeTableAgainstIconv) {
    std::set<unsigned> listed;
    for (const Differ &d : differ_cases) {
        std::string first = unhex(d.ours);
        int k = 0;
        for (int o = Big5Order(U(big5_pair(d.first).c_str()));
             o <= Big5Order(U(big5_pair(d.last).c_str())); ++o, ++k) {
            unsigned char b[2];
            Big5Code(o, b);
            unsigned code = b[0] << 8 | b[1];
            listed.insert(code);
            std::string ours = first;
            ours.back() = char(static_cast<unsigned char>(ours.back()) + k);
            std::string in = big5_pair(code);
            EXPECT_EQ(hex(run_guarded(big2euch, in, 5)), hex(ours)) << std::hex << code;
            auto theirs = iconv_of("BIG5", "EUC-TW", in);
            EXPECT_NE(theirs.value_or(""), ours) << "listed but agrees: " << std::hex << code;
            if (k == 0) {
                EXPECT_EQ(hex(theirs.value_or("")), hex(unhex(d.iconv)));
            }
        }
    }
    int agreed = 0;
    for (int i = 0; i < 106; ++i) {
        const int32_t *r = qx__conv::Big5ToCnsTable[i];
        for (int o = r[0]; o <= r[1]; ++o) {
            unsigned char b[2];
            Big5Code(o, b);
            std::string in(reinterpret_cast<char *>(b), 2);
            std::string ours = run_guarded(big2euch, in, 5);
            ASSERT_EQ(ours.size(), r[4] == 1 ? 2u : 4u);
            // Back to Big5. Two CNS codes have two Big5 codes each (the
            // duplicate characters of Big5): 1-4442 (A461, C94A) and 2-4176
            // (DCD1, DDFC); the first row of the table gives A461 and DCD1.
            std::string back = run_guarded(euch2bigx, ours, ours.size() + 1);
            std::string want = in == "\xc9\x4a" ? "\xa4\x61" : in == "\xdd\xfc" ? "\xdc\xd1" : in;
            EXPECT_EQ(hex(back), hex(want));
            if (listed.count(b[0] << 8 | b[1]) != 0) continue;
            ASSERT_EQ(iconv_of("BIG5", "EUC-TW", in), ours) << hex(in);
            ASSERT_EQ(iconv_of("EUC-TW", "BIG5", ours), in) << hex(ours);
            ++agreed;
        }
    }
    EXPECT_GT(agreed, 13000);
}

// The Big5 sample of the Python test suite, against iconv both ways.
TEST(ChineseConversion, SampleTextMatchesIconv) {
    const std::string big5 = qxtest::cjk_sample("big5.txt");
    ASSERT_FALSE(big5.empty()) << "install libpython3.11-testsuite";
    std::string euc = run_guarded(big2euch, big5, 2 * big5.size() + 1);
    EXPECT_TRUE(iconv_of("BIG5", "EUC-TW", big5) == euc);
    std::string back = run_guarded(euch2bigx, euc, euc.size() + 1);
    EXPECT_TRUE(back == big5);
    EXPECT_EQ(euchLength(big5.c_str()), static_cast<int>(euc.size()));
}

// Cut and invalid characters into buffers of the exact worst-case size: 2n + 1
// for big2euchx, n + 1 for euch2bigx (a lone lead byte before the terminator
// gives one "?", so that the n + 1 bytes always suffice).
TEST(ChineseConversion, BadInputIntoExactBuffers) {
    struct Case {
        qxtest::Conv conv;
        std::string in, out;
    } cases[] = {
        {big2euch, "\xa4", "??"},
        {big2euch, "a\xa4", "a??"},
        {big2euch,
         "\xa4\x0a"
         "b",
         "??b"}, // invalid trail: consumed
        {big2euch, "\xff\x80\xa0", "\xff\x80\xa0"},
        {big2euch, "\xf9\xfe", "??"}, // outside every row
        {big2euch, "", ""},
        {euch2bigx, "\xc4", "?"},
        {euch2bigx, "a\xc4", "a?"},
        {euch2bigx, "\x8e", "?"},
        {euch2bigx, "\x8e\xa2", "??"}, // never read as 4 bytes
        {euch2bigx, "\x8e\xa2\xa1", "??"},
        {euch2bigx, "\x8e\xa0\xa1\xa1", "??"}, // plane byte out of range
        {euch2bigx, "\x8e\xb0\xa1\xa1", "??"},
        {euch2bigx, "\xc4\x41", "??"},
        {euch2bigx, "\xfe\xfe", "??"},
        {euch2bigx, "\x80\xff", "\x80\xff"},
        {euch2bigx, "", ""},
    };
    for (const Case &c : cases) {
        size_t size = c.conv == big2euch ? 2 * c.in.size() + 1 : c.in.size() + 1;
        EXPECT_EQ(hex(run_guarded(c.conv, c.in, size)), hex(c.out)) << hex(c.in);
    }
}

struct BytePair {
    const char *name;
    qxtest::Conv conv;
    const char *from, *to;
    // Cells where iconv differs, with this library's answer: the control
    // codes that carry code-page characters, and C1 or code-page bytes with
    // no counterpart that keep their value.
    std::vector<std::pair<unsigned, unsigned>> differ;
};

std::vector<std::pair<unsigned, unsigned>> carried(const std::vector<unsigned> &cp,
                                                   bool to_control) {
    std::vector<std::pair<unsigned, unsigned>> v;
    for (unsigned i = 0; i < cp.size(); ++i)
        v.push_back(to_control ? std::make_pair(cp[i], i + 1) : std::make_pair(i + 1, cp[i]));
    return v;
}
std::vector<std::pair<unsigned, unsigned>> same(std::vector<unsigned> bytes) {
    std::vector<std::pair<unsigned, unsigned>> v;
    for (unsigned b : bytes)
        v.emplace_back(b, b);
    return v;
}
template <typename T> T join(T a, const T &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<unsigned> range(unsigned lo, unsigned hi) {
    std::vector<unsigned> v;
    for (unsigned b = lo; b <= hi; ++b)
        v.push_back(b);
    return v;
}

const std::vector<unsigned> k1251Carried = {0xA4, 0xA6, 0xA9, 0xAB, 0xAC, 0xAE, 0xB0,
                                            0xB1, 0xB4, 0xB5, 0xB6, 0xB7, 0xBB, 0xA5};
const std::vector<unsigned> k1250Carried = {0xA6, 0xA9, 0xAB, 0xAC, 0xAE,
                                            0xB1, 0xB5, 0xB6, 0xB7, 0xBB};

TEST(ByteConversion, EveryByteAgainstIconv) {
    const BytePair pairs[] = {
        {"c8859_5To1251x", c8859_5To1251x, "ISO-8859-5", "CP1251",
         join(carried(k1251Carried, false), same(range(0x80, 0x9F)))},
        {"c1251To8859_5x", c1251To8859_5x, "CP1251", "ISO-8859-5",
         join(carried(k1251Carried, true),
              same({0x82, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x95,
                    0x96, 0x97, 0x98, 0x99, 0x9B}))},
        {"c8859_2To1250x", c8859_2To1250x, "ISO-8859-2", "CP1250",
         join(carried(k1250Carried, false), same(range(0x80, 0x9F)))},
        {"c1250To8859_2x", c1250To8859_2x, "CP1250", "ISO-8859-2",
         join(carried(k1250Carried, true),
              same({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8B,
                    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9B}))},
    };
    for (const BytePair &p : pairs) {
        std::map<unsigned, unsigned> differ(p.differ.begin(), p.differ.end());
        for (unsigned b = 1; b < 256; ++b) {
            std::string in(1, char(b));
            std::string ours = run_guarded(p.conv, in, 2);
            ASSERT_EQ(ours.size(), 1u) << p.name << " " << b;
            unsigned got = static_cast<unsigned char>(ours[0]);
            auto theirs = iconv_of(p.from, p.to, in);
            auto it = differ.find(b);
            if (it != differ.end()) {
                EXPECT_EQ(got, it->second) << p.name << " byte " << std::hex << b;
                EXPECT_NE(theirs.value_or(""), ours)
                    << p.name << " listed but agrees: " << std::hex << b;
            } else {
                EXPECT_EQ(theirs.value_or("none"), ours) << p.name << " byte " << std::hex << b;
            }
        }
    }
}

TEST(ByteConversion, CasesAndRoundTrips) {
    EXPECT_EQ(hex(run_guarded(c8859_5To1251x, "\t\xb0\n\r", 5)), "B4 C0 B5 BB");
    EXPECT_EQ(hex(run_guarded(c1251To8859_5x, "\xb4\xc0\xb5\xbb", 5)), "09 B0 0A 0D");
    EXPECT_EQ(hex(run_guarded(c8859_2To1250x, "\n\xa9\r", 4)), "BB 8A 0D");
    EXPECT_EQ(hex(run_guarded(c1250To8859_2x, "\xbb\x8a", 3)), "0A A9");
    // Code-page text survives the round trip through the ISO set.
    std::string all;
    for (unsigned b = 0x80; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(run_guarded(c8859_5To1251x, run_guarded(c1251To8859_5x, all, 129), 129), all);
    EXPECT_EQ(run_guarded(c8859_2To1250x, run_guarded(c1250To8859_2x, all, 129), 129), all);
    EXPECT_EQ(t1250To8859_2[64], 0);
    EXPECT_EQ(t8859_2To1250[32], 0);
}

} // namespace
