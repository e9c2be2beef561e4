/* qxmbutil.h - character sets and multibyte text of qxsupport.
 *
 * Rules of the whole interface:
 * - The process has one native code set, fixed from its locale by the first
 *   multibyte operation (or InitMbutil); it is a process-wide cache filled
 *   once and read without locks afterwards.
 * - Functions never split a multibyte character: copies, cuts and searches
 *   work on whole characters of the code set they are given or the native
 *   one.
 * - Output buffers belong to the caller; a function writes no more than its
 *   comment allows. Memory handed out is released with free().
 * - Null pointers give the neutral result each comment names.
 */
#ifndef QX_QXMBUTIL_H
#define QX_QXMBUTIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

/* ---- Code sets and the process-wide state ------------------------------ */

/* Identifier of a code set. Multibyte: 3, 4, 5, 7 to 13; Japanese: 3 to 5. */
typedef int32_t CodeSet;

#define QX_CS_WESTERN 0     /* single-byte Western text, code page 1252 */
#define QX_CS_ISO8859_1 1   /* charset table only */
#define QX_CS_ISO8859_15 2  /* charset table only */
#define QX_CS_JIS 3         /* 7-bit ISO-2022-JP */
#define QX_CS_EUC 4         /* EUC-JP */
#define QX_CS_SJIS 5        /* Shift_JIS */
#define QX_CS_EUC_OR_SJIS 6 /* undecided Japanese, from detection only */
#define QX_CS_GB 7          /* GB 2312 in EUC form */
#define QX_CS_EUC_C 8       /* EUC-CN */
#define QX_CS_BIG5 9        /* Big5 */
#define QX_CS_EUC_H 10      /* EUC-TW */
#define QX_CS_KSC87 11      /* Korean, Unified Hangul form */
#define QX_CS_KSC92 12      /* Korean Johab */
#define QX_CS_EUC_K 13      /* EUC-KR */
#define QX_CS_8859_2 14     /* 14 to 22: ISO 8859-2 to ISO 8859-10 */
#define QX_CS_8859_5 17     /* ISO 8859-5, Cyrillic */
#define QX_CS_8859_10 22
#define QX_CS_1250 23 /* 23 to 30: code pages 1250, 1251, 1253 to 1258 */
#define QX_CS_1251 24 /* code page 1251, Cyrillic */
#define QX_CS_1258 30
#define QX_CS_874 40
#define QX_CS_ISO2022_CN 41
#define QX_CS_ISO2022_KR 42
#define QX_CS_UTF16 64
#define QX_CS_UTF8 65

/* Flags read directly by callers: native code set multibyte (true until the
 * first initialisation), Japanese, and chosen. */
QX_API extern unsigned char MBUTIL_I_Am_MultiByte;
QX_API extern unsigned char MBUTIL_I_Am_Japanese;
QX_API extern unsigned char MBUTIL_Initialized;

/* One row of the charset table: converter name, MIME charset name, code set
 * (names NUL-padded). */
typedef struct ConvToCharset {
    char converterName[10];
    char charsetName[22];
    CodeSet codeSet;
} ConvToCharset;

/* The charset table; it ends with a row of zeros. Lookups by code set take
 * the first row that has it. */
QX_API extern const ConvToCharset _ConvToCharsetTable[];

/* Adopts the environment's locale for the whole process (all categories)
 * and chooses the native code set from its name. Returns the previous
 * native code set. Call it before the process starts threads. */
QX_API int InitMbutil(void);
/* Makes cs the native code set without looking at the locale, sets the
 * flags and returns the previous native code set. Any value is accepted. */
QX_API int InitMbutilExt(CodeSet cs);
/* Whether the native code set is multibyte / Japanese (initialising on
 * first use). */
QX_API int mbIsMultiByte(void);
QX_API int mbIsJapanese(void);

/* ---- Name tables ------------------------------------------------------- */

/* Code set named by a code-set name such as "SJIS" or "8859_2"
 * (case-sensitive); null, empty and unknown names give 0. */
QX_API CodeSet mbGetCodeSet(const char *name);
/* Code set implied by the current locale name; changes no state. */
QX_API CodeSet mbGetLocaleCodeSet(void);
/* Writes the code-set name that suits a language or locale name into out
 * (at least 8 bytes); "WESTERN" for unknown or null names. Returns out. */
QX_API char *SetCodePage(const char *language, char *out);
/* Writes the charset name of the first table row with code set cs into out
 * (at least 22 bytes), or the empty string. */
QX_API void SetCharset(char *out, CodeSet cs);
/* Rewrites an ISO 8859 charset name in place into the matching Windows
 * code-page name (buffer of at least 13 bytes); others stay unchanged. */
QX_API void MapToWindowsCharsetName(char *name);
/* Writes into out the locale name with its code-set part naming a Windows
 * code page; out must hold twice the length of locale plus 8 bytes. When no
 * code page fits, out is a copy of locale. */
QX_API void mbGetCorrectedLocaleForUnix(const char *locale, char *out);
/* Whether a whole-file conversion accepts text in from for native code set
 * to. */
QX_API int IsConversionSupport(CodeSet from, CodeSet to);
/* Whether a and b belong to one language family (Japanese, Korean,
 * Chinese); false for every other pair. */
QX_API int sameLanguage(CodeSet a, CodeSet b);

/* ---- Character length and classification ------------------------------ */
/* The *Ext and *type forms take a code set; the others use the native one
 * and initialise it on first use. Byte values are passed as 0-255. */

/* Whether byte c starts a multibyte character. */
QX_API int isleadbyteExt(int c, CodeSet cs);
QX_API int mb_isleadbyte(int c);
/* Longest character of the code set in bytes (1 to 4). */
QX_API int mbmaxcharlenExt(CodeSet cs);
QX_API int mbmaxcharlen(void);
/* Length probe examining at most n bytes at p: 0 for null, NUL or n <= 0
 * (multibyte code sets), 1 for a single-byte character, 2 to 4 for a valid
 * multibyte character, -1 for an invalid byte or trail byte. Code sets
 * without lead bytes always give 1. */
QX_API int mblenExt(const char *p, int n, CodeSet cs);
QX_API int mb_mblen(const char *p, int n);
/* The probe of one code set: EUC-JP, Shift_JIS, GB, EUC-CN, Big5, EUC-TW,
 * Korean 1987 form, Johab, EUC-KR. */
QX_API int mblenInEUC(const char *p, int n);
QX_API int mblenInSJIS(const char *p, int n);
QX_API int mblenInGB(const char *p, int n);
QX_API int mblenInEUC_C(const char *p, int n);
QX_API int mblenInBIG5(const char *p, int n);
QX_API int mblenInEUC_H(const char *p, int n);
QX_API int mblenInKSC87(const char *p, int n);
QX_API int mblenInKSC92(const char *p, int n);
QX_API int mblenInEUC_K(const char *p, int n);
/* Bytes of the character at p, never less than 1 (invalid bytes, NUL and
 * null count 1). */
QX_API int mbbytesinchartype(const char *p, CodeSet cs);
QX_API int mbbytesinchar(const char *p);
/* Offset i rounded down to the start of the character containing it, at
 * most strlen(s); i unchanged in a single-byte process, else 0 for null s. */
QX_API unsigned mbidxtype(const char *s, unsigned i, CodeSet cs);
QX_API unsigned mbidx(const char *s, unsigned i);
/* Offset of the character after the one containing offset i, or 0 when
 * there is none (also for null or empty s and i past the end). */
QX_API unsigned mbnextidx(const char *s, int i);
/* Pointer to that next character, or null. */
QX_API char *mbnextchar(const char *s, int i);
/* Whether byte c is a single-byte character: 0-127, in a Shift_JIS process
 * also 0xA1-0xDF. */
QX_API int ismbcprint(int c);
QX_API int ismbcprintInSJIS(int c);
/* EUC-JP / Shift_JIS character length from the lead byte alone: 0 for null
 * or NUL, -1 for an invalid lead byte. */
QX_API int bytesInEucChar(const char *p);
QX_API int bytesInShiftChar(const char *p);

/* ---- String operations in the native code set -------------------------- */
/* In a single-byte process each falls back to the C library function
 * named. Null pointers give the neutral result named. */

/* strncpy that never ends inside a character: writes exactly n bytes of dst
 * (NUL-padded) and terminates only if src, or a cut character, ends within
 * them. Null pointers or n <= 0 copy nothing. Returns dst. */
QX_API char *mbstrncpy(char *dst, const char *src, int n);
/* The same copy; returns the number of bytes of src copied (0 for null). */
QX_API unsigned mbstrncpyi(char *dst, const char *src, unsigned n);
/* Case-insensitive comparison by characters (strcasecmp): -1, 0 or 1; a
 * longer character or string is greater; null gives 0. */
QX_API int mbstricmp(const char *a, const char *b);
/* Bounded case-insensitive comparison (strncasecmp); null gives 0. */
QX_API int mbstrnicmp(const char *a, const char *b, unsigned n);
/* Bounded comparison by characters that stops at the end of a; single-byte
 * process: sign of the first bytes only. Null gives 0. */
QX_API int mbcharcmp(const char *a, const char *b, unsigned n);
/* Changes the case of a single-byte character at p in place and returns 1;
 * returns the length of a multibyte character, which stays. Null gives 0. */
QX_API int mbtoupper(char *p);
QX_API int mbtolower(char *p);
/* Changes the case of every single-byte character of s in place; returns
 * the length of s, or 0 for null s. */
QX_API unsigned mbstrtoupper(char *s);
QX_API unsigned mbstrtolower(char *s);
/* First (last) character start whose byte, as a signed char, equals c
 * (strchr, strrchr); trail bytes never match. Null s gives null. */
QX_API char *mbstrchr(const char *s, int c);
QX_API char *mbstrchrEncr(const char *s, int c);
QX_API char *mbstrrchr(const char *s, int c);
/* First (last) match of t starting at a character start of s (strstr);
 * null s gives null, null t gives s, empty t gives s (mbstrrstr: null). */
QX_API char *mbstrstr(const char *s, const char *t);
QX_API char *mbstrrstr(const char *s, const char *t);
/* First character of s that is a character of set (strpbrk); null args give
 * null. */
QX_API char *mbstrpbrk(const char *s, const char *set);
/* Offset of that character or strlen(s) (strcspn); null s gives 0. */
QX_API unsigned mbstrcspn(const char *s, const char *set);
/* Splits s in place at single-byte delimiters, keeping the position in
 * *save; skips one leading delimiter on the first call only, so adjacent
 * delimiters give empty tokens (single-byte process: strtok_r rules). An
 * empty s gives one empty token; then null. Null save gives null. */
QX_API char *mbstrtok_r(char *s, const char *delim, char **save);
/* mbstrtok_r with one process-wide position (strtok): not thread-safe, and
 * one string at a time; use mbstrtok_r elsewhere. */
QX_API char *mbstrtok(char *s, const char *delim);
/* Whether s is valid text of code set cs; on failure the offset of the bad
 * character goes to *err. Null s or err gives false; a single-byte process
 * gives true. */
QX_API int mbvalidatestring(const char *s, unsigned *err, CodeSet cs);
/* Validity in the native code set with a restriction on single-byte
 * characters: 104 printable or space, 105 no lower-case, 106 no upper-case
 * letter. Null s or err gives false. */
QX_API int mbvalidatestringtype(const char *s, unsigned *err, int code);

/* ---- Code conversion --------------------------------------------------- */
/* Every conversion reads a NUL-terminated source, writes a NUL-terminated
 * result into the caller's dst and returns dst. Nothing fails: pairs that
 * are invalid in the source are copied (Chinese: "??"), and no conversion
 * reads past the terminator of its source. Sizes of dst for n source bytes
 * are given with each; none allocates. */

/* Japanese. Shift_JIS -> EUC-JP (2n + 1 bytes); EUC-JP -> Shift_JIS
 * (n + 1). Half-width katakana stay half-width. */
QX_API char *shift2eucx(const unsigned char *src, char *dst);
QX_API char *euc2shiftx(const unsigned char *src, char *dst);
/* Shift_JIS -> JIS (5n + 4 bytes); EUC-JP -> JIS (4n + 4). Half-width
 * katakana become full-width; two-byte text ends with ESC ( J before every
 * line end and at the end. */
QX_API char *shift2jisx(const unsigned char *src, char *dst);
QX_API char *euc2jisx(const unsigned char *src, char *dst);
/* JIS -> Shift_JIS / EUC-JP (n + 1 bytes). ESC $ B, ESC $ @ and ESC K begin
 * two-byte text; other escapes and line ends end it. */
QX_API char *jis2shiftx(const unsigned char *src, char *dst);
QX_API char *jis2eucx(const unsigned char *src, char *dst);
/* One pair in place, low bytes read, whole ints stored: Shift_JIS -> JIS and
 * JIS -> Shift_JIS. */
QX_API void sjis2jis(int *b1, int *b2);
QX_API void jis2sjis(int *b1, int *b2);
/* Widens the half-width katakana byte *b1 into the full-width Shift_JIS pair
 * (*b1, *b2). Mode 5 (Shift_JIS) and 4 (EUC-JP) also join a voicing mark
 * that follows at *p, advancing *p over it; other modes read nothing. */
QX_API void han2zen(const unsigned char **p, int *b1, int *b2, int mode);
/* After ESC and c: steps *p over the final byte of ESC $ x or ESC ( x (never
 * over a terminator) and sets *state to 1 for "$" or "K", else 0. Returns
 * whether *state changed. */
QX_API int SkipESCSeq(const unsigned char **p, int c, int *state);
/* Reads stream until the Japanese encoding is clear: 3 JIS, 4 EUC-JP, 5
 * Shift_JIS, 6 EUC-JP or Shift_JIS, 0 none seen. The stream stays where
 * reading stopped. */
QX_API CodeSet DetectJPCodeType(FILE *stream);
/* Length of the EUC-JP form of a Shift_JIS string / of the Shift_JIS form of
 * an EUC-JP string, without terminator. */
QX_API int eucLength(const unsigned char *s);
QX_API int shiftLength(const unsigned char *s);

/* Traditional Chinese. Big5 <-> CNS 11643 range table: rows of {first Big5,
 * last Big5, first CNS, last CNS, plane}; codes are lead * 256 + trail. */
QX_API extern const int32_t Big5CnsTable[106][5];
QX_API extern const int32_t Big5CnsTableSize;
/* Big5 -> EUC-TW (2n + 1 bytes); characters without counterpart become
 * "??". */
QX_API char *big2euchx(const char *src, char *dst);
/* EUC-TW -> Big5 (n + 1 bytes); characters without counterpart become "??",
 * a lone lead byte before the terminator "?". */
QX_API char *euch2bigx(const unsigned char *src, char *dst);
/* CNS pair (0xA1-0xFE form, plane not reported) of one Big5 character into
 * out[0..1]: 0, or -1 with out untouched when it has none. */
QX_API int Big5ToCnsCodeConvert(const unsigned char *big5, unsigned char *out);
/* Order of a Big5 / CNS pair in its character order, -1 if invalid. */
QX_API int Big5Order(const unsigned char *pair);
QX_API int CnsOrder(const unsigned char *pair);
/* The pair of an order into out[0..1]. */
QX_API void Big5Code(int order, unsigned char *out);
QX_API void CnsCode(int order, unsigned char *out);
/* Length of the Big5 form of an EUC-TW string (an upper bound) / exact
 * length of what big2euchx writes for a Big5 string; no terminator. */
QX_API int big5Length(const unsigned char *s);
QX_API int euchLength(const char *s);

/* Cyrillic and Central European byte tables: the byte of the same character
 * in the other code set, indexed by source byte minus the first byte of the
 * range (8859-5 0xA0-0xFF, 1251 0x80-0xFF, 1250 0x80-0xBF, 8859-2
 * 0xA0-0xBF); characters only the code page has travel in control codes. */
QX_API extern const int32_t t8859_5To1251[96];
QX_API extern const int32_t t1251To8859_5[128];
QX_API extern const int32_t t1250To8859_2[127];
QX_API extern const int32_t t8859_2To1250[127];
/* The single-byte pairs (n + 1 bytes). */
QX_API char *c8859_5To1251x(const unsigned char *src, char *dst);
QX_API char *c1251To8859_5x(const unsigned char *src, char *dst);
QX_API char *c8859_2To1250x(const unsigned char *src, char *dst);
QX_API char *c1250To8859_2x(const unsigned char *src, char *dst);

/* ---- Conversion entry points and converted text files ----------------- */

/* Converts src from code set from into to (dst sized as the routine of the
 * pair asks; see above); unsupported or equal pairs copy. Returns dst
 * (null src or dst: nothing is written). */
QX_API char *convertStrExt(const unsigned char *src, CodeSet from, char *dst, CodeSet to);
/* EUC-JP -> Shift_JIS (Unix -> Windows, dst of n + 1 bytes) or back (2n + 1)
 * when the native code set is EUC-JP or Shift_JIS, else a copy. Null
 * arguments give null. The native code set is read as it is. */
QX_API char *UnixCodingToWindowsCodingExt(const char *src, char *dst);
QX_API char *WindowsCodingToUnixCodingExt(const char *src, char *dst);
/* Converts native text into code set to (multibyte process; else copies).
 * False only for null arguments. */
QX_API int mbconvertnativestring(char *dst, const char *src, CodeSet to);
/* Reads one line of at most size - 1 bytes of a file in code set from and
 * stores it converted into the native code set, cut at a whole character and
 * terminated. Null at end of file, on error or without memory. */
QX_API char *mbfgets(char *buf, int size, FILE *stream, CodeSet from);
/* Writes native text s converted into the file's code set to; the result of
 * fputs, 0 for null s, -1 without memory. */
QX_API int mbfputs(const char *s, FILE *stream, CodeSet to);
/* Reads up to n bytes into buf (n + 1 bytes) and terminates them; a
 * native character cut at the end is left in the stream. Returns the bytes
 * kept. */
QX_API unsigned mbfreadstring(unsigned char *buf, unsigned n, FILE *stream);
/* Converts the text file src (code set from) into the native code set and
 * writes it to dst, replacing it (append false) or appended. False for a
 * pair IsConversionSupport refuses, when src is dst, and on any file or
 * memory error; a failed conversion leaves dst as it was and never touches
 * src. */
QX_API int mbconvertfile2native_ex(const char *src, const char *dst, int append, CodeSet from);
/* Sum of the bytes of s in its EUC-JP form (unsigned bytes); 0 for null or
 * empty s, -1 without memory. */
QX_API int AccumulateAsciiForStr(const char *s);

/* ---- Character-counted strings and text limits ------------------------- */
/* Positions and counts are in characters of the native code set (in a
 * single-byte process, bytes); the in-place forms never cut a character. */

/* Number of characters of s; 0 for null or empty s. */
QX_API unsigned mblengthc(const char *s);
/* Keeps the first (mbleftc) or last (mbrightc) n characters of s in place;
 * n <= 0 empties s. Returns the characters kept; 0 for null s. */
QX_API unsigned mbleftc(char *s, int n);
QX_API unsigned mbrightc(char *s, int n);
/* Character position of the first match of t in s (see mbstrstr), or -1. */
QX_API int mbstrstrc(const char *s, const char *t);
/* Keeps characters start to end inclusive of s in place (end -1, below
 * start - 1 or past the end: to the end). start < 0 leaves s; start past
 * the end empties it. Returns the characters of s afterwards. */
QX_API unsigned mbsubstrc(char *s, int start, int end);
/* Stores in *out a new string (release with free()) of s with whole
 * characters of pad repeated before (mblpadc) or after (mbrpadc) it up to
 * width characters; a copy of s when it is that wide, width < 0 or pad is
 * empty or null. False, *out untouched, without memory or for null out/s. */
QX_API int mblpadc(char **out, const char *s, int width, const char *pad);
QX_API int mbrpadc(char **out, const char *s, int width, const char *pad);
/* Bytes of the longest prefix of UTF-8 text s within limit bytes that ends
 * at a sequence boundary (a byte no sequence begins with counts one byte);
 * 0 for null s. */
QX_API unsigned UTF8Limit(const char *s, unsigned limit);
/* Bytes s needs on either side: in a Shift_JIS process the larger of its
 * length and that of its EUC-JP form, else its length; 0 for null s. Reads
 * the native code set as it is. */
QX_API unsigned MaxStringLengthOnWinAndUnix(const char *s);

/* One pair of a folding table: a full-width character (2 bytes and a
 * terminator) and the ASCII character it folds to. A null mb ends a table. */
typedef struct Mb2SbNumber {
    const char *mb;
    int32_t sb;
} Mb2SbNumber;
/* Folding tables of Shift_JIS, EUC-JP, GB, Johab, Big5 and EUC-TW. */
QX_API extern const Mb2SbNumber Mb2SbNumberTableInSJIS[];
QX_API extern const Mb2SbNumber Mb2SbNumberTableInEUC[];
QX_API extern const Mb2SbNumber Mb2SbNumberTableInGB[];
QX_API extern const Mb2SbNumber Mb2SbNumberTableInKSC92[];
QX_API extern const Mb2SbNumber Mb2SbNumberTableInBIG5[];
QX_API extern const Mb2SbNumber Mb2SbNumberTableInEUC_H[];
/* Writes src into dst (at least strlen(src) + 1 bytes; may be src) with the
 * full-width digits and punctuation of the native code set's table folded
 * to ASCII; other code sets copy. Null arguments write nothing. Returns 0. */
QX_API int ConvertMBNumberToSBNumber(const char *src, char *dst);

/* ---- Mail, MIME and XML encodings -------------------------------------- */

/* Code set named by a MIME charset name (ignoring case); null, empty and
 * unknown names give 0. */
QX_API CodeSet mbGetMIMECodeSet(const char *name);
/* MIME charset name of code set cs (static text); "iso-8859-1" for code
 * sets without one. */
QX_API const char *mbGetMIMECharset(CodeSet cs);
/* Code set mail in cs travels in (Japanese always ISO-2022-JP, code pages
 * 1250 and 1251 as their ISO 8859 forms, 0 for those mail does not carry). */
QX_API CodeSet mbGetCodeSetForMail(CodeSet cs);
/* b when a and b hold the same kind of data, else a; 0 when a is 0. */
QX_API CodeSet mbGetCodeSetForData(CodeSet a, CodeSet b);
/* Content-Transfer-Encoding for code set cs: "7bit" for JIS, else "8bit". */
QX_API const char *getTransferEncodingFromCodeSet(CodeSet cs);
/* Writes src quoted-printable into dst (4n + 1 bytes for n source bytes):
 * every byte outside "!" to "~" and "=" escaped, a soft line break "=", LF,
 * CR after each stretch of 50 or more characters. Null src gives "";
 * returns dst (null for null dst). */
QX_API char *convertToQuotedPrintable(char *dst, const unsigned char *src);
/* Decodes one line of quoted-printable src into dst (n + 1 bytes): stops
 * at NUL, LF or CR, drops soft line breaks and bytes that are neither
 * printable ASCII nor tab; malformed escapes stay as text. Returns dst. */
QX_API char *convertFromQuotedPrintable(char *dst, const unsigned char *src);
/* Writes ISO-2022-JP text src into dst with its text from the first escape
 * on as Base64 encoded words of charset name, each at most 75 characters
 * (for names up to 60), breaks between whole characters only. Returns dst
 * when src has no escape (a plain copy), else the terminator of dst. dst
 * holds (strlen(name) + 18) * (strlen(src) + 1) bytes. */
QX_API char *convertSubjectToBase64(char *dst, const unsigned char *src, const char *name);
/* Writes the mail subject src (code set from) into dst as encoded words of
 * mail code set to: ISO-2022-JP in Base64 pieces, others quoted-printable.
 * dst holds 160 * strlen(src) + 256 bytes; empty when src is null, empty or
 * memory runs out. Returns dst. */
QX_API char *convertSubjectForMail(char *dst, const char *src, CodeSet to, CodeSet from);
/* Reads one line of a mail body from stream (code set from) into dst of
 * size bytes, converted into code set to, cut at a whole character and
 * terminated. Mode 3: quoted-printable lines joined at soft breaks and
 * decoded, ending in LF; mode 4: dst returned unread; else plain. Null at
 * end of file, for null dst or stream, and without memory. */
QX_API char *getLine(char *dst, int size, FILE *stream, CodeSet from, int mode, CodeSet to);
/* Stores in *result a copy of the XML document text (release with free())
 * whose declaration, within its first 80 bytes, declares the charset of
 * code set cs (ISO 8859 names as Windows code pages), with the spaces after
 * the declaration removed. *result is null when text has no such
 * declaration, cs no charset, or memory runs out; text is never changed. */
QX_API void SetEncodingForXMLDoc(const char *text, CodeSet cs, char **result);

QX_END_DECLS

#endif
