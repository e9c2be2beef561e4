// Name to address: the rpcbind service of a host as one IPv4 address, the
// name-to-address codes and their texts. Only names /etc/hosts answers and
// numeric addresses are looked up.
#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

#include "select_fixture.h"

namespace {

struct Lookup {
    int code;
    nd_addrlist *result = nullptr;
};

// Looks up through the "udp" entry, so the answer is an IPv4 address. The result starts as null,
// which lets a caller see whether a failed call has written to it. On success the caller owns the
// list and passes it to slnetdir_free.
Lookup get(SLRPC *inst, const char *host, const char *serv) {
    nd_hostserv hs{const_cast<char *>(host), const_cast<char *>(serv)};
    Lookup l;
    l.code = slnetdir_getbyname(inst, slgetnetconfigent(inst, "udp"), &hs, &l.result);
    return l;
}

// Checks the one-block layout and returns the address in dotted form.
std::string address_of(const nd_addrlist *list) {
    // The checks here are non-fatal because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(list->n_cnt, 1);
    const netbuf *nb = list->n_addrs;
    // List, netbuf and socket address lie in one block, each pointer leading to a later part of
    // it. That is why a single slnetdir_free releases everything and the parts must not be freed
    // on their own.
    EXPECT_EQ(reinterpret_cast<const char *>(nb),
              reinterpret_cast<const char *>(list) + offsetof(qx__addrlist_block, nb));
    EXPECT_EQ(nb->maxlen, 16);
    EXPECT_EQ(nb->len, 16);
    EXPECT_EQ(nb->buf, reinterpret_cast<const char *>(list) + offsetof(qx__addrlist_block, sin));
    const auto *bytes = reinterpret_cast<const unsigned char *>(nb->buf);
    // The two fields are read byte by byte because their orders differ: the family has its low
    // byte first, the port its high byte first, so port 111 is the bytes 0 and 111.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, AF_INET) << "family in host order";
    EXPECT_EQ(bytes[2] << 8 | bytes[3], 111) << "port in network order";
    // Of the 16 bytes, family and port take 0 to 3 and the address 4 to 7; the padding from 8 on
    // has to be cleared.
    for (int k = 8; k < 16; ++k)
        EXPECT_EQ(bytes[k], 0) << k;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, bytes + 4, text, sizeof text);
    return text;
}

std::string host_name() {
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even if it
    // is cut.
    char name[256] = {};
    EXPECT_EQ(gethostname(name, sizeof name - 1), 0);
    return name;
}

} // namespace

TEST(Netdir, RpcbindOfAHostIsOneAddressOnPort111) {
    struct Case {
        const char *host;
        const char *address;
    };
    Instance i;
    std::string self = host_name();
    // The case for the machine's own name passes only where that name resolves to 127.0.0.1. The
    // last host is a backslash followed by the digit 3, and it has to succeed with the broadcast
    // address.
    for (const Case &c : {Case{"localhost", "127.0.0.1"}, Case{self.c_str(), "127.0.0.1"},
                          Case{"127.0.0.2", "127.0.0.2"}, Case{"10.20.30.40", "10.20.30.40"},
                          Case{"\\3", "255.255.255.255"}}) {
        // The odd starting value shows that success stores ND_OK as well and does not just leave
        // an earlier code in place.
        i.inst->nderror = -7;
        Lookup l = get(i.inst, c.host, "rpcbind");
        ASSERT_EQ(l.code, ND_OK) << c.host;
        EXPECT_EQ(i.inst->nderror, ND_OK);
        EXPECT_EQ(address_of(l.result), c.address) << c.host;
        slnetdir_free(i.inst, l.result);
    }
}

TEST(Netdir, FailuresAreCodesWithTexts) {
    struct Case {
        const char *host;
        const char *serv;
        int code;
        const char *text;
    };
    Instance i;
    for (const Case &c : {Case{"localhost", "echo", ND_NOSERV, "No such service"},
                          Case{"localhost", "RPCBIND", ND_NOSERV, "No such service"},
                          Case{"localhost", "", ND_NOSERV, "No such service"},
                          Case{"localhost", nullptr, ND_NOSERV, "No such service"},
                          Case{nullptr, "rpcbind", ND_NOHOST, "No such hostname"},
                          // A numeric name that is no address: no host (not the
                          // broadcast address that the conversion reports).
                          Case{"1.2.3.4.5", "rpcbind", ND_NOHOST, "No such hostname"},
                          Case{"300.1.1.1", "rpcbind", ND_NOHOST, "No such hostname"}}) {
        // A marker that is compared but not dereferenced. Unlike null, it also reveals a failing
        // call that clears the caller's pointer.
        auto *untouched = reinterpret_cast<nd_addrlist *>(0x1);
        nd_hostserv hs{const_cast<char *>(c.host), const_cast<char *>(c.serv)};
        nd_addrlist *result = untouched;
        // The transport entry is null here, so these failures are decided from host and service
        // alone.
        EXPECT_EQ(slnetdir_getbyname(i.inst, nullptr, &hs, &result), c.code) << c.host;
        EXPECT_EQ(result, untouched);
        EXPECT_EQ(i.inst->nderror, c.code);
        EXPECT_STREQ(slnetdir_sperror(i.inst), c.text);
    }
}

TEST(Netdir, NullArgumentsAreCodes) {
    Instance i;
    nd_hostserv hs{const_cast<char *>("localhost"), const_cast<char *>("rpcbind")};
    // Host/service pair and result pointer are both missing, and the answer is ND_NOSERV: the
    // missing service is reported ahead of the missing result. With a valid pair, the null result
    // pointer gives ND_SYSTEM.
    EXPECT_EQ(slnetdir_getbyname(i.inst, nullptr, nullptr, nullptr), ND_NOSERV);
    EXPECT_EQ(slnetdir_getbyname(i.inst, nullptr, &hs, nullptr), ND_SYSTEM);
    EXPECT_EQ(i.inst->nderror, ND_SYSTEM);
    nd_addrlist *result = nullptr;
    // Without an instance the look-up still works and there is no nderror to set; the list is then
    // released with a null instance too.
    EXPECT_EQ(slnetdir_getbyname(nullptr, nullptr, &hs, &result), ND_OK);
    slnetdir_free(nullptr, result);
    slnetdir_free(i.inst, nullptr);
}

TEST(Netdir, RefusedAllocationIsASystemCode) {
    Instance i;
    // The callback returns false for a run that was refused memory and true for one that
    // completed. The count of 1 expected below matches the one-block layout of the result.
    long needed = sweep_allocations([&] {
        Lookup l = get(i.inst, "localhost", "rpcbind");
        if (l.code != ND_OK) {
            EXPECT_EQ(l.code, ND_SYSTEM);
            EXPECT_EQ(l.result, nullptr);
            return false;
        }
        slnetdir_free(i.inst, l.result);
        return true;
    });
    EXPECT_EQ(needed, 1);
}

TEST(Netdir, TextsOfTheCodes) {
    struct Case {
        int32_t code;
        const char *text;
    };
    Instance i;
    for (const Case &c :
         {Case{0, "Unknown error"}, Case{1, "No such hostname"}, Case{2, "No such service"},
          Case{3, "Unknown error"}, Case{6, "Unknown option"}, Case{9, "Unknown error"},
          Case{-1, "Unknown error"}}) {
        // The code is written straight into the instance, since slnetdir_sperror builds its answer
        // from nderror alone. Codes without a text of their own, such as 3 and 9, share the answer
        // for 0.
        i.inst->nderror = c.code;
        EXPECT_STREQ(slnetdir_sperror(i.inst), c.text) << c.code;
    }
    EXPECT_STREQ(slnetdir_sperror(nullptr), "Unknown error");
}

TEST(Netdir, OnlyTheBroadcastOptionIsKnown) {
    Instance i;
    // A code left by an earlier failure has to survive the accepted option: success returns 0
    // without resetting nderror, unlike a successful look-up.
    i.inst->nderror = ND_NOSERV;
    EXPECT_EQ(slnetdir_options(i.inst, nullptr, ND_SET_BROADCAST, 0, nullptr), 0);
    EXPECT_EQ(i.inst->nderror, ND_NOSERV) << "left alone";
    for (int option : {2, 0, -1, 7}) {
        i.inst->nderror = 0;
        EXPECT_EQ(slnetdir_options(i.inst, nullptr, option, 0, nullptr), ND_NOCTRL) << option;
        EXPECT_EQ(i.inst->nderror, ND_NOCTRL);
    }
    EXPECT_STREQ(slnetdir_sperror(i.inst), "Unknown option");
    EXPECT_EQ(slnetdir_options(nullptr, nullptr, 2, 0, nullptr), ND_NOCTRL);
}

TEST(Netdir, Ipv6EntriesGetIpv6Addresses) {
    Instance i;
    for (const char *netid : {"tcp6", "udp6"}) {
        nd_hostserv hs{const_cast<char *>("::1"), const_cast<char *>("rpcbind")};
        nd_addrlist *list = nullptr;
        ASSERT_EQ(slnetdir_getbyname(i.inst, slgetnetconfigent(i.inst, netid), &hs, &list), ND_OK);
        EXPECT_EQ(list->n_cnt, 1);
        const netbuf *nb = list->n_addrs;
        // IPv6 results use a block type of their own, because the socket address grows from 16 to
        // 28 bytes and the offsets differ from the IPv4 block.
        EXPECT_EQ(reinterpret_cast<const char *>(nb),
                  reinterpret_cast<const char *>(list) + offsetof(qx__addrlist6_block, nb));
        EXPECT_EQ(nb->maxlen, 28);
        EXPECT_EQ(nb->len, 28);
        // Copying into a local gives a properly typed and aligned sockaddr_in6, whatever the
        // alignment of the character buffer.
        sockaddr_in6 a;
        std::memcpy(&a, nb->buf, sizeof a);
        EXPECT_EQ(a.sin6_family, AF_INET6);
        EXPECT_EQ(ntohs(a.sin6_port), 111);
        EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&a.sin6_addr));
        EXPECT_EQ(a.sin6_flowinfo, 0u);
        EXPECT_EQ(a.sin6_scope_id, 0u);
        slnetdir_free(i.inst, list);
    }
    // Numeric IPv4 text is no IPv6 host, and an IPv4 entry takes no IPv6 text.
    for (const auto &[netid, host] : {std::pair{"tcp6", "127.0.0.1"}, std::pair{"udp", "::1"}}) {
        // Both hosts are valid addresses, but of the other family. The entry decides the family,
        // and no conversion such as an IPv4-mapped address is made.
        nd_hostserv hs{const_cast<char *>(host), const_cast<char *>("rpcbind")};
        nd_addrlist *list = nullptr;
        EXPECT_EQ(slnetdir_getbyname(i.inst, slgetnetconfigent(i.inst, netid), &hs, &list),
                  ND_NOHOST)
            << netid << " " << host;
    }
    nd_hostserv hs{const_cast<char *>("::1"), const_cast<char *>("rpcbind")};
    nd_addrlist *list = nullptr;
    // With limit 0 the first allocation is refused, so the IPv6 path has to report ND_SYSTEM and
    // leave the list null. The limit is lifted before the checks so that it does not reach later
    // code.
    qx__alloc_limit(0);
    int code = slnetdir_getbyname(i.inst, slgetnetconfigent(i.inst, "udp6"), &hs, &list);
    qx__alloc_limit(-1);
    EXPECT_EQ(code, ND_SYSTEM);
    EXPECT_EQ(list, nullptr);
}
