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
    const std::vector<std::string> cases[] = {
        {"-t", "127.0.0.1", "100000"},
        {"-u", "127.0.0.1", "100000"},
        {"-p", "127.0.0.1"},
    };
    netns::run([&] {
        for (const auto &args : cases) {
            std::vector<std::string> argv = args;
            argv.insert(argv.begin(), QXRPCINFO);
            auto start = std::chrono::steady_clock::now();
            qxtest::ProcessResult r = qxtest::run_process(argv);
            double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // It says why, and the reason is the refusal, not a time-out.
            EXPECT_NE(r.status, 0) << args[0];
            EXPECT_LT(took, 1.0) << args[0];
            EXPECT_FALSE(r.err.empty()) << args[0];
            EXPECT_EQ(r.err.find("Timed out"), std::string::npos) << args[0] << ": " << r.err;
        }
    });
}
