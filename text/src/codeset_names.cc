// Name tables: code-set names, locale names, MIME charset names and the
// Windows code pages that match them.
#include <clocale>
#include <cstring>
#include <strings.h>

#include "mb_internal.h"

namespace {

struct Named {
    const char *text;
    CodeSet cs;
};

// Substrings of a code-set name, tested in order; the first hit decides
// ("SJIS" before "JIS", every "EUC_" form before plain "EUC").
constexpr Named code_set_names[] = {
    {"EUC_H", 10},  {"EUC_TW", 10},      {"EUC_C", 8},        {"EUC_ZH", 8},  {"EUC_K", 13},
    {"EUC_J", 4},   {"EUC", 4},          {"SJIS", 5},         {"JIS", 3},     {"GB", 7},
    {"BIG5", 9},    {"KSC_5601_87", 11}, {"KSC_5601_92", 12}, {"1250", 23},   {"1251", 24},
    {"1253", 25},   {"1254", 26},        {"1255", 27},        {"1256", 28},   {"1257", 29},
    {"1258", 30},   {"8859_2", 14},      {"8859_3", 15},      {"8859_4", 16}, {"8859_5", 17},
    {"8859_6", 18}, {"8859_7", 19},      {"8859_8", 20},      {"8859_9", 21}, {"8859_10", 22},
};

// Locale-name prefixes (compared ignoring case) and the code set they imply.
constexpr Named locale_code_sets[] = {
    {"cz", 14},        {"cs", 14},          {"hu", 14},    {"pl", 14},    {"hr", 14},
    {"ro", 14},        {"sh", 14},          {"sl", 14},    {"sq", 14},    {"sk", 14},
    {"ru", 17},        {"bg", 17},          {"mk", 17},    {"sr", 17},    {"ar", 18},
    {"el", 19},        {"he", 20},          {"iw", 20},    {"tr", 21},    {"et", 16},
    {"lt", 16},        {"lv", 16},          {"ja", 4},     {"ko", 13},    {"zh_CN.big5", 9},
    {"zh_TW.Big5", 9}, {"zh_CN.GB2312", 7}, {"zh_TW", 10}, {"zh.GBK", 8}, {"zh", 7},
};

struct Mapped {
    const char *from;
    const char *to;
};

// Language or locale prefixes (ignoring case) and the code-set name to use.
constexpr Mapped code_pages[] = {
    {"cz", "8859_2"},   {"cs", "8859_2"},       {"hu", "8859_2"},       {"pl", "8859_2"},
    {"hr", "8859_2"},   {"ro", "8859_2"},       {"sh", "8859_2"},       {"sl", "8859_2"},
    {"sq", "8859_2"},   {"sk", "8859_2"},       {"el", "8859_7"},       {"UTF-8", "UTF8"},
    {"ja", "EUC"},      {"ko", "EUC_K"},        {"lt", "8859_4"},       {"lv", "8859_4"},
    {"et", "8859_4"},   {"ru", "8859_5"},       {"bg", "8859_5"},       {"mk", "8859_5"},
    {"sr", "8859_5"},   {"ar", "8859_6"},       {"he", "8859_8"},       {"iw", "8859_8"},
    {"tr", "8859_9"},   {"zh_CH.big5", "BIG5"}, {"zh_TW.Big5", "BIG5"}, {"zh_CN.GB2312", "GB2312"},
    {"zh_TW", "EUC_H"}, {"zh.GBK", "EUC_C"},    {"zh", "GB2312"},
};

// ISO 8859 charset names (exact) and their Windows code pages.
constexpr Mapped windows_charsets[] = {
    {"iso-8859-1", "windows-1252"}, {"iso-8859-15", "windows-1252"}, {"iso-8859-2", "windows-1250"},
    {"iso-8859-4", "windows-1257"}, {"iso-8859-5", "windows-1251"},  {"iso-8859-6", "windows-1256"},
    {"iso-8859-7", "windows-1253"}, {"iso-8859-8", "windows-1255"},  {"iso-8859-9", "windows-1254"},
};

// Parts of an ISO 8859 code-set name and the Windows code page they choose,
// tested in order.
constexpr Mapped unix_code_pages[] = {
    {"-13", "cp1257"}, {"_13", "cp1257"}, {"-4", "cp1257"}, {"_4", "cp1257"},
    {"-2", "cp1250"},  {"_2", "cp1250"},  {"-5", "cp1251"}, {"_5", "cp1251"},
    {"-7", "cp1253"},  {"_7", "cp1253"},  {"-9", "cp1254"}, {"_9", "cp1254"},
    {"-15", "cp1252"}, {"_15", "cp1252"}, {"-1", "cp1252"}, {"_1", "cp1252"},
};

bool starts_nocase(const char *s, const char *prefix) {
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

// The current locale name of all categories, without one leading "/".
const char *locale_name() {
    const char *name = std::setlocale(LC_ALL, nullptr);
    if (name == nullptr) return "C";
    return *name == '/' ? name + 1 : name;
}

// Whether [b, e) contains needle.
bool contains(const char *b, const char *e, const char *needle) {
    return memmem(b, static_cast<size_t>(e - b), needle, std::strlen(needle)) != nullptr;
}

// Windows code page for a locale name without a code-set part, judged by
// the process locale; null when none fits.
const char *code_page_for(const char *locale) {
    switch (mbGetLocaleCodeSet()) {
    case 14: return "cp1250";
    case 16: return "cp1257";
    case 17: return "cp1251";
    case 19: return "cp1253";
    case 21: return "cp1254";
    case 0:
    case 1:
    case 2: return "cp1252";
    default: break;
    }
    if (strcasecmp(locale, "zh_TW") == 0) return "big5";
    if (strcasecmp(locale, "zh_CN") == 0) return "gb2312";
    return nullptr;
}

} // namespace

extern "C" {

QX_API CodeSet mbGetCodeSet(const char *name) {
    if (name == nullptr || *name == 0 || std::strstr(name, "WESTERN") != nullptr) return 0;
    for (const Named &n : code_set_names)
        if (std::strstr(name, n.text) != nullptr) return n.cs;
    return 0;
}

QX_API CodeSet mbGetLocaleCodeSet(void) {
    const char *name = locale_name();
    for (const Named &n : locale_code_sets)
        if (starts_nocase(name, n.text)) return n.cs;
    return 0;
}

QX_API char *SetCodePage(const char *language, char *out) {
    if (out == nullptr) return nullptr;
    const char *result = "WESTERN";
    if (language != nullptr) {
        for (const Mapped &m : code_pages) {
            if (starts_nocase(language, m.from)) {
                result = m.to;
                break;
            }
        }
    }
    std::strcpy(out, result);
    return out;
}

QX_API void SetCharset(char *out, CodeSet cs) {
    if (out == nullptr) return;
    for (const ConvToCharset *row = _ConvToCharsetTable; row->converterName[0] != 0; ++row) {
        if (row->codeSet == cs) {
            std::memcpy(out, row->charsetName, sizeof row->charsetName);
            return;
        }
    }
    *out = 0;
}

QX_API void MapToWindowsCharsetName(char *name) {
    if (name == nullptr || std::strstr(name, "8859") == nullptr) return;
    for (const Mapped &m : windows_charsets) {
        if (std::strcmp(name, m.from) == 0) {
            std::strcpy(name, m.to);
            return;
        }
    }
}

QX_API void mbGetCorrectedLocaleForUnix(const char *locale, char *out) {
    if (out == nullptr) return;
    if (locale == nullptr) {
        *out = 0;
        return;
    }
    const char *end = locale + std::strlen(locale);
    const char *dot = std::strchr(locale, '.');
    const char *part = dot != nullptr ? dot + 1 : locale;
    const char *at = std::strchr(part, '@');
    const char *part_end = at != nullptr ? at : end;

    const char *page = nullptr;
    if (dot != nullptr) {
        if (contains(part, part_end, "8859")) {
            for (const Mapped &m : unix_code_pages) {
                if (contains(part, part_end, m.from)) {
                    page = m.to;
                    break;
                }
            }
        }
    } else {
        page = code_page_for(locale);
    }
    if (page == nullptr) {
        // No code page fits: the name stays as it is (never language.language).
        std::memmove(out, locale, static_cast<size_t>(end - locale) + 1);
        return;
    }
    // Language part (through the "." if there is one), new code-set part,
    // then the modifier.
    size_t head = dot != nullptr ? static_cast<size_t>(part - locale)
                                 : static_cast<size_t>(part_end - locale);
    size_t page_len = std::strlen(page);
    size_t mod_len = static_cast<size_t>(end - part_end);
    char *w = out;
    std::memmove(w, locale, head);
    w += head;
    if (dot == nullptr) *w++ = '.';
    std::memcpy(w, page, page_len);
    w += page_len;
    std::memcpy(w, part_end, mod_len);
    w[mod_len] = 0;
}

} // extern "C"
