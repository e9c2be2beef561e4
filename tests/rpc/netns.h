// Runs a test body in a child process inside network and host-name
// namespaces of its own: only a loopback interface (up), so that the body
// may own 127.0.0.1:111 and no name look-up ever leaves the machine, and a
// host name of the caller's choice. Needs root; where the namespaces cannot
// be made the test fails.
#pragma once

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define QX_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef QX_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace netns {

inline bool loopback_up() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

// Exit codes of the child besides 0.
enum : int { failed = 1, leaked = 2, no_namespace = 90, no_loopback = 91, no_hostname = 92 };

// The child is forked before the body starts any thread; its failures are
// printed by the child and reported here through its exit status.
inline void run(const std::function<void()> &body, const char *hostname = "localhost") {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        int rc = 0;
        if (unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) {
            std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
            rc = no_namespace;
        } else if (!loopback_up()) {
            rc = no_loopback;
        } else if (sethostname(hostname, std::strlen(hostname)) != 0) {
            rc = no_hostname;
        } else {
            body();
            if (::testing::Test::HasFailure()) rc = failed;
#ifdef QX_TEST_LEAK_CHECK
            if (rc == 0 && __lsan_do_recoverable_leak_check() != 0) rc = leaked;
#endif
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: failures above, 2: leaks, 90: no network namespace, 91: no loopback, "
           "92: no host name";
}

} // namespace netns

// A test whose body runs in private namespaces (see netns::run).
#define NETNS_TEST(suite, name)                                                                    \
    static void suite##_##name##_body();                                                           \
    TEST(suite, name) { netns::run(suite##_##name##_body); }                                       \
    static void suite##_##name##_body()
