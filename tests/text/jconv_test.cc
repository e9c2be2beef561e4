// Japanese conversion: the cases of the character model, every JIS X 0208
// cell against glibc iconv, real sample texts, bad input into buffers of the
// exact worst-case size, half-width katakana and detection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conv_internal.h"
#include "conv_test_util.h"
#include "qx/qxmbutil.h"

using qxtest::hex;
using qxtest::iconv_of;
using qxtest::run_guarded;

namespace {

const std::string ESC = "\x1b";
const std::string KI = ESC + "$B", KO = ESC + "(J";

struct Named {
    const char *name;
    qxtest::Conv conv;
    size_t (*size)(size_t); // worst case for n source bytes
};
const Named kShift2Euc{"shift2eucx", shift2eucx, [](size_t n) { return 2 * n + 1; }};
const Named kEuc2Shift{"euc2shiftx", euc2shiftx, [](size_t n) { return n + 1; }};
const Named kShift2Jis{"shift2jisx", shift2jisx, [](size_t n) { return 5 * n + 4; }};
const Named kEuc2Jis{"euc2jisx", euc2jisx, [](size_t n) { return 4 * n + 4; }};
const Named kJis2Shift{"jis2shiftx", jis2shiftx, [](size_t n) { return n + 1; }};
const Named kJis2Euc{"jis2eucx", jis2eucx, [](size_t n) { return n + 1; }};

struct Case {
    const Named *conv;
    std::string in, out;
};

// Every case runs into a buffer of exactly the worst-case size.
void check_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        std::string got = run_guarded(c.conv->conv, c.in, c.conv->size(c.in.size()));
        EXPECT_EQ(hex(got), hex(c.out)) << c.conv->name << " of " << hex(c.in);
    }
}

TEST(JapaneseConversion, CasesOfTheCharacterModel) {
    check_cases({
        {&kShift2Euc, "\x88\x9f", "\xb0\xa1"},
        {&kEuc2Shift, "\xb0\xa1", "\x88\x9f"},
        {&kShift2Euc, "\xb1", "\x8e\xb1"},
        {&kEuc2Shift, "\x8e\xb1", "\xb1"},
        {&kShift2Jis,
         "a\x88\x9f"
         "b",
         "a" + KI + "\x30\x21" + KO + "b"},
        {&kShift2Jis, "\x88\x9f", KI + "\x30\x21" + KO},
        {&kShift2Jis, "\xb6\xde", KI + "\x25\x2b\x21\x2b" + KO}, // two characters
        {&kEuc2Jis, "\xb0\xa1\n\xb0\xa1", KI + "\x30\x21" + KO + "\n" + KI + "\x30\x21" + KO},
        {&kEuc2Jis, "\x8e\xb1", KI + "\x25\x22" + KO},
        {&kJis2Euc, KI + "\x30\x21" + ESC + "(B", "\xb0\xa1"},
        {&kJis2Euc, KI + "\x30\x21\n\x30\x21", "\xb0\xa1\n\x30\x21"}, // a line end ends it
        {&kJis2Shift, ESC + "$@\x30\x21" + ESC + "(Bx", "\x88\x9fx"},
        {&kJis2Shift, ESC + "K\x30\x21" + ESC + "Hx", "\x88\x9fx"},
        {&kShift2Euc, "", ""},
        {&kShift2Jis, "", ""},
        {&kJis2Euc, "", ""},
    });
}

TEST(JapaneseConversion, PairArithmeticAndLengths) {
    int b1 = 0x188, b2 = 0x9f; // only the low bytes count
    sjis2jis(&b1, &b2);
    EXPECT_EQ(b1, 0x30);
    EXPECT_EQ(b2, 0x21);
    jis2sjis(&b1, &b2);
    EXPECT_EQ(b1, 0x88);
    EXPECT_EQ(b2, 0x9f);
    EXPECT_EQ(eucLength(reinterpret_cast<const unsigned char *>("\xb1\x88\x9f")), 4);
    EXPECT_EQ(shiftLength(reinterpret_cast<const unsigned char *>("\x8e\xb1\xb0\xa1")), 3);
    EXPECT_EQ(eucLength(reinterpret_cast<const unsigned char *>("a\x88")), 3); // stops at the end
    EXPECT_EQ(shiftLength(reinterpret_cast<const unsigned char *>("\xb0")), 2);
}

// Every cell of the 94 x 94 grid in the three encodings; iconv defines the
// 6879 characters of JIS X 0208 and must agree on each of them.
TEST(JapaneseConversion, EveryJisX0208CellAgreesWithIconv) {
    int defined = 0;
    for (unsigned j1 = 0x21; j1 <= 0x7e; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7e; ++j2) {
            unsigned s1, s2;
            qx__conv::jis_to_sjis(j1, j2, s1, s2);
            std::string sj{char(s1), char(s2)}, euc{char(j1 | 0x80), char(j2 | 0x80)};
            std::string jis = KI + std::string{char(j1), char(j2)} + KO;
            std::string jis_b = KI + std::string{char(j1), char(j2)} + ESC + "(B";
            // Undefined cells still convert by the arithmetic, both ways.
            ASSERT_EQ(hex(run_guarded(shift2eucx, sj, 5)), hex(euc));
            ASSERT_EQ(hex(run_guarded(euc2shiftx, euc, 3)), hex(sj));
            ASSERT_EQ(hex(run_guarded(shift2jisx, sj, 14)), hex(jis));
            ASSERT_EQ(hex(run_guarded(euc2jisx, euc, 12)), hex(jis));
            ASSERT_EQ(hex(run_guarded(jis2shiftx, jis, 9)), hex(sj));
            ASSERT_EQ(hex(run_guarded(jis2eucx, jis, 9)), hex(euc));
            auto e = iconv_of("SJIS", "EUC-JP", sj);
            if (!e) continue;
            ++defined;
            EXPECT_EQ(hex(*e), hex(euc)) << "cell " << j1 << "," << j2;
            EXPECT_EQ(iconv_of("EUC-JP", "SJIS", euc), sj);
            // iconv returns to ASCII with ESC ( B where these converters
            // write ESC ( J (JIS-Roman); the pair itself must match.
            EXPECT_EQ(iconv_of("SJIS", "ISO-2022-JP", sj), jis_b);
            EXPECT_EQ(iconv_of("ISO-2022-JP", "EUC-JP", jis), euc);
        }
    }
    EXPECT_EQ(defined, 6879);
}

// Half-width katakana: EUC-JP keeps them (as iconv does); JIS widens them.
TEST(JapaneseConversion, HalfWidthKatakana) {
    for (unsigned c = 0xa1; c <= 0xdf; ++c) {
        std::string sj{char(c)}, euc{'\x8e', char(c)};
        EXPECT_EQ(run_guarded(shift2eucx, sj, 3), euc);
        EXPECT_EQ(iconv_of("SJIS", "EUC-JP", sj), euc);
        EXPECT_EQ(run_guarded(euc2shiftx, euc, 3), sj);
        unsigned z = qx__conv::kHanZen[c - 0xa1], j1, j2;
        qx__conv::sjis_to_jis(z >> 8, z & 0xff, j1, j2);
        std::string jis = KI + std::string{char(j1), char(j2)} + KO;
        EXPECT_EQ(hex(run_guarded(shift2jisx, sj, 9)), hex(jis));
        EXPECT_EQ(hex(run_guarded(euc2jisx, euc, 12)), hex(jis));
    }
    // The table entries that are not plain katakana of the same name.
    EXPECT_EQ(qx__conv::kHanZen[0xde - 0xa1], 0x814a);
    EXPECT_EQ(qx__conv::kHanZen[0xdf - 0xa1], 0x814b);
    EXPECT_EQ(qx__conv::kHanZen[0xb0 - 0xa1], 0x815b);
}

TEST(JapaneseConversion, Han2ZenJoinsVoicingMarks) {
    struct HCase {
        std::string text; // the half-width byte, then what follows it
        int mode, b1, b2;
        size_t consumed; // bytes after the first one
    } cases[] = {
        {"\xb6\xde", 5, 0x83, 0x4b, 1}, // ka + voiced = ga
        {"\xca\xdf", 5, 0x83, 0x70, 1}, // ha + semi-voiced = pa
        {"\xca\xde", 5, 0x83, 0x6f, 1}, // ha + voiced = ba
        {"\xb3\xde", 5, 0x83, 0x94, 1}, // u + voiced = vu
        {"\xb1\xde", 5, 0x83, 0x41, 0}, // a takes no mark: left for later
        {"\xb6\xdf", 5, 0x83, 0x4a, 0}, // ka takes no semi-voiced mark
        {"\xb6", 5, 0x83, 0x4a, 0},     // the terminator is not consumed
        {"\xb6\x8e\xde", 4, 0x83, 0x4b, 2}, {"\xca\x8e\xdf", 4, 0x83, 0x70, 2},
        {"\xb1\x8e\xde", 4, 0x83, 0x41, 0}, {"\xb6\x8e", 4, 0x83, 0x4a, 0},
        {"\xb6\xde", 1, 0x83, 0x4a, 0}, // mode 1 reads nothing
    };
    for (const HCase &c : cases) {
        qxtest::Exact text(c.text);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.get()) + 1;
        int b1 = static_cast<unsigned char>(c.text[0]), b2 = 0;
        han2zen(&p, &b1, &b2, c.mode);
        EXPECT_EQ(b1, c.b1) << hex(c.text) << " mode " << c.mode;
        EXPECT_EQ(b2, c.b2) << hex(c.text) << " mode " << c.mode;
        EXPECT_EQ(p - reinterpret_cast<const unsigned char *>(text.get()) - 1,
                  static_cast<long>(c.consumed))
            << hex(c.text);
    }
}

TEST(JapaneseConversion, SkipEscSeq) {
    const unsigned char text[] = "B@";
    const unsigned char *p = text;
    int state = 0;
    EXPECT_TRUE(SkipESCSeq(&p, '$', &state));
    EXPECT_EQ(p, text + 1);
    EXPECT_EQ(state, 1);
    EXPECT_FALSE(SkipESCSeq(&p, 'K', &state));
    EXPECT_EQ(p, text + 1);
    EXPECT_TRUE(SkipESCSeq(&p, 'H', &state));
    EXPECT_EQ(state, 0);
    const unsigned char end[] = "";
    p = end;
    SkipESCSeq(&p, '(', &state); // never over the terminator
    EXPECT_EQ(p, end);
}

// Bad input: the result named for each, in a buffer of the exact worst-case
// size (the guards catch any overrun, the exact-size source any over-read).
TEST(JapaneseConversion, BadInputIntoExactBuffers) {
    check_cases({
        {&kShift2Euc, "a\x88", "a\x88"},                               // lead byte cut by the end
        {&kShift2Euc, "\x88\x3f", "\x88\x3f"},                         // trail out of range: copied
        {&kShift2Euc, "\x80\xa0\xf0\xfc\xff", "\x80\xa0\xf0\xfc\xff"}, // no form: copied
        {&kEuc2Shift, "\xb0", "\xb0"},
        {&kEuc2Shift, "\xb0\x41", "\xb0\x41"},
        {&kEuc2Shift, "\x8e\xe0", "\x8e\xe0"},
        {&kEuc2Shift, "\x8e", "\x8e"},
        {&kEuc2Shift, "\x8f\xb0\xa1", "\x8f\x88\x9f"}, // 0x8F copied, the pair converts
        {&kShift2Jis,
         "\xb1"
         "a\xb1"
         "a",
         KI + "\x25\x22" + KO + "a" + KI + "\x25\x22" + KO + "a"},
        {&kShift2Jis, "\x88\x9f\x88", KI + "\x30\x21\x88" + KO},
        {&kShift2Jis, "\x88\x20", "\x88\x20"}, // invalid pair: no escape
        {&kEuc2Jis,
         "\x8e"
         "a\x8e"
         "a",
         "\x8e"
         "a\x8e"
         "a"},
        {&kEuc2Jis, "\x8e", "\x8e"},
        {&kEuc2Jis,
         "\x8e\xb1"
         "a",
         KI + "\x25\x22" + KO + "a"},
        {&kJis2Euc, ESC, ESC}, // lone escape at the end
        {&kJis2Euc, ESC + "$", ""},
        {&kJis2Euc, ESC + "$B", ""},
        {&kJis2Euc, ESC + "$B\x30", "\x30"},                         // pair cut by the end
        {&kJis2Euc, ESC + "$B\x30\x21\x30\x22", "\xb0\xa1\xb0\xa2"}, // never returns
        {&kJis2Shift, ESC + "$B\x30\x21\x30\x22", "\x88\x9f\x88\xa0"},
        {&kJis2Shift, ESC + "(", ""},
        // Two-byte text with bytes outside 0x21-0x7E: such pairs are copied.
        {&kJis2Euc, ESC + "$B\x80\x30\x30\x21\xa0\x21", "\x80\x30\xb0\xa1\xa0\x21"},
        {&kJis2Shift, ESC + "$B\x9f\x7f\x30\x21\x30\xff", "\x9f\x7f\x88\x9f\x30\xff"},
        {&kJis2Shift, "a" + ESC + "x" + "b", "ab"},
    });
}

// Mixed text through every direction into exact-size buffers: the worst cases
// the sizes are made for.
TEST(JapaneseConversion, WorstCasesFitTheirBounds) {
    std::string kana_ascii, euc_kana_ascii;
    for (int i = 0; i < 50; ++i) {
        kana_ascii += "\xb1"
                      "a";
        euc_kana_ascii += "\x8e\xb1"
                          "a";
    }
    EXPECT_EQ(run_guarded(shift2jisx, kana_ascii, 5 * 100 + 4).size(), 100u * 9 / 2 + 0);
    EXPECT_EQ(run_guarded(euc2jisx, euc_kana_ascii, 4 * 150 + 4).size(), 50u * 9);
    std::string kana(100, '\xb1');
    EXPECT_EQ(run_guarded(shift2eucx, kana, 201).size(), 200u);
}

// The sample texts of the Python test suite, converted in every direction,
// byte for byte against iconv.
TEST(JapaneseConversion, SampleTextsMatchIconv) {
    const std::string sj = qxtest::cjk_sample("shift_jis.txt");
    const std::string euc = qxtest::cjk_sample("euc_jp.txt");
    const std::string iso = qxtest::cjk_sample("iso2022_jp.txt");
    ASSERT_FALSE(sj.empty()) << "install libpython3.11-testsuite";
    ASSERT_FALSE(euc.empty());
    ASSERT_FALSE(iso.empty());
    struct SCase {
        const char *name;
        const std::string &in;
        qxtest::Conv conv;
        size_t size;
        const char *from, *to;
    } cases[] = {
        {"shift2eucx", sj, shift2eucx, 2 * sj.size() + 1, "SJIS", "EUC-JP"},
        {"euc2shiftx", euc, euc2shiftx, euc.size() + 1, "EUC-JP", "SJIS"},
        {"shift2jisx", sj, shift2jisx, 5 * sj.size() + 4, "SJIS", "ISO-2022-JP"},
        {"euc2jisx", euc, euc2jisx, 4 * euc.size() + 4, "EUC-JP", "ISO-2022-JP"},
        {"jis2shiftx", iso, jis2shiftx, iso.size() + 1, "ISO-2022-JP", "SJIS"},
        {"jis2eucx", iso, jis2eucx, iso.size() + 1, "ISO-2022-JP", "EUC-JP"},
    };
    for (const SCase &c : cases) {
        std::string ours = run_guarded(c.conv, c.in, c.size);
        // The only difference allowed: the return to one-byte text, ESC ( J
        // here, ESC ( B in iconv's output.
        for (size_t at; (at = ours.find(KO)) != std::string::npos;)
            ours.replace(at, 3, ESC + "(B");
        auto theirs = iconv_of(c.from, c.to, c.in);
        ASSERT_TRUE(theirs) << c.name;
        EXPECT_TRUE(ours == *theirs) << c.name << " differs from iconv";
    }
}

struct DCase {
    std::string bytes;
    CodeSet code;
};

CodeSet detect(const std::string &bytes, long *stopped = nullptr) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    CodeSet cs = DetectJPCodeType(f);
    if (stopped != nullptr) *stopped = ftell(f);
    fclose(f);
    return cs;
}

TEST(JapaneseDetection, Table) {
    const DCase cases[] = {
        {"plain ASCII text\n", 0},
        {"", 0},
        {"\x88\x9f", 5},
        {"\xb0\xa1", 6}, // nothing decisive follows
        {"x" + KI + "\x30\x21", 3},
        {ESC + "$@", 3},
        {ESC + "K", 3},
        {ESC + "(B", 0},
        {"\xb0\xa1\xf0\xa1", 4},
        {"\xb0\xf0", 4},
        {"\xb1"
         "a",
         5}, // half-width katakana, then ASCII
        {"\x8e\x40", 5},
        {"\x8e\xb1", 6},
        {"\xe0\x40", 5},
        {"\xe0\xfd", 4},
        {"\xe0\xa1", 6},
        {"\xb0\xe0\x81", 5}, // decided within the run
        {"\xb0\xe0\xfd", 4},
        {"\xb0\xe0 ", 6}, // the run ends at a byte below 0x40
        {"\xb0\xa1\x88\x9f", 5},
    };
    for (const DCase &c : cases)
        EXPECT_EQ(detect(c.bytes), c.code) << hex(c.bytes);
    long stopped = 0;
    EXPECT_EQ(detect("ab\x88\x9f"
                     "cd",
                     &stopped),
              5);
    EXPECT_EQ(stopped, 3); // the stream stays where reading stopped
}

TEST(JapaneseDetection, SampleTexts) {
    EXPECT_EQ(detect(qxtest::cjk_sample("shift_jis.txt")), 5);
    EXPECT_EQ(detect(qxtest::cjk_sample("euc_jp.txt")), 4);
    EXPECT_EQ(detect(qxtest::cjk_sample("iso2022_jp.txt")), 3);
}

} // namespace
