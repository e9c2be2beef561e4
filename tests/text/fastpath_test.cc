// The word-at-a-time paths of the converters against the plain model: a
// character, a run of characters or an escape sequence at every position of
// one-byte filler of every length around the word size, at every alignment
// of the source, into an output buffer of the pair's worst-case size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cctype>

#include "conv_model.h"
#include "conv_test_util.h"
#include "mb_scan.h"
#include "mbstring_model.h"
#include "sjis_blocks.h"

namespace {

using qxtest::hex;

// The widths of the block paths of the converters to test: the vectors of
// 32 bytes where the processor has them, and those of 16 bytes (or words)
// with them turned off; restores the choice afterwards.
template <typename Body> void each_width(Body body) {
#if defined(QX_CONV_WIDE)
    const bool can_widen = qx__conv::wide_blocks;
    for (bool wide : {false, true}) {
        if (wide && !can_widen) continue;
        qx__conv::wide_blocks = wide;
        body(wide);
    }
    qx__conv::wide_blocks = can_widen;
#else
    body(false);
#endif
}

// What is laid into the filler, per source code set.
std::vector<std::string> pieces(CodeSet from) {
    std::string r2;
    switch (from) {
    case QX_CS_SJIS:
        return {"\x88\x9f", "\xb1", "\x88\x9f\x89\x40\x8a\x7e\x8b\xfc\x9f\x80\xe0\x40\xef\xfc",
                "\x88\x20", "\xb1\xde\x88\x9f\xb2"};
    case QX_CS_EUC:
        return {"\xb0\xa1",         "\x8e\xb1",
                "\x8f\xb0\xa1",     "\xb0\xa1\xb1\xa2\xfe\xfe\xa1\xa1\xc0\xd0\xb0\xa1\xb1\xa2",
                "\xb0\x41\x8e\xe0", "\xb0\xa1\xb0\xa1\xb0\xa1\x8e\xb1\xb0\xa1\xb0\xa1\xb0\xa1\xb0"};
    case QX_CS_JIS:
        return {"\x1b$B\x30\x21\x1b(B",
                "\x1b$B\x30\x21\x31\x22\x32\x23\x33\x24\x34\x25\x1b(J",
                "\x1b$B\x30\x21\n",
                "\x1b$B\x80\x30\x30\x21\x7f\x21\x1b(B",
                "\x1bK\x30\x21\x1bH",
                "\x1b$@\x30\x21\x30\x21\x30\x21\x30\x21\x30\x21\x30\x21\x30\x21\x30\r"};
    case QX_CS_BIG5:
        return {"\xa4\x40", "\xc9\x40", "\xa4\xa1\xa4\x40\xc9\x40\xa4\x61\xa1\x7f\xa1\xf6\xf9\xdc",
                "\xa1\x30"};
    case QX_CS_EUC_H:
        return {"\xc4\xa1", "\x8e\xa2\xa1\xa1",
                "\xc4\xa1\xc4\xc2\xa1\xa1\xfe\xfe\xc4\xa1\xc4\xa1\xc4\xa1\xc4\xa1",
                "\x8e\xb1\xa1\xa1\xc4\x41", "\xc4\xa1\xc4\xa1\xc4\xa1\x8e\xa2\xa1\xa1\xc4\xa1"};
    default:
        for (unsigned c = 1; c < 256; c += 7)
            r2 += static_cast<char>(c);
        return {"\xb0", "\x01", "\x0e\x0a\x0d", r2};
    }
}

// Runs the conversion with the source at offset `align` of a block that ends
// right after its terminator, into a buffer of the worst-case size between
// guards.
std::string run_at(CodeSet from, CodeSet to, const std::string &in, size_t align) {
    char *src = static_cast<char *>(std::malloc(align + in.size() + 1));
    std::memcpy(src + align, in.c_str(), in.size() + 1);
    size_t size = qx__conv::bound(from, to, in.size());
    qxtest::Guarded out(size);
    convertStrExt(reinterpret_cast<const unsigned char *>(src + align), from, out.get(), to);
    std::string r(out.get(), strnlen(out.get(), size));
    EXPECT_TRUE(r.size() < size && out.untouched_from(r.size() + 1))
        << "wrote outside the result: " << hex(in);
    std::free(src);
    return r;
}

// Filler of two-byte characters, per source code set (empty: none), so
// that the paths for text of mostly two-byte characters run too.
std::string two_byte_filler(CodeSet from) {
    switch (from) {
    case QX_CS_SJIS: return "\x88\x9f";
    case QX_CS_EUC: return "\xb0\xa1";
    case QX_CS_BIG5: return "\xa4\x40";
    case QX_CS_EUC_H: return "\xc4\xa1";
    case QX_CS_JIS: return "\x30\x21"; // after ESC $ B
    default: return "";
    }
}

TEST(FastPaths, EveryAlignmentAndLengthAroundTheWordSize) {
    each_width([](bool wide) {
        for (const auto &pair : qxmodel::tested_pairs) {
            CodeSet from = pair[0], to = pair[1];
            int failures = 0;
            for (const std::string &piece : pieces(from)) {
                for (size_t len = 0; len <= 68 && failures < 5; ++len) {
                    for (size_t pos = 0; pos <= len; ++pos) {
                        std::string text, two = two_byte_filler(from);
                        size_t at = pos;
                        if (len <= 34) { // one-byte filler
                            for (size_t i = 0; i < len; ++i)
                                text += "abc xyz."[(i * 5) % 8];
                        } else if (!two.empty() && pos <= len - 34) { // two-byte filler
                            if (from == QX_CS_JIS) text = "\x1b$B";
                            for (size_t i = 0; i < len - 34; ++i)
                                text += two;
                            at = text.size() - 2 * (len - 34) + 2 * pos;
                        } else {
                            continue;
                        }
                        text.insert(at, piece);
                        if (at + 9 <= text.size()) text.insert(at + 9, piece);
                        std::string want = qxmodel::convert(text, from, to);
                        for (size_t align = 0; align < 8; ++align) {
                            std::string got = run_at(from, to, text, align);
                            if (got != want && ++failures <= 5)
                                ADD_FAILURE() << from << " -> " << to << (wide ? " (wide)" : "")
                                              << " of " << hex(text) << " at alignment " << align
                                              << ": " << hex(got) << ", model " << hex(want);
                        }
                    }
                }
            }
        }
    });
}

// Every character of the source code set (every byte for the single-byte
// ones) in one text, so that the block paths convert each of them.
std::string every_character(CodeSet from) {
    std::string t;
    auto pairs = [&t](unsigned lo1, unsigned hi1, unsigned lo2, unsigned hi2) {
        for (unsigned a = lo1; a <= hi1; ++a)
            for (unsigned b = lo2; b <= hi2; ++b)
                if (b != 0x7F) t += {static_cast<char>(a), static_cast<char>(b)};
    };
    switch (from) {
    case QX_CS_JIS:
        t = "\x1b$B";
        pairs(0x21, 0x7E, 0x21, 0x7E);
        break;
    case QX_CS_SJIS:
        pairs(0x81, 0x9F, 0x40, 0xFC);
        pairs(0xE0, 0xEF, 0x40, 0xFC);
        break;
    case QX_CS_EUC: pairs(0xA1, 0xFE, 0xA1, 0xFE); break;
    case QX_CS_BIG5: pairs(0xA1, 0xFE, 0x40, 0xFE); break;
    case QX_CS_EUC_H:
        pairs(0xA1, 0xFE, 0xA1, 0xFE);
        for (unsigned p = 0xA2; p <= 0xB0; ++p)
            for (unsigned c = 0xA1; c <= 0xFE; ++c)
                t += {'\x8e', static_cast<char>(p), static_cast<char>(c), '\xa1'};
        break;
    default:
        for (unsigned r = 0; r < 64; ++r)
            for (unsigned c = 1; c < 256; ++c)
                t += static_cast<char>(c);
    }
    return t;
}

// Also after a one-byte character, so that the pairs lie at odd places of
// the blocks.
TEST(FastPaths, EveryCharacterAtEveryAlignment) {
    each_width([](bool wide) {
        for (const auto &pair : qxmodel::tested_pairs) {
            for (const char *before : {"", "a"}) {
                std::string text = before + every_character(pair[0]);
                std::string want = qxmodel::convert(text, pair[0], pair[1]);
                for (size_t align = 0; align < 16; ++align)
                    EXPECT_EQ(hex(run_at(pair[0], pair[1], text, align)), hex(want))
                        << pair[0] << " -> " << pair[1] << (wide ? " (wide)" : "") << " after \""
                        << before << "\" at alignment " << align;
            }
        }
    });
}

// Characters of each kind that the blocks of 64 bytes take whole or leave
// to the byte-by-byte step, per source code set: pairs, half-width
// katakana, pairs with an invalid second byte, bytes from 0x80 up that
// begin no pair, escape sequences of every length and kind, an escape
// inside a sequence, line ends, bytes outside 0x21-0x7E and half a pair in
// two-byte text.
std::vector<std::string> edge_pieces(CodeSet from) {
    // Text that writes much less than it reads, for the bound of what a
    // block may store beyond its bytes.
    std::string shrinking;
    for (int i = 0; i < 40; ++i)
        shrinking += from == QX_CS_JIS ? "\x1b(B" : "\x8e\xb1";
    switch (from) {
    case QX_CS_SJIS:
        return {"\x88\x9f", "\xb1", "\x88\x20", "\x88\xfd",         "\x80",
                "\xa0",     "\xfd", "\x88\x88", "\x9f\x9f\xe0\x40", "\xb1\x88\x9f\xdf"};
    case QX_CS_EUC:
        return {"\xb0\xa1", "\x8e\xb1", "\x8e\x41", "\xb0\x41",         "\xb0\x8e",
                "\x8f",     "\x80",     "\xff",     "\xa1\xa1\xfe\xfe", "\x8e\xb1\xb0\xa1\x8e",
                shrinking};
    case QX_CS_JIS:
        return {"\x1b$B",
                "\x1b(B",
                "\x1b(J",
                "\x1bK",
                "\x1bH",
                "\x1b$@",
                "\x1b\x1b$B",
                "\x1b$\x1b(B",
                "\n",
                "\r",
                "\x80",
                "\x30",
                "\x1b$B\x30\x21\x1b(B",
                "\x1b$B\x30\x1b(B",
                "\x1b$B\x30\x21\n\x31\x22",
                shrinking};
    default: return {};
    }
}

// Filler of the kinds the blocks see: one-byte text, two-byte text, and
// words of both (in JIS with their escapes), about n bytes of it.
std::string block_filler(CodeSet from, unsigned kind, size_t n) {
    std::string t;
    const char *pair = from == QX_CS_JIS ? "\x30\x21" : from == QX_CS_EUC ? "\xb0\xa1" : "\x88\x9f";
    if (kind == 1 && from == QX_CS_JIS) t = "\x1b$B";
    for (size_t i = 0; t.size() < n; ++i) {
        if (kind == 0) {
            t += "abc xyz."[(i * 5) % 8];
        } else if (kind == 1) {
            t += pair;
        } else if (from == QX_CS_JIS) {
            t += i % 2 == 0 ? "\x1b$B\x30\x21\x31\x22\x32\x23\x1b(B" : " ab ";
        } else if (from == QX_CS_EUC) {
            t += i % 2 == 0 ? "\xb0\xa1\xb1\xa2\xfe\xfe" : " ab";
        } else {
            t += i % 2 == 0 ? "\x88\x9f\x89\x40\xe0\xfc" : " ab";
        }
    }
    return t;
}

// The blocks of 64 bytes and the state they carry over: each piece at
// every position of filler of lengths around one, two and three blocks
// (so that it straddles every block edge, meets the end, or is cut by it),
// against the model.
TEST(FastPaths, BlocksOfSixtyFourAtEveryPosition) {
    each_width([](bool wide) {
        for (const auto &pair : qxmodel::tested_pairs) {
            CodeSet from = pair[0], to = pair[1];
            int failures = 0;
            for (const std::string &piece : edge_pieces(from)) {
                for (unsigned kind = 0; kind < 3; ++kind) {
                    for (size_t len : {63, 64, 65, 72, 127, 128, 129, 136, 137, 200}) {
                        std::string filler = block_filler(from, kind, len);
                        for (size_t pos = 0; pos <= filler.size(); ++pos) {
                            std::string text = filler;
                            text.insert(pos, piece);
                            std::string want = qxmodel::convert(text, from, to);
                            for (size_t cut : {text.size(), pos + 1}) {
                                std::string part = text.substr(0, cut);
                                if (cut != text.size()) want = qxmodel::convert(part, from, to);
                                std::string got = run_at(from, to, part, pos % 3);
                                if (got != want && ++failures <= 5)
                                    ADD_FAILURE()
                                        << from << " -> " << to << (wide ? " (wide)" : "") << " of "
                                        << hex(part) << ": " << hex(got) << ", model " << hex(want);
                            }
                        }
                    }
                }
            }
        }
    });
}

// Two-byte characters of each source code set, of several kinds each (for
// JIS, inside its escapes).
std::vector<std::string> two_byte_chars(CodeSet from) {
    switch (from) {
    case QX_CS_SJIS:
        return {"\x88\x9f", "\x89\x40", "\x8a\x7e", "\x8b\xfc",
                "\x9f\x80", "\xe0\x40", "\xef\xfc", "\x82\xa0"};
    case QX_CS_EUC: return {"\xb0\xa1", "\xb1\xa2", "\xfe\xfe", "\xa1\xa1", "\xc0\xd0"};
    case QX_CS_JIS: return {"\x30\x21", "\x21\x7e", "\x7e\x21", "\x5f\x60"};
    case QX_CS_BIG5: return {"\xa4\x40", "\xc9\x40", "\xa4\xa1", "\xf9\xdc", "\xa1\xf6"};
    case QX_CS_EUC_H: return {"\xc4\xa1", "\xc4\xc2", "\xa1\xa1", "\xfe\xfe", "\xa4\xa1"};
    default: return {"\xb0\xe1", "\x8a\xff"}; // bytes from 0x80 up, two at a time
    }
}

// Text of alternating runs: `ascii` one-byte characters, then `pairs`
// two-byte characters, and so on to at least `size` bytes.
std::string runs(CodeSet from, size_t ascii, size_t pairs, size_t size) {
    std::vector<std::string> two = two_byte_chars(from);
    std::string t;
    for (size_t k = 0; t.size() < size; ++k) {
        for (size_t i = 0; i < ascii; ++i)
            t += "the data, "[(k + i) % 10];
        if (from == QX_CS_JIS && pairs > 0) t += "\x1b$B";
        for (size_t i = 0; i < pairs; ++i)
            t += two[(k * 3 + i) % two.size()];
        if (from == QX_CS_JIS && pairs > 0) t += "\x1b(B";
    }
    return t;
}

// The block steps of the converters take windows of 64 bytes of one-byte
// and two-byte characters while a few hundred bytes are left: runs of
// every length around the sizes of the blocks and windows, a character of
// each other kind (and invalid bytes) at every place of the first windows,
// straddling each edge, and at the end of texts of every length around the
// margin the windows keep (a lead byte cut by the terminator among them).
TEST(FastPaths, RunsAroundTheBlockSizes) {
    each_width([](bool wide) {
        const size_t lengths[] = {0,  1,  2,  3,  5,  15, 16, 17, 30,
                                  31, 32, 33, 47, 62, 63, 64, 65, 100};
        for (const auto &pair : qxmodel::tested_pairs) {
            CodeSet from = pair[0], to = pair[1];
            int failures = 0;
            auto check = [&](const std::string &text, size_t align) {
                std::string got = run_at(from, to, text, align),
                            want = qxmodel::convert(text, from, to);
                if (got != want && ++failures <= 5)
                    ADD_FAILURE() << from << " -> " << to << (wide ? " (wide)" : "") << " of "
                                  << hex(text) << " at alignment " << align << ": " << hex(got)
                                  << ", model " << hex(want);
            };
            for (size_t ascii : lengths)
                for (size_t pairs : lengths)
                    if (ascii + pairs > 0)
                        check(runs(from, ascii, pairs, 400), (ascii + pairs) % 8);
            for (const std::string &filler : {runs(from, 6, 6, 300), runs(from, 50, 2, 300),
                                              runs(from, 0, 1, 300), runs(from, 1, 0, 300)}) {
                for (const std::string &piece : pieces(from)) {
                    for (size_t pos = 0; pos <= 130; ++pos) {
                        std::string text = filler;
                        text.insert(pos, piece);
                        check(text, pos % 4);
                    }
                    for (size_t len = 250; len <= 340; ++len)
                        check(filler.substr(0, len) + piece, len % 4);
                }
            }
        }
    });
}

// The JIS reader's commonest window, one-byte text, ESC $ x, a run of
// pairs and ESC ( x, repeated so that the windows follow one another and
// short ones share a window, with the first escape at every offset of the
// first window and runs of every length up to beyond a vector; and the
// same with escapes of other kinds or an escape, a line end or a byte
// outside 0x21-0x7E inside the run, every other time, and with the text
// cut where the last windows meet its end.
TEST(FastPaths, JisRunsBetweenTwoEscapesAtEveryOffset) {
    struct Shape {
        const char *open, *close;
        char inside; // replaces the run's middle byte (0: none)
    };
    const Shape shapes[] = {
        {"\x1b$B", "\x1b(B", 0},    {"\x1b$@", "\x1b(J", 0},    {"\x1b(B", "\x1b(B", 0},
        {"\x1b$B", "\x1b$B", 0},    {"\x1bK", "\x1bH", 0},      {"\x1b$B", "\x1b(B", '\n'},
        {"\x1b$B", "\x1b(B", '\r'}, {"\x1b$B", "\x1b(B", ' '},  {"\x1b$B", "\x1b(B", '\x80'},
        {"\x1b$B", "\x1b(B", 0x1B}, {"\x1b$B", "\x1b(\x1b", 0}, {"\x1b$\x1b", "\x1b(B", 0},
    };
    const std::vector<std::string> two = two_byte_chars(QX_CS_JIS);
    auto text_of = [&](const Shape &shape, size_t before, size_t n, size_t first) {
        std::string run;
        for (size_t i = 0; run.size() < n; ++i)
            run += two[i % two.size()];
        run.resize(n);
        if (shape.inside != 0 && n > 0) run[n / 2] = shape.inside;
        std::string text;
        for (size_t k = 0; text.size() < 300; ++k) {
            for (size_t i = 0; i < (k == 0 ? before : before + k % 3); ++i)
                text += "the data, "[(k + i) % 10];
            if (k % 2 == first)
                text += shape.open + run + shape.close;
            else // a plain one between, so that either may come second in a window
                text += "\x1b$B" + run.substr(0, n & ~size_t{1}) + "\x1b(B";
        }
        return text;
    };
    each_width([&](bool wide) {
        for (CodeSet to : {QX_CS_EUC, QX_CS_SJIS}) {
            int failures = 0;
            for (const Shape &shape : shapes) {
                for (size_t before = 0; before <= 64; ++before) {
                    for (size_t n = 0; n <= 34; ++n) {
                        for (size_t first : {0, 1}) {
                            std::string text = text_of(shape, before, n, first);
                            // Whole, and cut where the last windows meet the end.
                            for (size_t c = 0; c < (first == 1 ? 2u : 1u); ++c) {
                                size_t cut = c == 0 ? text.size() : 136 + before + n % 5;
                                std::string part = text.substr(0, cut);
                                std::string got = run_at(QX_CS_JIS, to, part, (before + n) % 4),
                                            want = qxmodel::convert(part, QX_CS_JIS, to);
                                if (got != want && ++failures <= 5)
                                    ADD_FAILURE() << QX_CS_JIS << " -> " << to
                                                  << (wide ? " (wide)" : "") << " of " << hex(part)
                                                  << ": " << hex(got) << ", model " << hex(want);
                            }
                        }
                    }
                }
            }
        }
    });
}

// Windows of one-byte text around a run of pairs or two, the commonest
// kind in prose with words of two-byte text, into JIS: a run of 1 to 17
// pairs at every place of a window (touching its first or last byte,
// crossing into the next), after a window of one-byte text, one that ends
// in two-byte text and one whose last pair ends in this window; the run
// plain, ended by a character of another kind, with escape sequences of
// the source among the one-byte text around it, or followed by another.
TEST(FastPaths, OneRunOfPairsAtEveryPlaceOfAWindow) {
    each_width([](bool wide) {
        for (CodeSet from : {QX_CS_SJIS, QX_CS_EUC}) {
            std::vector<std::string> two = two_byte_chars(from);
            std::string pair = two[0], odd = from == QX_CS_SJIS ? "\xb1" : "\x8e\xb1";
            std::string ascii(63, 'a');
            const std::string fronts[] = {"", ascii + "a", ascii.substr(1) + pair,
                                          ascii + pair.substr(0, 1)};
            int failures = 0;
            for (const std::string &front : fronts) {
                // The byte the window after a cut pair begins with ends it.
                std::string start = front.size() == 64 && front.back() != 'a' && front[62] == 'a'
                                        ? pair.substr(1)
                                        : "";
                for (size_t pos = 0; pos <= 64; ++pos) {
                    for (size_t n = 1; n <= 17; ++n) {
                        for (unsigned kind = 0; kind < 4; ++kind) {
                            std::string run;
                            for (size_t i = 0; i < n; ++i)
                                run += two[(i * 3 + pos) % two.size()];
                            if (kind == 1) run += odd;
                            if (kind == 3) { // a second run after a gap
                                run.append(1 + n % 7, ' ');
                                for (size_t i = 0; i < 1 + (pos + n) % 17; ++i)
                                    run += two[(i + n) % two.size()];
                            }
                            std::string text = front + start;
                            for (size_t i = start.size(); i < pos; ++i)
                                text += "the data, "[i % 10];
                            if (kind == 2)
                                text.replace(text.size() - 3 * (pos > 3), 3 * (pos > 3), "\x1b$B");
                            text += run + (kind == 2 ? "\x1b(J. " : ". ");
                            while (text.size() < 400)
                                text += "on the code "[text.size() % 12];
                            std::string got = run_at(from, QX_CS_JIS, text, pos % 4),
                                        want = qxmodel::convert(text, from, QX_CS_JIS);
                            if (got != want && ++failures <= 5)
                                ADD_FAILURE()
                                    << from << (wide ? " (wide)" : "") << " of " << hex(text)
                                    << ": " << hex(got) << ", model " << hex(want);
                        }
                    }
                }
            }
        }
    });
}

} // namespace

namespace {

// A string at offset `align` of a block that ends right after its terminator.
class Placed {
  public:
    Placed(const std::string &s, size_t align)
        : block_(static_cast<char *>(std::malloc(align + s.size() + 1))), p_(block_ + align) {
        std::memcpy(p_, s.c_str(), s.size() + 1);
    }
    ~Placed() { std::free(block_); }
    Placed(const Placed &) = delete;
    Placed &operator=(const Placed &) = delete;
    const char *get() const { return p_; }

  private:
    char *block_, *p_;
};

// Characters of each multibyte native code set, among them second bytes in
// the ASCII range ("\\", "A", "a", "|").
struct MbCase {
    CodeSet cs;
    std::vector<std::string> pieces;
};
// Lead bytes followed by ASCII letters, which the walks by lead bytes alone
// (mbstrnicmp, mbcharcmp) take as part of the character ("\x8f" "aB" is one
// character of three bytes there), are among them.
const MbCase mb_cases[] = {
    {QX_CS_SJIS,
     {"\x95\x5c", "\x83\x41\x83\x61\x83\x7c\x88\x9f\x95\x5c\x83\x41", "\xb1", "\x88", "\x82\x61"}},
    {QX_CS_EUC,
     {"\xb0\xa1", "\x8e\xb1\x8f\xb0\xa1\xb0\xa1\xb1\xa2\xb2\xa3", "\xb0\x41", "\x8f\x61\x42",
      "\x8f\xb0\x61"}},
    {QX_CS_BIG5, {"\xa4\x40", "\xa4\x5c\xa4\x61\xa4\x41\xa4\xa1\xa4\x7c\xa4\x40", "\xa1\x30"}},
    {QX_CS_EUC_H,
     {"\x8e\xa2\xa1\xa1", "\xc4\x5c\xc4\x61\x8e\xa2\xa1\xa1\xc4\xa1\xc4\x41", "\x8e\x61\x42\x63",
      "\x8e\xa2\x61\x42"}},
    {QX_CS_KSC87, {"\x81\x41", "\x81\x61\x81\x5a\xb0\xa1\x81\x7a\x81\x41\x81\x5b"}},
    {QX_CS_KSC92, {"\x88\x61", "\x88\x5c\x88\x41\xd4\x41\xd8\x7c\x88\x61\x88\x5c"}},
    {QX_CS_EUC_K, {"\xb0\xa1", "\xb0\xa1\xb1\xa2\xb0\x41\xb2\xa3\xb4\xa5\xb6\xa7"}},
};

// The string operations with word-at-a-time paths against the model, with
// multibyte characters at every position of filler of every length around
// the word size, at every alignment: copies, searches, comparisons,
// validation and case changes.
TEST(FastPaths, StringOperationsAtEveryAlignment) {
    for (const MbCase &c : mb_cases) {
        InitMbutilExt(c.cs);
        int failures = 0;
        auto check = [&](bool same, const std::string &what, const std::string &text) {
            if (!same && ++failures <= 5)
                ADD_FAILURE() << "code set " << c.cs << ": " << what << " of " << hex(text);
        };
        for (const std::string &piece : c.pieces) {
            for (size_t len = 0; len <= 30; ++len) {
                for (size_t pos = 0; pos <= len; ++pos) {
                    std::string text;
                    for (size_t i = 0; i < len; ++i)
                        text += "aB\\|c A|b"[(i * 7) % 9];
                    text.insert(pos, piece);
                    std::string other = text; // other case where a model fold changes it
                    for (size_t i = 0; i < other.size(); i += qxmodel::step(&other[i], c.cs))
                        if (std::isalpha(static_cast<unsigned char>(other[i])))
                            other[i] = static_cast<char>(other[i] ^ 0x20);
                    const std::string needles[] = {piece, "|" + piece, piece.substr(1), "A|"};
                    for (size_t align = 0; align < 8; ++align) {
                        Placed s(text, align), o(other, (align + 3) % 8);
                        for (size_t n : {pos, pos + 1, text.size() - 1, text.size()}) {
                            std::string dst(text.size() + 1, '\x55');
                            unsigned got =
                                mbstrncpyi(dst.data(), s.get(), static_cast<unsigned>(n));
                            check(got == qxmodel::copy_count(s.get(), n, c.cs),
                                  "mbstrncpyi " + std::to_string(n), text);
                        }
                        for (int ch : {int{'a'}, int{'\\'}, int{'|'}, int{'A'},
                                       int{static_cast<signed char>(piece[0])},
                                       int{static_cast<signed char>(piece.back())}}) {
                            const char *f = mbstrchr(s.get(), ch), *l = mbstrrchr(s.get(), ch);
                            check((f ? f - s.get() : -1) ==
                                      qxmodel::find_char(s.get(), ch, c.cs, false),
                                  "mbstrchr " + std::to_string(ch), text);
                            check((l ? l - s.get() : -1) ==
                                      qxmodel::find_char(s.get(), ch, c.cs, true),
                                  "mbstrrchr " + std::to_string(ch), text);
                        }
                        for (const std::string &t : needles) {
                            if (t.empty()) continue;
                            const char *f = mbstrstr(s.get(), t.c_str());
                            check((f ? f - s.get() : -1) ==
                                      qxmodel::find_str(s.get(), t.c_str(), c.cs),
                                  "mbstrstr " + hex(t), text);
                        }
                        for (const std::string &t : needles) {
                            if (t.empty()) continue;
                            const char *l = mbstrrstr(s.get(), t.c_str());
                            check((l ? l - s.get() : -1) ==
                                      qxmodel::find_str_last(s.get(), t.c_str(), c.cs),
                                  "mbstrrstr " + hex(t), text);
                        }
                        for (const std::string &set :
                             {piece, "|" + piece, piece.substr(1), std::string("\\A"),
                              std::string("x|") + piece.substr(0, 1)}) {
                            long want = qxmodel::find_any(s.get(), set.c_str(), c.cs);
                            const char *p = mbstrpbrk(s.get(), set.c_str());
                            check((p ? p - s.get() : -1) == want, "mbstrpbrk " + hex(set), text);
                            check(mbstrcspn(s.get(), set.c_str()) ==
                                      (want < 0 ? text.size() : static_cast<size_t>(want)),
                                  "mbstrcspn " + hex(set), text);
                        }
                        long bad = qxmodel::first_invalid(s.get(), c.cs);
                        unsigned err = 12345;
                        check(mbvalidatestring(s.get(), &err, c.cs) == (bad < 0) &&
                                  (bad < 0 || err == static_cast<unsigned>(bad)),
                              "mbvalidatestring", text);
                        err = 12345;
                        check(mbvalidatestringtype(s.get(), &err, 104) == (bad < 0) &&
                                  (bad < 0 || err == static_cast<unsigned>(bad)),
                              "mbvalidatestringtype", text);
                        for (bool upper : {false, true}) {
                            Placed w(text, align);
                            char *m = const_cast<char *>(w.get());
                            unsigned n = upper ? mbstrtoupper(m) : mbstrtolower(m);
                            check(n == text.size() &&
                                      m == qxmodel::changed_case(text.c_str(), upper, c.cs),
                                  upper ? "mbstrtoupper" : "mbstrtolower", text);
                            Placed e(text, align);
                            m = const_cast<char *>(e.get());
                            for (char *q = m; *q != 0;)
                                q += upper ? mbtoupper(q) : mbtolower(q);
                            check(m == qxmodel::changed_case(text.c_str(), upper, c.cs),
                                  upper ? "mbtoupper" : "mbtolower", text);
                        }
                        check(mbstricmp(s.get(), o.get()) ==
                                  qxmodel::compare_folded(s.get(), o.get(), c.cs),
                              "mbstricmp", text);
                        Placed same(text, (align + 5) % 8);
                        for (unsigned n : {static_cast<unsigned>(pos + 1), ~0u}) {
                            check(mbstrnicmp(s.get(), o.get(), n) ==
                                      qxmodel::compare_bounded(s.get(), o.get(), n, true, false,
                                                               c.cs),
                                  "mbstrnicmp " + std::to_string(n), text);
                            check(mbcharcmp(s.get(), o.get(), n) ==
                                      qxmodel::compare_bounded(s.get(), o.get(), n, false, true,
                                                               c.cs),
                                  "mbcharcmp " + std::to_string(n), text);
                            check(mbcharcmp(s.get(), same.get(), n) == 0, "mbcharcmp equal", text);
                        }
                        std::string shorter = other.substr(0, other.size() / 2);
                        check(mbstricmp(s.get(), shorter.c_str()) ==
                                  qxmodel::compare_folded(s.get(), shorter.c_str(), c.cs),
                              "mbstricmp with a prefix", text);
                        check(mbstrnicmp(s.get(), shorter.c_str(), ~0u) ==
                                  qxmodel::compare_bounded(s.get(), shorter.c_str(), ~0u, true,
                                                           false, c.cs),
                              "mbstrnicmp with a prefix", text);
                        check(mbcharcmp(shorter.c_str(), s.get(), ~0u) ==
                                  qxmodel::compare_bounded(shorter.c_str(), s.get(), ~0u, false,
                                                           true, c.cs),
                              "mbcharcmp with a prefix", text);
                    }
                }
            }
        }
    }
}

// mbstricmp, mbstrnicmp and mbcharcmp pass 64 bytes at a time where both
// strings hold ASCII letters of either case (equal ones only for mbcharcmp)
// and equal other bytes, and so does a search for several bytes where
// none of them is: a character at every position of
// filler around one and two such blocks, against the other string with the
// case changed at the character starts (equal) and at every letter, second
// bytes included (different where a second byte changed).
TEST(FastPaths, CaseFoldedCompareAroundTheBlockSize) {
#if defined(__x86_64__) && defined(__SSE2__)
    const bool can_widen = qx__mb::wide_vectors; // the 16-byte vectors first
    for (bool wide : {false, true}) {
        qx__mb::wide_vectors = wide && can_widen;
#else
    for (bool wide : {true}) {
#endif
        for (const MbCase &c : mb_cases) {
            InitMbutilExt(c.cs);
            int failures = 0;
            for (const std::string &piece : c.pieces) {
                for (size_t len : {56, 62, 63, 64, 65, 70, 120, 127, 128, 129, 136}) {
                    for (size_t pos = 0; pos <= len; ++pos) {
                        std::string text;
                        for (size_t i = 0; i < len; ++i)
                            text += "aB\\|c A|bz"[(i * 7) % 10];
                        text.insert(pos, piece);
                        std::string starts = text, every = text;
                        for (size_t i = 0; i < starts.size(); i += qxmodel::step(&starts[i], c.cs))
                            if (std::isalpha(static_cast<unsigned char>(starts[i])))
                                starts[i] = static_cast<char>(starts[i] ^ 0x20);
                        for (char &ch : every)
                            if (std::isalpha(static_cast<unsigned char>(ch)))
                                ch = static_cast<char>(ch ^ 0x20);
                        for (const std::string *other : {&starts, &every}) {
                            // The 16-byte vectors at one alignment.
                            for (size_t align = 0; align < (wide ? 4u : 1u); ++align) {
                                Placed s(text, align), o(*other, (align + 5) % 8);
                                if (mbstricmp(s.get(), o.get()) !=
                                        qxmodel::compare_folded(s.get(), o.get(), c.cs) &&
                                    ++failures <= 5)
                                    ADD_FAILURE() << "code set " << c.cs << ": mbstricmp of "
                                                  << hex(text) << " / " << hex(*other);
                                for (unsigned n : {static_cast<unsigned>(pos), ~0u}) {
                                    if (mbstrnicmp(s.get(), o.get(), n) !=
                                            qxmodel::compare_bounded(s.get(), o.get(), n, true,
                                                                     false, c.cs) &&
                                        ++failures <= 5)
                                        ADD_FAILURE()
                                            << "code set " << c.cs << ": mbstrnicmp " << n << " of "
                                            << hex(text) << " / " << hex(*other);
                                    if (mbcharcmp(s.get(), o.get(), n) !=
                                            qxmodel::compare_bounded(s.get(), o.get(), n, false,
                                                                     true, c.cs) &&
                                        ++failures <= 5)
                                        ADD_FAILURE()
                                            << "code set " << c.cs << ": mbcharcmp " << n << " of "
                                            << hex(text) << " / " << hex(*other);
                                }
                            }
                        }
                        // A search for several bytes passes 64 bytes at a time too.
                        Placed s(text, pos % 8);
                        for (const std::string &set : {piece + "#", piece.substr(1) + "#"}) {
                            const char *p = mbstrpbrk(s.get(), set.c_str());
                            if ((p ? p - s.get() : -1) !=
                                    qxmodel::find_any(s.get(), set.c_str(), c.cs) &&
                                ++failures <= 5)
                                ADD_FAILURE() << "code set " << c.cs << ": mbstrpbrk " << hex(set)
                                              << " of " << hex(text);
                        }
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// mbtolower and mbtoupper called on every pair of bytes, in every code set
// with lead bytes and in code sets without: the byte changed exactly when
// it begins a one-byte character, the length returned, the second byte
// left alone.
TEST(FastPaths, CaseOfOneCharacterForEveryPairOfBytes) {
    for (CodeSet cs : {QX_CS_WESTERN, QX_CS_JIS, QX_CS_EUC_OR_SJIS, QX_CS_EUC, QX_CS_SJIS, QX_CS_GB,
                       QX_CS_EUC_C, QX_CS_BIG5, QX_CS_EUC_H, QX_CS_KSC87, QX_CS_KSC92, QX_CS_EUC_K,
                       CodeSet{99}, CodeSet{-1}}) {
        InitMbutilExt(cs);
        int failures = 0;
        for (unsigned c = 1; c < 256; ++c) {
            for (unsigned d = 0; d < 256; ++d) {
                for (bool upper : {false, true}) {
                    char text[] = {static_cast<char>(c), static_cast<char>(d), '\xa1', '\xa1', 0};
                    std::string want = qxmodel::changed_case(text, upper, cs).substr(0, 1);
                    want += text[1];
                    int len = upper ? mbtoupper(text) : mbtolower(text);
                    if ((len != static_cast<int>(qxmodel::step(text, cs)) ||
                         std::string(text, 2) != want) &&
                        ++failures <= 5)
                        ADD_FAILURE()
                            << "code set " << cs << (upper ? ": mbtoupper" : ": mbtolower")
                            << " of "
                            << hex(std::string{static_cast<char>(c), static_cast<char>(d)})
                            << " gives " << len << ", " << hex(std::string(text, 2));
                }
            }
        }
    }
    EXPECT_EQ(mbtolower(nullptr), 0);
    EXPECT_EQ(mbtoupper(nullptr), 0);
}

} // namespace

namespace {

// The validations pass 32 bytes at a time, telling the character starts in
// a block from its lead bytes: valid and invalid characters (a byte that
// begins none, a lead before a byte out of range, runs of lead bytes of odd
// and even length, a lead before the terminator) at every position of
// one-byte and of two-byte filler around one and two blocks, at every
// alignment, against the model.
void validation_around_the_block_size(bool wide) {
    struct Fill {
        CodeSet cs;
        std::string pair;             // a valid two-byte character
        std::vector<std::string> bad; // pieces with a bad character in them
    };
    const Fill fills[] = {
        {QX_CS_SJIS,
         "\x88\x9f",
         {"\x80", "\xa0", "\xff", "\x81\x20", "\x81\xfd", "\x81\x81\x81", "\xe0\xe0\xe0\xe0\x3f"}},
        {QX_CS_GB, "\xb0\xa1", {"\x8e", "\xb0\x41", "\xa1\xa1\xa1", "\xb0\xa1\xff"}},
        {QX_CS_EUC_C, "\xb0\xa1", {"\x80", "\xb0\x7f", "\xc0\xc0\xc0"}},
        {QX_CS_BIG5, "\xa4\x40", {"\x80", "\xa4\x7f", "\xa4\xa4\xa4", "\xa4\x30"}},
        {QX_CS_KSC87, "\x81\x41", {"\x80", "\x81\x5b", "\x81\x81\x81", "\xff"}},
        {QX_CS_KSC92, "\x88\x61", {"\xd4", "\x88\x7f", "\x88\x88\x88", "\xd8\x41\xdf"}},
        {QX_CS_EUC_K, "\xb0\xa1", {"\x8e", "\xb0\x41", "\xb0\xb0\xb0"}},
        {QX_CS_EUC, "\xb0\xa1", {"\x8e\xe0", "\x8f\xb0\x41", "\xb0\xb0\xb0"}},
        {QX_CS_EUC_H, "\xc4\xa1", {"\x8e\xb1\xa1\xa1", "\xc4\x30", "\xc4\xc4\xc4"}},
    };
    for (const Fill &f : fills) {
        InitMbutilExt(f.cs);
        int failures = 0;
        std::vector<std::string> pieces = f.bad;
        for (const MbCase &c : mb_cases)
            if (c.cs == f.cs) pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
        pieces.push_back(f.pair.substr(0, 1)); // a lead, at the end before the terminator
        for (const std::string &piece : pieces) {
            for (bool pairs : {false, true}) {
                for (size_t len : {28, 31, 32, 33, 36, 62, 63, 64, 65, 66, 96, 97}) {
                    std::string filler;
                    for (size_t i = 0; filler.size() < len; ++i)
                        filler += pairs ? f.pair : std::string(1, "aB\\|c A|b~"[i % 10]);
                    filler.resize(len & ~size_t{pairs ? 1u : 0u});
                    for (size_t pos = 0; pos <= filler.size(); ++pos) {
                        std::string text = filler;
                        text.insert(pos, piece);
                        for (size_t align = 0; align < 4; ++align) {
                            Placed s(text, align);
                            long bad = qxmodel::first_invalid(s.get(), f.cs);
                            unsigned err = 12345, err_type = 12345;
                            int ok = mbvalidatestring(s.get(), &err, f.cs);
                            int ok_type = mbvalidatestringtype(s.get(), &err_type, 104);
                            bool same = ok == (bad < 0) && ok_type == (bad < 0) &&
                                        (bad < 0 || (err == static_cast<unsigned>(bad) &&
                                                     err_type == static_cast<unsigned>(bad)));
                            if (!same && ++failures <= 5)
                                ADD_FAILURE() << "code set " << f.cs << ": validation of "
                                              << hex(text) << " at alignment " << align
                                              << (wide ? "" : " (16-byte vectors)") << " gives "
                                              << ok << " / " << err << ", model " << bad;
                        }
                    }
                }
            }
        }
    }
}

TEST(FastPaths, ValidationAroundTheBlockSize) {
#if defined(__x86_64__) && defined(__SSE2__)
    const bool can_widen = qx__mb::wide_vectors; // the 16-byte vectors first
    qx__mb::wide_vectors = false;
    validation_around_the_block_size(false);
    qx__mb::wide_vectors = can_widen;
#endif
    validation_around_the_block_size(true);
}

} // namespace
