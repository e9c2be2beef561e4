// Searching, splitting into tokens and validating native text, with the
// Shift_JIS characters whose second byte is "\" or "|".
#include "mbstring_fixtures.h"

namespace {

using qxtest::Exact;

// Offset of p in s, or -1 for null.
long at(const char *s, const char *p) { return p == nullptr ? -1 : p - s; }

// Each row checks that mbstrchr and mbstrchrEncr agree on the first hit. In the fourth row the
// backslashes stand at 1 and 3, and the 0x5C at 5 is a trail byte, so the last hit is 3.
TEST_F(SjisText, CharacterSearchSkipsTrailBytes) {
    struct Row {
        const char *s;
        // Compared as a signed byte: 0xB1 has to come in as -79 to be found, while 177 matches
        // nothing.
        int c;
        long first, last;
    };
    const Row rows[] = {
        {"\x95\x5C", '\\', -1, -1},
        {"\x95\x5C\\", '\\', 2, 2},
        {"\\\x95\x5C", '\\', 0, 0},
        {"a\\b\\\x95\x5C", '\\', 1, 3},
        {"\x83\x7C|\x83\x7C", '|', 2, 2},
        {"\x82\x41"
         "A",
         'A', 2, 2},
        {"x\xB1y\xB1", static_cast<signed char>(0xB1), 1, 3},
        {"x\xB1y", 0xB1, -1, -1}, // bytes above 0x7F are passed as negative values
        {"\x82\xA0", static_cast<signed char>(0xA0), -1, -1},
        {"abc", 0, -1, -1},
        {"", 'a', -1, -1},
    };
    for (const Row &r : rows) {
        Exact s(r.s);
        // The searches return pointers into the buffer held by s, so offsets must be taken from
        // s.get() and not from r.s.
        EXPECT_EQ(at(s.get(), mbstrchr(s.get(), r.c)), r.first) << r.s;
        EXPECT_EQ(at(s.get(), mbstrchrEncr(s.get(), r.c)), r.first) << r.s;
        EXPECT_EQ(at(s.get(), mbstrrchr(s.get(), r.c)), r.last) << r.s;
    }
}

TEST_F(SjisText, SubstringSearchMatchesWholeCharactersOnly) {
    struct Row {
        const char *s, *t;
        // An empty t tells the two directions apart: mbstrstr answers the start of s, mbstrrstr
        // answers null. Matches may overlap, so "aa" in "aaa" is last found at 1.
        long first, last;
    };
    const Row rows[] = {
        {"\x95\x5C"
         "ab",
         "\x5C"
         "ab",
         -1, -1}, // t begins with a trail byte
        {"\x95\x5C"
         "ab\\ab",
         "\\ab", 4, 4},
        {"\x95\x5C", "\x95", -1, -1}, // never part of a character
        {"\x95\x5C\\", "\\", 2, 2},
        {"\x83\x7C|", "|", 2, 2},
        {"x\x82\xA0y", "\x82\xA0y", 1, 1},
        {"x\x82\xA0y\x82\xA0y", "\x82\xA0y", 1, 4},
        {"\x82\xA0\x82\xA0", "\xA0\x82", -1, -1},
        {"aaa", "aa", 0, 1},
        {"ab", "abc", -1, -1},
        {"a\nb", "\n", 1, 1},
        {"abc", "", 0, -1},
    };
    for (const Row &r : rows) {
        Exact s(r.s), t(r.t);
        EXPECT_EQ(at(s.get(), mbstrstr(s.get(), t.get())), r.first) << r.s << " / " << r.t;
        EXPECT_EQ(at(s.get(), mbstrrstr(s.get(), t.get())), r.last) << r.s << " / " << r.t;
    }
}

TEST_F(SjisText, SetSearch) {
    struct Row {
        const char *s, *set;
        // Null from mbstrpbrk is written as -1. In the third row the character at 1 shares only
        // its lead byte 0x82 with the set, so the answer is 3.
        long pos;
    };
    const Row rows[] = {
        {"\x95\x5Cx\\", "\\", 3},
        {"\x83\x7C|", "|,", 2},
        {"a\x82\xA1\x82\xA0", "\x82\xA0", 3}, // all bytes of a set character
        {"a\x82\xA1", "\x82\xA0", -1},
        {"abc", "xyz", -1},
        {"abc", "", -1},
        {"", "a", -1},
        {"a\xB1", "\xB1", 1},
    };
    for (const Row &r : rows) {
        Exact s(r.s), set(r.set);
        EXPECT_EQ(at(s.get(), mbstrpbrk(s.get(), set.get())), r.pos) << r.s;
        // mbstrcspn has no null result: when no character of the set occurs it gives the length in
        // bytes, so "a\x82\xA1" without a match expects 3.
        unsigned want =
            r.pos < 0 ? static_cast<unsigned>(std::strlen(r.s)) : static_cast<unsigned>(r.pos);
        EXPECT_EQ(mbstrcspn(s.get(), set.get()), want) << r.s;
    }
}

// Tokens of `s` split at `delim` by mbstrtok, joined with "/" and ended by
// "#" at the null result.
std::string tokens(const char *s, const char *delim) {
    // Later calls pass null and go on from the position mbstrtok remembers, so this copy has to
    // live until the loop ends, and no other string may be split with mbstrtok meanwhile.
    Exact copy(s);
    std::string out;
    for (char *t = mbstrtok(copy.get(), delim); t != nullptr; t = mbstrtok(nullptr, delim))
        out += std::string(t) + "/";
    return out + "#";
}

TEST_F(SjisText, TokensKeepEmptyFieldsAndSkipTrailBytes) {
    struct Row {
        const char *s, *delim, *joined;
    };
    // At most one leading delimiter is dropped; after that each delimiter ends a field, even an
    // empty one. For ",,a" the first comma is skipped, the second ends an empty token, and "a"
    // follows. A null delimiter leaves the whole string as one token.
    const Row rows[] = {
        {"a,,b", ",", "a//b/#"},
        {"a,b", ",", "a/b/#"},
        {",a", ",", "a/#"}, // one leading delimiter is skipped
        {",,a", ",", "/a/#"},
        {"a,", ",", "a//#"}, // a trailing delimiter gives a last empty token
        {"", ",", "/#"},     // an empty string: one empty token, never past its end
        {",", ",", "/#"},
        {"abc", ",", "abc/#"},
        {"\x95\x7C|x", "|", "\x95\x7C/x/#"},
        {"\x95\x5C\\\x83\x7C", "\\|", "\x95\x5C/\x83\x7C/#"},
        {"a b", nullptr, "a b/#"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(tokens(r.s, r.delim), r.joined) << r.s;
    // The last string was used up inside tokens() and its buffer has gone out of scope, so the
    // remembered position must not lead back into it.
    EXPECT_EQ(mbstrtok(nullptr, ","), nullptr); // after the end: null again
}

// The calls alternate on purpose: each string's position lives in its own save pointer, so taking
// "x\x95\x7C" from b must not disturb the "2" still due from a.
TEST_F(SjisText, ReentrantTokensOfTwoStrings) {
    char a[] = "1,2", b[] = "x\x95\x7C|y";
    char *sa = nullptr, *sb = nullptr;
    EXPECT_STREQ(mbstrtok_r(a, ",", &sa), "1");
    EXPECT_STREQ(mbstrtok_r(b, "|", &sb), "x\x95\x7C");
    EXPECT_STREQ(mbstrtok_r(nullptr, ",", &sa), "2");
    EXPECT_STREQ(mbstrtok_r(nullptr, "|", &sb), "y");
    EXPECT_EQ(mbstrtok_r(nullptr, ",", &sa), nullptr);
    EXPECT_EQ(mbstrtok_r(nullptr, "|", &sb), nullptr);
    EXPECT_EQ(mbstrtok_r(a, ",", nullptr), nullptr);
}

TEST_F(WesternText, TokensFollowTheCLibrary) {
    struct Row {
        const char *s, *delim, *joined;
    };
    // The same input splits differently here: "a,,b" loses its empty field, and an empty string
    // gives no token at all. 0x95 is an ordinary byte, so the "|" after it still delimits instead
    // of being taken as a trail byte.
    const Row rows[] = {
        {"a,,b", ",", "a/b/#"}, {",a,", ",", "a/#"}, {"", ",", "#"}, {"a\x95|b", "|", "a\x95/b/#"}};
    for (const Row &r : rows)
        EXPECT_EQ(tokens(r.s, r.delim), r.joined) << r.s;
    char s[] = "p;q";
    char *save = nullptr;
    EXPECT_STREQ(mbstrtok_r(s, ";", &save), "p");
    EXPECT_STREQ(mbstrtok_r(nullptr, ";", &save), "q");
}

TEST_F(SjisText, Validation) {
    struct Row {
        const char *s;
        CodeSet cs;
        bool valid;
        // Byte offset where the bad character starts, not of the byte that spoils it: "\x82\x3F"
        // reports 0 although 0x3F is the wrong byte. Rows with valid text hold an unchecked 0.
        unsigned err;
    };
    const Row rows[] = {
        {"", 5, true, 0},
        {"a\x82\xA0\xB1", 5, true, 0},
        {"ab\x82", 5, false, 2}, // last byte a lone lead byte
        {"\x80", 5, false, 0},
        {"a\xA0", 5, false, 1},
        {"\x82\x3F", 5, false, 0},
        {"ok\xF0\x40", 5, false, 2},
        {"\x8F\xA1\xA1z", 4, true, 0}, // the code set given, not the native one
        {"z\x8E\xE0", 4, false, 1},
        {"\x8F\xA1", 4, false, 0},
        {"\xFF\xFE", 0, true, 0},
    };
    for (const Row &r : rows) {
        Exact s(r.s);
        // 777 is no offset in the table, so a failure that leaves err unwritten is noticed even
        // where 0 is expected.
        unsigned err = 777;
        EXPECT_EQ(mbvalidatestring(s.get(), &err, r.cs) != 0, r.valid) << r.s;
        if (!r.valid) {
            EXPECT_EQ(err, r.err) << r.s;
        }
    }
}

TEST_F(SjisText, TypedValidation) {
    struct Row {
        const char *s;
        int code;
        bool valid;
        unsigned err;
    };
    // Code 105 refuses one-byte lower-case letters and 106 upper-case ones, but two-byte
    // characters are exempt: the 0x61 in "\x82\x61" passes under 105. Broken characters fail under
    // code 0 too, as "a\x82" does at 1.
    const Row rows[] = {
        {"aB", 105, false, 0},
        {"AB", 105, true, 0},
        {"aB", 106, false, 1},
        {"ab", 106, true, 0},
        {"a\tb\x01", 104, true, 0},
        {"\x82\x61"
         "A",
         105, true, 0},
        {"\x82\xA0\xB1", 104, true, 0},
        {"a\x82", 0, false, 1},
        {"\xA0", 0, false, 0},
        {"\x82\x41"
         "b",
         106, true, 0},
        {"x\x82\x41"
         "b",
         105, false, 0},
    };
    for (const Row &r : rows) {
        Exact s(r.s);
        unsigned err = 777;
        EXPECT_EQ(mbvalidatestringtype(s.get(), &err, r.code) != 0, r.valid) << r.s << r.code;
        if (!r.valid) {
            EXPECT_EQ(err, r.err) << r.s;
        }
    }
}

TEST_F(WesternText, ValidationByTheCLibrarysClasses) {
    unsigned err = 777;
    // Code set 5 is passed, yet "\x80" is accepted, which the Shift_JIS process refuses with the
    // same argument: the kind of process decides before the code set does.
    EXPECT_TRUE(mbvalidatestring("\x80\xFF", &err, 5)); // single-byte: anything goes
    // The control character 0x01 fails here at offset 2, while the Shift_JIS table accepts it
    // under the same code 104.
    EXPECT_FALSE(mbvalidatestringtype("ok\x01", &err, 104));
    EXPECT_EQ(err, 2u);
    EXPECT_FALSE(mbvalidatestringtype("A\xE4", &err, 105)); // a Latin-1 lower-case letter
    EXPECT_EQ(err, 1u);
    EXPECT_TRUE(mbvalidatestringtype("a\xE4", &err, 106));
    EXPECT_TRUE(mbvalidatestringtype("\x01", &err, 7));
}

// The neutral results of null arguments, the same in either kind of
// process.
void null_arguments() {
    unsigned err = 0;
    char s[] = "a,b";
    EXPECT_EQ(mbstrchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(mbstrchrEncr(nullptr, 'a'), nullptr);
    EXPECT_EQ(mbstrrchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(mbstrstr(nullptr, "a"), nullptr);
    // A null search string counts as found at the start, in both directions. For mbstrrstr this
    // differs from an empty one, which gives null in a Shift_JIS process.
    EXPECT_EQ(mbstrstr(s, nullptr), s);
    EXPECT_EQ(mbstrrstr(nullptr, "a"), nullptr);
    EXPECT_EQ(mbstrrstr(s, nullptr), s);
    EXPECT_EQ(mbstrpbrk(nullptr, "a"), nullptr);
    EXPECT_EQ(mbstrpbrk(s, nullptr), nullptr);
    EXPECT_EQ(mbstrcspn(nullptr, "a"), 0u);
    // A null set stops nothing, so the span is the full length 3, matching the null from mbstrpbrk
    // above.
    EXPECT_EQ(mbstrcspn(s, nullptr), 3u);
    EXPECT_EQ(mbvalidatestring(nullptr, &err, 5), 0);
    EXPECT_EQ(mbvalidatestring(s, nullptr, 5), 0);
    EXPECT_EQ(mbvalidatestringtype(nullptr, &err, 105), 0);
    EXPECT_EQ(mbvalidatestringtype(s, nullptr, 105), 0);
    EXPECT_EQ(mbstrtok_r(s, ",", nullptr), nullptr);
    // The refused mbstrtok_r call must not have cut the string at its comma.
    EXPECT_STREQ(s, "a,b");
}

TEST_F(SjisText, NullArguments) { null_arguments(); }
// The C library leaves null arguments to its own string functions undefined, so a process that
// otherwise answers like it needs these results pinned down separately.
TEST_F(WesternText, NullArguments) { null_arguments(); }

TEST_F(EucText, SearchAndTokens) {
    // 0x8F 0xA1 0xDC and 0x8E 0xDC are characters: no match starts inside them.
    Exact s("\xA4\xA2\x8E\xDC"
            "a\x8F\xA1\xDC,b");
    // 0xDC occurs at offsets 3 and 7, as the second byte of one character and the third of
    // another, so neither counts.
    EXPECT_EQ(mbstrchr(s.get(), static_cast<signed char>(0xDC)), nullptr);
    EXPECT_EQ(at(s.get(), mbstrstr(s.get(), "a\x8F\xA1\xDC")), 4);
    EXPECT_EQ(mbstrstr(s.get(), "\xA1\xDC"), nullptr);
    EXPECT_EQ(at(s.get(), mbstrchr(s.get(), ',')), 8);
    // Splitting comes after the searches because it ends the first token in place, at the comma of
    // offset 8 that the search above needs.
    EXPECT_STREQ(mbstrtok(s.get(), ","), "\xA4\xA2\x8E\xDC"
                                         "a\x8F\xA1\xDC");
    EXPECT_STREQ(mbstrtok(nullptr, ","), "b");
    EXPECT_EQ(mbstrtok(nullptr, ","), nullptr);
}

TEST_F(WesternText, SearchesAreTheCLibrarys) {
    const char *s = "\x95\x5C\\x";
    // With no lead bytes the 0x5C after 0x95 is a real backslash, so the first hit is 1; the
    // Shift_JIS table expects 2 for the same three bytes.
    EXPECT_EQ(at(s, mbstrchr(s, '\\')), 1);
    EXPECT_EQ(at(s, mbstrrchr(s, '\\')), 2);
    EXPECT_EQ(at(s, mbstrstr(s, "\\")), 1);
    EXPECT_EQ(at(s, mbstrrstr(s, "\\")), 2);
    EXPECT_EQ(at(s, mbstrpbrk(s, "x\\")), 1);
    EXPECT_EQ(mbstrcspn(s, "x"), 3u);
    // A Shift_JIS process answers null when asked for character 0, so callers cannot rely on this
    // way of finding the end in both kinds of process.
    EXPECT_EQ(at(s, mbstrchr(s, 0)), 4); // as strchr: the terminator
}

} // namespace
