// Conversion into and out of UTF-8 through the C library's iconv(3): the
// library converts only between its own code sets.
#ifndef QX_TOOLS_CONV_ICONV_H
#define QX_TOOLS_CONV_ICONV_H

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qx/qxmbutil.h"

namespace qxtools {

// Converts a stream of text from one code set into another with iconv, as
// it arrives; a character cut at the end of a piece waits for the next one.
class IconvStage {
  public:
    // from and to are code sets of the library or QX_CS_UTF8 (the iconv
    // names come from conv_names); drop_invalid drops what cannot be
    // converted and goes on.
    IconvStage(CodeSet from, CodeSet to, bool drop_invalid);
    ~IconvStage();
    IconvStage(const IconvStage &) = delete;
    IconvStage &operator=(const IconvStage &) = delete;

    // As StreamConverter: false on a fault, with error() telling why and
    // where; the text before the fault has been appended.
    bool feed(const char *data, size_t n, std::string &out);
    bool finish(std::string &out);

    const std::string &error() const { return error_; }
    bool dropped() const { return dropped_; }

  private:
    bool run(bool eof, std::string &out);
    size_t char_length(const unsigned char *p, size_t avail) const;

    CodeSet from_, to_;
    bool drop_invalid_;
    bool dropped_ = false;
    iconv_t cd_;
    std::string pending_;
    uint64_t offset_ = 0; // input offset of pending_[0]
    std::string error_;
};

} // namespace qxtools

#endif
