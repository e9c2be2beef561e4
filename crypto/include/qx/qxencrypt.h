/* qxencrypt.h - cryptographic services of qxsupport, over OpenSSL's libcrypto.
 *
 * Rules of the whole interface:
 * - Functions return a numeric code: 0 for success, 300 when memory is
 *   exhausted, 329 for a password mismatch, 9004 when an integrity check
 *   fails, 9005 when the cryptographic library fails, 9006 and 9007 for an
 *   algorithm that is not supported.
 * - On failure no result is handed out (result pointers are null); results
 *   are released with the function each comment names.
 * - All functions may be called from several threads at once.
 * - A negative length, or a null pointer where data or an output is needed,
 *   gives 9005.
 */
#ifndef QX_QXENCRYPT_H
#define QX_QXENCRYPT_H

#include <stddef.h>
#include <stdint.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

/* Result codes. */
enum {
    QXENC_OK = 0,
    QXENC_NO_MEMORY = 300,
    QXENC_PASSWORD_MISMATCH = 329,
    QXENC_INTEGRITY_FAILED = 9004,
    QXENC_LIBRARY_FAILED = 9005,
    QXENC_PUBLIC_KEY_ALG_UNSUPPORTED = 9006,
    QXENC_DATA_ALG_UNSUPPORTED = 9007
};

/* Algorithm identifiers: RSA-672 with exponent 3 and OAEP; DES-CBC with an
 * HMAC-MD5 trailer. */
enum { QXENC_ALG_RSA_672 = 4, QXENC_ALG_DES_CBC = 1 };

/* Sizes of the fixed formats. */
enum {
    QXENC_PASSWORD_MAX = 30,  /* bytes of a password that count */
    QXENC_PASSWORD_HASH = 21, /* 5 salt bytes, 16 digest bytes */
    QXENC_DIGEST = 16,        /* MD5 */
    QXENC_SECRET = 40,        /* shared secret of a key derivation */
    QXENC_RANDOM = 20,        /* each random of a key derivation */
    QXENC_MAC_KEY = 8
};

/* One half of an RSA key pair. Public: the modulus, big-endian. Private: the
 * text "D\nN" in upper-case hexadecimal with its 0 byte counted in length. */
typedef struct PPKey {
    int32_t algorithm; /* -1 once destroyed */
    unsigned char *data;
    int32_t length;
} PPKey;

/* One direction's key set: key bytes 0-7 the DES key, 8-15 the vector. */
typedef struct DataEncryptKey {
    unsigned char *key; /* keyLength (16) bytes; released with free() */
    int32_t keyLength;
    unsigned char macKey[QXENC_MAC_KEY];
    int32_t algorithm;
} DataEncryptKey;

/* The encryption context: two key records with a word between them. */
typedef struct QXEncryptContext {
    PPKey key1;
    int32_t word;
    PPKey key2;
} QXEncryptContext;

/* ---- Passwords, digests and randomness ---- */

/* Writes the 21-byte salted hash of the password to hash. The password
 * buffer must hold 31 bytes: a 0 is stored at position 30. 0 or 9005. */
QX_API int QXHashPassword(char *password, unsigned char *hash);
/* Checks the password (buffer of 31 bytes, cut at 30) against a stored
 * 21-byte hash in constant time: 0 on a match, 329 otherwise, or 9005. */
QX_API int QXVerifyPassword(char *password, const unsigned char *stored);
/* MD5 of the password's first 30 bytes (up to its end) into 16 bytes of
 * digest; the text is left alone. 0 or 9005. */
QX_API int QXGetPasswordDigest(const char *password, unsigned char *digest);
/* MD5 of length bytes of data into 16 bytes of digest. 0 or 9005. */
QX_API int QXGetDataDigest(const void *data, int32_t length, unsigned char *digest);
/* count random bytes from the library's generator into out; ctx is not
 * used and may be null. 0 or 9005. */
QX_API int STAT_GenRandomBytes(QXEncryptContext *ctx, int32_t count, unsigned char *out);
/* length bytes of seed material from the process's state into out; unused
 * is ignored. 0, or 9005 when the digest fails. */
QX_API int GenSeedValue(void *unused, unsigned char *out, int32_t length);
/* Adds 40 bytes of GenSeedValue to the library's generator: 1, or 0 when
 * no seed could be made. Exported under this library's version node. */
QX_API int RAND_poll(void);

/* ---- Key pairs and data encryption ---- */

/* Zeroes both key records of ctx (the word between them stays). 0. */
QX_API int STAT_InitEncryption(QXEncryptContext *ctx);
/* Does nothing. 0. */
QX_API int STAT_EndEncryption(QXEncryptContext *ctx);
/* Boolean: 1 only for identifier 4. */
QX_API int STAT_IsPublicKeyAlgSupported(int32_t algorithm);
/* Boolean: 1 only for identifier 1. */
QX_API int STAT_IsDataEncryptAlgSupported(int32_t algorithm);
/* Stores the default identifiers 4 and 1 (null pointers are skipped). 0. */
QX_API int STAT_GetEncryptAlgDefaults(int32_t *publicKeyAlg, int32_t *dataAlg);

/* Makes a fresh key pair; release both halves with DestroyPPKeyPair. On
 * failure both halves are left destroyed. 0, 9006, 9005 or 300. */
QX_API int STAT_GenPPKeyPair(QXEncryptContext *ctx, int32_t algorithm, PPKey *publicKey,
                             PPKey *privateKey);
/* Releases the buffers of the given halves (null records allowed) and marks
 * them destroyed. 0. */
QX_API int DestroyPPKeyPair(PPKey *publicKey, PPKey *privateKey);
/* OAEP encryption of at most 42 bytes under the public half; *result (84
 * bytes, released with free()) and its length out. 0, 9006, 9005 or 300. */
QX_API int STAT_PublicKeyEncrypt(QXEncryptContext *ctx, const PPKey *publicKey,
                                 const unsigned char *data, int32_t length, unsigned char **result,
                                 int32_t *resultLength);
/* OAEP decryption under the private half; *result released with free().
 * A malformed key text gives 9005. 0, 9006, 9005 or 300. */
QX_API int STAT_PublicKeyDecrypt(QXEncryptContext *ctx, const PPKey *privateKey,
                                 const unsigned char *data, int32_t length, unsigned char **result,
                                 int32_t *resultLength);
/* Derives the two key sets of a 40-byte secret and two 20-byte randoms;
 * their key buffers are released with free(). 0, 9007, 9005 or 300. */
QX_API int STAT_GenDataEncryptKeys(QXEncryptContext *ctx, int32_t algorithm,
                                   const unsigned char *secret, const unsigned char *random1,
                                   const unsigned char *random2, DataEncryptKey *first,
                                   DataEncryptKey *second);
/* DES-CBC of the data followed by the encrypted 16-byte HMAC-MD5 trailer;
 * *result released with free(). 0, 9007, 9005 or 300. */
QX_API int STAT_EncryptData(QXEncryptContext *ctx, const DataEncryptKey *key,
                            const unsigned char *data, int32_t length, unsigned char **result,
                            int32_t *resultLength);
/* The same as STAT_EncryptData. */
QX_API int DESEncrypt(QXEncryptContext *ctx, const DataEncryptKey *key, const unsigned char *data,
                      int32_t length, unsigned char **result, int32_t *resultLength);
/* Reverses STAT_EncryptData; *result released with free(). Fewer than 24
 * bytes give 9005; a failed check gives 9004. 0, 9007, 9004, 9005 or 300. */
QX_API int STAT_DecryptData(QXEncryptContext *ctx, const DataEncryptKey *key,
                            const unsigned char *data, int32_t length, unsigned char **result,
                            int32_t *resultLength);
/* The same as STAT_DecryptData. */
QX_API int DESDecrypt(QXEncryptContext *ctx, const DataEncryptKey *key, const unsigned char *data,
                      int32_t length, unsigned char **result, int32_t *resultLength);
/* Scrambles data under a fresh random DES key that follows it in clear;
 * *result released with free(). 0, 9005 or 300. */
QX_API int SaltData(QXEncryptContext *ctx, const unsigned char *data, int32_t length,
                    unsigned char **result, int32_t *resultLength);
/* Reverses SaltData; *result released with free(). Fewer than 8 bytes give
 * 9005, cipher text whose padding is wrong 9004. 0, 9004, 9005 or 300. */
QX_API int UnSaltData(QXEncryptContext *ctx, const unsigned char *data, int32_t length,
                      unsigned char **result, int32_t *resultLength);

QX_END_DECLS

#endif
