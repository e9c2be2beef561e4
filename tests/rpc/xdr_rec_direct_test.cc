// Large opaque data through a record stream whose transport can write two
// pieces as one block and tell how much input waits: the bytes move
// between the caller's memory and the connection without the buffer, the
// record stays valid, and a peer's lengths cannot make a read leave its
// fragment.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "xdr_fixture.h"
#include "xdr_internal.h"

namespace {

constexpr uint32_t buffer_size = 4000;

// The far end: the bytes it will deliver, in reads of at most `chunk`
// (then end of stream, or a failure once `fail_after` bytes are out), and
// the blocks it was sent.
struct Peer {
    Bytes input;
    size_t at = 0;
    size_t chunk = SIZE_MAX;
    size_t fail_after = SIZE_MAX; // then reads fail as on a reset
    struct Read {
        char *where;
        int len;
    };
    std::vector<Read> reads;
    std::vector<Bytes> blocks;
    int gathered = 0; // blocks written in two pieces
    bool fail_write2 = false;

    static int read_fn(void *h, char *buf, int len) {
        auto *p = static_cast<Peer *>(h);
        p->reads.push_back({buf, len});
        if (p->at >= p->fail_after) return -1;
        size_t n = std::min(
            {static_cast<size_t>(len), p->chunk, p->input.size() - p->at, p->fail_after - p->at});
        std::memcpy(buf, p->input.data() + p->at, n);
        p->at += n;
        return static_cast<int>(n);
    }
    static int write_fn(void *h, char *buf, int len) {
        static_cast<Peer *>(h)->blocks.emplace_back(buf, buf + len);
        return len;
    }
    static int write2(void *h, const char *head, int head_len, const char *body, int body_len) {
        auto *p = static_cast<Peer *>(h);
        if (p->fail_write2) return -1;
        Bytes b(head, head + head_len);
        b.insert(b.end(), body, body + body_len);
        p->blocks.push_back(b);
        ++p->gathered;
        return head_len + body_len;
    }
    static uint32_t waiting(void *h) {
        auto *p = static_cast<Peer *>(h);
        return static_cast<uint32_t>(std::min(p->input.size(), p->fail_after) - p->at);
    }
    // Whether a read was asked to land inside [from, from + len).
    bool read_into(const char *from, size_t len) const {
        return std::any_of(reads.begin(), reads.end(),
                           [&](const Read &r) { return r.where >= from && r.where < from + len; });
    }
};

constexpr qx__xdrrec_io peer_io = {Peer::write2, Peer::waiting, nullptr};

class RecDirect : public ::testing::Test {
  protected:
    void SetUp() override { make(); }
    void TearDown() override { XDR_DESTROY(&x); }
    void make() {
        slxdrrec_create(nullptr, &x, buffer_size, buffer_size, &peer, Peer::read_fn,
                        Peer::write_fn);
        qx__xdrrec_set_io(&x, &peer_io);
    }
    // A new stream to a new peer.
    void again() {
        XDR_DESTROY(&x);
        peer = Peer{};
        make();
    }
    Peer peer;
    XDR x{};
};

Bytes pattern(size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 131 + seed * 7) >> 3);
    return b;
}

// body as one record in fragments of frag bytes (0: one fragment).
Bytes fragmented(const Bytes &body, size_t frag) {
    if (frag == 0) frag = body.size();
    Bytes out;
    for (size_t at = 0; at < body.size() || at == 0; at += frag) {
        size_t n = std::min(frag, body.size() - at);
        bool last = at + n == body.size();
        out = out + units({static_cast<uint32_t>(n) | (last ? 0x80000000u : 0)}) +
              Bytes(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + n));
        if (last) break;
    }
    return out;
}

// Counted bytes (count, bytes, padding) followed by a unit.
Bytes counted(const Bytes &data, uint32_t after) {
    Bytes b = units({static_cast<uint32_t>(data.size())}) + data;
    while (b.size() % 4 != 0)
        b.push_back(0);
    return b + units({after});
}

// The data of the one record in blocks; false when they are not exactly one
// valid record whose last fragment holds data.
bool one_record(const std::vector<Bytes> &blocks, Bytes *data) {
    Bytes wire;
    for (const Bytes &b : blocks)
        wire = wire + b;
    size_t at = 0;
    data->clear();
    for (;;) {
        if (wire.size() - at < 4) return false;
        uint32_t h = static_cast<uint32_t>(wire[at]) << 24 |
                     static_cast<uint32_t>(wire[at + 1]) << 16 |
                     static_cast<uint32_t>(wire[at + 2]) << 8 | wire[at + 3];
        uint32_t len = h & 0x7fffffffu;
        at += 4;
        if (wire.size() - at < len) return false;
        data->insert(data->end(), wire.begin() + static_cast<long>(at),
                     wire.begin() + static_cast<long>(at + len));
        at += len;
        if ((h & 0x80000000u) != 0) return len > 0 && at == wire.size();
    }
}

} // namespace

// Counted bytes around the buffer's size, in fragments around 4 KiB and of
// one byte, read in one piece or in short reads: the bytes arrive exact,
// the unit after them too, and bytes more than a refill could bring are
// read straight into the caller's block.
TEST_F(RecDirect, LargeBytesArriveExactInAnyFragments) {
    struct Case {
        size_t size, frag, chunk;
        int direct; // the block is read into (1), not (0), either (-1)
    };
    const Case cases[] = {
        {3999, 0, SIZE_MAX, false},     {4000, 0, SIZE_MAX, false}, {4001, 0, SIZE_MAX, false},
        {8003, 0, SIZE_MAX, true},      {65536, 0, SIZE_MAX, true}, {65536, 0, 1000, true},
        {65536, 20000, SIZE_MAX, true}, {65536, 4095, 777, -1},     {65536, 4097, SIZE_MAX, false},
        {9000, 1, SIZE_MAX, false},     {12289, 4096, 5000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, fragments " << c.frag);
        again();
        const Bytes data = pattern(c.size, static_cast<unsigned>(c.frag));
        peer.input = fragmented(counted(data, 0xabcd1234), c.frag);
        peer.chunk = c.chunk;
        x.x_op = XDR_DECODE;
        ASSERT_TRUE(xdrrec_skiprecord(&x));
        // Into the caller's own block of the size...
        std::vector<char> block(c.size);
        uint32_t n = 0;
        ASSERT_TRUE(qx_xdr_u_int(&x, &n));
        ASSERT_EQ(n, c.size);
        ASSERT_TRUE(qx_xdr_opaque(&x, block.data(), n));
        EXPECT_EQ(std::memcmp(block.data(), data.data(), c.size), 0);
        if (c.direct >= 0) {
            EXPECT_EQ(peer.read_into(block.data(), block.size()), c.direct == 1);
        }
        uint32_t after = 0;
        ASSERT_TRUE(qx_xdr_u_int(&x, &after));
        EXPECT_EQ(after, 0xabcd1234u);
        EXPECT_TRUE(xdrrec_eof(&x));
        // ... and into a block the decoder makes.
        peer.at = 0;
        peer.reads.clear();
        ASSERT_TRUE(xdrrec_skiprecord(&x));
        char *made = nullptr;
        ASSERT_TRUE(qx_xdr_bytes(&x, &made, &n, UINT32_MAX));
        EXPECT_EQ(Bytes(made, made + n), data);
        ASSERT_TRUE(qx_xdr_u_int(&x, &after));
        EXPECT_EQ(after, 0xabcd1234u);
        std::free(made);
    }
}

// Peers whose counts lie: the read fails (no hang), what the decoder made
// goes with slxdr_free, and no read leaves the fragment: the record after
// one that ends too soon decodes whole.
TEST_F(RecDirect, LyingCountsFailInsideTheirFragment) {
    struct Case {
        const char *what;
        Bytes wire;
        size_t fail_after;
        bool next_record; // a good record follows the bad one
    };
    const Bytes next = fragmented(counted(pattern(20000, 9), 77), 0);
    const Bytes claims = units({65536}) + pattern(1000);
    const Case cases[] = {
        {"claims 64 KiB, sends 1000 bytes and closes", units({0x80000000u | 65540}) + claims,
         SIZE_MAX, false},
        {"the same in a fragment that is not the last", units({65540}) + claims, SIZE_MAX, false},
        {"claims more than its last fragment", fragmented(claims, 0) + next, SIZE_MAX, true},
        {"claims more than its fragments", fragmented(units({65536}) + pattern(30000), 4097) + next,
         SIZE_MAX, true},
        {"reset in the middle of the bytes", fragmented(units({65536}) + pattern(65536), 0),
         4 + 4 + 30000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        again();
        peer.input = c.wire;
        peer.fail_after = c.fail_after;
        x.x_op = XDR_DECODE;
        ASSERT_TRUE(xdrrec_skiprecord(&x));
        char *made = nullptr;
        uint32_t n = 0;
        EXPECT_FALSE(qx_xdr_bytes(&x, &made, &n, UINT32_MAX));
        std::free(made);
        if (!c.next_record) continue;
        ASSERT_TRUE(xdrrec_skiprecord(&x));
        char *good = nullptr;
        ASSERT_TRUE(qx_xdr_bytes(&x, &good, &n, UINT32_MAX));
        EXPECT_EQ(Bytes(good, good + n), pattern(20000, 9));
        std::free(good);
    }
}

// Puts around the room left in the buffer: what does not fit leaves in one
// gathered block with the fragment built so far, the end of the record
// sends a last fragment that holds data, and the record carries the bytes
// exact.
TEST_F(RecDirect, LargePutsLeaveAsOneValidRecord) {
    const size_t sizes[] = {3987, 3988, 3989, 3991, 4001, 8192, 8195, 65536, 65537};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        again();
        const Bytes data = pattern(size, 3);
        x.x_op = XDR_ENCODE;
        uint32_t first = 0x11111111, last = 0x22222222;
        ASSERT_TRUE(qx_xdr_u_int(&x, &first));
        char *p = reinterpret_cast<char *>(const_cast<unsigned char *>(data.data()));
        uint32_t n = static_cast<uint32_t>(size);
        ASSERT_TRUE(qx_xdr_bytes(&x, &p, &n, UINT32_MAX));
        ASSERT_TRUE(qx_xdr_u_int(&x, &last));
        ASSERT_TRUE(xdrrec_endofrecord(&x, 1));
        Bytes got;
        ASSERT_TRUE(one_record(peer.blocks, &got));
        EXPECT_EQ(got, units({first}) + counted(data, last));
        // 4 bytes of header, 8 of units before the bytes: they fit when
        // 12 + size does not pass the buffer.
        EXPECT_EQ(peer.gathered > 0, 12 + size > buffer_size);
    }
}

// A gathered write that fails makes the put fail.
TEST_F(RecDirect, FailedGatheredWriteFailsThePut) {
    peer.fail_write2 = true;
    x.x_op = XDR_ENCODE;
    const Bytes data = pattern(10000);
    EXPECT_FALSE(qx_xdr_opaque(&x,
                               reinterpret_cast<char *>(const_cast<unsigned char *>(data.data())),
                               static_cast<uint32_t>(data.size())));
}
