// Host names resolved from a hosts file of the test's own: each case runs in
// a child process with private mount, host-name and network namespaces, in
// which the test's hosts file and a name-service configuration that reads
// only files are bind-mounted over /etc/hosts and /etc/nsswitch.conf. Needs
// root; where the namespaces cannot be made the test fails.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netdb.h>
#include <string>
#include <unistd.h>

#include "os_test_util.h"
#include "qx/qxos.h"

namespace {

// A host entry of many aliases, about 1.1 KB: more than the 1024 bytes a
// look-up is usually given.
std::string long_entry() {
    std::string line = "127.0.0.1 bighost.example.org bighost";
    for (int i = 0; line.size() < 1100; ++i)
        line += " alias-number-" + std::to_string(i) + ".example.org";
    return line + "\n";
}

// Runs body in a child inside the namespaces, with the given host name; the
// child's failures come back through its exit status.
void with_hosts(const std::string &hosts, const char *hostname, const std::function<void()> &body) {
    TempDir dir;
    write_file(dir.path("hosts"), hosts);
    write_file(dir.path("nsswitch.conf"), "hosts: files\n");
    int status = 0;
    std::string out = in_child(
        [&](int fd) {
            const char *step = nullptr;
            if (unshare(CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET) != 0)
                step = "unshare";
            else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                step = "private mounts";
            else if (mount(dir.path("hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
                step = "bind /etc/hosts";
            else if (mount(dir.path("nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr,
                           MS_BIND, nullptr) != 0)
                step = "bind /etc/nsswitch.conf";
            else if (sethostname(hostname, std::strlen(hostname)) != 0)
                step = "sethostname";
            if (step != nullptr) {
                put(fd, std::string(step) + ": " + std::strerror(errno));
                _exit(90);
            }
            body();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        &status);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
}

} // namespace

// The internal look-ups grow their buffer for the long entry; the caller's
// own look-up keeps the caller's buffer.
TEST(HostNamesNs, AnEntryLongerThanTheUsualBufferResolves) {
    with_hosts("127.0.0.1 localhost\n" + long_entry(), "bighost", [] {
        char out[65];
        EXPECT_EQ(OSGetRemoteHostnameWithDomain("bighost", out), 1);
        EXPECT_STREQ(out, "bighost.example.org");
        EXPECT_EQ(OSCheckHostnameUsingAlias("alias-number-3.example.org", "BIGHOST.example.org"),
                  1);
        EXPECT_EQ(InitializeSrvUtil(), 1);
        EXPECT_EQ(OSGetHostnameWithDomain(out), 1);
        EXPECT_STREQ(out, "bighost.example.org");
        EXPECT_EQ(IsCurrentServerName("alias-number-5.example.org", nullptr), 1);

        struct hostent he;
        char buf[1024];
        int err = 0;
        EXPECT_EQ(OSGetHostByName("bighost", &he, buf, sizeof buf, &err), nullptr);
        EXPECT_EQ(err, NETDB_INTERNAL) << "the record does not fit the caller's buffer";
        static char big[4096];
        ASSERT_EQ(OSGetHostByName("bighost", &he, big, sizeof big, &err), &he);
        EXPECT_STREQ(he.h_name, "bighost.example.org");
    });
}

// Start-up with a host name that does not resolve still fills every cache,
// so nothing is left to be filled later while threads run.
TEST(HostNamesNs, StartUpWithAnUnresolvedHostNameFillsEveryCache) {
    with_hosts("127.0.0.1 localhost\n", "nowhere", [] {
        TempDir conf;
        write_file(conf.path("qx.conf"), "Server-directory: /srv/db\n");
        setenv("QXCONFIGDIR", conf.str().c_str(), 1);
        EXPECT_EQ(InitializeSrvUtil(), 0) << "the host name does not resolve";
        // Later changes do not reach the caches filled at start-up.
        setenv("QXCONFIGDIR", "/elsewhere", 1);
        ASSERT_EQ(sethostname("renamed", 7), 0);
        EXPECT_EQ(std::string(OSGetQXConfigPath()), conf.str());
        EXPECT_EQ(std::string(OSGetServerConfigPath()), conf.path("qx.conf"));
        EXPECT_EQ(std::string(OSGetDBConfigPath()), conf.path("qxdb.conf"));
        EXPECT_EQ(std::string(OSGetQXSDirectory()), conf.path("qx"));
        EXPECT_EQ(std::string(OSGetServerDbPath()), "/srv/db/");
        char out[65];
        EXPECT_STREQ(OSGetHostnameNoDomain(out), "nowhere");
        EXPECT_EQ(OSGetHostnameWithDomain(out), 1);
        EXPECT_STREQ(out, "nowhere") << "the unresolved name, as start-up left it";
    });
}
