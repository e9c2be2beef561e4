// The two primitives of data encryption: DES-CBC with padding in one call,
// and the HMAC-MD5 of a message.
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include "crypto_internal.h"

namespace {

// Takes a whole message through one cipher context, in the direction the two wrappers below choose
// with encrypt. The length is stored only once the final step succeeds, so after a failure it is 0
// even though out may already hold some output. When encrypting, padding always adds 1 to 8 bytes
// with DES: 13 bytes give first = 8 and last = 8, 16 in all, while 16 bytes grow to 24.
int run_cipher(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
               int keyLength, const unsigned char *in, int inLength, unsigned char *out,
               int *outLength, int encrypt) {
    *outLength = 0;
    if (cipher == nullptr || inLength < 0) return QXENC_LIBRARY_FAILED;
    // The vector is copied: the cipher state never writes through the caller's.
    unsigned char vector[8];
    std::memcpy(vector, iv, sizeof vector);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return QXENC_NO_MEMORY;
    int rc = QXENC_OK;
    int first = 0, last = 0;
    // The cipher is set without a key first, because a key length must be in place before the key
    // is loaded. The second init passes a null cipher to keep the one already chosen.
    if (EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr) != 1 ||
        (keyLength != 0 && EVP_CIPHER_CTX_set_key_length(ctx, keyLength) != 1) ||
        EVP_CipherInit_ex2(ctx, nullptr, key, vector, encrypt, nullptr) != 1 ||
        EVP_CipherUpdate(ctx, out, &first, in, inLength) != 1) {
        rc = QXENC_LIBRARY_FAILED;
    } else if (EVP_CipherFinal_ex(ctx, out + first, &last) != 1) {
        // Decryption: a final block that is short or padded wrongly.
        rc = encrypt ? QXENC_LIBRARY_FAILED : QXENC_INTEGRITY_FAILED;
    } else {
        *outLength = first + last;
    }
    EVP_CIPHER_CTX_free(ctx); // wipes the key schedule
    OPENSSL_cleanse(vector, sizeof vector);
    return rc;
}

} // namespace

int EvpEncrypt(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
               int keyLength, const unsigned char *in, int inLength, unsigned char *out,
               int *outLength) {
    return run_cipher(cipher, key, iv, keyLength, in, inLength, out, outLength, 1);
}

int EvpDecrypt(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
               int keyLength, const unsigned char *in, int inLength, unsigned char *out,
               int *outLength) {
    return run_cipher(cipher, key, iv, keyLength, in, inLength, out, outLength, 0);
}

// Computes the MAC in one pass with the HMAC fetched by qx__crypto, which may load the providers
// on first use. Exactly 8 key bytes are read.
int GenMessageMAC(const unsigned char *key, const unsigned char *data, int32_t length,
                  unsigned char *mac) {
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr || length < 0) return QXENC_LIBRARY_FAILED;
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(a->hmac);
    if (ctx == nullptr) return QXENC_LIBRARY_FAILED;
    char digest[] = "MD5";
    // The parameter keeps a pointer to digest rather than a copy, so the array must live until
    // EVP_MAC_init has run. Size 0 makes the constructor measure the string.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    size_t len = 0;
    // The chain stops at the first failing step, and the length test accepts nothing but a full
    // 16-byte result.
    bool ok = EVP_MAC_init(ctx, key, QXENC_MAC_KEY, params) == 1 &&
              EVP_MAC_update(ctx, data, static_cast<size_t>(length)) == 1 &&
              EVP_MAC_final(ctx, mac, &len, QXENC_DIGEST) == 1 && len == QXENC_DIGEST;
    EVP_MAC_CTX_free(ctx);
    return ok ? QXENC_OK : QXENC_LIBRARY_FAILED;
}
