// Record-marking streams, driven by read and write functions that record
// every call.
#include <cstring>
#include <deque>
#include <string>

#include "qx_alloc.h"
#include "xdr_fixture.h"

namespace {

// The far end of a record stream: what it was sent, write by write, and
// what it will deliver, read by read (each read gives at most one chunk).
struct Wire {
    std::vector<Bytes> writes;
    std::deque<Bytes> chunks;
    std::vector<char *> read_at; // where each read was asked to land
    int fail_writes = 0;         // the next n writes report too few bytes

    // A failing write reports one byte less than it was given and leaves no entry in writes, so a
    // test can tell a failed attempt from a block that went out.
    static int write_fn(void *h, char *buf, int len) {
        auto *w = static_cast<Wire *>(h);
        if (w->fail_writes > 0) {
            --w->fail_writes;
            return len - 1;
        }
        w->writes.emplace_back(buf, buf + len);
        return len;
    }
    // Each call takes bytes from the front chunk only. A chunk longer than len stays at the front
    // with its head cut off, so one 24-byte chunk read 10 bytes at a time gives 10, 10 and 4.
    static int read_fn(void *h, char *buf, int len) {
        auto *w = static_cast<Wire *>(h);
        // Noted before the check for input, so read_at.size() counts the reads that fail as well.
        w->read_at.push_back(buf);
        if (w->chunks.empty()) return -1;
        Bytes &c = w->chunks.front();
        int n = std::min<int>(len, static_cast<int>(c.size()));
        std::memcpy(buf, c.data(), static_cast<size_t>(n));
        c.erase(c.begin(), c.begin() + n);
        // A drained chunk has to go at once; left in place, it would make the next read return 0
        // instead of moving on to the next chunk or failing with -1.
        if (c.empty()) w->chunks.pop_front();
        return n;
    }
};

// Holds one stream wired to one far end. A test calls make() first with the buffer sizes it needs,
// then sets x.x_op before it puts or gets; TearDown destroys whatever stream x holds at the end.
class RecStream : public ::testing::Test {
  protected:
    void make(uint32_t sendsize, uint32_t recvsize = 0) {
        slxdrrec_create(nullptr, &x, sendsize, recvsize, &wire, Wire::read_fn, Wire::write_fn);
    }
    void TearDown() override { XDR_DESTROY(&x); }
    // Puts the n values first, first + 1, ... and switches the stream to encoding. A failed ASSERT
    // in here ends only this helper, not the test that called it.
    void put_units(int n, uint32_t first = 1) {
        x.x_op = XDR_ENCODE;
        for (int i = 0; i < n; ++i) {
            int32_t v = static_cast<int32_t>(first + i);
            ASSERT_TRUE(qx_xdr_int(&x, &v));
        }
    }
    // Units 1..n as a record body.
    static Bytes body(int n, uint32_t first = 1) {
        // Matches what put_units writes for the same n and first, without any header: body(6, 25)
        // is the units 25 to 30.
        Bytes b;
        for (int i = 0; i < n; ++i)
            b = b + units({first + i});
        return b;
    }
    Wire wire;
    XDR x{};
};

// The top bit marks the last fragment of a record and the rest is the fragment's length without
// the header itself: header(40, true) is 0x80000028.
uint32_t header(uint32_t len, bool last) { return len | (last ? 0x80000000u : 0); }

} // namespace

// Sizes below 100 give 4000, and others round up to a multiple of 4, as 101 does to 104. The
// largest value is the edge case: adding 3 to it would wrap round, so it has to come out as
// 0xFFFFFFFC and not as 0.
TEST(RecSizes, FixBufSize) {
    struct Case {
        uint32_t in, out;
    };
    for (const Case c : {Case{0, 4000}, Case{99, 4000}, Case{100, 100}, Case{101, 104},
                         Case{4001, 4004}, Case{UINT32_MAX, UINT32_MAX & ~3u}})
        EXPECT_EQ(fix_buf_size(c.in), c.out) << c.in;
}

TEST_F(RecStream, OneRecordLeavesInOneWrite) {
    make(0);
    put_units(10);
    // Ten units and their header take 44 bytes, well inside the buffer, so nothing may leave
    // before the record is ended.
    EXPECT_TRUE(wire.writes.empty());
    ASSERT_TRUE(xdrrec_endofrecord(&x, 1));
    ASSERT_EQ(wire.writes.size(), 1u);
    EXPECT_EQ(wire.writes[0], units({header(40, true)}) + body(10));
    // Spells the header out byte by byte, so that the check of the wire format does not rest on
    // units() and header() alone.
    EXPECT_EQ(Bytes(wire.writes[0].begin(), wire.writes[0].begin() + 4),
              (raw({0x80, 0x00, 0x00, 0x28})));
}

// Of the 100 bytes of buffer the header takes 4, which leaves 96, or 24 units. The 25th unit finds
// no room and pushes out a fragment without the last bit; units 25 to 30 then make up the 24 bytes
// of the closing fragment.
TEST_F(RecStream, FullBufferSendsANonLastFragment) {
    make(100);
    put_units(30);
    ASSERT_EQ(wire.writes.size(), 1u);
    EXPECT_EQ(wire.writes[0], units({header(96, false)}) + body(24));
    ASSERT_TRUE(xdrrec_endofrecord(&x, 0)) << "a record with a fragment out is sent at once";
    ASSERT_EQ(wire.writes.size(), 2u);
    EXPECT_EQ(wire.writes[1], units({header(24, true)}) + body(6, 25));
}

TEST_F(RecStream, BytesSplitAtTheSendSize) {
    make(100);
    x.x_op = XDR_ENCODE;
    // With 250 bytes the values 0 to 249 do not repeat, so a byte that is lost, doubled or moved
    // at a fragment boundary shows up.
    Bytes data(250, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(qx_xdr_opaque(&x, reinterpret_cast<char *>(data.data()), 250));
    ASSERT_TRUE(xdrrec_endofrecord(&x, 1));
    // 96 + 96 + 58 data bytes plus 2 of padding.
    ASSERT_EQ(wire.writes.size(), 3u);
    EXPECT_EQ(wire.writes[0], units({header(96, false)}) + Bytes(data.begin(), data.begin() + 96));
    EXPECT_EQ(wire.writes[1],
              units({header(96, false)}) + Bytes(data.begin() + 96, data.begin() + 192));
    EXPECT_EQ(wire.writes[2],
              units({header(60, true)}) + Bytes(data.begin() + 192, data.end()) + raw({0, 0}));
}

// Ending a record with 0 lets it wait in the buffer as long as none of its fragments has gone out.
// The next record is built behind it with a header of its own, and the final 1 sends all three in
// one block of 12 + 8 + 8 bytes.
TEST_F(RecStream, ShortRecordsWaitAndLeaveTogether) {
    make(0);
    put_units(2, 1);
    ASSERT_TRUE(xdrrec_endofrecord(&x, 0));
    put_units(1, 7);
    ASSERT_TRUE(xdrrec_endofrecord(&x, 0));
    EXPECT_TRUE(wire.writes.empty());
    put_units(1, 9);
    ASSERT_TRUE(xdrrec_endofrecord(&x, 1));
    ASSERT_EQ(wire.writes.size(), 1u);
    EXPECT_EQ(wire.writes[0],
              units({header(8, true), 1, 2, header(4, true), 7, header(4, true), 9}));
}

TEST_F(RecStream, AFailedWriteKeepsTheRecordForTheNextTry) {
    make(0);
    put_units(3);
    wire.fail_writes = 1;
    EXPECT_FALSE(xdrrec_endofrecord(&x, 1));
    EXPECT_TRUE(wire.writes.empty());
    // No units are put again: the second call has to find the 12 bytes and their header still in
    // the buffer and send them whole.
    ASSERT_TRUE(xdrrec_endofrecord(&x, 1));
    ASSERT_EQ(wire.writes.size(), 1u);
    EXPECT_EQ(wire.writes[0], units({header(12, true)}) + body(3));
}

TEST_F(RecStream, FragmentsOfFourAndEightBytesMakeThreeUnits) {
    make(0);
    // The second header sits between units 11 and 22 in the same chunk, so the reader has to step
    // over it in the buffer and not hand it out as data.
    wire.chunks = {units({header(4, false), 11, header(8, true), 22, 33})};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    int32_t v[4] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(qx_xdr_int(&x, &v[i])) << i;
    EXPECT_EQ(v[0], 11);
    EXPECT_EQ(v[1], 22);
    EXPECT_EQ(v[2], 33);
    EXPECT_FALSE(qx_xdr_int(&x, &v[3])) << "the record has ended";
}

TEST_F(RecStream, EmptyNonLastFragmentIsAccepted) {
    make(0);
    // A length of 0 without the last bit says nothing about the end of the record; the reader has
    // to go on to the next header.
    wire.chunks = {units({header(0, false), header(4, true), 5})};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    int32_t v = 0;
    ASSERT_TRUE(qx_xdr_int(&x, &v));
    EXPECT_EQ(v, 5);
}

TEST_F(RecStream, SkipRecordAndEndOfInput) {
    make(0);
    // Two records in one chunk: the first has the fragments {1, 2} and {3}, the second has {4}.
    // Skipping from the middle of the first must therefore cross a fragment boundary before it
    // stops.
    wire.chunks = {units({header(8, false), 1, 2, header(4, true), 3, header(4, true), 4})};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    int32_t v = 0;
    ASSERT_TRUE(qx_xdr_int(&x, &v));
    EXPECT_FALSE(xdrrec_eof(&x)) << "another record is buffered";
    ASSERT_TRUE(xdrrec_skiprecord(&x)); // over units 2 and 3
    ASSERT_TRUE(qx_xdr_int(&x, &v));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(xdrrec_eof(&x)) << "the record is read and nothing more is buffered";
}

// A reader whose read failed before any header came (a time-out) skips
// again before its next try: the next record must not be passed over.
TEST_F(RecStream, SkipAfterAReadThatGotNoHeaderKeepsTheNextRecord) {
    make(0);
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    int32_t v = 0;
    EXPECT_FALSE(qx_xdr_int(&x, &v)) << "nothing arrived";
    wire.chunks = {units({header(4, true), 7})};
    // No header has been seen since the first skip, so there is no record to leave. Were this to
    // skip one anyway, the unit 7 would be lost.
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    ASSERT_TRUE(qx_xdr_int(&x, &v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    EXPECT_TRUE(xdrrec_eof(&x));
}

TEST_F(RecStream, ReadBytesStopsAtTheEndOfTheRecord) {
    make(0);
    // The first fragment holds 3 bytes, so the second header does not start on a multiple of 4,
    // and the read has to join the two pieces.
    wire.chunks = {units({header(3, false)}) + raw({'a', 'b', 'c'}) + units({header(2, true)}) +
                   raw({'d', 'e'})};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    char out[16];
    // Asking for 16 bytes gives the 5 the record has. At the end of the record the answer is 0,
    // unlike the -1 of a stream that could not be created.
    EXPECT_EQ(xdrrec_readbytes(&x, out, sizeof out), 5);
    EXPECT_EQ(std::memcmp(out, "abcde", 5), 0);
    EXPECT_EQ(xdrrec_readbytes(&x, out, 1), 0);
    EXPECT_EQ(xdrrec_readbytes(&x, out, 0), 0);
}

TEST_F(RecStream, RefillsKeepUnitsAligned) {
    make(0, 100);
    // One byte per read: each read lands right after the last byte, modulo 4.
    Bytes all = units({header(8, true), 0x01020304, 0x05060708});
    for (unsigned char b : all)
        wire.chunks.push_back(raw({b}));
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    int32_t a = 0, b = 0;
    ASSERT_TRUE(qx_xdr_int(&x, &a));
    ASSERT_TRUE(qx_xdr_int(&x, &b));
    EXPECT_EQ(a, 0x01020304);
    EXPECT_EQ(b, 0x05060708);
    ASSERT_GE(wire.read_at.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(wire.read_at[i] - wire.read_at[0], static_cast<ptrdiff_t>(i % 4)) << i;
}

TEST_F(RecStream, InputThatEndsOrFailsMakesReadsFail) {
    make(0);
    x.x_op = XDR_DECODE;
    int32_t v = 0;
    EXPECT_FALSE(qx_xdr_int(&x, &v)) << "no record has been started";
    ASSERT_TRUE(xdrrec_skiprecord(&x)) << "nothing to skip yet";
    EXPECT_FALSE(qx_xdr_int(&x, &v)) << "the read function fails";
    wire.chunks = {units({header(8, true), 1})}; // four bytes short
    // This works without another skip: the failure above came before any header arrived, so the
    // record is still waiting to be read.
    ASSERT_TRUE(qx_xdr_int(&x, &v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(qx_xdr_int(&x, &v));
    EXPECT_TRUE(xdrrec_eof(&x)) << "failed input counts as the end";
}

TEST_F(RecStream, InlineRoomOnBothSides) {
    make(0);
    x.x_op = XDR_ENCODE;
    auto *p = reinterpret_cast<unsigned char *>(XDR_INLINE(&x, 8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "\0\0\0\1\0\0\0\2", 8);
    // The request is larger than the 4000-byte buffer. Refusing it must leave the 8 bytes already
    // handed out untouched, which the block written below confirms.
    EXPECT_EQ(XDR_INLINE(&x, 5000), nullptr);
    ASSERT_TRUE(xdrrec_endofrecord(&x, 1));
    EXPECT_EQ(wire.writes.at(0), units({header(8, true), 1, 2}));
    EXPECT_EQ(XDR_GETPOS(&x), UINT32_MAX) << "a record stream has no position";
    EXPECT_FALSE(XDR_SETPOS(&x, 0));

    wire.chunks = {units({header(8, true), 3, 4})};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    // A refusal consumes nothing, so the unit read next is still the 3 at the start of the
    // fragment.
    EXPECT_EQ(XDR_INLINE(&x, 12), nullptr) << "more than the fragment holds";
    int32_t v = 0;
    ASSERT_TRUE(qx_xdr_int(&x, &v));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(XDR_INLINE(&x, 8), nullptr) << "more than is left of the fragment";
    ASSERT_NE(XDR_INLINE(&x, 4), nullptr);
    EXPECT_EQ(XDR_INLINE(&x, 4), nullptr) << "the record has ended";
}

// At a fragment boundary inline reads the next header from the buffer,
// refilling it first when it is empty, and hands out the units in place:
// one read for a whole record, also across fragments and empty ones.
TEST_F(RecStream, InlineAtAFragmentBoundaryTakesTheHeaderFromTheBuffer) {
    make(0);
    wire.chunks = {units({header(8, false), 1, 2, header(0, false), header(4, true), 3})};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    const char *p = reinterpret_cast<const char *>(XDR_INLINE(&x, 8));
    ASSERT_NE(p, nullptr) << "the record's start";
    // The pointer leads into the receive buffer, so its bytes are compared before the next call on
    // the stream.
    EXPECT_EQ(Bytes(p, p + 8), units({1, 2}));
    p = reinterpret_cast<const char *>(XDR_INLINE(&x, 4));
    ASSERT_NE(p, nullptr) << "after a full and an empty fragment";
    EXPECT_EQ(Bytes(p, p + 4), units({3}));
    // The whole chunk is 24 bytes and fits the buffer, so one read brings both records' worth of
    // headers and units.
    EXPECT_EQ(wire.read_at.size(), 1u);
    EXPECT_EQ(XDR_INLINE(&x, 4), nullptr) << "the record has ended";
    EXPECT_EQ(wire.read_at.size(), 1u) << "nothing is read past the record";
}

// Input that fails under inline is not asked again by the reads that fall
// back from it: a reader whose wait timed out must not wait twice.
TEST_F(RecStream, InputThatFailsUnderInlineIsAskedOnce) {
    make(0);
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    EXPECT_EQ(XDR_INLINE(&x, 12), nullptr);
    int32_t v = 0;
    EXPECT_FALSE(qx_xdr_int(&x, &v));
    // The inline call made the one read, which failed; the read of the unit must fail from that
    // result without calling read_fn again.
    EXPECT_EQ(wire.read_at.size(), 1u);
    wire.chunks = {units({header(4, true), 9})};
    // Starting the next record clears the earlier failure, so the far end is asked again.
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    ASSERT_TRUE(qx_xdr_int(&x, &v)) << "the next record reads as ever";
    EXPECT_EQ(v, 9);
}

// A call header cut into fragments anywhere decodes as the whole one: the
// header's pieces that a fragment does not hold move unit by unit. The
// credential bodies end before, at and after the tenth unit of the call,
// where the header's first piece ends.
TEST(RecCall, HeaderAcrossFragments) {
    // The lengths 0, 1, 4, 5, 8 and 9 lie on and just past whole units, so they cover bodies with
    // and without padding.
    for (const std::string cred_body : {"", "a", "abcd", "abcde", "abcdefgh", "abcdefghi"}) {
        const auto clen = static_cast<uint32_t>(cred_body.size());
        Bytes cred_wire(cred_body.begin(), cred_body.end());
        // Only the body is padded; clen keeps the true length. For "abcde" the header says 5 and 8
        // bytes follow.
        cred_wire.resize(RNDUP(clen), 0);
        const Bytes rec = units({9, 0, 2, 7, 1, 4, 1, clen}) + cred_wire + units({6, 3}) +
                          raw({'x', 'y', 'z', 0});
        // Cuts fall between units, from after the first unit to before the last, so neither
        // fragment is empty.
        for (size_t cut = 4; cut < rec.size(); cut += 4) {
            Wire w;
            XDR d{};
            slxdrrec_create(nullptr, &d, 0, 0, &w, Wire::read_fn, Wire::write_fn);
            const auto first = static_cast<uint32_t>(cut);
            const auto rest = static_cast<uint32_t>(rec.size() - cut);
            w.chunks = {units({header(first, false)}) + Bytes(rec.begin(), rec.begin() + cut) +
                        units({header(rest, true)}) + Bytes(rec.begin() + cut, rec.end())};
            d.x_op = XDR_DECODE;
            ASSERT_TRUE(xdrrec_skiprecord(&d));
            char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
            rpc_msg m{};
            // The decoder puts the two bodies into blocks the caller provides, so both pointers
            // must be set before xdr_callmsg.
            m.rm_call.cb_cred.oa_base = cred;
            m.rm_call.cb_verf.oa_base = verf;
            const std::string at = cred_body + " cut at " + std::to_string(cut);
            ASSERT_TRUE(xdr_callmsg(&d, &m)) << at;
            EXPECT_EQ(m.rm_xid, 9u) << at;
            EXPECT_EQ(m.rm_call.cb_proc, 4u) << at;
            EXPECT_EQ(m.rm_call.cb_cred.oa_flavor, 1) << at;
            ASSERT_EQ(m.rm_call.cb_cred.oa_length, clen) << at;
            EXPECT_EQ(std::string(cred, clen), cred_body) << at;
            EXPECT_EQ(m.rm_call.cb_verf.oa_flavor, 6) << at;
            ASSERT_EQ(m.rm_call.cb_verf.oa_length, 3u) << at;
            EXPECT_EQ(std::memcmp(verf, "xyz", 3), 0) << at;
            // The verifier's 3 bytes are followed by one of padding; the end is reached only if
            // the decoder takes that one too.
            EXPECT_TRUE(xdrrec_eof(&d)) << at << ": the record is read to its end";
            XDR_DESTROY(&d);
        }
    }
}

namespace {
// The largest request seen while note_size is installed as the observer. It is a global because
// the observer is a plain function that gets nothing but the size.
size_t largest = 0;
void note_size(size_t size) { largest = size > largest ? size : largest; }
} // namespace

TEST_F(RecStream, HugeCountsAllocateOnlyWhatArrives) {
    make(0);
    // A call for program 100000 whose string argument claims 0xFFFFFFF0
    // bytes and brings 16.
    Bytes rec = units({7, 0, 2, 100000, 2, 3, 0, 0, 0, 0, 0xFFFFFFF0}) + Bytes(16, 's');
    // The record's own header tells the truth, 44 + 16 = 60 bytes; only the string's count is
    // false.
    wire.chunks = {units({header(static_cast<uint32_t>(rec.size()), true)}) + rec};
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    // No credential blocks are provided, since both bodies in this call have length 0.
    rpc_msg msg{};
    ASSERT_TRUE(xdr_callmsg(&x, &msg));
    char *arg = nullptr;
    largest = 0;
    // Observing starts after the call header is decoded and stops right after the string, so that
    // only the string's own requests are measured.
    qx__alloc_observe(note_size);
    EXPECT_FALSE(xdr_wrapstring(&x, &arg));
    qx__alloc_observe(nullptr);
    EXPECT_GT(largest, 0u) << "the string's block is made as bytes arrive";
    EXPECT_LE(largest, 4096u);
    // The failed decode may have left a partly filled block in arg, and this releases it.
    slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_wrapstring), &arg);
}

namespace {
std::string logged;
void capture(int, const char *m, void *) { logged = m; }
} // namespace

// A stream whose creation ran out of memory must still take every call made here and answer with a
// failure, for both limits tried. It needs an instance, unlike the other streams in these tests,
// so that the message can be captured.
TEST(RecCreate, FailedCreationLeavesAStreamThatOnlyFails) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    slrpc_set_syslog(inst, capture);
    Wire wire;
    for (long limit : {0L, 1L}) {
        XDR x;
        std::memset(&x, 0xA5, sizeof x); // never used unset
        logged.clear();
        qx__alloc_limit(limit);
        slxdrrec_create(inst, &x, 0, 0, &wire, Wire::read_fn, Wire::write_fn);
        // The limit is lifted before the stream is used, so the failures below come from the
        // stream's own state and not from further refused requests.
        qx__alloc_limit(-1);
        EXPECT_EQ(logged, "xdrrec_create: out of memory");
        int32_t v = 1;
        x.x_op = XDR_ENCODE;
        EXPECT_FALSE(qx_xdr_int(&x, &v));
        EXPECT_FALSE(xdrrec_endofrecord(&x, 1));
        x.x_op = XDR_DECODE;
        EXPECT_FALSE(qx_xdr_int(&x, &v));
        EXPECT_FALSE(xdrrec_skiprecord(&x));
        EXPECT_TRUE(xdrrec_eof(&x));
        char c;
        EXPECT_EQ(xdrrec_readbytes(&x, &c, 1), -1);
        EXPECT_EQ(XDR_INLINE(&x, 4), nullptr);
        // Destroying has to work on a stream that was not fully made, too.
        XDR_DESTROY(&x);
    }
    // Neither stream may have passed anything on to the write function.
    EXPECT_TRUE(wire.writes.empty());
    slrpc_quit(inst);
}

// After destruction the stream still answers calls, with failure, and a second destroy must do no
// harm.
TEST(RecCreate, DestroyedStreamOnlyFails) {
    Wire wire;
    XDR x;
    slxdrrec_create(nullptr, &x, 0, 0, &wire, Wire::read_fn, Wire::write_fn);
    XDR_DESTROY(&x);
    x.x_op = XDR_ENCODE;
    int32_t v = 1;
    EXPECT_FALSE(qx_xdr_int(&x, &v));
    EXPECT_FALSE(xdrrec_endofrecord(&x, 1));
    XDR_DESTROY(&x);
}
