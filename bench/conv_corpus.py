#!/usr/bin/env python3
"""Writes the text corpus of the conversion and string benchmarks into DIR.

The characters come from the Japanese and Chinese sample texts of Python's
test suite (Lib/test/cjkencodings), weighted as often as they occur there,
and from the Cyrillic and Czech alphabets; the encoders are Python's codecs.
For each language three texts of about SIZE bytes:

  NAME_dense   only two-byte characters, not even line ends (letters and
               spaces for ru and cs)
  NAME_mixed   words of two-byte characters, about a third of the bytes ASCII
  NAME_ascii   ASCII prose with a two-byte word now and then (about 90% ASCII)

Files: ja_*.sjis, ja_*.euc, ja_*.jis, zh_*.big5, ru_*.iso5, cs_*.iso2.
Usage: conv_corpus.py DIR [SIZE]
"""
import os
import random
import sys

SAMPLES = "/usr/lib/python3.11/test/cjkencodings"

ASCII_WORDS = ("the of and to in is that for it as with was on be by at this "
               "data file text server client record value line name code "
               "table order system message error result").split()


def sample_chars(name, encodings):
    """Characters of a sample text that every encoding writes in two bytes."""
    with open(os.path.join(SAMPLES, name), encoding="utf-8") as f:
        text = f.read()
    chars = []
    for ch in text:
        try:
            if all(len(ch.encode(e)) == 2 for e in encodings if e != "iso2022_jp"):
                chars.append(ch)
        except UnicodeEncodeError:
            pass
    return chars


def alphabet_chars(first, last, extra, encodings):
    chars = [chr(c) for c in range(first, last + 1)] + list(extra)
    return [ch for ch in chars if all(len(ch.encode(e)) == 1 for e in encodings)]


def word(rng, chars, lo, hi):
    return "".join(rng.choice(chars) for _ in range(rng.randint(lo, hi)))


def build(rng, chars, kind, size, dense_sep, codec):
    """About size bytes of text of the given kind in codec."""
    out, n = [], 0
    while n < size:
        if kind == "dense":
            piece = word(rng, chars, 8, 40) + dense_sep
        elif kind == "mixed":  # a third of the bytes ASCII
            piece = word(rng, chars, 3, 9) + " " + rng.choice(ASCII_WORDS) + " "
        else:  # ASCII prose, a two-byte word in every ten or so
            piece = " ".join(rng.choice(ASCII_WORDS) for _ in range(10))
            piece += " " + word(rng, chars, 1, 3) + ". "
        if kind != "dense" and rng.randrange(12) == 0:
            piece += "\n"
        out.append(piece)
        n += len(piece.encode(codec))
    return "".join(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 4 << 20
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(21)
    langs = [
        ("ja", sample_chars("shift_jis-utf8.txt", ["shift_jis", "euc_jp"]) +
         sample_chars("euc_jp-utf8.txt", ["shift_jis", "euc_jp"]),
         {"sjis": "shift_jis", "euc": "euc_jp", "jis": "iso2022_jp"}, ""),
        ("zh", sample_chars("big5-utf8.txt", ["big5"]), {"big5": "big5"}, ""),
        ("ru", alphabet_chars(0x410, 0x44F, "ёЁ", ["iso8859_5", "cp1251"]),
         {"iso5": "iso8859_5"}, " "),
        ("cs", alphabet_chars(0x61, 0x7A, "áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ",
                              ["iso8859_2", "cp1250"]), {"iso2": "iso8859_2"}, " "),
    ]
    for lang, chars, encodings, sep in langs:
        for kind in ("dense", "mixed", "ascii"):
            text = build(rng, chars, kind, size, sep, next(iter(encodings.values())))
            for ext, codec in encodings.items():
                data = text.encode(codec)
                with open(os.path.join(outdir, "%s_%s.%s" % (lang, kind, ext)), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()
