// Character length probes, lead-byte tests and stepping through text, for
// every multibyte code set.
#include "mb_internal.h"
#include "text_test_util.h"

namespace {

// The allowance is the number of bytes the probe may look at. The answer is the full length
// promised by the bytes seen, or -1 if one of them is wrong. In code set 10, 8E A2 A1 41 gives 4
// with allowance 3, because the bad last byte is out of sight, and -1 with allowance 4. In code
// sets with lead bytes, a NUL at the start or an allowance of 0 gives 0.
struct Probe {
    CodeSet cs;
    const char *bytes;
    int allowance;
    int length;
};

// Byte sequences per code set and what the probe answers. Sequences end
// with the NUL of the literal; cut-off characters end there.
const Probe probe_cases[] = {
    // EUC-JP
    {4, "", 3, 0},
    {4, "a", 3, 1},
    {4, "\x7F", 3, 1},
    {4, "\xA4\xA2", 3, 2},
    {4, "\xA4\xA2", 0, 0},
    {4, "\xA4", 1, 2},
    {4, "\xA4", 2, -1},
    {4, "\xA4\x41", 2, -1},
    {4, "\xFE\xFE", 2, 2},
    {4, "\x8E\xB1", 2, 2},
    {4, "\x8E\xDF", 2, 2},
    {4, "\x8E\xE0", 2, -1},
    {4, "\x8E\xA0", 2, -1},
    {4, "\x8F\xA1\xA1", 3, 3},
    {4, "\x8F\xA1", 2, 3},
    {4, "\x8F\xA1", 3, -1},
    {4, "\x8F\xA1\x41", 3, -1},
    {4, "\x8F", 1, 3},
    {4, "\x80", 3, -1},
    {4, "\x8D", 3, -1},
    {4, "\x90", 3, -1},
    {4, "\xA0", 3, -1},
    {4, "\xFF", 3, -1},
    // Shift_JIS
    {5, "", 2, 0},
    {5, "a", 2, 1},
    {5, "\xB1", 2, 1},
    {5, "\xA1", 2, 1},
    {5, "\xDF", 2, 1},
    {5, "\x82\x40", 2, 2},
    {5, "\x82\xFC", 2, 2},
    {5, "\x95\x5C", 2, 2},
    {5, "\x83\x7C", 2, 2},
    {5, "\x82\x3F", 2, -1},
    {5, "\x82\xFD", 2, -1},
    {5, "\x82", 2, -1},
    {5, "\x82", 1, 2},
    {5, "\xEF\x40", 2, 2},
    {5, "\xE0\x40", 2, 2},
    {5, "\x81\x40", 2, 2},
    {5, "\x9F\x40", 2, 2},
    {5, "\xF0\x40", 2, -1},
    {5, "\x80", 2, -1},
    {5, "\xA0", 2, -1},
    {5, "\xFF", 2, -1},
    // GB and EUC-CN and EUC-KR: one layout
    {7, "\xB0\xA1", 2, 2},
    {7, "\xA4\x40", 2, -1},
    {7, "\x8E\xA1", 2, -1},
    {7, "\xA1", 1, 2},
    {7, "\xFF", 2, -1},
    {7, "z", 2, 1},
    {8, "\xB0\xA1", 2, 2},
    {8, "\x8E", 2, -1},
    {8, "\xA1\xFF", 2, -1},
    {13, "\xB0\xA1", 2, 2},
    {13, "\xB0\x41", 2, -1},
    {13, "\x80", 2, -1},
    // Big5
    {9, "\xA4\x40", 2, 2},
    {9, "\xA4\x7E", 2, 2},
    {9, "\xA4\x7F", 2, -1},
    {9, "\xA4\xA1", 2, 2},
    {9, "\xA4\xFF", 2, -1},
    {9, "\xA4\x3F", 2, -1},
    {9, "\x80", 2, -1},
    {9, "\xA4", 2, -1},
    // EUC-TW
    {10, "\x8E\xA2\xA1\xA1", 4, 4},
    {10, "\x8E\xB0\xFE\xFE", 4, 4},
    {10, "\x8E\xB1\xA1\xA1", 4, -1},
    {10, "\x8E\xA1\xA1\xA1", 4, -1},
    {10, "\x8E\xA2\xA1\x41", 4, -1},
    {10, "\x8E\xA2\xA1\x41", 3, 4},
    {10, "\x8E\xA2\x41", 3, -1},
    {10, "\x8E\xA2", 2, 4},
    {10, "\x8E\xA2", 4, -1},
    {10, "\x8E", 1, 4},
    {10, "\xA4\x40", 2, 2},
    {10, "\xC4\xA1", 2, 2},
    {10, "\x8F\xA1\xA1", 3, -1},
    {10, "\xFF", 4, -1},
    // Korean, 1987 form
    {11, "\x81\x41", 2, 2},
    {11, "\x81\x5A", 2, 2},
    {11, "\x81\x5B", 2, -1},
    {11, "\x81\x61", 2, 2},
    {11, "\x81\x7A", 2, 2},
    {11, "\x81\x7B", 2, -1},
    {11, "\x81\x81", 2, 2},
    {11, "\xFE\xFE", 2, 2},
    {11, "\x81\x40", 2, -1},
    {11, "\x80", 2, -1},
    {11, "\xFF", 2, -1},
    // Johab
    {12, "\xD8\x41", 2, 2},
    {12, "\x84\x7E", 2, 2},
    {12, "\xD3\x81", 2, 2},
    {12, "\xF9\xFE", 2, 2},
    {12, "\xD4", 2, -1},
    {12, "\xD7", 2, -1},
    {12, "\xDF", 2, -1},
    {12, "\x83", 2, -1},
    {12, "\xFA", 2, -1},
    {12, "\xE0\x7F", 2, -1},
    {12, "\xE0\x80", 2, -1},
    {12, "\xE0\x40", 2, -1},
    // No lead bytes: always one byte, even at a NUL.
    {0, "", 1, 1},
    {0, "\xFF", 1, 1},
    {3, "\x1B", 1, 1},
    {6, "\xA4\xA2", 2, 1},
    {14, "\xE9", 0, 1},
    {65, "\xE3\x81\x82", 4, 1},
};

TEST(LengthProbe, TableOfSequences) {
    for (const Probe &p : probe_cases) {
        // The copy has exactly the size of the sequence, so a probe that reads beyond the
        // terminator is caught.
        qxtest::Exact s(p.bytes);
        EXPECT_EQ(mblenExt(s.get(), p.allowance, p.cs), p.length)
            << "code set " << p.cs << " allowance " << p.allowance << " first byte "
            << static_cast<int>(static_cast<unsigned char>(p.bytes[0]));
    }
    // Null follows the rule for an empty string: 0 where the code set has lead bytes, 1 where it
    // has none.
    EXPECT_EQ(mblenExt(nullptr, 2, 5), 0);
    EXPECT_EQ(mblenExt(nullptr, 2, 0), 1);
    // A negative allowance counts as nothing to look at, like 0, even though the character itself
    // is complete.
    EXPECT_EQ(mblenExt("\xA4\xA2", -1, 4), 0);
}

// The probes named after a code set must answer as mblenExt does when given that code set's
// number.
TEST(LengthProbe, NamedProbesMatchTheDispatch) {
    struct Named {
        CodeSet cs;
        int (*fn)(const char *, int);
    };
    const Named named[] = {{4, mblenInEUC},    {5, mblenInSJIS},   {7, mblenInGB},
                           {8, mblenInEUC_C},  {9, mblenInBIG5},   {10, mblenInEUC_H},
                           {11, mblenInKSC87}, {12, mblenInKSC92}, {13, mblenInEUC_K}};
    for (const Named &n : named) {
        // Every sequence goes through each probe, including those written for other code sets.
        // That is why the two functions are compared with each other and not with the length in
        // the table.
        for (const Probe &p : probe_cases) {
            EXPECT_EQ(n.fn(p.bytes, p.allowance), mblenExt(p.bytes, p.allowance, n.cs)) << n.cs;
        }
        EXPECT_EQ(n.fn(nullptr, 4), 0);
    }
}

TEST(LengthProbe, MaximumLengths) {
    // The index is the code set number. Code set 4 reaches three bytes and 10 reaches four; 5, 7
    // to 9 and 11 to 13 reach two, and the rest stay at one.
    const int want[] = {1, 1, 1, 1, 3, 2, 1, 2, 2, 2, 4, 2, 2, 2, 1, 1};
    for (CodeSet cs = 0; cs < 16; ++cs)
        EXPECT_EQ(mbmaxcharlenExt(cs), want[cs]) << cs;
    // Numbers outside the table, above or below, count as single-byte.
    EXPECT_EQ(mbmaxcharlenExt(65), 1);
    EXPECT_EQ(mbmaxcharlenExt(-1), 1);
}

TEST(LeadByte, EveryByteOfEveryCodeSet) {
    struct Range {
        int lo, hi;
    };
    struct Row {
        CodeSet cs;
        std::vector<Range> lead;
    };
    // The ranges include both ends, and an empty list means that no byte is a lead byte. Code set
    // 12 has gaps at D4 to D7 and at DF.
    const Row rows[] = {
        {4, {{0xA1, 0xFE}, {0x8E, 0x8F}}},
        {5, {{0x81, 0x9F}, {0xE0, 0xEF}}},
        {7, {{0xA1, 0xFE}}},
        {8, {{0xA1, 0xFE}}},
        {9, {{0xA1, 0xFE}}},
        {10, {{0xA1, 0xFE}, {0x8E, 0x8E}}},
        {11, {{0x81, 0xFE}}},
        {12, {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}},
        {13, {{0xA1, 0xFE}}},
        {0, {}},
        {3, {}},
        {6, {}},
        {14, {}},
        {65, {}},
    };
    for (const Row &r : rows) {
        // The loop runs past both ends of a byte on purpose. The value -2 has FE as its low byte,
        // a lead byte in several of these sets, yet it must be refused: the argument is not
        // masked.
        for (int c = -2; c <= 0x101; ++c) {
            bool want = false;
            for (const Range &g : r.lead)
                want = want || (c >= g.lo && c <= g.hi);
            EXPECT_EQ(isleadbyteExt(c, r.cs) != 0, want) << "code set " << r.cs << " byte " << c;
        }
    }
}

// These two functions judge the first byte only and never check what follows. A lone 8F therefore
// gives 3 in EUC-JP although the string ends there, where a probe with enough allowance gives -1.
TEST(LeadByte, LengthFromTheLeadByteAlone) {
    struct Row {
        const char *p;
        int euc, sjis;
    };
    // The result is 0 at the terminator and -1 for a byte that cannot start a character. F0
    // separates the two encodings: it leads a pair in EUC-JP and is invalid in Shift_JIS.
    const Row rows[] = {{"", 0, 0},      {"a", 1, 1},      {"\x7F", 1, 1},   {"\xA1", 2, 1},
                        {"\xDF", 2, 1},  {"\xFE", 2, -1},  {"\x8E", 2, 2},   {"\x8F", 3, 2},
                        {"\x81", -1, 2}, {"\x9F", -1, 2},  {"\xE0", 2, 2},   {"\xEF", 2, 2},
                        {"\xF0", 2, -1}, {"\x80", -1, -1}, {"\xA0", -1, -1}, {"\xFF", -1, -1}};
    for (const Row &r : rows) {
        EXPECT_EQ(bytesInEucChar(r.p), r.euc) << static_cast<int>(r.p[0]);
        EXPECT_EQ(bytesInShiftChar(r.p), r.sjis) << static_cast<int>(r.p[0]);
    }
    EXPECT_EQ(bytesInEucChar(nullptr), 0);
    EXPECT_EQ(bytesInShiftChar(nullptr), 0);
}

TEST(ValidChar, OneCharacter) {
    struct Row {
        CodeSet cs;
        const char *p;
        bool valid;
        int len;
    };
    // The length is reported even when the character is not valid. For 8F A1 in code set 4 the
    // result is false with length 3, the length the lead byte calls for; a byte that starts
    // nothing gives -1.
    const Row rows[] = {
        {4, "a", true, 1},      {4, "\x8F\xA1\xA1", true, 3},      {4, "\x8F\xA1", false, 3},
        {4, "\x80", false, -1}, {5, "\x82\xA0", true, 2},          {5, "\x82", false, 2},
        {5, "\xB1", true, 1},   {10, "\x8E\xA2\xA1\xA1", true, 4}, {10, "\x8E\xA2\xA1", false, 4},
        {0, "\xFF", true, 1}};
    for (const Row &r : rows) {
        qxtest::Exact s(r.p);
        // 99 is no possible length, so a call that leaves the variable unset shows up.
        int len = 99;
        EXPECT_EQ(mbvalidchar(s.get(), &len, r.cs) != 0, r.valid) << r.cs;
        EXPECT_EQ(len, r.len) << r.cs;
        len = 99;
        // Type 0 adds no restriction, so the answer and the length must equal those of
        // mbvalidchar.
        EXPECT_EQ(mbvalidchartype(s.get(), &len, r.cs, 0) != 0, r.valid) << r.cs;
        EXPECT_EQ(len, r.len);
    }
    int len;
    // Types other than 0 narrow what is accepted: 105 refuses "a" and takes "A", while 106 refuses
    // "A". The two-byte character below still passes under 105.
    EXPECT_FALSE(mbvalidchartype("a", &len, 5, 105));
    EXPECT_TRUE(mbvalidchartype("A", &len, 5, 105));
    EXPECT_FALSE(mbvalidchartype("A", &len, 5, 106));
    EXPECT_TRUE(mbvalidchartype("\x82\xA0", &len, 5, 105));
}

// Stepping in an EUC-JP process: "a", 3-byte, 2-byte kana, 2-byte, "z".
const char euc_sample[] = "a\x8F\xA1\xA1\x8E\xB1\xA4\xA2z";

TEST(Stepping, EucJpProcess) {
    // The stepping functions take no code set and use the one set here for the whole process, so
    // this call has to come first.
    InitMbutilExt(4);
    qxtest::Exact s(euc_sample);
    // Unlike the probes, this function never answers 0 or -1. Invalid, empty, null and cut-off
    // input all count as one byte, so a loop that adds the result always moves on.
    EXPECT_EQ(mbbytesinchar("\xFF"), 1);
    EXPECT_EQ(mbbytesinchar(""), 1);
    EXPECT_EQ(mbbytesinchar(nullptr), 1);
    EXPECT_EQ(mbbytesinchar(s.get() + 1), 3);
    EXPECT_EQ(mbbytesinchar("\x8F\xA1"), 1);
    EXPECT_EQ(mb_mblen(s.get() + 1, 3), 3);
    EXPECT_EQ(mbmaxcharlen(), 3);
    EXPECT_TRUE(mb_isleadbyte(0x8F));
    EXPECT_FALSE(mb_isleadbyte('a'));

    // Offset -> start of its character, and -> the next character.
    struct Row {
        unsigned i;
        unsigned start, next;
    };
    // The characters start at 0, 1, 4, 6 and 8, and the terminator is at 9. Offsets beyond the end
    // round to 9. A next of 0 means there is none, which is unambiguous because no following
    // character can start at 0; so "z" at offset 8 gives 0.
    const Row rows[] = {{0, 0, 1}, {1, 1, 4}, {2, 1, 4}, {3, 1, 4}, {4, 4, 6},  {5, 4, 6},
                        {6, 6, 8}, {7, 6, 8}, {8, 8, 0}, {9, 9, 0}, {10, 9, 0}, {1000, 9, 0}};
    for (const Row &r : rows) {
        EXPECT_EQ(mbidx(s.get(), r.i), r.start) << r.i;
        EXPECT_EQ(mbnextidx(s.get(), static_cast<int>(r.i)), r.next) << r.i;
        char *next = mbnextchar(s.get(), static_cast<int>(r.i));
        // The pointer form follows the index form, with null wherever the index is 0.
        EXPECT_EQ(next, r.next != 0 ? s.get() + r.next : nullptr) << r.i;
    }
    qxtest::Exact empty("");
    EXPECT_EQ(mbnextidx(empty.get(), 0), 0u);
    EXPECT_EQ(mbnextchar(empty.get(), 0), nullptr);
    EXPECT_EQ(mbidx(empty.get(), 5), 0u);
    EXPECT_EQ(mbnextidx(nullptr, 0), 0u);
    EXPECT_EQ(mbidx(nullptr, 3), 0u);
    EXPECT_EQ(mbnextidx(s.get(), -1), 0u);
    // A string that ends inside a character: the lone lead byte is one.
    qxtest::Exact cut("ab\x8F\xA1");
    // The lead byte at 2 lacks its third byte and is stepped over alone, so the byte at 3 begins a
    // character of its own. Nothing but the terminator follows it, hence the 0 below.
    EXPECT_EQ(mbidx(cut.get(), 3), 3u);
    EXPECT_EQ(mbnextidx(cut.get(), 2), 3u);
    EXPECT_EQ(mbnextidx(cut.get(), 3), 0u);
    EXPECT_FALSE(ismbcprint(0xB1));
    // The test is about one-byte characters and not about visible ones: a control code passes too.
    EXPECT_TRUE(ismbcprint(0x01));
}

TEST(Stepping, ShiftJisProcess) {
    InitMbutilExt(5);
    // The characters start at 0, 2 and 3. The first has 5C, the ASCII backslash, as its trail
    // byte, so offset 1 must round back to 0 and not be taken for a character.
    qxtest::Exact s("\x95\x5C\xB1\x82\xA0");
    EXPECT_EQ(mbidx(s.get(), 1), 0u);
    EXPECT_EQ(mbidx(s.get(), 2), 2u);
    EXPECT_EQ(mbidx(s.get(), 4), 3u);
    EXPECT_EQ(mbnextidx(s.get(), 1), 2u);
    EXPECT_EQ(mbnextidx(s.get(), 2), 3u);
    EXPECT_EQ(mbnextidx(s.get(), 4), 0u);
    // The same byte was refused in the EUC-JP process. In Shift_JIS, B1 is a complete half-width
    // katakana.
    EXPECT_TRUE(ismbcprint(0xB1));
    EXPECT_TRUE(ismbcprint(0x7F));
    EXPECT_FALSE(ismbcprint(0x82));
    EXPECT_FALSE(ismbcprint(0xE0));
    EXPECT_TRUE(ismbcprintInSJIS(0xDF));
    EXPECT_FALSE(ismbcprintInSJIS(0xA0));
    EXPECT_FALSE(ismbcprintInSJIS(-1));
}

TEST(Stepping, SingleByteProcess) {
    InitMbutilExt(0);
    qxtest::Exact s("\xA4\xA2z");
    // With one-byte characters the offset comes back unchecked, even beyond this three-byte
    // string. The multibyte path rounds such an offset to the terminator.
    EXPECT_EQ(mbidx(s.get(), 10), 10u);
    EXPECT_EQ(mbidx(s.get(), 1), 1u);
    EXPECT_EQ(mbbytesinchar(s.get()), 1);
    EXPECT_EQ(mbnextidx(s.get(), 0), 1u);
    EXPECT_EQ(mbnextidx(s.get(), 1), 2u);
    // Offset 2 is the last character, so there is no next one. The terminator and offsets far past
    // the end give 0 as well.
    EXPECT_EQ(mbnextidx(s.get(), 2), 0u);
    EXPECT_EQ(mbnextidx(s.get(), 3), 0u);
    EXPECT_EQ(mbnextidx(s.get(), 50), 0u);
    EXPECT_EQ(mbmaxcharlen(), 1);
    EXPECT_FALSE(mb_isleadbyte(0xA4));
    EXPECT_FALSE(ismbcprint(0xB1));
}

TEST(Stepping, RoundingBeforeInitialisationTakesTheMultibytePath) {
    // The flag starts true, and mbidxtype reads it without initialising.
    EXPECT_EQ(mbidxtype("abc", 10, 0), 3u);
    EXPECT_EQ(mbidxtype("\xA4\xA2x", 1, 4), 0u);
    // This holds only in a process where nothing has initialised the library before, and it shows
    // that mbidxtype did not do so either.
    EXPECT_EQ(MBUTIL_Initialized, 0);
}

TEST(Stepping, FirstUseAdoptsTheLocale) {
    // The locale has to be in place before the first stepping call, because that call reads it and
    // fixes the native code set.
    qxtest::use_locale("ja_JP.SJIS");
    // A ja_JP locale gives EUC-JP as the native code set, whatever its own.
    EXPECT_EQ(mbbytesinchar("\x8F\xA1\xA1"), 3);
    EXPECT_EQ(MBUTIL_Initialized, 1);
    EXPECT_EQ(nativeCodeSet, 4);
}

} // namespace
