// Symmetric key sets and data encryption: DES-CBC of the data followed by
// the encrypted HMAC-MD5 of the plaintext.
#include <climits>
#include <cstring>

#include <openssl/crypto.h>

#include "crypto_internal.h"
#include "qx_alloc.h"

namespace {

// Derives pairs of DES key sets from a shared secret and two random values, and uses one set to
// encrypt and authenticate a buffer. STAT_GenDataEncryptKeys turns three derived blocks into two
// sets, each with a 16-byte key buffer and a MAC key. STAT_EncryptData computes the MAC of the
// plaintext, encrypts the data, then encrypts the MAC as a second CBC run placed behind it.
// STAT_DecryptData splits the input at the fixed trailer size, decrypts both parts and hands out
// the plaintext only after the MAC matches. Results are allocated here and pass to the caller on
// success.
constexpr int key_set_length = 16; // DES key, then the CBC vector
constexpr int block = 8;
// The 16-byte MAC already fills two blocks, so padding adds a whole third one: 16 + 8 = 24 bytes.
// Decryption finds the split from this fixed size, as no length is stored.
constexpr int trailer = QXENC_DIGEST + block; // encrypted MAC with its padding
// Padding adds at most 8 bytes to the data and the trailer takes 24, so 32 would be used at most.
// Ten bytes of data become 16 + 24 = 40.
constexpr int32_t encrypt_slack = 80;         // room beyond the plaintext

// Runs before the arguments are checked, hence the null tests. A call that fails later then leaves
// a null result and length 0 behind.
void no_result(unsigned char **result, int32_t *resultLength) {
    if (result != nullptr) *result = nullptr;
    if (resultLength != nullptr) *resultLength = 0;
}

// Null data is accepted only together with length 0; both output pointers are required.
bool bad_buffer(const unsigned char *data, int32_t length, unsigned char **result,
                int32_t *resultLength) {
    return length < 0 || (data == nullptr && length > 0) || result == nullptr ||
           resultLength == nullptr;
}

// block_i = MD5(S || SHA-1(label_i || S || R1 || R2)), label_i being i + 1
// bytes of 'R' + i padded with zeros to 16 bytes.
bool derive_block(const qx__algorithms *a, int i, const unsigned char *secret,
                  const unsigned char *r1, const unsigned char *r2, unsigned char out[16]) {
    // The zero initializer supplies the label's padding, and all 16 label bytes are hashed. For i
    // = 2 the label is "TTT" followed by 13 zeros.
    unsigned char inner[16 + QXENC_SECRET + 2 * QXENC_RANDOM] = {};
    std::memset(inner, 'R' + i, static_cast<size_t>(i) + 1);
    std::memcpy(inner + 16, secret, QXENC_SECRET);
    std::memcpy(inner + 16 + QXENC_SECRET, r1, QXENC_RANDOM);
    std::memcpy(inner + 16 + QXENC_SECRET + QXENC_RANDOM, r2, QXENC_RANDOM);
    unsigned char outer[QXENC_SECRET + 20];
    std::memcpy(outer, secret, QXENC_SECRET);
    // The SHA-1 result lands directly behind the secret in outer, so it must be complete before
    // the MD5 runs; && keeps that order and skips the MD5 on failure.
    bool ok = qx__digest(a->sha1, inner, sizeof inner, outer + QXENC_SECRET) &&
              qx__digest(a->md5, outer, sizeof outer, out);
    // Both buffers hold a copy of the secret, so they are wiped on success and failure alike.
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    return ok;
}

} // namespace

extern "C" {

QX_API int STAT_GenDataEncryptKeys(QXEncryptContext *, int32_t algorithm,
                                   const unsigned char *secret, const unsigned char *random1,
                                   const unsigned char *random2, DataEncryptKey *first,
                                   DataEncryptKey *second) {
    if (algorithm != QXENC_ALG_DES_CBC) return QXENC_DATA_ALG_UNSUPPORTED;
    // These early returns leave first and second untouched; failures after the derivation starts
    // zero both sets instead.
    if (secret == nullptr || random1 == nullptr || random2 == nullptr || first == nullptr ||
        second == nullptr)
        return QXENC_LIBRARY_FAILED;
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr) return QXENC_LIBRARY_FAILED;
    unsigned char blocks[3][16];
    int rc = QXENC_OK;
    // Block 0 yields the DES keys, block 1 the CBC vectors and block 2 the MAC keys. The first
    // failure ends the loop.
    for (int i = 0; i < 3 && rc == QXENC_OK; ++i)
        if (!derive_block(a, i, secret, random1, random2, blocks[i])) rc = QXENC_LIBRARY_FAILED;
    unsigned char *k1 = nullptr, *k2 = nullptr;
    if (rc == QXENC_OK) {
        // Both buffers are obtained before either set is written, so no set can end up filled
        // while the other lacks its key.
        k1 = static_cast<unsigned char *>(qx__malloc(key_set_length));
        k2 = k1 == nullptr ? nullptr : static_cast<unsigned char *>(qx__malloc(key_set_length));
        if (k2 == nullptr) {
            qx__free(k1); // nothing written to it yet
            rc = QXENC_NO_MEMORY;
        }
    }
    if (rc == QXENC_OK) {
        // The first set takes the front half of each block, the second the back.
        DataEncryptKey *sets[2] = {first, second};
        unsigned char *keys[2] = {k1, k2};
        for (int s = 0; s < 2; ++s) {
            // For s = 1 this copies bytes 8 to 15 of block 0 as the key, and the next line bytes 8
            // to 15 of block 1 as the vector.
            std::memcpy(keys[s], blocks[0] + 8 * s, 8);
            std::memcpy(keys[s] + 8, blocks[1] + 8 * s, 8);
            // The buffer now belongs to the caller's key set and is not freed here.
            sets[s]->key = keys[s];
            sets[s]->keyLength = key_set_length;
            // The second set reads from offset 8 of a 16-byte block, so QXENC_MAC_KEY must not
            // exceed 8.
            std::memcpy(sets[s]->macKey, blocks[2] + 8 * s, QXENC_MAC_KEY);
            sets[s]->algorithm = QXENC_ALG_DES_CBC;
        }
    }
    OPENSSL_cleanse(blocks, sizeof blocks);
    if (rc != QXENC_OK) {
        std::memset(first, 0, sizeof *first);
        std::memset(second, 0, sizeof *second);
    }
    return rc;
}

QX_API int STAT_EncryptData(QXEncryptContext *, const DataEncryptKey *key,
                            const unsigned char *data, int32_t length, unsigned char **result,
                            int32_t *resultLength) {
    no_result(result, resultLength);
    if (key == nullptr || key->algorithm != QXENC_ALG_DES_CBC) return QXENC_DATA_ALG_UNSUPPORTED;
    // The key length test matters because the vector is read from key->key + 8, which needs the
    // full 16 bytes.
    if (bad_buffer(data, length, result, resultLength) || key->key == nullptr ||
        key->keyLength < key_set_length)
        return QXENC_LIBRARY_FAILED;
    // Keeps the padded total within the int32_t result length.
    if (length > INT32_MAX - encrypt_slack) return QXENC_NO_MEMORY;
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr) return QXENC_LIBRARY_FAILED;
    unsigned char mac[QXENC_DIGEST];
    int rc = GenMessageMAC(key->macKey, data, length, mac);
    if (rc != QXENC_OK) return rc;
    auto *out =
        static_cast<unsigned char *>(qx__malloc(static_cast<size_t>(length) + encrypt_slack));
    if (out == nullptr) {
        OPENSSL_cleanse(mac, sizeof mac);
        return QXENC_NO_MEMORY;
    }
    int body = 0, tail = 0;
    // Body receives the padded ciphertext length, which is where the encrypted MAC must start.
    // Both runs begin from the same key and vector, so the trailer can be decrypted independently
    // of the data.
    rc = EvpEncrypt(a->des_cbc, key->key, key->key + 8, 0, data, length, out, &body);
    if (rc == QXENC_OK)
        rc = EvpEncrypt(a->des_cbc, key->key, key->key + 8, 0, mac, sizeof mac, out + body, &tail);
    OPENSSL_cleanse(mac, sizeof mac);
    if (rc != QXENC_OK) {
        qx__free(out);
        return rc;
    }
    *result = out;
    *resultLength = body + tail;
    return QXENC_OK;
}

// Forwards everything unchanged, so the output has the same layout as that of STAT_EncryptData and
// either decrypt call can open it.
QX_API int DESEncrypt(QXEncryptContext *ctx, const DataEncryptKey *key, const unsigned char *data,
                      int32_t length, unsigned char **result, int32_t *resultLength) {
    return STAT_EncryptData(ctx, key, data, length, result, resultLength);
}

QX_API int STAT_DecryptData(QXEncryptContext *, const DataEncryptKey *key,
                            const unsigned char *data, int32_t length, unsigned char **result,
                            int32_t *resultLength) {
    no_result(result, resultLength);
    if (key == nullptr || key->algorithm != QXENC_ALG_DES_CBC) return QXENC_DATA_ALG_UNSUPPORTED;
    // Requiring at least 24 bytes keeps length - trailer from going negative below.
    if (bad_buffer(data, length, result, resultLength) || key->key == nullptr ||
        key->keyLength < key_set_length || length < trailer)
        return QXENC_LIBRARY_FAILED;
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr) return QXENC_LIBRARY_FAILED;
    auto *out = static_cast<unsigned char *>(qx__malloc(static_cast<size_t>(length)));
    if (out == nullptr) return QXENC_NO_MEMORY;
    int body = 0, tail = 0;
    // One block more than the 24 trailer bytes, since a libcrypto decrypt update may need room for
    // the input plus a block.
    unsigned char sent[trailer + block];
    unsigned char mac[QXENC_DIGEST];
    int rc = EvpDecrypt(a->des_cbc, key->key, key->key + 8, 0, data, length - trailer, out, &body);
    if (rc == QXENC_OK)
        rc = EvpDecrypt(a->des_cbc, key->key, key->key + 8, 0, data + length - trailer, trailer,
                        sent, &tail);
    if (rc == QXENC_OK) rc = GenMessageMAC(key->macKey, out, body, mac);
    // Only a trailer that decrypts to exactly one MAC, equal to the computed
    // one, lets the plaintext out.
    if (rc == QXENC_OK && (tail != QXENC_DIGEST || CRYPTO_memcmp(sent, mac, sizeof mac) != 0))
        rc = QXENC_INTEGRITY_FAILED;
    OPENSSL_cleanse(sent, sizeof sent);
    OPENSSL_cleanse(mac, sizeof mac);
    if (rc != QXENC_OK) {
        // The buffer may already hold decrypted data that failed the check, so its whole allocated
        // size is wiped before release.
        qx__clear_free(out, static_cast<size_t>(length));
        return rc;
    }
    *result = out;
    *resultLength = body;
    return QXENC_OK;
}

QX_API int DESDecrypt(QXEncryptContext *ctx, const DataEncryptKey *key, const unsigned char *data,
                      int32_t length, unsigned char **result, int32_t *resultLength) {
    return STAT_DecryptData(ctx, key, data, length, result, resultLength);
}

} // extern "C"
