// Helpers of the crypto tests: hexadecimal fixtures, the plaintexts the
// oracle script uses, and the key sets it derives.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "oracle_fixtures.h"
#include "qx/qxencrypt.h"

using Bytes = std::vector<unsigned char>;

inline Bytes from_hex(const char *hex) {
    Bytes out;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const unsigned char *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

// Byte i of plaintext n is i * 7 + 3, as in make_oracle.py.
inline Bytes plaintext(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 3);
    return p;
}

// MD5 straight from libcrypto, for comparing whole results with the oracle.
inline std::string md5_hex(const unsigned char *data, size_t len) {
    unsigned char d[16];
    unsigned int n = 0;
    EVP_Digest(data, len, d, &n, EVP_md5(), nullptr);
    return to_hex(d, sizeof d);
}

// The two key sets of the oracle's secret and randoms; release with release().
struct KeyPair {
    DataEncryptKey first{};
    DataEncryptKey second{};
    int rc = -1;
    KeyPair() {
        Bytes s = from_hex(secret_hex), r1 = from_hex(random1_hex), r2 = from_hex(random2_hex);
        rc = STAT_GenDataEncryptKeys(nullptr, QXENC_ALG_DES_CBC, s.data(), r1.data(), r2.data(),
                                     &first, &second);
    }
    ~KeyPair() {
        std::free(first.key);
        std::free(second.key);
    }
    KeyPair(const KeyPair &) = delete;
    KeyPair &operator=(const KeyPair &) = delete;
    const DataEncryptKey &set(int n) const { return n == 1 ? first : second; }
};

// A result buffer of the library with its length; freed on destruction.
struct Result {
    unsigned char *data = nullptr;
    int32_t length = -1;
    ~Result() { std::free(data); }
    Bytes bytes() const { return data == nullptr ? Bytes{} : Bytes(data, data + length); }
};
