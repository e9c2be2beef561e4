// Code-set names that qxconv accepts, and the pairs the library converts.
#ifndef QX_TOOLS_CONV_NAMES_H
#define QX_TOOLS_CONV_NAMES_H

#include "qx/qxmbutil.h"

namespace qxtools {

// The code set a name stands for (ignoring case): the usual charset names,
// the library's code-set names and the names of its charset table, and
// "UTF-8" (QX_CS_UTF8, converted through iconv); -1 when the name is
// unknown or the library cannot convert that code set.
CodeSet code_set_by_name(const char *name);

// The name iconv(3) knows the code set by.
const char *iconv_name(CodeSet cs);

// The code set of the library that UTF-8 text of cs's family passes
// through: cs itself, or EUC-JP for ISO-2022-JP.
CodeSet utf8_bridge(CodeSet cs);

// The name qxconv reports for a code set it accepts.
const char *code_set_label(CodeSet cs);

// Whether the library's conversion entry point converts from into to (a
// code set into itself counts), or iconv converts the pair's bridge
// (utf8_bridge) and UTF-8.
bool pair_supported(CodeSet from, CodeSet to);

// Writes the accepted names, one code set a line, to stdout.
void list_code_sets();

} // namespace qxtools

#endif
