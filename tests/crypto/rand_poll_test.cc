// The shared library exports RAND_poll under its own version node: a program
// linked against libcrypto (ahead of this library) still reaches libcrypto's
// function, and the library's one is found by its version.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#include <openssl/rand.h>

#include "qx/qxencrypt.h"

namespace {

std::string object_of(void *address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

using Poll = int (*)();

TEST(RandPoll, ProgramsCallReachesLibcrypto) {
    void *called = reinterpret_cast<void *>(&RAND_poll);
    EXPECT_NE(object_of(called).find("libcrypto"), std::string::npos) << object_of(called);
    EXPECT_EQ(RAND_poll(), 1);
    void *by_version = dlvsym(RTLD_DEFAULT, "RAND_poll", "OPENSSL_3.0.0");
    EXPECT_EQ(by_version, called);
}

TEST(RandPoll, LibrarysOwnUnderItsVersionNode) {
    void *ours = dlvsym(RTLD_DEFAULT, "RAND_poll", "QXSUPPORT_1");
    ASSERT_NE(ours, nullptr);
    EXPECT_NE(object_of(ours).find("libqxsupport"), std::string::npos) << object_of(ours);
    EXPECT_NE(ours, reinterpret_cast<void *>(&RAND_poll));
    EXPECT_EQ(reinterpret_cast<Poll>(ours)(), 1);
    // libcrypto's function still works after the library seeded the generator.
    Poll theirs = reinterpret_cast<Poll>(dlvsym(RTLD_DEFAULT, "RAND_poll", "OPENSSL_3.0.0"));
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs(), 1);
    unsigned char bytes[16];
    EXPECT_EQ(RAND_bytes(bytes, sizeof bytes), 1);
    EXPECT_EQ(STAT_GenRandomBytes(nullptr, sizeof bytes, bytes), QXENC_OK);
}

} // namespace
