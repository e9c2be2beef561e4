// Internals shared by the mail encoders: the quoted-printable writer in its
// body and header forms.
#ifndef QX_TEXT_MIME_INTERNAL_H
#define QX_TEXT_MIME_INTERNAL_H

#include <cstddef>

#include "qx/qxmbutil.h"

namespace qx__mime {

// The soft line break the writer puts after every stretch of more than 49
// characters: "=", line feed, carriage return.
inline constexpr char soft_break_text[] = "=\n\r";
inline constexpr size_t soft_break_len = 3;

// How the writer cuts and escapes.
struct QpForm {
    // Header form: "?" and "_" are escaped too, and stretches end only
    // between characters of code set `cs`, never longer than `max_stretch`.
    bool header;
    CodeSet cs;
    size_t max_stretch;
};

// Writes src (NUL-terminated) quoted-printable into dst and terminates it;
// returns the terminator. dst holds 4 * strlen(src) + 1 bytes.
char *qp_encode(char *dst, const unsigned char *src, const QpForm &form);

} // namespace qx__mime

#endif
