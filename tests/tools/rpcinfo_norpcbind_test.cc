// qxrpcinfo where no rpcbind runs (a network namespace of its own): the
// queries fail within a second with the reason instead of waiting out the
// rpcbind time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rpc/netns.h"
#include "tool_process.h"

TEST(RpcinfoWithoutRpcbind, QueriesFailAtOnce) {
    struct Case {
        std::vector<std::string> args;
        const char *reason; // part of what it reports
    };
    const Case cases[] = {
        {{"-t", "127.0.0.1", "100000"}, "RPC: Rpcbind failure - RPC: Unable to receive"},
        {{"-u", "127.0.0.1", "100000"}, "RPC: Rpcbind failure - RPC: Unable to receive"},
        {{"-p", "127.0.0.1"}, "Connection refused"},
    };
    netns::run([&] {
        for (const Case &c : cases) {
            std::vector<std::string> argv = c.args;
            argv.insert(argv.begin(), QXRPCINFO);
            auto start = std::chrono::steady_clock::now();
            qxtest::ProcessResult r = qxtest::run_process(argv);
            double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_NE(r.status, 0) << c.args[0];
            EXPECT_LT(took, 1.0) << c.args[0];
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args[0] << ": " << r.err;
        }
    });
}
