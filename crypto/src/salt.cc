// Scrambling of data under a random DES key that travels with it, and the
// small calls around the encryption context.
#include <climits>
#include <cstring>

#include <openssl/crypto.h>

#include "crypto_internal.h"
#include "qx_alloc.h"

// The fixed vector of the scramble; stored data depends on its value.
const unsigned char qx__salt_iv[8] = {0x51, 0x58, 0xA5, 0x3C, 0x17, 0xE2, 0x69, 0xD4};

namespace {

// The key is the last 8 bytes of the scrambled result, so this length also tells UnSaltData where
// the ciphertext ends.
constexpr int key_length = 8;
// Up to 8 bytes of padding plus the 8-byte key need 16 of these.
constexpr int32_t salt_slack = 40;   // result room beyond the data
constexpr int32_t unsalt_slack = 32; // result room beyond the scrambled data

} // namespace

// Writes the ciphertext and then the key, so out needs room for the padded data plus 8 bytes. Ten
// bytes of data give 16 + 8 = 24. On failure outLength is left alone.
int qx__salt_with_key(const EVP_CIPHER *des, const unsigned char *key, const unsigned char *data,
                      int32_t length, unsigned char *out, int32_t *outLength) {
    int produced = 0;
    int rc = EvpEncrypt(des, key, qx__salt_iv, 0, data, length, out, &produced);
    if (rc != QXENC_OK) return rc;
    std::memcpy(out + produced, key, key_length);
    *outLength = produced + key_length;
    return QXENC_OK;
}

extern "C" {

// Draws a new key for each call, so scrambling the same data twice normally gives different bytes.
// The caller owns the result.
QX_API int SaltData(QXEncryptContext *ctx, const unsigned char *data, int32_t length,
                    unsigned char **result, int32_t *resultLength) {
    if (result != nullptr) *result = nullptr;
    if (resultLength != nullptr) *resultLength = 0;
    if (length < 0 || (data == nullptr && length > 0) || result == nullptr ||
        resultLength == nullptr)
        return QXENC_LIBRARY_FAILED;
    // Keeps the enlarged size within the int32_t result length.
    if (length > INT32_MAX - salt_slack) return QXENC_NO_MEMORY;
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr) return QXENC_LIBRARY_FAILED;
    unsigned char key[key_length];
    int rc = STAT_GenRandomBytes(ctx, key_length, key);
    if (rc != QXENC_OK) return rc;
    auto *out = static_cast<unsigned char *>(qx__malloc(static_cast<size_t>(length) + salt_slack));
    if (out == nullptr) rc = QXENC_NO_MEMORY;
    int32_t produced = 0;
    if (rc == QXENC_OK) rc = qx__salt_with_key(a->des_cbc, key, data, length, out, &produced);
    // Clears the stack copy on both paths; on success the key remains at the end of out, where
    // UnSaltData needs it.
    OPENSSL_cleanse(key, sizeof key);
    if (rc != QXENC_OK) {
        qx__free(out);
        return rc;
    }
    *result = out;
    *resultLength = produced;
    return QXENC_OK;
}

QX_API int UnSaltData(QXEncryptContext *, const unsigned char *data, int32_t length,
                      unsigned char **result, int32_t *resultLength) {
    if (result != nullptr) *result = nullptr;
    if (resultLength != nullptr) *resultLength = 0;
    // Anything shorter than 8 bytes cannot contain the key, and the subtraction below would go
    // negative.
    if (length < key_length || data == nullptr || result == nullptr || resultLength == nullptr)
        return QXENC_LIBRARY_FAILED;
    if (length > INT32_MAX - unsalt_slack) return QXENC_NO_MEMORY;
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr) return QXENC_LIBRARY_FAILED;
    auto *out =
        static_cast<unsigned char *>(qx__malloc(static_cast<size_t>(length) + unsalt_slack));
    if (out == nullptr) return QXENC_NO_MEMORY;
    int produced = 0;
    // For 24 bytes of input the key is read at offset 16 and the 16 bytes before it are decrypted.
    // There is no MAC here, so altered input is not reliably detected.
    int rc = EvpDecrypt(a->des_cbc, data + length - key_length, qx__salt_iv, 0, data,
                        length - key_length, out, &produced);
    if (rc != QXENC_OK) {
        // Decryption may have written part of the plaintext, so the full allocated size is wiped.
        qx__clear_free(out, static_cast<size_t>(length) + unsalt_slack);
        return rc;
    }
    *result = out;
    *resultLength = produced;
    return QXENC_OK;
}

// Overwrites both key halves without freeing what they held, so call it before keys are stored in
// the context. A null context is accepted.
QX_API int STAT_InitEncryption(QXEncryptContext *ctx) {
    if (ctx == nullptr) return QXENC_OK;
    ctx->key1 = PPKey{};
    ctx->key2 = PPKey{};
    return QXENC_OK;
}

// Releases nothing; keys still held in the context need DestroyPPKeyPair.
QX_API int STAT_EndEncryption(QXEncryptContext *) { return QXENC_OK; }

// Accepts the one value that STAT_GenPPKeyPair and the public-key calls accept.
QX_API int STAT_IsPublicKeyAlgSupported(int32_t algorithm) {
    return algorithm == QXENC_ALG_RSA_672;
}

QX_API int STAT_IsDataEncryptAlgSupported(int32_t algorithm) {
    return algorithm == QXENC_ALG_DES_CBC;
}

// Either pointer may be null when only one default is wanted. Both defaults pass the two support
// tests above.
QX_API int STAT_GetEncryptAlgDefaults(int32_t *publicKeyAlg, int32_t *dataAlg) {
    if (publicKeyAlg != nullptr) *publicKeyAlg = QXENC_ALG_RSA_672;
    if (dataAlg != nullptr) *dataAlg = QXENC_ALG_DES_CBC;
    return QXENC_OK;
}

} // extern "C"
