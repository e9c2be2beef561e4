// Waiting on endpoints: time-outs, ready and skipped entries, busy sockets in
// a thread that runs the server loop, the per-thread descriptor set, high
// socket numbers, and the two conversions used around waits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rpc_internal.h"
#include "tli_fixture.h"
#include "tli_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

long elapsed_us(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count());
}

long elapsed_ms(Clock::time_point since) { return elapsed_us(since) / 1000; }

constexpr short ready_events = POLLIN | POLLPRI | POLLRDNORM; // 67
constexpr short untouched_events = 0x5a;                      // a value slpoll never writes

// Sends one datagram to addr from a plain socket (so that no instance is
// shared with the thread that polls).
void send_to(const sockaddr_in &addr) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(sendto(s, "d", 1, 0, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 1);
    close(s);
}

class Poll : public TliFixture {
  protected:
    // A datagram endpoint bound to 127.0.0.1; its address in *addr.
    int udp_endpoint(sockaddr_in *addr = nullptr) {
        int fd = slt_open(inst, "@udp", 0, nullptr);
        sockaddr_in want{};
        want.sin_family = AF_INET;
        want.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in got{};
        t_bind req{{16, 16, reinterpret_cast<char *>(&want)}, 0};
        t_bind ret{{16, 0, reinterpret_cast<char *>(&got)}, 0};
        EXPECT_EQ(slt_bind(inst, fd, &req, &ret), 0);
        if (addr != nullptr) *addr = got;
        return fd;
    }

    // A datagram endpoint with one datagram waiting on it.
    int ready_endpoint() {
        sockaddr_in addr{};
        int fd = udp_endpoint(&addr);
        send_to(addr);
        return fd;
    }
};

// ---- Time-outs ---------------------------------------------------------

struct TimeoutCase {
    int timeout_ms;
    long at_least_ms;
};

// 1050 needs both the seconds and the microseconds of the wait.
constexpr std::array<TimeoutCase, 3> timeout_cases{{{0, 0}, {150, 145}, {1050, 1045}}};

TEST_F(Poll, TimeOutReturnsZeroNotBeforeItsTimeAndLeavesEntries) {
    const int fd = udp_endpoint();
    for (const TimeoutCase &c : timeout_cases) {
        SCOPED_TRACE(c.timeout_ms);
        pollfd entry{fd, POLLIN, untouched_events};
        const auto start = Clock::now();
        EXPECT_EQ(slpoll(inst, &entry, 1, c.timeout_ms), 0);
        const long took = elapsed_ms(start);
        EXPECT_GE(took, c.at_least_ms);
        EXPECT_LT(took, c.timeout_ms + 10000); // only that it comes back at all
        EXPECT_EQ(entry.revents, untouched_events);
    }
}

TEST_F(Poll, NoTimeOutWaitsUntilAnEndpointIsReady) {
    sockaddr_in addr{};
    const int fd = udp_endpoint(&addr);
    std::thread sender([addr] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_to(addr);
    });
    pollfd entry{fd, POLLIN, 0};
    const auto start = Clock::now();
    EXPECT_EQ(slpoll(inst, &entry, 1, -1), 1);
    EXPECT_GE(elapsed_ms(start), 90);
    EXPECT_EQ(entry.revents, ready_events);
    sender.join();
}

// ---- Which entries count -----------------------------------------------

TEST_F(Poll, ReadyEntriesCountAndEntriesWithoutSocketAreLeftAlone) {
    const int ready = ready_endpoint();
    const int idle = udp_endpoint();
    const int unbound = slt_open(inst, "@tcp", 0, nullptr);
    struct EntryCase {
        int fd;
        short revents; // expected after the poll
    };
    const std::array<EntryCase, 7> cases{{
        {idle, 0},
        {ready, ready_events},
        {unbound, untouched_events}, // open, but no socket yet
        {40, untouched_events},      // a free slot
        {-1, untouched_events},      // out of range
        {1000, untouched_events},
        {ready, ready_events}, // the same endpoint twice counts twice
    }};
    std::vector<pollfd> entries;
    for (const EntryCase &c : cases)
        entries.push_back({c.fd, POLLIN, untouched_events});
    EXPECT_EQ(slpoll(inst, entries.data(), static_cast<int>(entries.size()), 5000), 2);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(entries[i].revents, cases[i].revents) << "entry " << i;
}

TEST_F(Poll, OnlyEntriesWithoutSocketTimeOut) {
    const int unbound = slt_open(inst, "@udp", 0, nullptr);
    std::array<pollfd, 2> entries{
        {{unbound, POLLIN, untouched_events}, {-1, POLLIN, untouched_events}}};
    EXPECT_EQ(slpoll(inst, entries.data(), 2, 0), 0);
    EXPECT_EQ(entries[0].revents, untouched_events);
    EXPECT_EQ(entries[1].revents, untouched_events);
}

TEST_F(Poll, PollingAFreshConnectionEndpointStartsListening) {
    const int fd = slt_open(inst, "@tcp", 0, nullptr);
    sockaddr_in want{};
    want.sin_family = AF_INET;
    want.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in addr{};
    t_bind req{{16, 16, reinterpret_cast<char *>(&want)}, 0};
    t_bind ret{{16, 0, reinterpret_cast<char *>(&addr)}, 0};
    ASSERT_EQ(slt_bind(inst, fd, &req, &ret), 0);
    pollfd entry{fd, POLLIN, untouched_events};
    EXPECT_EQ(slpoll(inst, &entry, 1, 0), 0);
    EXPECT_EQ(inst->tli->slots[fd].listening, 1);
    // A connection arriving makes the listener ready.
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(slpoll(inst, &entry, 1, 5000), 1);
    EXPECT_EQ(entry.revents, ready_events);
    close(client);
}

TEST_F(Poll, BadArgumentsFail) {
    pollfd entry{0, POLLIN, untouched_events};
    EXPECT_EQ(slpoll(inst, &entry, -1, 0), -1);
    EXPECT_EQ(slpoll(inst, nullptr, 1, 0), -1);
    EXPECT_EQ(entry.revents, untouched_events);
    // No entries at all is a plain time-out.
    EXPECT_EQ(slpoll(inst, nullptr, 0, 0), 0);
}

// ---- Busy sockets ------------------------------------------------------

struct BusyCase {
    const char *name;
    int32_t svc_running;
    bool with_other; // a second, ready endpoint that is not busy
    int result;
    short busy_revents; // of the busy entry
    long at_least_us;   // the short wait when a busy socket was left out
};

const std::array<BusyCase, 3> busy_cases{{
    // The server loop skips the busy socket and comes back after about 1 ms
    // even without a time-out, leaving the entry alone.
    {"server loop, busy only", 1, false, 0, untouched_events, 900},
    // Outside the server loop the busy set is not looked at.
    {"other thread, busy only", 0, false, 1, ready_events, 0},
    // The busy entry is cleared while the other one is reported.
    {"server loop, busy and ready", 1, true, 1, 0, 0},
}};

// Sockets are marked busy in multi-threaded service only.
void multi_threaded() {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    ASSERT_TRUE(rpc_control(RPC_SVC_MT_MODE_SET, &mode));
}

TEST_F(Poll, BusySocketsAreLeftOutOnlyInTheServerLoop) {
    multi_threaded();
    for (const BusyCase &c : busy_cases) {
        SCOPED_TRACE(c.name);
        const int busy = ready_endpoint();
        const int other = c.with_other ? ready_endpoint() : -1;
        qx__busy_set(slt_getsock(inst, busy));
        std::vector<pollfd> entries{{busy, POLLIN, untouched_events}};
        if (c.with_other) entries.push_back({other, POLLIN, untouched_events});
        int result = -2;
        long took = -1;
        // svc_running is per thread: a new thread for each case, which is
        // the only one using the instance until it is joined.
        std::thread worker([&] {
            RPCGlobals *g = GetRPCGlobalsPtr();
            ASSERT_NE(g, nullptr);
            g->svc_running = c.svc_running;
            const auto start = Clock::now();
            result = slpoll(inst, entries.data(), static_cast<int>(entries.size()), -1);
            took = elapsed_us(start);
        });
        worker.join();
        EXPECT_EQ(result, c.result);
        EXPECT_GE(took, c.at_least_us);
        EXPECT_LT(took, 10000000); // it came back although nothing else was ready
        EXPECT_EQ(entries[0].revents, c.busy_revents);
        if (c.with_other) {
            EXPECT_EQ(entries[1].revents, ready_events);
        }
        qx__busy_clear_all();
        slt_close(inst, busy);
        if (other >= 0) slt_close(inst, other);
    }
}

TEST_F(Poll, BusySocketStopsBeingSkippedWhenCleared) {
    multi_threaded();
    const int fd = ready_endpoint();
    const int sock = slt_getsock(inst, fd);
    qx__busy_set(sock);
    EXPECT_TRUE(qx__busy_test(sock));
    int skipped = -2, served = -2;
    std::thread worker([&] {
        GetRPCGlobalsPtr()->svc_running = 1;
        pollfd entry{fd, POLLIN, 0};
        skipped = slpoll(inst, &entry, 1, -1);
        qx__busy_clear(sock);
        served = slpoll(inst, &entry, 1, -1);
    });
    worker.join();
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(served, 1);
    EXPECT_FALSE(qx__busy_test(sock));
}

// ---- The per-thread descriptor set -------------------------------------

TEST_F(Poll, EachThreadMakesItsSetOnceAndKeepsIt) {
    RPCGlobals *mine = GetRPCGlobalsPtr();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->poll_set, nullptr);
    ASSERT_EQ(slpoll(inst, nullptr, 0, 0), 0);
    qx_fdset *set = mine->poll_set;
    ASSERT_NE(set, nullptr);
    const int fd = ready_endpoint();
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(slpoll(inst, &entry, 1, 0), 1);
    EXPECT_EQ(mine->poll_set, set);

    // Another thread (with an instance of its own) gets its own record and set.
    RPCGlobals *theirs = nullptr;
    qx_fdset *their_set = nullptr;
    std::thread other([&] {
        SLRPC *own =
            slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        theirs = GetRPCGlobalsPtr();
        slpoll(own, nullptr, 0, 0);
        their_set = theirs->poll_set;
        slpoll(own, nullptr, 0, 0);
        EXPECT_EQ(theirs->poll_set, their_set);
        slrpc_quit(own);
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_NE(their_set, nullptr);
    EXPECT_NE(their_set, set);
    EXPECT_EQ(mine->poll_set, set);
}

// ---- Sockets numbered 1024 and above ----------------------------------

bool raise_fd_limit(int above) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > static_cast<rlim_t>(above);
}

TEST_F(Poll, HighSocketNumbersWork) {
    // Past the C library's 1024-descriptor sets, up to the last socket the
    // 16384-bit set holds.
    for (int high : {1500, 16383}) {
        SCOPED_TRACE(high);
        if (!raise_fd_limit(high)) GTEST_SKIP() << "descriptor limit too low for " << high;
        sockaddr_in addr{};
        const int fd = udp_endpoint(&addr);
        const int low = udp_endpoint();
        // Move the endpoint's socket to the high number.
        tli_slot &s = inst->tli->slots[fd];
        ASSERT_EQ(dup2(s.sock, high), high);
        close(s.sock);
        s.sock = high;

        std::array<pollfd, 2> entries{
            {{low, POLLIN, untouched_events}, {fd, POLLIN, untouched_events}}};
        EXPECT_EQ(slpoll(inst, entries.data(), 2, 0), 0);
        send_to(addr);
        EXPECT_EQ(slpoll(inst, entries.data(), 2, 5000), 1);
        EXPECT_EQ(entries[0].revents, 0);
        EXPECT_EQ(entries[1].revents, ready_events);
        slt_close(inst, fd);
        slt_close(inst, low);
    }
}

// ---- Conversions -------------------------------------------------------

struct SelectCase {
    std::vector<int> set;
    int n;
    std::vector<int> written;
};

const std::array<SelectCase, 7> select_cases{{
    {{3, 5}, 16, {3, 5}},
    {{5, 3}, 6, {3, 5}}, // ascending, whatever order the bits were set in
    {{3, 5}, 5, {3}},    // only descriptors below n
    {{0, 31, 32, 1023, 1024, 16383}, 16384, {0, 31, 32, 1023, 1024, 16383}},
    {{0, 16383}, 100000, {0, 16383}}, // n beyond the set is the set's size
    {{}, 16384, {}},
    {{3}, 0, {}},
}};

TEST(PollConversions, SelectToPollWritesAnEntryPerSetDescriptor) {
    for (const SelectCase &c : select_cases) {
        SCOPED_TRACE(testing::Message()
                     << "n " << c.n << " first " << (c.set.empty() ? -1 : c.set[0]));
        qx_fdset set;
        QX_FD_ZERO(&set);
        for (int d : c.set)
            QX_FD_SET(d, &set);
        std::array<pollfd, 8> entries;
        entries.fill({-7, 1, 1});
        const int n = __rpc_select_to_poll(c.n, &set, entries.data());
        ASSERT_EQ(n, static_cast<int>(c.written.size()));
        for (size_t i = 0; i < c.written.size(); ++i) {
            EXPECT_EQ(entries[i].fd, c.written[i]);
            EXPECT_EQ(entries[i].events, 195);
            EXPECT_EQ(entries[i].revents, 0);
        }
        EXPECT_EQ(entries[c.written.size()].fd, -7); // nothing past the count
    }
}

struct MsecCase {
    time_t sec;
    suseconds_t usec;
    int ms;
};

// Microseconds are truncated to whole milliseconds.
constexpr std::array<MsecCase, 8> msec_cases{{
    {2, 999, 2000},
    {100000000, 0, INT32_MAX}, // longest wait a connection client accepts
    {2147484, 0, INT32_MAX},   // just past an int of milliseconds
    {1, 1500, 1001},
    {0, 0, 0},
    {3, 0, 3000},
    {0, 999999, 999},
    {0, 1000, 1},
}};

TEST(PollConversions, TimevalToMsec) {
    for (const MsecCase &c : msec_cases) {
        timeval tv{};
        tv.tv_sec = c.sec;
        tv.tv_usec = c.usec;
        EXPECT_EQ(__rpc_timeval_to_msec(&tv), c.ms) << c.sec << " s " << c.usec << " us";
    }
}

} // namespace
