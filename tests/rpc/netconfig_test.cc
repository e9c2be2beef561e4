// The built-in transport database, the cached inet entries and the size
// rules.
#include <cstring>

#include "select_fixture.h"

namespace {

struct Entry {
    const char *netid;
    uint32_t semantics;
    uint32_t flag;
    const char *family;
    const char *proto;
    const char *device;
};

// The order counts: the cursor test compares entry by entry with this table. The two IPv6 rows
// come last and carry flag 0 instead of NC_VISIBLE, which is why passes over the visible entries
// leave them out.
const Entry database[] = {
    {"tcp", NC_TPI_COTS, NC_VISIBLE, "inet", "tcp", "@tcp"},
    {"udp", NC_TPI_CLTS, NC_VISIBLE, "inet", "udp", "@udp"},
    {"loopback", NC_TPI_CLTS, NC_VISIBLE, "loopback", "udp", "@udp"},
    {"tcp6", NC_TPI_COTS, 0, "inet6", "tcp", "@tcp6"},
    {"udp6", NC_TPI_CLTS, 0, "inet6", "udp", "@udp6"},
};

void expect_entry(const netconfig *nc, const Entry &e) {
    // A fatal assertion returns from this helper only, so a missing entry is reported by its netid
    // and the caller goes on with the next one. This needs the void return type.
    ASSERT_NE(nc, nullptr) << e.netid;
    EXPECT_STREQ(nc->nc_netid, e.netid);
    EXPECT_EQ(nc->nc_semantics, e.semantics) << e.netid;
    EXPECT_EQ(nc->nc_flag, e.flag) << e.netid;
    EXPECT_STREQ(nc->nc_protofmly, e.family);
    EXPECT_STREQ(nc->nc_proto, e.proto);
    EXPECT_STREQ(nc->nc_device, e.device);
}

} // namespace

TEST(Netconfig, CursorYieldsTheDatabaseInOrderThenStaysAtTheEnd) {
    Instance i;
    netconfig_cursor *cursor = slsetnetconfig(i.inst);
    ASSERT_NE(cursor, nullptr);
    for (const Entry &e : database)
        expect_entry(slgetnetconfig(i.inst, cursor), e);
    EXPECT_EQ(slgetnetconfig(i.inst, cursor), nullptr);
    // The second call past the end shows that the cursor neither wraps round to "tcp" nor runs
    // beyond the table.
    EXPECT_EQ(slgetnetconfig(i.inst, cursor), nullptr);
    EXPECT_EQ(slendnetconfig(i.inst, cursor), 0);
    EXPECT_EQ(slgetnetconfig(i.inst, nullptr), nullptr);
    EXPECT_EQ(slendnetconfig(i.inst, nullptr), 0);
}

TEST(Netconfig, CursorsAreIndependentAndEntriesShared) {
    Instance i;
    netconfig_cursor *a = slsetnetconfig(i.inst);
    netconfig_cursor *b = slsetnetconfig(i.inst);
    netconfig *first = slgetnetconfig(i.inst, a);
    // Pointers are compared, not contents: the second step of cursor a must give the very entry
    // that the look-up by name gives. Cursor b has not moved yet, so its first step still yields
    // the entry a started with.
    EXPECT_EQ(slgetnetconfig(i.inst, a), slgetnetconfigent(i.inst, "udp"));
    EXPECT_EQ(slgetnetconfig(i.inst, b), first) << "entries are never copied";
    slendnetconfig(i.inst, a);
    slendnetconfig(i.inst, b);
}

TEST(Netconfig, LookUpByNetidIsExact) {
    Instance i;
    for (const Entry &e : database) {
        netconfig *nc = slgetnetconfigent(i.inst, e.netid);
        expect_entry(nc, e);
        slfreenetconfigent(i.inst, nc);
        expect_entry(nc, e); // releasing leaves the constant entry alone
    }
    // These are near misses of real entries: other case, a trailing blank, a prefix, and family or
    // device names, which are fields of an entry but not its netid.
    for (const char *netid : {"TCP", "Udp", "", "tcp ", "tc", "inet", "@tcp", "TCP6", "inet6"})
        EXPECT_EQ(slgetnetconfigent(i.inst, netid), nullptr) << '"' << netid << '"';
    EXPECT_EQ(slgetnetconfigent(i.inst, nullptr), nullptr);
}

TEST(Netconfig, FixedAnswers) {
    EXPECT_EQ(netconfig_stat(), -1);
    EXPECT_EQ(__rpcgettp(0), nullptr);
    EXPECT_STREQ(slNETPATH(), "NETPATH");
    EXPECT_STREQ(slNC_INET(), "inet");
    EXPECT_STREQ(slNC_TCP(), "tcp");
    EXPECT_STREQ(slNC_UDP(), "udp");
    EXPECT_STREQ(slNC_LOOPBACK(), "loopback");
    EXPECT_STREQ(slNC_DEV_UDP(), "@udp");
    EXPECT_STREQ(slNC_DEV_TCP(), "@tcp");
}

TEST(GetConfIp, InetEntriesByProtocolCachedInTheInstance) {
    Instance i;
    struct Case {
        const char *nettype;
        const char *netid; // null: none
    };
    // Only the exact lower-case names "udp" and "tcp" select an entry. The IPv6 netids give none
    // here, although slgetnetconfigent knows them.
    for (const Case &c : {Case{"udp", "udp"}, Case{"tcp", "tcp"}, Case{"inet", nullptr},
                          Case{"UDP", nullptr}, Case{"loopback", nullptr}, Case{"", nullptr},
                          Case{"tcp6", nullptr}, Case{"udp6", nullptr}}) {
        netconfig *nc = __rpc_getconfip(i.inst, c.nettype);
        if (c.netid == nullptr)
            EXPECT_EQ(nc, nullptr) << c.nettype;
        else
            EXPECT_EQ(nc, slgetnetconfigent(i.inst, c.netid)) << c.nettype;
    }
    EXPECT_EQ(__rpc_getconfip(i.inst, nullptr), nullptr);
    EXPECT_EQ(__rpc_getconfip(nullptr, "udp"), nullptr);
    // The successful look-ups in the loop above have filled both fields, so this part depends on
    // those cases having run first.
    ASSERT_NE(i.inst->netid_udp, nullptr);
    ASSERT_NE(i.inst->netid_tcp, nullptr);
    EXPECT_STREQ(i.inst->netid_udp, "udp");
    EXPECT_STREQ(i.inst->netid_tcp, "tcp");
    EXPECT_NE(i.inst->netid_tcp, slgetnetconfigent(i.inst, "tcp")->nc_netid) << "a private copy";
    // Comparing the pointer before and after shows that a repeated look-up reuses the stored name;
    // a fresh copy on each call would lose the earlier one.
    char *kept = i.inst->netid_udp;
    __rpc_getconfip(i.inst, "udp");
    EXPECT_EQ(i.inst->netid_udp, kept) << "filled once";
}

TEST(GetConfIp, RefusedAllocationsGiveNoEntry) {
    // The instance is made with the limit lifted; only the look-up is limited.
    for (long n = 0;; ++n) {
        Instance i;
        // The limit n lets n allocations through and refuses the rest, so the passes fail at the
        // first, second and third allocation in turn until n = 3 is enough for both look-ups.
        qx__alloc_limit(n);
        netconfig *tcp = __rpc_getconfip(i.inst, "tcp");
        netconfig *udp = __rpc_getconfip(i.inst, "udp");
        // The limit has to be lifted before the checks, because the look-ups below must be able to
        // complete the cache.
        qx__alloc_limit(-1);
        if (tcp != nullptr && udp != nullptr) {
            EXPECT_EQ(n, 3) << "cursor and two copies";
            break;
        }
        // One look-up may succeed while the other is refused. Either result is accepted, but a
        // non-null one has to be the right shared entry.
        EXPECT_TRUE(tcp == nullptr || tcp == slgetnetconfigent(i.inst, "tcp"));
        EXPECT_TRUE(udp == nullptr || udp == slgetnetconfigent(i.inst, "udp"));
        // With memory again, a half-filled cache is completed.
        EXPECT_EQ(__rpc_getconfip(i.inst, "tcp"), slgetnetconfigent(i.inst, "tcp")) << n;
        EXPECT_EQ(__rpc_getconfip(i.inst, "udp"), slgetnetconfigent(i.inst, "udp")) << n;
        // Ends the otherwise unbounded loop if the look-ups keep failing however many allocations
        // are allowed.
        ASSERT_LT(n, 10);
    }
}

TEST(Sizes, TransferSize) {
    struct Case {
        int size;
        long limit;
        unsigned expected;
    };
    // Size 0 takes the limit itself, or 8192 when the limit is 0 or -1. Other sizes are cut to a
    // positive limit, so 9000 with 4096 gives 4096 and 100 stays 100. A limit of -2 gives 0
    // whatever the size.
    for (const Case &c : {Case{0, -1, 8192}, Case{0, 0, 8192}, Case{0, 4096, 4096},
                          Case{9000, 4096, 4096}, Case{100, 4096, 100}, Case{100, -1, 100},
                          Case{100, 0, 100}, Case{0, -2, 0}, Case{100, -2, 0}, Case{9000, -2, 0}}) {
        EXPECT_EQ(__rpc_get_t_size(c.size, c.limit), c.expected)
            << "size " << c.size << ", limit " << c.limit;
    }
}

TEST(Sizes, AddressSizeAndTableSize) {
    struct Case {
        long size;
        unsigned expected;
    };
    // Of the negative sizes only -1 selects the default of 1024; -2 and -100 give 0.
    for (const Case &c : {Case{16, 16}, Case{0, 0}, Case{-1, 1024}, Case{-2, 0}, Case{-100, 0}})
        EXPECT_EQ(__rpc_get_a_size(c.size), c.expected) << c.size;
    EXPECT_EQ(__rpc_dtbsize(), 64);
    EXPECT_EQ(__rpc_dtbsize(), rpc_fd_setsize);
}
