// Character-counted operations checked at every character offset of mixed
// strings, against a model that holds the characters one by one: in a
// Shift_JIS, an EUC-JP and a UTF-8 process (the last counts bytes, as every
// single-byte process does).
#include <cstdlib>
#include <string>
#include <vector>

#include "mbstring_fixtures.h"
#include "qx_alloc.h"

namespace {

using qxtest::Exact;
using Chars = std::vector<std::string>;

class Utf8Text : public testing::Test {
  protected:
    void SetUp() override {
        qxtest::adopt_locale("en_US.UTF-8");
        ASSERT_EQ(MBUTIL_I_Am_MultiByte, 0);
    }
};

// ASCII, two-byte characters (one with "\" as second byte), half-width
// katakana.
const Chars sjis_chars = {"a", "\x82\xA0", "\xB1", "\x95\x5C", "\\", "\x88\x9F", "b"};
// ASCII, two-byte, half-width katakana (0x8E pair) and a three-byte
// character.
const Chars euc_chars = {"a", "\xA4\xA2", "\x8E\xB1", "\x8F\xB0\xA1", "b", "\xB0\xA1", "c"};
// UTF-8 text in a single-byte process: one character per byte.
const Chars utf8_chars = {"a", "\xC3", "\xA9", "\xE6", "\x97", "\xA5", "b"};

std::string join(const Chars &c, size_t from = 0, size_t to = SIZE_MAX) {
    std::string s;
    for (size_t i = from; i < c.size() && i < to; ++i)
        s += c[i];
    return s;
}

// Every count and position from below 0 to beyond the end.
void check_all_offsets(const Chars &chars) {
    const std::string whole = join(chars);
    const int n = static_cast<int>(chars.size());
    EXPECT_EQ(mblengthc(whole.c_str()), static_cast<unsigned>(n));
    for (int k = -1; k <= n + 2; ++k) {
        size_t keep = k < 0 ? 0 : std::min<size_t>(static_cast<size_t>(k), chars.size());
        Exact left(whole), right(whole);
        EXPECT_EQ(mbleftc(left.get(), k), keep) << k;
        EXPECT_EQ(std::string(left.get()), join(chars, 0, keep)) << k;
        EXPECT_EQ(mbrightc(right.get(), k), keep) << k;
        EXPECT_EQ(std::string(right.get()), join(chars, chars.size() - keep)) << k;
    }
    for (int start = -1; start <= n + 1; ++start) {
        for (int end = -3; end <= n + 1; ++end) {
            std::string want;
            if (start < 0) {
                want = whole;
            } else if (start < n) {
                int count = end == -1 ? n - start : end - start + 1;
                if (count < 0 || count > n - start) count = n - start;
                want = join(chars, static_cast<size_t>(start), static_cast<size_t>(start + count));
            }
            Exact s(whole);
            unsigned got = mbsubstrc(s.get(), start, end);
            EXPECT_EQ(std::string(s.get()), want) << start << ".." << end;
            EXPECT_EQ(got, mblengthc(want.c_str())) << start << ".." << end;
        }
    }
    // Each character is found at its own position, whole characters only.
    for (int k = 0; k < n; ++k) {
        Exact s(whole), t(join(chars, static_cast<size_t>(k)));
        EXPECT_EQ(mbstrstrc(s.get(), t.get()), k) << k;
    }
}

TEST_F(SjisText, EveryOffsetOfMixedText) {
    check_all_offsets(sjis_chars);
    Exact s(join(sjis_chars));
    EXPECT_EQ(mbstrstrc(s.get(), "\x5C\x88"), -1); // a trail byte never starts a match
    EXPECT_EQ(mbstrstrc(s.get(), "\\"), 4);
}

TEST_F(EucText, EveryOffsetOfMixedText) {
    check_all_offsets(euc_chars);
    Exact s(join(euc_chars));
    EXPECT_EQ(mbstrstrc(s.get(), "\xB0\xA1"), 5); // not inside the three-byte character
}

TEST_F(Utf8Text, EveryOffsetCountsBytes) { check_all_offsets(utf8_chars); }

TEST_F(SjisText, KnownCases) {
    const std::string aKb = "a\x82\xA0"
                            "b";
    EXPECT_EQ(mblengthc(aKb.c_str()), 3u);
    EXPECT_EQ(mblengthc(""), 0u);
    EXPECT_EQ(mblengthc(nullptr), 0u);
    EXPECT_EQ(mbleftc(nullptr, 3), 0u);
    EXPECT_EQ(mbrightc(nullptr, 3), 0u);
    EXPECT_EQ(mbsubstrc(nullptr, 0, 1), 0u);
    EXPECT_EQ(mbstrstrc(nullptr, "a"), -1);
    EXPECT_EQ(mbstrstrc(aKb.c_str(), "x"), -1);
    Exact s(aKb + "c");
    EXPECT_EQ(mbsubstrc(s.get(), 1, 2), 2u);
    EXPECT_STREQ(s.get(), "\x82\xA0"
                          "b");
    // A lone lead byte at the end counts as one character.
    Exact lone("a\x82");
    EXPECT_EQ(mblengthc(lone.get()), 2u);
    EXPECT_EQ(mbrightc(lone.get(), 1), 1u);
    EXPECT_STREQ(lone.get(), "\x82");
}

struct PadRow {
    const char *s;
    int width;
    const char *pad, *left, *right;
};

void check_pads(const PadRow *rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const PadRow &r = rows[i];
        char *out = nullptr;
        ASSERT_TRUE(mblpadc(&out, r.s, r.width, r.pad)) << r.s << " " << r.width;
        EXPECT_STREQ(out, r.left) << r.s << " " << r.width;
        free(out);
        out = nullptr;
        ASSERT_TRUE(mbrpadc(&out, r.s, r.width, r.pad)) << r.s << " " << r.width;
        EXPECT_STREQ(out, r.right) << r.s << " " << r.width;
        free(out);
    }
}

TEST_F(SjisText, PaddingMakesWholeCharactersToTheWidth) {
    const PadRow rows[] = {
        {"ab", 5, "xy", "xyxab", "abxyx"},
        {"ab", 2, "xy", "ab", "ab"},
        {"ab", 1, "xy", "ab", "ab"},
        {"ab", -1, "xy", "ab", "ab"},
        {"ab", 5, "", "ab", "ab"},
        {"ab", 5, nullptr, "ab", "ab"},
        {"", 3, "-", "---", "---"},
        {"\x82\xA0", 3, "\x82\xA2", "\x82\xA2\x82\xA2\x82\xA0", "\x82\xA0\x82\xA2\x82\xA2"},
        {"ab", 4, "x\x82\xA2",
         "x\x82\xA2"
         "ab",
         "abx\x82\xA2"},
        {"a", 4, "\xB1",
         "\xB1\xB1\xB1"
         "a",
         "a\xB1\xB1\xB1"},
    };
    check_pads(rows, std::size(rows));
    char *out = nullptr;
    EXPECT_FALSE(mblpadc(nullptr, "a", 3, "x"));
    EXPECT_FALSE(mblpadc(&out, nullptr, 3, "x"));
    EXPECT_EQ(out, nullptr);
}

TEST_F(Utf8Text, PaddingCountsBytes) {
    const PadRow rows[] = {
        {"\xC3\xA9", 4, "-", "--\xC3\xA9", "\xC3\xA9--"},
        {"ab", 5, "xy", "xyxab", "abxyx"},
    };
    check_pads(rows, std::size(rows));
}

TEST_F(SjisText, PaddingWithoutMemoryLeavesOutAlone) {
    // The copy needs one block, the padded form two.
    for (long budget = 0; budget < 2; ++budget) {
        char sentinel[] = "keep";
        char *out = sentinel;
        qx__alloc_limit(budget);
        EXPECT_FALSE(mblpadc(&out, "ab", 5, "x")) << budget;
        EXPECT_FALSE(mbrpadc(&out, "ab", 5, "x")) << budget;
        if (budget == 0) {
            EXPECT_FALSE(mblpadc(&out, "ab", 1, "x"));
        }
        qx__alloc_limit(-1);
        EXPECT_EQ(out, sentinel);
    }
    char *out = nullptr;
    qx__alloc_limit(2);
    EXPECT_TRUE(mblpadc(&out, "ab", 5, "x"));
    qx__alloc_limit(-1);
    EXPECT_STREQ(out, "xxxab");
    free(out);
}

} // namespace
