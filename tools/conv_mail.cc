// Subject and body encodings for mail through the library's MIME functions.
#include "conv_mail.h"

#include <cstdio>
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

// Appends the library's encoding of a line (or of a piece of one, when
// line_end is null), its soft line breaks written "=" and line_end (or LF),
// and then line_end, or a soft line break after a piece.
void finish_line(const std::string &encoded, const char *line_end, std::string &out) {
    std::string enc;
    const char *br = line_end != nullptr ? line_end : "\n";
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, lib_soft_break) == 0) {
            enc += '=';
            enc += br;
            i += 2;
        } else {
            enc += encoded[i];
        }
    }
    std::string soft = std::string("=") + br;
    if (line_end != nullptr) {
        if (ends_with(enc, soft.c_str())) enc.resize(enc.size() - soft.size());
        enc += line_end;
    } else if (!enc.empty() && !ends_with(enc, soft.c_str())) {
        enc += soft;
    }
    out += enc;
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

// The library's encoder takes a C string: a NUL byte of the line stands in
// it as a byte value the line does not hold, which the encoder writes as
// "=XX" like a NUL's "=00", so that the soft line breaks fall alike.
void QpEncoder::encode(const std::string &text, const char *line_end, std::string &out) {
    std::string src = text;
    if (src.find('\0') != std::string::npos) {
        bool used[256] = {false};
        for (unsigned char c : src)
            used[c] = true;
        unsigned stand_in = 0x80;
        while (stand_in < 0x100 && used[stand_in])
            ++stand_in;
        if (stand_in == 0x100) {
            // Every high byte is taken: encode the parts apart.
            size_t nul = src.find('\0');
            encode(src.substr(0, nul), nullptr, out);
            out += "=00";
            out += soft_break;
            encode(src.substr(nul + 1), line_end, out);
            return;
        }
        for (char &c : src)
            if (c == '\0') c = static_cast<char>(stand_in);
        std::vector<char> dst(4 * src.size() + 1, '\0');
        convertToQuotedPrintable(dst.data(), reinterpret_cast<const unsigned char *>(src.c_str()));
        char hex[4];
        std::snprintf(hex, sizeof hex, "=%02X", stand_in);
        std::string enc = dst.data();
        for (size_t at = 0; (at = enc.find(hex, at)) != std::string::npos; at += 3)
            enc.replace(at, 3, "=00");
        finish_line(enc, line_end, out);
        return;
    }
    std::vector<char> dst(4 * src.size() + 1, '\0');
    convertToQuotedPrintable(dst.data(), reinterpret_cast<const unsigned char *>(src.c_str()));
    finish_line(dst.data(), line_end, out);
}

void QpEncoder::feed(const char *data, size_t n, std::string &out) {
    const char *end = data + n;
    while (data < end) {
        const char *lf = static_cast<const char *>(std::memchr(data, '\n', end - data));
        const char *stop = lf != nullptr ? lf : end;
        line_.append(data, stop);
        data = stop;
        if (lf != nullptr) {
            bool crlf = !line_.empty() && line_.back() == '\r';
            if (crlf) line_.pop_back();
            encode(line_, crlf ? "\r\n" : "\n", out);
            line_.clear();
            ++data;
        } else if (line_.size() > qp_piece && line_.back() != '\r') {
            // A CR at the end may begin a CR LF line end.
            encode(line_, nullptr, out);
            line_.clear();
        }
    }
}

void QpEncoder::finish(std::string &out) {
    if (line_.empty()) return;
    std::string last;
    last.swap(line_);
    encode(last, nullptr, out);
    // The input ended without a line end: so does the output.
    if (ends_with(out, soft_break)) out.resize(out.size() - 2);
}

} // namespace qxtools
