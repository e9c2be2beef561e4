// Currency detail lists to text and back: round trips, every short buffer
// size with guard bytes behind it, malformed texts, multibyte codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qx/qxmbutil.h"
#include "qx/qxos.h"
#include "qx_alloc.h"

namespace {

// Texts are written with '/' for the backslash separator.
std::string bs(std::string s) {
    // Each slash is replaced, so a code with a real slash cannot be written in these tables. The
    // parameter is a copy, so the caller's text stays as it is.
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

struct Entry {
    std::string code;
    int32_t value;
    bool operator==(const Entry &o) const { return code == o.code && value == o.value; }
};

// gtest finds this function through the namespace of Entry and uses it to show entries in failure
// messages.
void PrintTo(const Entry &e, std::ostream *os) { *os << "{" << e.code << ", " << e.value << "}"; }

// A list in the library's form; the entries live as long as the holder.
struct Holder {
    // list.details points into this vector, so it must not grow after construction, and a copied
    // Holder would point at the entries of the original. Changing an element in place, as a later
    // test does, changes what the list shows.
    std::vector<CurrencyDetail> details;
    CurrencyDetailList list{};
    explicit Holder(const std::vector<Entry> &entries) {
        for (const auto &e : entries) {
            CurrencyDetail d{};
            // A code of 4 or more bytes fills the field and leaves no NUL in it; shorter ones are
            // followed by the zeros d starts with.
            std::memcpy(d.code, e.code.data(), std::min(e.code.size(), sizeof d.code));
            d.value = e.value;
            details.push_back(d);
        }
        list.count = static_cast<uint32_t>(details.size());
        list.details = details.empty() ? nullptr : details.data();
    }
};

// Loads text; the entries, each code checked to end inside its field.
std::vector<Entry> load(const std::string &text, int *rc) {
    // The count of 99 and the odd pointer are junk that must be overwritten whatever the text
    // holds; the loop below would otherwise follow them.
    CurrencyDetailList l{99, reinterpret_cast<CurrencyDetail *>(8)};
    *rc = LoadCurrencyDetailList(text.c_str(), &l);
    std::vector<Entry> out;
    for (uint32_t i = 0; i < l.count; ++i) {
        // The code is turned into a string up to its NUL on the next line, so the last byte of the
        // field is checked first.
        EXPECT_EQ(l.details[i].code[3], '\0') << "code field " << i << " not terminated";
        out.push_back({l.details[i].code, l.details[i].value});
    }
    if (l.count == 0) {
        EXPECT_EQ(l.details, nullptr);
    }
    // The array belongs to the caller and is released with free, which accepts the null of an
    // empty list.
    std::free(l.details);
    return out;
}

struct RoundTrip {
    const char *what;
    std::vector<Entry> entries;
    const char *text;
};

// The form is the count, then code and value of each entry, each item closed by a separator. In
// "3/X/-1//5/AB/10/" the two separators in a row enclose the empty code, whose value is 5.
const RoundTrip round_trips[] = {
    {"two entries", {{"USD", 2}, {"EUR", 3}}, "2/USD/2/EUR/3/"},
    {"no entries", {}, "0/"},
    {"extreme values",
     {{"JPY", INT32_MIN}, {"GBP", INT32_MAX}, {"CHF", 0}},
     "3/JPY/-2147483648/GBP/2147483647/CHF/0/"},
    {"short and empty codes", {{"X", -1}, {"", 5}, {"AB", 10}}, "3/X/-1//5/AB/10/"},
};

} // namespace

TEST(CurrencyText, RoundTripsFromAnyPosition) {
    for (const auto &c : round_trips) {
        for (unsigned start : {0u, 7u}) {
            SCOPED_TRACE(std::string(c.what) + " from " + std::to_string(start));
            Holder h(c.entries);
            char buf[128];
            std::memset(buf, 'x', sizeof buf);
            unsigned pos = start;
            ASSERT_EQ(QXCurrencyDetailListToText(&h.list, &pos, sizeof buf, buf), 0);
            std::string want = bs(c.text);
            // pos goes in as the start and comes out at the NUL behind the text. The 14 characters
            // of the first row move it from 7 to 21.
            EXPECT_EQ(pos, start + want.size());
            EXPECT_EQ(std::string(buf + start), want);
            EXPECT_EQ(std::count(buf, buf + start, '\0'), start) << "bytes before are cleared";
            int rc = -1;
            EXPECT_EQ(load(want, &rc), c.entries);
            EXPECT_EQ(rc, 0);
        }
    }
}

TEST(CurrencyText, ManyEntriesRoundTrip) {
    std::vector<Entry> entries;
    // The codes have one to three equal letters and the values run from -900 to 1193, so both
    // signs occur. An entry takes at most 9 bytes, 2700 for all 300, well within the 8192 of the
    // buffer.
    for (int i = 0; i < 300; ++i)
        entries.push_back({std::string(1 + i % 3, 'A' + i % 26), i * 7 - 900});
    Holder h(entries);
    std::vector<char> buf(8192);
    unsigned pos = 0;
    ASSERT_EQ(
        QXCurrencyDetailListToText(&h.list, &pos, static_cast<unsigned>(buf.size()), buf.data()),
        0);
    int rc = -1;
    EXPECT_EQ(load(buf.data(), &rc), entries);
    EXPECT_EQ(rc, 0);
}

TEST(CurrencyText, EveryShortBufferIsRefusedWithoutWritingPastIt) {
    constexpr size_t guard = 16;
    const std::vector<Entry> shapes[] = {{{"USD", 2}, {"EUR", 3}}, {}, {{"JPY", -123456}}};
    for (const auto &entries : shapes) {
        Holder h(entries);
        for (unsigned start : {0u, 3u}) {
            // A roomy buffer gives the text and end position that the short ones are measured
            // against.
            char full[64];
            unsigned end = start;
            ASSERT_EQ(QXCurrencyDetailListToText(&h.list, &end, sizeof full, full), 0);
            std::string want(full + start, end - start);
            // The sizes run up to the first that holds the text and its NUL. For USD and EUR from
            // 0 the text ends at 14, so 0 to 14 are refused and 15 is accepted. The empty list
            // needs only 2 bytes, but the count's field asks for more, so each size tried for it
            // is refused.
            for (unsigned size = 0; size <= end + 1; ++size) {
                SCOPED_TRACE(want + " size " + std::to_string(size) + " from " +
                             std::to_string(start));
                std::vector<char> buf(size + guard, '#');
                unsigned pos = start;
                int rc = QXCurrencyDetailListToText(&h.list, &pos, size, buf.data());
                // The text and its NUL must fit, and the count's field needs room.
                bool fits = size > end && size > start + 5;
                EXPECT_EQ(rc, fits ? 0 : -3);
                // A refused call leaves pos where it was, so the caller can try again with a
                // larger buffer.
                EXPECT_EQ(pos, fits ? end : start);
                if (fits) {
                    EXPECT_EQ(std::string(buf.data() + start), want);
                } else {
                    // A refused call leaves no partial text: all bytes within the size are zero.
                    EXPECT_EQ(std::count(buf.begin(), buf.begin() + size, '\0'), size);
                }
                EXPECT_EQ(std::count(buf.begin() + size, buf.end(), '#'), guard)
                    << "written past the buffer";
            }
        }
    }
}

TEST(CurrencyText, NullInputsAndBrokenLists) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    unsigned pos = 0;
    // A null list is no error, unlike a null buffer or position below.
    EXPECT_EQ(QXCurrencyDetailListToText(nullptr, &pos, sizeof buf, buf), 0);
    EXPECT_EQ(std::count(buf, buf + sizeof buf, '\0'), 32) << "a null list leaves buf clear";
    Holder h({{"USD", 1}});
    EXPECT_EQ(QXCurrencyDetailListToText(&h.list, &pos, sizeof buf, nullptr), -3);
    EXPECT_EQ(QXCurrencyDetailListToText(&h.list, nullptr, sizeof buf, buf), -3);
    pos = 40;
    EXPECT_EQ(QXCurrencyDetailListToText(&h.list, &pos, sizeof buf, buf), -3) << "pos past size";
    // A count without an array has to be noticed before any entry is read.
    CurrencyDetailList broken{2, nullptr};
    pos = 0;
    EXPECT_EQ(QXCurrencyDetailListToText(&broken, &pos, sizeof buf, buf), -3);
    EXPECT_EQ(pos, 0u);
    // A code field without its NUL is written as at most 3 bytes.
    h.details[0].code[3] = 'D';
    ASSERT_EQ(QXCurrencyDetailListToText(&h.list, &pos, sizeof buf, buf), 0);
    EXPECT_EQ(std::string(buf), bs("1/USD/1/"));

    // The list starts with junk again, to show that a null text still resets it.
    CurrencyDetailList l{5, reinterpret_cast<CurrencyDetail *>(8)};
    EXPECT_EQ(LoadCurrencyDetailList(nullptr, &l), 402);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.details, nullptr);
    EXPECT_EQ(LoadCurrencyDetailList(bs("1/USD/1/").c_str(), nullptr), 402);
}

namespace {

struct Malformed {
    const char *what;
    const char *text;
    int rc;
    std::vector<Entry> entries;
};

// 402 is given only where no separator closes the count; other damage gives 0 and the complete
// entries. An entry is complete once its value is closed, so "2/USD/2/EUR/3" keeps USD alone. The
// count is an upper limit: 1 before two entries yields one, 5 before one entry also one.
// 4294967296 is 2 to the 32nd and would wrap to 0 in 32 bits, but the entry is still expected.
// Values are read up to the first odd character and held within the int32_t range.
const Malformed malformed[] = {
    {"empty text", "", 402, {}},
    {"no separator", "2USD2EUR3", 402, {}},
    {"count only, unclosed", "2", 402, {}},
    {"count only", "2/", 0, {}},
    {"last value unclosed", "2/USD/2/EUR/3", 0, {{"USD", 2}}},
    {"last code unclosed", "2/USD/2/EUR", 0, {{"USD", 2}}},
    {"count above the entries", "5/USD/2/", 0, {{"USD", 2}}},
    {"huge count", "4294967296/USD/1/", 0, {{"USD", 1}}},
    {"count not a number", "x/USD/1/", 0, {}},
    {"count zero with entries", "0/USD/1/", 0, {}},
    {"count below the entries", "1/USD/1/EUR/2/", 0, {{"USD", 1}}},
    {"long code shortened", "1/DOLLARS/7/", 0, {{"DOL", 7}}},
    {"empty code and value", "2/USD/1///", 0, {{"USD", 1}, {"", 0}}},
    {"value not a number", "1/USD/abc/", 0, {{"USD", 0}}},
    {"value with a tail", "1/USD/-12x/", 0, {{"USD", -12}}},
    {"value with a plus", "1/USD/+12/", 0, {{"USD", 12}}},
    {"value too large",
     "2/USD/99999999999/EUR/-99999999999/",
     0,
     {{"USD", INT32_MAX}, {"EUR", INT32_MIN}}},
};

} // namespace

TEST(CurrencyText, MalformedTextsGiveTheCodeAndTheCompleteEntries) {
    // The character set decides where long codes are cut and stays set between tests, so it is
    // chosen here and not left to an earlier test.
    InitMbutilExt(QX_CS_WESTERN);
    for (const auto &c : malformed) {
        SCOPED_TRACE(c.what);
        int rc = -1;
        EXPECT_EQ(load(bs(c.text), &rc), c.entries);
        EXPECT_EQ(rc, c.rc);
    }
}

TEST(CurrencyText, CodesAreShortenedWithoutCuttingACharacter) {
    // Two 2-byte EUC-JP characters: 3 bytes would cut the second.
    const std::string two_chars = "\xA4\xA2\xA4\xA4";
    int rc = -1;
    InitMbutilExt(QX_CS_EUC);
    // The first code has 4 bytes and keeps 2, since a third would be half a character. The second,
    // one letter and one 2-byte character, is exactly 3 bytes long and stays whole.
    EXPECT_EQ(load(bs("2/") + two_chars + bs("/5/A") + "\xA4\xA2" + bs("/6/"), &rc),
              (std::vector<Entry>{{"\xA4\xA2", 5}, {"A\xA4\xA2", 6}}));
    // These 4 bytes fill the field without a NUL, so writing has to find the character boundary as
    // loading does.
    Holder h({{two_chars, 1}});
    char buf[32];
    unsigned pos = 0;
    ASSERT_EQ(QXCurrencyDetailListToText(&h.list, &pos, sizeof buf, buf), 0);
    EXPECT_EQ(std::string(buf), bs("1/\xA4\xA2/1/"));

    InitMbutilExt(QX_CS_WESTERN);
    EXPECT_EQ(load(bs("1/") + two_chars + bs("/5/"), &rc),
              (std::vector<Entry>{{"\xA4\xA2\xA4", 5}}))
        << "single-byte text is cut at 3 bytes";
}

TEST(CurrencyText, RefusedEntryArrayLeavesTheListEmpty) {
    // With the limit at 0 the entry array cannot be allocated; the text itself is well formed, so
    // 300 can only stem from that.
    qx__alloc_limit(0);
    CurrencyDetailList l{5, reinterpret_cast<CurrencyDetail *>(8)};
    EXPECT_EQ(LoadCurrencyDetailList(bs("1/USD/1/").c_str(), &l), 300);
    // The limit would hold for later allocations too. The check above does not end the test when
    // it fails, so this line is still reached.
    qx__alloc_limit(-1);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.details, nullptr);
}
