// NETPATH passes and transport-type selection. Every case sets or removes
// NETPATH first; under ctest each case also runs in a process of its own.
#include <cerrno>

#include "select_fixture.h"

namespace {

// Opens a handle, collects the netids until null comes back, and closes the handle again. NETPATH
// must be set before the call, because the handle takes its value on opening.
Netids netpath_pass(SLRPC *inst) {
    Netids out;
    netpath_handle *h = slsetnetpath(inst);
    EXPECT_NE(h, nullptr);
    // A plain return follows the non-fatal check, since a fatal assertion is not possible in a
    // function with a result; the loop below needs a real handle.
    if (h == nullptr) return out;
    while (netconfig *nc = slgetnetpath(inst, h))
        out.push_back(nc->nc_netid);
    EXPECT_EQ(slgetnetpath(inst, h), nullptr) << "an exhausted handle stays exhausted";
    EXPECT_EQ(slendnetpath(inst, h), 0);
    return out;
}

struct NetpathCase {
    const char *label;
    const char *netpath; // null: not set
    Netids expected;
};

// GoogleTest finds this overload by argument type and prints the label instead of the raw bytes of
// the case.
void PrintTo(const NetpathCase &c, std::ostream *os) { *os << c.label; }
// The label becomes part of the test name, so it has to be unique within the suite and made of
// letters, digits and underscores.
std::string label_of(const ::testing::TestParamInfo<NetpathCase> &info) { return info.param.label; }

} // namespace

class Netpath : public ::testing::TestWithParam<NetpathCase> {};

TEST_P(Netpath, YieldsTheNamedTransports) {
    const NetpathCase &c = GetParam();
    set_netpath(c.netpath);
    Instance i;
    EXPECT_EQ(netpath_pass(i.inst), c.expected);
}

// An unset NETPATH yields the visible entries, an empty one yields nothing. Escapes are undone
// before the look-up: tcp\:udp becomes the single unknown name "tcp:udp" and gives no entry, while
// in udp\\:tcp the backslash escapes its neighbour, the colon still separates, and only "tcp" is
// found after the unknown "udp\". IPv6 entries are reached when named, though they are not
// visible.
INSTANTIATE_TEST_SUITE_P(
    Cases, Netpath,
    ::testing::Values(NetpathCase{"Unset", nullptr, {"tcp", "udp", "loopback"}},
                      NetpathCase{"Empty", "", {}},
                      NetpathCase{"UnknownSkipped", "udp:bogus:tcp", {"udp", "tcp"}},
                      NetpathCase{"TrailingColon", "tcp:", {"tcp"}},
                      NetpathCase{"EmptyTokens", "::loopback::udp", {"loopback", "udp"}},
                      NetpathCase{"Repeated", "udp:udp", {"udp", "udp"}},
                      NetpathCase{"CaseMatters", "TCP:udp", {"udp"}},
                      NetpathCase{"EscapedLetters", "\\t\\c\\p:lo\\opback", {"tcp", "loopback"}},
                      NetpathCase{"EscapedColonJoins", "tcp\\:udp", {}},
                      NetpathCase{"EscapedBackslashSplits", "udp\\\\:tcp", {"tcp"}},
                      NetpathCase{"OnlyColons", ":::", {}},
                      NetpathCase{"NamesIpv6", "tcp6:udp6:tcp", {"tcp6", "udp6", "tcp"}}),
    label_of);

TEST(NetpathToken, CutsAtUnescapedColonsAndUndoesEscapes) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
        bool ends_at_terminator; // the last token was followed by a colon
    };
    // A backslash makes the next character literal and disappears, so x\yz gives "xyz". With
    // nothing after it, as in trail\, it stays.
    for (const Case &c : {Case{"a:b", {"a", "b"}, false}, Case{"a\\:b:c", {"a:b", "c"}, false},
                          Case{"a\\:b\\:c", {"a:b:c"}, false}, Case{"\\:x", {":x"}, false},
                          Case{"a\\\\:b", {"a\\", "b"}, false}, Case{"x\\yz", {"xyz"}, false},
                          Case{"x\\\\y", {"x\\y"}, false}, Case{"trail\\", {"trail\\"}, false},
                          Case{"tcp:", {"tcp"}, true}, Case{"", {""}, false}}) {
        // The tokenizer gets a writable copy because it ends tokens and removes escapes in the
        // text itself; a string literal must not be modified.
        std::string copy = c.text;
        char *pos = copy.data();
        std::vector<std::string> got;
        bool at_end = false;
        while (pos != nullptr) {
            got.emplace_back(qx__netpath_token(&pos));
            // After the last token the position is either null or, if a colon followed, at the
            // terminator. "tcp:" therefore stops here with one token. The empty text is handed
            // over once before this check, gives one empty token and leaves null.
            if (pos != nullptr && *pos == '\0') {
                at_end = true;
                break;
            }
        }
        EXPECT_EQ(got, c.tokens) << c.text;
        EXPECT_EQ(at_end, c.ends_at_terminator) << c.text;
    }
}

TEST(NetpathHandle, ReadOnceWhenTheHandleIsOpened) {
    set_netpath("udp");
    Instance i;
    netpath_handle *h = slsetnetpath(i.inst);
    ASSERT_NE(h, nullptr);
    // The change comes after opening but before the first read, so a handle that read NETPATH
    // lazily would yield "tcp" here.
    set_netpath("tcp");
    netconfig *nc = slgetnetpath(i.inst, h);
    ASSERT_NE(nc, nullptr);
    EXPECT_STREQ(nc->nc_netid, "udp");
    slendnetpath(i.inst, h);
    EXPECT_EQ(netpath_pass(i.inst), Netids{"tcp"});
}

TEST(NetpathHandle, InvalidHandlesAreRefusedWithEinval) {
    Instance i;
    errno = 0;
    EXPECT_EQ(slgetnetpath(i.inst, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(slendnetpath(i.inst, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);

    // The forged handle has a wrong validity mark but a real cursor, so any use of it despite the
    // mark would show as a moved index.
    netpath_handle forged{};
    forged.valid = 0xBEEF;
    forged.cursor = slsetnetconfig(i.inst);
    errno = 0;
    EXPECT_EQ(slgetnetpath(i.inst, &forged), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(slendnetpath(i.inst, &forged), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(forged.cursor->index, 0) << "an invalid handle is not touched";
    // The refused slendnetpath released nothing, so the cursor has to be closed directly. The
    // handle itself is a local and is not freed.
    slendnetconfig(i.inst, forged.cursor);
}

TEST(NetpathHandle, RefusedAllocationsGiveNoHandle) {
    // The cast gives both elements the type const char *; nullptr beside a string literal would
    // leave the list without a common type.
    for (const char *value : {static_cast<const char *>(nullptr), "udp:tcp"}) {
        set_netpath(value);
        Instance i;
        long needed = sweep_allocations([&] {
            netpath_handle *h = slsetnetpath(i.inst);
            if (h == nullptr) return false;
            // The limit is lifted once a handle exists, so that only its creation is measured and
            // the steps below cannot be refused memory.
            qx__alloc_limit(-1);
            EXPECT_NE(slgetnetpath(i.inst, h), nullptr);
            slendnetpath(i.inst, h);
            return true;
        });
        // An unset NETPATH needs the handle and its cursor; a set one also needs a private copy of
        // the text, which makes 3.
        EXPECT_EQ(needed, value == nullptr ? 2 : 3) << "handle, cursor and the copy";
    }
}

namespace {

struct NettypeCase {
    const char *label;
    const char *netpath; // null: not set
    const char *nettype;
    // Separate from the expected list, because a known type that matches nothing still gets a
    // handle with an empty pass, whereas an unknown type gets null.
    bool handle; // a handle is made
    Netids expected;
};

void PrintTo(const NettypeCase &c, std::ostream *os) { *os << c.label; }
std::string nettype_label(const ::testing::TestParamInfo<NettypeCase> &info) {
    return info.param.label;
}

} // namespace

class Nettype : public ::testing::TestWithParam<NettypeCase> {};

TEST_P(Nettype, SelectsTheAcceptedEntries) {
    const NettypeCase &c = GetParam();
    set_netpath(c.netpath);
    Instance i;
    nettype_handle *h = __rpc_setconf(i.inst, c.nettype);
    // Compares whether a handle was made with whether one is expected. The return after it then
    // covers the rejected types, which have nothing to read or close.
    ASSERT_EQ(h != nullptr, c.handle);
    if (h == nullptr) return;
    Netids got;
    while (netconfig *nc = __rpc_getconf(i.inst, h))
        got.push_back(nc->nc_netid);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(__rpc_getconf(i.inst, h), nullptr);
    __rpc_endconf(i.inst, h);
}

// Both lists are in database order, which counts because the results are compared as sequences.
// The IPv6 entries are missing as they are not visible.
const Netids all = {"tcp", "udp", "loopback"};
const Netids datagrams = {"udp", "loopback"};

// Types match in any case, unlike the names inside NETPATH, but only as whole words: "tc" and
// "tcp66" are refused. The "_n" types filter the NETPATH pass and keep its order, so
// "loopback:tcp:udp" with "datagram_n" gives loopback, then udp. "visible" and the protocol names
// ignore NETPATH. "loopback" is a netid but not an accepted type.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nettype,
    ::testing::Values(
        NettypeCase{"Netpath", nullptr, "netpath", true, all},
        NettypeCase{"NullIsNetpath", nullptr, nullptr, true, all},
        NettypeCase{"EmptyIsNetpath", nullptr, "", true, all},
        NettypeCase{"NetpathUpper", nullptr, "NETPATH", true, all},
        NettypeCase{"Visible", nullptr, "visible", true, all},
        NettypeCase{"CircuitV", nullptr, "circuit_v", true, {"tcp"}},
        NettypeCase{"DatagramV", nullptr, "datagram_v", true, datagrams},
        NettypeCase{"CircuitN", nullptr, "circuit_n", true, {"tcp"}},
        NettypeCase{"DatagramN", nullptr, "datagram_n", true, datagrams},
        NettypeCase{"Tcp", nullptr, "tcp", true, {"tcp"}},
        NettypeCase{"TcpUpper", nullptr, "TCP", true, {"tcp"}},
        NettypeCase{"UdpMixed", nullptr, "uDp", true, {"udp"}},
        NettypeCase{"Sctp", nullptr, "sctp", false, {}},
        NettypeCase{"Prefix", nullptr, "tc", false, {}},
        NettypeCase{"Longer", nullptr, "tcp66", false, {}},
        NettypeCase{"Tcp6", nullptr, "tcp6", true, {"tcp6"}},
        NettypeCase{"Udp6Upper", nullptr, "UDP6", true, {"udp6"}},
        NettypeCase{"Tcp6IgnoresNetpath", "udp", "tcp6", true, {"tcp6"}},
        NettypeCase{"CircuitNIpv6", "udp6:tcp6:tcp", "circuit_n", true, {"tcp6", "tcp"}},
        NettypeCase{"DatagramNIpv6", "udp6:tcp6:udp", "datagram_n", true, {"udp6", "udp"}},
        NettypeCase{"Loopback", nullptr, "loopback", false, {}},
        NettypeCase{
            "NetpathOrder", "loopback:tcp:udp", "netpath", true, {"loopback", "tcp", "udp"}},
        NettypeCase{"NetpathUnknownSkipped", "udp:bogus:tcp", nullptr, true, {"udp", "tcp"}},
        NettypeCase{
            "DatagramNFollowsNetpath", "loopback:tcp:udp", "datagram_n", true, {"loopback", "udp"}},
        NettypeCase{"CircuitNWithoutCircuits", "udp:loopback", "circuit_n", true, {}},
        NettypeCase{"DatagramNEmptyNetpath", "", "datagram_n", true, {}},
        NettypeCase{"VisibleIgnoresNetpath", "", "visible", true, all},
        NettypeCase{"TcpIgnoresNetpath", "udp", "tcp", true, {"tcp"}}),
    nettype_label);

TEST(NettypeHandle, NullHandlesAreHarmless) {
    Instance i;
    // In contrast to the NETPATH calls, the null handle is only checked for a null answer here,
    // not for an errno value.
    EXPECT_EQ(__rpc_getconf(i.inst, nullptr), nullptr);
    __rpc_endconf(i.inst, nullptr);
}

TEST(NettypeHandle, RefusedAllocationsGiveNoHandle) {
    // The two types cover both sources of entries, the NETPATH pass and the visible database, each
    // with NETPATH unset and set. The number of allocations is not compared; what counts is that
    // each refusal ends in a null handle.
    for (const char *nettype : {"netpath", "visible"}) {
        for (const char *value : {static_cast<const char *>(nullptr), "udp"}) {
            set_netpath(value);
            Instance i;
            sweep_allocations([&] {
                nettype_handle *h = __rpc_setconf(i.inst, nettype);
                if (h == nullptr) return false;
                qx__alloc_limit(-1);
                // Both types have at least one entry for either value of NETPATH, so null here
                // would mean that a handle was returned half built.
                EXPECT_NE(__rpc_getconf(i.inst, h), nullptr) << nettype;
                __rpc_endconf(i.inst, h);
                return true;
            });
        }
    }
}
