// Host names: real look-ups only of names that /etc/hosts answers (localhost
// and this machine's name), and the server-name rules over caches set to a
// name with a domain and a stand-in resolver, so no outside resolver is
// ever asked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netdb.h>
#include <string>
#include <unistd.h>

#include "hostname_internal.h"
#include "os_test_util.h"
#include "qx/qxmbutil.h"
#include "qx/qxos.h"

namespace {

// The buffer starts as zeros, so a gethostname call that fails without writing gives an empty
// string instead of stray bytes.
std::string machine_name() {
    char n[256] = "";
    gethostname(n, sizeof n);
    return n;
}

TEST(HostLookup, NamesFromTheHostsFile) {
    struct hostent he;
    char buf[1024];
    int err = -1;
    for (const std::string &name : {std::string("localhost"), machine_name()}) {
        SCOPED_TRACE(name);
        struct hostent *r = OSGetHostByName(name.c_str(), &he, buf, sizeof buf, &err);
        // Success hands back the caller's own struct, so the checks below read he directly. The
        // assertion is fatal because he has no usable contents after a failed look-up.
        ASSERT_EQ(r, &he);
        EXPECT_EQ(he.h_addrtype, AF_INET);
        ASSERT_NE(he.h_addr_list[0], nullptr);
        char text[INET_ADDRSTRLEN];
        EXPECT_STREQ(inet_ntop(AF_INET, he.h_addr_list[0], text, sizeof text), "127.0.0.1");
    }
    EXPECT_STREQ(OSGetHostByName("localhost", &he, buf, sizeof buf, &err)->h_name, "localhost");

    in_addr loop{};
    // INADDR_LOOPBACK is in host byte order while s_addr holds network order, hence htonl. Without
    // it a little-endian machine would ask for 1.0.0.127.
    loop.s_addr = htonl(INADDR_LOOPBACK);
    struct hostent *r = OSGetHostByAddr(&loop, sizeof loop, AF_INET, &he, buf, sizeof buf, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->h_name, nullptr);
}

TEST(HostLookup, BadArgumentsAndShortBuffers) {
    struct hostent he;
    char buf[64];
    int err = 0;
    EXPECT_EQ(OSGetHostByName(nullptr, &he, buf, sizeof buf, &err), nullptr);
    EXPECT_EQ(err, NO_RECOVERY);
    EXPECT_EQ(OSGetHostByName("localhost", nullptr, buf, sizeof buf, &err), nullptr);
    // A zero-length buffer and a null error pointer come together here: the call must fail without
    // storing an error code through the null pointer.
    EXPECT_EQ(OSGetHostByName("localhost", &he, buf, 0, nullptr), nullptr);
    EXPECT_EQ(OSGetHostByAddr(nullptr, 4, AF_INET, &he, buf, sizeof buf, &err), nullptr);
    EXPECT_EQ(err, NO_RECOVERY);
    // A buffer too small for the record: refused, nothing written past it.
    std::memset(buf, '@', sizeof buf);
    err = 0;
    // The call is told of 8 bytes although buf has 64, so bytes 8 to 63 act as a guard area that
    // must still hold '@' afterwards.
    EXPECT_EQ(OSGetHostByName("localhost", &he, buf, 8, &err), nullptr);
    // Just a non-zero code is required, since this test does not fix which error a short buffer
    // reports.
    EXPECT_NE(err, 0);
    for (size_t i = 8; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], '@') << i;
    // A host name takes at most 64 characters plus the terminator, bytes 0 to 64. The array is
    // larger so that out[65], the first byte past that limit, can show an overrun.
    char out[80];
    std::memset(out, '@', sizeof out);
    EXPECT_EQ(OSGetRemoteHostnameWithDomain(nullptr, out), 0);
    EXPECT_EQ(OSGetRemoteHostnameWithDomain("localhost", nullptr), 0);
    EXPECT_EQ(OSGetRemoteHostnameWithDomain("localhost", out), 1);
    EXPECT_STREQ(out, "localhost");
    EXPECT_EQ(out[65], '@');
}

TEST(HostLookup, StartUpFillsHostNamesAndPaths) {
    TempDir dir;
    // The directory variable and qx.conf must both be in place before InitializeSrvUtil, which
    // fills the path caches read below.
    setenv("QXCONFIGDIR", dir.str().c_str(), 1);
    write_file(dir.path("qx.conf"), "Server-directory: /srv/db\n");
    EXPECT_EQ(InitializeSrvUtil(), 1);
    // Termination comes before the reads on purpose for this check: the names and paths filled at
    // start-up must still be answered after it.
    TerminateSrvUtil();
    char out[65];
    EXPECT_EQ(OSGetHostnameWithDomain(out), 1);
    // The machine's name resolves from /etc/hosts to its own official name.
    char official[65];
    // A fresh look-up of the machine's name gives the expected value, so the cached name is
    // compared with the resolver's answer and not with a fixed string.
    ASSERT_EQ(OSGetRemoteHostnameWithDomain(machine_name().c_str(), official), 1);
    EXPECT_STREQ(out, official);
    EXPECT_EQ(std::string(OSGetHostnameNoDomain(out)), machine_name().substr(0, 64));
    // The configured "/srv/db" comes back as "/srv/db/": the path getter's result carries a
    // closing slash.
    EXPECT_EQ(std::string(OSGetServerDbPath()), "/srv/db/");
    EXPECT_EQ(std::string(OSGetQXConfigPath()), dir.str());
}

// The host "h.example.org" with a resolver that knows a few names.
class ServerNames : public ::testing::Test {
  protected:
    // The answers and the counter are function statics that outlive each fixture object, so they
    // are refilled and reset here. Otherwise names added by one test would still resolve in the
    // next.
    void SetUp() override {
        saved = qx__host_lookup;
        qx__host_lookup = fake;
        // The capital H differs from the cached "h.example.org", so a match through this answer
        // has to ignore case.
        answers() = {{"other", "H.example.org"},
                     {"stranger", "x.example.org"},
                     {"h.example.org", "h.example.org"},
                     {"srv", "srv"}};
        lookups() = 0;
        set("h.example.org", "h", "srv");
    }
    // Just the resolver hook is put back. The name caches keep what the last test stored, which is
    // why SetUp sets them again before each test.
    void TearDown() override { qx__host_lookup = saved; }
    // Writes the three name caches directly, bypassing start-up. snprintf cuts each value to its
    // array and terminates it, so an overlong argument cannot run past the cache.
    static void set(const char *with, const char *without, const char *server) {
        std::snprintf(qx__host_with_domain, sizeof qx__host_with_domain, "%s", with);
        std::snprintf(qx__host_no_domain, sizeof qx__host_no_domain, "%s", without);
        std::snprintf(serverNameFromConfig, sizeof serverNameFromConfig, "%s", server);
    }
    // The resolver hook is a plain function pointer with no fixture object to reach, so the table
    // it reads has to be static.
    static std::map<std::string, std::string> &answers() {
        static std::map<std::string, std::string> m;
        return m;
    }
    static int &lookups() {
        static int n;
        return n;
    }
    // Follows the reentrant resolver convention: 0 with found set on success, otherwise an error
    // code with found left null. Unknown names give ENOENT, and a short buffer gives ERANGE, which
    // tells the caller that a larger one may succeed.
    static int fake(const char *name, struct hostent *he, char *buf, size_t buflen,
                    struct hostent **found) {
        ++lookups();
        *found = nullptr;
        auto it = answers().find(name);
        if (it == answers().end()) return ENOENT;
        // The comparison is >= because the terminator needs a byte too: "h.example.org" has 13
        // characters and so needs a buffer of at least 14.
        if (it->second.size() >= buflen) return ERANGE;
        std::strcpy(buf, it->second.c_str());
        // After zeroing, h_name is the one field filled in, so the address list stays null. The
        // name rules tested with this resolver can rely on the official name alone.
        std::memset(he, 0, sizeof *he);
        he->h_name = buf;
        *found = he;
        return 0;
    }
    qx__host_lookup_fn saved;
};

TEST_F(ServerNames, WhichNamesMeanThisServer) {
    char alias1[] = "alias1", alias2[] = "Alias2";
    char *names[] = {alias1, alias2};
    OSHostAliasList list = {2, names};
    // A count of zero goes with a null array, so the names pointer must not be followed before the
    // count has been checked.
    OSHostAliasList none = {0, nullptr};
    // 60 characters plus the 12 of ".example.org" make 72, over the limit of 64. In the last two
    // rows the full host name still matches with this server name, but the short "h" does not.
    const std::string long_server(60, 's');
    struct Case {
        const char *name;
        const char *server;
        const OSHostAliasList *aliases;
        bool mine;
    } cases[] = {
        {"@", "srv", nullptr, true},
        {"*", "srv", nullptr, false},
        {"$x", "srv", nullptr, false},
        {"", "srv", nullptr, false},
        {nullptr, "srv", nullptr, false},
        {"SRV", "srv", nullptr, true},
        {"srv.EXAMPLE.org", "srv", nullptr, true},
        {"H", "srv", nullptr, true},
        {"h.example.ORG", "srv", nullptr, true},
        {"ALIAS2", "srv", &list, true},
        {"alias1", "srv", &none, false},
        {"other", "srv", nullptr, true},     // resolves to the host
        {"stranger", "srv", nullptr, false}, // resolves elsewhere
        {"unknown", "srv", nullptr, false},  // does not resolve
        {"srv.example", "srv", nullptr, false},
        {"srv", "", nullptr, false},
        {"h", "", nullptr, true},
        // The server name with the domain is too long: refused before the
        // host part is tried.
        {"h", long_server.c_str(), nullptr, false},
        {"h.example.org", long_server.c_str(), nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + " / " + c.server);
        // Each row replaces the server name alone; the host caches and the resolver's answers stay
        // as SetUp left them.
        std::snprintf(serverNameFromConfig, sizeof serverNameFromConfig, "%s", c.server);
        EXPECT_EQ(IsCurrentServerName(c.name, c.aliases), c.mine ? 1 : 0);
    }
    // A host without a domain part.
    set("h", "h", "srv");
    EXPECT_EQ(IsCurrentServerName("srv", nullptr), 1);
    // With no domain on the host there is nothing to append to "srv", and the resolver does not
    // know "srv.example.org", so neither route can match.
    EXPECT_EQ(IsCurrentServerName("srv.example.org", nullptr), 0);
}

TEST_F(ServerNames, ServerNameWithAndWithoutDomain) {
    char out[80];
    std::memset(out, '@', sizeof out);
    EXPECT_EQ(OSGetServerNameWithDomain(out), 1);
    EXPECT_STREQ(out, "srv.example.org");
    EXPECT_STREQ(OSGetServerNameNoDomain(out), "srv");
    EXPECT_STREQ(OSGetHostnameNoDomain(out), "h");
    set("h.example.org", "h", "");
    // With an empty server name the host's own names stand in for it, both with and without the
    // domain.
    EXPECT_EQ(OSGetServerNameWithDomain(out), 1);
    EXPECT_STREQ(out, "h.example.org");
    EXPECT_STREQ(OSGetServerNameNoDomain(out), "h");
    // 52 + 12 characters fit, 53 + 12 do not.
    set("h.example.org", "h", std::string(52, 's').c_str());
    EXPECT_EQ(OSGetServerNameWithDomain(out), 1);
    EXPECT_EQ(std::strlen(out), 64u);
    set("h.example.org", "h", std::string(53, 's').c_str());
    EXPECT_EQ(OSGetServerNameWithDomain(out), 0);
    set("h", "h", "srv");
    EXPECT_EQ(OSGetServerNameWithDomain(out), 1);
    EXPECT_STREQ(out, "srv");
    // out was filled with '@' once at the top, so this one check covers all the calls above,
    // including the 64-character result and the refused 65-character one.
    EXPECT_EQ(out[65], '@');
    EXPECT_EQ(OSGetServerNameWithDomain(nullptr), 0);
    EXPECT_EQ(OSGetServerNameNoDomain(nullptr), nullptr);
    // A server name that fills its whole buffer is read no further.
    std::memset(serverNameFromConfig, 'z', sizeof serverNameFromConfig);
    EXPECT_EQ(std::strlen(OSGetServerNameNoDomain(out)), 64u);
}

// With a server name set and a non-empty alias, the rows expect an answer without any look-up. An
// empty server name, or a null or empty alias, brings in the resolver, and a given alias is then
// compared without regard to case.
TEST_F(ServerNames, AliasChecks) {
    struct Case {
        const char *name, *alias, *server;
        bool ok;
        bool resolves;
    } cases[] = {
        {"srv", "any", "srv", true, false}, // server name, case counts
        {"SRV", "any", "srv", false, false},
        {"other", "h.EXAMPLE.org", "", true, true},
        {"other", "x.example.org", "", false, true},
        {"other", nullptr, "srv", true, true},
        {"other", "", "srv", true, true},
        {"unknown", nullptr, "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + (c.alias != nullptr ? c.alias : "(null)"));
        std::snprintf(serverNameFromConfig, sizeof serverNameFromConfig, "%s", c.server);
        // Reset for each row, so that the check on the counter measures this call alone.
        lookups() = 0;
        EXPECT_EQ(OSCheckHostnameUsingAlias(c.name, c.alias), c.ok ? 1 : 0);
        EXPECT_EQ(lookups() > 0, c.resolves);
    }
}

TEST_F(ServerNames, LongOfficialNamesAreCutToTheBuffer) {
    answers()["long"] = std::string(100, 'l');
    char out[80];
    std::memset(out, '@', sizeof out);
    EXPECT_EQ(OSGetRemoteHostnameWithDomain("long", out), 1);
    EXPECT_EQ(std::string(out), std::string(64, 'l'));
    EXPECT_EQ(out[65], '@');
    // In an EUC-JP process a two-byte character across byte 64 is left out
    // whole.
    InitMbutilExt(QX_CS_EUC);
    // Fatal because the next case depends on it: in a single-byte process a plain cut at 64 bytes
    // would be correct and the expected 63 would be wrong.
    ASSERT_EQ(mbIsMultiByte(), 1);
    // The 63 'u' bytes leave room for one more, but the next character takes two. A cut at 64
    // would keep half of it, so the result must stop at 63.
    answers()["euc"] = std::string(63, 'u') + "\xa4\xa2" + "x";
    EXPECT_EQ(OSGetRemoteHostnameWithDomain("euc", out), 1);
    EXPECT_EQ(std::string(out), std::string(63, 'u'));
}

TEST_F(ServerNames, UnresolvedHostNameStaysInTheCache) {
    set("", "", "");
    // With no answers left even the machine's own name fails to resolve. Initialisation then
    // returns 0 but still stores the bare name, cut to 64 characters.
    answers().clear();
    EXPECT_EQ(InitHostnameWithDomain(), 0);
    EXPECT_EQ(std::string(qx__host_with_domain), machine_name().substr(0, 64));
    EXPECT_EQ(InitializeSrvUtil(), 0);
    answers()[machine_name()] = "m.example.net";
    // The bare name kept after a failure does not block a later attempt: once the resolver knows
    // the machine, the same call replaces it with the official name.
    EXPECT_EQ(InitHostnameWithDomain(), 1);
    char out[65];
    EXPECT_EQ(OSGetHostnameWithDomain(out), 1);
    EXPECT_STREQ(out, "m.example.net");
}

} // namespace
