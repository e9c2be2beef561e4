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

// Names recognised in mail besides those the code-set table writes
// (compared ignoring case); anything else is 0.
const Name kAliases[] = {
    {"us-ascii", 0},
    {"iso-2022-cn", QX_CS_GB},
    {"iso-2022-cn-gb", QX_CS_GB},
    {"iso-2022-cn-ext", QX_CS_GB},
    {"iso-2022-cn-bg5", QX_CS_BIG5},
    {"iso-2022-kr", QX_CS_KSC92},
};

const char kDefaultCharset[] = "iso-8859-1";

} // namespace

extern "C" {

QX_API CodeSet mbGetMIMECodeSet(const char *name) {
    if (name == nullptr) return 0;
    for (const qx__cs::Row &r : qx__cs::kRows)
        if (r.mime != nullptr && strcasecmp(name, r.mime) == 0) return r.cs;
    for (const Name &n : kAliases)
        if (strcasecmp(name, n.name) == 0) return n.cs;
    return 0;
}

QX_API const char *mbGetMIMECharset(CodeSet cs) {
    const char *name = qx__cs::row(cs).mime;
    return name != nullptr ? name : kDefaultCharset;
}

QX_API CodeSet mbGetCodeSetForMail(CodeSet cs) { return qx__cs::row(cs).mail; }

QX_API CodeSet mbGetCodeSetForData(CodeSet a, CodeSet b) {
    if (a == 0) return 0;
    unsigned g = qx__cs::row(a).data_group;
    return g != 0 && g == qx__cs::row(b).data_group ? b : a;
}

QX_API const char *getTransferEncodingFromCodeSet(CodeSet cs) {
    return cs == QX_CS_JIS ? "7bit" : "8bit";
}

} // extern "C"
