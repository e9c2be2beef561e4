// Key pairs, their text form and OAEP public-key encryption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <openssl/bn.h>

#include "crypto_test_util.h"

namespace {

// Generates RSA key pairs through the library and checks the layout of the two key records, the
// encryption round trip, and the error code and empty output for bad algorithms, ciphertexts and
// private texts. Pair owns one generated pair and keeps the result of the generation in rc, which
// the tests assert before they use the keys. Rebuilt forms a second pair from the private text of
// such a Pair, pointing into its own storage. pk_encrypt and pk_decrypt hand a key and a byte
// vector to the library and leave the output in a Result.
struct Pair {
    PPKey pub{}, priv{};
    int rc;
    // A fatal gtest assertion cannot stand in a constructor, so the result is kept for the test to
    // assert.
    Pair() { rc = STAT_GenPPKeyPair(nullptr, QXENC_ALG_RSA_672, &pub, &priv); }
    // This also runs after a test has destroyed one or both records itself: destroying sets data
    // to null, and a record without a buffer is accepted.
    ~Pair() { DestroyPPKeyPair(&pub, &priv); }
    // A copy would hold the same two buffers and release them a second time.
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    // The string ends at the 0 byte of the private text and leaves it out, while priv.length
    // counts it.
    std::string text() const { return std::string(reinterpret_cast<char *>(priv.data)); }
};

int pk_encrypt(const PPKey &k, const Bytes &p, Result &r) {
    return STAT_PublicKeyEncrypt(nullptr, &k, p.data(), static_cast<int32_t>(p.size()), &r.data,
                                 &r.length);
}
int pk_decrypt(const PPKey &k, const Bytes &c, Result &r) {
    return STAT_PublicKeyDecrypt(nullptr, &k, c.data(), static_cast<int32_t>(c.size()), &r.data,
                                 &r.length);
}

TEST(KeyPair, RecordsAndText) {
    Pair p;
    ASSERT_EQ(p.rc, QXENC_OK);
    EXPECT_EQ(p.pub.algorithm, 4);
    EXPECT_EQ(p.priv.algorithm, 4);
    // 672 bits are 84 bytes.
    ASSERT_EQ(p.pub.length, 84);
    EXPECT_GE(p.pub.data[0], 0x80) << "a full 672-bit modulus";
    std::string text = p.text();
    EXPECT_EQ(p.priv.length, static_cast<int32_t>(text.size() + 1));
    // The one line feed parts d from n; none follows n.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF\n"), std::string::npos);
    std::string d = text.substr(0, text.find('\n')), n = text.substr(text.find('\n') + 1);
    EXPECT_EQ(n, [&] {
        std::string hex = to_hex(p.pub.data, 84);
        // The text holds upper-case digits only, so the hex of the modulus is raised to upper case
        // before the two are compared.
        for (char &c : hex)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return hex;
    }());
    // Exponent 3 and d invert each other: (m^3)^d = m mod n.
    BIGNUM *bd = nullptr, *bn = nullptr;
    // BN_hex2bn allocates the number when the pointer is null, and returns 0 if it could read no
    // digits.
    ASSERT_GT(BN_hex2bn(&bd, d.c_str()), 0);
    ASSERT_GT(BN_hex2bn(&bn, n.c_str()), 0);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *m = BN_new(), *e = BN_new(), *c = BN_new(), *back = BN_new();
    // The cube of 123456789 is about 1.9e24, far below the modulus, so c is the plain cube and
    // only the step with d wraps around n.
    BN_set_word(m, 123456789);
    BN_set_word(e, 3);
    BN_mod_exp(c, m, e, bn, ctx);
    BN_mod_exp(back, c, bd, bn, ctx);
    EXPECT_EQ(BN_cmp(back, m), 0);
    for (BIGNUM *x : {bd, bn, m, e, c, back})
        BN_free(x);
    BN_CTX_free(ctx);
}

TEST(KeyPair, OtherIdentifiersAndDestroy) {
    for (int32_t alg : {5, 6, 1, 0, -1}) {
        // Algorithm 7 is a marker: the -1 expected below must have been written by the refused
        // call. The null data shows that such a call leaves no buffer to release.
        PPKey pub{7, nullptr, 3}, priv{7, nullptr, 3};
        EXPECT_EQ(STAT_GenPPKeyPair(nullptr, alg, &pub, &priv), QXENC_PUBLIC_KEY_ALG_UNSUPPORTED);
        EXPECT_EQ(pub.data, nullptr);
        EXPECT_EQ(priv.data, nullptr);
        EXPECT_EQ(pub.algorithm, -1);
    }
    EXPECT_EQ(DestroyPPKeyPair(nullptr, nullptr), QXENC_OK);
    Pair p;
    ASSERT_EQ(p.rc, QXENC_OK);
    // Either argument may be null; only the record given is reset, and priv keeps its buffer until
    // the call further down.
    EXPECT_EQ(DestroyPPKeyPair(&p.pub, nullptr), QXENC_OK);
    EXPECT_EQ(p.pub.algorithm, -1);
    EXPECT_EQ(p.pub.data, nullptr);
    EXPECT_EQ(p.pub.length, 0);
    EXPECT_NE(p.priv.data, nullptr);
    EXPECT_EQ(DestroyPPKeyPair(&p.pub, &p.priv), QXENC_OK) << "a record without a buffer";
    EXPECT_EQ(p.priv.data, nullptr);
}

// A pair rebuilt from the private text alone: n from the text's second line.
struct Rebuilt {
    // pub and priv point into modulus and text, so those two must stay unchanged while the records
    // are in use. The records of a copied Rebuilt would still point into the original.
    Bytes modulus;
    std::string text;
    PPKey pub{}, priv{};
    explicit Rebuilt(const std::string &t) : text(t) {
        BIGNUM *n = nullptr;
        // Reading starts behind the line feed and ends at the closing 0 byte, which is no hex
        // digit.
        BN_hex2bn(&n, t.c_str() + t.find('\n') + 1);
        modulus.resize(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, modulus.data());
        BN_free(n);
        pub = PPKey{4, modulus.data(), static_cast<int32_t>(modulus.size())};
        // A std::string keeps a 0 byte behind its last character, so size() + 1 covers it just as
        // the length of a generated record does.
        priv = PPKey{4, reinterpret_cast<unsigned char *>(text.data()),
                     static_cast<int32_t>(text.size() + 1)};
    }
};

class PublicKeyRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PublicKeyRoundTrip, FreshPairAndPairFromItsText) {
    Pair p;
    ASSERT_EQ(p.rc, QXENC_OK);
    Rebuilt r(p.text());
    Bytes data = plaintext(static_cast<size_t>(GetParam()));
    // Each public key is used with each private key, four combinations in all, which shows that
    // the private text alone is enough to restore both halves.
    const PPKey *pubs[2] = {&p.pub, &r.pub}, *privs[2] = {&p.priv, &r.priv};
    for (const PPKey *pub : pubs) {
        for (const PPKey *priv : privs) {
            Result c, back;
            ASSERT_EQ(pk_encrypt(*pub, data, c), QXENC_OK);
            // The ciphertext is as long as the modulus whatever the length of the data, even for 0
            // bytes.
            EXPECT_EQ(c.length, 84);
            ASSERT_EQ(pk_decrypt(*priv, c.bytes(), back), QXENC_OK);
            EXPECT_EQ(back.bytes(), data);
        }
    }
}

// OAEP takes at most k - 2h - 2 bytes. With k = 84 and a 20-byte hash that is 84 - 40 - 2 = 42,
// the largest length here; 43 is refused in the next test.
INSTANTIATE_TEST_SUITE_P(Lengths, PublicKeyRoundTrip, ::testing::Values(0, 1, 7, 8, 9, 40, 42));

TEST(PublicKey, FailuresGiveNoResult) {
    Pair p, other;
    ASSERT_EQ(p.rc, QXENC_OK);
    ASSERT_EQ(other.rc, QXENC_OK);
    Result r;
    EXPECT_EQ(pk_encrypt(p.pub, plaintext(43), r), QXENC_LIBRARY_FAILED) << "over the OAEP limit";
    EXPECT_EQ(r.data, nullptr);
    Result c;
    ASSERT_EQ(pk_encrypt(p.pub, plaintext(40), c), QXENC_OK);
    EXPECT_EQ(pk_decrypt(other.priv, c.bytes(), r), QXENC_LIBRARY_FAILED) << "another pair";
    EXPECT_EQ(r.data, nullptr);
    Bytes changed = c.bytes();
    // One flipped bit makes the RSA step give an unrelated block, which the OAEP check then
    // rejects.
    changed[30] ^= 1;
    EXPECT_EQ(pk_decrypt(p.priv, changed, r), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(pk_decrypt(p.priv, Bytes(c.data, c.data + 20), r), QXENC_LIBRARY_FAILED);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.length, 0);

    // The copy shares the buffer of p.pub and must not be destroyed on its own.
    PPKey wrong = p.pub;
    for (int32_t alg : {1, 5, -1}) {
        wrong.algorithm = alg;
        EXPECT_EQ(pk_encrypt(wrong, plaintext(8), r), QXENC_PUBLIC_KEY_ALG_UNSUPPORTED);
        // The record holds modulus bytes and no private text, yet the algorithm error is expected,
        // so the identifier has to be judged before the key is read.
        EXPECT_EQ(pk_decrypt(wrong, c.bytes(), r), QXENC_PUBLIC_KEY_ALG_UNSUPPORTED);
        EXPECT_EQ(r.data, nullptr);
    }
}

// The parts are std::string objects, so 0 bytes inside them are kept.
std::string cat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string &p : parts)
        out.append(p);
    return out;
}

struct TextCase {
    const char *name;
    std::string text; // with its 0 byte when meant
};

TEST(PublicKey, MalformedPrivateTexts) {
    Pair p;
    ASSERT_EQ(p.rc, QXENC_OK);
    Result c;
    ASSERT_EQ(pk_encrypt(p.pub, plaintext(40), c), QXENC_OK);
    std::string good = p.text();
    std::string d = good.substr(0, good.find('\n')), n = good.substr(good.find('\n') + 1);
    // The 0 byte is built by count, since a literal "\0" would turn into an empty string.
    const std::string z(1, '\0'), lf(1, '\n');
    std::string bad_d = d, bad_n = n;
    bad_d[0] = 'G';
    bad_n[10] = 'x';
    // A good text is d, a line feed, n and a 0 byte, all within the length of the record. The row
    // without a 0 byte has one behind its last character, as any std::string does, but the length
    // passed leaves it out, so it must not be relied on.
    const TextCase cases[] = {
        {"empty", ""},
        {"only the 0 byte", z},
        {"no line feed", cat({d, n, z})},
        {"non-hex digit in d", cat({bad_d, lf, n, z})},
        {"non-hex digit in n", cat({d, lf, bad_n, z})},
        {"empty d", cat({lf, n, z})},
        {"empty n", cat({d, lf, z})},
        {"sign before d", cat({std::string(1, '-'), d, lf, n, z})},
        {"no 0 byte within the length", cat({d, lf, n})},
        {"line feed after the 0 byte", cat({d, z, lf, n, z})},
    };
    for (const TextCase &t : cases) {
        std::string copy = t.text;
        PPKey priv{4, reinterpret_cast<unsigned char *>(copy.data()),
                   static_cast<int32_t>(copy.size())};
        Result r;
        EXPECT_EQ(pk_decrypt(priv, c.bytes(), r), QXENC_LIBRARY_FAILED) << t.name;
        EXPECT_EQ(r.data, nullptr) << t.name;
        EXPECT_EQ(r.length, 0) << t.name;
    }
}

} // namespace
