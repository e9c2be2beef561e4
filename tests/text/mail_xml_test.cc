// Mail body lines read back into a code set, and XML declarations labelled
// with the code set of their document, parsed by xmllint.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mbstring_fixtures.h"
#include "qx_alloc.h"
#include "reader_util.h"

namespace {

using qxtest::Guarded;
using qxtest::TempFile;

// A stream over the given bytes.
FILE *stream_of(const std::string &bytes) {
    FILE *f = tmpfile();
    // A null stream is handed back as it is, and tests such as the first one below assert on it
    // before reading.
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        // The write leaves the position at the end of the data. Going back to the start is also
        // what C requires between writing and reading the same stream.
        rewind(f);
    }
    return f;
}

// Here getLine reads code set 5 and delivers code set 4 in mode 0. A line that does not fit is
// returned in pieces, each ending on a whole character.
TEST_F(EucText, GetLinePlainConvertsAndCutsWholeCharacters) {
    // Three Shift_JIS characters; size 5 keeps four bytes of EUC-JP.
    FILE *f = stream_of("\x82\xA0\x82\xA2\x82\xA4\nnext\n");
    ASSERT_NE(f, nullptr);
    Guarded dst(5);
    // Two characters of two bytes each plus the terminator fill the five bytes exactly. The third
    // character stays unread for the next call.
    EXPECT_EQ(getLine(dst.get(), 5, f, 5, 0, 4), dst.get());
    EXPECT_STREQ(dst.get(), "\xA4\xA2\xA4\xA4");
    EXPECT_TRUE(dst.guards_intact());
    Guarded big(32);
    // The rest of the cut line comes first, with its newline, and only then the next line. In mode
    // 0 a short buffer therefore loses nothing.
    EXPECT_STREQ(getLine(big.get(), 32, f, 5, 0, 4), "\xA4\xA6\n");
    EXPECT_STREQ(getLine(big.get(), 32, f, 5, 0, 4), "next\n");
    // Null marks the end of the file, so a caller can loop until it appears.
    EXPECT_EQ(getLine(big.get(), 32, f, 5, 0, 4), nullptr);
    // Mode 4 reads nothing and leaves the buffer as it is.
    char keep[8] = "keep";
    EXPECT_EQ(getLine(keep, 8, f, 5, 4, 4), keep);
    EXPECT_STREQ(keep, "keep");
    EXPECT_EQ(getLine(nullptr, 8, f, 5, 0, 4), nullptr);
    fclose(f);
}

TEST(GetLine, QuotedPrintableBodies) {
    std::string body;
    // The letters cycle, so a piece lost or repeated at a soft break would change the text. At 120
    // letters the line is longer than the 76 characters quoted-printable allows, which makes the
    // encoder break it.
    for (int i = 0; i < 120; ++i)
        body += static_cast<char>('a' + i % 26);
    body += " =\xE9";
    // Room for four output bytes per source byte plus the terminator: 123 source bytes give 493.
    std::string encoded(4 * body.size() + 1, '\0');
    convertToQuotedPrintable(encoded.data(), reinterpret_cast<const unsigned char *>(body.c_str()));
    // The string was made at its largest size, so it is cut back to what the encoder wrote.
    // Otherwise the filler NULs would go into the test file too.
    encoded.resize(std::strlen(encoded.c_str()));
    struct Row {
        std::string file;
        const char *why;
        std::string want;
    };
    // Each row gives the file, the reason and the one line expected from a single call. A soft
    // break, an equals sign before the line end, joins lines and vanishes, while a hard CR LF
    // comes back as a plain newline.
    const Row rows[] = {
        {encoded + "\n", "soft breaks as this library writes them", body + "\n"},
        {"abc=\r\ndef=\r\nghi\r\n", "soft breaks as RFC 2045 writes them", "abcdefghi\n"},
        {"abc=\ndef\nrest\n", "a hard line break ends the line", "abcdef\n"},
        {"a=3Db=3d\n", "escapes in either case", "a=b=\n"},
        {"=ZZ=4Z\n", "malformed escapes stay", "=ZZ4Z\n"},
    };
    for (const Row &r : rows) {
        FILE *f = stream_of(r.file);
        ASSERT_NE(f, nullptr);
        // The longest row decodes to 124 bytes with its newline, so 256 leaves room and no row
        // tests cutting.
        Guarded dst(256);
        EXPECT_EQ(getLine(dst.get(), 256, f, 0, 3, 0), dst.get()) << r.why;
        EXPECT_EQ(std::string(dst.get()), r.want) << r.why;
        EXPECT_TRUE(dst.guards_intact()) << r.why;
        fclose(f);
    }
    // The file ends inside a line that a soft break continues.
    FILE *f = stream_of("abc=\n");
    Guarded dst(64);
    // The text read before the end, "abc", is not delivered: a soft break with nothing after it
    // makes the whole call return null.
    EXPECT_EQ(getLine(dst.get(), 64, f, 0, 3, 0), nullptr);
    fclose(f);
}

TEST(GetLine, LongContinuedLinesStayInTheBuffer) {
    // Far more continuation lines than the buffer holds.
    std::string file;
    // 200 pieces of nine letters decode to 1800 bytes, against 15 usable bytes in the buffer.
    for (int i = 0; i < 200; ++i)
        file += "abcdefghi=\n";
    file += "end\n";
    FILE *f = stream_of(file);
    Guarded dst(16);
    // One full piece of nine letters and six of the next make 15 bytes, and the terminator takes
    // the sixteenth. Unlike mode 0, the excess is read and dropped, so the next call starts after
    // the whole logical line.
    EXPECT_STREQ(getLine(dst.get(), 16, f, 0, 3, 0), "abcdefghiabcdef");
    EXPECT_TRUE(dst.guards_intact());
    Guarded after(16);
    EXPECT_EQ(getLine(after.get(), 16, f, 0, 3, 0), nullptr); // all of it was read
    fclose(f);
}

TEST(GetLine, WithoutMemoryGivesNull) {
    // Both the plain and the quoted-printable mode run under growing allocation limits, so that a
    // failure can strike at different points within the call.
    for (int mode : {0, 3}) {
        for (long budget = 0; budget < 4; ++budget) {
            FILE *f = stream_of("a=3Db\n");
            Guarded dst(32);
            qx__alloc_limit(budget);
            char *r = getLine(dst.get(), 32, f, 5, mode, 4);
            // The limit is lifted straight after the call, so that it covers getLine alone and not
            // the checks or fclose.
            qx__alloc_limit(-1);
            // A larger budget may or may not be enough. The rule is that the result is either null
            // or the complete line, never a partial one; only budget 0 has to fail.
            if (r != nullptr) {
                EXPECT_STREQ(r, mode == 3 ? "a=b\n" : "a=3Db\n");
            }
            if (budget == 0) {
                EXPECT_EQ(r, nullptr);
            }
            fclose(f);
        }
    }
}

// Returns the relabelled document as a string, with "(null)" standing for a null result so that
// refusals can be compared like any other text. The result belongs to the caller and is released
// with free.
std::string labelled(const std::string &doc, CodeSet cs) {
    char *r = nullptr;
    SetEncodingForXMLDoc(doc.c_str(), cs, &r);
    std::string out = r != nullptr ? r : "(null)";
    free(r);
    return out;
}

TEST(XmlEncoding, RewritesTheDeclaration) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The two blanks after the declaration are gone from this result, whereas the newline in the
    // next case is kept.
    EXPECT_EQ(labelled(decl + "  <a/>", 0),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>");
    EXPECT_EQ(labelled(decl + "\n<a/>", 5), "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\n<a/>");
    EXPECT_EQ(labelled(decl + "<a/>", 17), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>");
    // Only the encoding value is replaced, and its quotes become double ones. The single-quoted
    // version and the standalone attribute pass through unchanged.
    EXPECT_EQ(labelled("<?xml version='1.0' encoding='x' standalone=\"yes\"?><a/>", 4),
              "<?xml version='1.0' encoding=\"euc-jp\" standalone=\"yes\"?><a/>");
    struct Row {
        const char *doc, *why;
    };
    const Row refused[] = {
        {"<a/>", "no declaration"},
        {"<?xml version=\"1.0\"?><a/>", "no encoding"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8?><a/>", "no closing quote"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"<a/>", "no end of the declaration"},
        {"<?xml version=\"1.0\" encoding=UTF-8 x=\"y\"?><a/>", "unquoted value"},
        {"", "empty"},
    };
    for (const Row &r : refused)
        EXPECT_EQ(labelled(r.doc, 0), "(null)") << r.why;
    // Only the first 80 bytes are searched.
    EXPECT_EQ(labelled(std::string(60, ' ') + decl, 0), "(null)");
    // A code set without a charset name gets no label.
    EXPECT_EQ(labelled(decl, 6), "(null)");
    // Starting from a non-null pointer shows that the function itself stores null when there is no
    // document.
    char *r = reinterpret_cast<char *>(1);
    SetEncodingForXMLDoc(nullptr, 0, &r);
    EXPECT_EQ(r, nullptr);
    // A missing result pointer has to be tolerated; the check is simply that the call returns.
    SetEncodingForXMLDoc(decl.c_str(), 0, nullptr);
    qx__alloc_limit(0);
    SetEncodingForXMLDoc(decl.c_str(), 0, &r);
    qx__alloc_limit(-1);
    EXPECT_EQ(r, nullptr);
}

// Documents in several code sets, labelled and parsed by xmllint in the
// encoding they declare; their text must come out as the expected UTF-8.
TEST_F(SjisText, XmlDocumentsParseInTheirDeclaredEncoding) {
    struct Row {
        CodeSet cs;
        const char *body, *utf8;
    };
    // Each body is written in the bytes of its code set, next to the same text in UTF-8. For
    // example, byte 80 in code set 0 is the euro sign, and the lone B1 in code set 5 is a
    // half-width katakana that must stay half-width.
    const Row rows[] = {
        {0, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {5, "\x93\xFA\x96\x7B\xB1", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1"},
        {4, "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {24, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {65, "\xE6\x97\xA5", "\xE6\x97\xA5"},
        {9, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const Row &r : rows) {
        std::string doc =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>  <r>" + std::string(r.body) + "</r>";
        std::string out = labelled(doc, r.cs);
        ASSERT_NE(out, "(null)") << r.cs;
        TempFile f(out);
        qxtest::Run lint = qxtest::run("xmllint --noout " + f.path());
        EXPECT_EQ(lint.status, 0) << r.cs << ": " << lint.out;
        // With --noout the parser prints only complaints, so empty output rules out warnings that
        // leave the exit status at 0.
        EXPECT_EQ(lint.out, "") << r.cs;
        qxtest::Run text = qxtest::run("xmllint --xpath 'string(/r)' " + f.path());
        // The added newline is the one xmllint prints after an XPath string; it is not part of the
        // document.
        EXPECT_EQ(text.out, std::string(r.utf8) + "\n") << r.cs;
        if (r.cs != 65) { // as declared before, the bytes are not UTF-8
            TempFile orig(doc);
            EXPECT_NE(qxtest::run("xmllint --noout " + orig.path()).status, 0) << r.cs;
        }
    }
}

TEST_F(SjisText, XmlDeclarationMustEndWithinTheHead) {
    // "?>" ends at byte 80: found; one byte later: not.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"" + std::string(40, ' ') + "?>";
    // Fixes the arithmetic the next steps rely on: 36 bytes up to the closing quote, 40 blanks and
    // the two bytes of "?>".
    ASSERT_EQ(doc.size(), 78u);
    // Offset 36 lies just behind the closing quote. The two-byte character brings the declaration
    // to exactly 80 bytes, and the blank inserted later brings it to 81.
    doc.insert(36, "\x82\xA0");
    EXPECT_NE(labelled(doc + "<a/>", 5), "(null)");
    doc.insert(36, " ");
    EXPECT_EQ(labelled(doc + "<a/>", 5), "(null)");
}

} // namespace
