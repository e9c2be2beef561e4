// MIME charset names, quoted-printable text and encoded-word subjects; what
// the encoders write is read back by Python's quopri and email.header.
#include <string>
#include <vector>

#include "mime_internal.h"
#include "qx_alloc.h"
#include "reader_util.h"
#include "text_test_util.h"

namespace {

using qxtest::Exact;
using qxtest::Guarded;
using qxtest::TempFile;

// Checks the conversions between code set numbers and MIME charset names, the quoted-printable
// encoder and decoder, and the writers of encoded mail subjects. The tests reach the converters
// mostly through small wrappers that copy the input into a heap block of its exact size, put the
// output between guard bytes and check the returned pointer before handing back a string. Those
// strings are then compared with fixed bytes, split into encoded words by a small parser here, or
// written to files that a Python program decodes, so python3 must be on the path. The tests do not
// depend on one another.
const unsigned char *u(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

TEST(MimeNames, CharsetsAndCodeSets) {
    struct Row {
        const char *name;
        CodeSet cs;
    };
    // Code set 0 is the answer for iso-8859-1 and also for names without a match, such as "utf-8",
    // the empty name or "iso-8859-" with its number cut off. Letter case does not matter: both
    // spellings of iso-2022-jp give 3.
    const Row recognised[] = {
        {"ISO-2022-JP", 3},
        {"iso-2022-jp", 3},
        {"iso-8859-1", 0},
        {"utf-8", 0},
        {"us-ascii", 0},
        {"", 0},
        {"iso-2022-cn-ext", 7},
        {"ISO-2022-CN-BG5", 9},
        {"iso-2022-kr", 12},
        {"iso-8859-10", 22},
        {"CP-1258", 30},
        {"gb2312", 7},
        {"big5", 9},
        {"euc-kr", 13},
        {"iso-8859-", 0},
    };
    for (const Row &r : recognised)
        EXPECT_EQ(mbGetMIMECodeSet(r.name), r.cs) << r.name;
    EXPECT_EQ(mbGetMIMECodeSet(nullptr), 0);

    // The way back is many to one. Code sets 0, 1, 4 and 5 and the out-of-range values 65 and -1
    // are all written as iso-8859-1, so a caller cannot tell from the name that a number was
    // unknown.
    const Row produced[] = {
        {"iso-8859-1", 0},   {"iso-8859-1", 4}, {"iso-8859-1", 5}, {"iso-8859-1", 1},
        {"iso-2022-jp", 3},  {"gb2312", 7},     {"euc-cn", 8},     {"big5", 9},
        {"euc-tw", 10},      {"euc-kr", 13},    {"johab", 12},     {"iso-8859-2", 14},
        {"iso-8859-10", 22}, {"cp-1250", 23},   {"cp-1258", 30},   {"iso-8859-1", 65},
        {"iso-8859-1", -1},
    };
    for (const Row &r : produced)
        EXPECT_STREQ(mbGetMIMECharset(r.cs), r.name) << r.cs;
    // Every name written reads back as its code set.
    for (CodeSet cs = 3; cs <= 30; ++cs)
        if (cs != 4 && cs != 5 && cs != 6) {
            // 4 and 5 have to be skipped because they are written as iso-8859-1, which reads back
            // as 0.
            EXPECT_EQ(mbGetMIMECodeSet(mbGetMIMECharset(cs)), cs) << cs;
        }
}

TEST(MimeNames, MailAndDataCodeSets) {
    // Pairs of the code set of the text and the one expected for mail. The Japanese sets 3 to 6
    // all become 3, the Windows sets 23 and 24 become 14 and 17, and numbers outside the known
    // range, such as 31 or -1, fall back to 0.
    const CodeSet mail[][2] = {{3, 3}, {4, 3},   {5, 3},   {6, 3},   {23, 14}, {24, 17},
                               {7, 7}, {13, 13}, {14, 14}, {22, 22}, {25, 25}, {30, 30},
                               {0, 0}, {1, 0},   {2, 0},   {31, 0},  {65, 0},  {-1, 0}};
    for (const auto &m : mail)
        EXPECT_EQ(mbGetCodeSetForMail(m[0]), m[1]) << m[0];
    // Two arguments, then the expected result. The second argument wins only for certain pairs;
    // otherwise the first is kept, even when it is -1. The choice is not the same for related
    // sets: 7 with 10 gives 10, but 8 with 10 stays 8.
    const CodeSet data[][3] = {{4, 5, 5},    {4, 9, 4},  {17, 24, 24}, {24, 17, 17}, {0, 5, 0},
                               {7, 10, 10},  {8, 9, 9},  {8, 10, 8},   {11, 13, 13}, {13, 12, 12},
                               {14, 23, 14}, {4, -1, 4}, {-1, 4, -1}};
    for (const auto &d : data)
        EXPECT_EQ(mbGetCodeSetForData(d[0], d[1]), d[2]) << d[0] << "," << d[1];
    EXPECT_STREQ(getTransferEncodingFromCodeSet(3), "7bit");
    EXPECT_STREQ(getTransferEncodingFromCodeSet(4), "8bit");
    EXPECT_STREQ(getTransferEncodingFromCodeSet(0), "8bit");
}

// Encodes s into a buffer of the documented size between guard bytes.
std::string encode_qp(const std::string &s) {
    Exact src(s);
    // Four bytes for each input byte cover the worst case, where every byte becomes a
    // three-character escape. The spare one pays for soft breaks, which add three characters after
    // at least 50, and the final 1 is for the terminator.
    Guarded dst(4 * s.size() + 1);
    EXPECT_EQ(convertToQuotedPrintable(dst.get(), u(src.get())), dst.get());
    EXPECT_TRUE(dst.guards_intact());
    return dst.get();
}

std::string decode_qp(const std::string &s) {
    Exact src(s);
    // Decoding never makes text longer, so the input length plus the terminator is enough.
    Guarded dst(s.size() + 1);
    EXPECT_EQ(convertFromQuotedPrintable(dst.get(), u(src.get())), dst.get());
    EXPECT_TRUE(dst.guards_intact()) << s;
    return dst.get();
}

TEST(QuotedPrintable, Encoding) {
    EXPECT_EQ(encode_qp("a b="), "a=20b=3D");
    // The break is written as soon as the line holds 50 characters, even when no text follows. 49
    // characters therefore stay without a break, and 50 end in one.
    EXPECT_EQ(encode_qp(std::string(50, 'x')), std::string(50, 'x') + "=\n\r");
    EXPECT_EQ(encode_qp(std::string(49, 'x')), std::string(49, 'x'));
    EXPECT_EQ(encode_qp(""), "");
    EXPECT_EQ(encode_qp("\t\r\n\x7F\x80\xFF~!"), "=09=0D=0A=7F=80=FF~!");
    // 48 characters, then an escape: the break follows the whole escape.
    EXPECT_EQ(encode_qp(std::string(48, 'x') + "=y"), std::string(48, 'x') + "=3D=\n\ry");
    // dst starts out as "abc" so that the empty result proves a terminator was written for a null
    // source. A null destination is handed back as null.
    char dst[4] = "abc";
    EXPECT_STREQ(convertToQuotedPrintable(dst, nullptr), "");
    EXPECT_EQ(convertToQuotedPrintable(nullptr, u("a")), nullptr);
}

// Bodies read back by Python's quopri. Its soft line break is "=" CR LF,
// where this writer puts "=" LF CR: given as written, quopri keeps the CR
// of every soft break, so the writer's breaks are checked for their exact
// bytes and handed over in the order RFC 2045 gives.
TEST(QuotedPrintable, ReadBackByQuopri) {
    // Lengths 75, 76 and 77 lie around the line limit of quoted-printable. The bodies ending in
    // blanks matter because a decoder drops literal white space at the end of a line, so the text
    // survives only if those blanks are escaped.
    std::vector<std::string> bodies = {
        "",
        "plain",
        std::string(75, 'a') + "\n" + std::string(76, 'b') + "\n" + std::string(77, 'c'),
        "ends with =",
        "ends with space ",
        "tab\tand =20 text =\n",
        "line one  \r\nline two\t\r\n",
    };
    std::string high;
    // Starts at 1, since a zero byte would end the C string the encoder reads.
    for (int c = 1; c < 256; ++c)
        high += static_cast<char>(c);
    bodies.push_back(high + high);
    for (const std::string &body : bodies) {
        std::string qp = encode_qp(body);
        std::string rfc;
        size_t pos = 0, stretch = 0;
        // "=\n\r" can only be a soft break here: an equals sign of the body is written as "=3D"
        // and its line ends as "=0A" and "=0D". Stepping by 3 puts pos at the start of the next
        // stretch.
        for (size_t brk; (brk = qp.find("=\n\r", pos)) != std::string::npos; pos = brk + 3) {
            stretch = brk - pos;
            // A stretch ends at the first point where it has 50 characters or more. 49 plain
            // characters followed by an escape give 49 + 3 = 52, the longest possible.
            EXPECT_GE(stretch, 50u) << body;
            EXPECT_LE(stretch, 52u) << body;
            rfc += qp.substr(pos, brk - pos) + "=\r\n";
        }
        // The tail after the last break must be shorter than 50, or it would have been given a
        // break of its own. It is empty when the text ends in a break.
        EXPECT_LT(qp.size() - pos, 50u) << body;
        rfc += qp.substr(pos);
        EXPECT_EQ(qp.find_first_of("\t "), std::string::npos);
        TempFile in(rfc), want(body);
        // The comparison is made inside Python because the bodies hold arbitrary bytes. Error
        // output is collected together with standard output, so a traceback also fails the check
        // for "ok".
        qxtest::Run r = qxtest::python("import quopri, sys\n"
                                       "got = quopri.decodestring(open(sys.argv[1], 'rb').read())\n"
                                       "want = open(sys.argv[2], 'rb').read()\n"
                                       "print('ok' if got == want else 'DIFF %r' % got)\n",
                                       {&in, &want});
        EXPECT_EQ(r.out, "ok\n") << body;
    }
}

TEST(QuotedPrintable, DecodingOneLine) {
    struct Row {
        const char *in, *out;
    };
    // A line end without "=" before it stops the decoder, so "ab\rcd" gives "ab", while "=" before
    // a line end joins the lines. When no hex digit follows, the "=" is kept, as in "=ZZ"; after a
    // single hex digit it is dropped and the digit stays, so "=4Z" gives "4Z". Raw control bytes
    // and bytes from 0x7F up are left out, except for the tab and a byte right after a kept "=".
    const Row rows[] = {
        {"a=3Db=3d\nc", "a=b="},
        {"=ZZ", "=ZZ"},
        {"=4Z", "4Z"},
        {"=4", "4"},
        {"=4\nx", "4"},
        {"=", ""},
        {"ab=", "ab"},
        {"ab=\ncd", "abcd"},
        {"ab=\n\rcd", "abcd"}, // the soft break this library writes
        {"ab=\r\ncd", "abcd"},
        {"ab=\rcd", "abcd"},
        {"ab\rcd", "ab"},
        {"=41=42=43", "ABC"},
        {"=e9=E9", "\xE9\xE9"},
        {"tab\there ~", "tab\there ~"},
        {"\x01x\x80y\xFFz\x7F", "xyz"},
        {"=\x80x", "=\x80x"},
        {"= x", "= x"},
        {"", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(decode_qp(r.in), r.out) << r.in;
    char dst[4] = "abc";
    EXPECT_STREQ(convertFromQuotedPrintable(dst, nullptr), "");
    EXPECT_EQ(convertFromQuotedPrintable(nullptr, u("a")), nullptr);
}

TEST(QuotedPrintable, DecodesWhatItWrites) {
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int c = 1; c < 256; ++c)
            all += static_cast<char>(c);
    // The round trip holds only because the encoder escapes the line ends of the text: a raw one
    // would make the decoder stop there.
    EXPECT_EQ(decode_qp(encode_qp(all)), all);
}

struct Word {
    // Position of the opening "=?" in the header, and the length up to and including the closing
    // "?=".
    size_t at, len;
    std::string charset, text; // encoded text
};

// The encoded words of a header, in order; *rest gets what lies between
// them.
std::vector<Word> words_of(const std::string &h, std::string *rest) {
    std::vector<Word> out;
    size_t pos = 0;
    for (size_t at; (at = h.find("=?", pos)) != std::string::npos;) {
        size_t q1 = h.find('?', at + 2);
        // The bounds test has to come before h[q1 + 2] is read. Only the upper-case letters B and
        // Q are accepted as the encoding.
        if (q1 == std::string::npos || q1 + 2 >= h.size() || h[q1 + 2] != '?' ||
            (h[q1 + 1] != 'B' && h[q1 + 1] != 'Q'))
            break;
        // The search starts behind the "?" that follows the encoding letter. One character
        // earlier, quoted text beginning with an escape would match at once: in "?Q?=3D" the "?="
        // is not the end of the word.
        size_t end = h.find("?=", q1 + 3);
        // White space inside a word makes it malformed. The loop then stops without moving pos, so
        // the unread remainder, "=?" included, lands in *rest, where expect_words_fit finds it.
        if (end == std::string::npos || h.find_first_of(" \t\n\r", at) < end) break;
        rest->append(h, pos, at - pos);
        // For "Re: =?x?B?Gw==?=" at is 4, q1 is 7 and end is 14, which gives length 16 - 4 = 12,
        // charset "x" and text "Gw==".
        out.push_back(
            {at, end + 2 - at, h.substr(at + 2, q1 - at - 2), h.substr(q1 + 3, end - q1 - 3)});
        pos = end + 2;
    }
    rest->append(h, pos, std::string::npos);
    return out;
}

// Encoded words of a header: each at most 75 characters and well formed.
void expect_words_fit(const std::string &header) {
    // Filled by words_of before the first word is looked at. A header without encoded words
    // passes, provided it has no stray word marks.
    std::string rest;
    for (const Word &w : words_of(header, &rest))
        EXPECT_LE(w.len, 75u) << header.substr(w.at, w.len);
    // Nothing that looks like the start or end of a word is left over.
    EXPECT_EQ(rest.find("=?"), std::string::npos) << header;
    EXPECT_EQ(rest.find("?="), std::string::npos) << header;
}

std::string subject_b64(const std::string &jis, const char *name) {
    Exact src(jis);
    // Room for a separate word per input byte and one more. A word with four Base64 characters and
    // its fold takes the name plus 14, within the 18 allowed. For "a\x1B" and the name "x" this
    // makes 19 * 3 = 57 bytes.
    size_t size = (std::strlen(name) + 18) * (jis.size() + 1);
    Guarded dst(size);
    char *end = convertSubjectToBase64(dst.get(), u(src.get()), name);
    EXPECT_TRUE(dst.guards_intact());
    std::string out = dst.get();
    // The return value depends on the text: without an escape character it is dst itself,
    // otherwise it points to the terminator of what was written.
    if (jis.find('\x1B') == std::string::npos)
        EXPECT_EQ(end, dst.get());
    else
        EXPECT_EQ(end, dst.get() + out.size());
    return out;
}

TEST(Subject, Base64Words) {
    // ASCII before the first escape stays as it is. The first word decodes to ESC $ B and the
    // character, the second to ESC $ B again followed by ESC ( B, so the second word selects the
    // character set anew instead of relying on the first.
    EXPECT_EQ(subject_b64("Re: \x1B$B\x30\x21\x1B(B", "ISO-2022-JP"),
              "Re: =?ISO-2022-JP?B?GyRCMCE=?=\n \t=?ISO-2022-JP?B?GyRCGyhC?=");
    EXPECT_EQ(subject_b64("no escape", "ISO-2022-JP"), "no escape");
    EXPECT_EQ(subject_b64("", "ISO-2022-JP"), "");
    // Escapes cut short at the end.
    EXPECT_EQ(subject_b64("a\x1B", "x"), "a=?x?B?Gw==?=");
    EXPECT_EQ(subject_b64("\x1B$", "x"), "=?x?B?GyQ=?=");
    char dst[4] = "abc";
    EXPECT_STREQ(convertSubjectToBase64(dst, nullptr, "x"), "");
    EXPECT_EQ(convertSubjectToBase64(nullptr, u("a"), "x"), nullptr);
}

// The subject as a reader sees it: Python's email.header joins the encoded
// words and the text must equal the original, decoded with `codec`.
void expect_reader_sees(const std::string &header, const std::string &original, const char *codec,
                        bool fold = false) {
    // python() passes nothing but files to the program, so the codec name travels in a file as
    // well.
    TempFile h(header), o(original), c(codec);
    // Reading the header as ASCII makes any raw high byte an error. With fold set, both sides go
    // through NFKC, which maps half-width and full-width katakana to the same characters.
    qxtest::Run r =
        qxtest::python("import sys, unicodedata\n"
                       "from email.header import decode_header\n"
                       "hdr = open(sys.argv[1], 'rb').read().decode('ascii')\n"
                       "orig = open(sys.argv[2], 'rb').read()\n"
                       "codec = open(sys.argv[3]).read()\n"
                       "text = ''\n"
                       "for part, cs in decode_header(hdr):\n"
                       "    if isinstance(part, bytes):\n"
                       "        part = part.decode(cs if cs else 'ascii')\n"
                       "    text += part\n"
                       "want = orig.decode(codec)\n"
                       "if " +
                           std::string(fold ? "True" : "False") +
                           ":\n"
                           "    text, want = unicodedata.normalize('NFKC', text), "
                           "unicodedata.normalize('NFKC', want)\n"
                           "print('ok' if text == want else 'DIFF %r %r' % (text, want))\n",
                       {&h, &o, &c});
    EXPECT_EQ(r.out, "ok\n") << header;
}

TEST(Subject, LongJapaneseWordsBreakBetweenCharacters) {
    // Two-byte JIS text long enough for several line-length breaks, at
    // every alignment of the characters against the Base64 groups.
    std::string kanji;
    // The second byte differs for each of the 40 characters, so a lost, repeated or swapped one
    // changes the decoded text. Both bytes stay within the 7-bit JIS range: 0x30 to 0x3F and 0x21
    // to 0x48.
    for (int i = 0; i < 40; ++i) {
        kanji += static_cast<char>(0x30 + i % 16);
        kanji += static_cast<char>(0x21 + i);
    }
    for (size_t prefix = 0; prefix < 4; ++prefix) {
        std::string ascii(prefix, 'R');
        std::string jis = ascii + "\x1B$B" + kanji + "\x1B(B";
        std::string out = subject_b64(jis, "iso-2022-jp");
        expect_words_fit(out);
        expect_reader_sees(out, jis, "iso-2022-jp");
    }
}

TEST(Subject, WordsFitForEveryNameLength) {
    std::string jis = "\x1B$B";
    for (int i = 0; i < 60; ++i)
        jis += "\x30\x21";
    jis += "\x1B(Bend";
    for (size_t len = 1; len <= 24; ++len) {
        // Builds a name of exactly len characters: 3 gives "iso", 13 gives "iso-2022-jpxx". The
        // frame of a word costs the name plus 7, so out of 75 characters a 1-character name leaves
        // 67, or 16 Base64 groups, and a 24-character name leaves 44, or 11 groups. Most of these
        // names are no real charset, so only the form is checked, not the decoded text.
        std::string name = "iso-2022-jp" + std::string(len > 11 ? len - 11 : 0, 'x');
        name.resize(len, 'x');
        expect_words_fit(subject_b64(jis, name.c_str()));
    }
}

std::string subject_for_mail(const std::string &s, CodeSet to, CodeSet from) {
    Exact src(s);
    Guarded dst(160 * s.size() + 256);
    // Unlike convertSubjectToBase64, this returns dst and not the end of the text.
    EXPECT_EQ(convertSubjectForMail(dst.get(), src.get(), to, from), dst.get());
    EXPECT_TRUE(dst.guards_intact());
    return dst.get();
}

TEST(Subject, ForMailInQuotedPrintable) {
    // Plain ASCII is wrapped in a word here too, but an empty subject stays empty rather than
    // becoming a word without text.
    EXPECT_EQ(subject_for_mail("abc", 14, 14), "=?iso-8859-2?Q?abc?=");
    EXPECT_EQ(subject_for_mail("", 14, 14), "");
    // Space, "?", "_" and "=" must all be escaped inside a word: a bare "_" would be read as a
    // space, and a "?" could end the text early.
    EXPECT_EQ(subject_for_mail("a b?c_d=", 0, 0), "=?iso-8859-1?Q?a=20b=3Fc=5Fd=3D?=");
    // 50 characters end in a soft break: the word closes, nothing follows.
    EXPECT_EQ(subject_for_mail(std::string(50, 'x'), 0, 0),
              "=?iso-8859-1?Q?" + std::string(50, 'x') + "?=");
    // The 51st character opens a second word after a fold of newline and space. The first word is
    // 15 + 50 + 2 = 67 characters long, within the limit of 75.
    EXPECT_EQ(subject_for_mail(std::string(51, 'x'), 0, 0),
              "=?iso-8859-1?Q?" + std::string(50, 'x') + "?=\n =?iso-8859-1?Q?x?=");
    char dst[4] = "abc";
    EXPECT_STREQ(convertSubjectForMail(dst, nullptr, 0, 0), "");
    EXPECT_EQ(convertSubjectForMail(nullptr, "a", 0, 0), nullptr);
}

TEST(Subject, ForMailInIso2022Jp) {
    // Japanese in Shift_JIS: pieces of 20 bytes, each its own words.
    std::string s = "Re: \x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x8C\x8F\x96\xBC";
    std::string out = subject_for_mail(s, 3, 5);
    // rfind with position 0 tests for a prefix. "GyRC" is the Base64 form of ESC $ B.
    EXPECT_EQ(out.rfind("Re: =?iso-2022-jp?B?GyRC", 0), 0u) << out;
    EXPECT_NE(out.find("\n \t"), std::string::npos) << out;
    expect_words_fit(out);
    expect_reader_sees(out, s, "shift_jis");
    // Line ends and look-alike words of the text never reach the header
    // as they are: only the folds between words break its line.
    for (const char *bad : {"a\nBcc: x@example.com", "=?x?Q?y?= \x82\xA0", "a\r\n"}) {
        std::string o = subject_for_mail(bad, 3, 5);
        // Takes out the folds the writer put in; a CR or LF still present afterwards must come
        // from the text.
        for (size_t at; (at = o.find("\n \t")) != std::string::npos;)
            o.erase(at, 3);
        EXPECT_EQ(o.find_first_of("\r\n"), std::string::npos) << bad;
        expect_words_fit(o);
        // Converted again because o has lost its folds by now.
        expect_reader_sees(subject_for_mail(bad, 3, 5), bad, "shift_jis");
    }
}

// Subjects of several words in every family, read back by the reader.
TEST(Subject, ReadBackByEmailHeader) {
    struct Row {
        CodeSet from;
        const char *text;
        const char *codec;
        bool fold; // half-width katakana come back full-width
    };
    auto times = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    // The literal is split before "a" because a hex escape takes in every hex digit that follows
    // it.
    const std::string sjis = times("\x93\xFA\x96\x7B\x8C\xEA\x82\xA0"
                                   "a",
                                   12);
    const std::string euc = times("\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xA2 ", 12);
    const std::string kana = times("\xB6\xB1\xB2x", 10);
    const std::string gb = times("\xD6\xD0\xCE\xC4\xD3\xCA\xBC\xFE ", 10);
    const std::string big5 = times("\xA4\xA4\xA4\xE5\xB6\x6C\xA5\xF3 ", 10);
    const std::string ru1251 = times("\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0 ", 8);
    const std::string ru8859 = times("\xBF\xE0\xD8\xD2\xD5\xE2 ", 10);
    const std::string cz = times("\xE8\x9A\x9E \xC8\x8A\x8E ", 10);
    const std::string kr = times("\xC7\xD1\xB1\xB9\xBE\xEE ", 10);
    // Holds "_", "?" and "=", the characters with a meaning of their own inside a quoted word.
    const std::string latin = times("caf\xE9 \xFC_?= ", 10);
    const Row rows[] = {
        {5, sjis.c_str(), "shift_jis", false}, {4, euc.c_str(), "euc-jp", false},
        {5, kana.c_str(), "shift_jis", true},  {7, gb.c_str(), "gb2312", false},
        {8, gb.c_str(), "gb2312", false},      {9, big5.c_str(), "big5", false},
        {24, ru1251.c_str(), "cp1251", false}, {17, ru8859.c_str(), "iso-8859-5", false},
        {23, cz.c_str(), "cp1250", false},     {13, kr.c_str(), "euc-kr", false},
        {0, latin.c_str(), "latin-1", false},
    };
    for (const Row &r : rows) {
        // The target is the code set mail uses for the source: cp1250 text (23), for example, goes
        // out as iso-8859-2 (14). The reader compares Unicode text, so the change of charset must
        // not alter any character.
        std::string out = subject_for_mail(r.text, mbGetCodeSetForMail(r.from), r.from);
        // A text that fits one word would never test the joining of words.
        EXPECT_NE(out.find('\n'), std::string::npos) << "one word only: " << out;
        expect_words_fit(out);
        expect_reader_sees(out, r.text, r.codec, r.fold);
    }
}

TEST(Subject, DoubleByteQuotedWordsHoldWholeCharacters) {
    // Big5 characters whose bytes are printable ASCII in part: no word
    // ends after the first byte of a character.
    std::string big5;
    for (int i = 0; i < 40; ++i)
        big5 += "\xA4\x40";
    // With "@" left as it is, each character takes four: "=A4@". Twelve of them make 48, and the
    // next "=A4" reaches 51, so a break by length alone would fall between the two bytes of a
    // character.
    std::string out = subject_for_mail(big5, 9, 9);
    std::string rest;
    std::vector<Word> words = words_of(out, &rest);
    EXPECT_GT(words.size(), 1u);
    for (const Word &w : words) {
        EXPECT_EQ(w.charset, "big5");
        // An odd number of decoded bytes would mean that the word holds half a character.
        EXPECT_EQ(decode_qp(w.text).size() % 2, 0u) << w.text;
    }
    expect_words_fit(out);
}

TEST(Subject, WithoutMemoryTheSubjectIsEmpty) {
    for (long budget = 0; budget < 2; ++budget) {
        Guarded dst(64);
        // The limit covers just the conversion: dst is built before it is set, and it goes back to
        // -1 before the check. As dst is filled with 0xEE beforehand, an empty string shows that
        // the terminator is written even when memory runs out.
        qx__alloc_limit(budget);
        convertSubjectForMail(dst.get(), "abc", 14, 14);
        qx__alloc_limit(-1);
        EXPECT_STREQ(dst.get(), "") << budget;
    }
}

// The documented size of dst holds the worst text: escapes at every byte,
// and short runs of ASCII and katakana that switch mode all the time.
TEST(Subject, WorstCaseSizes) {
    std::string esc(30, '\x1B');
    // The result is not needed, since subject_b64 itself checks the guard bytes. Here it allows 29
    // * 31 = 899 bytes for 30 escapes.
    subject_b64(esc, "iso-2022-jp");
    subject_b64("\x1B$B\x1B$B\x1B", "iso-2022-jp");
    std::string flip;
    for (int i = 0; i < 30; ++i)
        flip += "a\xB1";
    expect_words_fit(subject_for_mail(flip, 3, 5));
    std::string euc;
    for (int i = 0; i < 30; ++i)
        euc += "a\x8F\xB0\xA1";
    expect_words_fit(subject_for_mail(euc, 3, 4));
    std::string big5;
    for (int i = 0; i < 30; ++i)
        big5 += "\xA4\x40";
    // Only the size of the output is tested here, through the guard check in subject_for_mail.
    subject_for_mail(big5, 10, 9);
}

} // namespace
