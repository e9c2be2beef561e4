// Two threads translating different names at the same moment each get
// their own answer: the look-up result is never shared between threads.
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "select_fixture.h"

namespace {

// Translates host over and over in the thread's own instance; counts wrong
// answers.
void translate(SLRPC *inst, const char *host, in_addr_t expected, std::atomic<bool> &go, int rounds,
               int &wrong, int &failed) {
    nd_hostserv hs{const_cast<char *>(host), const_cast<char *>("rpcbind")};
    while (!go.load())
        std::this_thread::yield();
    for (int k = 0; k < rounds; ++k) {
        nd_addrlist *result = nullptr;
        if (slnetdir_getbyname(inst, nullptr, &hs, &result) != ND_OK) {
            ++failed;
            continue;
        }
        sockaddr_in sin;
        std::memcpy(&sin, result->n_addrs->buf, sizeof sin);
        if (sin.sin_addr.s_addr != expected) ++wrong;
        slnetdir_free(inst, result);
    }
}

} // namespace

TEST(NetdirThreads, ConcurrentLookUpsGetTheirOwnAnswers) {
    char self[256] = {};
    ASSERT_EQ(gethostname(self, sizeof self - 1), 0);
    struct Job {
        const char *host;
        const char *address;
        int wrong = 0;
        int failed = 0;
    };
    Job jobs[] = {{"localhost", "127.0.0.1"},
                  {"127.0.0.2", "127.0.0.2"},
                  {self, "127.0.0.1"},
                  {"10.9.8.7", "10.9.8.7"}};
    constexpr int jobs_count = sizeof jobs / sizeof jobs[0];
    Instance instances[jobs_count]; // made before the threads start, one each
    constexpr int rounds = 300;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < jobs_count; ++k)
        threads.emplace_back(translate, instances[k].inst, jobs[k].host, inet_addr(jobs[k].address),
                             std::ref(go), rounds, std::ref(jobs[k].wrong),
                             std::ref(jobs[k].failed));
    go = true;
    for (auto &t : threads)
        t.join();
    for (const Job &j : jobs) {
        EXPECT_EQ(j.failed, 0) << j.host;
        EXPECT_EQ(j.wrong, 0) << j.host;
    }
}
