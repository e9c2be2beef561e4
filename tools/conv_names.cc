// Names of the code sets qxconv converts.
#include "conv_names.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "qx_codesets.h"

namespace qxtools {

namespace {

// Every code set the conversion entry point handles, its label first, then
// the other names (charset names and the library's code-set names).
// The last row is UTF-8, which only iconv converts.
struct Names {
    CodeSet cs;
    const char *iconv;
    // Unused slots are null, so loops over names skip null entries; slot 0 must be filled, as
    // code_set_label returns it unchecked.
    const char *names[8];
};
const Names names_table[] = {
    {QX_CS_JIS, "ISO-2022-JP", {"ISO-2022-JP", "JIS", "ISO2022JP", "CSISO2022JP"}},
    {QX_CS_EUC, "EUC-JP", {"EUC-JP", "EUC", "EUC_J", "EUCJP", "EUC_JP"}},
    {QX_CS_SJIS, "SHIFT_JIS", {"Shift_JIS", "SJIS", "SHIFT-JIS", "SHIFTJIS"}},
    {QX_CS_BIG5, "BIG5", {"Big5", "BIG-5"}},
    {QX_CS_EUC_H, "EUC-TW", {"EUC-TW", "EUC_H", "EUC_TW", "EUCTW"}},
    {QX_CS_8859_2, "ISO-8859-2", {"ISO-8859-2", "8859_2", "ISO8859-2", "ISO_8859-2", "LATIN2"}},
    {qx__cs::cs_8859_5,
     "ISO-8859-5",
     {"ISO-8859-5", "8859_5", "ISO8859-5", "ISO_8859-5", "CYRILLIC"}},
    {QX_CS_1250, "CP1250", {"windows-1250", "1250", "CP1250", "CP-1250"}},
    {qx__cs::cs_1251, "CP1251", {"windows-1251", "1251", "CP1251", "CP-1251"}},
    {QX_CS_UTF8, "UTF-8", {"UTF-8", "UTF8"}},
};

const Names *entry_of(CodeSet cs) {
    for (const Names &n : names_table)
        if (n.cs == cs) return &n;
    return nullptr;
}

// The code set of a row of the library's charset table named name.
CodeSet from_charset_table(const char *name) {
    // The table ends at a row with an empty converterName. Each field goes into a zeroed buffer
    // one byte larger, because a name that fills its field has no NUL behind it for strcasecmp to
    // stop at.
    for (const ConvToCharset *row = _ConvToCharsetTable; row->converterName[0] != '\0'; ++row) {
        char converter[sizeof row->converterName + 1] = {0};
        char charset[sizeof row->charsetName + 1] = {0};
        std::memcpy(converter, row->converterName, sizeof row->converterName);
        std::memcpy(charset, row->charsetName, sizeof row->charsetName);
        if (strcasecmp(name, converter) == 0 || strcasecmp(name, charset) == 0) return row->codeSet;
    }
    return -1;
}

} // namespace

CodeSet code_set_by_name(const char *name) {
    if (name == nullptr || *name == '\0') return -1;
    for (const Names &n : names_table)
        for (const char *alias : n.names)
            if (alias != nullptr && strcasecmp(name, alias) == 0) return n.cs;
    // The names above win over the library's: its charset table is searched next, and the MIME
    // lookup is asked only when that gives a negative result.
    CodeSet cs = from_charset_table(name);
    if (cs < 0) cs = mbGetMIMECodeSet(name);
    // A name the library knows but whose code set has no row above counts as unknown, so a code
    // set returned here has a label and an iconv name.
    return entry_of(cs) != nullptr ? cs : -1;
}

const char *code_set_label(CodeSet cs) {
    const Names *n = entry_of(cs);
    return n != nullptr ? n->names[0] : "?";
}

const char *iconv_name(CodeSet cs) {
    const Names *n = entry_of(cs);
    return n != nullptr ? n->iconv : "";
}

CodeSet utf8_bridge(CodeSet cs) { return cs == QX_CS_JIS ? QX_CS_EUC : cs; }

bool pair_supported(CodeSet from, CodeSet to) {
    // Rows for both sides are enough when text is copied or iconv does the UTF-8 side; ISO-2022-JP
    // into UTF-8 passes here although EUC-JP lies between them. Other pairs need a row in the
    // library's pair table.
    if (from == to || from == QX_CS_UTF8 || to == QX_CS_UTF8)
        return entry_of(from) != nullptr && entry_of(to) != nullptr;
    return qx__cs::pair_of(from, to) != nullptr;
}

void list_code_sets() {
    for (const Names &n : names_table) {
        std::printf("%s:", n.names[0]);
        for (const char *alias : n.names)
            if (alias != nullptr) std::printf(" %s", alias);
        std::printf("  (to:");
        if (n.cs == QX_CS_UTF8) std::printf(" each of the above, through iconv");
        // pair_rows is scanned whole for each code set, so its rows need no order by source.
        for (const qx__cs::Pair &p : qx__cs::pair_rows)
            if (p.from == n.cs) std::printf(" %s", code_set_label(p.to));
        if (n.cs != QX_CS_UTF8) std::printf(" UTF-8");
        std::printf(")\n");
    }
}

} // namespace qxtools
