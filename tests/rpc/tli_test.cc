// The endpoint table: opening slots, endpoint values, error texts, record
// allocation, binding and rebinding, closing, and the refusal of bad
// descriptors, missing records and sockets that do not fit a descriptor set.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "rpc_internal.h"
#include "tli_fixture.h"
#include "tli_internal.h"

namespace {

// Exercises the endpoint table through the public calls and checks the results against the table's
// slots and the kernel's view of the sockets. An endpoint goes from a free slot through slt_open
// (no socket, T_UNBND) and a bind (socket, T_IDLE) to slt_close or slt_unbind, which frees the
// slot again. Most groups run a table of cases in one loop, so a case has to close what it opened
// for the next one to find the same slot. Helpers with plain sockets check from outside whether a
// descriptor or a port was really released.
class Tli : public TliFixture {
  protected:
    // Failures are reported in two places, the instance's error and errno, and a success need not
    // reset either. Clearing both keeps a code left by an earlier step from satisfying the next
    // expectation.
    void clear_err() {
        *slt_errno(inst) = 0;
        errno = 0;
    }
    // There is no range check: fd must be below nslots. The reference goes straight to the table,
    // so it also reaches slots that are closed.
    tli_slot &slot(int fd) { return inst->tli->slots[fd]; }
};

// port is in host order and is converted here; 0 leaves the choice to the kernel at bind time.
sockaddr_in loopback(uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// F_GETFD has no side effect and fails for a number that is not open, so it can test a socket the
// endpoint no longer knows about.
bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A UDP port that nobody holds at the moment: bound once, then released.
uint16_t free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback();
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    close(s);
    // Returned in host order, which is what loopback, udp_port_is_free and the port argument of
    // slt_bindspecific take.
    return ntohs(a.sin_port);
}

// Whether a plain UDP socket (without SO_REUSEADDR) can take the port on any
// address: it can only when no other socket still holds the port.
bool udp_port_is_free(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address is INADDR_ANY, so the bind conflicts with a holder of the port on
    // loopback as well as on any address.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// ---- Opening slots -----------------------------------------------------

struct DeviceCase {
    const char *device;
    // Compared with memcmp against what slt_open fills in, so a row has to give the value of each
    // field of the record.
    t_info info;
};

// The values a fresh endpoint reports, per device.
constexpr std::array<DeviceCase, 2> device_cases{{
    {"@tcp", {16, T_INVALID, T_INFINITE, T_INFINITE, T_INVALID, T_INVALID, T_COTS}},
    {"@udp", {16, T_INVALID, 10240, 10240, T_INVALID, T_INVALID, T_CLTS}},
}};

TEST_F(Tli, OpenReportsTheDeviceValuesAndHasNoSocketYet) {
    for (const DeviceCase &c : device_cases) {
        SCOPED_TRACE(c.device);
        t_info info;
        // The pattern makes a field that slt_open leaves unwritten differ from the expected
        // record.
        std::memset(&info, 0x5a, sizeof info);
        int fd = slt_open(inst, c.device, O_RDWR, &info);
        ASSERT_EQ(fd, 0); // the lowest free slot, each time after the close below
        EXPECT_EQ(std::memcmp(&info, &c.info, sizeof info), 0);
        // The socket is made by the bind, not by the open, so until then the descriptor has a slot
        // but no socket number.
        EXPECT_EQ(slt_getsock(inst, fd), -1);
        EXPECT_EQ(slt_getstate(inst, fd), T_UNBND);
        EXPECT_EQ(slt_sync(inst, fd), T_UNBND);
        // Without a socket there is nothing to refresh tsdu from.
        t_info again{};
        ASSERT_EQ(slt_getinfo(inst, fd, &again), 0);
        EXPECT_EQ(std::memcmp(&again, &c.info, sizeof again), 0);
        EXPECT_EQ(slt_close(inst, fd), 0);
    }
}

TEST_F(Tli, OpenWithoutInfoRecordStillOpens) {
    EXPECT_EQ(slt_open(inst, "@udp", 0, nullptr), 0);
    EXPECT_EQ(slt_open(inst, "@tcp", 0, nullptr), 1);
}

TEST_F(Tli, UnknownDeviceFailsAndLeavesTheSlotFree) {
    // Names are compared whole and exactly.
    const std::array<const char *, 5> names{"@raw", "tcp", "@TCP", "@tcpx", ""};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        clear_err();
        EXPECT_EQ(slt_open(inst, name, 0, nullptr), -1);
        EXPECT_EQ(terr(), TSYSERR);
        EXPECT_EQ(errno, ENOENT);
    }
    clear_err();
    EXPECT_EQ(slt_open(inst, nullptr, 0, nullptr), -1);
    EXPECT_EQ(terr(), TSYSERR);
    // Getting slot 0 here shows that none of the failed opens above kept a slot.
    EXPECT_EQ(slt_open(inst, "@tcp", 0, nullptr), 0);
}

TEST_F(Tli, OpenTakesTheLowestFreeSlot) {
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), i);
    // Slot 2 is freed before slot 1, yet 1 must be handed out first: the order of closing does not
    // count. After 1 and 2 are taken again, slots 0 to 3 are full and the next open gives 4.
    ASSERT_EQ(slt_close(inst, 2), 0);
    ASSERT_EQ(slt_close(inst, 1), 0);
    // gettlislot reports the lowest free slot without taking it, so the open that follows still
    // gets 1.
    EXPECT_EQ(gettlislot(inst->tli), 1);
    EXPECT_EQ(slt_open(inst, "@udp", 0, nullptr), 1);
    EXPECT_EQ(slt_open(inst, "@udp", 0, nullptr), 2);
    EXPECT_EQ(slt_open(inst, "@udp", 0, nullptr), 4);
}

TEST_F(Tli, ExhaustedTableGivesEmfileUntilASlotIsFreed) {
    ASSERT_EQ(inst->tli->nslots, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), i);
    EXPECT_EQ(gettlislot(inst->tli), -1);
    clear_err();
    EXPECT_EQ(slt_open(inst, "@tcp", 0, nullptr), -1);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(terr(), TSYSERR);
    // 37 is the one free slot in a full table, so the search has to reach it past 37 used slots.
    ASSERT_EQ(slt_close(inst, 37), 0);
    EXPECT_EQ(slt_open(inst, "@udp", 0, nullptr), 37);
}

// ---- The endpoint state ------------------------------------------------

struct OverrideCase {
    int asked;
    // The slots the table really gets: the smaller of the number asked and 64, so 200 gives 64, 3
    // gives 3 and 0 gives a table with no slot at all.
    int32_t slots;
};

// The table never grows past the process's table size, 64 by default.
constexpr std::array<OverrideCase, 4> override_cases{{{200, 64}, {64, 64}, {3, 3}, {0, 0}}};

TEST(TliState, InitOverrideIsCappedAndDoesNotFixTheTableSize) {
    for (const OverrideCase &c : override_cases) {
        SCOPED_TRACE(c.asked);
        SLRPC *inst = slrpc_init_override(nullptr, c.asked, my_alloc, my_free, nullptr, nullptr,
                                          nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->tli->nslots, c.slots);
        // slrpc_init sets this flag, as the next test checks; the override must leave it at 0 even
        // when the size asked is the default 64.
        EXPECT_EQ(qx__fd_setsize_set, 0);
        // Exactly that many slots can be opened.
        for (int i = 0; i < c.slots; ++i)
            ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), i);
        errno = 0;
        // With c.slots endpoints open this is one too many. For the row with 0 slots it is the
        // first open, and it has to fail in the same way.
        EXPECT_EQ(slt_open(inst, "@tcp", 0, nullptr), -1);
        EXPECT_EQ(errno, EMFILE);
        slrpc_quit(inst);
    }
}

TEST(TliState, InitFixesTheTableSizeAndKeepsAnExistingState) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(qx__fd_setsize_set, 1);
    // Kept to compare after the second init: an equal pointer shows that the table was neither
    // replaced nor moved.
    tli_state *state = inst->tli;
    EXPECT_EQ(state->nslots, rpc_fd_setsize);
    EXPECT_EQ(state->max_dgram, 10240);
    EXPECT_EQ(udp_max_size(state), 10240);
    // A second init, of either kind, keeps the table and its open slots.
    ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), 0);
    EXPECT_EQ(tli_init(inst), 0);
    // Asks for 2 slots on an instance that already has a table. The call succeeds and the number
    // is ignored, because shrinking the table could cut off open endpoints.
    EXPECT_EQ(tli_init_override(inst, 2), 0);
    EXPECT_EQ(inst->tli, state);
    EXPECT_TRUE(tlisocket(0, inst->tli));
    slt_close(inst, 0);
    slrpc_quit(inst);
}

// Without an instance there is nowhere to store an endpoint error, so slt_errno gives null and the
// failing calls report EINVAL through errno alone.
TEST(TliState, StateFunctionsToleratePassingNoState) {
    EXPECT_EQ(gettlislot(nullptr), -1);
    EXPECT_EQ(tlisocket(0, nullptr), 0);
    EXPECT_EQ(slt_getsock(nullptr, 0), -1);
    EXPECT_EQ(slt_errno(nullptr), nullptr);
    errno = 0;
    EXPECT_EQ(slt_open(nullptr, "@tcp", 0, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(slt_close(nullptr, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    tli_uninit(nullptr);
}

// ---- Error texts -------------------------------------------------------

TEST(TliErrors, TextsAreIndexedByCode) {
    ASSERT_EQ(slt_nerr(), 12);
    const char *const *list = slt_errlist();
    ASSERT_NE(list, nullptr);
    // Written out in full so that a shifted entry fails at its index. The numbers without a text
    // of their own still have an entry, which lets a caller index the list with any code from 0 to
    // 11.
    const std::array<const char *, 12> expected{"Operation succeeded",
                                                "Unknown error 1",
                                                "Unknown error 2",
                                                "Unknown error 3",
                                                "Bad file descriptor",
                                                "Unknown error 5",
                                                "Invalid state for requested operation",
                                                "Unknown error 7",
                                                "System error",
                                                "Asynchronous event occurred",
                                                "Unknown error 10",
                                                "Buffer overflow"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(list[i], expected[i]) << i;
    // Ties the constants to their positions: the list alone could be right while a constant had
    // moved to another number.
    EXPECT_STREQ(list[TBADF], "Bad file descriptor");
    EXPECT_STREQ(list[TSYSERR], "System error");
    EXPECT_STREQ(list[TLOOK], "Asynchronous event occurred");
}

// ---- Record allocation -------------------------------------------------

struct AllocCase {
    int kind;
    int fields;
    // False for a kind slt_alloc does not know, where it returns null instead of a record.
    bool made;
};

constexpr std::array<AllocCase, 8> alloc_cases{{
    {T_BIND, T_ADDR, true},
    {T_BIND, 0, true},
    {T_CALL, T_ADDR, true},
    {T_CALL, 0, true},
    {T_UNITDATA, T_ADDR, true},
    {T_UNITDATA, 0, true},
    {3, T_ADDR, false}, // not a record kind of this layer
    {0, T_ADDR, false},
}};

// The kinds differ in what follows the address, so the common part is checked through a netbuf
// pointer and the rest per kind. With T_ADDR the address gets 16 bytes; the opt and udata buffers
// must be empty in either case.
TEST_F(Tli, AllocMakesZeroedRecordsWithAnAddressBufferWhenAsked) {
    for (const AllocCase &c : alloc_cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " fields " << c.fields);
        void *rec = slt_alloc(inst, 0, c.kind, c.fields);
        if (!c.made) {
            EXPECT_EQ(rec, nullptr);
            continue;
        }
        ASSERT_NE(rec, nullptr);
        // Every record starts with its address.
        const netbuf &addr = *static_cast<netbuf *>(rec);
        if ((c.fields & T_ADDR) != 0) {
            EXPECT_NE(addr.buf, nullptr);
            EXPECT_EQ(addr.maxlen, 16);
            EXPECT_EQ(addr.len, 16);
            std::memset(addr.buf, 0, 16); // the whole buffer is usable
        } else {
            EXPECT_EQ(addr.buf, nullptr);
            EXPECT_EQ(addr.maxlen, 0);
            EXPECT_EQ(addr.len, 0);
        }
        const auto empty = [](const netbuf &nb) {
            return nb.buf == nullptr && nb.maxlen == 0 && nb.len == 0;
        };
        switch (c.kind) {
        case T_BIND: EXPECT_EQ(static_cast<t_bind *>(rec)->qlen, 0); break;
        case T_CALL: {
            auto *call = static_cast<t_call *>(rec);
            EXPECT_TRUE(empty(call->opt));
            EXPECT_TRUE(empty(call->udata));
            EXPECT_EQ(call->sequence, 0);
            break;
        }
        case T_UNITDATA: {
            auto *ud = static_cast<t_unitdata *>(rec);
            EXPECT_TRUE(empty(ud->opt));
            EXPECT_TRUE(empty(ud->udata));
            // slt_free also releases a data buffer the caller attached.
            netbuf_alloc(&ud->udata, inst, 64);
            break;
        }
        }
        EXPECT_EQ(slt_free(inst, rec, c.kind), 0);
    }
}

TEST_F(Tli, FreeLeavesRecordsOfOtherKindsAlone) {
    // A record handed in with an unknown kind must stay usable: the
    // address sanitizer reports any release or use after release here.
    auto *rec = static_cast<t_bind *>(slt_alloc(inst, 0, T_BIND, T_ADDR));
    ASSERT_NE(rec, nullptr);
    // An unfamiliar kind gives no way to tell which buffers the record owns, so the call returns 0
    // and releases nothing. The writes below, up to the last of the 16 address bytes, would touch
    // freed memory otherwise.
    EXPECT_EQ(slt_free(inst, rec, 3), 0);
    rec->qlen = 7;
    rec->addr.buf[15] = 1;
    EXPECT_EQ(slt_free(inst, nullptr, T_BIND), 0);
    // The real release, with the kind the record was made with; the call with kind 3 left the
    // record to the caller.
    EXPECT_EQ(slt_free(inst, rec, T_BIND), 0);
}

TEST_F(Tli, NetbufAllocAndNull) {
    netbuf nb;
    ASSERT_EQ(netbuf_alloc(&nb, inst, 24), &nb);
    EXPECT_EQ(nb.maxlen, 24);
    EXPECT_EQ(nb.len, 24);
    ASSERT_NE(nb.buf, nullptr);
    std::memset(nb.buf, 1, 24);
    // The buffer belongs to the caller. It is freed before netbuf_null, which clears the pointer
    // and would otherwise lose the memory.
    std::free(nb.buf);
    netbuf_null(&nb);
    EXPECT_EQ(nb.maxlen, 0);
    EXPECT_EQ(nb.len, 0);
    EXPECT_EQ(nb.buf, nullptr);
    EXPECT_EQ(netbuf_alloc(nullptr, inst, 16), nullptr);
}

// ---- Binding -----------------------------------------------------------

struct BindCase {
    const char *device;
    bool specific;     // slt_bindspecific instead of slt_bind
    int reuse;         // SO_REUSEADDR on the new socket (listeners only)
    bool non_blocking; // only slt_bind makes a datagram socket non-blocking
};

// One row per device and bind function, because the socket options depend on the pair:
// SO_REUSEADDR comes with slt_bind on "@tcp" and non-blocking mode with slt_bind on "@udp", while
// slt_bindspecific sets neither.
constexpr std::array<BindCase, 4> bind_cases{{
    {"@tcp", false, 1, false},
    {"@udp", false, 0, true},
    {"@tcp", true, 0, false},
    {"@udp", true, 0, false},
}};

TEST_F(Tli, BindWithoutRequestTakesAnyAddressAndReportsIt) {
    for (const BindCase &c : bind_cases) {
        SCOPED_TRACE(testing::Message() << c.device << (c.specific ? " specific" : ""));
        int fd = slt_open(inst, c.device, 0, nullptr);
        ASSERT_GE(fd, 0);
        const bool tcp = std::strcmp(c.device, "@tcp") == 0;
        // slt_bindspecific binds the port it is given; slt_bind an ephemeral one.
        const uint16_t port = c.specific && !tcp ? free_udp_port() : 0;
        char buf[16];
        // The pattern matters for sin_zero: the 8 padding bytes are compared with zeros below, so
        // the call has to write them and not just the address and port.
        std::memset(buf, 0x5a, sizeof buf);
        t_bind ret{{16, 0, buf}, 0};
        int rc = c.specific ? slt_bindspecific(inst, fd, nullptr, &ret, port)
                            : slt_bind(inst, fd, nullptr, &ret);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(slt_getstate(inst, fd), T_IDLE);
        EXPECT_EQ(ret.addr.len, 16);
        sockaddr_in bound;
        std::memcpy(&bound, buf, sizeof bound);
        EXPECT_EQ(bound.sin_family, AF_INET);
        EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));
        // The port can be predicted just for slt_bindspecific on UDP; the other rows pass 0 or no
        // port and get one from the kernel, which must then not be 0.
        if (port != 0) {
            EXPECT_EQ(ntohs(bound.sin_port), port);
        }
        EXPECT_NE(bound.sin_port, 0);
        const char zero[8] = {};
        EXPECT_EQ(std::memcmp(bound.sin_zero, zero, sizeof zero), 0);

        // The socket is of the endpoint's kind and has the options of the call.
        int sock = slt_getsock(inst, fd);
        ASSERT_GE(sock, 0);
        int type = 0, reuse = -1;
        socklen_t len = sizeof type;
        getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len);
        EXPECT_EQ(type, tcp ? SOCK_STREAM : SOCK_DGRAM);
        // getsockopt overwrites len with the size it stored, so it is set again before the next
        // call.
        len = sizeof reuse;
        getsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
        EXPECT_EQ(reuse, c.reuse);
        EXPECT_EQ((fcntl(sock, F_GETFL) & O_NONBLOCK) != 0, c.non_blocking);

        // slt_getname reads the same address back.
        char name_buf[16];
        netbuf name{16, 0, name_buf};
        ASSERT_EQ(slt_getname(inst, fd, &name), 0);
        EXPECT_EQ(name.len, 16);
        EXPECT_EQ(std::memcmp(name_buf, buf, 16), 0);
        slt_close(inst, fd);
    }
}

TEST_F(Tli, BindToARequestedAddress) {
    int fd = slt_open(inst, "@udp", 0, nullptr);
    sockaddr_in want = loopback(free_udp_port());
    t_bind req{{16, 16, reinterpret_cast<char *>(&want)}, 0};
    sockaddr_in got{};
    t_bind ret{{16, 0, reinterpret_cast<char *>(&got)}, 0};
    ASSERT_EQ(slt_bind(inst, fd, &req, &ret), 0);
    EXPECT_EQ(got.sin_addr.s_addr, want.sin_addr.s_addr);
    EXPECT_EQ(got.sin_port, want.sin_port);
    // A request whose address length is 0 means any address.
    int fd2 = slt_open(inst, "@udp", 0, nullptr);
    // The buffer still holds the loopback address and port of the first bind, but with length 0 it
    // must not be read. Using it would fail, as fd holds that port, or show up in the address
    // reported.
    t_bind any{{16, 0, reinterpret_cast<char *>(&want)}, 0};
    ASSERT_EQ(slt_bind(inst, fd2, &any, &ret), 0);
    EXPECT_EQ(got.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(got.sin_port, want.sin_port);
}

TEST_F(Tli, BindSpecificUsesItsPortOnlyWithoutAnAddress) {
    uint16_t port = free_udp_port();
    int fd = slt_open(inst, "@udp", 0, nullptr);
    // The request names loopback with port 0. An address in the request takes precedence over the
    // separate port argument, so the kernel picks the port and the result differs from port.
    sockaddr_in want = loopback(0);
    t_bind req{{16, 16, reinterpret_cast<char *>(&want)}, 0};
    sockaddr_in got{};
    t_bind ret{{16, 0, reinterpret_cast<char *>(&got)}, 0};
    ASSERT_EQ(slt_bindspecific(inst, fd, &req, &ret, port), 0);
    EXPECT_EQ(got.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_NE(ntohs(got.sin_port), port);
}

TEST_F(Tli, FirstBindWithABacklogSetsTheProcessBacklog) {
    // The backlog is one value for the process, not per endpoint, and the test needs it to be
    // unset, that is 0, at the start.
    ASSERT_EQ(qx__listen_queue_length, 0);
    // 0 leaves the backlog unset, 5 is the first real value and is stored, and 9 comes too late to
    // replace it, so the final value is 5.
    const std::array<int32_t, 3> qlens{0, 5, 9};
    for (int32_t q : qlens) {
        int fd = slt_open(inst, "@tcp", 0, nullptr);
        t_bind req{{0, 0, nullptr}, q};
        ASSERT_EQ(slt_bind(inst, fd, &req, nullptr), 0);
    }
    EXPECT_EQ(qx__listen_queue_length, 5);
}

TEST_F(Tli, BindSpecificIgnoresTheBacklog) {
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    t_bind req{{0, 0, nullptr}, 5};
    // The request asks for a backlog of 5 just like one for slt_bind would, yet the process value
    // stays 0; the check relies on it being 0 before the call.
    ASSERT_EQ(slt_bindspecific(inst, fd, &req, nullptr, 0), 0);
    EXPECT_EQ(qx__listen_queue_length, 0);
}

TEST_F(Tli, RebindClosesTheFirstSocket) {
    int fd = slt_open(inst, "@udp", 0, nullptr);
    sockaddr_in first{}, second{};
    t_bind ret{{16, 0, reinterpret_cast<char *>(&first)}, 0};
    ASSERT_EQ(slt_bind(inst, fd, nullptr, &ret), 0);
    // The second reply goes to its own record, so the port of the first socket is still known
    // after the rebind.
    ret.addr.buf = reinterpret_cast<char *>(&second);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, &ret), 0);
    EXPECT_EQ(slt_getstate(inst, fd), T_IDLE);
    // Only the new socket holds a port: the first one is free again.
    EXPECT_TRUE(udp_port_is_free(ntohs(first.sin_port)));
    // The counterpart of the check above: a port that is held must be seen as taken, or the helper
    // would prove nothing about the first one.
    EXPECT_FALSE(udp_port_is_free(ntohs(second.sin_port)));
}

TEST_F(Tli, FailedBindLeavesNoSocket) {
    // A plain socket holds the port, so binding it again fails in bind().
    uint16_t port = free_udp_port();
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    // The holder sits on loopback, and slt_bindspecific without a request asks for the same port
    // on any address. These overlap, so the bind fails with EADDRINUSE.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    int fd = slt_open(inst, "@udp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0); // a socket to lose
    int old_sock = slt_getsock(inst, fd);
    clear_err();
    EXPECT_EQ(slt_bindspecific(inst, fd, nullptr, nullptr, port), -1);
    EXPECT_EQ(terr(), TSYSERR);
    EXPECT_EQ(errno, EADDRINUSE);
    // A bind that fails in the kernel also costs the endpoint its earlier socket: it is back in
    // T_UNBND but still open. A bind refused for its arguments keeps the old socket, as
    // MissingRecordsAndBuffersFailWithEinval shows.
    EXPECT_EQ(slt_getsock(inst, fd), -1);
    EXPECT_EQ(slt_getstate(inst, fd), T_UNBND);
    // Checked on the saved number, since the -1 from slt_getsock would look the same if the old
    // socket had merely been forgotten and leaked.
    EXPECT_FALSE(fd_is_open(old_sock));
    close(holder);
}

TEST_F(Tli, ShortResultBufferIsRefusedWithoutWritingPastIt) {
    int fd = slt_open(inst, "@udp", 0, nullptr);
    // The buffer is exactly 8 bytes, so the sanitizer sees any write past it.
    auto *small = static_cast<char *>(std::malloc(8));
    // maxlen is 8 while an address needs 16, so the bind must refuse to report and leave the
    // buffer alone.
    t_bind ret{{8, 0, small}, 0};
    clear_err();
    EXPECT_EQ(slt_bind(inst, fd, nullptr, &ret), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    // The same endpoint binds without a reply record, so the refusal did not spoil the descriptor.
    // It also gives slt_getname below a socket whose name it can look up.
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    netbuf name{8, 0, small};
    clear_err();
    EXPECT_EQ(slt_getname(inst, fd, &name), -1);
    EXPECT_EQ(terr(), TBUFOVFLW);
    std::free(small);
}

// ---- Closing -----------------------------------------------------------

using EndFn = int (*)(SLRPC *, int);
struct EndCase {
    const char *name;
    // Both functions share this signature and must leave the same state behind, so the tests run
    // one body over them.
    EndFn end;
};
const std::array<EndCase, 2> end_cases{{{"slt_close", slt_close}, {"slt_unbind", slt_unbind}}};

TEST_F(Tli, EndingAnEndpointClosesItsSocketAndTheDescriptor) {
    for (const EndCase &c : end_cases) {
        SCOPED_TRACE(c.name);
        int fd = slt_open(inst, "@udp", 0, nullptr);
        ASSERT_EQ(fd, 0);
        sockaddr_in bound{};
        t_bind ret{{16, 0, reinterpret_cast<char *>(&bound)}, 0};
        ASSERT_EQ(slt_bind(inst, fd, nullptr, &ret), 0);
        // Taken before the end call, because afterwards the descriptor no longer leads to the
        // socket number.
        int sock = slt_getsock(inst, fd);
        EXPECT_EQ(c.end(inst, fd), 0);
        EXPECT_FALSE(fd_is_open(sock));
        EXPECT_TRUE(udp_port_is_free(ntohs(bound.sin_port)));
        // The descriptor is gone: binding it again is refused.
        clear_err();
        EXPECT_EQ(slt_bind(inst, fd, nullptr, nullptr), -1);
        EXPECT_EQ(terr(), TBADF);
        EXPECT_EQ(slt_getstate(inst, fd), -1);
        // Ending the endpoint a second time is refused too, so a stale descriptor cannot release a
        // slot twice.
        EXPECT_EQ(c.end(inst, fd), -1);
        EXPECT_EQ(terr(), TBADF);
        // ...until slt_open hands the slot out again, fresh.
        ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), fd);
        EXPECT_EQ(slt_getstate(inst, fd), T_UNBND);
        EXPECT_EQ(slot(fd).pending, nullptr);
        slt_close(inst, fd);
    }
}

TEST_F(Tli, EndingAnEndpointWithoutSocket) {
    for (const EndCase &c : end_cases) {
        SCOPED_TRACE(c.name);
        int fd = slt_open(inst, "@tcp", 0, nullptr);
        EXPECT_EQ(c.end(inst, fd), 0);
        // An endpoint that was never bound has no socket to close, but its slot must still be
        // freed.
        EXPECT_FALSE(tlisocket(fd, inst->tli));
    }
}

// ---- Bad descriptors ---------------------------------------------------

// Every call that names a descriptor, with otherwise harmless arguments.
struct FdCall {
    const char *name;
    std::function<int(SLRPC *, int)> call;
};

const std::vector<FdCall> &fd_calls() {
    // The records are static because the lambdas capture nothing and the table outlives this call.
    // They can share one 16-byte buffer, as the calls are expected to fail on the descriptor
    // before using it.
    static char buf[16];
    static t_call call{{16, 0, buf}, {}, {}, 0};
    static t_unitdata ud{{16, 16, buf}, {}, {16, 0, buf}};
    static t_info info;
    static netbuf name{16, 0, buf};
    static int flags;
    // slt_accept has two rows, one with the bad descriptor as listener and one as result slot. The
    // other descriptor is 0 in both, so the caller must have slot 0 open.
    static const std::vector<FdCall> calls{
        {"slt_bind", [](SLRPC *i, int fd) { return slt_bind(i, fd, nullptr, nullptr); }},
        {"slt_bindspecific",
         [](SLRPC *i, int fd) { return slt_bindspecific(i, fd, nullptr, nullptr, 0); }},
        {"slt_listen", [](SLRPC *i, int fd) { return slt_listen(i, fd, &call); }},
        {"slt_accept", [](SLRPC *i, int fd) { return slt_accept(i, fd, 0, &call); }},
        {"slt_accept result", [](SLRPC *i, int fd) { return slt_accept(i, 0, fd, &call); }},
        {"slt_connect", [](SLRPC *i, int fd) { return slt_connect(i, fd, &call, nullptr); }},
        {"slt_snd", [](SLRPC *i, int fd) { return slt_snd(i, fd, buf, 4, 0); }},
        {"slt_rcv", [](SLRPC *i, int fd) { return slt_rcv(i, fd, buf, 4, &flags); }},
        {"slt_sndudata", [](SLRPC *i, int fd) { return slt_sndudata(i, fd, &ud); }},
        {"slt_rcvudata", [](SLRPC *i, int fd) { return slt_rcvudata(i, fd, &ud, &flags); }},
        {"slt_look", [](SLRPC *i, int fd) { return slt_look(i, fd); }},
        {"slt_getinfo", [](SLRPC *i, int fd) { return slt_getinfo(i, fd, &info); }},
        {"slt_getname", [](SLRPC *i, int fd) { return slt_getname(i, fd, &name); }},
        {"slt_getstate", [](SLRPC *i, int fd) { return slt_getstate(i, fd); }},
        {"slt_sync", [](SLRPC *i, int fd) { return slt_sync(i, fd); }},
        {"slt_unbind", [](SLRPC *i, int fd) { return slt_unbind(i, fd); }},
        {"slt_close", [](SLRPC *i, int fd) { return slt_close(i, fd); }},
        {"slt_stat", [](SLRPC *i, int fd) { return slt_stat(i, fd, buf); }},
        {"slt_rcvall", [](SLRPC *i, int fd) { return slt_rcvall(i, fd, buf, 4); }},
        {"t_rcvall", [](SLRPC *i, int fd) { return t_rcvall(i, fd, buf, 4); }},
    };
    return calls;
}

TEST_F(Tli, BadDescriptorsAreRefusedWithTbadf) {
    // Slot 0 is a valid listener-to-be, so that only the named fd is bad.
    ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), 0);
    // Opened and closed again so that 1 is a number inside the table whose slot is free, a
    // different case from the numbers outside it.
    ASSERT_EQ(slt_open(inst, "@tcp", 0, nullptr), 1);
    ASSERT_EQ(slt_close(inst, 1), 0);
    // Out of range both ways, just past the table, and a freed slot.
    const std::array<int, 6> bad_fds{-1, INT_MIN, 64, 1000, INT_MAX, 1};
    for (int fd : bad_fds) {
        EXPECT_EQ(slt_getsock(inst, fd), -1) << fd;
        slt_checklisten(inst, fd); // silent
        for (const FdCall &c : fd_calls()) {
            SCOPED_TRACE(testing::Message() << c.name << " fd " << fd);
            *slt_errno(inst) = 0;
            EXPECT_EQ(c.call(inst, fd), -1);
            EXPECT_EQ(terr(), TBADF);
        }
    }
    // Slot 0 took part in the slt_accept rows as the valid half. It must come out still open and
    // not turned into a listener by a call that was refused.
    EXPECT_TRUE(slot(0).in_use);
    EXPECT_EQ(slot(0).listening, 0);
}

TEST_F(Tli, StatAlwaysFailsAndIgnoredCallsSucceed) {
    int fd = slt_open(inst, "@tcp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
    char status[32] = {};
    EXPECT_EQ(slt_stat(inst, fd, status), -1);
    const char zero[32] = {};
    // slt_stat returns -1 and must not write to the buffer, so all 32 bytes stay 0.
    EXPECT_EQ(std::memcmp(status, zero, sizeof status), 0);
    EXPECT_EQ(slt_rcvdis(inst, fd, nullptr), 0);
    EXPECT_EQ(slt_snddis(inst, fd, nullptr), 0);
    EXPECT_EQ(slt_rcvrel(inst, fd), 0);
    EXPECT_EQ(slt_sndrel(inst, fd), 0);
    EXPECT_EQ(slt_rcvuderr(inst, fd, nullptr), 0);
    EXPECT_EQ(slt_optmgmt(inst, fd, nullptr, nullptr), 0);
    // The calls above return 0 and do nothing to the endpoint: disconnect and release calls leave
    // it in T_IDLE.
    EXPECT_EQ(slt_getstate(inst, fd), T_IDLE);
}

// ---- Missing records and buffers --------------------------------------

TEST_F(Tli, MissingRecordsAndBuffersFailWithEinval) {
    const int tcp = slt_open(inst, "@tcp", 0, nullptr);
    const int udp = slt_open(inst, "@udp", 0, nullptr);
    ASSERT_EQ(slt_bind(inst, tcp, nullptr, nullptr), 0);
    ASSERT_EQ(slt_bind(inst, udp, nullptr, nullptr), 0);
    static char buf[16];
    static int flags;
    // A length of 16 with a null buffer is what makes this an error; for a bind, length 0 would
    // mean that no address was asked for.
    static const t_call no_addr{{16, 16, nullptr}, {}, {}, 0};
    static const t_bind null_addr_req{{16, 16, nullptr}, 0};
    static netbuf no_buf{16, 0, nullptr};
    // Just the data buffer is missing here and just the destination address in no_dest, so the two
    // halves of a datagram record are checked apart.
    static t_unitdata no_data{{16, 0, buf}, {}, {16, 0, nullptr}};
    static const t_unitdata no_dest{{16, 16, nullptr}, {}, {4, 4, buf}};
    struct NullCase {
        const char *name;
        int fd;
        std::function<int(SLRPC *, int)> call;
    };
    const std::array<NullCase, 13> cases{{
        {"getinfo null", tcp, [](SLRPC *i, int fd) { return slt_getinfo(i, fd, nullptr); }},
        {"getname null", tcp, [](SLRPC *i, int fd) { return slt_getname(i, fd, nullptr); }},
        {"getname no buffer", tcp, [](SLRPC *i, int fd) { return slt_getname(i, fd, &no_buf); }},
        {"connect null", tcp,
         [](SLRPC *i, int fd) { return slt_connect(i, fd, nullptr, nullptr); }},
        {"connect no address", tcp,
         [](SLRPC *i, int fd) { return slt_connect(i, fd, &no_addr, nullptr); }},
        {"bind address without buffer", tcp,
         [](SLRPC *i, int fd) { return slt_bind(i, fd, &null_addr_req, nullptr); }},
        {"snd null buffer", tcp, [](SLRPC *i, int fd) { return slt_snd(i, fd, nullptr, 4, 0); }},
        {"snd negative length", tcp, [](SLRPC *i, int fd) { return slt_snd(i, fd, buf, -1, 0); }},
        {"rcv null buffer", tcp,
         [](SLRPC *i, int fd) { return slt_rcv(i, fd, nullptr, 4, &flags); }},
        {"sndudata null", udp, [](SLRPC *i, int fd) { return slt_sndudata(i, fd, nullptr); }},
        {"sndudata no address", udp,
         [](SLRPC *i, int fd) { return slt_sndudata(i, fd, &no_dest); }},
        {"rcvudata null", udp,
         [](SLRPC *i, int fd) { return slt_rcvudata(i, fd, nullptr, &flags); }},
        {"rcvudata no buffer", udp,
         [](SLRPC *i, int fd) { return slt_rcvudata(i, fd, &no_data, &flags); }},
    }};
    for (const NullCase &c : cases) {
        SCOPED_TRACE(c.name);
        clear_err();
        EXPECT_EQ(c.call(inst, c.fd), -1);
        EXPECT_EQ(terr(), TSYSERR);
        EXPECT_EQ(errno, EINVAL);
    }
    // Refused calls leave the endpoints as they were; a refused bind keeps
    // the socket the endpoint had.
    EXPECT_EQ(slt_getstate(inst, tcp), T_IDLE);
    EXPECT_EQ(slt_getstate(inst, udp), T_IDLE);
}

// ---- Sockets that do not fit a descriptor set ---------------------------

// Raises the soft descriptor limit to the hard one; false when even that is
// too low for a socket numbered 16384.
bool raise_fd_limit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    // 16400 leaves a few numbers above 16384, the highest one the tests need. The limit stays
    // raised for the rest of the process.
    return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > 16400;
}

TEST(TliHighSockets, SocketFitsOnlyBelowTheSetSize) {
    if (!raise_fd_limit()) GTEST_SKIP() << "descriptor limit too low";
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    // dup2 puts the socket on a chosen number, so both sides of the limit are tested without
    // filling the table: 16383 is the last number that fits a set of 16384, and 16384 the first
    // that does not.
    ASSERT_EQ(dup2(sock, 16383), 16383);
    ASSERT_EQ(dup2(sock, 16384), 16384);
    close(sock);
    EXPECT_TRUE(qx__tli_sock_fits(16383));
    // A number that fits must be left open; closing is reserved for the refused one.
    EXPECT_TRUE(fd_is_open(16383));
    errno = 0;
    EXPECT_FALSE(qx__tli_sock_fits(16384)); // refused and closed
    EXPECT_EQ(errno, EMFILE);
    EXPECT_FALSE(fd_is_open(16384));
    close(16383);
}

// Fills every descriptor below 16384, so that the next socket made is
// numbered 16384; the destructor frees them again.
struct LowDescriptorsTaken {
    // Owned by the object and closed by the destructor; empty when /dev/null could not be opened.
    std::vector<int> fds;
    LowDescriptorsTaken() {
        int base = open("/dev/null", O_RDONLY);
        if (base < 0) return;
        fds.push_back(base);
        int d;
        while ((d = dup(base)) >= 0) {
            fds.push_back(d);
            // dup returns the lowest free number, so reaching 16383 means that all below it are in
            // use. The loop must stop there, or it would take 16384 as well. It also ends when dup
            // fails at the descriptor limit.
            if (d >= 16383) break;
        }
    }
    ~LowDescriptorsTaken() {
        for (int fd : fds)
            close(fd);
    }
    // False when the limit was reached early; the next socket would then fail to be made at all,
    // and the test would see the wrong refusal.
    bool full() const { return !fds.empty() && fds.back() == 16383; }
};

TEST_F(Tli, BindRefusesASocketNumberedAtTheSetSize) {
    if (!raise_fd_limit()) GTEST_SKIP() << "descriptor limit too low";
    int fd = slt_open(inst, "@udp", 0, nullptr);
    {
        // The block ends the object's life before the second bind, which needs a free number below
        // 16384 to succeed.
        LowDescriptorsTaken taken;
        ASSERT_TRUE(taken.full());
        clear_err();
        // The socket is created as number 16384 and then refused, so the error is EMFILE although
        // the kernel itself still had numbers to give.
        EXPECT_EQ(slt_bind(inst, fd, nullptr, nullptr), -1);
        EXPECT_EQ(terr(), TSYSERR);
        EXPECT_EQ(errno, EMFILE);
        EXPECT_EQ(slt_getsock(inst, fd), -1);
        EXPECT_FALSE(fd_is_open(16384)); // the refused socket was closed
    }
    // With room below the limit again, the same descriptor binds.
    EXPECT_EQ(slt_bind(inst, fd, nullptr, nullptr), 0);
}

TEST_F(Tli, ListenRefusesAConnectionNumberedAtTheSetSize) {
    if (!raise_fd_limit()) GTEST_SKIP() << "descriptor limit too low";
    int lfd = slt_open(inst, "@tcp", 0, nullptr);
    sockaddr_in addr = loopback();
    sockaddr_in bound{};
    t_bind req{{16, 16, reinterpret_cast<char *>(&addr)}, 0};
    t_bind ret{{16, 0, reinterpret_cast<char *>(&bound)}, 0};
    ASSERT_EQ(slt_bind(inst, lfd, &req, &ret), 0);
    // Puts the bound socket into the listening state; without it the connect below would be
    // refused.
    slt_checklisten(inst, lfd);
    ASSERT_EQ(slot(lfd).listening, 1);
    // Made while low numbers are still free, because the test needs 16384 for the accepted
    // connection.
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // Completes in the kernel's backlog before anything accepts it, so one thread can play both
    // sides.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&bound), sizeof bound), 0);
    {
        LowDescriptorsTaken taken;
        ASSERT_TRUE(taken.full());
        clear_err();
        // Taking the waiting connection yields socket 16384, which must be closed and not queued:
        // pending stays null and the number is free again.
        EXPECT_EQ(slt_listen(inst, lfd, nullptr), -1);
        EXPECT_EQ(terr(), TSYSERR);
        EXPECT_EQ(slot(lfd).pending, nullptr);
        EXPECT_FALSE(fd_is_open(16384));
    }
    // The dropped connection is closed: the client reads end of stream.
    char c;
    EXPECT_EQ(recv(client, &c, 1, 0), 0);
    close(client);
}

} // namespace
