// qxrpcinfo run as a process against the host's rpcbind on 127.0.0.1,
// compared with the system's rpcinfo; and the reader of /etc/rpc.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "qx/qxrpc.h"
#include "rpc_names.h"
#include "tool_process.h"

namespace {

using qxtest::ProcessResult;
using qxtest::run_process;
using qxtest::TempFile;

ProcessResult qxrpcinfo(std::vector<std::string> args) {
    args.insert(args.begin(), QXRPCINFO);
    return run_process(args);
}

// The system's rpcinfo; the host's rpcbind must answer it.
std::string system_rpcinfo(const char *option) {
    ProcessResult r = run_process({"rpcinfo", option, "127.0.0.1"});
    EXPECT_EQ(r.status, 0) << "rpcinfo " << option << " 127.0.0.1 failed (" << r.err
                           << "): the host's rpcbind must run on 127.0.0.1:111; "
                              "start it with: setsid rpcbind -f &";
    return r.out;
}

std::vector<std::vector<std::string>> rows(const std::string &text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

using Mapping = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// (program, version, protocol, port, service name or "") of a -p listing.
std::set<Mapping> mappings(const std::string &text) {
    std::set<Mapping> out;
    for (const auto &w : rows(text)) {
        EXPECT_GE(w.size(), 4u);
        if (w.size() >= 4) out.emplace(w[0], w[1], w[2], w[3], w.size() > 4 ? w[4] : "");
    }
    return out;
}

// Other tests register and unregister programs at the same time: the two
// listings are compared when the system's listing did not change around
// ours. Returns ours and the system's.
template <class Parse> auto stable_pair(const char *option, Parse parse) {
    ProcessResult r;
    decltype(parse(std::string())) ours, theirs;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string before = system_rpcinfo(option);
        r = qxrpcinfo({option, "127.0.0.1"});
        std::string after = system_rpcinfo(option);
        EXPECT_EQ(r.status, 0) << r.err;
        ours = parse(r.out);
        theirs = parse(after);
        if (parse(before) == theirs && ours == theirs) break;
    }
    return std::make_pair(ours, theirs);
}

TEST(QxrpcinfoPortmapper, ListsWhatTheSystemRpcinfoLists) {
    auto [ours, theirs] = stable_pair("-p", mappings);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
}

TEST(QxrpcinfoRpcbind, DumpGroupsWhatTheSystemRpcinfoGroups) {
    // program -> (versions, set of netids)
    auto groups = [](const std::string &text) {
        std::map<std::string, std::pair<std::string, std::set<std::string>>> out;
        for (const auto &w : rows(text)) {
            if (w.size() < 3) continue;
            std::set<std::string> netids;
            std::istringstream list(w[2]);
            for (std::string n; std::getline(list, n, ',');)
                netids.insert(n);
            out[w[0]] = {w[1], netids};
        }
        return out;
    };
    auto [ours, theirs] = stable_pair("-s", groups);
    EXPECT_EQ(ours.count("100000"), 1u);
    EXPECT_EQ(ours, theirs);
}

// Option and arguments, exit status, the exact standard output, and a text
// standard error must hold.
struct PingCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;
    const char *err;
};

void PrintTo(const PingCase &c, std::ostream *os) { *os << c.name; }

class QxrpcinfoPing : public ::testing::TestWithParam<PingCase> {};

TEST_P(QxrpcinfoPing, CallsProcedureZero) {
    const PingCase &c = GetParam();
    ProcessResult r = qxrpcinfo(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

std::string ready(int version) {
    return "program 100000 version " + std::to_string(version) + " ready and waiting\n";
}

INSTANTIATE_TEST_SUITE_P(
    QxrpcinfoCases, QxrpcinfoPing,
    ::testing::Values(
        PingCase{"TcpVersion2", {"-t", "127.0.0.1", "100000", "2"}, 0, ready(2), ""},
        PingCase{"TcpVersion4", {"-t", "127.0.0.1", "100000", "4"}, 0, ready(4), ""},
        PingCase{"UdpVersion3", {"-u", "127.0.0.1", "100000", "3"}, 0, ready(3), ""},
        PingCase{"UdpVersion4ByHostName", {"-u", "localhost", "100000", "4"}, 0, ready(4), ""},
        PingCase{"TcpEveryVersion",
                 {"-t", "127.0.0.1", "100000"},
                 0,
                 ready(2) + ready(3) + ready(4),
                 ""},
        PingCase{"UdpEveryVersion",
                 {"-u", "localhost", "100000"},
                 0,
                 ready(2) + ready(3) + ready(4),
                 ""},
        PingCase{"TcpUnregistered",
                 {"-t", "127.0.0.1", "399999"},
                 1,
                 "",
                 "qxrpcinfo: RPC: Program not registered\nprogram 399999 is not available\n"},
        PingCase{"UdpUnregisteredVersion",
                 {"-u", "127.0.0.1", "399999", "1"},
                 1,
                 "",
                 "RPC: Program not registered\nprogram 399999 version 1 is not available\n"},
        PingCase{"VersionOutOfRange",
                 {"-t", "127.0.0.1", "100000", "7"},
                 1,
                 "",
                 "program 100000 version 7 is not available"},
        PingCase{"UnknownProgramName",
                 {"-u", "127.0.0.1", "no-such-program"},
                 1,
                 "",
                 "unknown program name no-such-program"}),
    [](const ::testing::TestParamInfo<PingCase> &info) { return info.param.name; });

TEST(QxrpcinfoPing, ProgramByItsNameInEtcRpc) {
    qxtools::RpcNames names = qxtools::read_rpc_names("/etc/rpc");
    auto it = names.by_number.find(100000);
    if (it == names.by_number.end()) GTEST_SKIP() << "/etc/rpc does not name program 100000";
    ProcessResult r = qxrpcinfo({"-t", "127.0.0.1", it->second, "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ready(2));
}

class QxrpcinfoUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

// Names the cases by their arguments.
std::string usage_case_name(const ::testing::TestParamInfo<std::vector<std::string>> &info) {
    std::string name = "Args" + std::to_string(info.index);
    for (const std::string &a : info.param)
        for (char ch : a)
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    return name;
}

TEST_P(QxrpcinfoUsage, ExitsWithStatus2) {
    ProcessResult r = qxrpcinfo(GetParam());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: qxrpcinfo -p [HOST]"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    QxrpcinfoCases, QxrpcinfoUsage,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-x"},
                      std::vector<std::string>{"127.0.0.1"},
                      std::vector<std::string>{"-t", "127.0.0.1"},
                      std::vector<std::string>{"-p", "127.0.0.1", "localhost"},
                      std::vector<std::string>{"-u", "127.0.0.1", "100000", "two"},
                      std::vector<std::string>{"-t", "127.0.0.1", "100000", "2", "3"},
                      std::vector<std::string>{"-t", "127.0.0.1", "100000", "99999999999"},
                      std::vector<std::string>{"--help", "-p"}),
    usage_case_name);

TEST(QxrpcinfoOptions, HelpAndVersion) {
    ProcessResult help = qxrpcinfo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: qxrpcinfo", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    char version[128];
    ProcessResult v = qxrpcinfo({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find(rpc_version(version, sizeof version)), std::string::npos) << v.out;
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
