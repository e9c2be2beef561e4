// Every call under a failing allocator: the n-th allocation refused for
// every n, first the library's own, then libcrypto's too (its allocator is
// routed through the same counter before it allocates anything). A failed
// call hands out nothing, and the sanitizer build checks that nothing leaks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>

#include <openssl/crypto.h>

#include "crypto_test_util.h"
#include "qx_alloc.h"

namespace {

std::atomic<bool> route_openssl{false};

void *crypto_malloc(size_t n, const char *, int) {
    return route_openssl.load() ? qx__malloc(n) : std::malloc(n);
}
void *crypto_realloc(void *p, size_t n, const char *, int) {
    return route_openssl.load() ? qx__realloc(p, n) : std::realloc(p, n);
}
void crypto_free(void *p, const char *, int) { std::free(p); }

// Before main: libcrypto has allocated nothing yet.
const bool installed = CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free) == 1;

// One call of the library; returns its code and leaves what it handed out
// in the owned pointers (released by the sweep).
using Call = std::function<int(unsigned char **, int32_t *)>;

void sweep(const char *name, const Call &call, bool openssl_too, bool allocates = true) {
    SCOPED_TRACE(name);
    unsigned char *result = nullptr;
    int32_t length = 0;
    ASSERT_EQ(call(&result, &length), QXENC_OK) << "warm-up";
    std::free(result);
    route_openssl = openssl_too;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 200000) << "never succeeded";
        result = reinterpret_cast<unsigned char *>(1);
        length = -1;
        qx__alloc_limit(n);
        int rc = call(&result, &length);
        qx__alloc_limit(-1);
        if (rc == QXENC_OK) {
            if (allocates) {
                EXPECT_GT(n, 0) << "the call allocates nothing";
            }
            std::free(result);
            break;
        }
        if (openssl_too)
            EXPECT_TRUE(rc == QXENC_NO_MEMORY || rc == QXENC_LIBRARY_FAILED) << rc << " at " << n;
        else
            EXPECT_EQ(rc, QXENC_NO_MEMORY) << "at " << n;
        EXPECT_EQ(result, nullptr) << "at " << n;
        EXPECT_EQ(length, 0) << "at " << n;
    }
    route_openssl = false;
}

struct Fixture {
    KeyPair keys;
    Bytes plain = plaintext(100);
    Bytes cipher, salted, pk_cipher;
    PPKey pub{}, priv{};
    Fixture() {
        Result c, s, pk;
        STAT_EncryptData(nullptr, &keys.first, plain.data(), 100, &c.data, &c.length);
        cipher = c.bytes();
        SaltData(nullptr, plain.data(), 100, &s.data, &s.length);
        salted = s.bytes();
        STAT_GenPPKeyPair(nullptr, QXENC_ALG_RSA_672, &pub, &priv);
        STAT_PublicKeyEncrypt(nullptr, &pub, plain.data(), 40, &pk.data, &pk.length);
        pk_cipher = pk.bytes();
    }
    ~Fixture() { DestroyPPKeyPair(&pub, &priv); }
};

// The calls that hand out buffers, each as one Call.
std::vector<std::pair<const char *, Call>> calls(Fixture &f) {
    return {
        {"STAT_EncryptData",
         [&f](unsigned char **r, int32_t *l) {
             return STAT_EncryptData(nullptr, &f.keys.first, f.plain.data(), 100, r, l);
         }},
        {"STAT_DecryptData",
         [&f](unsigned char **r, int32_t *l) {
             return STAT_DecryptData(nullptr, &f.keys.first, f.cipher.data(),
                                     static_cast<int32_t>(f.cipher.size()), r, l);
         }},
        {"SaltData", [&f](unsigned char **r,
                          int32_t *l) { return SaltData(nullptr, f.plain.data(), 100, r, l); }},
        {"UnSaltData",
         [&f](unsigned char **r, int32_t *l) {
             return UnSaltData(nullptr, f.salted.data(), static_cast<int32_t>(f.salted.size()), r,
                               l);
         }},
        {"STAT_PublicKeyEncrypt",
         [&f](unsigned char **r, int32_t *l) {
             return STAT_PublicKeyEncrypt(nullptr, &f.pub, f.plain.data(), 40, r, l);
         }},
        {"STAT_PublicKeyDecrypt",
         [&f](unsigned char **r, int32_t *l) {
             return STAT_PublicKeyDecrypt(nullptr, &f.priv, f.pk_cipher.data(),
                                          static_cast<int32_t>(f.pk_cipher.size()), r, l);
         }},
        // Key records as the handed-out result: key set 1's buffer, or the
        // two halves of a pair (the second one freed here).
        {"STAT_GenDataEncryptKeys",
         [](unsigned char **r, int32_t *l) {
             Bytes s = from_hex(secret_hex), r1 = from_hex(random1_hex), r2 = from_hex(random2_hex);
             DataEncryptKey a{}, b{};
             a.key = b.key = reinterpret_cast<unsigned char *>(1);
             int rc = STAT_GenDataEncryptKeys(nullptr, 1, s.data(), r1.data(), r2.data(), &a, &b);
             std::free(b.key);
             *r = a.key;
             *l = rc == QXENC_OK ? a.keyLength : 0;
             return rc;
         }},
        {"STAT_GenPPKeyPair",
         [](unsigned char **r, int32_t *l) {
             PPKey pub{}, priv{};
             int rc = STAT_GenPPKeyPair(nullptr, QXENC_ALG_RSA_672, &pub, &priv);
             *r = pub.data;
             *l = pub.length;
             pub.data = nullptr;
             if (rc != QXENC_OK && priv.data != nullptr) return -1; // a half left behind
             DestroyPPKeyPair(nullptr, &priv);
             return rc;
         }},
    };
}

TEST(FailingAllocator, LibraryAllocationsGive300AndNothing) {
    ASSERT_TRUE(installed);
    Fixture f;
    for (auto &[name, call] : calls(f))
        sweep(name, call, false);
}

TEST(FailingAllocator, LibcryptoAllocationsFailCleanlyToo) {
    ASSERT_TRUE(installed);
    Fixture f;
    for (auto &[name, call] : calls(f))
        sweep(name, call, true);
    // Calls with caller-provided outputs only.
    unsigned char out[64];
    char password[31] = "Secret-1";
    const std::pair<const char *, std::function<int()>> plain_calls[] = {
        {"QXHashPassword", [&] { return QXHashPassword(password, out); }},
        {"QXGetDataDigest", [&] { return QXGetDataDigest(password, 8, out); }},
        {"STAT_GenRandomBytes", [&] { return STAT_GenRandomBytes(nullptr, 64, out); }},
        {"GenSeedValue", [&] { return GenSeedValue(nullptr, out, 45); }},
    };
    for (const auto &[name, call] : plain_calls)
        sweep(
            name,
            [&call](unsigned char **r, int32_t *l) {
                *r = nullptr;
                *l = 0;
                return call();
            },
            true, false);
}

} // namespace
