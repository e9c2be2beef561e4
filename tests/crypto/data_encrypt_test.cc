// Key derivation, data encryption with its HMAC-MD5 trailer, and the
// scramble, against make_oracle.py (openssl enc -des-cbc, openssl mac,
// Python's hashlib and hmac).
#include <gtest/gtest.h>

#include "crypto_internal.h"
#include "crypto_test_util.h"

namespace {

// The empty plaintext passes whatever data() gives for an empty vector, which may be null, with
// length 0. A Result frees only the pointer it holds at destruction, so pass a fresh one whenever
// the call is expected to succeed; a second buffer stored in it would leak the first.
int encrypt(const DataEncryptKey &k, const Bytes &p, Result &r) {
    return STAT_EncryptData(nullptr, &k, p.data(), static_cast<int32_t>(p.size()), &r.data,
                            &r.length);
}
int decrypt(const DataEncryptKey &k, const Bytes &c, Result &r) {
    return STAT_DecryptData(nullptr, &k, c.data(), static_cast<int32_t>(c.size()), &r.data,
                            &r.length);
}

// The sets are numbered from 1 and the expected arrays from 0, hence s - 1 below. A second KeyPair
// then repeats the derivation: two peers that share the secret and both randoms must reach the
// same key without exchanging it.
TEST(DataKeys, DerivedSetsMatchTheOracle) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    const char *key_hex[2] = {key1_hex, key2_hex}, *mac_hex[2] = {mac_key1_hex, mac_key2_hex};
    for (int s = 1; s <= 2; ++s) {
        const DataEncryptKey &k = keys.set(s);
        EXPECT_EQ(k.keyLength, 16);
        EXPECT_EQ(k.algorithm, QXENC_ALG_DES_CBC);
        EXPECT_EQ(to_hex(k.key, 16), key_hex[s - 1]);
        EXPECT_EQ(to_hex(k.macKey, 8), mac_hex[s - 1]);
    }
    KeyPair again; // the peer with the same inputs
    EXPECT_EQ(to_hex(again.first.key, 16), to_hex(keys.first.key, 16));
}

TEST(DataKeys, OnlyIdentifierOne) {
    Bytes s = from_hex(secret_hex), r1 = from_hex(random1_hex), r2 = from_hex(random2_hex);
    DataEncryptKey a{}, b{};
    // 4 is a valid identifier, but for public keys (see the checks below), so it must be refused
    // here. Both records start zeroed, so a key that is still null shows that the refused call
    // handed out no buffer to free.
    for (int32_t alg : {0, 2, 4, -1}) {
        EXPECT_EQ(STAT_GenDataEncryptKeys(nullptr, alg, s.data(), r1.data(), r2.data(), &a, &b),
                  QXENC_DATA_ALG_UNSUPPORTED);
        EXPECT_EQ(a.key, nullptr);
    }
    EXPECT_TRUE(STAT_IsDataEncryptAlgSupported(1));
    EXPECT_FALSE(STAT_IsDataEncryptAlgSupported(2));
    EXPECT_TRUE(STAT_IsPublicKeyAlgSupported(4));
    EXPECT_FALSE(STAT_IsPublicKeyAlgSupported(1));
    // Both start at 0, which is neither default, so the values below must have been written by the
    // call.
    int32_t pk = 0, data = 0;
    EXPECT_EQ(STAT_GetEncryptAlgDefaults(&pk, &data), QXENC_OK);
    EXPECT_EQ(pk, 4);
    EXPECT_EQ(data, 1);
}

TEST(EncryptData, CipherTextAndTrailerMatchTheOracle) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    for (const EncryptOracle &o : encrypt_oracles) {
        Bytes p = plaintext(static_cast<size_t>(o.length));
        Result r;
        ASSERT_EQ(encrypt(keys.set(o.set), p, r), QXENC_OK);
        SCOPED_TRACE(testing::Message() << o.length << " bytes, set " << o.set);
        // This has to stop the test on a mismatch, because the lines below read 24 bytes back from
        // the end of the buffer.
        ASSERT_EQ(r.length, o.cipherLength);
        EXPECT_EQ(md5_hex(r.data, static_cast<size_t>(r.length)), o.md5);
        // The digest above covers the whole result; comparing the trailer on its own shows whether
        // a mismatch lies there or in the cipher text before it.
        EXPECT_EQ(to_hex(r.data + r.length - 24, 24), o.trailer);
        unsigned char mac[16];
        // The MAC is taken over the plaintext, not the cipher text, and with the set's separate
        // macKey.
        ASSERT_EQ(GenMessageMAC(keys.set(o.set).macKey, p.data(), o.length, mac), QXENC_OK);
        EXPECT_EQ(to_hex(mac, 16), o.mac);
        // DESEncrypt must give the same bytes as STAT_EncryptData. This also pins that encryption
        // is deterministic: the same key set and plaintext give the same result on a repeated
        // call.
        Result alias;
        ASSERT_EQ(
            DESEncrypt(nullptr, &keys.set(o.set), p.data(), o.length, &alias.data, &alias.length),
            QXENC_OK);
        EXPECT_EQ(to_hex(alias.bytes()), to_hex(r.bytes())) << "no state between calls";
    }
    Result r;
    ASSERT_EQ(encrypt(keys.first, plaintext(13), r), QXENC_OK);
    EXPECT_EQ(to_hex(r.bytes()), cipher13);
}

// The parameter is the plaintext length in bytes.
class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, BothKeySetsGiveThePlaintextBack) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    Bytes p = plaintext(static_cast<size_t>(GetParam()));
    for (int s = 1; s <= 2; ++s) {
        Result c, back, alias;
        ASSERT_EQ(encrypt(keys.set(s), p, c), QXENC_OK);
        // Padding always adds 1 to 8 bytes, so a whole number of blocks grows by a full block, and
        // the 24-byte trailer follows. For 7 bytes: 0 + 8 + 24 = 32; for 8 bytes: 8 + 8 + 24 = 40.
        EXPECT_EQ(c.length, static_cast<int32_t>(p.size() / 8 * 8 + 8 + 24));
        ASSERT_EQ(decrypt(keys.set(s), c.bytes(), back), QXENC_OK);
        EXPECT_EQ(back.bytes(), p);
        ASSERT_EQ(DESDecrypt(nullptr, &keys.set(s), c.data, c.length, &alias.data, &alias.length),
                  QXENC_OK);
        EXPECT_EQ(alias.bytes(), p);
    }
}

TEST_P(RoundTrip, SaltAndUnsalt) {
    Bytes p = plaintext(static_cast<size_t>(GetParam()));
    Result salted, again, back;
    ASSERT_EQ(
        SaltData(nullptr, p.data(), static_cast<int32_t>(p.size()), &salted.data, &salted.length),
        QXENC_OK);
    // The body is padded as in encryption, but what follows it is the 8-byte key instead of a
    // trailer. For 9 bytes: 8 + 8 + 8 = 24.
    EXPECT_EQ(salted.length, static_cast<int32_t>(p.size() / 8 * 8 + 8 + 8));
    ASSERT_EQ(
        SaltData(nullptr, p.data(), static_cast<int32_t>(p.size()), &again.data, &again.length),
        QXENC_OK);
    EXPECT_NE(to_hex(salted.bytes()), to_hex(again.bytes())) << "the key is drawn per call";
    // No key is passed in: UnSaltData takes it from the end of the scrambled data.
    ASSERT_EQ(UnSaltData(nullptr, salted.data, salted.length, &back.data, &back.length), QXENC_OK);
    EXPECT_EQ(back.bytes(), p);
}

// The short lengths sit on both sides of the 8-byte block boundary, with the empty input as the
// lower end; 4095 runs through many blocks and ends one byte short of a full one.
INSTANTIATE_TEST_SUITE_P(Lengths, RoundTrip, ::testing::Values(0, 1, 7, 8, 9, 4095));

TEST(DecryptData, EveryChangedTrailerByteFailsTheCheck) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    for (int n : {0, 13}) {
        Result c;
        ASSERT_EQ(encrypt(keys.first, plaintext(static_cast<size_t>(n)), c), QXENC_OK);
        // Only the last 24 bytes are altered here; the cipher text before them has its own test
        // below. The flips change the lowest bit, a middle bit, the top bit and the whole byte.
        for (int32_t i = c.length - 24; i < c.length; ++i) {
            for (unsigned char flip : {0x01, 0x10, 0x80, 0xFF}) {
                Bytes bad = c.bytes();
                bad[static_cast<size_t>(i)] ^= flip;
                Result r;
                EXPECT_EQ(decrypt(keys.first, bad, r), QXENC_INTEGRITY_FAILED)
                    << n << " bytes, trailer byte " << i - (c.length - 24);
                EXPECT_EQ(r.data, nullptr);
                // Result starts with length -1, so 0 proves that the failing call wrote the length
                // itself.
                EXPECT_EQ(r.length, 0);
            }
        }
    }
}

TEST(DecryptData, ChangedCipherTextOrTheOtherKeySetFails) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    Result c;
    ASSERT_EQ(encrypt(keys.first, plaintext(40), c), QXENC_OK);
    // For 40 bytes of plaintext the body is 40 + 8 = 48 bytes, so i runs from 0 to 47. A damaged
    // body may decrypt to bad padding or to a wrong MAC, and the caller must get the same code for
    // both.
    for (int32_t i = 0; i < c.length - 24; ++i) {
        Bytes bad = c.bytes();
        bad[static_cast<size_t>(i)] ^= 0x04;
        Result r;
        EXPECT_EQ(decrypt(keys.first, bad, r), QXENC_INTEGRITY_FAILED) << "byte " << i;
        EXPECT_EQ(r.data, nullptr);
    }
    for (const DataEncryptKey *k : {&keys.second, &keys.first}) {
        Result other;
        ASSERT_EQ(encrypt(*k, plaintext(9), other), QXENC_OK);
        Result r;
        // Each set's cipher text is opened with the opposite set, so the check holds in both
        // directions.
        EXPECT_EQ(decrypt(k == &keys.first ? keys.second : keys.first, other.bytes(), r),
                  QXENC_INTEGRITY_FAILED);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.length, 0);
    }
}

TEST(DecryptData, ShortAndMisalignedInput) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    Result c;
    ASSERT_EQ(encrypt(keys.first, plaintext(13), c), QXENC_OK);
    Bytes whole = c.bytes();
    // Input shorter than the trailer is refused with a different code from input that is long
    // enough but fails its check. The boundary is 24: 23 bytes give QXENC_LIBRARY_FAILED, 24 give
    // QXENC_INTEGRITY_FAILED below.
    for (size_t len = 0; len < 24; ++len) {
        Result r;
        EXPECT_EQ(decrypt(keys.first, Bytes(whole.begin(), whole.begin() + len), r),
                  QXENC_LIBRARY_FAILED)
            << len;
        EXPECT_EQ(r.data, nullptr);
    }
    // A trailer with no cipher text before it, or a body cut off its block.
    Bytes trailer_only(whole.end() - 24, whole.end());
    // The whole result is 40 bytes, so dropping 3 leaves 37: an intact trailer behind a body of 13
    // bytes, which is not a multiple of 8.
    Bytes cut(whole.begin() + 3, whole.end());
    for (const Bytes &b : {trailer_only, cut}) {
        Result r;
        EXPECT_EQ(decrypt(keys.first, b, r), QXENC_INTEGRITY_FAILED);
        EXPECT_EQ(r.data, nullptr);
    }
}

TEST(EncryptData, WrongIdentifierAndBadArguments) {
    KeyPair keys;
    ASSERT_EQ(keys.rc, QXENC_OK);
    // This copies the record but shares its key buffer, which keys still owns and frees; do not
    // release it through this copy.
    DataEncryptKey wrong = keys.first;
    wrong.algorithm = 2;
    // 40 bytes is the exact result size for 8 bytes of plaintext (8 + 8 + 24), so the identifier,
    // not the length, is the reason for the refusal below.
    Bytes p = plaintext(8), c(40);
    Result r;
    EXPECT_EQ(encrypt(wrong, p, r), QXENC_DATA_ALG_UNSUPPORTED);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(decrypt(wrong, c, r), QXENC_DATA_ALG_UNSUPPORTED);
    EXPECT_EQ(r.data, nullptr);
    // A missing key record is reported like an unknown algorithm; the other bad arguments below
    // give QXENC_LIBRARY_FAILED.
    EXPECT_EQ(STAT_EncryptData(nullptr, nullptr, p.data(), 8, &r.data, &r.length),
              QXENC_DATA_ALG_UNSUPPORTED);
    EXPECT_EQ(STAT_EncryptData(nullptr, &keys.first, p.data(), -1, &r.data, &r.length),
              QXENC_LIBRARY_FAILED);
    EXPECT_EQ(STAT_EncryptData(nullptr, &keys.first, nullptr, 8, &r.data, &r.length),
              QXENC_LIBRARY_FAILED);
    EXPECT_EQ(STAT_DecryptData(nullptr, &keys.first, c.data(), 40, nullptr, &r.length),
              QXENC_LIBRARY_FAILED);
    EXPECT_EQ(r.data, nullptr);
}

TEST(Salt, ScrambleMatchesTheOracle) {
    EXPECT_EQ(to_hex(qx__salt_iv, 8), salt_iv);
    const qx__algorithms *a = qx__crypto();
    ASSERT_NE(a, nullptr);
    Bytes key = from_hex(salt_key), p = plaintext(13), out(13 + 16);
    int32_t len = 0;
    // SaltData draws its own key, so a fixed expected value needs this internal function, which
    // takes the key as an argument. The 13 bytes pad to 16 and the key adds 8, giving 24, which
    // fits the 29 bytes of out.
    ASSERT_EQ(qx__salt_with_key(a->des_cbc, key.data(), p.data(), 13, out.data(), &len), QXENC_OK);
    EXPECT_EQ(len, 24);
    EXPECT_EQ(to_hex(out.data(), 24), salted13);
    Bytes salted = from_hex(salted13);
    Result back;
    ASSERT_EQ(UnSaltData(nullptr, salted.data(), 24, &back.data, &back.length), QXENC_OK);
    EXPECT_EQ(back.bytes(), p);
}

TEST(Salt, ShortOrBrokenScrambles) {
    Bytes salted = from_hex(salted13);
    // Fewer than 8 bytes cannot hold the key, which is a different error from a key with an
    // unusable body.
    for (int32_t len = 0; len < 8; ++len) {
        Result r;
        EXPECT_EQ(UnSaltData(nullptr, salted.data(), len, &r.data, &r.length),
                  QXENC_LIBRARY_FAILED);
        EXPECT_EQ(r.data, nullptr);
    }
    // A key with no cipher text, and cipher text that is not whole blocks.
    Bytes key_only(salted.end() - 8, salted.end());
    // 24 - 3 = 21 bytes: the key is intact, but the 13 bytes before it are not whole blocks.
    Bytes ragged(salted.begin() + 3, salted.end());
    for (const Bytes &b : {key_only, ragged}) {
        Result r;
        EXPECT_EQ(UnSaltData(nullptr, b.data(), static_cast<int32_t>(b.size()), &r.data, &r.length),
                  QXENC_INTEGRITY_FAILED);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.length, 0);
    }
    Result r;
    EXPECT_EQ(SaltData(nullptr, nullptr, 3, &r.data, &r.length), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(SaltData(nullptr, salted.data(), -2, &r.data, &r.length), QXENC_LIBRARY_FAILED);
}

TEST(Context, InitZeroesBothKeyRecords) {
    unsigned char dummy;
    // The data pointers refer to a stack variable, so initialization may only overwrite them;
    // freeing them would be an error. The 77 between the two records must survive the call.
    QXEncryptContext ctx{{4, &dummy, 9}, 77, {4, &dummy, 9}};
    EXPECT_EQ(STAT_InitEncryption(&ctx), QXENC_OK);
    for (const PPKey *k : {&ctx.key1, &ctx.key2}) {
        EXPECT_EQ(k->algorithm, 0);
        EXPECT_EQ(k->data, nullptr);
        EXPECT_EQ(k->length, 0);
    }
    EXPECT_EQ(ctx.word, 77);
    EXPECT_EQ(STAT_EndEncryption(&ctx), QXENC_OK);
}

} // namespace
