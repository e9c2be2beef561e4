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
#define QX_CS_8859_10 22
#define QX_CS_1250 23 /* 23 to 30: code pages 1250, 1251, 1253 to 1258 */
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

QX_END_DECLS

#endif
