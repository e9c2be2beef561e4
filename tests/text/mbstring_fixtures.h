// Processes of the string-operation tests: each case runs in a process of
// its own, with one native code set adopted the way a server adopts it.
#ifndef QX_TESTS_TEXT_MBSTRING_FIXTURES_H
#define QX_TESTS_TEXT_MBSTRING_FIXTURES_H

#include "mb_internal.h"
#include "text_test_util.h"

// Shift_JIS text: the ja_JP.SJIS locale, then Shift_JIS as the native code
// set (a ja_JP locale alone chooses EUC-JP).
class SjisText : public testing::Test {
  protected:
    void SetUp() override {
        qxtest::adopt_locale("ja_JP.SJIS");
        InitMbutilExt(5);
    }
};

class EucText : public testing::Test {
  protected:
    void SetUp() override {
        qxtest::adopt_locale("ja_JP.eucJP");
        ASSERT_EQ(nativeCodeSet, 4);
    }
};

// Western single-byte text in a Latin-1 locale, where the C library folds
// bytes above 0x7F too.
class WesternText : public testing::Test {
  protected:
    void SetUp() override {
        qxtest::adopt_locale("de_DE.ISO-8859-1");
        ASSERT_EQ(MBUTIL_I_Am_MultiByte, 0);
    }
};

#endif
