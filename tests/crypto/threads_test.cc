// Eight threads hash, encrypt, decrypt and scramble at once, from the very
// first call of the process (so the one-time set-up races too), and every
// result matches the oracle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "crypto_test_util.h"

namespace {

// Runs password hashing, encryption, salting and seeding, and in a second test key-pair
// generation, on eight threads at a time and counts the wrong results. The threads share the
// atomic failure counter and the oracle data they read; keys, buffers and results are local to a
// round or thread. Each test joins its threads first and only then compares the counter with 0.
constexpr int thread_count = 8;
constexpr int round_count = 25;

void work(int id, std::atomic<int> &failures) {
    auto fail = [&failures] { failures.fetch_add(1); };
    for (int round = 0; round < round_count; ++round) {
        char password[31] = "Secret-1";
        Bytes stored = from_hex(hash_secret);
        // The fixed hash tests verification by itself; the fresh hash below could hide an error
        // that hashing and verifying have in common.
        if (QXVerifyPassword(password, stored.data()) != QXENC_OK) fail();
        unsigned char hash[21];
        if (QXHashPassword(password, hash) != QXENC_OK ||
            QXVerifyPassword(password, hash) != QXENC_OK)
            fail();

        // Without the right keys the later checks of this round mean nothing, so it ends here with
        // one failure counted.
        KeyPair keys;
        if (keys.rc != QXENC_OK || to_hex(keys.first.key, 16) != key1_hex) {
            fail();
            continue;
        }
        // The sum spreads the threads over the table: thread 3 in round 2 takes row 5, modulo the
        // number of rows.
        const EncryptOracle &o =
            encrypt_oracles[(id + round) % (sizeof encrypt_oracles / sizeof encrypt_oracles[0])];
        Bytes p = plaintext(static_cast<size_t>(o.length));
        Result c, back, salted, unsalted;
        if (STAT_EncryptData(nullptr, &keys.set(o.set), p.data(), o.length, &c.data, &c.length) !=
                QXENC_OK ||
            md5_hex(c.data, static_cast<size_t>(c.length)) != o.md5)
            fail();
        if (STAT_DecryptData(nullptr, &keys.set(o.set), c.data, c.length, &back.data,
                             &back.length) != QXENC_OK ||
            back.bytes() != p)
            fail();
        // The salted form itself is not compared with anything; only the way there and back has to
        // restore the data.
        if (SaltData(nullptr, p.data(), o.length, &salted.data, &salted.length) != QXENC_OK ||
            UnSaltData(nullptr, salted.data, salted.length, &unsalted.data, &unsalted.length) !=
                QXENC_OK ||
            unsalted.bytes() != p)
            fail();
        unsigned char seed[40];
        if (GenSeedValue(nullptr, seed, sizeof seed) != QXENC_OK) fail();
    }
}

TEST(Threads, EightThreadsGetCorrectResults) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // std::thread copies its arguments, so the shared counter needs std::ref.
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back(work, i, std::ref(failures));
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Threads, KeyPairsInParallel) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&failures] {
            PPKey pub{}, priv{};
            Bytes secret = plaintext(40);
            Result c, back;
            // The chain stops at the first step that fails, so no step works on the output of a
            // failed one.
            if (STAT_GenPPKeyPair(nullptr, QXENC_ALG_RSA_672, &pub, &priv) != QXENC_OK ||
                STAT_PublicKeyEncrypt(nullptr, &pub, secret.data(), 40, &c.data, &c.length) !=
                    QXENC_OK ||
                STAT_PublicKeyDecrypt(nullptr, &priv, c.data, c.length, &back.data, &back.length) !=
                    QXENC_OK ||
                back.bytes() != secret)
                failures.fetch_add(1);
            // This is reached after a failure too, so the keys are released either way.
            DestroyPPKeyPair(&pub, &priv);
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
