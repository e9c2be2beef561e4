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

// args is taken by value because the tool's path is inserted at its front; the caller's list stays
// as it was.
ProcessResult qxconv(std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), QXCONV);
    return run_process(args, input);
}

// text converted by glibc's iconv; the test fails when iconv refuses it.
std::string iconv_text(const char *from, const char *to, const std::string &text) {
    // iconv_open wants the target first, the reverse of this function's parameters.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    // EXPECT_NE records the failure but lets the function go on, so a bad descriptor has to be
    // turned away here before iconv gets it.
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
        // E2BIG means no more than that buf is full: the bytes written so far are kept and the
        // next round goes on from where iconv left in and left. Other errors are real refusals of
        // the text.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // left counts from the byte where iconv stopped, so text.size() - left is the offset
            // of the refused character.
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

// Two-byte text, ASCII, a tab and both kinds of line end (LF and CR LF), so that the ISO-2022-JP
// form has to switch into two-byte text and back twice.
const char japanese[] = "日本語のテキスト、ABC 123\n\t二行目：全角ＡＢＣと記号「」々〆\r\n";
// Half-width katakana: one byte each in Shift_JIS, two in EUC-JP with the prefix 0x8E. Keep this
// text out of the pairs that write JIS, because qxconv widens such kana there (see
// HalfWidthKanaWidenedInJis) and the result would no longer decode to the same text.
const char kana[] = "半角ｶﾀｶﾅとﾊﾟﾋﾞ\n";
// The character 乂 belongs to plane 2 of CNS 11643, so EUC-TW writes it in four bytes (0x8E 0xA2
// 0xA1 0xA1), while the other Chinese characters here take two.
const char chinese[] = "中文測試，一二三\n臺灣 ABC 乂\n";
// Besides the regular letters it holds ё, Ё and №, which lie outside the contiguous run of the
// alphabet in both ISO 8859-5 and code page 1251, so adding a fixed distance to the bytes would
// not pass.
const char russian[] = "Привет, мир!\n\tТест: ёЁ №\r\n";
// The second line has letters that the two code sets place differently, such as Š at 0xA9 in ISO
// 8859-2 and 0x8A in code page 1250. Copying the bytes would therefore fail the test.
const char czech[] = "Příliš žluťoučký kůň úpěl ďábelské ódy\n\tŠŤŽ śźą\n";

// qxconv's names, glibc's names of the same code sets, and the text.
struct IconvCase {
    const char *from, *to;
    const char *iconv_from, *iconv_to;
    const char *utf8;
    // Further options for qxconv. A case with JIS output and no options is compared after
    // decoding; as soon as options are given, the output must equal iconv's byte for byte.
    std::vector<std::string> options = {};
};

// GoogleTest finds PrintTo through the argument's type and uses it to describe a parameter in its
// reports, in place of a dump of the struct's bytes. The same holds for the other PrintTo
// functions below.
void PrintTo(const IconvCase &c, std::ostream *os) { *os << c.from << " -> " << c.to; }

class QxconvLikeIconv : public ::testing::TestWithParam<IconvCase> {};

// Both the input and the expected output are made from the one UTF-8 text by iconv. The text of a
// case must therefore have a form in both code sets, or iconv_text itself reports a failure before
// qxconv is judged.
TEST_P(QxconvLikeIconv, GivesTheSameText) {
    const IconvCase &c = GetParam();
    std::string input = iconv_text("UTF-8", c.iconv_from, c.utf8);
    std::vector<std::string> args = {"-f", c.from, "-t", c.to};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProcessResult r = qxconv(args, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (std::strcmp(c.iconv_to, "ISO-2022-JP") == 0 && c.options.empty()) {
        // JIS output closes two-byte text with ESC ( J where iconv writes
        // ESC ( B: the texts are compared decoded.
        EXPECT_EQ(iconv_text("ISO-2022-JP", "UTF-8", r.out), c.utf8);
    } else {
        EXPECT_EQ(r.out, iconv_text("UTF-8", c.iconv_to, c.utf8));
    }
}

// The spellings vary on purpose of the test (sjis, EUC_J, 8859_5, 1250), so the table checks the
// lookup of code set names along with the conversions. No name generator is passed: the tests are
// numbered by position, and a case put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    QxconvPairs, QxconvLikeIconv,
    ::testing::Values(
        IconvCase{"EUC-JP", "Shift_JIS", "EUC-JP", "SHIFT_JIS", japanese},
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
        IconvCase{"1250", "latin2", "CP1250", "ISO-8859-2", czech},
        // UTF-8 through iconv, before or after the library.
        IconvCase{"EUC-JP", "UTF-8", "EUC-JP", "UTF-8", japanese},
        IconvCase{"Shift_JIS", "utf8", "SHIFT_JIS", "UTF-8", kana},
        IconvCase{"JIS", "UTF-8", "ISO-2022-JP", "UTF-8", japanese},
        IconvCase{"UTF-8", "SJIS", "UTF-8", "SHIFT_JIS", japanese},
        IconvCase{"UTF-8", "EUC-JP", "UTF-8", "EUC-JP", kana},
        IconvCase{"UTF-8", "JIS", "UTF-8", "ISO-2022-JP", japanese},
        IconvCase{"Big5", "UTF-8", "BIG5", "UTF-8", chinese},
        IconvCase{"UTF-8", "EUC-TW", "UTF-8", "EUC-TW", chinese},
        IconvCase{"UTF-8", "windows-1251", "UTF-8", "CP1251", russian},
        IconvCase{"ISO-8859-5", "UTF-8", "ISO-8859-5", "UTF-8", russian},
        IconvCase{"UTF-8", "ISO-8859-2", "UTF-8", "ISO-8859-2", czech},
        IconvCase{"windows-1250", "UTF-8", "CP1250", "UTF-8", czech},
        IconvCase{"UTF-8", "UTF-8", "UTF-8", "UTF-8", japanese},
        // With ESC ( B the JIS output is iconv's byte for byte.
        IconvCase{"EUC-JP", "JIS", "EUC-JP", "ISO-2022-JP", japanese, {"--jis-roman=ascii"}},
        IconvCase{
            "UTF-8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP", japanese, {"--jis-roman=ascii"}}));

// Bytes in, bytes out, where iconv has nothing to compare with.
struct BytesCase {
    // Becomes the last part of the test's name, so it may hold letters, digits and underscores and
    // must be unique within its INSTANTIATE_TEST_SUITE_P.
    const char *name;
    std::vector<std::string> args;
    // std::string rather than const char *, so that the bytes may include NUL. Such a value has to
    // be built with an explicit length, as in NulPassesThrough; a bare literal would end at the
    // first NUL.
    std::string input, output;
};

void PrintTo(const BytesCase &c, std::ostream *os) { *os << c.name; }

// Instantiated twice, here for conversions and further down as QxconvMail for the mail encodings;
// a change to its test affects both tables.
class QxconvBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(QxconvBytes, GivesTheBytes) {
    const BytesCase &c = GetParam();
    ProcessResult r = qxconv(c.args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.output);
}

// 0x88 0x9F in Shift_JIS is 0xB0 0xA1 in EUC-JP and 0x30 0x21 in JIS, which shows as 0! between
// the escapes. Half-width 0x8E 0xB1 turns into the full-width form 0x25 0x22, shown as % and a
// quotation mark. Some literals are split in two because a letter such as a or b right after \x9f
// would be read as a further hex digit.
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

// In the last run the file is named twice with - between: standard input has to be read in its
// place among the arguments, and the converted text must appear three times in a row.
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

// The shift state must not carry over from one file to the next. If it did, the bytes 0! of the
// second file would be taken as one more two-byte character and come out as 0xB0 0xA1 again
// instead of as themselves.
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
    // at must not lie before the present end of text; otherwise nothing is padded and ch simply
    // follows the text. A line feed goes in wherever the size is 60 modulo 61, so padding from an
    // empty text gives lines of 60 letters.
    while (text.size() < at)
        text += text.size() % 61 == 60 ? '\n' : 'x';
    text += ch;
}

// Several megabytes of mixed text: lines of varying length, so that
// characters straddle the boundaries of the pieces the tool reads.
std::string large_japanese() {
    std::string text;
    const char *pool[] = {"漢字", "かな", "カナ", "ASCII text ", "、。", "\n", "全角ＡＢＣ", "\t"};
    // A fixed seed makes the same text on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the choice is taken from the upper bits because the low
    // bits of such a generator repeat after a short period.
    unsigned seed = 12345;
    while (text.size() < 3 * 1024 * 1024) {
        seed = seed * 1103515245u + 12345u;
        text += pool[(seed >> 16) % 8];
    }
    // The closing line feed is one-byte text, so the ISO-2022-JP form made by iconv has left
    // two-byte text by its end.
    return text + "\n";
}

// iconv's JIS form of utf8 with the library's escape back to one-byte
// text (ESC ( J where iconv writes ESC ( B).
std::string library_jis(const std::string &utf8) {
    std::string jis = iconv_text("UTF-8", "ISO-2022-JP", utf8);
    // ESC is not a byte of any two-byte character, so each match is a real escape. Its third byte
    // is changed in place, the length stays the same, and the search goes on behind it.
    for (size_t at = 0; (at = jis.find("\x1b(B", at)) != std::string::npos; at += 3)
        jis[at + 2] = 'J';
    return jis;
}

// The outputs run to megabytes, so they are compared with EXPECT_TRUE and ==: EXPECT_EQ would
// print both texts in full on a failure. The input is passed through pipes, which relies on
// run_process serving all three streams at once.
TEST(QxconvStreaming, LargeInputThroughAPipeMatchesIconv) {
    std::string utf8 = large_japanese();
    std::string euc = iconv_text("UTF-8", "EUC-JP", utf8);
    // EUC-JP characters split after their first byte at several pieces of
    // 64 KiB.
    for (size_t k = 1; k <= 4; ++k)
        put_at(euc, k * 65536 * 13 - 1, "\xb0\xa1");
    euc += "\n";
    // Made from euc and not from utf8, because euc now holds characters that utf8 lacks. The
    // result serves twice: as the expected Shift_JIS output and as the input of the JIS
    // conversion.
    std::string sjis = iconv_text("EUC-JP", "SHIFT_JIS", euc);
    ProcessResult to_sjis = qxconv({"-f", "EUC-JP", "-t", "SJIS"}, euc);
    ASSERT_EQ(to_sjis.status, 0) << to_sjis.err;
    EXPECT_TRUE(to_sjis.out == sjis) << "Shift_JIS output differs from iconv's";

    // JIS output: the same bytes as one conversion of the whole text.
    ProcessResult to_jis = qxconv({"-f", "SJIS", "-t", "ISO-2022-JP"}, sjis);
    ASSERT_EQ(to_jis.status, 0) << to_jis.err;
    // library_jis starts from UTF-8, so euc is decoded first; using utf8 here would miss the
    // characters added above.
    EXPECT_TRUE(to_jis.out == library_jis(iconv_text("EUC-JP", "UTF-8", euc)))
        << "JIS output differs from iconv's";

    // JIS input: two-byte text runs across the pieces.
    std::string jis = iconv_text("UTF-8", "ISO-2022-JP", utf8);
    ProcessResult from_jis = qxconv({"-f", "JIS", "-t", "EUC-JP"}, jis);
    ASSERT_EQ(from_jis.status, 0) << from_jis.err;
    EXPECT_TRUE(from_jis.out == iconv_text("UTF-8", "EUC-JP", utf8))
        << "EUC-JP output of JIS input differs from iconv's";
}

// 100000 characters make 200000 bytes of two-byte text, more than three pieces of 65536. Whole
// pieces then hold no escape at all, so the JIS reader has to remember its state from piece to
// piece, and the writer must still produce text that decodes to the input.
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
    // The character starts k bytes before the k-th boundary: at 65535, 131070 and 196605. One, two
    // and three of its four bytes thus fall into the earlier piece.
    for (size_t k = 1; k <= 3; ++k)
        put_at(euctw, k * 65536 - k, "\x8e\xa2\xa1\xa1");
    // A two-byte character after the last split one shows that the reader is back in step.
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
    // In this table 1 stands for a fault met with well-formed arguments, such as bad input, a
    // missing file or an unknown code set, and 2 for wrong usage. With 2 the test also demands the
    // usage text on standard error.
    int status;
    // Searched for anywhere in standard error, so a case gives just the part that matters, and the
    // text around it may change freely.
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

// Offsets count from 0 and name the first byte of the faulty character: in BadTrailByte the wrong
// byte is at 3, but the character began with 0xA1 at 2. In BadLeadByte the valid pair 0x81 0x40
// takes offsets 0 and 1, so 0x80 is reported at 2. OffsetBeyondFirstPiece puts the fault at
// 100000, past the first 65536 bytes, so the count must go on across pieces instead of starting
// again.
INSTANTIATE_TEST_SUITE_P(
    QxconvCases, QxconvErrors,
    ::testing::Values(
        ErrorCase{"UnknownFrom", {"-f", "NOPE", "-t", "SJIS"}, "", 1, "unknown code set NOPE"},
        ErrorCase{"UnknownTo", {"-f", "SJIS", "-t", "KOI8-R"}, "", 1, "unknown code set KOI8-R"},
        ErrorCase{
            "NoUtf16Conversion", {"-f", "UTF-16", "-t", "SJIS"}, "", 1, "unknown code set UTF-16"},
        ErrorCase{"InvalidUtf8",
                  {"-f", "UTF-8", "-t", "EUC-JP"},
                  "ab\xe6\x97",
                  1,
                  "incomplete UTF-8 character at the end of the input (byte offset 2)"},
        ErrorCase{"Utf8WithoutShiftJisForm",
                  {"-f", "UTF-8", "-t", "SJIS"},
                  "a\xc3\xa9",
                  1,
                  "the character at byte offset 1 of the UTF-8 text has no form in Shift_JIS"},
        ErrorCase{
            "BadJisRoman", {"-f", "SJIS", "-t", "JIS", "--jis-roman=yen"}, "", 2, "--jis-roman"},
        ErrorCase{"OutputWithDetect", {"--detect", "-o", "/dev/null"}, "", 2, "-o goes with"},
        ErrorCase{"SubjectFromUtf8",
                  {"--mime-subject", "-f", "UTF-8"},
                  "abc",
                  1,
                  "--mime-subject takes no UTF-8 input"},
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

// Output written before a fault stays: a and 0xB0 0xA1 come out converted, and 0xFF then ends the
// run with status 1. This is a plain TEST; the parameterised tests of the same suite name run
// under the prefix QxconvCases/.
TEST(QxconvErrors, TextBeforeTheFaultIsWritten) {
    ProcessResult r = qxconv({"-f", "EUC-JP", "-t", "SJIS"}, "a\xb0\xa1\xff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a\x88\x9f");
}

TEST(QxconvOptions, HelpAndVersion) {
    ProcessResult help = qxconv({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the very start only, so this checks the prefix without
    // scanning the rest of the text.
    EXPECT_EQ(help.out.rfind("Usage: qxconv", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    ProcessResult v = qxconv({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string(QX_TOOLS_VERSION) + "\n");
    ProcessResult list = qxconv({"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Shift_JIS: Shift_JIS SJIS"), std::string::npos) << list.out;
}

struct DetectCase {
    const char *name;
    std::string input;
    // What qxconv prints, without the line feed. The exit status is derived from it, so the text
    // "not Japanese" has to match the comparison in the test exactly.
    const char *answer;
};

void PrintTo(const DetectCase &c, std::ostream *os) { *os << c.name; }

class QxconvDetect : public ::testing::TestWithParam<DetectCase> {};

// Status 1 belongs to "not Japanese" alone. Plain ASCII ("none") and an undecided answer that
// names two encodings both count as success.
TEST_P(QxconvDetect, NamesTheEncoding) {
    ProcessResult r = qxconv({"--detect"}, GetParam().input);
    std::string answer = GetParam().answer;
    EXPECT_EQ(r.status, answer == "not Japanese" ? 1 : 0) << r.err;
    EXPECT_EQ(r.out, answer + "\n");
}

// 0xB0 0xA1 is one kanji in EUC-JP but also two half-width katakana in Shift_JIS, hence the answer
// with both names. Adding 0xF2 0xA1 settles it for EUC-JP, since 0xF2 is no katakana but a lead
// byte of the user-defined Shift_JIS area, which UserDefinedShiftJis shows to be refused. The
// samples from iconv_text are encoded when the cases are registered, before any test runs.
INSTANTIATE_TEST_SUITE_P(
    QxconvSamples, QxconvDetect,
    ::testing::Values(
        DetectCase{"Ascii", "plain text\n", "none"}, DetectCase{"Empty", "", "none"},
        DetectCase{"ShiftJis", iconv_text("UTF-8", "SHIFT_JIS", japanese), "Shift_JIS"},
        DetectCase{"EucJp", "\xb0\xa1\xf2\xa1", "EUC-JP"},
        DetectCase{"Undecided", "\xb0\xa1", "EUC-JP or Shift_JIS"},
        DetectCase{"Jis", iconv_text("UTF-8", "ISO-2022-JP", japanese), "ISO-2022-JP"},
        DetectCase{"UserDefinedShiftJis", "\x88\x9f\xf0\x40", "not Japanese"},
        DetectCase{"UnassignedEucRow", "\xb0\xa1\xa9\xfe", "not Japanese"}),
    [](const ::testing::TestParamInfo<DetectCase> &info) { return info.param.name; });

// With several files each answer is preceded by the path and a colon, unlike the bare answer for
// standard input. A file that cannot be opened gives status 1, the same as text that is not
// Japanese.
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

// QpNulsInALongLine, step by step: 50 letters fill the first line, so a soft break follows; =00
// takes three of the next 50 places, leaving room for 47 letters; the last 3 go on a third line.
// An input of exactly 50 letters gets no soft break. Soft breaks take the line end of their line,
// CR LF or LF, and a carriage return is escaped as =0D when no line feed follows. Both Japanese
// subjects give the same words, although SubjectJis has no final line feed in its input.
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
        BytesCase{"QpLineEnds", {"--qp"}, "one\r\ntwo\n", "one\r\ntwo\n"},
        BytesCase{"QpLoneCarriageReturn", {"--qp"}, "a\rb\n", "a=0Db\n"},
        BytesCase{"QpSoftBreaksOfACrLfLine",
                  {"--qp"},
                  x50 + x50 + "yy\r\n",
                  x50 + "=\r\n" + x50 + "=\r\nyy\r\n"},
        BytesCase{"QpNulInItsPlace", {"--qp"}, std::string("x\0y\n", 4), "x=00y\n"},
        // A NUL is placed as any escaped byte: the soft line breaks are the
        // encoder's, after a stretch of 50 characters.
        BytesCase{"QpNulsInALongLine",
                  {"--qp"},
                  x50 + std::string("\0", 1) + x50 + "\n",
                  x50 + "=\n=00" + std::string(47, 'x') + "=\nxxx\n"},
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
            // Together with the loop's own step this passes over both the = and the line feed.
            // Soft breaks written with CR LF are not recognised, so the decoder is fit just for
            // text with plain LF line ends.
            ++i;
        } else if (i + 2 < text.size()) {
            // In a=20b the digits 20 give a space, and i moves to the last digit so that the loop
            // goes on at b.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

TEST(QxconvMail, QuotedPrintableKeepsEveryByteInShortLines) {
    std::string body;
    for (int i = 0; i < 200000; ++i) {
        // 7 has no factor in common with 256, so any 256 successive values of i give every byte
        // value once, NUL and = included. Line feed and carriage return become n, because as line
        // ends they would not be escaped; the real line feeds are added separately after every 997
        // bytes.
        char c = static_cast<char>((i * 7) % 256);
        body += c == '\n' || c == '\r' ? 'n' : c;
        if (i % 997 == 996) body += '\n';
    }
    body += '\n';
    ProcessResult r = qxconv({"--qp"}, body);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t longest = 0, start = 0;
    // Measures from one line feed to the next, so the = of a soft break counts towards the length.
    // body ends in a line feed, which leaves no unmeasured text behind the last one.
    for (size_t lf; (lf = r.out.find('\n', start)) != std::string::npos; start = lf + 1)
        longest = std::max(longest, lf - start);
    // 76 characters is the longest line that quoted-printable allows.
    EXPECT_LE(longest, 76u);
    EXPECT_TRUE(qp_decode(r.out) == body) << "decoded text differs";
}

// Text in a code set made by Python's codecs.
std::string python_encoded(const char *codec, const std::string &utf8) {
    // codec is pasted between quotes into the Python program, so it must be a plain codec name.
    // The text goes through standard input and the binary buffers, which keeps the locale and line
    // end translation out of it. A character the codec lacks raises an exception in Python, and
    // the status check reports it.
    ProcessResult r = run_process(
        {"python3", "-c",
         std::string("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode()"
                     ".encode('") +
             codec + "'))"},
        utf8);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

const char czech_prose[] = "Příliš žluťoučký kůň úpěl ďábelské ódy. Večerní slunce se sklánělo "
                           "nad městem, když jsme šli domů.\n";
// Punctuation is plain ASCII because the text must be encodable in all three Cyrillic codecs of
// the test below; a dash or typographic quotation marks would be missing from ISO 8859-5.
const char russian_prose[] = "Съешь же ещё этих мягких французских булок, да выпей чаю. В чащах "
                             "юга жил бы цитрус? Да, но фальшивый экземпляр!\n";

// Latin and Cyrillic text in their 8-bit code sets is not Japanese.
TEST(QxconvDetect, EuropeanTextIsNotJapanese) {
    // koi8-r is not a code set that qxconv converts (see UnknownTo), yet --detect still has to
    // turn such text down.
    struct {
        const char *codec, *text;
    } cases[] = {{"iso-8859-2", czech_prose},
                 {"cp1250", czech_prose},
                 {"iso-8859-5", russian_prose},
                 {"cp1251", russian_prose},
                 {"koi8-r", russian_prose}};
    for (const auto &c : cases) {
        ProcessResult r = qxconv({"--detect"}, python_encoded(c.codec, c.text));
        EXPECT_EQ(r.status, 1) << c.codec;
        EXPECT_EQ(r.out, "not Japanese\n") << c.codec;
    }
}

// The samples of Python's codec tests: the Japanese ones are named, the
// others not Japanese, except those whose two-byte codes have the shape and
// rows of EUC-JP (EUC-KR, GB 2312), and 7-bit text without escape sequences.
TEST(QxconvDetect, CjkSamples) {
    // The path is tied to the test suite of Python 3.11; with another Python version it has to be
    // changed.
    const std::string dir = "/usr/lib/python3.11/test/cjkencodings/";
    std::vector<std::pair<const char *, const char *>> cases = {{"euc_jp", "EUC-JP"},
                                                                {"shift_jis", "Shift_JIS"},
                                                                {"iso2022_jp", "ISO-2022-JP"},
                                                                {"big5", "not Japanese"},
                                                                {"big5hkscs", "not Japanese"},
                                                                {"cp949", "not Japanese"},
                                                                {"gb18030", "not Japanese"},
                                                                {"gbk", "not Japanese"},
                                                                {"johab", "not Japanese"},
                                                                {"euc_jisx0213", "not Japanese"},
                                                                {"shift_jisx0213", "not Japanese"},
                                                                {"euc_kr", "EUC-JP"},
                                                                {"gb2312", "EUC-JP"},
                                                                {"hz", "none"},
                                                                {"iso2022_kr", "none"}};
    std::vector<std::string> args = {"--detect"};
    std::string expected;
    // args.back() is used both as the argument and as the label in front of the answer, so the
    // expected text follows the order of the command line. All samples go through a single run.
    for (const auto &[name, answer] : cases) {
        args.push_back(dir + name + ".txt");
        expected += args.back() + ": " + answer + "\n";
    }
    ProcessResult r = qxconv(args);
    // Checked first and fatally: missing sample files show up on standard error, and the hint
    // about the package then appears in place of a confusing difference in the output.
    ASSERT_EQ(r.err, "") << "the samples come with libpython3.11-testsuite";
    EXPECT_EQ(r.out, expected);
    // One file that is not Japanese is enough for status 1, even though others in the same run
    // were named.
    EXPECT_EQ(r.status, 1);
}

// The system's iconv with glibc names, and qxconv with its names, on the
// same input: exit status and output agree.
struct LikeIconvCase {
    const char *name;
    // Two lists, because the names differ (SJIS and SHIFT_JIS, windows-1251 and CP1251). An
    // argument that is exactly FILE is replaced in both by the path of a temporary file holding
    // input.
    std::vector<std::string> ours, theirs;
    std::string input;
};

void PrintTo(const LikeIconvCase &c, std::ostream *os) { *os << c.name; }

class QxconvStatusLikeIconv : public ::testing::TestWithParam<LikeIconvCase> {};

// The system's iconv is run at test time and supplies the expected status and output, so no case
// states them and the result follows the installed glibc. The wording of messages differs between
// the tools; the test merely asks that both print something on standard error or neither does.
TEST_P(QxconvStatusLikeIconv, SameStatusAndOutput) {
    const LikeIconvCase &c = GetParam();
    TempFile file("status-input", c.input);
    // Works on a copy, so the parameter shared by the test case keeps its FILE words.
    auto with_file = [&](std::vector<std::string> args) {
        for (std::string &a : args)
            if (a == "FILE") a = file.path;
        return args;
    };
    std::vector<std::string> theirs = with_file(c.theirs);
    theirs.insert(theirs.begin(), "iconv");
    // Both tools get input on standard input as well as in the file, and their arguments decide
    // which one is read.
    ProcessResult expected = run_process(theirs, c.input);
    ProcessResult r = qxconv(with_file(c.ours), c.input);
    EXPECT_EQ(r.status, expected.status) << r.err << " / " << expected.err;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err.empty(), expected.err.empty()) << r.err << " / " << expected.err;
}

// In DropFromUtf8, 0xC3 0xA9 is valid but has no Shift_JIS form, 0xE6 0x97 0xA5 has one, and 0xFF
// is not UTF-8 at all: -c has to drop the first and the last and keep the middle one. The two
// cases with unreadable files check that the readable ones are still converted, in their order on
// the command line.
INSTANTIATE_TEST_SUITE_P(
    QxconvCases, QxconvStatusLikeIconv,
    ::testing::Values(
        LikeIconvCase{"DropInvalidEucJp",
                      {"-c", "-f", "EUC-JP", "-t", "SJIS"},
                      {"-c", "-f", "EUC-JP", "-t", "SHIFT_JIS"},
                      "a\xff\xb0\xa1"
                      "b\xa1\n"},
        LikeIconvCase{"DropJisX0212WithoutShiftJisForm",
                      {"-c", "-f", "EUC-JP", "-t", "SJIS"},
                      {"-c", "-f", "EUC-JP", "-t", "SHIFT_JIS"},
                      "x\x8f\xb0\xa1y\xb0\xa1\n"},
        LikeIconvCase{"DropGuillemetWithoutIso8859_5Form",
                      {"-c", "-f", "windows-1251", "-t", "ISO-8859-5"},
                      {"-c", "-f", "CP1251", "-t", "ISO-8859-5"},
                      "\xc0\xab\xc1\n"},
        LikeIconvCase{"DropFromUtf8",
                      {"-c", "-f", "UTF-8", "-t", "SJIS"},
                      {"-c", "-f", "UTF-8", "-t", "SHIFT_JIS"},
                      "a\xc3\xa9\xe6\x97\xa5\xff"
                      "b\n"},
        LikeIconvCase{"InvalidWithoutDrop",
                      {"-f", "EUC-JP", "-t", "SJIS"},
                      {"-f", "EUC-JP", "-t", "SHIFT_JIS"},
                      "a\xff\xb0\xa1"},
        LikeIconvCase{"UnreadableFileThenTheNext",
                      {"-f", "EUC-JP", "-t", "SJIS", "/nonexistent/input", "FILE"},
                      {"-f", "EUC-JP", "-t", "SHIFT_JIS", "/nonexistent/input", "FILE"},
                      "\xb0\xa1\n"},
        LikeIconvCase{
            "UnreadableFilesAmongOthers",
            {"-f", "EUC-JP", "-t", "SJIS", "FILE", "/nonexistent/a", "FILE", "/no/b"},
            {"-f", "EUC-JP", "-t", "SHIFT_JIS", "FILE", "/nonexistent/a", "FILE", "/no/b"},
            "\xb0\xa1\n"}),
    [](const ::testing::TestParamInfo<LikeIconvCase> &info) { return info.param.name; });

// A file that opens but cannot be read (a directory) is passed over too,
// where the system's iconv stops.
TEST(QxconvInput, DirectoryIsPassedOver) {
    TempFile file("after-directory", "\xb0\xa1\n");
    ProcessResult r = qxconv({"-f", "EUC-JP", "-t", "SJIS", file.path, "/", file.path});
    // The error still decides the exit status, although the file is converted in full both before
    // and after the directory.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\x88\x9f\n\x88\x9f\n");
    EXPECT_NE(r.err.find("/: Is a directory"), std::string::npos) << r.err;
}

TEST(QxconvOutput, GoesToTheFileOfOption_o) {
    // The file exists beforehand with other text, so output that was appended instead of replacing
    // it would show. Its destructor removes the file that qxconv wrote.
    TempFile out("output", "old text that is replaced");
    std::string euc = iconv_text("UTF-8", "EUC-JP", japanese);
    ProcessResult r = qxconv({"-f", "EUC-JP", "-t", "UTF-8", "-o", out.path}, euc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ProcessResult file = run_process({"cat", out.path});
    EXPECT_EQ(file.out, japanese);
    EXPECT_EQ(qxconv({"-f", "EUC-JP", "-t", "SJIS", "-o", "/nonexistent/dir/out"}, euc).status, 1);
}

// 65535 letters and the CR make exactly 65536 bytes, so the LF arrives with the next read. Whether
// a CR is part of a line end depends on the byte after it; decided too early, it would be written
// as =0D.
TEST(QxconvMail, CarriageReturnAtTheEndOfAReadStaysALineEnd) {
    // The CR of a CR LF is the last byte of one read of standard input.
    std::string body = std::string(65535, 'a') + "\r\nb\n";
    ProcessResult r = qxconv({"--qp"}, body);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("=0D"), std::string::npos);
    EXPECT_NE(r.out.find("a\r\nb\n"), std::string::npos);
}

} // namespace
