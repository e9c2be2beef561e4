// qxconv run as a process: conversions against glibc's iconv, input from
// standard input and files, streaming of large input, errors and exit
// statuses, detection and the mail encodings.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "qx/qxrpc.h"
#include "tool_process.h"

namespace {

using qxtest::ProcessResult;
using qxtest::run_process;
using qxtest::TempFile;

ProcessResult qxconv(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), QXCONV);
    return run_process(args, input);
}

// text converted by glibc's iconv; the test fails when iconv refuses it.
std::string iconv_text(const char *from, const char *to, const std::string &text) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string out;
    std::vector<char> buf(65536);
    char *in = const_cast<char *>(text.data());
    size_t left = text.size();
    bool flushed = false;
    while (!flushed) {
        char *dst = buf.data();
        size_t room = buf.size();
        size_t r = left > 0 ? iconv(cd, &in, &left, &dst, &room)
                            : iconv(cd, nullptr, nullptr, &dst, &room);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ADD_FAILURE() << "iconv " << from << " -> " << to << " failed at "
                          << (text.size() - left);
            break;
        }
        out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
        if (left == 0 && r != static_cast<size_t>(-1)) flushed = dst == buf.data() || room > 0;
    }
    iconv_close(cd);
    return out;
}

const char japanese[] = "日本語のテキスト、ABC 123\n\t二行目：全角ＡＢＣと記号「」々〆\r\n";
const char kana[] = "半角ｶﾀｶﾅとﾊﾟﾋﾞ\n";
const char chinese[] = "中文測試，一二三\n臺灣 ABC 乂\n";
const char russian[] = "Привет, мир!\n\tТест: ёЁ №\r\n";
const char czech[] = "Příliš žluťoučký kůň úpěl ďábelské ódy\n\tŠŤŽ śźą\n";

// qxconv's names, glibc's names of the same code sets, and the text.
struct IconvCase {
    const char *from, *to;
    const char *iconv_from, *iconv_to;
    const char *utf8;
};

void PrintTo(const IconvCase &c, std::ostream *os) { *os << c.from << " -> " << c.to; }

class QxconvLikeIconv : public ::testing::TestWithParam<IconvCase> {};

TEST_P(QxconvLikeIconv, GivesTheSameText) {
    const IconvCase &c = GetParam();
    std::string input = iconv_text("UTF-8", c.iconv_from, c.utf8);
    ProcessResult r = qxconv({"-f", c.from, "-t", c.to}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (std::strcmp(c.iconv_to, "ISO-2022-JP") == 0) {
        // JIS output closes two-byte text with ESC ( J where iconv writes
        // ESC ( B: the texts are compared decoded.
        EXPECT_EQ(iconv_text("ISO-2022-JP", "UTF-8", r.out), c.utf8);
    } else {
        EXPECT_EQ(r.out, iconv_text("UTF-8", c.iconv_to, c.utf8));
    }
}

INSTANTIATE_TEST_SUITE_P(
    QxconvPairs, QxconvLikeIconv,
    ::testing::Values(IconvCase{"EUC-JP", "Shift_JIS", "EUC-JP", "SHIFT_JIS", japanese},
                      IconvCase{"sjis", "euc", "SHIFT_JIS", "EUC-JP", japanese},
                      IconvCase{"EUC_J", "SJIS", "EUC-JP", "SHIFT_JIS", kana},
                      IconvCase{"shift-jis", "eucjp", "SHIFT_JIS", "EUC-JP", kana},
                      IconvCase{"EUC", "JIS", "EUC-JP", "ISO-2022-JP", japanese},
                      IconvCase{"Shift_JIS", "iso-2022-jp", "SHIFT_JIS", "ISO-2022-JP", japanese},
                      IconvCase{"ISO-2022-JP", "EUC-JP", "ISO-2022-JP", "EUC-JP", japanese},
                      IconvCase{"jis", "shift_jis", "ISO-2022-JP", "SHIFT_JIS", japanese},
                      IconvCase{"Big5", "EUC-TW", "BIG5", "EUC-TW", chinese},
                      IconvCase{"euc_tw", "BIG5", "EUC-TW", "BIG5", chinese},
                      IconvCase{"ISO-8859-5", "windows-1251", "ISO-8859-5", "CP1251", russian},
                      IconvCase{"cp1251", "8859_5", "CP1251", "ISO-8859-5", russian},
                      IconvCase{"iso-8859-2", "CP1250", "ISO-8859-2", "CP1250", czech},
                      IconvCase{"1250", "latin2", "CP1250", "ISO-8859-2", czech}));

// Bytes in, bytes out, where iconv has nothing to compare with.
struct BytesCase {
    const char *name;
    std::vector<std::string> args;
    std::string input, output;
};

void PrintTo(const BytesCase &c, std::ostream *os) { *os << c.name; }

class QxconvBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(QxconvBytes, GivesTheBytes) {
    const BytesCase &c = GetParam();
    ProcessResult r = qxconv(c.args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    QxconvCases, QxconvBytes,
    ::testing::Values(BytesCase{"KanjiIntoJis",
                                {"-f", "SJIS", "-t", "JIS"},
                                "a\x88\x9f"
                                "b",
                                "a\x1b$B0!\x1b(Jb"},
                      BytesCase{"HalfWidthKanaWidenedInJis",
                                {"-f", "EUC-JP", "-t", "JIS"},
                                "\x8e\xb1",
                                "\x1b$B%\"\x1b(J"},
                      BytesCase{"OlderJisEscapes",
                                {"-f", "JIS", "-t", "EUC"},
                                "\x1b$@0!\x1b(Ja",
                                "\xb0\xa1"
                                "a"},
                      BytesCase{"NulPassesThrough",
                                {"-f", "EUC-JP", "-t", "SJIS"},
                                std::string("\xb0\xa1\0\xb0\xa1", 5),
                                std::string("\x88\x9f\0\x88\x9f", 5)},
                      BytesCase{"ControlsStayControls",
                                {"-f", "ISO-8859-5", "-t", "windows-1251"},
                                "\x01\x09\x0a\x0d\x0e\xb0",
                                "\x01\x09\x0a\x0d\x0e\xc0"},
                      BytesCase{"SameCodeSetCopies",
                                {"-f", "SJIS", "-t", "Shift_JIS"},
                                "\x88\x9f"
                                "a",
                                "\x88\x9f"
                                "a"},
                      BytesCase{"EmptyInput", {"-f", "EUC-JP", "-t", "JIS"}, "", ""}),
    [](const ::testing::TestParamInfo<BytesCase> &info) { return info.param.name; });

TEST(QxconvInput, StandardInputFilesAndDashAgree) {
    std::string euc = iconv_text("UTF-8", "EUC-JP", japanese);
    std::string sjis = iconv_text("UTF-8", "SHIFT_JIS", japanese);
    TempFile file("input.euc", euc);
    ProcessResult from_stdin = qxconv({"-f", "EUC-JP", "-t", "SJIS"}, euc);
    ProcessResult from_file = qxconv({"-f", "EUC-JP", "-t", "SJIS", file.path});
    ProcessResult from_dash = qxconv({"-f", "EUC-JP", "-t", "SJIS", "-"}, euc);
    ProcessResult both = qxconv({"-f", "EUC-JP", "-t", "SJIS", file.path, "-", file.path}, euc);
    for (const ProcessResult *r : {&from_stdin, &from_file, &from_dash, &both})
        EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(from_stdin.out, sjis);
    EXPECT_EQ(from_file.out, sjis);
    EXPECT_EQ(from_dash.out, sjis);
    EXPECT_EQ(both.out, sjis + sjis + sjis);
}

TEST(QxconvInput, EachFileStartsInOneByteText) {
    // The first file ends inside two-byte text; the second is plain ASCII.
    TempFile first("first.jis", "\x1b$B0!");
    TempFile second("second.jis", "0!");
    ProcessResult r = qxconv({"-f", "JIS", "-t", "EUC-JP", first.path, second.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xb0\xa1"
                     "0!");
}

// Pads text with ASCII lines up to offset at, then appends ch: ch then
// straddles a piece boundary when at is just below one.
void put_at(std::string &text, size_t at, const std::string &ch) {
    while (text.size() < at)
        text += text.size() % 61 == 60 ? '\n' : 'x';
    text += ch;
}

// Several megabytes of mixed text: lines of varying length, so that
// characters straddle the boundaries of the pieces the tool reads.
std::string large_japanese() {
    std::string text;
    const char *pool[] = {"漢字", "かな", "カナ", "ASCII text ", "、。", "\n", "全角ＡＢＣ", "\t"};
    unsigned seed = 12345;
    while (text.size() < 3 * 1024 * 1024) {
        seed = seed * 1103515245u + 12345u;
        text += pool[(seed >> 16) % 8];
    }
    return text + "\n";
}

// iconv's JIS form of utf8 with the library's escape back to one-byte
// text (ESC ( J where iconv writes ESC ( B).
std::string library_jis(const std::string &utf8) {
    std::string jis = iconv_text("UTF-8", "ISO-2022-JP", utf8);
    for (size_t at = 0; (at = jis.find("\x1b(B", at)) != std::string::npos; at += 3)
        jis[at + 2] = 'J';
    return jis;
}

TEST(QxconvStreaming, LargeInputThroughAPipeMatchesIconv) {
    std::string utf8 = large_japanese();
    std::string euc = iconv_text("UTF-8", "EUC-JP", utf8);
    // EUC-JP characters split after their first byte at several pieces of
    // 64 KiB.
    for (size_t k = 1; k <= 4; ++k)
        put_at(euc, k * 65536 * 13 - 1, "\xb0\xa1");
    euc += "\n";
    std::string sjis = iconv_text("EUC-JP", "SHIFT_JIS", euc);
    ProcessResult to_sjis = qxconv({"-f", "EUC-JP", "-t", "SJIS"}, euc);
    ASSERT_EQ(to_sjis.status, 0) << to_sjis.err;
    EXPECT_TRUE(to_sjis.out == sjis) << "Shift_JIS output differs from iconv's";

    // JIS output: the same bytes as one conversion of the whole text.
    ProcessResult to_jis = qxconv({"-f", "SJIS", "-t", "ISO-2022-JP"}, sjis);
    ASSERT_EQ(to_jis.status, 0) << to_jis.err;
    EXPECT_TRUE(to_jis.out == library_jis(iconv_text("EUC-JP", "UTF-8", euc)))
        << "JIS output differs from iconv's";

    // JIS input: two-byte text runs across the pieces.
    std::string jis = iconv_text("UTF-8", "ISO-2022-JP", utf8);
    ProcessResult from_jis = qxconv({"-f", "JIS", "-t", "EUC-JP"}, jis);
    ASSERT_EQ(from_jis.status, 0) << from_jis.err;
    EXPECT_TRUE(from_jis.out == iconv_text("UTF-8", "EUC-JP", utf8))
        << "EUC-JP output of JIS input differs from iconv's";
}

TEST(QxconvStreaming, TwoByteRunLongerThanAPiece) {
    std::string utf8 = "a";
    for (int i = 0; i < 100000; ++i)
        utf8 += "長";
    utf8 += "b\n";
    std::string sjis = iconv_text("UTF-8", "SHIFT_JIS", utf8);
    ProcessResult to_jis = qxconv({"-f", "SJIS", "-t", "JIS"}, sjis);
    ASSERT_EQ(to_jis.status, 0) << to_jis.err;
    EXPECT_TRUE(iconv_text("ISO-2022-JP", "UTF-8", to_jis.out) == utf8)
        << "JIS output does not decode to the input";
    std::string jis = iconv_text("UTF-8", "ISO-2022-JP", utf8);
    ProcessResult from_jis = qxconv({"-f", "JIS", "-t", "SJIS"}, jis);
    ASSERT_EQ(from_jis.status, 0) << from_jis.err;
    EXPECT_TRUE(from_jis.out == sjis) << "Shift_JIS output of JIS input differs from iconv's";
}

TEST(QxconvStreaming, FourByteCharactersSplitAtEveryByte) {
    // EUC-TW plane 2 (0x8E 0xA2 ...) characters cut after one, two and
    // three bytes at piece boundaries.
    std::string euctw;
    for (size_t k = 1; k <= 3; ++k)
        put_at(euctw, k * 65536 - k, "\x8e\xa2\xa1\xa1");
    euctw += "\xc4\xa1\n";
    ProcessResult r = qxconv({"-f", "EUC-TW", "-t", "Big5"}, euctw);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == iconv_text("EUC-TW", "BIG5", euctw)) << "Big5 output differs from iconv's";
}

// Arguments, input, exit status and a text that standard error must hold.
struct ErrorCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char *message;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class QxconvErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(QxconvErrors, ReportAndExit) {
    const ErrorCase &c = GetParam();
    ProcessResult r = qxconv(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status == 2) {
        EXPECT_NE(r.err.find("Usage: qxconv"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    QxconvCases, QxconvErrors,
    ::testing::Values(
        ErrorCase{"UnknownFrom", {"-f", "NOPE", "-t", "SJIS"}, "", 1, "unknown code set NOPE"},
        ErrorCase{"UnknownTo", {"-f", "SJIS", "-t", "KOI8-R"}, "", 1, "unknown code set KOI8-R"},
        ErrorCase{
            "NoUtf8Conversion", {"-f", "UTF-8", "-t", "SJIS"}, "", 1, "unknown code set UTF-8"},
        ErrorCase{"UnsupportedPair",
                  {"-f", "Big5", "-t", "SJIS"},
                  "",
                  1,
                  "no conversion from Big5 to Shift_JIS"},
        ErrorCase{"MissingFile",
                  {"-f", "SJIS", "-t", "EUC-JP", "/nonexistent/input"},
                  "",
                  1,
                  "/nonexistent/input: No such file or directory"},
        ErrorCase{"DirectoryAsFile", {"-f", "SJIS", "-t", "EUC-JP", "/"}, "", 1, "Is a directory"},
        ErrorCase{"BadTrailByte",
                  {"-f", "EUC-JP", "-t", "SJIS"},
                  "ab\xa1\x41",
                  1,
                  "invalid EUC-JP input at byte offset 2"},
        ErrorCase{"BadLeadByte",
                  {"-f", "SJIS", "-t", "EUC"},
                  "\x81\x40\x80",
                  1,
                  "invalid Shift_JIS input at byte offset 2"},
        ErrorCase{"CutAtTheEnd",
                  {"-f", "EUC-JP", "-t", "SJIS"},
                  "abc\xb0",
                  1,
                  "incomplete EUC-JP character at the end of the input (byte offset 3)"},
        ErrorCase{"OffsetBeyondFirstPiece",
                  {"-f", "Big5", "-t", "EUC-TW"},
                  std::string(100000, 'a') + "\xa4\x0a",
                  1,
                  "invalid Big5 input at byte offset 100000"},
        ErrorCase{"EightBitJis",
                  {"-f", "JIS", "-t", "SJIS"},
                  "a\xb0",
                  1,
                  "invalid ISO-2022-JP input at byte offset 1"},
        ErrorCase{"UnknownEscape",
                  {"-f", "JIS", "-t", "SJIS"},
                  "a\x1b(Ix",
                  1,
                  "unsupported escape sequence at byte offset 1"},
        ErrorCase{"JisX0212HasNoShiftJis",
                  {"-f", "EUC-JP", "-t", "SJIS"},
                  "x\x8f\xb0\xa1",
                  1,
                  "the character at byte offset 1 has no form in Shift_JIS"},
        ErrorCase{"GuillemetHasNoIso8859_5",
                  {"-f", "windows-1251", "-t", "ISO-8859-5"},
                  "x\xab",
                  1,
                  "the character at byte offset 1 has no form in ISO-8859-5"},
        ErrorCase{"NoArguments", {}, "", 2, "both -f FROM and -t TO are needed"},
        ErrorCase{"FromOnly", {"-f", "SJIS"}, "", 2, "both -f FROM and -t TO are needed"},
        ErrorCase{"UnknownOption", {"--bogus"}, "", 2, "unknown option --bogus"},
        ErrorCase{"MissingValue", {"-t", "SJIS", "-f"}, "", 2, "needs a value"},
        ErrorCase{"TwoModes", {"--detect", "--qp"}, "", 2, "choose one of"},
        ErrorCase{"DetectWithCodeSet", {"--detect", "-f", "SJIS"}, "", 2, "--detect takes no"},
        ErrorCase{"SubjectWithoutFrom", {"--mime-subject"}, "", 2, "--mime-subject needs -f"},
        ErrorCase{"SubjectOfTwoFiles",
                  {"--mime-subject", "-f", "SJIS", "/dev/null", "/dev/null"},
                  "",
                  2,
                  "reads one input"},
        ErrorCase{"SubjectInANonMailCodeSet",
                  {"--mime-subject", "-f", "SJIS", "-t", "EUC-JP"},
                  "abc",
                  1,
                  "EUC-JP is not a mail code set"},
        ErrorCase{"InvalidSubject",
                  {"--mime-subject", "-f", "SJIS"},
                  "Re: \x88",
                  1,
                  "incomplete Shift_JIS character"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

TEST(QxconvErrors, TextBeforeTheFaultIsWritten) {
    ProcessResult r = qxconv({"-f", "EUC-JP", "-t", "SJIS"}, "a\xb0\xa1\xff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a\x88\x9f");
}

TEST(QxconvOptions, HelpAndVersion) {
    ProcessResult help = qxconv({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: qxconv", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    char version[128];
    ProcessResult v = qxconv({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find(rpc_version(version, sizeof version)), std::string::npos) << v.out;
    ProcessResult list = qxconv({"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Shift_JIS: Shift_JIS SJIS"), std::string::npos) << list.out;
}

struct DetectCase {
    const char *name;
    std::string input;
    const char *answer;
};

void PrintTo(const DetectCase &c, std::ostream *os) { *os << c.name; }

class QxconvDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(QxconvDetect, NamesTheEncoding) {
    ProcessResult r = qxconv({"--detect"}, GetParam().input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(GetParam().answer) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    QxconvSamples, QxconvDetect,
    ::testing::Values(
        DetectCase{"Ascii", "plain text\n", "none"}, DetectCase{"Empty", "", "none"},
        DetectCase{"ShiftJis", iconv_text("UTF-8", "SHIFT_JIS", japanese), "Shift_JIS"},
        DetectCase{"EucJp", "\xb0\xa1\xf2\xa1", "EUC-JP"},
        DetectCase{"Undecided", "\xb0\xa1", "EUC-JP or Shift_JIS"},
        DetectCase{"Jis", iconv_text("UTF-8", "ISO-2022-JP", japanese), "ISO-2022-JP"}),
    [](const ::testing::TestParamInfo<DetectCase> &info) { return info.param.name; });

TEST(QxconvDetect, NamesEachFile) {
    TempFile sjis("detect.sjis", iconv_text("UTF-8", "SHIFT_JIS", japanese));
    TempFile ascii("detect.txt", "abc\n");
    ProcessResult r = qxconv({"--detect", sjis.path, ascii.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sjis.path + ": Shift_JIS\n" + ascii.path + ": none\n");
    EXPECT_EQ(qxconv({"--detect", "/nonexistent/input"}).status, 1);
}

// Arguments, input and the exact output of the mail encodings.
const std::string x50(50, 'x');
// "Re: " and ESC $ B 0x30 0x21 ESC ( J: the escape that starts the third
// group of three bytes opens a new word, which repeats the first group.
const std::string subject_words = "Re: =?iso-2022-jp?B?GyRCMCE=?=\n \t=?iso-2022-jp?B?GyRCGyhK?=\n";

INSTANTIATE_TEST_SUITE_P(
    QxconvMail, QxconvBytes,
    ::testing::Values(
        BytesCase{"SubjectQuoted",
                  {"--mime-subject", "-f", "ISO-8859-2"},
                  "abc\n",
                  "=?iso-8859-2?Q?abc?=\n"},
        // Code page 1250 travels as ISO 8859-2: converted and labelled so.
        BytesCase{"SubjectCodePage",
                  {"--mime-subject", "-f", "windows-1250"},
                  "\x8a\n",
                  "=?iso-8859-2?Q?=A9?=\n"},
        BytesCase{
            "SubjectShiftJis", {"--mime-subject", "-f", "SJIS"}, "Re: \x88\x9f\n", subject_words},
        BytesCase{"SubjectJis",
                  {"--mime-subject", "-f", "ISO-2022-JP"},
                  "Re: \x1b$B0!\x1b(B",
                  subject_words},
        BytesCase{"QpEscapes", {"--qp"}, "a b=\n", "a=20b=3D\n"},
        BytesCase{"QpLineEnds", {"--qp"}, "one\r\ntwo\n", "one\ntwo\n"},
        BytesCase{"QpSoftBreaks", {"--qp"}, x50 + x50 + "yy", x50 + "=\n" + x50 + "=\nyy"},
        BytesCase{"QpFullLineHasNoTrailingBreak", {"--qp"}, x50 + "\n", x50 + "\n"},
        BytesCase{
            "QpConverted", {"--qp", "-f", "SJIS", "-t", "JIS"}, "\x88\x9f\n", "=1B$B0!=1B(J\n"}),
    [](const ::testing::TestParamInfo<BytesCase> &info) { return info.param.name; });

// Decodes quoted-printable text: soft line breaks joined, =XX decoded, line
// feeds kept.
std::string qp_decode(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        } else if (i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

TEST(QxconvMail, QuotedPrintableKeepsEveryByteInShortLines) {
    std::string body;
    for (int i = 0; i < 200000; ++i) {
        char c = static_cast<char>((i * 7) % 256);
        body += c == '\n' || c == '\r' ? 'n' : c;
        if (i % 997 == 996) body += '\n';
    }
    body += '\n';
    ProcessResult r = qxconv({"--qp"}, body);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t longest = 0, start = 0;
    for (size_t lf; (lf = r.out.find('\n', start)) != std::string::npos; start = lf + 1)
        longest = std::max(longest, lf - start);
    EXPECT_LE(longest, 76u);
    EXPECT_TRUE(qp_decode(r.out) == body) << "decoded text differs";
}

} // namespace
