// Helpers of the conversion tests: glibc iconv(3) as an independent oracle,
// the CJK sample texts of the Python test suite, and a converter run into an
// output buffer of its worst-case size between guard bytes.
#ifndef QX_TESTS_TEXT_CONV_UTIL_H
#define QX_TESTS_TEXT_CONV_UTIL_H

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "text_test_util.h"

namespace qxtest {

// The conversion of `in` by iconv from -> to, or nothing when iconv refuses
// any of it.
inline std::optional<std::string> iconv_of(const char *from, const char *to,
                                           const std::string &in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || il != 0) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}

// A sample file of Lib/test/cjkencodings (package libpython3.11-testsuite).
inline std::string cjk_sample(const char *name) {
    std::ifstream f(std::string("/usr/lib/python3.11/test/cjkencodings/") + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using Conv = char *(*)(const unsigned char *, char *);

// Runs conv on an exact-size copy of in, into a buffer of `size` bytes
// between guards; fails the test when anything beyond the result's
// terminator or outside the buffer was written.
inline std::string run_guarded(Conv conv, const std::string &in, size_t size) {
    Exact src(in);
    Guarded out(size);
    conv(reinterpret_cast<const unsigned char *>(src.get()), out.get());
    std::string r(out.get(), strnlen(out.get(), size));
    EXPECT_LT(r.size(), size) << "result not terminated within the buffer";
    EXPECT_TRUE(out.untouched_from(r.size() + 1)) << "wrote outside the result";
    return r;
}

inline std::string hex(const std::string &s) {
    static const char d[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty()) h += ' ';
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

} // namespace qxtest

#endif
