// The Japanese encoding of a text, as qxconv --detect names it.
#ifndef QX_TOOLS_CONV_DETECT_H
#define QX_TOOLS_CONV_DETECT_H

#include <cstddef>
#include <string>

namespace qxtools {

// The most bytes of an input that detection looks at.
constexpr size_t detect_sample = 1 << 20;

// Names the encoding of sample (the first bytes of a text; complete when
// whole is set): "ISO-2022-JP", "EUC-JP", "Shift_JIS", "EUC-JP or
// Shift_JIS" or "none" (7-bit text, any of them); null when the text is not
// Japanese. The library's detection names the candidate; a candidate counts
// only when the whole sample is valid in it and each two-byte character
// lies in a row of JIS X 0208 that holds characters (or an extension the
// library converts).
const char *japanese_encoding(const std::string &sample, bool whole);

} // namespace qxtools

#endif
