/* qxos.h - operating-system services of qxsupport.
 *
 * Rules of the whole interface:
 * - Functions return 0 or a count on success and -1 (with errno where a
 *   system call failed), null, or a boolean, as each comment says.
 * - Host names and configuration paths are process-wide caches filled at
 *   start-up (InitializeSrvUtil) and read without locks afterwards.
 * - Output buffers belong to the caller and are sized as each comment says;
 *   memory handed out is released with free().
 * The buffered streams and the list container have headers of their own.
 */
#ifndef QX_QXOS_H
#define QX_QXOS_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "qx/qxdefs.h"
#include "qx/qxfile.h"

QX_BEGIN_DECLS

/* ---- Currency detail lists as text ------------------------------------ */

/* One currency detail: a code of at most 3 bytes, NUL-terminated, and a
 * value. */
typedef struct CurrencyDetail {
    char code[4];
    int32_t value;
} CurrencyDetail;

/* count entries at details; details comes from calloc() and is released by
 * the caller with free(). */
typedef struct CurrencyDetailList {
    uint32_t count;
    CurrencyDetail *details;
} CurrencyDetailList;

/* Text form: the count and then each entry's code and value, every field
 * closed by a backslash: two entries USD 2 and EUR 3 are the 14 bytes
 * 2, USD, 2, EUR, 3 each followed by a backslash. */
#define QX_CURRENCY_NO_ROOM (-3)
#define QX_CURRENCY_NO_MEMORY 300
#define QX_CURRENCY_NO_SEPARATOR 402

/* Clears size bytes of buf, then writes the text of list at buf + *pos and
 * advances *pos past it; the text is always followed by a NUL inside size.
 * 0 (also for a null list, buf left clear), -3 when the text does not fit or
 * buf or pos is null (nothing written, *pos kept). */
QX_API int QXCurrencyDetailListToText(const CurrencyDetailList *list, unsigned *pos, unsigned size,
                                      char *buf);
/* Reads text into list (set to {0, null} first); codes longer than 3 bytes
 * are shortened without cutting a character, and a text that ends early
 * gives the entries it completes. 0, 300 when the entry array cannot be
 * allocated, 402 when text or list is null or text holds no backslash. */
QX_API int LoadCurrencyDetailList(const char *text, CurrencyDetailList *list);

/* ---- Processes, logging, time and threads ------------------------------ */

struct sigaction;

/* 1 while an alarm set by OSAlarm is pending, 0 after OSAlarm(0); a firing
 * alarm does not clear it. */
QX_API extern int32_t orlimAlarmIsSet;

/* Seconds and microseconds of a statistics time stamp. */
typedef struct OSStatsTime {
    int32_t seconds;
    int32_t microseconds;
} OSStatsTime;

/* Sleeps; the seconds left unslept when a signal ended the sleep. */
QX_API unsigned OSSleep(unsigned seconds);
/* Sends sig to pid when pid >= 0 (pid 0: the caller's process group);
 * negative pids are ignored (0). kill()'s result: -1 with errno (EINVAL for
 * an unknown signal). */
QX_API int OSSignalProcess(int pid, int sig);
/* Sets the nice value of the calling process when -20 <= priority <= 20;
 * other values are ignored. Always 0. */
QX_API int OSSetProcPrio(int priority);
/* Raises the soft limit on open files to the hard limit: 0, or the failing
 * call's result (-1 with errno). */
QX_API int OSSetProcLimits(void);
/* Does nothing on this platform. */
QX_API void OSInitAlarms(void);
/* Installs act for SIGALRM, the previous action into old (either may be
 * null): sigaction()'s result. */
QX_API int OSSetAlarmProc(const struct sigaction *act, struct sigaction *old);
/* Sets orlimAlarmIsSet to seconds != 0 and arms the alarm timer (0 cancels
 * it); the seconds that remained of the previous alarm. */
QX_API unsigned OSAlarm(unsigned seconds);

/* Log to the system log at LOG_ERR with the process's default identity and
 * facility. The format is the caller's and gets exactly the int arguments
 * listed; type changes nothing. A null format or text logs nothing. */
QX_API void OSLogError(const char *format, int a1, int a2, int a3, int a4, int a5);
QX_API void OSLogError2(const char *format, int a1, int a2, int a3, int a4, int a5);
QX_API void OSLogError3(const char *format, int a1, int a2, int a3, int a4);
QX_API void OSLogErrorWithType(const char *format, int a1, int a2, int a3, int a4, short type,
                               int a5);
QX_API void OSLogError2WithType(const char *format, int a1, int a2, int a3, int a4, short type,
                                int a5);
QX_API void OSLogError3WithType(const char *format, int a1, int a2, int a3, short type, int a4);
/* Logs text unchanged. */
QX_API void OSLogString(const char *text);
QX_API void OSLogStringWithType(const char *text, short type);

/* Fills out with the RPC runtime's time of day: whole seconds, microseconds
 * 0. A null out is ignored. */
QX_API void OSGetTimeForStats(OSStatsTime *out);
QX_API void OSGetStatsTime(OSStatsTime *out);
/* localtime_r(t, out): out, or null on failure or null arguments. */
QX_API struct tm *OSLocalTime(const time_t *t, struct tm *out);
/* Start-up hooks of other platforms; they do nothing here. */
QX_API void OSSetDefaultStreamMode(void);
QX_API void OSInitLanguage(void);
/* Writes the machine name (uname) to out, which holds at least 65 bytes:
 * 1, or 0 with out empty on failure or a null out. */
QX_API int OSGetHardware(char *out);
/* Writes system name and release, "%s %s" (uname), to out, which holds at
 * least 131 bytes: 1, or 0 with out empty on failure or a null out. */
QX_API int OSGetOS(char *out);

/* Critical sections: caller-owned POSIX mutexes, not recursive. Each returns
 * the POSIX result (EINVAL for a null m). */
QX_API int OSInitializeCriticalSection(pthread_mutex_t *m);
QX_API int OSEnterCriticalSection(pthread_mutex_t *m);
QX_API int OSLeaveCriticalSection(pthread_mutex_t *m);
QX_API int OSDeleteCriticalSection(pthread_mutex_t *m);

/* Thread-local storage: POSIX thread-specific keys without destructor. The
 * int results are the POSIX result (EINVAL for a null k). */
QX_API int OSTLSAlloc(pthread_key_t *k);
/* This thread's value; null when never set. */
QX_API void *OSTLSGetValue(pthread_key_t k);
QX_API int OSTLSSetValue(pthread_key_t k, void *value);
QX_API int OSTLSFree(pthread_key_t k);

/* ---- Installation and configuration paths ----------------------------- */

/* Each getter returns a process-wide cache of at most 255 characters, filled
 * on first request; callers must not change or release it. The environment
 * is read only when a cache is filled. */

/* Installation directory: the SetQXInstallPath value, else "/usr/qx". */
QX_API const char *OSGetQXInstallPath(void);
/* "QXCONFIGDIR" if set and not empty, else the installation directory + "/conf". */
QX_API const char *OSGetQXConfigPath(void);
/* Configuration directory + "/qx.conf". */
QX_API const char *OSGetServerConfigPath(void);
/* Configuration directory + "/qxdb.conf". */
QX_API const char *OSGetDBConfigPath(void);
/* Configuration directory + "/qxaudit.conf". */
QX_API const char *OSGetAuditConfigPath(void);
/* Server directory: configuration directory + "/qx". */
QX_API const char *OSGetQXSDirectory(void);
/* "QXMCONFIGFILE" if set and not empty, else "../conf/qxmonitor.conf". */
QX_API const char *OSGetQXMonitorConfigFile(void);
/* The "Server-directory:" value of the server configuration file + "/", or
 * "./" when the file or the value is missing. */
QX_API const char *OSGetServerDbPath(void);
/* Sets the installation directory (null or empty: ignored), empties the
 * caches that depend on it and computes them again. Not while other threads
 * use the paths. */
QX_API void SetQXInstallPath(const char *path);
/* Writes into value (256 bytes) the value of the last line of the server
 * configuration file that begins with key (key includes its colon): the rest
 * of the line without the blanks after the key and without trailing line
 * ends and blanks; the empty string when there is none. */
QX_API void GetLineFromServerConfigFileDup(const char *key, char *value);

/* ---- Files, locks and temporary files ---------------------------------- */

/* Booleans are 1 or 0; a failing system call leaves its errno. The QXFILE and
 * C-stream forms work on the stream's descriptor (a null stream: EBADF). */

/* Whole-file POSIX record lock: mode 1 exclusive, any other mode shared;
 * wait 1 blocks until granted, any other value fails at once when held.
 * Locks exclude other processes, not threads; closing any descriptor of the
 * file releases the process's locks on it. */
QX_API int OSLockFileFd(int fd, int mode, int wait);
QX_API int OSLockQXFile(QXFILE *f, int mode, int wait);
QX_API int OSLockFile(FILE *f, int mode, int wait);
/* Releases the whole-file lock. */
QX_API int OSUnLockFileFd(int fd);
QX_API int OSUnLockQXFile(QXFILE *f);
QX_API int OSUnLockFile(FILE *f);

/* Whether path exists. */
QX_API int OSFileExists(const char *path);
/* Modification time of the open file in seconds since the epoch, 0 on failure. */
QX_API time_t OSQXFileModifiedTime(QXFILE *f);
QX_API time_t OSFileModifiedTime(FILE *f);
/* Size in bytes, -1 on failure. */
QX_API int OSFileSize(const char *path);
/* Cuts the file to length bytes (a negative length counts as 0). Queued
 * stream data is not written first. */
QX_API int OSFileTruncateFd(int fd, int length);
QX_API int OSQXFileTruncate(QXFILE *f, int length);
QX_API int OSFileTruncate(FILE *f, int length);

/* Under a shared lock: the number (from 1) of the first line of path equal to
 * line (line includes its line feed; lines are read 351 bytes at a time, so
 * longer lines never match); 0 when there is none, -1 when path cannot be
 * opened or locked. */
QX_API int OSFindLineInFile(const char *path, const char *line);
/* Appends line and a line feed to path (created when missing) under an
 * exclusive lock: 0, or -1. */
QX_API int OSAppendLineToFile(const char *path, const char *line);
/* Removes every file of directory whose name matches the shell pattern
 * (full names of at most 511 bytes). Always 1. */
QX_API int OSRemoveFiles(const char *directory, const char *pattern);
/* rename()'s result. */
QX_API int OSRename(const char *from, const char *to);
/* out (256 bytes) = name when it begins with "/", else directory followed
 * directly by name; longer than 255 characters: out empty and 0. */
QX_API int OSBuildFilename(const char *directory, const char *name, char *out);

/* Fill out (2 bytes) with "/", ":" and "\n"; return out. */
QX_API char *OSGetDirSeparator(char *out);
QX_API char *OSGetPathSeparator(char *out);
QX_API char *OSGetEol(char *out);
/* The constant texts "/", ":" and "\n". */
QX_API const char *OSDirSep(void);
QX_API const char *OSPathSep(void);
QX_API const char *OSEol(void);
/* "/tmp". */
QX_API const char *OSTmpPath(void);
/* A name in /tmp, free at the moment, made of at most 5 characters of prefix
 * (null: none) and a random part; release with free(). Null when prefix holds
 * a "/" (EINVAL) or no name could be made. Create the file with O_EXCL. */
QX_API char *OSTmpName(const char *prefix);
/* An anonymous temporary file, read and write, created exclusively in /tmp
 * and already without a name: it disappears when closed. Null or -1 on
 * failure. */
QX_API QXFILE *OSTmpQXFile(void);
QX_API FILE *OSTmpFile(void);
QX_API int OSTmpFileFd(void);

/* ---- Host names --------------------------------------------------------- */

struct hostent;

/* Names of this server that IsCurrentServerName accepts besides its own. */
typedef struct OSHostAliasList {
    unsigned count;
    char **names; /* count names */
} OSHostAliasList;

/* The server name from the server's configuration (at most 64 characters),
 * empty at first; filled by the loading application before it asks for
 * server names. When not empty it takes the place of the host name. */
QX_API extern char serverNameFromConfig[65];

/* Re-entrant look-up of name into result, its data held in buf (1024 bytes
 * suffice): result, or null with the resolver's error code in *h_errnop. */
QX_API struct hostent *OSGetHostByName(const char *name, struct hostent *result, char *buf,
                                       int buflen, int *h_errnop);
/* The same by address (len bytes of address family type): the record, or
 * null with the resolver's error code in *h_errnop. */
QX_API struct hostent *OSGetHostByAddr(const void *addr, int len, int type, struct hostent *result,
                                       char *buf, int buflen, int *h_errnop);
/* Official name of name into out (65 bytes), at most 64 bytes without cutting
 * a character: 1, or 0 when name does not resolve. */
QX_API int OSGetRemoteHostnameWithDomain(const char *name, char *out);

/* Fills the cache of the local host name with domain (the official name of
 * the system's host name): 1, or 0 when it does not resolve (the cache then
 * keeps the unresolved name). */
QX_API int InitHostnameWithDomain(void);
/* The cached local host name with domain into out (65 bytes): 1, or 0. */
QX_API int OSGetHostnameWithDomain(char *out);
/* serverNameFromConfig followed by the host's domain part, or the host name
 * with domain when no server name is set, into out (65 bytes): 1, or 0 when
 * the host name is unknown or the result exceeds 64 characters. */
QX_API int OSGetServerNameWithDomain(char *out);
/* Fills the cache of the system's host name: gethostname's result, 0 on
 * success. */
QX_API int InitHostnameNoDomain(void);
/* The system's host name into out (65 bytes; empty when unknown): out. */
QX_API char *OSGetHostnameNoDomain(char *out);
/* serverNameFromConfig, or else the host name without domain, into out (65
 * bytes): out. */
QX_API char *OSGetServerNameNoDomain(char *out);
/* With an alias and a server name set: whether name is the server name
 * (case counts, nothing resolved). Otherwise whether name resolves and, with
 * an alias, whether its official name is the alias (case ignored). */
QX_API int OSCheckHostnameUsingAlias(const char *name, const char *alias);
/* Whether a client's name means this server, case ignored: "@" does, "*",
 * "$..." and the empty name do not; otherwise a name of list, the server
 * name with or without the domain, the host name with or without it, or a
 * name whose official name is the host name. */
QX_API int IsCurrentServerName(const char *name, const OSHostAliasList *list);
/* Start-up, before threads: the host-name caches, then the configuration
 * paths. 0 when the local host name does not resolve. */
QX_API int InitializeSrvUtil(void);
/* Does nothing. */
QX_API void TerminateSrvUtil(void);

QX_END_DECLS

#endif
