// Internals of the cryptographic services: the algorithms fetched once from
// libcrypto's providers, and the steps that the exported calls share. None
// is exported.
#pragma once

#include <cstdint>

#include <openssl/evp.h>

#include "qx/qxencrypt.h"

// The algorithms every call uses, fetched once per process from the default
// and legacy providers (DES lives in the legacy one).
struct qx__algorithms {
    EVP_CIPHER *des_cbc;
    EVP_MD *md5;
    EVP_MD *sha1;
    EVP_MAC *hmac;
};

// Loads the providers, fetches the algorithms and seeds the generator with
// GenSeedValue on first use; later calls return the same record. Null when
// that failed (the next call tries again). Thread-safe.
const qx__algorithms *qx__crypto();

// The values GenSeedValue gathers once per call.
struct qx__seed_inputs {
    uint32_t t; // seconds of the time of day
    uint32_t q; // process id
    uint32_t s; // address of a local variable
    uint32_t h; // address of a small heap block
    uint32_t u; // microseconds of the library's clock
    uint32_t w; // previous u minus u
};

// Fills length bytes of seed from the gathered values: passes of a 256-byte
// block hashed with SHA-1. False when the digest fails.
bool qx__seed_fill(const EVP_MD *sha1, const qx__seed_inputs &in, unsigned char *out,
                   int32_t length);
// GenSeedValue's 40 bytes handed to the generator. False when none was made.
bool qx__seed_generator(const EVP_MD *sha1);

// One-shot digest of len bytes (16 for MD5, 20 for SHA-1 into out).
bool qx__digest(const EVP_MD *md, const void *data, size_t len, unsigned char *out);

// HMAC-MD5 of data under the 8-byte key into 16 bytes: 0 or 9005.
int GenMessageMAC(const unsigned char *key, const unsigned char *data, int32_t length,
                  unsigned char *mac);

// DES-CBC with padding under key (8 bytes) and an 8-byte vector; keyLength
// 0 keeps the cipher's own. out holds inLength plus a block. 0, 300 (no
// cipher state), 9005 (library failure); decryption gives 9004 when the
// final block or its padding is wrong.
int EvpEncrypt(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
               int keyLength, const unsigned char *in, int inLength, unsigned char *out,
               int *outLength);
int EvpDecrypt(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
               int keyLength, const unsigned char *in, int inLength, unsigned char *out,
               int *outLength);

// RSA keys as libcrypto keys: a fresh pair of the given bits with exponent 3
// that passes the key check (three attempts), or null.
EVP_PKEY *GenerateRSA(int bits);
// The private text "D\nN" (upper-case hexadecimal) of a key, from the
// library allocator (released with qx__clear_free), or null.
char *RSAtoPrivateKey(const EVP_PKEY *key);
// A private key of the text's d and n within length bytes and exponent 3,
// or null when the text is not two hexadecimal numbers split by a line feed
// and ended by a 0 byte.
EVP_PKEY *RSAfromPrivateKey(const unsigned char *text, int32_t length);

// The scramble of SaltData under a given 8-byte key: cipher text followed by
// the key; out holds length + 16. Returns the code of EvpEncrypt.
int qx__salt_with_key(const EVP_CIPHER *des, const unsigned char *key, const unsigned char *data,
                      int32_t length, unsigned char *out, int32_t *outLength);
// The fixed vector of SaltData and UnSaltData.
extern const unsigned char qx__salt_iv[8];

// Releases a block that held secrets after wiping it.
void qx__clear_free(void *block, size_t len);
