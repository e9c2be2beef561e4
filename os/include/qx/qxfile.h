/* qxfile.h - buffered file streams of qxsupport.
 *
 * A QXFILE wraps one system file descriptor. Reads come from a 4096-byte
 * buffer with 4 bytes of push-back room in front of it; writes are queued as
 * private copies (at most 10, about 16 KB) and written together by one flush.
 * The stream keeps its own logical position, so reads and writes mix freely
 * without seeks; a stream opened for appending writes every flush at the end
 * of the file.
 *
 * Every function first checks the stream's marker: a null pointer or a record
 * that is not an open stream sets errno to EBADF and gives the result its
 * comment names as "bad". A stream has no lock: one thread uses it at a time.
 */
#ifndef QX_QXFILE_H
#define QX_QXFILE_H

#include <stddef.h>
#include <stdint.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

#define QXFILE_MAGIC 0xDEADBEEFu /* marker of an open stream */
#define QXFILE_BUFSIZE 4096      /* read-ahead buffer */
#define QXFILE_PUSHBACK 4        /* push-back room in front of the buffer */
#define QXFILE_MAXPENDING 10     /* queued write pieces before a flush */
#define QXFILE_FLUSHBYTES 16383  /* more queued bytes than this force a flush */
#define QXFILE_PRINTFAREA 16384  /* QXfprintf formats into this much first */

/* One queued write: a private copy of the data and its length. */
typedef struct QXFILE_PIECE {
    unsigned char *data;
    size_t length;
} QXFILE_PIECE;

/* The stream record; callers treat it as opaque and use the functions. */
typedef struct QXFILE {
    uint32_t magic;    /* QXFILE_MAGIC while open, 0 once closed */
    int32_t readCount; /* unread bytes at readPtr */
    unsigned char pushback[QXFILE_PUSHBACK];
    unsigned char buffer[QXFILE_BUFSIZE];
    unsigned char *readPtr; /* read position, in pushback or buffer */
    int32_t position;       /* logical offset: next byte read, where queued data goes */
    int fd;
    uint8_t append; /* every flush writes at the end of the file */
    uint8_t eof;    /* a read met the end of the file */
    int32_t error;  /* errno of the last failure, 0 when none */
    int32_t pendingCount;
    QXFILE_PIECE pending[QXFILE_MAXPENDING];
} QXFILE;

/* Opens path; mode "r", "w", "a" with optional "b" and "+" as in C stdio,
 * anything else opens read-only. New files get 0777 before the umask.
 * Null with errno on failure. Release with QXfclose. */
QX_API QXFILE *QXfopen(const char *path, const char *mode);
/* Wraps an open descriptor (not checked); an 'a' anywhere in mode makes an
 * appending stream. Null on allocation failure (the descriptor stays open). */
QX_API QXFILE *QXfdopen(int fd, const char *mode);
/* Flushes, closes the descriptor and releases the stream. 0; -1 with errno
 * for a bad stream, or when the queued data could not be written or the
 * close failed (the stream is released all the same). */
QX_API int QXfclose(QXFILE *stream);

/* Next byte as a signed 8-bit value widened to int (a byte 255 reads as -1:
 * tell it from the end with QXfeof/QXferror); -1 at end or on error. */
QX_API int QXfgetc(QXFILE *stream);
/* Pushes byte back before the read position (up to 4 bytes in front of the
 * buffer); the byte, or -1 when there is no room; clears end of file. */
QX_API int QXungetc(int byte, QXFILE *stream);
/* Reads size*count bytes: count, the whole items read before the end of the
 * file, or 0 on a read error. Bad: -1. */
QX_API size_t QXfread(void *buffer, size_t size, size_t count, QXFILE *stream);
/* Reads a line (with its line feed) of at most size-1 bytes and a 0 byte into
 * buffer; null when size <= 1 or nothing was read. */
QX_API char *QXfgets(char *buffer, int size, QXFILE *stream);

/* Queues a private copy of size*count bytes: count, or 0 when the copy could
 * not be made (error set). Bad: 0. */
QX_API size_t QXfwrite(const void *data, size_t size, size_t count, QXFILE *stream);
/* Formats and queues the text: characters queued, or 0 or less on failure. */
QX_API int QXfprintf(QXFILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Queues one byte: the byte given, or -1. */
QX_API int QXfputc(int byte, QXFILE *stream);
/* Queues text: its length, or -1 (also for an empty text). */
QX_API int QXfputs(const char *text, QXFILE *stream);

/* Flushes, then the logical position. Bad: -1. */
QX_API long QXftell(QXFILE *stream);
/* Flushes, then 1 after end of file, else 0. Bad: 0. */
QX_API int QXfeof(QXFILE *stream);
/* The system error number of the last failure, 0 when none. Bad: -1. */
QX_API int QXferror(QXFILE *stream);
/* Clears the error and end of file. */
QX_API void QXclearerr(QXFILE *stream);
/* Flushes and moves to offset from whence (SEEK_SET, SEEK_END, anything else
 * is SEEK_CUR from the logical position). 0, or -1 with error set. */
QX_API int QXfseek(QXFILE *stream, long offset, int whence);
/* Flushes, moves to 0 and clears error and end of file. */
QX_API void QXrewind(QXFILE *stream);
/* Writes the queued pieces with one write at the logical position (or the
 * end of the file when appending). 0, or -1 with error set; after a failure
 * every unwritten byte stays queued for the next flush. */
QX_API int QXfflush(QXFILE *stream);
/* The stream's descriptor; -1 for a bad stream (errno untouched). */
QX_API int QXfileno(QXFILE *stream);

/* QXfgetc served from the buffer without a call when a byte is buffered and
 * nothing is queued; every other case (bad stream, refill, queued writes)
 * goes to the function. (QXfgetc)(stream) always calls the function. */
static inline int qx__fgetc_buffered(QXFILE *stream) {
    if (stream != NULL && stream->magic == QXFILE_MAGIC && stream->pendingCount == 0 &&
        stream->readCount > 0) {
        --stream->readCount;
        ++stream->position;
        return (signed char)*stream->readPtr++;
    }
    return (QXfgetc)(stream);
}
#define QXfgetc(stream) qx__fgetc_buffered(stream)

QX_END_DECLS

#endif
