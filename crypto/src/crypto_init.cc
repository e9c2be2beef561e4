// One-time set-up of libcrypto for this library: the default and legacy
// providers, the algorithms fetched from them, and the first seeding of the
// generator.
#include <atomic>
#include <cstring>
#include <pthread.h>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "crypto_internal.h"
#include "qx_alloc.h"

namespace {

pthread_mutex_t init_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<const qx__algorithms *> ready{nullptr};
qx__algorithms algorithms;

void release(qx__algorithms &a) {
    EVP_CIPHER_free(a.des_cbc);
    EVP_MD_free(a.md5);
    EVP_MD_free(a.sha1);
    EVP_MAC_free(a.hmac);
    a = qx__algorithms{};
}

// Both providers stay loaded for the life of the process once the set-up has
// succeeded; a failed attempt gives back what it took.
bool set_up() {
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    qx__algorithms a{};
    if (legacy != nullptr && deflt != nullptr) {
        a.des_cbc = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
        a.md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
        a.sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        a.hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    }
    // The generator takes GenSeedValue's bytes before this library draws
    // from it for the first time.
    if (a.des_cbc != nullptr && a.md5 != nullptr && a.sha1 != nullptr && a.hmac != nullptr &&
        qx__seed_generator(a.sha1)) {
        algorithms = a;
        return true;
    }
    release(a);
    if (deflt != nullptr) OSSL_PROVIDER_unload(deflt);
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    return false;
}

} // namespace

const qx__algorithms *qx__crypto() {
    const qx__algorithms *a = ready.load(std::memory_order_acquire);
    if (a != nullptr) return a;
    pthread_mutex_lock(&init_lock);
    a = ready.load(std::memory_order_relaxed);
    if (a == nullptr && set_up()) {
        a = &algorithms;
        ready.store(a, std::memory_order_release);
    }
    pthread_mutex_unlock(&init_lock);
    return a;
}

bool qx__digest(const EVP_MD *md, const void *data, size_t len, unsigned char *out) {
    return EVP_Digest(data, len, out, nullptr, md, nullptr) == 1;
}

void qx__clear_free(void *block, size_t len) {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, len);
    qx__free(block);
}
