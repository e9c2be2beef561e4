// MIME charset names of the code sets, the code set a mail or a data item
// travels in, and the transfer encoding that goes with it.
#include <cstring>
#include <strings.h>

#include "mb_internal.h"

namespace {

struct Name {
    const char *name;
    CodeSet cs;
};

// Names recognised in mail (compared ignoring case); anything else is 0.
// The Chinese and Korean EUC and double-byte names are those this library
// writes, so that what it sends reads back as the same code set.
const Name kRecognised[] = {
    {"us-ascii", 0},       {"iso-2022-jp", 3},     {"iso-2022-cn", 7},
    {"iso-2022-cn-gb", 7}, {"iso-2022-cn-ext", 7}, {"iso-2022-cn-bg5", 9},
    {"iso-2022-kr", 12},   {"gb2312", 7},          {"euc-cn", 8},
    {"big5", 9},           {"euc-tw", 10},         {"ks_c_5601-1987", 11},
    {"johab", 12},         {"euc-kr", 13},         {"iso-8859-2", 14},
    {"iso-8859-3", 15},    {"iso-8859-4", 16},     {"iso-8859-5", 17},
    {"iso-8859-6", 18},    {"iso-8859-7", 19},     {"iso-8859-8", 20},
    {"iso-8859-9", 21},    {"iso-8859-10", 22},    {"cp-1250", 23},
    {"cp-1251", 24},       {"cp-1253", 25},        {"cp-1254", 26},
    {"cp-1255", 27},       {"cp-1256", 28},        {"cp-1257", 29},
    {"cp-1258", 30},
};

// Names written for each code set; the first row of a code set wins. The
// double-byte code sets are labelled with the encoding their bytes are in,
// so that a reader decodes the text it is given.
const Name kProduced[] = {
    {"iso-2022-jp", 3},  {"gb2312", 7},          {"euc-cn", 8},      {"big5", 9},
    {"euc-tw", 10},      {"ks_c_5601-1987", 11}, {"johab", 12},      {"euc-kr", 13},
    {"iso-8859-2", 14},  {"iso-8859-3", 15},     {"iso-8859-4", 16}, {"iso-8859-5", 17},
    {"iso-8859-6", 18},  {"iso-8859-7", 19},     {"iso-8859-8", 20}, {"iso-8859-9", 21},
    {"iso-8859-10", 22}, {"cp-1250", 23},        {"cp-1251", 24},    {"cp-1253", 25},
    {"cp-1254", 26},     {"cp-1255", 27},        {"cp-1256", 28},    {"cp-1257", 29},
    {"cp-1258", 30},
};

const char kDefaultCharset[] = "iso-8859-1";

// Groups of code sets that hold the same kind of data: {code set, group}.
const int kDataGroups[][2] = {{4, 1},  {5, 1},  {7, 2},  {10, 2}, {8, 3}, {9, 3},
                              {11, 4}, {12, 4}, {13, 4}, {17, 5}, {24, 5}};

int group_of(CodeSet cs) {
    for (const auto &row : kDataGroups)
        if (row[0] == cs) return row[1];
    return 0;
}

} // namespace

extern "C" {

QX_API CodeSet mbGetMIMECodeSet(const char *name) {
    if (name == nullptr) return 0;
    for (const Name &n : kRecognised)
        if (strcasecmp(name, n.name) == 0) return n.cs;
    return 0;
}

QX_API const char *mbGetMIMECharset(CodeSet cs) {
    for (const Name &n : kProduced)
        if (n.cs == cs) return n.name;
    return kDefaultCharset;
}

QX_API CodeSet mbGetCodeSetForMail(CodeSet cs) {
    if (cs >= 3 && cs <= 6) return QX_CS_JIS;
    if (cs == 23) return 14;
    if (cs == 24) return 17;
    if ((cs >= 7 && cs <= 22) || (cs >= 25 && cs <= 30)) return cs;
    return 0;
}

QX_API CodeSet mbGetCodeSetForData(CodeSet a, CodeSet b) {
    if (a == 0) return 0;
    int g = group_of(a);
    return g != 0 && g == group_of(b) ? b : a;
}

QX_API const char *getTransferEncodingFromCodeSet(CodeSet cs) {
    return cs == QX_CS_JIS ? "7bit" : "8bit";
}

} // extern "C"
