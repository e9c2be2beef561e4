// Password hashes, digests, random bytes and the seed gatherer, against the
// values of make_oracle.py (Python's hashlib and the openssl command line).
#include <gtest/gtest.h>

#include <cstring>

#include "crypto_internal.h"
#include "crypto_test_util.h"

namespace {

// The password is copied to a writable buffer before use, since verification may shorten it. The
// stored hash is hexadecimal for 21 bytes: 5 of salt, then 16 of digest.
struct VerifyCase {
    const char *name;
    const char *password;
    const char *stored;
    int expected;
};

// Stored hashes made by the oracle with the salt a1b2c3d4e5.
const VerifyCase verify_cases[] = {
    {"matching", "Secret-1", hash_secret, QXENC_OK},
    {"empty password, 30 filler bytes", "", hash_empty, QXENC_OK},
    {"exactly 30 bytes", "abcdefghijklmnopqrstuvwxyz0123", hash30, QXENC_OK},
    {"35 bytes count as their first 30", "abcdefghijklmnopqrstuvwxyz0123VWXYZ", hash30, QXENC_OK},
    {"other password", "Secret-2", hash_secret, QXENC_PASSWORD_MISMATCH},
    {"case matters", "secret-1", hash_secret, QXENC_PASSWORD_MISMATCH},
    {"prefix of the password", "Secret-", hash_secret, QXENC_PASSWORD_MISMATCH},
    {"29 of the 30 bytes", "abcdefghijklmnopqrstuvwxyz012", hash30, QXENC_PASSWORD_MISMATCH},
    {"empty against a real hash", "", hash_secret, QXENC_PASSWORD_MISMATCH},
};

TEST(Password, VerifyAgainstOracleHashes) {
    for (const VerifyCase &c : verify_cases) {
        char buffer[64] = {};
        std::strcpy(buffer, c.password);
        Bytes stored = from_hex(c.stored);
        ASSERT_EQ(stored.size(), 21u);
        EXPECT_EQ(QXVerifyPassword(buffer, stored.data()), c.expected) << c.name;
        // Verification cuts the caller's buffer at 30 characters: the 35-character password comes
        // back as 30, while "Secret-1" keeps its 8.
        EXPECT_EQ(std::strlen(buffer), std::min<size_t>(std::strlen(c.password), 30)) << c.name;
    }
}

TEST(Password, EveryChangedByteOfTheStoredHashMismatches) {
    Bytes good = from_hex(hash_secret);
    for (size_t i = 0; i < good.size(); ++i) {
        for (unsigned char flip : {0x01, 0x80}) {
            Bytes bad = good;
            bad[i] ^= flip;
            char buffer[31] = "Secret-1";
            // Bytes 0-4: a hash of another salt; 5-20: another digest.
            EXPECT_EQ(QXVerifyPassword(buffer, bad.data()), QXENC_PASSWORD_MISMATCH)
                << "byte " << i;
        }
    }
}

// Rebuilds the hash by hand from the salt that the call drew, which checks the stored layout as
// well as the digest.
TEST(Password, HashIsSaltThenMd5OfTheSaltedInput) {
    char first_buf[31] = "Secret-1", second_buf[31] = "Secret-1";
    unsigned char first[21], second[21];
    ASSERT_EQ(QXHashPassword(first_buf, first), QXENC_OK);
    ASSERT_EQ(QXHashPassword(second_buf, second), QXENC_OK);
    // The password is the same in both, so the results can differ only through their salts.
    EXPECT_NE(to_hex(first, 21), to_hex(second, 21)) << "salts repeat";
    for (const unsigned char *hash : {first, second}) {
        // The digest input has a fixed size: 5 bytes of salt and 30 for the password, with unused
        // places filled with the value 9. "Secret-1" takes bytes 5 to 12, so bytes 13 to 34 stay
        // filler.
        unsigned char input[35];
        std::memset(input, 9, sizeof input);
        std::memcpy(input, hash, 5);
        std::memcpy(input + 5, "Secret-1", 8);
        EXPECT_EQ(to_hex(hash + 5, 16), md5_hex(input, sizeof input));
        char again[31] = "Secret-1";
        EXPECT_EQ(QXVerifyPassword(again, hash), QXENC_OK);
        char wrong[31] = "Secret-0";
        EXPECT_EQ(QXVerifyPassword(wrong, hash), QXENC_PASSWORD_MISMATCH);
    }
}

TEST(Password, HashCutsTheCallersBufferAt30) {
    // Hashing writes a terminator into the caller's text, so the argument must be writable. Here
    // 39 characters go in and 30 remain.
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer - 1);
    buffer[39] = '\0';
    unsigned char hash[21];
    ASSERT_EQ(QXHashPassword(buffer, hash), QXENC_OK);
    EXPECT_EQ(std::strlen(buffer), 30u);
    char thirty[31];
    std::memset(thirty, 'x', 30);
    thirty[30] = '\0';
    // The hash of the 39 characters must accept their first 30 alone, so the rest took no part in
    // it.
    EXPECT_EQ(QXVerifyPassword(thirty, hash), QXENC_OK);
}

TEST(Digest, PasswordDigestTakesTheFirst30BytesAndLeavesTheText) {
    const char text[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    unsigned char digest[16], data_digest[16];
    ASSERT_EQ(QXGetPasswordDigest(text, digest), QXENC_OK);
    EXPECT_EQ(to_hex(digest, 16), password_digest40);
    ASSERT_EQ(QXGetDataDigest(text, 30, data_digest), QXENC_OK);
    // The password digest is the plain MD5 of the first 30 bytes, with no salt. Unlike
    // QXHashPassword it takes constant text, so all 40 characters must still be there afterwards.
    EXPECT_EQ(to_hex(data_digest, 16), password_digest40);
    EXPECT_EQ(std::strlen(text), 40u);
}

TEST(Digest, DataDigestMatchesOpensslDgst) {
    for (const EncryptOracle &o : encrypt_oracles) {
        Bytes p = plaintext(static_cast<size_t>(o.length));
        unsigned char digest[16];
        ASSERT_EQ(QXGetDataDigest(p.data(), o.length, digest), QXENC_OK);
        EXPECT_EQ(to_hex(digest, 16), o.plainMd5) << o.length << " bytes";
    }
}

TEST(Digest, RefusesWhatCannotBeRead) {
    unsigned char digest[16], hash[21] = {};
    // A valid password, so that the last check below fails on the null hash alone.
    char password[31] = "x";
    EXPECT_EQ(QXGetDataDigest(nullptr, 4, digest), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(QXGetDataDigest("abc", -1, digest), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(QXGetDataDigest("abc", 3, nullptr), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(QXGetPasswordDigest(nullptr, digest), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(QXHashPassword(nullptr, hash), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(QXVerifyPassword(password, nullptr), QXENC_LIBRARY_FAILED);
}

// The seed passes against the oracle's own rendering of the block table.
TEST(Seed, PassesMatchTheOracle) {
    qx__seed_inputs in{seed_inputs[0], seed_inputs[1], seed_inputs[2],
                       seed_inputs[3], seed_inputs[4], seed_inputs[5]};
    const qx__algorithms *a = qx__crypto();
    ASSERT_NE(a, nullptr);
    Bytes expected = from_hex(seed45);
    // One SHA-1 pass yields 20 bytes. 45 needs two full passes and 5 bytes of a third, 40 and 20
    // end exactly on a pass, 7 uses part of one and 0 uses none. Each shorter output must be a
    // prefix of the longest.
    for (int32_t length : {45, 40, 20, 7, 0}) {
        // The buffer is larger than any length tried, and the 0xEE filler shows whether the byte
        // just after the output was touched.
        Bytes out(64, 0xEE);
        ASSERT_TRUE(qx__seed_fill(a->sha1, in, out.data(), length));
        EXPECT_EQ(to_hex(out.data(), static_cast<size_t>(length)),
                  to_hex(expected.data(), static_cast<size_t>(length)));
        EXPECT_EQ(out[static_cast<size_t>(length)], 0xEE) << "wrote past " << length;
    }
    in.w = seed_w; // only the even passes use w
    Bytes out(40);
    ASSERT_TRUE(qx__seed_fill(a->sha1, in, out.data(), 40));
    EXPECT_EQ(to_hex(out), seed40_w);
    // Passes count from 0, so bytes 0 to 19 come from an even pass and must change, while bytes 20
    // to 39 come from an odd pass and must stay as they were.
    EXPECT_NE(to_hex(out.data(), 20), to_hex(expected.data(), 20));
    EXPECT_EQ(to_hex(out.data() + 20, 20), to_hex(expected.data() + 20, 20));
}

TEST(Seed, GenSeedValueAndPoll) {
    // One byte more than is requested below, so that the last one reveals a write past the end.
    Bytes out(45, 0xEE);
    EXPECT_EQ(GenSeedValue(nullptr, out.data(), 44), QXENC_OK);
    EXPECT_EQ(out[44], 0xEE);
    EXPECT_EQ(GenSeedValue(nullptr, out.data(), 0), QXENC_OK);
    EXPECT_EQ(GenSeedValue(nullptr, out.data(), -1), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(GenSeedValue(nullptr, nullptr, 4), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(RAND_poll(), 1);
}

TEST(Random, BytesAreDrawnAndCountsChecked) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_EQ(STAT_GenRandomBytes(nullptr, 32, a), QXENC_OK);
    ASSERT_EQ(STAT_GenRandomBytes(nullptr, 32, b), QXENC_OK);
    // Two independent draws of 32 bytes agree with a chance of 1 in 2^256, so equal output means
    // that the generator repeats itself.
    EXPECT_NE(to_hex(a, 32), to_hex(b, 32));
    // A null buffer is accepted only because the count is 0; with a count of 1 it is refused
    // below.
    EXPECT_EQ(STAT_GenRandomBytes(nullptr, 0, nullptr), QXENC_OK);
    EXPECT_EQ(STAT_GenRandomBytes(nullptr, -1, a), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(STAT_GenRandomBytes(nullptr, 1, nullptr), QXENC_LIBRARY_FAILED);
}

} // namespace
