// Piecewise conversion of a text stream through the library's entry point.
#include "conv_stream.h"

#include <cstdio>
#include <cstring>

#include "conv_names.h"
#include "qx_codesets.h"

namespace qxtools {

namespace {

constexpr unsigned char esc = 0x1B;
// Output into JIS ends two-byte text at the end of every piece; a piece
// therefore ends after a one-byte character where one lies this close
// before the cut, so that the output does not depend on the piece size.
constexpr size_t jis_cut_window = 4096;
// The escape sequence that starts two-byte text of JIS input.
constexpr char jis_kanji_in[] = "\x1b$B";
// The library's return to one-byte text, and the ASCII one.
constexpr char jis_roman_in[] = "\x1b(J";
constexpr char jis_ascii_in[] = "\x1b(B";

bool in(unsigned c, unsigned lo, unsigned hi) { return c - lo <= hi - lo; }
// Whether the converters copy a lead byte c of code set cs on its own,
// leaving the rest of its character as it is.
bool copied_alone(CodeSet cs, unsigned c) {
    for (const qx__cs::Lead &l : qx__cs::row_of(cs).lead)
        if (l.len != 0 && l.bytes.has(c)) return l.unit < l.len;
    return false;
}
bool iso8859(CodeSet cs) { return qx__cs::row_of(cs).extras_in_controls; }
// The controls: the library carries in them the characters of the code page
// that the ISO 8859 set lacks, but in text files they are tabs, line ends
// and the like.
bool control(unsigned c) { return in(c, 0x01, 0x1F); }

} // namespace

StreamConverter::Step StreamConverter::step_jis(const unsigned char *p, size_t avail,
                                                bool *two_byte, size_t *len) const {
    unsigned c = p[0];
    *len = 1;
    if (c == esc) {
        if (avail < 2) return Step::more;
        unsigned c1 = p[1];
        if (c1 == 'K' || c1 == 'H') {
            *two_byte = c1 == 'K';
            *len = 2;
            return Step::ok;
        }
        *len = 2; // the length of an unsupported escape sequence
        if (c1 != '$' && c1 != '(') return Step::escape;
        if (avail < 3) return Step::more;
        unsigned c2 = p[2];
        if (c1 == '$' && (c2 == 'B' || c2 == '@')) {
            *two_byte = true;
        } else if (c1 == '(' && (c2 == 'B' || c2 == 'J')) {
            *two_byte = false;
        } else {
            *len = 3;
            return Step::escape;
        }
        *len = 3;
        return Step::ok;
    }
    if (c == '\n' || c == '\r') {
        *two_byte = false; // line ends close two-byte text
        return Step::ok;
    }
    if (c >= 0x80) return Step::invalid;
    if (!*two_byte) return Step::ok;
    if (!in(c, 0x21, 0x7E)) return Step::invalid;
    if (avail < 2) return Step::more;
    if (!in(p[1], 0x21, 0x7E)) return Step::invalid;
    *len = 2;
    return Step::ok;
}

StreamConverter::Step StreamConverter::step(const unsigned char *p, size_t avail, bool *two_byte,
                                            size_t *len) const {
    if (from_ == QX_CS_JIS) return step_jis(p, avail, two_byte, len);
    *len = 1;
    if (mbmaxcharlenExt(from_) == 1) return Step::ok;
    int n = avail < 8 ? static_cast<int>(avail) : 8;
    int l = mblenExt(reinterpret_cast<const char *>(p), n, from_);
    if (l < 0) return Step::invalid;
    if (static_cast<size_t>(l) > avail) return Step::more;
    // A character whose lead byte the converters copy alone (JIS X 0212 of
    // EUC-JP) has no form in the other code set of the pair.
    *len = static_cast<size_t>(l);
    if (from_ != to_ && copied_alone(from_, p[0])) return Step::no_form;
    return Step::ok;
}

bool StreamConverter::fail(Step why, uint64_t offset) {
    char text[160];
    unsigned long long at = offset;
    const char *from = code_set_label(from_);
    switch (why) {
    case Step::more:
        std::snprintf(text, sizeof text,
                      "incomplete %s character at the end of the input (byte offset %llu)", from,
                      at);
        break;
    case Step::escape:
        std::snprintf(text, sizeof text, "unsupported escape sequence at byte offset %llu", at);
        break;
    case Step::no_form:
        std::snprintf(text, sizeof text, "the character at byte offset %llu has no form in %s", at,
                      code_set_label(to_));
        break;
    default:
        std::snprintf(text, sizeof text, "invalid %s input at byte offset %llu", from, at);
        break;
    }
    error_ = text;
    return false;
}

// Converts pending_[begin, end), which starts in two-byte text when
// two_byte is set (JIS input).
bool StreamConverter::emit(size_t begin, size_t end, bool two_byte, std::string &out) {
    if (end <= begin) return true;
    const char *raw = pending_.data() + begin;
    size_t n = end - begin;
    if (from_ == to_) {
        out.append(raw, n);
        return true;
    }
    std::string src;
    if (two_byte) src = jis_kanji_in;
    src.append(raw, n);
    dst_.resize(qx__cs::bound(from_, to_, src.size()));
    convertStrExt(reinterpret_cast<const unsigned char *>(src.c_str()), from_, dst_.data(), to_);
    size_t r = std::strlen(dst_.data());
    if (iso8859(from_) && r == n) {
        // Controls of the ISO 8859 text stay controls.
        for (size_t k = 0; k < n; ++k)
            if (control(static_cast<unsigned char>(src[k]))) dst_[k] = src[k];
    }
    if (iso8859(to_) && r == n) {
        // A code-page character that the entry point puts into a control
        // has no form in ISO 8859.
        size_t kept = 0;
        for (size_t k = 0; k < n; ++k) {
            unsigned d = static_cast<unsigned char>(dst_[k]);
            if (control(d) && dst_[k] != src[k]) {
                if (!options_.drop_invalid) {
                    out.append(dst_.data(), kept);
                    return fail(Step::no_form, offset_ + begin + k);
                }
                dropped_ = true;
                continue;
            }
            dst_[kept++] = dst_[k];
        }
        r = kept;
    }
    if (to_ == QX_CS_JIS && options_.ascii_roman) {
        // Escape sequences come whole out of one conversion.
        std::string text(dst_.data(), r);
        for (size_t at = 0; (at = text.find(jis_roman_in, at)) != std::string::npos; at += 3)
            text.replace(at, 3, jis_ascii_in);
        out += text;
        return true;
    }
    out.append(dst_.data(), r);
    return true;
}

bool StreamConverter::run(bool eof, std::string &out) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pending_.data());
    size_t n = pending_.size();
    size_t i = 0;
    size_t segment = 0; // start of the text since the last NUL
    bool segment_mode = two_byte_;
    bool mode = two_byte_;
    size_t last_single = 0; // just after the last one-byte character
    Step fault = Step::ok;
    while (i < n) {
        if (p[i] == 0) {
            if (mode) {
                fault = Step::invalid;
                break;
            }
            if (!emit(segment, i, segment_mode, out)) return false;
            out.push_back('\0');
            segment = last_single = ++i;
            segment_mode = mode;
            continue;
        }
        size_t len = 1;
        Step s = step(p + i, n - i, &mode, &len);
        if (s != Step::ok && s != Step::more && options_.drop_invalid) {
            // Drop the character (an invalid byte, a whole character without
            // a form, an escape sequence with what it selects) and go on.
            if (!emit(segment, i, segment_mode, out)) return false;
            i += s == Step::invalid ? 1 : len;
            segment = last_single = i;
            segment_mode = mode;
            dropped_ = true;
            continue;
        }
        if (s != Step::ok) {
            fault = s;
            break;
        }
        i += len;
        if (len == 1 && p[i - 1] < 0x80) last_single = i;
    }
    if (fault == Step::more && !eof) fault = Step::ok; // wait for the rest
    size_t cut = i;
    if (fault == Step::ok && !eof && to_ == QX_CS_JIS && from_ != QX_CS_JIS &&
        cut - last_single <= jis_cut_window)
        cut = last_single;
    if (!emit(segment, cut, segment_mode, out)) return false;
    if (fault != Step::ok) return fail(fault, offset_ + i);
    pending_.erase(0, cut);
    offset_ += cut;
    two_byte_ = mode;
    return true;
}

bool StreamConverter::feed(const unsigned char *data, size_t n, std::string &out) {
    pending_.append(reinterpret_cast<const char *>(data), n);
    return run(false, out);
}

bool StreamConverter::finish(std::string &out) { return run(true, out); }

} // namespace qxtools
