// RSA key pairs of 672 bits with exponent 3: generation, their record and
// text forms, and OAEP public-key encryption.
#include <cstring>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include "crypto_internal.h"
#include "qx_alloc.h"

namespace {

// Creates RSA key pairs, converts them to storable records and uses those records for OAEP
// encryption and decryption. The public half is the bare big-endian modulus; the private half is
// text holding the private exponent and the modulus in hexadecimal. No libcrypto key outlives a
// call: the encrypt and decrypt functions rebuild one from the record, run oaep and free it. Since
// the exponent is not stored, it must stay 3 for existing records to work.
constexpr int rsa_bits = 672;
constexpr unsigned int public_exponent = 3;
constexpr int generate_attempts = 3;

bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A number of exactly len hexadecimal digits starting at text.
BIGNUM *parse_hex(const unsigned char *text, size_t len) {
    // Refuses an empty number and caps the work at 4096 digits.
    if (len == 0 || len > 4096) return nullptr;
    // Checking each digit first also rejects a leading minus sign, which BN_hex2bn would accept.
    for (size_t i = 0; i < len; ++i)
        if (!is_hex(text[i])) return nullptr;
    // BN_hex2bn stops at the first character that is not a digit: the line
    // feed or the 0 byte that ends each number.
    BIGNUM *bn = nullptr;
    // BN_hex2bn returns the number of digits it read, so any count other than len means the number
    // did not end where expected.
    if (BN_hex2bn(&bn, reinterpret_cast<const char *>(text)) != static_cast<int>(len)) {
        BN_clear_free(bn);
        return nullptr;
    }
    return bn;
}

// OSSL_PARAM_free without wiping the private exponent's copy first.
void clear_params(OSSL_PARAM *params) {
    if (params == nullptr) return;
    // The array ends at the entry whose key is null. Wiping has to come before the free, while the
    // data is still reachable.
    for (OSSL_PARAM *p = params; p->key != nullptr; ++p)
        if (p->data != nullptr) OPENSSL_cleanse(p->data, p->data_size);
    OSSL_PARAM_free(params);
}

// An RSA key of n, exponent 3 and (when given) d. Public exponent in the
// private key too: the private operation keeps its blinding.
EVP_PKEY *make_key(const BIGNUM *n, const BIGNUM *d) {
    // The pointers below start out null, so the single cleanup at the end works wherever the chain
    // of steps stops.
    BIGNUM *e = BN_new();
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *ctx = nullptr;
    EVP_PKEY *key = nullptr;
    // The builder refers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them, so n, e
    // and d must stay alive until then.
    if (e != nullptr && bld != nullptr && BN_set_word(e, public_exponent) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
        (d == nullptr || OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d) == 1) &&
        (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr &&
        (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr &&
        EVP_PKEY_fromdata_init(ctx) == 1) {
        // Without d only a public key is built. With d the key pair has no primes, so private
        // operations work from n, e and d alone.
        if (EVP_PKEY_fromdata(ctx, &key, d == nullptr ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR,
                              params) != 1)
            key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    clear_params(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(e);
    return key;
}

// One OAEP operation of key over data into a fresh buffer of the modulus size.
int oaep(EVP_PKEY *key, bool encrypt, const unsigned char *data, int32_t length,
         unsigned char **result, int32_t *resultLength) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (ctx == nullptr) return QXENC_NO_MEMORY;
    int size = EVP_PKEY_get_size(key);
    int rc = QXENC_LIBRARY_FAILED;
    unsigned char *out = nullptr;
    // Goes in as the room available and comes back as the bytes written: the full modulus size
    // when encrypting, the message length when decrypting.
    size_t outLength = static_cast<size_t>(size);
    // The padding can be chosen only after the operation is initialized. With libcrypto's default
    // SHA-1, OAEP on an 84-byte modulus takes at most 84 - 2 * 20 - 2 = 42 bytes; longer data
    // makes the encryption fail.
    if (size > 0 && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1) {
        out = static_cast<unsigned char *>(qx__malloc(outLength));
        if (out == nullptr) {
            rc = QXENC_NO_MEMORY;
        } else if ((encrypt
                        ? EVP_PKEY_encrypt(ctx, out, &outLength, data, static_cast<size_t>(length))
                        : EVP_PKEY_decrypt(ctx, out, &outLength, data,
                                           static_cast<size_t>(length))) == 1) {
            rc = QXENC_OK;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    if (rc != QXENC_OK) {
        // Wipes by the modulus size, not outLength, because the failed call may have changed
        // outLength.
        qx__clear_free(out, static_cast<size_t>(size > 0 ? size : 0));
        return rc;
    }
    *result = out;
    *resultLength = static_cast<int32_t>(outLength);
    return QXENC_OK;
}

void destroy(PPKey *half) {
    if (half == nullptr) return;
    qx__clear_free(half->data, static_cast<size_t>(half->length > 0 ? half->length : 0));
    // Marks the half as blank in the same way STAT_GenPPKeyPair does at its start. With data null
    // and length 0, bad_call refuses it from then on.
    half->algorithm = -1;
    half->data = nullptr;
    half->length = 0;
}

// Reads half without a null test, so callers must have checked the pointer already.
bool bad_call(const PPKey *half, const unsigned char *data, int32_t length, unsigned char **result,
              int32_t *resultLength) {
    return half->data == nullptr || half->length <= 0 || length < 0 ||
           (data == nullptr && length > 0) || result == nullptr || resultLength == nullptr;
}

} // namespace

// Returns a key the caller must free, or null. Only a key that fails EVP_PKEY_check leads to
// another attempt, up to three in all.
EVP_PKEY *GenerateRSA(int bits) {
    for (int attempt = 0; attempt < generate_attempts; ++attempt) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        if (ctx == nullptr) return nullptr;
        size_t size = static_cast<size_t>(bits);
        unsigned int e = public_exponent;
        // The entries point at size and e instead of copying them, so both must live until the
        // parameters are set.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_RSA_BITS, &size),
                               OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &e),
                               OSSL_PARAM_construct_end()};
        EVP_PKEY *key = nullptr;
        bool made = EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1 &&
                    EVP_PKEY_keygen(ctx, &key) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!made) {
            EVP_PKEY_free(key);
            return nullptr; // an attempt without a key ends the attempts
        }
        EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        // A check context that could not be created counts as a failed check and uses up an
        // attempt.
        bool sound = check != nullptr && EVP_PKEY_check(check) == 1;
        EVP_PKEY_CTX_free(check);
        if (sound) return key;
        EVP_PKEY_free(key);
    }
    return nullptr;
}

// Writes the private exponent, a line feed, the modulus and a 0 byte. For the toy key d = 27, n =
// 55 the text is "1B", a line feed and "37". The caller owns the buffer, and null means failure.
char *RSAtoPrivateKey(const EVP_PKEY *key) {
    BIGNUM *d = nullptr, *n = nullptr;
    char *dtext = nullptr, *ntext = nullptr, *text = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1 &&
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
        (dtext = BN_bn2hex(d)) != nullptr && (ntext = BN_bn2hex(n)) != nullptr) {
        size_t dlen = std::strlen(dtext), nlen = std::strlen(ntext);
        // The two extra bytes are the line feed and the terminator: 2 + 1 + 2 + 1 = 6 for the toy
        // key.
        text = static_cast<char *>(qx__malloc(dlen + 1 + nlen + 1));
        if (text != nullptr) {
            std::memcpy(text, dtext, dlen);
            text[dlen] = '\n';
            std::memcpy(text + dlen + 1, ntext, nlen + 1);
        }
    }
    // The private exponent's text is wiped before release; the modulus is public and is simply
    // freed.
    if (dtext != nullptr) OPENSSL_clear_free(dtext, std::strlen(dtext));
    OPENSSL_free(ntext);
    BN_clear_free(d);
    BN_free(n);
    return text;
}

EVP_PKEY *RSAfromPrivateKey(const unsigned char *text, int32_t length) {
    if (text == nullptr || length <= 0) return nullptr;
    size_t len = static_cast<size_t>(length);
    // Demanding a 0 byte within length ensures that BN_hex2bn stops inside the buffer when it
    // reads the modulus.
    auto *end = static_cast<const unsigned char *>(std::memchr(text, '\0', len));
    auto *feed = static_cast<const unsigned char *>(std::memchr(text, '\n', len));
    if (end == nullptr || feed == nullptr || feed > end) return nullptr;
    BIGNUM *d = parse_hex(text, static_cast<size_t>(feed - text));
    // With "1B", a line feed, "37" and a 0 byte, feed is at 2 and end at 5, leaving 5 - 2 - 1 = 2
    // digits.
    BIGNUM *n = d == nullptr ? nullptr : parse_hex(feed + 1, static_cast<size_t>(end - feed - 1));
    EVP_PKEY *key = n == nullptr ? nullptr : make_key(n, d);
    BN_clear_free(d);
    BN_free(n);
    return key;
}

extern "C" {

// Both halves are blanked without being freed, so an older pair held in them must go through
// DestroyPPKeyPair first.
QX_API int STAT_GenPPKeyPair(QXEncryptContext *, int32_t algorithm, PPKey *publicKey,
                             PPKey *privateKey) {
    if (publicKey == nullptr || privateKey == nullptr) return QXENC_LIBRARY_FAILED;
    *publicKey = PPKey{-1, nullptr, 0};
    *privateKey = PPKey{-1, nullptr, 0};
    if (algorithm != QXENC_ALG_RSA_672) return QXENC_PUBLIC_KEY_ALG_UNSUPPORTED;
    if (qx__crypto() == nullptr) return QXENC_LIBRARY_FAILED;
    EVP_PKEY *key = GenerateRSA(rsa_bits);
    if (key == nullptr) return QXENC_LIBRARY_FAILED;
    // Stays the result until both halves are filled, so any step that stops early reports it.
    int rc = QXENC_NO_MEMORY;
    BIGNUM *n = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1) {
        int size = BN_num_bytes(n);
        publicKey->data = static_cast<unsigned char *>(qx__malloc(static_cast<size_t>(size)));
        if (publicKey->data != nullptr) {
            // A 672-bit modulus takes 84 bytes, written most significant byte first.
            publicKey->length = BN_bn2bin(n, publicKey->data);
            char *text = RSAtoPrivateKey(key);
            if (text != nullptr) {
                privateKey->data = reinterpret_cast<unsigned char *>(text);
                // Counts the terminator, since RSAfromPrivateKey rejects text without a 0 byte
                // inside its length.
                privateKey->length = static_cast<int32_t>(std::strlen(text) + 1);
                // Set only once both halves hold data, so a half-built pair never carries a usable
                // algorithm.
                publicKey->algorithm = privateKey->algorithm = algorithm;
                rc = QXENC_OK;
            }
        }
    }
    BN_free(n);
    EVP_PKEY_free(key);
    // Releases whichever half was filled and leaves both blank.
    if (rc != QXENC_OK) DestroyPPKeyPair(publicKey, privateKey);
    return rc;
}

// Either pointer may be null, and the result is QXENC_OK in every case.
QX_API int DestroyPPKeyPair(PPKey *publicKey, PPKey *privateKey) {
    destroy(publicKey);
    destroy(privateKey);
    return QXENC_OK;
}

QX_API int STAT_PublicKeyEncrypt(QXEncryptContext *, const PPKey *publicKey,
                                 const unsigned char *data, int32_t length, unsigned char **result,
                                 int32_t *resultLength) {
    if (result != nullptr) *result = nullptr;
    if (resultLength != nullptr) *resultLength = 0;
    if (publicKey == nullptr || publicKey->algorithm != QXENC_ALG_RSA_672)
        return QXENC_PUBLIC_KEY_ALG_UNSUPPORTED;
    // The algorithm test above has already ruled out a null publicKey, which bad_call relies on.
    if (bad_call(publicKey, data, length, result, resultLength) || qx__crypto() == nullptr)
        return QXENC_LIBRARY_FAILED;
    // The record holds only the modulus; make_key supplies the exponent 3.
    BIGNUM *n = BN_bin2bn(publicKey->data, publicKey->length, nullptr);
    EVP_PKEY *key = n == nullptr ? nullptr : make_key(n, nullptr);
    BN_free(n);
    if (key == nullptr) return QXENC_LIBRARY_FAILED;
    int rc = oaep(key, true, data, length, result, resultLength);
    EVP_PKEY_free(key);
    return rc;
}

QX_API int STAT_PublicKeyDecrypt(QXEncryptContext *, const PPKey *privateKey,
                                 const unsigned char *data, int32_t length, unsigned char **result,
                                 int32_t *resultLength) {
    if (result != nullptr) *result = nullptr;
    if (resultLength != nullptr) *resultLength = 0;
    if (privateKey == nullptr || privateKey->algorithm != QXENC_ALG_RSA_672)
        return QXENC_PUBLIC_KEY_ALG_UNSUPPORTED;
    if (bad_call(privateKey, data, length, result, resultLength) || qx__crypto() == nullptr)
        return QXENC_LIBRARY_FAILED;
    // Malformed text yields null here and is reported as QXENC_LIBRARY_FAILED before any
    // decryption is tried.
    EVP_PKEY *key = RSAfromPrivateKey(privateKey->data, privateKey->length);
    if (key == nullptr) return QXENC_LIBRARY_FAILED;
    int rc = oaep(key, false, data, length, result, resultLength);
    EVP_PKEY_free(key);
    return rc;
}

} // extern "C"
