// The datagram client's schedule holds against datagrams that are not the
// reply: a host that sends junk to the client's port cannot keep a call
// waiting past the point where it would have ended anyway.
#include <atomic>
#include <thread>

#include "peer.h"

namespace {

using ms = std::chrono::milliseconds;

constexpr uint32_t prog = 0x20000124;
constexpr uint32_t vers = 1;

class DgJunk : public peer::ClientTest {
  protected:
    // How long an unanswered call takes (retries at 200 ms, 400 ms, 800 ms;
    // it ends 1.4 s after it started), while another socket sends junk at
    // 50 datagrams a second to the client's port when junk is set.
    peer::Clock::duration unanswered_call(bool junk) {
        std::atomic<bool> done{false};
        std::atomic<bool> known{false};
        sockaddr_in client{};
        uint32_t xid = 0;
        peer::Udp server([&](int s) {
            while (!done) {
                peer::Datagram d = peer::receive(s, 20);
                if (d.data.size() < 4 || known) continue;
                client = d.from;
                xid = peer::word(d.data, 0);
                known = true;
            }
        });
        std::thread sender([&] {
            if (!junk) return;
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            auto stop = peer::Clock::now() + std::chrono::seconds(5);
            for (int i = 0; !done && peer::Clock::now() < stop; ++i) {
                std::this_thread::sleep_for(ms(20));
                if (!known) continue;
                // The call's id from the wrong address, another call's id,
                // a datagram too short to hold an id.
                const Bytes junk_of[] = {peer::success(xid, units({1})),
                                         peer::success(xid ^ 0x80000000u, units({2})),
                                         raw({1, 2, 3})};
                const Bytes &b = junk_of[i % 3];
                sendto(s, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&client),
                       sizeof client);
            }
            close(s);
        });
        peer::Clock::duration took{};
        if (open_client(slclnt_dg_create, "@udp", server.address(), prog, vers) != nullptr) {
            timeval retry{0, 200000};
            EXPECT_TRUE(CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry));
            int32_t result = 0;
            auto start = peer::Clock::now();
            EXPECT_EQ(call_int(0, &result, {1, 0}), RPC_TIMEDOUT);
            took = peer::Clock::now() - start;
            CLNT_DESTROY(cl);
            cl = nullptr;
        }
        done = true;
        sender.join();
        return took;
    }
};

} // namespace

// A liveness check with wide margins, not a measure of speed.
TEST_F(DgJunk, JunkFromAnotherSocketDoesNotProlongACall) {
    auto quiet = unanswered_call(false);
    auto noisy = unanswered_call(true);
    EXPECT_GE(quiet, ms(1350));
    EXPECT_LE(noisy, quiet + ms(500))
        << std::chrono::duration_cast<ms>(noisy).count() << " ms with junk, "
        << std::chrono::duration_cast<ms>(quiet).count() << " ms without";
}
