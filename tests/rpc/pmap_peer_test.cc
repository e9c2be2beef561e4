// The rpcbind client against a scripted portmapper that the test owns at
// 127.0.0.1:111 in private namespaces (host name "localhost"): lookup
// order, registration fallback, silence, long lists, indirect calls and
// names that do not resolve.
#include <atomic>
#include <string>

#include "netns.h"
#include "qx_alloc.h"
#include "rpcb_peer.h"

namespace {

using rpcbpeer::Answer;
using rpcbpeer::Call;
using rpcbpeer::Service;

// Queries and expected arguments are both built from these two constants. prog + 1 serves as the
// program that the scripts do not know.
constexpr uint32_t prog = 0x20005501;
constexpr uint32_t vers = 3;

// The instance of a namespace body, with the short time-outs.
// No supplementary groups (slrpc_set_user copies from a real array).
const int32_t no_groups[1] = {0};

// The short time-outs are set before the instance exists. A test declares its Env ahead of its
// Service, so the service is destroyed first and the instance quits last. ce() reads the error
// record of this instance, so a new Env also separates the errors of one case from those of the
// next.
struct Env {
    Env() {
        rpcbpeer::short_timeouts();
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    }
    ~Env() { slrpc_quit(inst); }
    netconfig *nc(const char *netid) { return slgetnetconfigent(inst, netid); }
    rpc_createerr &ce() { return *slrpc_createerr(inst); }
    SLRPC *inst;
};

uint16_t port_of(const netbuf *nb) {
    // Copied out rather than cast, since a netbuf holds a plain char pointer with no promise of
    // alignment. The buffer must hold a whole sockaddr_in.
    sockaddr_in sin;
    std::memcpy(&sin, nb->buf, sizeof sin);
    return ntohs(sin.sin_port);
}

// One element of an address list reply. The leading 1 says that an element follows, so the caller
// has to end the list with units({0}).
Bytes entry(const std::string &maddr, const std::string &netid, uint32_t semantics,
            const std::string &family, const std::string &proto) {
    using rpcbpeer::xdr_text;
    return units({1}) + xdr_text(maddr) + xdr_text(netid) + units({semantics}) + xdr_text(family) +
           xdr_text(proto);
}

Answer success(const Call &c, const Bytes &results) { return peer::success(c.xid, results); }

// Writes an endless list (a flag 1 and an element, again and again) as
// record fragments that never end the record, until the client goes.
bool endless(int sock, uint32_t xid, const Bytes &element) {
    Bytes head = peer::success(xid);
    // The length word lacks the top bit that marks a last fragment, so the reader has to go on.
    // The reply header is six words, which gives a first fragment of 24 bytes.
    Bytes first = units({static_cast<uint32_t>(head.size())}) + head;
    send(sock, first.data(), first.size(), MSG_NOSIGNAL);
    Bytes piece;
    Bytes one = units({1}) + element;
    // Only whole elements go in, so the same fragment can be sent again and again and the list
    // stays well formed. A portmapper element with its flag takes 20 bytes, so 410 of them make
    // 8200 bytes; an element already above 8192 bytes goes in once.
    while (piece.size() < 8192)
        piece.insert(piece.end(), one.begin(), one.end());
    Bytes frag = units({static_cast<uint32_t>(piece.size())}) + piece;
    size_t at = 0;
    // The cap of 256 MiB ends the loop even if the client never closes the connection.
    for (size_t sent = 0; sent < (size_t{256} << 20);) {
        ssize_t n = send(sock, frag.data() + at, frag.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // A full send buffer is not the end: the same bytes are offered again until there is room
        // or a real error shows that the client has gone.
        if (n <= 0) continue;
        sent += size_t(n);
        // A short send resumes inside the fragment, as a gap would break the framing. With a
        // fragment of 8204 bytes, a send of 8000 leaves at on 8000, and the next 204 bytes bring
        // it back to 0 for a new round.
        at = (at + size_t(n)) % frag.size();
    }
    return true;
}

// A running sum of the sizes requested; nothing is subtracted on free. A limit on it is therefore
// stricter than one on the memory held at a time. It is atomic because allocations may be reported
// from more than one thread.
std::atomic<size_t> allocated{0};
void count_allocation(size_t n) { allocated += n; }

} // namespace

// Each case scripts the service and then checks the outcome, the port found, whether a client is
// handed back, and the exact sequence of queries. A trace item reads transport, version,
// procedure: "udp 4.11" is procedure 11 of version 4 asked over udp.
NETNS_TEST(RpcbPeer, LookupFollowsTheOrderOfTransportsAndVersions) {
    auto port_is = [](uint32_t p) {
        // p is captured by value because the script outlives the call that makes it.
        return [p](const Call &c) { return rpcbpeer::port_answer(c, p); };
    };
    auto text_is = [](const char *t) {
        return [t](const Call &c) -> Answer { return rpcbpeer::success_text(c.xid, t); };
    };
    struct Case {
        const char *name;
        const char *netid;
        rpcbpeer::Script script;
        clnt_stat status; // RPC_SUCCESS: found
        uint16_t port;
        // Null skips the comparison. Only the silent case uses it, and that one is checked through
        // the time-out in the error record instead.
        const char *trace;
        // Whether the lookup leaves a client in its last argument. In this table that holds for
        // the successful udp and loopback lookups, and neither for tcp nor for a failure.
        bool handed_back;
    } cases[] = {
        {"udp from the portmapper", "udp", port_is(2049), RPC_SUCCESS, 2049, "udp 2.3", true},
        {"tcp asks the portmapper over udp", "tcp", port_is(2049), RPC_SUCCESS, 2049, "udp 2.3",
         false},
        {"port 0", "udp", port_is(0), RPC_PROGNOTREGISTERED, 0, "udp 2.3", false},
        {"tcp: version mismatch, then the address list", "tcp",
         [](const Call &c) -> Answer {
             // The reply names 3 to 4 as the supported versions, which moves the client from the
             // portmapper protocol to rpcbind.
             if (c.vers == 2) return rpcbpeer::prog_mismatch(c.xid, 3, 4);
             // The last two numbers of a universal address are the port's high and low byte: 8.1
             // is 8 * 256 + 1 = 2049. The udp entry comes first with 9.9, or 2313, so taking the
             // first entry without looking at its transport would show as a wrong port.
             return success(c, entry("127.0.0.1.9.9", "udp", 1, "inet", "udp") +
                                   entry("127.0.0.1.8.1", "tcp", 2, "inet", "tcp") + units({0}));
         },
         RPC_SUCCESS, 2049, "udp 2.3 udp 4.11", false},
        {"tcp: no entry fits, then GETADDR over tcp", "tcp",
         [](const Call &c) -> Answer {
             if (c.vers == 2) return rpcbpeer::prog_mismatch(c.xid, 3, 4);
             // Neither entry may be taken: the first has semantics 3 where the fitting entry of
             // the case above has 2, and the second has an empty address. GETADDR then answers
             // 8.2, so port 2050 proves which reply was used.
             if (c.proc == RPCBPROC_GETADDRLIST)
                 return success(c, entry("127.0.0.1.8.1", "tcp", 3, "inet", "tcp") +
                                       entry("", "tcp", 2, "inet", "tcp") + units({0}));
             return rpcbpeer::success_text(c.xid, "127.0.0.1.8.2");
         },
         RPC_SUCCESS, 2050, "udp 2.3 udp 4.11 tcp 4.3", false},
        {"tcp: no address list, GETADDR from version 3", "tcp",
         [](const Call &c) -> Answer {
             if (c.vers == 2) return rpcbpeer::accepted(c.xid, 1); // program unavailable
             // The range 3 to 3 excludes version 4, so the GETADDR that follows starts at version
             // 3 and not at 4.
             if (c.proc == RPCBPROC_GETADDRLIST) return rpcbpeer::prog_mismatch(c.xid, 3, 3);
             return rpcbpeer::success_text(c.xid, "127.0.0.1.8.3");
         },
         RPC_SUCCESS, 2051, "udp 2.3 udp 4.11 tcp 3.3", false},
        {"udp: version mismatch, then GETADDR", "udp",
         [](const Call &c) -> Answer {
             if (c.vers == 2) return rpcbpeer::prog_mismatch(c.xid, 3, 4);
             return rpcbpeer::success_text(c.xid, "127.0.0.1.8.1");
         },
         RPC_SUCCESS, 2049, "udp 2.3 udp 4.3", true},
        {"loopback: version 3 after 4 is refused", "loopback",
         [](const Call &c) -> Answer {
             // Here the highest supported version is below the one asked for, so the client steps
             // down to 3. The next case offers only 5 to 6, and there the lookup stops after one
             // query.
             if (c.vers == 4) return rpcbpeer::prog_mismatch(c.xid, 2, 3);
             return rpcbpeer::success_text(c.xid, "127.0.0.1.8.1");
         },
         RPC_SUCCESS, 2049, "udp 4.3 udp 3.3", true},
        {"loopback: only versions above 4", "loopback",
         [](const Call &c) -> Answer { return rpcbpeer::prog_mismatch(c.xid, 5, 6); },
         RPC_RPCBFAILURE, 0, "udp 4.3", false},
        {"loopback: every version unavailable", "loopback",
         [](const Call &c) -> Answer { return rpcbpeer::accepted(c.xid, 1); },
         RPC_PROGNOTREGISTERED, 0, "udp 4.3 udp 3.3", false},
        {"loopback: empty address", "loopback", text_is(""), RPC_PROGNOTREGISTERED, 0, "udp 4.3",
         false},
        {"loopback: not a universal address", "loopback", text_is("127.0.0.1.8"),
         RPC_N2AXLATEFAILURE, 0, "udp 4.3", false},
        {"udp: silent", "udp", [](const Call &) -> Answer { return std::nullopt; }, RPC_RPCBFAILURE,
         0, nullptr, false},
    };
    for (const Case &c : cases) {
        Env env;
        // Made anew for each case, so the recorded calls start empty. It is gone by the end of the
        // round, which leaves the port to the next case.
        Service pm(c.script, PMAPPORT);
        ASSERT_TRUE(pm.ok()) << c.name;
        // A pointer that is neither null nor a client: where no client is handed back, the lookup
        // must have stored the null itself for the check below to hold.
        CLIENT *back = reinterpret_cast<CLIENT *>(1);
        netbuf *a = __rpcb_findaddr(env.inst, prog, vers, env.nc(c.netid), "localhost", &back);
        if (c.status == RPC_SUCCESS) {
            ASSERT_NE(a, nullptr) << c.name << ": " << env.ce().cf_stat;
            EXPECT_EQ(port_of(a), c.port) << c.name;
            // The IPv4 address sits at offset 4 of a sockaddr_in, after two bytes of family and
            // two of port.
            EXPECT_EQ(std::memcmp(a->buf + 4, "\x7f\x00\x00\x01", 4), 0) << c.name;
        } else {
            EXPECT_EQ(a, nullptr) << c.name;
            EXPECT_EQ(env.ce().cf_stat, c.status) << c.name;
        }
        EXPECT_EQ(back != nullptr, c.handed_back) << c.name;
        // The client was made on this instance, so it has to go before env quits it.
        if (back != nullptr) CLNT_DESTROY(back);
        slnetdir_free(env.inst, a);
        std::vector<Call> calls = pm.calls();
        if (c.trace != nullptr) {
            EXPECT_EQ(rpcbpeer::trace(calls), c.trace) << c.name;
        }
        // An assertion that ends the test, because calls[0] is read next.
        ASSERT_FALSE(calls.empty()) << c.name;
        const Call &first = calls[0];
        if (first.vers == 2) {
            // The protocol asked about is that of the wanted transport, not of the query: a tcp
            // lookup travels over udp but carries 6. The last argument, the port, is 0 in a query.
            uint32_t proto = std::strcmp(c.netid, "tcp") == 0 ? 6 : 17;
            EXPECT_EQ(first.args, units({prog, vers, proto, 0})) << c.name;
        } else {
            // The query: program, version, netid, rpcbind's address, owner "".
            EXPECT_EQ(first.arg(0), prog);
            // text(2, k) is string k after the two leading words, program and version.
            EXPECT_EQ(first.text(2, 0), c.netid) << c.name;
            EXPECT_EQ(first.text(2, 1), "127.0.0.1.0.111") << c.name;
            EXPECT_EQ(first.text(2, 2), "") << c.name;
        }
        if (c.status == RPC_RPCBFAILURE && c.trace == nullptr) {
            EXPECT_EQ(env.ce().cf_error.re_status, RPC_TIMEDOUT) << c.name;
        }
        if (std::strcmp(c.name, "loopback: every version unavailable") == 0) {
            // Two levels of error: cf_stat says that the program is not registered, while cf_error
            // keeps the answer of the service that led to it.
            EXPECT_EQ(env.ce().cf_error.re_status, RPC_PROGUNAVAIL);
        }
    }
}

NETNS_TEST(RpcbPeer, AddressIntoCallersBufferAndPortmapperPortQuery) {
    Env env;
    // Port 0 is the portmapper's way of saying not registered, so prog + 1 fails and prog is
    // found.
    Service pm([](const Call &c) { return rpcbpeer::port_answer(c, c.arg(0) == prog ? 2049 : 0); },
               PMAPPORT);
    ASSERT_TRUE(pm.ok());
    char small[8], whole[16];
    // An IPv4 socket address takes 16 bytes: the first buffer is half of that, the second fits
    // exactly.
    netbuf too_small = {8, 0, small}, fits = {16, 0, whole};
    EXPECT_FALSE(slrpcb_getaddr(env.inst, prog, vers, env.nc("udp"), &too_small, "localhost"));
    EXPECT_EQ(env.ce().cf_stat, RPC_FAILED);
    EXPECT_FALSE(slrpcb_getaddr(env.inst, prog, vers, env.nc("udp"), nullptr, "localhost"));
    EXPECT_EQ(env.ce().cf_stat, RPC_FAILED);
    ASSERT_TRUE(slrpcb_getaddr(env.inst, prog, vers, env.nc("udp"), &fits, "localhost"));
    EXPECT_EQ(fits.len, 16);
    EXPECT_EQ(port_of(&fits), 2049);

    sockaddr_in at = peer::loopback(0);
    EXPECT_EQ(slpmap_getport(env.inst, &at, prog, vers, 17), 2049);
    // The port found is only returned; the caller's address keeps its 0.
    EXPECT_EQ(at.sin_port, 0);
    EXPECT_EQ(slpmap_getport(env.inst, &at, prog + 1, vers, 17), 0);
    EXPECT_EQ(env.ce().cf_stat, RPC_PROGNOTREGISTERED);
    EXPECT_EQ(at.sin_port, 0);
    // The socket-address clients look a zero port up the same way.
    CLIENT *cl = slclntudp_create(env.inst, &at, prog + 1, vers, tv(1, 0), nullptr);
    EXPECT_EQ(cl, nullptr);
    EXPECT_EQ(env.ce().cf_stat, RPC_PROGNOTREGISTERED);
    EXPECT_EQ(at.sin_port, 0);
    // -1 asks for a new endpoint, whose descriptor is stored here. This time the looked-up port is
    // also written into the caller's address.
    int fd = -1;
    cl = slclntudp_create(env.inst, &at, prog, vers, tv(1, 0), &fd);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(ntohs(at.sin_port), 2049);
    EXPECT_GE(fd, 0);
    CLNT_DESTROY(cl);
    EXPECT_EQ(slt_getstate(env.inst, fd), -1) << "the new endpoint closes with the client";
    // Seven queries: three from slrpcb_getaddr, two from slpmap_getport and two from
    // slclntudp_create. The two calls with an unusable buffer are among them, so the service is
    // asked in those cases too.
    EXPECT_EQ(rpcbpeer::trace(pm.calls()),
              "udp 2.3 udp 2.3 udp 2.3 udp 2.3 udp 2.3 udp 2.3 udp 2.3");
}

NETNS_TEST(RpcbPeer, SilentServiceFailsEveryQueryWithATimeOut) {
    Env env;
    Service pm([](const Call &) -> Answer { return std::nullopt; }, PMAPPORT);
    ASSERT_TRUE(pm.ok());
    sockaddr_in at = peer::loopback(0);
    EXPECT_EQ(slpmap_getport(env.inst, &at, prog, vers, 6), 0);
    EXPECT_EQ(env.ce().cf_stat, RPC_RPCBFAILURE);
    EXPECT_EQ(env.ce().cf_error.re_status, RPC_TIMEDOUT);
    EXPECT_EQ(at.sin_port, 0);
    EXPECT_EQ(slrpcb_getmaps(env.inst, env.nc("udp"), "localhost"), nullptr);
    EXPECT_EQ(env.ce().cf_stat, RPC_RPCBFAILURE);
    EXPECT_EQ(env.ce().cf_error.re_status, RPC_TIMEDOUT);
    time_t t = 0;
    EXPECT_FALSE(slrpcb_gettime(env.inst, "localhost", &t));
    // On a little-endian host the first byte gives family 2, AF_INET; port and address are zero.
    char a[16] = {2};
    netbuf addr = {16, 16, a};
    EXPECT_FALSE(slrpcb_set(env.inst, prog, vers, env.nc("udp"), &addr));
    EXPECT_EQ(slrpcb_taddr2uaddr(env.inst, env.nc("udp"), &addr), nullptr);
    EXPECT_EQ(env.ce().cf_error.re_status, RPC_TIMEDOUT);
    EXPECT_EQ(slclnt_create(env.inst, "localhost", prog, vers, "udp"), nullptr);
    EXPECT_EQ(env.ce().cf_stat, RPC_RPCBFAILURE);
}

NETNS_TEST(RpcbPeer, RegistrationFallsBackToThePortmapperProtocol) {
    Env env;
    slrpc_set_user(env.inst, 1, 7, 7, 0, no_groups);
    Service pm(
        [](const Call &c) -> Answer {
            // The range 2 to 2 leaves the portmapper protocol as the only one to try.
            if (c.vers != 2) return rpcbpeer::prog_mismatch(c.xid, 2, 2);
            // The third argument is the protocol: udp (17) gets true and tcp (6) false. One script
            // thus shows both that the fallback happens and that its answer is passed on.
            return peer::success(c.xid, units({c.arg(2) == 17 ? 1u : 0u}));
        },
        PMAPPORT);
    ASSERT_TRUE(pm.ok());
    sockaddr_in sin = peer::loopback(2049);
    netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
    EXPECT_TRUE(slrpcb_set(env.inst, prog, vers, env.nc("udp"), &addr));
    EXPECT_FALSE(slrpcb_set(env.inst, prog, vers, env.nc("tcp"), &addr)) << "answer false";
    std::vector<Call> calls = pm.calls();
    ASSERT_EQ(rpcbpeer::trace(calls), "udp 4.1 udp 2.1 udp 4.1 udp 2.1");
    EXPECT_EQ(calls[0].text(2, 0), "udp");
    EXPECT_EQ(calls[0].text(2, 1), "127.0.0.1.8.1");
    EXPECT_EQ(calls[0].text(2, 2), "7") << "the owner is the instance's user";
    // The fallback carries the same registration in numbers: netid "udp" becomes protocol 17, and
    // the address ending in 8.1 becomes port 2049.
    EXPECT_EQ(calls[1].args, units({prog, vers, 17, 2049}));
    EXPECT_EQ(calls[3].args, units({prog, vers, 6, 2049}));

    // Without a netconfig the rpcbind call has an empty netid and address. Its fallback asks for
    // protocol 6 only, and the script answers that with false.
    EXPECT_FALSE(slrpcb_unset(env.inst, prog, vers, nullptr)) << "tcp for every transport";
    EXPECT_TRUE(slrpcb_unset(env.inst, prog, vers, env.nc("udp")));
    calls = pm.calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[4].text(2, 0), "");
    EXPECT_EQ(calls[4].text(2, 1), "");
    EXPECT_EQ(calls[5].args, units({prog, vers, 6, 0}));
    EXPECT_EQ(calls[7].args, units({prog, vers, 17, 0}));

    EXPECT_FALSE(slpmap_set(env.inst, prog, vers, 1, 1000)) << "no such protocol";
    // The count is still 8: an unknown protocol is turned down before anything is sent.
    EXPECT_EQ(pm.calls().size(), 8u);
    EXPECT_TRUE(slpmap_set(env.inst, prog, vers, 17, 1000));
    // Both protocols are tried, each with its own fallback, and one true answer is enough.
    EXPECT_TRUE(slpmap_unset(env.inst, prog, vers)) << "udp succeeded";
    calls = pm.calls();
    // Skips the eight calls already checked, each seven characters and a space: 8 * 8 = 64.
    ASSERT_EQ(rpcbpeer::trace(calls).substr(64), "udp 4.1 udp 2.1 udp 4.2 udp 2.2 udp 4.2 udp 2.2");
    // slpmap_set gives a port but no host, hence the zero address; 1000 = 3 * 256 + 232.
    EXPECT_EQ(calls[8].text(2, 1), "0.0.0.0.3.232");
    EXPECT_EQ(calls[9].args, units({prog, vers, 17, 1000}));
}

NETNS_TEST(RpcbPeer, RegistrationRefusedOtherwiseIsFalse) {
    Env env;
    // Status 3 says that the procedure is unavailable. Unlike a version mismatch, it must not lead
    // to a try with version 2.
    Service pm([](const Call &c) -> Answer { return rpcbpeer::accepted(c.xid, 3); }, PMAPPORT);
    ASSERT_TRUE(pm.ok());
    sockaddr_in sin = peer::loopback(2049);
    netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
    EXPECT_FALSE(slrpcb_set(env.inst, prog, vers, env.nc("udp"), &addr));
    EXPECT_FALSE(slrpcb_unset(env.inst, prog, vers, env.nc("udp")));
    EXPECT_EQ(rpcbpeer::trace(pm.calls()), "udp 4.1 udp 4.2") << "no fallback";
}

NETNS_TEST(RpcbPeer, HugeAndEndlessListsFailWithinBoundedMemory) {
    const Bytes pmap_element = units({prog, 2, 17, 111});
    // The netid alone is 64 KiB, so memory would grow fast if elements were kept without a limit.
    const Bytes rpcb_element = units({prog, 4}) + rpcbpeer::xdr_text(std::string(65536, 'n')) +
                               rpcbpeer::xdr_text("0.0.0.0.0.111") + rpcbpeer::xdr_text("");
    auto silent = [](const Call &) -> Answer { return std::nullopt; };
    // The lists may take about 2 MiB; the connection client's stream buffers
    // take what the socket's send buffer size gives (several MiB on loopback).
    constexpr size_t bound = size_t{24} << 20;
    // Stays in place for the two endless lists and is removed after them, so the later blocks are
    // not counted.
    qx__alloc_observe(count_allocation);
    {
        Env env;
        Service pm(silent, PMAPPORT,
                   [&](int s, const Call &c) { return endless(s, c.xid, pmap_element); });
        ASSERT_TRUE(pm.ok());
        sockaddr_in at = peer::loopback(0);
        // Reset after the instance and the service are up, so that their set-up does not count
        // against the bound.
        allocated = 0;
        EXPECT_EQ(slpmap_getmaps(env.inst, &at), nullptr);
        EXPECT_LT(allocated.load(), bound);
        EXPECT_EQ(at.sin_port, 0);
    }
    {
        Env env;
        Service pm(silent, PMAPPORT,
                   [&](int s, const Call &c) { return endless(s, c.xid, rpcb_element); });
        ASSERT_TRUE(pm.ok());
        allocated = 0;
        EXPECT_EQ(slrpcb_getmaps(env.inst, env.nc("tcp"), "localhost"), nullptr);
        // The peer would send up to 256 MiB against a bound of 24 MiB, so the client has to give
        // up early instead of reading to the end.
        EXPECT_LT(allocated.load(), bound);
        EXPECT_EQ(env.ce().cf_stat, RPC_RPCBFAILURE);
        EXPECT_EQ(env.ce().cf_error.re_status, RPC_CANTDECODERES);
    }
    qx__alloc_observe(nullptr);
    {
        // Over udp: a list that does not end within the datagram.
        Env env;
        Service pm(
            [&](const Call &c) -> Answer {
                // The data stops after the netid: address, owner and the next list flag are
                // absent, so decoding runs out of bytes.
                return peer::success(c.xid,
                                     units({1}) + units({prog, 4}) + rpcbpeer::xdr_text("udp"));
            },
            PMAPPORT);
        ASSERT_TRUE(pm.ok());
        EXPECT_EQ(slrpcb_getmaps(env.inst, env.nc("udp"), "localhost"), nullptr);
        EXPECT_EQ(env.ce().cf_error.re_status, RPC_CANTDECODERES);
    }
    for (uint32_t n : {uint32_t{QX_RPCB_LIST_MAX}, uint32_t{QX_RPCB_LIST_MAX + 1}}) {
        // The longest list accepted, and one entry more.
        Bytes list, one = units({1}) + pmap_element;
        for (uint32_t i = 0; i < n; ++i)
            list.insert(list.end(), one.begin(), one.end());
        list = list + units({0});
        Env env;
        Service pm([&](const Call &c) -> Answer { return peer::success(c.xid, list); }, PMAPPORT);
        ASSERT_TRUE(pm.ok());
        sockaddr_in at = peer::loopback(0);
        pmaplist *maps = slpmap_getmaps(env.inst, &at);
        size_t got = 0;
        for (pmaplist *m = maps; m != nullptr; m = m->pml_next)
            ++got;
        // One entry too many yields no list at all rather than one cut off at the limit.
        EXPECT_EQ(got, n == QX_RPCB_LIST_MAX ? n : 0u);
        slxdr_free(env.inst, qx__proc(xdr_pmaplist_ptr), &maps);
    }
}

NETNS_TEST(RpcbPeer, ListOfVersionThreeWhenFourIsRefused) {
    Env env;
    Service pm(
        [](const Call &c) -> Answer {
            if (c.vers == 4) return rpcbpeer::prog_mismatch(c.xid, 3, 3);
            // One element: flag 1, program, version 3, then netid, address and owner. The closing
            // 0 ends the list.
            return peer::success(c.xid, units({1, prog, 3}) + rpcbpeer::xdr_text("udp") +
                                            rpcbpeer::xdr_text("0.0.0.0.8.1") +
                                            rpcbpeer::xdr_text("7") + units({0}));
        },
        PMAPPORT);
    ASSERT_TRUE(pm.ok());
    rpcblist *maps = slrpcb_getmaps(env.inst, env.nc("udp"), "localhost");
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->rpcb_map.r_vers, 3u);
    EXPECT_STREQ(maps->rpcb_map.r_addr, "0.0.0.0.8.1");
    EXPECT_EQ(maps->rpcb_next, nullptr);
    slxdr_free(env.inst, qx__proc(xdr_rpcblist_ptr), &maps);
    EXPECT_EQ(rpcbpeer::trace(pm.calls()), "udp 4.4 udp 3.4");
}

NETNS_TEST(RpcbPeer, IndirectCalls) {
    Env env;
    Service pm(
        [](const Call &c) -> Answer {
            // Word 4 is the argument itself, after program, version, procedure and its length of 4
            // bytes. Version 2 answers with the argument plus 1 and version 3 with plus 2, so the
            // result tells which protocol was used.
            if (c.vers == 2) return peer::success(c.xid, units({2049, 4, c.arg(4) + 1}));
            if (c.vers == 4) return rpcbpeer::prog_mismatch(c.xid, 3, 3);
            // An argument of 99 makes the address in the reply untranslatable while the result
            // stays valid.
            const char *addr = c.arg(4) == 99 ? "not an address" : "127.0.0.1.8.1";
            return peer::success(c.xid, rpcbpeer::xdr_text(addr) + units({4, c.arg(4) + 2}));
        },
        PMAPPORT);
    ASSERT_TRUE(pm.ok());
    auto int_filter = reinterpret_cast<xdrproc_t>(qx_xdr_int);
    int32_t arg = 40, res = 0;
    uint32_t port = 0;
    sockaddr_in at = peer::loopback(5555);
    EXPECT_EQ(slpmap_rmtcall(env.inst, &at, prog, vers, 7, int_filter, &arg, int_filter, &res,
                             tv(1, 0), &port),
              RPC_SUCCESS);
    EXPECT_EQ(res, 41);
    EXPECT_EQ(port, 2049u);
    EXPECT_EQ(ntohs(at.sin_port), 5555) << "the caller's port comes back";
    std::vector<Call> calls = pm.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, units({prog, vers, 7, 4, 40}));

    struct Case {
        int32_t arg;
        int32_t maxlen;
        clnt_stat status;
        int32_t len;
    } cases[] = {
        {50, 16, RPC_SUCCESS, 16}, {50, 8, RPC_FAILED, 0}, {99, 16, RPC_N2AXLATEFAILURE, 0}};
    for (const Case &c : cases) {
        char buf[16] = {};
        // The length starts at 5, a value no case expects, so a failed call must have set it to 0
        // itself.
        netbuf nb = {c.maxlen, 5, buf};
        arg = c.arg;
        EXPECT_EQ(slrpcb_rmtcall(env.inst, env.nc("udp"), "localhost", prog, vers, 7, int_filter,
                                 &arg, int_filter, &res, tv(1, 0), &nb),
                  c.status)
            << c.arg << " " << c.maxlen;
        // The result is stored even when the address cannot be delivered: 99 gives 101 along with
        // RPC_N2AXLATEFAILURE.
        EXPECT_EQ(res, c.arg + 2);
        EXPECT_EQ(nb.len, c.len);
        if (c.status == RPC_SUCCESS) {
            EXPECT_EQ(port_of(&nb), 2049);
        }
    }
    // One version 2 call from slpmap_rmtcall, then for each of the three cases a refused version 4
    // and an answered version 3.
    EXPECT_EQ(rpcbpeer::trace(pm.calls()),
              "udp 2.5 udp 4.5 udp 3.5 udp 4.5 udp 3.5 udp 4.5 udp 3.5");
}

NETNS_TEST(RpcbPeer, NamesThatDoNotResolve) {
    // Looked up here only: the namespace has no way to any resolver.
    Env env;
    // The top-level domain "invalid" is reserved, so no such host can exist.
    const char *host = "nosuchhost.invalid";
    EXPECT_EQ(slclnt_create(env.inst, host, prog, vers, "netpath"), nullptr);
    EXPECT_EQ(env.ce().cf_stat, RPC_N2AXLATEFAILURE);
    EXPECT_EQ(slclnt_create(env.inst, nullptr, prog, vers, "udp"), nullptr);
    EXPECT_EQ(env.ce().cf_stat, RPC_N2AXLATEFAILURE);
    char buf[16];
    netbuf nb = {16, 0, buf};
    EXPECT_FALSE(slrpcb_getaddr(env.inst, prog, vers, env.nc("udp"), &nb, host));
    EXPECT_EQ(env.ce().cf_stat, RPC_N2AXLATEFAILURE);
    EXPECT_EQ(slrpcb_getmaps(env.inst, env.nc("tcp"), host), nullptr);
    EXPECT_EQ(env.ce().cf_stat, RPC_N2AXLATEFAILURE);
    time_t t = 0;
    EXPECT_FALSE(slrpcb_gettime(env.inst, host, &t));
    EXPECT_EQ(env.ce().cf_stat, RPC_N2AXLATEFAILURE);
    // This call reports through its return value, and that is the general RPC_FAILED and not the
    // translation error of the calls above.
    EXPECT_EQ(slrpcb_rmtcall(env.inst, env.nc("udp"), host, prog, vers, 0, qx__proc(qx_xdr_void),
                             nullptr, qx__proc(qx_xdr_void), nullptr, tv(1, 0), nullptr),
              RPC_FAILED);
}

NETNS_TEST(RpcbPeer, TheMostTellingFailureIsKept) {
    // tcp: not registered; udp: the service fails; loopback: an address
    // that does not translate. The failure of udp is reported.
    for (bool udp_fails : {true, false}) {
        Env env;
        Service pm(
            [&](const Call &c) -> Answer {
                // Only the loopback query arrives with a version other than 2.
                if (c.vers != 2) return rpcbpeer::success_text(c.xid, "bogus");
                if (c.arg(2) == 17 && udp_fails) return rpcbpeer::accepted(c.xid, 3);
                return rpcbpeer::port_answer(c, 0);
            },
            PMAPPORT);
        ASSERT_TRUE(pm.ok());
        EXPECT_EQ(slclnt_create(env.inst, "localhost", prog, vers, nullptr), nullptr);
        // In order: the tcp lookup, the udp lookup, both through the portmapper, and the loopback
        // lookup.
        EXPECT_EQ(rpcbpeer::trace(pm.calls()), "udp 2.3 udp 2.3 udp 4.3");
        if (udp_fails) {
            // The failure kept is that of the second of three attempts, so neither the first nor
            // the last one simply wins.
            EXPECT_EQ(env.ce().cf_stat, RPC_RPCBFAILURE);
            EXPECT_EQ(env.ce().cf_error.re_status, RPC_PROCUNAVAIL);
        } else {
            // With udp not registered either, that status outlives the loopback failure that comes
            // after it.
            EXPECT_EQ(env.ce().cf_stat, RPC_PROGNOTREGISTERED);
        }
    }
}

TEST(RpcbPeer, LocalServiceAtAnUnresolvableHostName) {
    // Run directly instead of through NETNS_TEST, to give the namespace a host name that does not
    // resolve.
    netns::run(
        [] {
            Env env;
            sockaddr_in sin = peer::loopback(2049);
            netbuf addr = {sizeof sin, sizeof sin, reinterpret_cast<char *>(&sin)};
            // The address itself is valid; what fails is translating the local host name, and so
            // the registration.
            EXPECT_FALSE(slrpcb_set(env.inst, prog, vers, env.nc("udp"), &addr));
            EXPECT_EQ(env.ce().cf_stat, RPC_N2AXLATEFAILURE);
            sockaddr_in me{};
            // Even on failure the family and port 111 are filled in, as me starts all zero; only
            // the address stays 0.
            EXPECT_EQ(get_myaddress(&me), -1);
            EXPECT_EQ(me.sin_family, AF_INET);
            EXPECT_EQ(ntohs(me.sin_port), 111);
            EXPECT_EQ(me.sin_addr.s_addr, 0u);
        },
        "nosuchhost.invalid");
}
