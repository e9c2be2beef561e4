// Code-set state, the choice of the native code set from the locale, and
// the name tables.
#include <cstddef>

#include "mb_internal.h"
#include "text_test_util.h"

namespace {

using qxtest::Guarded;

// Passes only in a process where nothing has initialised the state yet: the multibyte flag starts
// at 1, and InitMbutilExt(0) both lowers it and raises the initialised flag.
TEST(CodeSetState, FlagsBeforeAndAfterInitialisation) {
    EXPECT_EQ(MBUTIL_I_Am_MultiByte, 1);
    EXPECT_EQ(MBUTIL_Initialized, 0);
    EXPECT_EQ(MBUTIL_I_Am_Japanese, 0);
    // The 0 returned is the code set that was in force before the call, not a success code; the
    // next test checks this with other values.
    EXPECT_EQ(InitMbutilExt(0), 0);
    EXPECT_EQ(MBUTIL_I_Am_MultiByte, 0);
    EXPECT_EQ(MBUTIL_Initialized, 1);
}

TEST(CodeSetState, InitMbutilExtSetsTheFlagsOfEveryCodeSet) {
    struct Row {
        CodeSet cs;
        int multibyte, japanese;
    };
    // The Japanese sets are 3 to 5, and the multibyte ones add 7 to 13. 6 and 14 sit just outside
    // those ranges, and -7 shows that an unknown number is stored as it is, with both flags 0.
    const Row rows[] = {{0, 0, 0},  {1, 0, 0},  {2, 0, 0},  {3, 1, 1},  {4, 1, 1},  {5, 1, 1},
                        {6, 0, 0},  {7, 1, 0},  {8, 1, 0},  {9, 1, 0},  {10, 1, 0}, {11, 1, 0},
                        {12, 1, 0}, {13, 1, 0}, {14, 0, 0}, {30, 0, 0}, {65, 0, 0}, {-7, 0, 0}};
    // Must equal the initial native code set, because the first call returns it; from then on each
    // call returns the number of the row before.
    CodeSet before = 0;
    for (const Row &r : rows) {
        EXPECT_EQ(InitMbutilExt(r.cs), before) << r.cs;
        EXPECT_EQ(nativeCodeSet, r.cs);
        EXPECT_EQ(MBUTIL_I_Am_MultiByte, r.multibyte) << r.cs;
        EXPECT_EQ(MBUTIL_I_Am_Japanese, r.japanese) << r.cs;
        EXPECT_EQ(mbIsMultiByte(), r.multibyte);
        EXPECT_EQ(mbIsJapanese(), r.japanese);
        before = r.cs;
    }
}

// No init call comes first, so the question itself has to initialise the state. The setlocale call
// with a null name only queries, which proves that the process locale was switched along the way.
TEST(CodeSetState, FirstQuestionAdoptsTheEnvironmentLocale) {
    qxtest::use_locale("ja_JP.eucJP");
    EXPECT_TRUE(mbIsJapanese());
    EXPECT_EQ(MBUTIL_Initialized, 1);
    EXPECT_EQ(nativeCodeSet, 4);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "ja_JP.eucJP");
}

// One process per locale: the native code set InitMbutil chooses, the code
// set the locale name implies, and the corrected name of a locale without a
// code-set part in that process.
struct LocaleCase {
    const char *locale;
    // The two can differ: zh_CN.GB2312 makes 8 native but implies 7, and ru_RU.CP1251 leaves 0
    // native while implying 17.
    CodeSet native;
    CodeSet implied;
    // May carry an @ modifier, which has to stay behind the inserted code page: ru_RU@x becomes
    // ru_RU.cp1251@x.
    const char *bare;
    const char *corrected;
};

// Holds no state; it only carries the parameter, so that each locale is a test of its own and can
// have its own process.
class LocaleChoice : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleChoice, NativeAndImpliedCodeSets) {
    const LocaleCase &c = GetParam();
    qxtest::use_locale(c.locale);
    EXPECT_EQ(InitMbutil(), 0);
    // A locale that is not installed stops the case here, since the expectations below would
    // otherwise be compared with the state of some other locale. The made-up name is exempt
    // because it is meant to be refused.
    if (std::strcmp(c.locale, "xx_XX.none") != 0) {
        ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), c.locale) << "locale not generated";
    }
    EXPECT_EQ(nativeCodeSet, c.native);
    EXPECT_EQ(mbGetLocaleCodeSet(), c.implied);
    // Asking again leaves the state alone.
    EXPECT_EQ(nativeCodeSet, c.native);
    // Returns the native set it replaces, which shows that mbGetLocaleCodeSet did not change it.
    // From here on nativeCodeSet is 0, yet zh_CN must still become zh_CN.gb2312, so the corrected
    // name follows the locale and not nativeCodeSet.
    EXPECT_EQ(InitMbutilExt(0), c.native);
    char out[64];
    mbGetCorrectedLocaleForUnix(c.bare, out);
    EXPECT_STREQ(out, c.corrected);
}

// The code page comes from the implied set of the running locale, not from the language in the
// bare name: hu_HU gets cp1250 under cs_CZ.CP1250. Implied set 4 adds nothing, 7 adds gb2312, 9
// big5, 14 cp1250, 17 cp1251 and 0 cp1252.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleChoice,
    testing::Values(LocaleCase{"ja_JP.SJIS", 4, 4, "ja_JP", "ja_JP"},
                    LocaleCase{"ja_JP.eucJP", 4, 4, "ja_JP@x", "ja_JP@x"},
                    LocaleCase{"zh_CN.GB2312", 8, 7, "zh_CN", "zh_CN.gb2312"},
                    LocaleCase{"zh_TW.Big5", 10, 9, "zh_TW", "zh_TW.big5"},
                    LocaleCase{"ru_RU.CP1251", 0, 17, "ru_RU@x", "ru_RU.cp1251@x"},
                    LocaleCase{"ru_RU.ISO-8859-5", 0, 17, "ru", "ru.cp1251"},
                    LocaleCase{"cs_CZ.ISO-8859-2", 0, 14, "cs_CZ", "cs_CZ.cp1250"},
                    LocaleCase{"cs_CZ.CP1250", 0, 14, "hu_HU", "hu_HU.cp1250"},
                    LocaleCase{"de_DE.ISO-8859-1", 0, 0, "de_DE@euro", "de_DE.cp1252@euro"},
                    LocaleCase{"en_US.UTF-8", 0, 0, "en_US", "en_US.cp1252"},
                    LocaleCase{"C", 0, 0, "x", "x.cp1252"},
                    // Not adoptable: the C library keeps the C locale.
                    LocaleCase{"xx_XX.none", 0, 0, "de_DE", "de_DE.cp1252"}));

TEST(CodeSetNames, GetCodeSet) {
    struct Row {
        const char *name;
        CodeSet cs;
    };
    // Names that hold several keys fix the order of the checks: WESTERN beats SJIS, EUC beats
    // SJIS, and SJIS must be tried before the JIS inside it, or it would give 3 instead of 5.
    // Matching is case-sensitive and wants an underscore in 8859_2. Null and unknown names give 0,
    // the same answer as WESTERN.
    const Row rows[] = {
        {nullptr, 0},         {"", 0},        {"WESTERN", 0},
        {"xWESTERN_SJIS", 0}, {"EUC_KR", 13}, {"EUC_K", 13},
        {"EUC_TW", 10},       {"EUC_H", 10},  {"EUC_ZH", 8},
        {"EUC_C", 8},         {"EUC_J", 4},   {"EUC", 4},
        {"SJIS_EUC", 4},      {"SJIS", 5},    {"JIS", 3},
        {"GB2312", 7},        {"BIG5", 9},    {"KSC_5601_87", 11},
        {"KSC_5601_92", 12},  {"CP1250", 23}, {"1251", 24},
        {"1253", 25},         {"1258", 30},   {"8859_2", 14},
        {"ISO8859_5", 17},    {"8859_9", 21}, {"8859_10", 22},
        {"UTF8", 0},          {"euc", 0},     {"sjis", 0},
        {"8859-2", 0},        {"1252", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(mbGetCodeSet(r.name), r.cs) << (r.name ? r.name : "null");
}

TEST(CodeSetNames, SetCodePageWritesWithinEightBytes) {
    struct Row {
        const char *language, *name;
    };
    // The language is matched without regard to case and may be followed by more text. For Chinese
    // the region counts before the code set: zh_CN.big5 gives GB2312, while zh_CH.big5 gives BIG5.
    const Row rows[] = {
        {"cs_CZ", "8859_2"},        {"CZ", "8859_2"},
        {"sk", "8859_2"},           {"el_GR", "8859_7"},
        {"UTF-8", "UTF8"},          {"utf-8x", "UTF8"},
        {"ja_JP.SJIS", "EUC"},      {"KO", "EUC_K"},
        {"et_EE", "8859_4"},        {"sr", "8859_5"},
        {"ar_EG", "8859_6"},        {"iw", "8859_8"},
        {"tr_TR", "8859_9"},        {"zh_CH.big5", "BIG5"},
        {"zh_tw.BIG5", "BIG5"},     {"zh_CN.big5", "GB2312"},
        {"zh_CN.GB2312", "GB2312"}, {"zh_TW", "EUC_H"},
        {"zh.GBK", "EUC_C"},        {"zh", "GB2312"},
        {"de_DE", "WESTERN"},       {"", "WESTERN"},
        {nullptr, "WESTERN"},
    };
    for (const Row &r : rows) {
        // Eight bytes is exactly the longest result, WESTERN, with its terminator.
        Guarded out(8);
        EXPECT_EQ(SetCodePage(r.language, out.get()), out.get());
        EXPECT_STREQ(out.get(), r.name);
        EXPECT_TRUE(out.guards_intact());
    }
    EXPECT_EQ(SetCodePage("ja", nullptr), nullptr);
}

TEST(CodeSetNames, CharsetTableLayoutAndRows) {
    EXPECT_EQ(sizeof(ConvToCharset), 36u);
    // The ten bytes before this field just hold a name such as ibm-33722 with its terminator.
    EXPECT_EQ(offsetof(ConvToCharset, charsetName), 10u);
    EXPECT_EQ(offsetof(ConvToCharset, codeSet), 32u);
    size_t rows = 0;
    // An empty converter name ends the table. The code set of the end row cannot serve as the
    // mark, because 0 is also the number of windows-1252.
    while (_ConvToCharsetTable[rows].converterName[0] != 0)
        ++rows;
    EXPECT_EQ(rows, 35u);
    const ConvToCharset &end = _ConvToCharsetTable[rows];
    EXPECT_EQ(end.charsetName[0], 0);
    EXPECT_EQ(end.codeSet, 0);
    EXPECT_STREQ(_ConvToCharsetTable[0].converterName, "LATIN-1");
    EXPECT_STREQ(_ConvToCharsetTable[29].converterName, "ibm-33722");
    EXPECT_STREQ(_ConvToCharsetTable[34].charsetName, "utf-16");
    EXPECT_EQ(_ConvToCharsetTable[34].codeSet, 64);
}

TEST(CodeSetNames, SetCharsetTakesTheFirstRow) {
    struct Row {
        CodeSet cs;
        const char *name;
    };
    const Row rows[] = {{11, "euc-kr"},
                        {13, "euc-kr"},
                        {1, "iso-8859-1"},
                        {2, "iso-8859-15"},
                        {0, "windows-1252"},
                        {5, "shift_jis"},
                        {3, "iso-2022-jp"},
                        {41, "iso-2022-cn"},
                        {42, "iso-2022-kr"},
                        {40, "windows-874"},
                        {65, "utf-8"},
                        {64, "utf-16"},
                        {30, "windows-1258"},
                        {22, ""},
                        {6, ""},
                        {-1, ""}};
    for (const Row &r : rows) {
        // The size of the charsetName field, 32 - 10 = 22 bytes, so any name the table can hold
        // fits.
        Guarded out(22);
        SetCharset(out.get(), r.cs);
        EXPECT_STREQ(out.get(), r.name) << r.cs;
        EXPECT_TRUE(out.guards_intact());
    }
    SetCharset(nullptr, 5);
}

TEST(CodeSetNames, MapToWindowsCharsetName) {
    struct Row {
        const char *in, *out;
    };
    // Only an exact lower-case name is replaced; upper case, a trailing x or an ISO part without
    // an entry, such as iso-8859-3, leaves the buffer as it was.
    const Row rows[] = {
        {"iso-8859-1", "windows-1252"}, {"iso-8859-15", "windows-1252"},
        {"iso-8859-2", "windows-1250"}, {"iso-8859-4", "windows-1257"},
        {"iso-8859-5", "windows-1251"}, {"iso-8859-6", "windows-1256"},
        {"iso-8859-7", "windows-1253"}, {"iso-8859-8", "windows-1255"},
        {"iso-8859-9", "windows-1254"}, {"iso-8859-3", "iso-8859-3"},
        {"ISO-8859-1", "ISO-8859-1"},   {"utf-8", "utf-8"},
        {"iso-8859-1x", "iso-8859-1x"},
    };
    for (const Row &r : rows) {
        // The name is rewritten in place and can grow: iso-8859-1 has 10 characters, windows-1252
        // has 12. The caller's buffer therefore needs 13 bytes whatever the length of the input.
        Guarded buf(13);
        std::strcpy(buf.get(), r.in);
        MapToWindowsCharsetName(buf.get());
        EXPECT_STREQ(buf.get(), r.out);
        EXPECT_TRUE(buf.guards_intact());
    }
    MapToWindowsCharsetName(nullptr);
}

TEST(CodeSetNames, CorrectedLocaleStaysWithinItsBound) {
    // The process runs in the C locale: names without a code-set part get
    // the Western code page.
    struct Row {
        const char *in, *out;
    };
    // A recognised ISO part is replaced from the first dot up to the modifier, so a.b.ISO8859-2
    // becomes a.cp1250. 8859-13 must be told apart from 8859-1, as it gives cp1257 and not cp1252.
    // Other code-set parts, including a bare 8859, are kept.
    const Row rows[] = {
        {"ja_JP.eucJP", "ja_JP.eucJP"},
        {"pl_PL.ISO8859-2", "pl_PL.cp1250"},
        {"de_DE.ISO-8859-15@euro", "de_DE.cp1252@euro"},
        {"lt_LT.ISO8859-13", "lt_LT.cp1257"},
        {"et_EE.ISO_8859-4", "et_EE.cp1257"},
        {"ru_RU.ISO_8859_5", "ru_RU.cp1251"},
        {"el_GR.ISO8859-7", "el_GR.cp1253"},
        {"tr_TR.8859-9", "tr_TR.cp1254"},
        {"fr_FR.ISO8859-1@euro", "fr_FR.cp1252@euro"},
        {"en_US.UTF-8", "en_US.UTF-8"},
        {"xx.8859", "xx.8859"},
        {"de_DE@euro", "de_DE.cp1252@euro"},
        {"C", "C.cp1252"},
        {"", ".cp1252"},
        {"a.b.ISO8859-2", "a.cp1250"},
    };
    for (const Row &r : rows) {
        // The empty name uses this up entirely: .cp1252 and its terminator take the 8 bytes.
        size_t bound = 2 * std::strlen(r.in) + 8;
        Guarded out(bound);
        mbGetCorrectedLocaleForUnix(r.in, out.get());
        EXPECT_STREQ(out.get(), r.out) << r.in;
        EXPECT_TRUE(out.guards_intact()) << r.in;
    }
    // Filled beforehand to show that a null name writes an empty string instead of leaving the
    // buffer alone.
    char out[8] = "junk";
    mbGetCorrectedLocaleForUnix(nullptr, out);
    EXPECT_STREQ(out, "");
    mbGetCorrectedLocaleForUnix("de_DE", nullptr);
}

TEST(CodeSetFamilies, ConversionSupportAndSameLanguage) {
    // Direction matters: 3 to 5 is supported but 5 to 3 is not. The list is also shorter than the
    // pairs convertStrExt has a routine for, so a 0 here does not mean that no routine exists.
    const CodeSet supported[][2] = {{5, 4}, {4, 5}, {9, 10}, {10, 9}, {3, 5}, {3, 4}};
    // Runs one step past both 0 and 65, so that a wrong bound at either end shows up.
    for (CodeSet from = -1; from <= 66; ++from) {
        for (CodeSet to = -1; to <= 66; ++to) {
            bool want = false;
            for (const auto &p : supported)
                want = want || (p[0] == from && p[1] == to);
            EXPECT_EQ(IsConversionSupport(from, to) != 0, want) << from << "->" << to;
        }
    }
    struct Row {
        CodeSet a, b;
        bool same;
    };
    // Not a test for equality: 14 with 14 and 65 with 65 are false. True pairs stay within the
    // Japanese sets 3 to 5, the Chinese 7 to 10 or the Korean 11 to 13.
    const Row rows[] = {{0, 0, false},  {14, 14, false}, {8, 9, true},   {6, 4, false},
                        {3, 5, true},   {4, 4, true},    {11, 13, true}, {12, 11, true},
                        {13, 8, false}, {10, 7, true},   {5, 7, false},  {65, 65, false},
                        {2, 1, false},  {9, 12, false}};
    for (const Row &r : rows)
        EXPECT_EQ(sameLanguage(r.a, r.b) != 0, r.same) << r.a << "," << r.b;
}

} // namespace
