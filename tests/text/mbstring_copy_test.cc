// Copying, comparing and changing case of native text.
#include <cctype>
#include <initializer_list>
#include <strings.h>
#include <vector>

#include "mbstring_fixtures.h"

namespace {

using qxtest::Exact;
using qxtest::Guarded;

// Mixed strings given character by character, so that the test knows every
// character start on its own.
using Chars = std::vector<std::string>;

const Chars sjis_strings[] = {
    {"a", "\x95\x5C", "\\", "\x83\x7C", "|", "\xB1", "\x82\xA0", "z"},
    {"\x82\x41", "\x82\x61", "\x81\x40", "\xDF", "\xEF\xFC", "1"},
    {"\x95\x5C", "\x95\x5C", "\x95\x5C"},
    {"\x82", " ", "x"}, // an invalid lead byte counts as one character
    {"a", "b", "\x82"}, // ends inside a character
};

const Chars euc_strings[] = {
    {"a", "\x8F\xA1\xA1", "\x8E\xB1", "\xA4\xA2", "z"},
    {"\x8F\xB0\xA1", "\x8F\xB0\xA1", "\xA4\xA2", "\x8E\xDF"},
    {"x", "\x80", "\xA4"}, // invalid byte, then a cut-off character
};

// Copies every string of `table` with every limit 0 .. length + 2 into a
// guarded buffer and checks that the copy ends at a character start, pads
// with NUL up to the limit and writes nothing beyond it.
void copy_every_offset(const Chars *table, size_t rows) {
    for (size_t r = 0; r < rows; ++r) {
        std::string s;
        std::vector<size_t> starts{0};
        for (const std::string &c : table[r]) {
            s += c;
            starts.push_back(s.size());
        }
        Exact src(s);
        for (size_t n = 0; n <= s.size() + 2; ++n) {
            size_t whole = 0; // longest whole-character prefix within n
            for (size_t st : starts)
                if (st <= n) whole = st;
            size_t expect = n >= s.size() ? s.size() : whole;
            SCOPED_TRACE("row " + std::to_string(r) + " n " + std::to_string(n));

            Guarded a(n);
            EXPECT_EQ(mbstrncpy(a.get(), src.get(), static_cast<int>(n)), a.get());
            Guarded b(n);
            EXPECT_EQ(mbstrncpyi(b.get(), src.get(), static_cast<unsigned>(n)), expect);
            for (Guarded *g : {&a, &b}) {
                EXPECT_EQ(std::memcmp(g->get(), s.data(), expect), 0);
                for (size_t i = expect; i < n; ++i)
                    EXPECT_EQ(g->get()[i], 0) << i;
                EXPECT_TRUE(g->guards_intact());
            }
        }
    }
}

TEST_F(SjisText, CopiesNeverEndInsideACharacter) {
    copy_every_offset(sjis_strings, std::size(sjis_strings));
}

TEST_F(EucText, CopiesNeverEndInsideACharacter) {
    copy_every_offset(euc_strings, std::size(euc_strings));
}

TEST_F(WesternText, CopiesCutAtAnyByte) {
    // Every byte is a character: the copy is strncpy.
    const Chars bytes[] = {{"a", "\x95", "\x5C", "\xE4", "z"}};
    copy_every_offset(bytes, 1);
}

TEST_F(SjisText, CopyOfTwoDoubleByteCharacters) {
    Exact src("\x82\xA0\x82\xA2");
    Guarded three(3);
    mbstrncpy(three.get(), src.get(), 3);
    EXPECT_EQ(std::memcmp(three.get(), "\x82\xA0\0", 3), 0);
    EXPECT_TRUE(three.guards_intact());
    Guarded four(4);
    EXPECT_EQ(mbstrncpyi(four.get(), src.get(), 4), 4u);
    EXPECT_EQ(std::memcmp(four.get(), src.get(), 4), 0);
    EXPECT_TRUE(four.guards_intact()); // no terminator beyond the limit
    Guarded again(3);
    EXPECT_EQ(mbstrncpyi(again.get(), src.get(), 3), 2u);
}

void copies_with_bad_arguments() {
    Guarded g(4);
    EXPECT_EQ(mbstrncpy(nullptr, "abc", 3), nullptr);
    EXPECT_EQ(mbstrncpy(g.get(), nullptr, 3), g.get());
    EXPECT_EQ(mbstrncpy(g.get(), "abc", 0), g.get());
    EXPECT_EQ(mbstrncpy(g.get(), "abc", -5), g.get());
    EXPECT_EQ(mbstrncpyi(nullptr, "abc", 3), 0u);
    EXPECT_EQ(mbstrncpyi(g.get(), nullptr, 3), 0u);
    EXPECT_EQ(mbstrncpyi(g.get(), "abc", 0), 0u);
    EXPECT_TRUE(g.untouched_from(0));
}

TEST_F(SjisText, CopiesWithBadArguments) { copies_with_bad_arguments(); }
TEST_F(WesternText, CopiesWithBadArguments) { copies_with_bad_arguments(); }

struct Cmp {
    const char *a, *b;
    int sign;
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(SjisText, CaseInsensitiveComparison) {
    const Cmp rows[] = {
        {"abc", "ABC", 0},
        {"abc", "abcd", -1},
        {"abcd", "abc", 1},
        {"", "", 0},
        {"", "a", -1},
        {"\xB1", "a", -1},    // bytes above 0x7F sort before ASCII
        {"\x82\xA0", "a", 1}, // the longer character is greater
        {"a", "\x82\xA0", -1},
        {"\x82\xA0"
         "A",
         "\x82\xA0"
         "a",
         0},
        {"\x82\x41", "\x82\x61", -1}, // trail bytes are not folded
        {"\x82\x61", "\x82\x41", 1},
        {"X\x95\x5C", "x\x95\x5C", 0},
        {"ab\x82", "AB\x82", 0}, // both end inside a character
    };
    for (const Cmp &c : rows) {
        Exact a(c.a), b(c.b);
        EXPECT_EQ(mbstricmp(a.get(), b.get()), c.sign) << c.a << " / " << c.b;
    }
    EXPECT_EQ(mbstricmp(nullptr, "a"), 0);
    EXPECT_EQ(mbstricmp("a", nullptr), 0);
}

TEST_F(SjisText, BoundedComparisons) {
    struct Row {
        const char *a, *b;
        unsigned n;
        int nicmp, charcmp;
    };
    const Row rows[] = {
        {"ab", "abc", 2, 0, 0},
        {"ab", "abc", 3, -1, 0}, // a ends first: only the folding walk says so
        {"ABx", "abY", 2, 0, -1},
        {"abx", "aby", 3, -1, -1},
        {"\x82\x41", "\x82\x61", 2, -1, -1},
        {"\x82\xA0x", "\x82\xA0X", 3, 0, 1},
        {"\x82\xA0", "\x82\xA0", 1, 0, 0}, // a character is compared whole
        {"\x82", "\x82", 5, 0, 0},         // lone lead bytes: stop at the end
        {"a\x82", "a\x82", 9, 0, 0},
        {"a\x82", "a\x83", 9, -1, -1},
        {"", "x", 4, -1, 0},
        {"x", "", 4, 1, 1},
        {"abc", "xyz", 0, 0, 0},
    };
    for (const Row &r : rows) {
        Exact a(r.a), b(r.b);
        EXPECT_EQ(sign(mbstrnicmp(a.get(), b.get(), r.n)), r.nicmp) << r.a << " n " << r.n;
        EXPECT_EQ(sign(mbcharcmp(a.get(), b.get(), r.n)), r.charcmp) << r.a << " n " << r.n;
    }
    EXPECT_EQ(mbstrnicmp(nullptr, "a", 1), 0);
    EXPECT_EQ(mbcharcmp("a", nullptr, 1), 0);
}

// Fields of n one-byte characters without a terminator, in blocks of
// exactly n bytes, as the C library's bounded comparisons accept them:
// nothing past the bound is read (the sanitizer build sees every byte).
TEST_F(SjisText, BoundedComparisonsReadNothingPastTheBound) {
    for (unsigned n = 1; n <= 200; ++n) {
        std::vector<char> a(n), b(n), same(n);
        for (unsigned i = 0; i < n; ++i) {
            a[i] = same[i] = "Field of text "[i % 14];
            b[i] = static_cast<char>(std::isalpha(static_cast<unsigned char>(a[i])) ? a[i] ^ 0x20
                                                                                    : a[i]);
        }
        EXPECT_EQ(mbstrnicmp(a.data(), b.data(), n), 0) << n;
        EXPECT_EQ(mbcharcmp(a.data(), same.data(), n), 0) << n;
    }
}

TEST_F(WesternText, ComparisonsAreTheCLibrarys) {
    // 9: whatever the C library answers (its folding above 0x7F varies).
    const Cmp rows[] = {{"abc", "ABC", 0},
                        {"\xC4pfel", "\xE4PFEL", 9},
                        {"b", "a", 1},
                        {"\xE4", "a", 1},
                        {"ab", "abc", -1}};
    for (const Cmp &c : rows) {
        EXPECT_EQ(sign(mbstricmp(c.a, c.b)), sign(strcasecmp(c.a, c.b))) << c.a;
        if (c.sign != 9) {
            EXPECT_EQ(sign(mbstricmp(c.a, c.b)), c.sign) << c.a;
        }
        EXPECT_EQ(sign(mbstrnicmp(c.a, c.b, 2)), sign(strncasecmp(c.a, c.b, 2))) << c.a;
    }
    // Only the first bytes, as signed values; the bound is not used.
    EXPECT_EQ(mbcharcmp("ab", "ac", 2), 0);
    EXPECT_EQ(mbcharcmp("b", "a", 0), 1);
    EXPECT_EQ(mbcharcmp("\xE4", "a", 1), -1);
    EXPECT_EQ(mbstricmp(nullptr, nullptr), 0);
}

TEST_F(SjisText, CaseChangesLeaveTrailBytesAlone) {
    struct Row {
        const char *in, *upper, *lower;
    };
    const Row rows[] = {
        {"a\x82\x61"
         "b\x83\x41z",
         "A\x82\x61"
         "B\x83\x41Z",
         "a\x82\x61"
         "b\x83\x41z"},
        {"\x82\x41X\xB1y", "\x82\x41X\xB1Y", "\x82\x41x\xB1y"},
        {"\x95\x5A\x95\x7A", "\x95\x5A\x95\x7A", "\x95\x5A\x95\x7A"},
        {"", "", ""},
        {"q\x82", "Q\x82", "q\x82"}, // ends inside a character
    };
    for (const Row &r : rows) {
        Exact up(r.in), down(r.in);
        EXPECT_EQ(mbstrtoupper(up.get()), std::strlen(r.in));
        EXPECT_STREQ(up.get(), r.upper);
        EXPECT_EQ(mbstrtolower(down.get()), std::strlen(r.in));
        EXPECT_STREQ(down.get(), r.lower);
    }
    char one[] = "\x82\x61";
    EXPECT_EQ(mbtoupper(one), 2);
    EXPECT_STREQ(one, "\x82\x61");
    char k[] = "k";
    EXPECT_EQ(mbtoupper(k), 1);
    EXPECT_STREQ(k, "K");
    EXPECT_EQ(mbtolower(k), 1);
    EXPECT_STREQ(k, "k");
    EXPECT_EQ(mbtoupper(nullptr), 0);
    EXPECT_EQ(mbstrtoupper(nullptr), 0u);
    EXPECT_EQ(mbstrtolower(nullptr), 0u);
}

TEST_F(EucText, CaseChangesLeaveCharactersAlone) {
    Exact s("a\x8F\xC1\xC1"
            "b\x8E\xC1");
    EXPECT_EQ(mbstrtoupper(s.get()), 7u);
    EXPECT_STREQ(s.get(), "A\x8F\xC1\xC1"
                          "B\x8E\xC1");
}

TEST_F(WesternText, CaseChangesFollowTheLocale) {
    char s[] = "\xE4x";
    EXPECT_EQ(mbstrtoupper(s), 2u);
    EXPECT_STREQ(s, "\xC4X");
}

} // namespace
