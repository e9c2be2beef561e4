// Helpers of the text tests: running a process under a generated locale,
// strings in blocks of their exact size (so that a sanitizer sees any read
// past the terminator) and output buffers between guard bytes.
#ifndef QX_TESTS_TEXT_UTIL_H
#define QX_TESTS_TEXT_UTIL_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qx/qxmbutil.h"

namespace qxtest {

// Points the process at the generated locales and selects `name` for every
// category, as the environment of a server process would.
inline void use_locale(const char *name) {
    setenv("LOCPATH", QX_TEST_LOCPATH, 1);
    setenv("LC_ALL", name, 1);
    unsetenv("LANGUAGE");
}

// use_locale, then InitMbutil; fails the test when the locale is missing.
inline void adopt_locale(const char *name) {
    use_locale(name);
    InitMbutil();
    const char *now = std::setlocale(LC_ALL, nullptr);
    ASSERT_STREQ(now, name) << "locale not generated; the text_make_locales test makes it";
}

// A NUL-terminated copy of `s` in a heap block of exactly its size.
class Exact {
  public:
    explicit Exact(const std::string &s) : p_(static_cast<char *>(std::malloc(s.size() + 1))) {
        std::memcpy(p_, s.c_str(), s.size() + 1);
    }
    ~Exact() { std::free(p_); }
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
    char *get() const { return p_; }

  private:
    char *p_;
};

// An output buffer of n bytes with guard bytes on both sides.
class Guarded {
  public:
    static constexpr size_t guard_bytes = 16;
    static constexpr unsigned char fill_byte = 0xEE;
    explicit Guarded(size_t n) : n_(n), mem_(n + 2 * guard_bytes, fill_byte) {}
    char *get() { return reinterpret_cast<char *>(mem_.data() + guard_bytes); }
    size_t size() const { return n_; }
    // Whether every guard byte (and every byte of the buffer from `from` on)
    // still holds the fill.
    bool untouched_from(size_t from) const {
        for (size_t i = 0; i < mem_.size(); ++i) {
            bool inside = i >= guard_bytes && i < guard_bytes + from;
            if (!inside && mem_[i] != fill_byte) return false;
        }
        return true;
    }
    bool guards_intact() const { return untouched_from(n_); }

  private:
    size_t n_;
    std::vector<unsigned char> mem_;
};

} // namespace qxtest

#endif
