// Mail encodings of qxconv: a subject as encoded words, a body as
// quoted-printable text.
#ifndef QX_TOOLS_CONV_MAIL_H
#define QX_TOOLS_CONV_MAIL_H

#include <cstddef>
#include <string>

#include "qx/qxmbutil.h"

namespace qxtools {

// The longest subject encode_subject takes, in bytes.
constexpr size_t max_subject = 16384;

// Encodes subject, text of code set from, as the encoded words of a mail
// header in mail code set to (the library's subject encoder: ISO-2022-JP
// in Base64, others quoted-printable). False with the reason in why for
// invalid or unconvertible text, a NUL byte or an over-long subject.
bool encode_subject(const std::string &subject, CodeSet from, CodeSet to, std::string &out,
                    std::string &why);

// Encodes a body as quoted-printable text line by line with the library's
// encoder: each input line (its line end taken off) becomes encoded lines
// joined by soft line breaks, and ends with the line end it had: CR LF (the
// canonical form) or LF, which its soft line breaks take too. A NUL byte is
// written "=00" in its place.
class QpEncoder {
  public:
    void feed(const char *data, size_t n, std::string &out);
    void finish(std::string &out);

  private:
    void encode(const std::string &text, const char *line_end, std::string &out);
    std::string line_; // the current line so far
};

} // namespace qxtools

#endif
