// UTF-8 conversion of qxconv through iconv(3).
#include "conv_iconv.h"

#include <cerrno>
#include <cstdio>

#include "conv_names.h"

namespace qxtools {

namespace {

// Unconverted input collects in pending_, and run pushes it through iconv, appends the result and
// erases the bytes used, so a character cut at the end of a piece stays in front for the next
// call. offset_ grows by each erased length, which keeps reported positions relative to the whole
// input. finish runs the same loop with eof set: a leftover partial character then becomes an
// error, and the closing shift state is written. It belongs after the last feed.
const iconv_t no_cd = reinterpret_cast<iconv_t>(-1);

// The length of the UTF-8 character at p, or 0 when the bytes are not one
// (a cut character counts as its full length).
size_t utf8_length(const unsigned char *p, size_t avail) {
    unsigned c = p[0];
    // 0xC0 and 0xC1 could begin only overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
    // both give 0. With E3 81 and avail 2 the result is 3, longer than what is there.
    size_t n = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    for (size_t k = 1; k < n && k < avail; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return n;
}

} // namespace

// A failed iconv_open leaves no_cd in cd_, which run reports on the first feed or finish.
IconvStage::IconvStage(CodeSet from, CodeSet to, bool drop_invalid)
    : from_(from), to_(to), drop_invalid_(drop_invalid),
      cd_(iconv_open(iconv_name(to), iconv_name(from))) {}

IconvStage::~IconvStage() {
    if (cd_ != no_cd) iconv_close(cd_);
}

size_t IconvStage::char_length(const unsigned char *p, size_t avail) const {
    if (from_ == QX_CS_UTF8) return utf8_length(p, avail);
    int n =
        mblenExt(reinterpret_cast<const char *>(p), avail < 8 ? static_cast<int>(avail) : 8, from_);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool IconvStage::run(bool eof, std::string &out) {
    if (cd_ == no_cd) {
        error_ = std::string("the C library cannot convert ") + code_set_label(from_) + " to " +
                 code_set_label(to_);
        return false;
    }
    char buf[16384];
    char *in = pending_.data();
    size_t left = pending_.size();
    bool ok = true;
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd_, &in, &left, &dst, &room);
        // errno is saved at once, as the append below may change it.
        int err = errno;
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        const unsigned char *at = reinterpret_cast<const unsigned char *>(in);
        size_t len = char_length(at, left);
        unsigned long long where = offset_ + (pending_.size() - left);
        if (err == EINVAL && !eof) break; // the rest comes with the next piece
        if (drop_invalid_ && err == EILSEQ) {
            // EILSEQ is taken for malformed bytes and for whole characters the target lacks. The
            // latter are skipped at their length; with length 0, or one running past the input, a
            // single byte goes, so the loop still advances.
            size_t skip = len == 0 || len > left ? 1 : len;
            in += skip;
            left -= skip;
            dropped_ = true;
            continue;
        }
        char text[160];
        if (err == EINVAL)
            std::snprintf(text, sizeof text,
                          "incomplete %s character at the end of the input (byte offset %llu)",
                          code_set_label(from_), where);
        else if (len == 0)
            std::snprintf(text, sizeof text, "invalid %s input at byte offset %llu",
                          code_set_label(from_), where);
        else
            std::snprintf(text, sizeof text,
                          "the character at byte offset %llu of the %s text has no form in %s",
                          where, code_set_label(from_), code_set_label(to_));
        error_ = text;
        ok = false;
        break;
    }
    size_t used = pending_.size() - left;
    pending_.erase(0, used);
    offset_ += used;
    if (ok && eof) {
        char *dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room); // the closing shift state
        out.append(buf, static_cast<size_t>(dst - buf));
    }
    return ok;
}

bool IconvStage::feed(const char *data, size_t n, std::string &out) {
    pending_.append(data, n);
    return run(false, out);
}

bool IconvStage::finish(std::string &out) { return run(true, out); }

} // namespace qxtools
