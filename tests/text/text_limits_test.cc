// Byte limits of text that moves elsewhere, and the folding of full-width
// digits and punctuation in every code set that has a table.
#include <string>

#include "mbstring_fixtures.h"

namespace {

using qxtest::Exact;
using qxtest::Guarded;

TEST(Utf8Limit, CutsOnlyAtSequenceBoundaries) {
    struct Row {
        const char *s;
        unsigned limit, want;
    };
    const Row rows[] = {
        {"a\xC3\xA9"
         "b",
         2, 1},
        {"a\xC3\xA9"
         "b",
         3, 3},
        {"a\xC3\xA9"
         "b",
         4, 4},
        {"a\xC3\xA9"
         "b",
         9, 4},
        {"a\xC3\xA9"
         "b",
         0, 0},
        {"", 0, 0},
        {"\xE6\x97\xA5\xE6\x9C\xAC", 5, 3},
        {"\xE6\x97\xA5\xE6\x9C\xAC", 6, 6},
        {"\xF0\x9F\x98\x80x", 3, 0},
        {"\xF0\x9F\x98\x80x", 4, 4},
        // A byte no sequence begins with counts as one byte.
        {"\x80\xBF\xFE\xFFxyz", 5, 5},
        {"a\xA9\xC3\xA9", 3, 2},
        // Five- and six-byte lead bytes as the old definition has them.
        {"\xF8\x88\x80\x80\x80z", 4, 0},
        {"\xFC\x84\x80\x80\x80\x80z", 6, 6},
    };
    for (const Row &r : rows) {
        Exact s(r.s);
        EXPECT_EQ(UTF8Limit(s.get(), r.limit), r.want) << r.s << " " << r.limit;
    }
    EXPECT_EQ(UTF8Limit(nullptr, 5), 0u);
}

TEST_F(SjisText, MaxLengthCountsTheEucForm) {
    EXPECT_EQ(MaxStringLengthOnWinAndUnix("\xB1"
                                          "a"),
              3u);
    EXPECT_EQ(MaxStringLengthOnWinAndUnix("\x82\xA0"
                                          "a"),
              3u);
    EXPECT_EQ(MaxStringLengthOnWinAndUnix(""), 0u);
    EXPECT_EQ(MaxStringLengthOnWinAndUnix(nullptr), 0u);
}

TEST_F(EucText, MaxLengthIsTheByteLength) {
    EXPECT_EQ(MaxStringLengthOnWinAndUnix("\xB1"
                                          "a"),
              2u);
}

TEST(MaxLength, ReadsTheCodeSetWithoutChoosingIt) {
    // Before any initialisation the native code set is 0.
    EXPECT_EQ(MaxStringLengthOnWinAndUnix("\xB1"
                                          "a"),
              2u);
    EXPECT_EQ(MBUTIL_Initialized, 0);
}

// Every pair of the table of code set cs, in table order, and what the
// folding makes of them.
struct FoldRow {
    CodeSet cs;
    const Mb2SbNumber *table;
    const char *folded;
};

const FoldRow folds[] = {
    {5, Mb2SbNumberTableInSJIS, "0123456789..//:"},
    {4, Mb2SbNumberTableInEUC, "0123456789.../: ()"},
    {7, Mb2SbNumberTableInGB, "0123456789:/()."},
    {12, Mb2SbNumberTableInKSC92, "0123456789:/()."},
    {9, Mb2SbNumberTableInBIG5, "0123456789:/()."},
    {10, Mb2SbNumberTableInEUC_H, "0123456789:/().:"},
};

TEST(NumberFolding, EveryTableFoldsItsPairsInOrder) {
    for (const FoldRow &r : folds) {
        InitMbutilExt(r.cs);
        std::string all;
        for (const Mb2SbNumber *e = r.table; e->mb != nullptr; ++e) {
            ASSERT_EQ(std::char_traits<char>::length(e->mb), 2u) << r.cs;
            all += e->mb;
        }
        EXPECT_EQ(all.size(), 2 * std::char_traits<char>::length(r.folded)) << r.cs;
        Exact src(all);
        Guarded dst(all.size() + 1);
        EXPECT_EQ(ConvertMBNumberToSBNumber(src.get(), dst.get()), 0);
        EXPECT_STREQ(dst.get(), r.folded) << r.cs;
        EXPECT_TRUE(dst.guards_intact()) << r.cs;
    }
}

TEST(NumberFolding, Cases) {
    struct Row {
        CodeSet cs;
        const char *src, *want;
    };
    const Row rows[] = {
        {5, "\x82\x50\x82\x51\x81\x46\x82\x52", "12:3"},
        {5, "a\xB1\x82\xA0\x82\x4F",
         "a\xB1\x82\xA0"
         "0"},
        {5, "\x82\x50\x82", "1\x82"}, // a lone lead byte at the end stays
        {4, "\x8F\xA3\xB0\xA3\xB1",
         "\x8F\xA3\xB0"
         "1"}, // three-byte character kept whole
        {4, "\x8E\xA1\xA1\xA1x", ". x"},
        {10, "\x8E\xA2\xA3\xB0\xA2\xAF",
         "\x8E\xA2\xA3\xB0"
         "0"}, // four-byte character kept whole
        {13, "\xA3\xB0\x82\x50", "\xA3\xB0\x82\x50"},
        {0, "\x82\x50", "\x82\x50"},
        {5, "", ""},
    };
    for (const Row &r : rows) {
        InitMbutilExt(r.cs);
        Exact src(r.src);
        Guarded dst(std::char_traits<char>::length(r.src) + 1);
        EXPECT_EQ(ConvertMBNumberToSBNumber(src.get(), dst.get()), 0);
        EXPECT_STREQ(dst.get(), r.want) << r.cs << " " << r.src;
        EXPECT_TRUE(dst.guards_intact()) << r.cs << " " << r.src;
    }
    InitMbutilExt(5);
    char in_place[] = "\x82\x50\x82\x51x";
    ConvertMBNumberToSBNumber(in_place, in_place);
    EXPECT_STREQ(in_place, "12x");
    char dst[4] = "abc";
    EXPECT_EQ(ConvertMBNumberToSBNumber(nullptr, dst), 0);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(ConvertMBNumberToSBNumber("1", nullptr), 0);
}

} // namespace
