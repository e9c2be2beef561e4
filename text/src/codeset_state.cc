// The native code set, its exported flags and the charset table; choosing
// the native code set from the process locale.
#include <clocale>
#include <strings.h>

#include "mb_internal.h"

// Keeps the process-wide native code set and the flags derived from it. InitMbutil reads the
// locale name, picks a code set by prefix and passes it to InitMbutilExt, which stores it and sets
// both flags from its row in the compiled table. The query functions call qx__mb_ready() before
// they read a flag, while sameLanguage compares table rows and uses none of this state.
CodeSet nativeCodeSet = 0;

extern "C" {

// Multibyte until told otherwise: the multibyte path also handles
// single-byte text, so a reader of the flag before initialisation is safe.
QX_API unsigned char MBUTIL_I_Am_MultiByte = 1;
QX_API unsigned char MBUTIL_I_Am_Japanese = 0;
QX_API unsigned char MBUTIL_Initialized = 0;

// SetCharset takes the first row whose code set matches, so order counts: 11 yields "euc-kr" from
// ibm-949, not "cp949" from ibm-1363. The empty converter name ends the scan and must stay last.
QX_API extern const ConvToCharset _ConvToCharsetTable[] = {
    {"LATIN-1", "iso-8859-1", 1},     {"ibm-819", "iso-8859-1", 1},
    {"ibm-912", "iso-8859-2", 14},    {"ibm-913", "iso-8859-3", 15},
    {"ibm-914", "iso-8859-4", 16},    {"ibm-915", "iso-8859-5", 17},
    {"ibm-916", "iso-8859-8", 20},    {"ibm-920", "iso-8859-9", 21},
    {"ibm-923", "iso-8859-15", 2},    {"ibm-943", "shift_jis", 5},
    {"ibm-949", "euc-kr", 11},        {"ibm-964", "euc-tw", 10},
    {"ibm-970", "euc-kr", 13},        {"ibm-1089", "iso-8859-6", 18},
    {"ibm-1162", "windows-874", 40},  {"ibm-1363", "cp949", 11},
    {"ibm-1370", "big5", 9},          {"ibm-1383", "euc-cn", 8},
    {"ibm-1386", "gb2312", 7},        {"ibm-4909", "iso-8859-7", 19},
    {"ibm-5346", "windows-1250", 23}, {"ibm-5347", "windows-1251", 24},
    {"ibm-5348", "windows-1252", 0},  {"ibm-5349", "windows-1253", 25},
    {"ibm-5350", "windows-1254", 26}, {"ibm-5351", "windows-1255", 27},
    {"ibm-5352", "windows-1256", 28}, {"ibm-5353", "windows-1257", 29},
    {"ibm-5354", "windows-1258", 30}, {"ibm-33722", "euc-jp", 4},
    {"ISO-2022", "iso-2022-jp", 3},   {"ISO-2022", "iso-2022-cn", 41},
    {"ISO-2022", "iso-2022-kr", 42},  {"UTF8", "utf-8", 65},
    {"UTF16", "utf-16", 64},          {"", "", 0},
};

} // extern "C"

namespace {

// Locale-name prefixes that choose the native code set, tested in order.
struct Prefix {
    const char *text;
    CodeSet cs;
};
// "zh_tw" must precede "zh": zh_TW.Big5 then gives QX_CS_EUC_H, while zh_CN falls through to
// QX_CS_EUC_C.
constexpr Prefix kInitPrefixes[] = {
    {"ja", QX_CS_EUC},      {"jpn", QX_CS_EUC},  {"ko", QX_CS_EUC_K},
    {"zh_tw", QX_CS_EUC_H}, {"zh", QX_CS_EUC_C},
};

} // namespace

extern "C" {

QX_API int InitMbutilExt(CodeSet cs) {
    CodeSet before = nativeCodeSet;
    nativeCodeSet = cs;
    // Negative values and those above 65 share the table's last row, yet nativeCodeSet keeps the
    // number as passed.
    const qx__cs::Row &r = qx__cs::row(cs);
    MBUTIL_I_Am_MultiByte = r.multibyte ? 1 : 0;
    MBUTIL_I_Am_Japanese = r.multibyte && r.family == qx__cs::kJapanese ? 1 : 0;
    MBUTIL_Initialized = 1;
    return before;
}

QX_API int InitMbutil(void) {
    CodeSet before = nativeCodeSet;
    // Changes the locale of the whole process to the environment's; if that fails, the query below
    // returns the locale still in force.
    std::setlocale(LC_ALL, "");
    const char *name = std::setlocale(LC_ALL, nullptr);
    if (name == nullptr) name = "C";
    if (*name == '/') ++name;
    // Stays 0 when no prefix matches, as for "de_DE".
    CodeSet cs = 0;
    for (const Prefix &p : kInitPrefixes) {
        if (strncasecmp(name, p.text, __builtin_strlen(p.text)) == 0) {
            cs = p.cs;
            break;
        }
    }
    InitMbutilExt(cs);
    return before;
}

QX_API int mbIsMultiByte(void) {
    qx__mb_ready();
    return MBUTIL_I_Am_MultiByte;
}

QX_API int mbIsJapanese(void) {
    qx__mb_ready();
    return MBUTIL_I_Am_Japanese;
}

QX_API int sameLanguage(CodeSet a, CodeSet b) {
    qx__cs::Family fa = qx__cs::row(a).family;
    // Without the first test, two code sets of no family would count as one language.
    return fa != qx__cs::kNoFamily && fa == qx__cs::row(b).family;
}

} // extern "C"
