// Conversion of a stream of text in pieces of bounded size.
#ifndef QX_TOOLS_CONV_STREAM_H
#define QX_TOOLS_CONV_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qx/qxmbutil.h"

namespace qxtools {

// Converts text from one code set into another as it arrives. Each piece
// is checked character by character in its source code set and handed to
// the library's conversion entry point; a character cut at the end of a
// piece waits for the next one. NUL bytes pass through unchanged.
class StreamConverter {
  public:
    struct Options {
        // Drop characters that are invalid or have no form in the target,
        // and go on (a character cut off by the end stays an error).
        bool drop_invalid = false;
        // ISO-2022-JP output returns to one-byte text with ESC ( B (ASCII)
        // instead of the library's ESC ( J (JIS X 0201 Roman).
        bool ascii_roman = false;
    };

    // from and to must be a pair that pair_supported accepts.
    StreamConverter(CodeSet from, CodeSet to) : from_(from), to_(to) {}
    StreamConverter(CodeSet from, CodeSet to, Options options)
        : from_(from), to_(to), options_(options) {}

    // Converts the next n bytes of the input, appending the result to out.
    // False on input that is not valid text of the source code set or that
    // the target cannot hold; error() then tells why and where. The text
    // before the fault has been appended.
    bool feed(const unsigned char *data, size_t n, std::string &out);
    // Converts what is left at the end of the input; false as feed (a
    // character cut off by the end is invalid).
    bool finish(std::string &out);

    const std::string &error() const { return error_; }
    // Whether characters were dropped (Options::drop_invalid).
    bool dropped() const { return dropped_; }

  private:
    enum class Step { ok, more, invalid, escape, no_form };

    bool run(bool eof, std::string &out);
    Step step(const unsigned char *p, size_t avail, bool *two_byte, size_t *len) const;
    Step step_jis(const unsigned char *p, size_t avail, bool *two_byte, size_t *len) const;
    bool emit(size_t begin, size_t end, bool two_byte, std::string &out);
    bool fail(Step why, uint64_t offset);

    CodeSet from_;
    CodeSet to_;
    Options options_;
    bool dropped_ = false;
    std::string pending_;   // input not yet converted
    uint64_t offset_ = 0;   // input offset of pending_[0]
    bool two_byte_ = false; // JIS input: pending_ starts inside two-byte text
    std::string error_;
    std::vector<char> dst_; // the entry point's output
};

} // namespace qxtools

#endif
