// qxrpcinfo run as a process beside the system's rpcinfo against the host's
// rpcbind on 127.0.0.1 (and, for the cases without one, in a network of its
// own): the same exit status, output and messages case by case; and the
// reader of /etc/rpc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "qx/qxrpc.h"
#include "rpc_names.h"
#include "tool_process.h"

namespace {

using qxtest::ProcessResult;
using qxtest::run_process;
using qxtest::TempFile;

// Program numbers of this process among those for temporary use, so that
// tests running side by side do not meet: base() and the next few.
uint32_t base() { return 0x3c000000u + (static_cast<uint32_t>(getpid()) & 0xFFFFFu) * 8; }

// Replaces each "$N" in an argument by the program number base() + N.
std::vector<std::string> expand(const std::vector<std::string> &args) {
    std::vector<std::string> out;
    for (const std::string &a : args)
        out.push_back(a.size() == 2 && a[0] == '$' ? std::to_string(base() + (a[1] - '0')) : a);
    return out;
}

// Runs a tool by name: on the host, or in a private network with only a
// loopback (no rpcbind answers there, and names outside /etc/hosts fail at
// once).
ProcessResult run_tool(const std::string &tool, const std::vector<std::string> &args,
                       bool isolated) {
    std::vector<std::string> argv;
    if (isolated) argv = {"unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""};
    argv.push_back(tool);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

// The system's rpcinfo's messages as qxrpcinfo words them: its own name,
// and qxrpcinfo's usage text in place of its usage text.
std::string as_ours(std::string err) {
    for (size_t at = 0; (at = err.find("rpcinfo", at)) != std::string::npos; at += 9)
        err.insert(at, "qx");
    size_t usage = err.find("Usage: ");
    if (usage != std::string::npos)
        err = err.substr(0, usage) + run_process({QXRPCINFO, "--help"}).out;
    return err;
}

// Registers test programs in the host's rpcbind for the lifetime of the
// fixture: base() version 1 on tcp and udp, base()+1 versions 3 and 4 on
// udp and 3 on tcp, all at a port where no server listens.
class Registrations : public ::testing::Test {
  protected:
    struct Entry {
        uint32_t prog, vers;
        const char *netid;
    };
    const std::vector<Entry> entries = {{base(), 1, "tcp"},     {base(), 1, "udp"},
                                        {base() + 1, 3, "tcp"}, {base() + 1, 3, "udp"},
                                        {base() + 1, 4, "udp"}, {base() + 3, 1, "tcp"},
                                        {base() + 3, 1, "udp"}};
    SLRPC *inst = nullptr;
    // The lock the tests that read or register whole listings of the host's
    // rpcbind share: held shared while this fixture's programs are
    // registered, exclusive while a listing is compared.
    int lock = -1;

    void SetUp() override {
        lock = open("/tmp/qxsupport-rpcbind-tests.lock", O_CREAT | O_RDWR, 0666);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_SH), 0);
        QXRPCInit();
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        for (const Entry &e : entries) {
            netconfig *nconf = slgetnetconfigent(inst, e.netid);
            netbuf *addr = sluaddr2taddr(inst, nconf, "127.0.0.1.8.3");
            ASSERT_NE(addr, nullptr);
            EXPECT_TRUE(slrpcb_set(inst, e.prog, e.vers, nconf, addr))
                << "the host's rpcbind must run on 127.0.0.1:111";
            slnetdir_free(inst, addr);
        }
    }
    void TearDown() override {
        if (inst != nullptr) {
            for (const Entry &e : entries)
                slrpcb_unset(inst, e.prog, e.vers, nullptr);
            slrpc_quit(inst);
        }
        if (lock >= 0) close(lock);
    }
};

// Other tests register and unregister programs at the same time: a listing
// is compared when the system's listing did not change around ours.
class QxrpcinfoListing : public Registrations,
                         public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(QxrpcinfoListing, IsByteIdentical) {
    std::vector<std::string> args = expand(GetParam());
    ProcessResult ours, before, after;
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    for (int attempt = 0; attempt < 50; ++attempt) {
        before = run_tool("rpcinfo", args, false);
        ours = run_tool(QXRPCINFO, args, false);
        after = run_tool("rpcinfo", args, false);
        if (before.out == after.out && ours.out == after.out) break;
    }
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(ours.status, after.status) << ours.err;
    EXPECT_EQ(ours.out, after.out);
    EXPECT_EQ(ours.err, as_ours(after.err));
}

std::string listing_name(const ::testing::TestParamInfo<std::vector<std::string>> &info) {
    std::string name = "Args";
    for (const std::string &a : info.param)
        for (char ch : a)
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    QxrpcinfoCases, QxrpcinfoListing,
    ::testing::Values(std::vector<std::string>{"-p", "127.0.0.1"}, std::vector<std::string>{"-p"},
                      std::vector<std::string>{"-s", "127.0.0.1"},
                      std::vector<std::string>{"-s", "localhost"},
                      std::vector<std::string>{"127.0.0.1"}, std::vector<std::string>{"-s", "::1"},
                      std::vector<std::string>{"-p", "::1"}, std::vector<std::string>{"::1"},
                      std::vector<std::string>{}),
    listing_name);

// Arguments ("$N" for a test program), and whether they run in a network
// of their own.
struct Case {
    const char *name;
    std::vector<std::string> args;
    bool isolated;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class QxrpcinfoLikeRpcinfo : public Registrations, public ::testing::WithParamInterface<Case> {};

TEST_P(QxrpcinfoLikeRpcinfo, SameStatusOutputAndMessages) {
    std::vector<std::string> args = expand(GetParam().args);
    ProcessResult theirs = run_tool("rpcinfo", args, GetParam().isolated);
    ProcessResult ours = run_tool(QXRPCINFO, args, GetParam().isolated);
    EXPECT_EQ(ours.status, theirs.status) << ours.err;
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, as_ours(theirs.err));
}

INSTANTIATE_TEST_SUITE_P(
    QxrpcinfoCases, QxrpcinfoLikeRpcinfo,
    ::testing::Values(
        // Calls of procedure 0, with and without a version.
        Case{"TcpVersion2", {"-t", "127.0.0.1", "100000", "2"}, false},
        Case{"UdpVersion3", {"-u", "127.0.0.1", "100000", "3"}, false},
        Case{"UdpByHostName", {"-u", "localhost", "100000", "4"}, false},
        Case{"TcpEveryVersion", {"-t", "127.0.0.1", "100000"}, false},
        Case{"UdpEveryVersion", {"-u", "localhost", "100000"}, false},
        Case{"ProgramByName", {"-t", "127.0.0.1", "portmapper", "2"}, false},
        Case{"NetidTcp", {"-T", "tcp", "127.0.0.1", "100000", "3"}, false},
        Case{"NetidUdpEveryVersion", {"-T", "udp", "127.0.0.1", "100000"}, false},
        Case{"PortGiven", {"-n", "111", "-t", "127.0.0.1", "100000", "2"}, false},
        Case{"PortGivenUdp", {"-n", "111", "-u", "127.0.0.1", "100000"}, false},
        Case{"UniversalAddress", {"-a", "127.0.0.1.0.111", "-T", "udp", "100000", "2"}, false},
        Case{"UniversalAddressTcp", {"-a", "127.0.0.1.0.111", "-T", "tcp", "100000"}, false},
        Case{"NetidTcp6", {"-T", "tcp6", "::1", "100000", "4"}, false},
        Case{"TcpToAnIpv6Host", {"-t", "::1", "100000", "4"}, false},
        Case{"UdpToAnIpv6HostEveryVersion", {"-u", "::1", "100000"}, false},
        Case{"PortGivenIpv6", {"-n", "111", "-t", "::1", "100000", "2"}, false},
        Case{"NetidUdp6EveryVersion", {"-T", "udp6", "::1", "100000"}, false},
        Case{"UniversalAddress6", {"-a", "::1.0.111", "-T", "udp6", "100000", "3"}, false},
        Case{"UniversalAddressTcp6", {"-a", "::1.0.111", "-T", "tcp6", "100000"}, false},
        Case{"Unregistered6", {"-T", "tcp6", "::1", "$7", "1"}, false},
        Case{"UnregisteredByNetid", {"-T", "tcp", "127.0.0.1", "$7", "1"}, false},
        Case{"UnknownHostByNetid", {"-T", "udp6", "nosuchhost.invalid", "100000"}, true},
        // Calls that fail.
        Case{"VersionOutOfRange", {"-t", "127.0.0.1", "100000", "7"}, false},
        Case{"UdpVersionOutOfRange", {"-u", "127.0.0.1", "100000", "9"}, false},
        Case{"Unregistered", {"-t", "127.0.0.1", "$7"}, false},
        Case{"UnregisteredVersion", {"-u", "127.0.0.1", "$7", "1"}, false},
        Case{"RegisteredVersionMissing", {"-t", "127.0.0.1", "$1", "2"}, false},
        Case{"NoServerBehindTheTcpPort", {"-t", "127.0.0.1", "$0", "1"}, false},
        Case{"NoServerBehindTheUdpPort", {"-u", "127.0.0.1", "$0", "1"}, false},
        Case{"NoServerBehindTheTcpPortAnyVersion", {"-t", "127.0.0.1", "$0"}, false},
        Case{"NoServerBehindTheUdpPortAnyVersion", {"-u", "127.0.0.1", "$0"}, false},
        Case{"NoServerBehindTheNetidsPort", {"-T", "udp", "127.0.0.1", "$0", "1"}, false},
        Case{"NetidUnregistered", {"-T", "udp", "127.0.0.1", "$7", "1"}, false},
        Case{"UniversalAddressWithoutTheProgram",
             {"-a", "127.0.0.1.0.111", "-T", "tcp", "$7"},
             false},
        Case{"UniversalAddressWithoutAServer", {"-a", "127.0.0.1.8.3", "-T", "udp", "$7"}, false},
        Case{"UnknownProgramName", {"-u", "127.0.0.1", "no-such-program"}, false},
        Case{"NotANumber", {"-t", "127.0.0.1", "12a"}, false},
        Case{"IllegalVersion", {"-t", "127.0.0.1", "100000", "two"}, false},
        Case{"IllegalPort", {"-n", "abc", "-t", "127.0.0.1", "100000", "2"}, false},
        Case{"UnknownNetid", {"-T", "bogus", "127.0.0.1", "100000", "2"}, false},
        Case{"UnknownHostPing", {"-t", "nosuchhost.invalid", "100000"}, true},
        Case{"UnknownHostNetid", {"-T", "tcp", "nosuchhost.invalid", "100000"}, true},
        Case{"UnknownHostListing", {"-p", "nosuchhost.invalid"}, true},
        Case{"NoPortmapper", {"-p", "127.0.0.1"}, true},
        Case{"NoRpcbindBrief", {"-s", "127.0.0.1"}, true},
        Case{"NoRpcbindListing", {"127.0.0.1"}, true},
        Case{"NoRpcbindTcp", {"-t", "127.0.0.1", "100000"}, true},
        Case{"NoRpcbindTcpVersion", {"-t", "127.0.0.1", "100000", "2"}, true},
        Case{"NoRpcbindUdp", {"-u", "127.0.0.1", "100000"}, true},
        Case{"NoRpcbindUdpVersion", {"-u", "127.0.0.1", "100000", "2"}, true},
        Case{"NoRpcbindNetidTcp", {"-T", "tcp", "127.0.0.1", "100000"}, true},
        Case{"NoRpcbindNetidUdp", {"-T", "udp", "127.0.0.1", "100000", "2"}, true},
        Case{"NoRpcbindAddressList", {"-l", "127.0.0.1", "100000", "2"}, true},
        // Addresses of a program on every transport.
        Case{"AddressList", {"-l", "127.0.0.1", "$1", "3"}, false},
        Case{"AddressListOfRpcbind", {"-l", "127.0.0.1", "100000", "4"}, false},
        Case{"AddressListOverIpv6", {"-l", "::1", "100000", "4"}, false},
        Case{"AddressListEmpty", {"-l", "127.0.0.1", "$7", "1"}, false},
        // Deletion of what is not registered.
        Case{"DeleteNothing", {"-d", "$7", "1"}, false},
        Case{"DeleteOnUnknownNetid", {"-d", "-T", "bogus", "$7", "1"}, false},
        Case{"DeleteIllegalVersion", {"-d", "$7", "x"}, false},
        // Bad usage: an option is never a host name.
        Case{"NoArgumentsLeft", {"-t", "127.0.0.1"}, false},
        Case{"TooManyArguments", {"-t", "127.0.0.1", "100000", "2", "3"}, false},
        Case{"ListingTakesOneHost", {"-p", "127.0.0.1", "localhost"}, false},
        Case{"TwoFunctions", {"-p", "-s"}, false},
        Case{"OptionWhereAHostGoes", {"-t", "-p", "100000"}, false},
        Case{"NegativeVersion", {"-t", "127.0.0.1", "100000", "-1"}, false},
        Case{"InvalidOption", {"-x"}, false}, Case{"MissingNetid", {"-T"}, false},
        Case{"MissingPort", {"-n"}, false}, Case{"PortWithoutCall", {"-n", "111", "-p"}, false},
        Case{"AddressWithoutNetid", {"-a", "127.0.0.1.0.111", "100000", "2"}, false},
        Case{"AddressListNeedsAVersion", {"-l", "127.0.0.1", "100000"}, false},
        Case{"DeleteNeedsAVersion", {"-d", "100000"}, false},
        Case{"DefaultListingTakesOneHost", {"127.0.0.1", "localhost"}, false}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// Deletion: refused to a caller who does not own the registration, as the
// system's rpcinfo is refused; the superuser's takes one transport with
// -T, all without.
TEST_F(Registrations, DeleteNeedsTheOwnerOrTheSuperuser) {
    std::string prog = std::to_string(base() + 3);
    std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups"};
    auto as_nobody = [&](const std::string &tool) {
        std::vector<std::string> argv = nobody;
        argv.insert(argv.end(), {tool, "-d", prog, "1"});
        return run_process(argv);
    };
    ProcessResult theirs = as_nobody("rpcinfo");
    ProcessResult ours = as_nobody(QXRPCINFO);
    EXPECT_EQ(theirs.status, 1);
    EXPECT_EQ(ours.status, theirs.status);
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, as_ours(theirs.err));

    auto mapped = [&] {
        std::string list = run_process({"rpcinfo", "-p", "127.0.0.1"}).out, found;
        for (const char *proto : {"tcp", "udp"})
            if (list.find(prog + "    1   " + proto) != std::string::npos) found += proto;
        return found;
    };
    EXPECT_EQ(mapped(), "tcpudp");
    EXPECT_EQ(run_process({QXRPCINFO, "-d", "-T", "udp", prog, "1"}).status, 0);
    EXPECT_EQ(mapped(), "tcp");
    EXPECT_EQ(run_process({QXRPCINFO, "-d", prog, "1"}).status, 0);
    EXPECT_EQ(mapped(), "");
}

// Where the two differ on purpose: a number beyond 32 bits is refused
// rather than cut to its low 32 bits (rpcinfo then asks for another
// program); the port of -n is used (this rpcinfo asks rpcbind all the
// same); -m (statistics) and -b (broadcast) are not offered.
TEST(QxrpcinfoOptions, DeliberateDifferences) {
    struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-t", "127.0.0.1", "4294967296"},
         "",
         "qxrpcinfo: 4294967296 is illegal program number\n"},
        {{"-u", "127.0.0.1", "100000", "4294967298"},
         "",
         "qxrpcinfo: 4294967298 is illegal version number\n"},
        {{"-n", "2051", "-t", "127.0.0.1", "100000", "2"},
         "",
         "127.0.0.1: RPC: Remote system error - Connection refused\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), QXRPCINFO);
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    for (const char *option : {"-m", "-b"}) {
        ProcessResult r = run_process({QXRPCINFO, option});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(std::string("qxrpcinfo: invalid option -- '") + option[1] +
                                  "'\n"
                                  "Usage: qxrpcinfo",
                              0),
                  0u)
            << r.err;
    }
}

TEST(QxrpcinfoOptions, HelpAndVersion) {
    ProcessResult help = run_process({QXRPCINFO, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: qxrpcinfo [-s] [host]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    ProcessResult v = run_process({QXRPCINFO, "--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string(QX_TOOLS_VERSION) + "\n");
    EXPECT_EQ(v.err, "");
}

TEST(RpcNames, ReadsNamesNumbersAndAliases) {
    TempFile file("rpc",
                  "# comment line\n"
                  "portmapper\t100000\tportmap sunrpc   # trailing comment\n"
                  "  nfs 100003 nfsprog\n"
                  "other 100000 second\n" // a known number keeps its first name
                  "nfs 200000\n"          // a known name keeps its first number
                  "bad 12a\n"             // not a number
                  "huge 4294967296\n"     // beyond 32 bits
                  "alone\n" +
                      std::string(2000, 'z') +
                      " 300000\n" // over-long: skipped
                      "last 4294967295");
    qxtools::RpcNames names = qxtools::read_rpc_names(file.path.c_str());
    std::map<uint32_t, std::string> by_number = {
        {100000, "portmapper"}, {100003, "nfs"}, {200000, "nfs"}, {4294967295u, "last"}};
    std::map<std::string, uint32_t> by_name = {
        {"portmapper", 100000}, {"portmap", 100000}, {"sunrpc", 100000}, {"nfs", 100003},
        {"nfsprog", 100003},    {"other", 100000},   {"second", 100000}, {"last", 4294967295u}};
    EXPECT_EQ(names.by_number, by_number);
    EXPECT_EQ(names.by_name, by_name);
}

TEST(RpcNames, MissingFileGivesNoNames) {
    qxtools::RpcNames names = qxtools::read_rpc_names("/nonexistent/rpc");
    EXPECT_TRUE(names.by_number.empty());
    EXPECT_TRUE(names.by_name.empty());
}

} // namespace
