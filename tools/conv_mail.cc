// Subject and body encodings for mail through the library's MIME functions.
#include "conv_mail.h"

#include <cstring>
#include <vector>

#include "conv_names.h"
#include "conv_stream.h"

namespace qxtools {

namespace {

// A line without line end longer than this is encoded in pieces.
constexpr size_t qp_piece = 4096;
// The library's soft line break, and the one written: "=" and a line feed.
constexpr char lib_soft_break[] = "=\n\r";
constexpr char soft_break[] = "=\n";

bool ends_with(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Runs text through a converter from -> to; false with the reason.
bool convert_all(const std::string &text, CodeSet from, CodeSet to, std::string &out,
                 std::string &why) {
    StreamConverter conv(from, to);
    if (!conv.feed(reinterpret_cast<const unsigned char *>(text.data()), text.size(), out) ||
        !conv.finish(out)) {
        why = conv.error();
        return false;
    }
    return true;
}

} // namespace

bool encode_subject(const std::string &subject, CodeSet from, CodeSet to, std::string &out,
                    std::string &why) {
    if (subject.size() > max_subject) {
        why = "the subject is longer than " + std::to_string(max_subject) + " bytes";
        return false;
    }
    if (subject.find('\0') != std::string::npos) {
        why = "the subject holds a NUL byte";
        return false;
    }
    // The encoder cuts its source into pieces of whole characters, and JIS
    // characters depend on the escapes before them: JIS text is taken as
    // EUC-JP. The native code set is made the subject's (below), as the
    // cut may follow it.
    CodeSet src_cs = from == QX_CS_JIS ? QX_CS_EUC : from;
    std::string text;
    if (!convert_all(subject, from, src_cs, text, why)) return false;
    if (src_cs != to) {
        if (!pair_supported(src_cs, to)) {
            why = std::string("no conversion from ") + code_set_label(from) + " to " +
                  code_set_label(to);
            return false;
        }
        std::string check;
        if (!convert_all(text, src_cs, to, check, why)) return false;
    }
    InitMbutilExt(src_cs);
    std::vector<char> dst(160 * text.size() + 256);
    convertSubjectForMail(dst.data(), text.c_str(), to, src_cs);
    out = dst.data();
    return true;
}

void QpEncoder::encode(const std::string &text, bool line_end, std::string &out) {
    std::string enc;
    std::vector<char> dst;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nul = text.find('\0', start);
        size_t stop = nul == std::string::npos ? text.size() : nul;
        std::string part = text.substr(start, stop - start);
        dst.assign(4 * part.size() + 1, '\0');
        convertToQuotedPrintable(dst.data(), reinterpret_cast<const unsigned char *>(part.c_str()));
        for (const char *p = dst.data(); *p != '\0'; ++p) {
            if (std::strncmp(p, lib_soft_break, 3) == 0) {
                enc += soft_break;
                p += 2;
            } else {
                enc += *p;
            }
        }
        if (nul == std::string::npos) break;
        if (!ends_with(enc, soft_break) && !enc.empty()) enc += soft_break;
        enc += "=00";
        enc += soft_break;
        start = nul + 1;
    }
    if (line_end) {
        if (ends_with(enc, soft_break)) enc.resize(enc.size() - 2);
        enc += '\n';
    } else if (!enc.empty() && !ends_with(enc, soft_break)) {
        enc += soft_break;
    }
    out += enc;
}

void QpEncoder::feed(const char *data, size_t n, std::string &out) {
    const char *end = data + n;
    while (data < end) {
        const char *lf = static_cast<const char *>(std::memchr(data, '\n', end - data));
        const char *stop = lf != nullptr ? lf : end;
        line_.append(data, stop);
        data = stop;
        if (lf != nullptr) {
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            encode(line_, true, out);
            line_.clear();
            ++data;
        } else if (line_.size() > qp_piece) {
            encode(line_, false, out);
            line_.clear();
        }
    }
}

void QpEncoder::finish(std::string &out) {
    if (line_.empty()) return;
    std::string last;
    last.swap(line_);
    encode(last, false, out);
    // The input ended without a line end: so does the output.
    if (ends_with(out, soft_break)) out.resize(out.size() - 2);
}

} // namespace qxtools
