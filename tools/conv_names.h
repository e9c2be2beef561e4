// Code-set names that qxconv accepts, and the pairs the library converts.
#ifndef QX_TOOLS_CONV_NAMES_H
#define QX_TOOLS_CONV_NAMES_H

#include "qx/qxmbutil.h"

namespace qxtools {

// The code set a name stands for (ignoring case): the usual charset names,
// the library's code-set names and the names of its charset table; -1 when
// the name is unknown or the library cannot convert that code set.
CodeSet code_set_by_name(const char *name);

// The name qxconv reports for a code set it accepts.
const char *code_set_label(CodeSet cs);

// Whether the library's conversion entry point converts from into to (a
// code set into itself counts).
bool pair_supported(CodeSet from, CodeSet to);

// Writes the accepted names, one code set a line, to stdout.
void list_code_sets();

} // namespace qxtools

#endif
