// Data encryption of the library against the same work done straight with
// libcrypto's EVP calls (DES-CBC of the data and of its HMAC-MD5, and the
// reverse), key-pair generation, and password hashing and checking.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "qx/qxencrypt.h"

namespace {

// Makes a pair of data keys from fixed byte patterns, so every run works with the same inputs, and
// owns the two key buffers until it goes out of scope.
struct Keys {
    DataEncryptKey first{}, second{};
    Keys() {
        unsigned char secret[40], r1[20], r2[20];
        for (int i = 0; i < 40; ++i)
            secret[i] = static_cast<unsigned char>(i + 1);
        for (int i = 0; i < 20; ++i)
            r1[i] = static_cast<unsigned char>(0x40 + i);
        for (int i = 0; i < 20; ++i)
            r2[i] = static_cast<unsigned char>(0xA0 + i);
        // Aborting here keeps a benchmark from timing calls on keys that were never made.
        if (STAT_GenDataEncryptKeys(nullptr, 1, secret, r1, r2, &first, &second) != 0) std::abort();
    }
    ~Keys() {
        std::free(first.key);
        std::free(second.key);
    }
};

void LibraryEncryptDecrypt(benchmark::State &state) {
    Keys keys;
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // The library allocates both results and the caller releases them with free, so the time
        // of a round trip includes these allocations.
        unsigned char *cipher = nullptr, *plain = nullptr;
        int32_t clen = 0, plen = 0;
        if (STAT_EncryptData(nullptr, &keys.first, data.data(), static_cast<int32_t>(data.size()),
                             &cipher, &clen) != 0 ||
            STAT_DecryptData(nullptr, &keys.first, cipher, clen, &plain, &plen) != 0)
            std::abort();
        benchmark::DoNotOptimize(plain);
        std::free(cipher);
        std::free(plain);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same work with EVP directly: one cipher state per message, restarted
// at the vector for the MAC, HMAC-MD5 through EVP_MAC.
struct Raw {
    EVP_CIPHER *des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ~Raw() {
        EVP_CIPHER_free(des);
        EVP_MAC_free(hmac);
    }
    // Writes the 16 bytes of HMAC-MD5 over data to out, using 8 bytes of key.
    void mac(const unsigned char *key, const unsigned char *data, size_t len, unsigned char *out) {
        char md[] = "MD5";
        // A length of 0 makes OpenSSL measure the digest name with strlen.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, md, 0),
                               OSSL_PARAM_construct_end()};
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(hmac);
        size_t n = 0;
        EVP_MAC_init(ctx, key, 8, params);
        EVP_MAC_update(ctx, data, len);
        EVP_MAC_final(ctx, out, &n, 16);
        EVP_MAC_CTX_free(ctx);
    }
    // Runs one whole CBC message, encrypting if enc is 1 and decrypting if it is 0. The first 8
    // bytes of k.key are the DES key and the next 8 the initial vector. Returns the bytes written,
    // padding included when encrypting: 1024 bytes become 1032, a 16-byte MAC becomes 24, and
    // decryption gives back 1024 and 16.
    int crypt(EVP_CIPHER_CTX *ctx, const DataEncryptKey &k, int enc, const unsigned char *in,
              int len, unsigned char *out) {
        int a = 0, b = 0;
        EVP_CipherInit_ex2(ctx, des, k.key, k.key + 8, enc, nullptr);
        EVP_CipherUpdate(ctx, out, &a, in, len);
        EVP_CipherFinal_ex(ctx, out + a, &b);
        return a + b;
    }
};

void RawEvpDesCbcHmacMd5(benchmark::State &state) {
    Keys keys; // also loads the providers
    // Raw fetches its algorithms as it is constructed, and DES-CBC comes from OpenSSL's legacy
    // provider, so keys has to be constructed first. A failed fetch leaves a null pointer, caught
    // on the next line.
    Raw raw;
    if (raw.des == nullptr || raw.hmac == nullptr) std::abort();
    const DataEncryptKey &k = keys.first;
    size_t n = static_cast<size_t>(state.range(0));
    // Padding adds at most 8 bytes to the data and the encrypted MAC takes 24, so n + 32 bytes are
    // needed at most.
    std::vector<unsigned char> data(n, 0x5A), cipher(n + 80), plain(n + 80);
    unsigned char mac[16], trailer[32], check[16];
    for (auto _ : state) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        raw.mac(k.macKey, data.data(), n, mac);
        // Data and MAC are two separate messages laid end to end, so body must be kept: decryption
        // has to split the buffer at the same place, 1032 for 1024 bytes of data.
        int body = raw.crypt(ctx, k, 1, data.data(), static_cast<int>(n), cipher.data());
        int tail = raw.crypt(ctx, k, 1, mac, 16, cipher.data() + body);
        EVP_CIPHER_CTX_free(ctx);
        ctx = EVP_CIPHER_CTX_new();
        int got = raw.crypt(ctx, k, 0, cipher.data(), body, plain.data());
        raw.crypt(ctx, k, 0, cipher.data() + body, tail, trailer);
        EVP_CIPHER_CTX_free(ctx);
        // The MAC is taken again over the decrypted data and must match the one that travelled
        // behind it, so a wrong round trip aborts instead of being timed.
        raw.mac(k.macKey, plain.data(), static_cast<size_t>(got), check);
        if (CRYPTO_memcmp(check, trailer, 16) != 0) std::abort();
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void KeyPairGeneration(benchmark::State &state) {
    for (auto _ : state) {
        PPKey pub{}, priv{};
        if (STAT_GenPPKeyPair(nullptr, 4, &pub, &priv) != 0) std::abort();
        // Destroying the pair is part of the timed work; otherwise the keys would pile up over the
        // iterations.
        DestroyPPKeyPair(&pub, &priv);
    }
    state.SetItemsProcessed(state.iterations());
}

void PasswordHash(benchmark::State &state) {
    unsigned char hash[21];
    for (auto _ : state) {
        // A fresh array for each call, so nothing the call may do to its argument carries over to
        // the next iteration.
        char password[31] = "Secret-1";
        if (QXHashPassword(password, hash) != 0) std::abort();
        benchmark::DoNotOptimize(hash);
    }
    state.SetItemsProcessed(state.iterations());
}

void PasswordVerify(benchmark::State &state) {
    unsigned char hash[21];
    char password[31] = "Secret-1";
    // The hash is made once, outside the loop, so that only checking is timed.
    if (QXHashPassword(password, hash) != 0) std::abort();
    for (auto _ : state) {
        char attempt[31] = "Secret-1";
        if (QXVerifyPassword(attempt, hash) != 0) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(LibraryEncryptDecrypt)->Arg(1024)->Arg(65536);
// The same sizes as for the library, so that the rows can be compared one to one.
BENCHMARK(RawEvpDesCbcHmacMd5)->Arg(1024)->Arg(65536);
BENCHMARK(KeyPairGeneration)->Unit(benchmark::kMillisecond);
BENCHMARK(PasswordHash);
BENCHMARK(PasswordVerify);
BENCHMARK_MAIN();
