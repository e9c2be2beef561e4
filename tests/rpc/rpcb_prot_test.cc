// The rpcbind and portmapper wire records through memory streams: layouts,
// the iterative lists and their limits, and the counted transport address.
#include <string>

#include "qx_alloc.h"
#include "rpcb_internal.h"
#include "rpcb_peer.h"
#include "xdr_fixture.h"

namespace {

using rpcbpeer::xdr_text;

// Gives the expected wire image of one rpcb: two 4-byte units, then three counted texts in the
// order netid, address, owner. The list tests put a unit of 1 in front of it to make a list entry.
Bytes rpcb_bytes(uint32_t prog, uint32_t vers, const std::string &netid, const std::string &addr,
                 const std::string &owner) {
    return units({prog, vers}) + xdr_text(netid) + xdr_text(addr) + xdr_text(owner);
}

// A pmaplist of n entries on the wire, terminated or not.
Bytes pmap_wire(uint32_t n, bool terminated = true) {
    Bytes b;
    for (uint32_t i = 0; i < n; ++i) {
        // The leading 1 is the flag that another entry follows. Program, version, protocol and
        // port come after it, so an entry takes five units, 20 bytes. Programs count up from
        // 100000, which lets a test check the order of the decoded nodes.
        Bytes e = units({1, 100000 + i, 2, 17, 111});
        b.insert(b.end(), e.begin(), e.end());
    }
    return terminated ? b + units({0}) : b;
}

template <typename T> size_t length(T *list) {
    size_t n = 0;
    for (; list != nullptr; list = list->pml_next)
        ++n;
    return n;
}

} // namespace

TEST(RpcbProt, RpcbRecordRoundTripsAndEncodesItsFieldsInOrder) {
    rpcb r = {100003, 3, const_cast<char *>("tcp"), const_cast<char *>("127.0.0.1.8.1"),
              const_cast<char *>("0")};
    // The record needs 44 bytes: 8 for the numbers, 4 + 4 for "tcp", 4 + 16 for the 13-character
    // address with its padding, and 4 + 4 for the owner.
    MemStream out(XDR_ENCODE, 64);
    ASSERT_TRUE(xdr_rpcb(&out.x, &r));
    EXPECT_EQ(out.written(), rpcb_bytes(100003, 3, "tcp", "127.0.0.1.8.1", "0"));
    MemStream in(out.written());
    // Null text pointers make the decoder allocate the three texts. The free pass below releases
    // them and must reset the pointers.
    rpcb back{};
    ASSERT_TRUE(xdr_rpcb(&in.x, &back));
    EXPECT_EQ(back.r_prog, 100003u);
    EXPECT_STREQ(back.r_addr, "127.0.0.1.8.1");
    EXPECT_STREQ(back.r_owner, "0");
    slxdr_free(nullptr, qx__proc(xdr_rpcb), &back);
    EXPECT_EQ(back.r_netid, nullptr);
}

TEST(RpcbProt, PmapMovesFourUnitsWithAndWithoutInline) {
    // Both settings of inline_ok have to give the same 16 bytes and the same failures, so a change
    // to one path of the record must be matched in the other.
    for (bool inline_ok : {true, false}) {
        pmap p = {100005, 1, 6, 2049};
        MemStream out(XDR_ENCODE, 16, inline_ok);
        ASSERT_TRUE(qx_xdr_pmap(&out.x, &p));
        EXPECT_EQ(out.written(), units({100005, 1, 6, 2049}));
        MemStream in(out.written(), inline_ok);
        pmap back{};
        ASSERT_TRUE(qx_xdr_pmap(&in.x, &back));
        EXPECT_EQ(back.pm_port, 2049u);
        EXPECT_EQ(back.pm_prot, 6u);
        // Three units are 12 bytes where a mapping takes 16.
        MemStream short_in(units({1, 2, 3}), inline_ok);
        EXPECT_FALSE(qx_xdr_pmap(&short_in.x, &back));
    }
}

TEST(RpcbProt, ListsRoundTripAndFreeIteratively) {
    // Long enough that a recursive walk would need a deep stack.
    const uint32_t n = QX_RPCB_LIST_MAX;
    MemStream in(pmap_wire(n));
    pmaplist *head = nullptr;
    ASSERT_TRUE(xdr_pmaplist_ptr(&in.x, &head));
    EXPECT_EQ(length(head), n);
    EXPECT_EQ(head->pml_map.pm_prog, 100000u);
    EXPECT_EQ(head->pml_next->pml_map.pm_prog, 100001u);
    // The stream has exactly the size of the expected bytes, so a list encoded even one unit
    // longer would fail.
    MemStream out(XDR_ENCODE, pmap_wire(n).size());
    // Decoding went through xdr_pmaplist_ptr and encoding goes through qx_xdr_pmaplist: the two
    // must agree on one wire form.
    ASSERT_TRUE(qx_xdr_pmaplist(&out.x, &head));
    EXPECT_EQ(out.written(), pmap_wire(n));
    slxdr_free(nullptr, qx__proc(xdr_pmaplist_ptr), &head);
    EXPECT_EQ(head, nullptr);

    MemStream empty(units({0}));
    ASSERT_TRUE(xdr_pmaplist_ptr(&empty.x, &head));
    EXPECT_EQ(head, nullptr);
}

TEST(RpcbProt, ListDecodingFailsWholeAndLeavesNothing) {
    // Each wire starts with entries that decode well, so a failure comes when nodes already exist.
    // The last one has two whole entries, then a flag and only two of the four units of a mapping.
    struct Case {
        const char *name;
        Bytes wire;
    } cases[] = {
        {"one entry past the limit", pmap_wire(QX_RPCB_LIST_MAX + 1)},
        {"no end flag", pmap_wire(3, false)},
        {"an element cut short", pmap_wire(2, false) + units({1, 7, 7})},
    };
    for (const Case &c : cases) {
        MemStream in(c.wire);
        pmaplist *head = nullptr;
        EXPECT_FALSE(xdr_pmaplist_ptr(&in.x, &head)) << c.name;
        // The nodes built before the failure are released by the decoder, and the caller is left
        // with null rather than a partial list.
        EXPECT_EQ(head, nullptr) << c.name;
    }
}

TEST(RpcbProt, ListTextsShareOneBudget) {
    // Entries whose texts together just fit, and one byte more.
    const std::string big(QX_RPCB_LIST_TEXT_MAX / 4, 'x');
    auto wire = [&](size_t extra) {
        Bytes b;
        for (int i = 0; i < 4; ++i)
            b = b + units({1}) +
                rpcb_bytes(1, 2, i == 3 ? big.substr(0, big.size() - 2) : big,
                           std::string(i == 3 ? 2 + extra : 0, 'a'), "");
        return b + units({0});
    };
    for (size_t extra : {size_t{0}, size_t{1}}) {
        MemStream in(wire(extra));
        rpcblist *head = nullptr;
        EXPECT_EQ(xdr_rpcblist_ptr(&in.x, &head), extra == 0 ? 1 : 0) << extra;
        EXPECT_EQ(head != nullptr, extra == 0);
        // In the refused pass head is null and there is nothing to release.
        slxdr_free(nullptr, qx__proc(xdr_rpcblist), &head);
    }
    // A claimed length far beyond the stream fails before anything is made.
    MemStream lie(units({1, 1, 2, 0x7FFFFFFF}));
    rpcblist *head = nullptr;
    qx__alloc_limit(1); // the node; the text would be the second allocation
    EXPECT_FALSE(xdr_rpcblist_ptr(&lie.x, &head));
    // -1 lifts the limit. Left in place, it would go on refusing allocations after this test.
    qx__alloc_limit(-1);
    EXPECT_EQ(head, nullptr);
}

TEST(RpcbProt, EntryListDecodesEveryField) {
    Bytes wire = units({1}) + xdr_text("127.0.0.1.8.1") + xdr_text("tcp") + units({3}) +
                 xdr_text("inet") + xdr_text("tcp") + units({0});
    MemStream in(wire);
    rpcb_entry_list *list = nullptr;
    ASSERT_TRUE(xdr_rpcb_entry_list_ptr(&in.x, &list));
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->rpcb_entry_map.r_maddr, "127.0.0.1.8.1");
    EXPECT_EQ(list->rpcb_entry_map.r_nc_semantics, 3u);
    EXPECT_STREQ(list->rpcb_entry_map.r_nc_proto, "tcp");
    EXPECT_EQ(list->rpcb_entry_next, nullptr);
    // Encoding back into a stream of the same size also covers the fields not compared above, the
    // netid and the protocol family.
    MemStream out(XDR_ENCODE, wire.size());
    ASSERT_TRUE(xdr_rpcb_entry_list_ptr(&out.x, &list));
    EXPECT_EQ(out.written(), wire);
    slxdr_free(nullptr, qx__proc(xdr_rpcb_entry_list_ptr), &list);
}

TEST(RpcbProt, FailedAllocationsLeaveNoList) {
    Bytes wire = units({1}) + rpcb_bytes(1, 2, "udp", "0.0.0.0.0.111", "superuser") + units({1}) +
                 rpcb_bytes(3, 4, "tcp", "0.0.0.0.0.111", "superuser") + units({0});
    // n is the number of allocations granted. Each entry takes one node and three texts, so n = 0
    // to 7 fails at a different point each time and n = 8 is the first to succeed.
    for (long n = 0;; ++n) {
        MemStream in(wire);
        rpcblist *head = nullptr;
        qx__alloc_limit(n);
        bool_t ok = xdr_rpcblist_ptr(&in.x, &head);
        qx__alloc_limit(-1);
        if (!ok) {
            EXPECT_EQ(head, nullptr) << n;
            continue;
        }
        EXPECT_EQ(n, 8) << "two nodes and six texts";
        slxdr_free(nullptr, qx__proc(xdr_rpcblist_ptr), &head);
        break;
    }
}

TEST(RpcbProt, NetbufIsBoundedByItsMaxlenAndTheCallersBuffer) {
    struct Case {
        const char *name;
        Bytes wire;
        // On the wire a netbuf is maxlen, length and bytes. A caller's buffer keeps its own
        // maxlen: 8 stays 8 although the peer says 16, and 8 bytes do not go into a buffer of 4.
        int32_t caller_max; // -1: decode into a new buffer
        bool ok;
        int32_t len, maxlen;
    } cases[] = {
        {"new buffer exactly as long as its bytes", units({16, 4, 0x01020304}), -1, true, 4, 4},
        {"more bytes than the peer's maxlen", units({2, 4, 0x01020304}), -1, false, 0, 0},
        {"caller's buffer holds it", units({16, 4, 0x01020304}), 8, true, 4, 8},
        {"caller's buffer too small", units({16, 8, 1, 2}), 4, false, 0, 4},
    };
    for (const Case &c : cases) {
        char mine[8] = {};
        netbuf nb{};
        if (c.caller_max >= 0) nb = {c.caller_max, 0, mine};
        MemStream in(c.wire);
        EXPECT_EQ(xdr_netbuf(&in.x, &nb), c.ok ? 1 : 0) << c.name;
        if (c.ok) {
            EXPECT_EQ(nb.len, c.len) << c.name;
            EXPECT_EQ(nb.maxlen, c.maxlen) << c.name;
            EXPECT_EQ(std::memcmp(nb.buf, "\x01\x02\x03\x04", 4), 0) << c.name;
        }
        // The free pass releases nb.buf, so it must not be given the array on the stack.
        if (nb.buf != mine) slxdr_free(nullptr, qx__proc(xdr_netbuf), &nb);
    }
    char addr[16] = {2, 0, 0, 111};
    netbuf nb = {16, 16, addr};
    MemStream out(XDR_ENCODE, 24);
    ASSERT_TRUE(xdr_netbuf(&out.x, &nb));
    // 4 + 4 + 16 bytes fill the stream of 24. The address bytes 2, 0, 0, 111 read as the unit
    // 0x0200006F.
    EXPECT_EQ(out.written(), units({16, 16, 0x0200006F, 0, 0, 0}));
}

TEST(RpcbProt, IndirectCallArgumentsCarryTheirLength) {
    int32_t arg[2] = {7, 8};
    auto two_ints = [](XDR *x, void *p) -> bool_t {
        auto *v = static_cast<int32_t *>(p);
        return qx_xdr_int(x, v) && qx_xdr_int(x, v + 1);
    };
    for (bool inline_ok : {true, false}) {
        // arglen goes in as 0. The length stands before the arguments on the wire but follows from
        // what two_ints writes, here 8 bytes, and the encoder stores it in the structure too.
        rpcb_rmtcallargs a = {100099, 2, 5, 0, arg, two_ints};
        MemStream out(XDR_ENCODE, 64, inline_ok);
        ASSERT_TRUE(xdr_rpcb_rmtcallargs(&out.x, &a));
        EXPECT_EQ(out.written(), units({100099, 2, 5, 8, 7, 8}));
        EXPECT_EQ(a.arglen, 8u);
        rmtcallargs p = {100099, 2, 5, 0, arg, two_ints};
        MemStream pout(XDR_ENCODE, 64, inline_ok);
        ASSERT_TRUE(xdr_rmtcallargs(&pout.x, &p));
        EXPECT_EQ(pout.written(), out.written());
    }
    rpcb_rmtcallargs a = {1, 2, 3, 0, arg, two_ints};
    // 20 bytes hold the four leading units and the first int; the second has no room.
    MemStream tight(XDR_ENCODE, 20);
    EXPECT_FALSE(xdr_rpcb_rmtcallargs(&tight.x, &a)) << "arguments that do not fit";

    int32_t res[2] = {};
    // The null address is allocated by the decoder, while the results go into the caller's res.
    // That is why only the address is freed below.
    rpcb_rmtcallres r = {nullptr, 0, res, two_ints};
    MemStream in(xdr_text("127.0.0.1.4.1") + units({8, 5, 6}));
    ASSERT_TRUE(xdr_rpcb_rmtcallres(&in.x, &r));
    EXPECT_STREQ(r.addr, "127.0.0.1.4.1");
    EXPECT_EQ(r.resultslen, 8u);
    EXPECT_EQ(res[1], 6);
    qx__free(r.addr);
    rmtcallres pr = {0, 0, res, two_ints};
    MemStream pin(units({2049, 8, 9, 10}));
    ASSERT_TRUE(xdr_rmtcallres(&pin.x, &pr));
    EXPECT_EQ(pr.port, 2049u);
    EXPECT_EQ(res[0], 9);
}
