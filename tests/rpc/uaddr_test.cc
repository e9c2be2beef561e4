// Universal addresses: text to transport address and back.
#include <arpa/inet.h>
#include <cstring>

#include "select_fixture.h"

namespace {

// nb.buf points at the sin member of the same object, so a copied or moved Taddr would still refer
// to the source's address. Build it in place and keep it alive for as long as nb is used.
struct Taddr {
    sockaddr_in sin{};
    netbuf nb{};
    // maxlen sets both length fields and nothing else. The storage behind them is a whole
    // sockaddr_in, so a test can announce fewer bytes than are really there.
    Taddr(const char *address, uint16_t port, int32_t maxlen = 16) {
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        inet_pton(AF_INET, address, &sin.sin_addr);
        nb.maxlen = maxlen;
        nb.len = maxlen;
        nb.buf = reinterpret_cast<char *>(&sin);
    }
};

std::string dotted(const sockaddr_in &sin) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
    return text;
}

} // namespace

TEST(Uaddr, TextToAddress) {
    struct Case {
        const char *uaddr;
        const char *address;
        unsigned port;
    };
    Instance i;
    // The last two numbers are the high and low byte of the port: 4.5 gives 4 * 256 + 5 = 1029. In
    // the last row the first number is 10^20 - 1; 10^20 is a multiple of 256, so its low byte is
    // 255. Clamping to an all-ones maximum would give 255 as well.
    for (const Case &c :
         {Case{"10.1.2.3.4.5", "10.1.2.3", 1029}, Case{"127.0.0.1.0.111", "127.0.0.1", 111},
          Case{"0.0.0.0.0.0", "0.0.0.0", 0},
          Case{"255.255.255.255.255.255", "255.255.255.255", 65535},
          Case{"010.001.2.3.0.007", "10.1.2.3", 7},
          // Numbers keep their low eight bits.
          Case{"256.257.2.3.256.511", "0.1.2.3", 255},
          Case{"99999999999999999999.1.2.3.4.5", "255.1.2.3", 1029}}) {
        netbuf *nb = sluaddr2taddr(i.inst, nullptr, c.uaddr);
        ASSERT_NE(nb, nullptr) << c.uaddr;
        EXPECT_EQ(nb->maxlen, 16);
        EXPECT_EQ(nb->len, 16);
        // The address must sit in the same block as the netbuf, at the offset of sin, which is why
        // one slnetdir_free per result is enough.
        EXPECT_EQ(nb->buf, reinterpret_cast<char *>(nb) + offsetof(qx__taddr_block, sin))
            << "one block";
        // Copying the bytes out avoids reading a char buffer through a sockaddr_in pointer, with
        // its alignment and aliasing rules.
        sockaddr_in sin;
        std::memcpy(&sin, nb->buf, sizeof sin);
        EXPECT_EQ(sin.sin_family, AF_INET);
        EXPECT_EQ(dotted(sin), c.address) << c.uaddr;
        EXPECT_EQ(ntohs(sin.sin_port), c.port) << c.uaddr;
        // The padding has to be zero too, because ConversionsAreInverses compares all 16 bytes.
        EXPECT_EQ(std::memcmp(sin.sin_zero, "\0\0\0\0\0\0\0\0", 8), 0);
        slnetdir_free(i.inst, nb);
    }
}

TEST(Uaddr, MalformedTextGivesNoAddress) {
    Instance i;
    // Exactly six unsigned decimal numbers with single dots between them are accepted. A sign, a
    // space, an empty part, a hex prefix or anything after the sixth number refuses the whole
    // text.
    for (const char *bad :
         {"10.1.2.3.4", "10.1.2.3.4.5.", "10.1.2.3.4.5 ", "10.1.2.3.4.5.6", "", ".1.2.3.4.5",
          "10..2.3.4.5", "+1.2.3.4.5.6", " 1.2.3.4.5.6", "1.2.3.4.5.-6", "1.2.3.4.5.+6",
          "a.b.c.d.e.f", "1.2.3.4.5.6x", "1,2,3,4,5,6", "1.2.3.4.5.0x1", "1.2.3.4..5.6"}) {
        EXPECT_EQ(sluaddr2taddr(i.inst, nullptr, bad), nullptr) << '"' << bad << '"';
    }
    EXPECT_EQ(sluaddr2taddr(i.inst, nullptr, nullptr), nullptr);
}

TEST(Uaddr, AddressToText) {
    struct Case {
        const char *address;
        uint16_t port;
        const char *uaddr;
    };
    Instance i;
    for (const Case &c : {Case{"127.0.0.1", 111, "127.0.0.1.0.111"},
                          Case{"255.255.255.255", 65535, "255.255.255.255.255.255"},
                          Case{"0.0.0.0", 0, "0.0.0.0.0.0"}, Case{"10.1.2.3", 1029, "10.1.2.3.4.5"},
                          Case{"192.168.0.1", 256, "192.168.0.1.1.0"}}) {
        Taddr t(c.address, c.port);
        char *text = sltaddr2uaddr(i.inst, nullptr, &t.nb);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.uaddr);
        // The text belongs to the caller and goes back through free, while a netbuf goes back
        // through slnetdir_free.
        free(text);
    }
    // The longest IPv4 text has 23 characters, so a buffer for it needs 24 bytes with the
    // terminator.
    EXPECT_EQ(std::strlen("255.255.255.255.255.255"), 23u);
}

TEST(Uaddr, ShortOrMissingAddressGivesNoText) {
    Instance i;
    // The address itself is complete, so only the announced length of 8 can cause the refusal. The
    // 15 below is one byte under the accepted 16.
    Taddr small("127.0.0.1", 111, 8);
    EXPECT_EQ(sltaddr2uaddr(i.inst, nullptr, &small.nb), nullptr);
    Taddr fifteen("127.0.0.1", 111, 15);
    EXPECT_EQ(sltaddr2uaddr(i.inst, nullptr, &fifteen.nb), nullptr);
    Taddr no_buffer("127.0.0.1", 111);
    no_buffer.nb.buf = nullptr;
    EXPECT_EQ(sltaddr2uaddr(i.inst, nullptr, &no_buffer.nb), nullptr);
    EXPECT_EQ(sltaddr2uaddr(i.inst, nullptr, nullptr), nullptr);
}

TEST(Uaddr, ConversionsAreInverses) {
    Instance i;
    // These texts are already in the form the library writes. A spelling such as 010 would parse
    // but come back as 10, and the string comparison would fail.
    for (const char *uaddr : {"127.0.0.1.0.111", "1.2.3.4.255.0", "200.100.50.25.12.34"}) {
        netbuf *nb = sluaddr2taddr(i.inst, nullptr, uaddr);
        ASSERT_NE(nb, nullptr);
        char *text = sltaddr2uaddr(i.inst, nullptr, nb);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, uaddr);
        netbuf *again = sluaddr2taddr(i.inst, nullptr, text);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::memcmp(again->buf, nb->buf, 16), 0);
        free(text);
        slnetdir_free(i.inst, nb);
        slnetdir_free(i.inst, again);
    }
}

TEST(Uaddr, RefusedAllocationsGiveNothing) {
    Instance i;
    // The limit starts after the Instance is built, so only the two conversions run under it.
    qx__alloc_limit(0);
    Taddr t("127.0.0.1", 111);
    char *text = sltaddr2uaddr(i.inst, nullptr, &t.nb);
    netbuf *nb = sluaddr2taddr(i.inst, nullptr, "127.0.0.1.0.111");
    // Lifting the limit before the checks keeps it from reaching the Instance's cleanup or later
    // tests, even when a check fails.
    qx__alloc_limit(-1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(nb, nullptr);
}

namespace {

// Like Taddr, this holds a pointer into itself and must not be copied. Flow and scope start at
// zero, which the whole-structure comparisons below rely on.
struct Taddr6 {
    sockaddr_in6 sin6{};
    netbuf nb{};
    Taddr6(const char *address, uint16_t port, int32_t maxlen = 28) {
        sin6.sin6_family = AF_INET6;
        sin6.sin6_port = htons(port);
        inet_pton(AF_INET6, address, &sin6.sin6_addr);
        nb.maxlen = maxlen;
        nb.len = maxlen;
        nb.buf = reinterpret_cast<char *>(&sin6);
    }
};

} // namespace

TEST(Uaddr6, BothDirections) {
    struct Case {
        const char *address; // as inet_pton reads it
        uint16_t port;
        const char *uaddr;
    };
    Instance i;
    // The port is the last two dotted numbers and the address is everything before them, so
    // ::ffff:127.0.0.1.0.111 splits after 127.0.0.1. With two zero runs of equal length, as in
    // 2001:db8:0:0:1:0:0:1, the first is the one shortened.
    for (const Case &c : {Case{"::1", 111, "::1.0.111"}, Case{"::", 0, "::.0.0"},
                          Case{"::", 1025, "::.4.1"}, Case{"fe80::1:2", 65535, "fe80::1:2.255.255"},
                          Case{"2001:db8:0:0:1:0:0:1", 2049, "2001:db8::1:0:0:1.8.1"},
                          Case{"::ffff:127.0.0.1", 111, "::ffff:127.0.0.1.0.111"},
                          Case{"1:2:3:4:5:6:7:8", 256, "1:2:3:4:5:6:7:8.1.0"},
                          Case{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65535,
                               "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff.255.255"}}) {
        Taddr6 t(c.address, c.port);
        char *text = sltaddr2uaddr(i.inst, nullptr, &t.nb);
        ASSERT_NE(text, nullptr) << c.uaddr;
        EXPECT_STREQ(text, c.uaddr);
        free(text);
        netbuf *nb = sluaddr2taddr(i.inst, nullptr, c.uaddr);
        ASSERT_NE(nb, nullptr) << c.uaddr;
        EXPECT_EQ(nb->maxlen, 28);
        EXPECT_EQ(nb->len, 28);
        EXPECT_EQ(nb->buf, reinterpret_cast<char *>(nb) + offsetof(qx__taddr6_block, sin6))
            << "one block";
        // This covers family, port and address as well as flow and scope, which must come back as
        // zero.
        EXPECT_EQ(std::memcmp(nb->buf, &t.sin6, sizeof t.sin6), 0) << c.uaddr;
        slnetdir_free(i.inst, nb);
    }
}

TEST(Uaddr6, OtherSpellingsOfTheSameAddress) {
    Instance i;
    Taddr6 loop("::1", 111);
    // In the last spelling 256 keeps only its low eight bits, 0, so the port is still 0 * 256 +
    // 111 = 111.
    for (const char *uaddr :
         {"0:0:0:0:0:0:0:1.0.111", "::0001.0.111", "::1.000.111", "::1.256.111"}) {
        netbuf *nb = sluaddr2taddr(i.inst, nullptr, uaddr);
        ASSERT_NE(nb, nullptr) << uaddr;
        EXPECT_EQ(std::memcmp(nb->buf, &loop.sin6, sizeof loop.sin6), 0) << uaddr;
        slnetdir_free(i.inst, nb);
    }
}

TEST(Uaddr6, MalformedTextGivesNoAddress) {
    Instance i;
    // Both halves are checked: the port needs two plain decimal numbers, and what precedes it must
    // be a valid IPv6 address without a zone name. In ::1.2.3.4.5.6.7 the port would be 6.7,
    // leaving ::1.2.3.4.5, which is no address.
    for (const char *bad :
         {"::1", "::1.0", "::1.0.111.", "::1.0.111 ", "::1..111", "::1.0.", ":.0.111", ":::1.0.111",
          "::1%lo.0.111", "::1.0.-1", "::1.+0.111", "1:2:3:4:5:6:7:8:9.0.111", "::g.0.111",
          "::1.0.0x6f", ".0.111", "1.2:3.4.5", "::1.2.3.4.5.6.7", " ::1.0.111",
          "fe80::1:2:3:4:5:6:7:8:9:a:b:c:d:e:f:0:1:2:3:4.0.1"}) {
        EXPECT_EQ(sluaddr2taddr(i.inst, nullptr, bad), nullptr) << '"' << bad << '"';
    }
}

TEST(Uaddr6, ShortBufferGivesNoText) {
    Instance i;
    // The length needed depends on the family: 16 is enough for IPv4 but not here, and 27 is one
    // byte short of 28.
    for (int32_t maxlen : {16, 27}) {
        Taddr6 t("::1", 111, maxlen);
        EXPECT_EQ(sltaddr2uaddr(i.inst, nullptr, &t.nb), nullptr) << maxlen;
    }
    Taddr6 whole("::1", 111);
    // Nonzero flow and scope neither cause a refusal nor show in the text, so they are lost in a
    // round trip.
    whole.sin6.sin6_flowinfo = htonl(7);
    whole.sin6.sin6_scope_id = 3;
    char *text = sltaddr2uaddr(i.inst, nullptr, &whole.nb);
    EXPECT_STREQ(text, "::1.0.111") << "flow and scope are not part of the text";
    free(text);
}

TEST(Uaddr6, RefusedAllocationsGiveNothing) {
    Instance i;
    Taddr6 t("::1", 111);
    qx__alloc_limit(0);
    // Both results are held until the limit is lifted and only then checked.
    char *text = sltaddr2uaddr(i.inst, nullptr, &t.nb);
    netbuf *nb = sluaddr2taddr(i.inst, nullptr, "::1.0.111");
    qx__alloc_limit(-1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(nb, nullptr);
}
