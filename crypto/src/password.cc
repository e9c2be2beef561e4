// Salted password hashes and plain MD5 digests.
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "crypto_internal.h"

namespace {

// Hashes passwords with a random salt, checks them against a stored hash, and computes unsalted
// MD5 digests. QXHashPassword and QXVerifyPassword share hash_input, so both build the same
// 35-byte MD5 input. A stored hash is the 5 salt bytes followed by the 16-byte digest, and
// verification takes its salt from there.
constexpr int salt_length = 5;
constexpr int input_length = salt_length + QXENC_PASSWORD_MAX; // 35
constexpr unsigned char filler = 9;

// The hash input: salt, the password cut at 30 bytes (the cut is stored in
// the caller's buffer), filler up to 35 bytes; its MD5 into digest.
bool hash_input(const unsigned char *salt, char *password, const EVP_MD *md5,
                unsigned char digest[QXENC_DIGEST]) {
    unsigned char input[input_length];
    // Shorter passwords keep filler behind them: 6 characters give 5 salt bytes, 6 password bytes
    // and 24 fillers.
    std::memset(input, filler, sizeof input);
    std::memcpy(input, salt, salt_length);
    // Writes index 30 even for a short password, so the caller's buffer must be writable and at
    // least 31 bytes long. It also caps strlen at 30, which keeps the copy inside input.
    password[QXENC_PASSWORD_MAX] = '\0';
    std::memcpy(input + salt_length, password, std::strlen(password));
    bool ok = qx__digest(md5, input, sizeof input, digest);
    OPENSSL_cleanse(input, sizeof input);
    return ok;
}

} // namespace

extern "C" {

QX_API int QXHashPassword(char *password, unsigned char *hash) {
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr || password == nullptr || hash == nullptr) return QXENC_LIBRARY_FAILED;
    unsigned char salt[salt_length];
    unsigned char digest[QXENC_DIGEST];
    if (RAND_bytes(salt, salt_length) <= 0 || !hash_input(salt, password, a->md5, digest))
        return QXENC_LIBRARY_FAILED;
    // The caller must provide 5 + 16 = 21 bytes.
    std::memcpy(hash, salt, salt_length);
    std::memcpy(hash + salt_length, digest, sizeof digest);
    return QXENC_OK;
}

QX_API int QXVerifyPassword(char *password, const unsigned char *stored) {
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr || password == nullptr || stored == nullptr) return QXENC_LIBRARY_FAILED;
    unsigned char digest[QXENC_DIGEST];
    // Only the first 5 bytes of stored are read as salt; the digest follows them.
    if (!hash_input(stored, password, a->md5, digest)) return QXENC_LIBRARY_FAILED;
    bool same = CRYPTO_memcmp(digest, stored + salt_length, sizeof digest) == 0;
    return same ? QXENC_OK : QXENC_PASSWORD_MISMATCH;
}

QX_API int QXGetPasswordDigest(const char *password, unsigned char *digest) {
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr || password == nullptr || digest == nullptr) return QXENC_LIBRARY_FAILED;
    // Uses at most 30 bytes without writing to the password, and needs no terminator if 30 bytes
    // are readable.
    size_t len = strnlen(password, QXENC_PASSWORD_MAX);
    return qx__digest(a->md5, password, len, digest) ? QXENC_OK : QXENC_LIBRARY_FAILED;
}

QX_API int QXGetDataDigest(const void *data, int32_t length, unsigned char *digest) {
    const qx__algorithms *a = qx__crypto();
    // Null data with length 0 is valid and gives the MD5 of empty input.
    if (a == nullptr || length < 0 || (data == nullptr && length > 0) || digest == nullptr)
        return QXENC_LIBRARY_FAILED;
    return qx__digest(a->md5, data, static_cast<size_t>(length), digest) ? QXENC_OK
                                                                         : QXENC_LIBRARY_FAILED;
}

} // extern "C"
