// Memory streams and the XDR filters, byte for byte against wire bytes
// written out by hand.
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "qx_alloc.h"
#include "xdr_fixture.h"

namespace {

// Encodes with a filter into a fresh stream and returns the bytes.
Bytes encode(const std::function<bool_t(XDR *)> &filter, size_t room = 64, bool ok = true) {
    // The filter's result is checked against ok, but the bytes are returned either way, so a
    // caller that expects failure can still see what reached the stream before the filter gave up.
    MemStream s(XDR_ENCODE, room);
    EXPECT_EQ(filter(&s.x), ok ? 1 : 0);
    return s.written();
}

// One row of the encoding table. The filter is stored as a closure over the test's local
// variables, so those variables must outlive the row.
struct PrimitiveCase {
    const char *name;
    std::function<bool_t(XDR *)> encode;
    Bytes wire;
};

} // namespace

// Each value goes through its own filter into a fresh stream and is compared with whole four-byte
// units. Narrow types are widened to a full unit and the 64-bit types take two.
TEST(XdrPrimitives, EncodeToTheseUnits) {
    int32_t i = -1;
    uint32_t u = 0x12345678;
    // Its low 32 bits are 0xFFFFFFFE, which is the unit expected whether long has 32 or 64 bits.
    long l = -2;
    unsigned long ul = 0xFFFFFFFFul;
    enum_t e = 7;
    int16_t sh = -2;
    uint16_t ush = 0xFFFE;
    char c = -1;
    unsigned char uc = 0xFF;
    // A nonzero value other than 1, so that a filter which copied the value instead of normalizing
    // it would write 5 and fail.
    bool_t b = 5;
    // The two halves differ, high word 1 and low word 2, so swapped words would come out as 2, 1
    // and be noticed.
    int64_t h = (int64_t{1} << 32) + 2;
    uint64_t uh = 0xFEDCBA9876543210u;
    const PrimitiveCase cases[] = {
        {"int", [&](XDR *x) { return qx_xdr_int(x, &i); }, units({0xFFFFFFFF})},
        {"u_int", [&](XDR *x) { return qx_xdr_u_int(x, &u); }, units({0x12345678})},
        {"long", [&](XDR *x) { return qx_xdr_long(x, &l); }, units({0xFFFFFFFE})},
        {"u_long", [&](XDR *x) { return qx_xdr_u_long(x, &ul); }, units({0xFFFFFFFF})},
        {"enum", [&](XDR *x) { return qx_xdr_enum(x, &e); }, units({7})},
        {"short sign-extends", [&](XDR *x) { return qx_xdr_short(x, &sh); }, units({0xFFFFFFFE})},
        {"u_short zero-extends", [&](XDR *x) { return qx_xdr_u_short(x, &ush); }, units({0xFFFE})},
        {"char sign-extends", [&](XDR *x) { return qx_xdr_char(x, &c); }, units({0xFFFFFFFF})},
        {"u_char zero-extends", [&](XDR *x) { return qx_xdr_u_char(x, &uc); }, units({0xFF})},
        {"bool is 0 or 1", [&](XDR *x) { return qx_xdr_bool(x, &b); }, units({1})},
        {"hyper high word first", [&](XDR *x) { return xdr_hyper(x, &h); }, units({1, 2})},
        {"u_hyper", [&](XDR *x) { return xdr_u_hyper(x, &uh); }, units({0xFEDCBA98, 0x76543210})},
        {"longlong_t", [&](XDR *x) { return xdr_longlong_t(x, &h); }, units({1, 2})},
        {"u_longlong_t", [&](XDR *x) { return xdr_u_longlong_t(x, &uh); },
         units({0xFEDCBA98, 0x76543210})},
        {"void", [&](XDR *x) { return qx_xdr_void(x, nullptr); }, raw({})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encode(c.encode), c.wire) << c.name;
}

TEST(XdrPrimitives, DecodeNarrowsToTheLowBits) {
    // The reads below must keep the order of these eight units. 0x0001FFFF keeps 0xFFFF as a
    // short, which is -1; 0x1234 keeps 0x34 as an unsigned char; the units 1 and 2 together form
    // the hyper; 0xFFFFFF80 ends as the char -128.
    MemStream s(units({0x0001FFFF, 0x00001234, 7, 0xFFFFFFFF, 0x80000000, 1, 2, 0xFFFFFF80}));
    int16_t sh = 0;
    unsigned char uc = 0;
    bool_t b = 0;
    long l = 0;
    unsigned long ul = 0;
    int64_t h = 0;
    char c = 0;
    ASSERT_TRUE(qx_xdr_short(&s.x, &sh));
    EXPECT_EQ(sh, -1);
    ASSERT_TRUE(qx_xdr_u_char(&s.x, &uc));
    EXPECT_EQ(uc, 0x34);
    ASSERT_TRUE(qx_xdr_bool(&s.x, &b));
    // The wire held 7, so decoding normalizes a nonzero unit to 1 just as encoding does.
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(qx_xdr_long(&s.x, &l));
    EXPECT_EQ(l, -1) << "a long is sign-extended from 32 bits";
    ASSERT_TRUE(qx_xdr_u_long(&s.x, &ul));
    EXPECT_EQ(ul, 0x80000000ul) << "an unsigned long is not";
    ASSERT_TRUE(xdr_hyper(&s.x, &h));
    EXPECT_EQ(h, (int64_t{1} << 32) + 2);
    ASSERT_TRUE(qx_xdr_char(&s.x, &c));
    EXPECT_EQ(c, static_cast<char>(-128));
    // Seven reads have taken the 32 bytes, the hyper counting for two units, so an eighth read has
    // to fail instead of returning a stale value.
    EXPECT_FALSE(qx_xdr_char(&s.x, &c)) << "the input is used up";
}

// A value outside the 32-bit range must be refused before anything is written, hence the empty
// byte strings. Silent truncation would send a different number to the peer.
TEST(XdrPrimitives, LongsThatDoNotFitThirtyTwoBitsDoNotEncode) {
    if (sizeof(long) == 4) GTEST_SKIP() << "every long fits on this platform";
    // Computed in 64 bits and narrowed, so the case also compiles where long
    // has 32 bits (and is skipped there).
    long big = static_cast<long>(int64_t{INT32_MAX} + 1);
    long small = static_cast<long>(int64_t{INT32_MIN} - 1);
    // This is 2 to the power 32, whose low 32 bits are zero; a filter that truncated would succeed
    // and write 0.
    unsigned long ubig = static_cast<unsigned long>(uint64_t{UINT32_MAX} + 1);
    // The lowest value that still fits. Its wire form 0x80000000 is also what truncating big would
    // give, so the refusal above is what keeps the two apart.
    long edge = INT32_MIN;
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_long(x, &big); }, 64, false), raw({}));
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_long(x, &small); }, 64, false), raw({}));
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_u_long(x, &ubig); }, 64, false), raw({}));
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_long(x, &edge); }), units({0x80000000}));
}

TEST(XdrPrimitives, FreeModeChangesNothing) {
    int32_t i = 42;
    // Apart from x_op the stream is zeroed and has no buffer behind it, so the filters must return
    // success in free mode without reading or writing a unit.
    XDR x{};
    x.x_op = XDR_FREE;
    EXPECT_TRUE(qx_xdr_int(&x, &i));
    EXPECT_EQ(i, 42);
    int64_t h = 9;
    EXPECT_TRUE(xdr_hyper(&x, &h));
    EXPECT_EQ(h, 9);
}

TEST(XdrMemory, RunsShortAndKeepsFailing) {
    // Eight bytes hold exactly two units. The third write fails and must leave the position at 8,
    // with no partial unit counted.
    MemStream s(XDR_ENCODE, 8);
    int32_t v = 1;
    EXPECT_TRUE(qx_xdr_int(&s.x, &v));
    EXPECT_TRUE(qx_xdr_int(&s.x, &v));
    EXPECT_FALSE(qx_xdr_int(&s.x, &v));
    EXPECT_EQ(s.pos(), 8u);
    // A request for zero bytes would fit even in a full buffer, so the null result shows that the
    // earlier failure is remembered.
    EXPECT_EQ(XDR_INLINE(&s.x, 0), nullptr) << "a stream that ran short offers no room";
    char byte = 0;
    EXPECT_FALSE(XDR_PUTBYTES(&s.x, &byte, 1));
}

TEST(XdrMemory, PositionsAndInlineRoom) {
    MemStream s(XDR_DECODE, 16);
    ASSERT_NE(XDR_INLINE(&s.x, 4), nullptr);
    EXPECT_EQ(s.pos(), 4u);
    // Four of the 16 bytes are taken and 12 remain, so 13 is the smallest request that must be
    // refused.
    EXPECT_EQ(XDR_INLINE(&s.x, 13), nullptr) << "more than is left";
    EXPECT_EQ(s.pos(), 4u) << "a refusal changes nothing";
    // The end of the buffer is itself a valid position, with nothing left to read; 17 is the first
    // position past it.
    EXPECT_TRUE(XDR_SETPOS(&s.x, 16));
    EXPECT_EQ(s.x.x_handy, 0);
    EXPECT_FALSE(XDR_SETPOS(&s.x, 17));
    EXPECT_EQ(s.pos(), 16u);
    EXPECT_TRUE(XDR_SETPOS(&s.x, 0));
    // Moving back must recompute the remaining count as well as the position, or later reads would
    // find no room.
    EXPECT_EQ(s.x.x_handy, 16);
    XDR_DESTROY(&s.x);
}

TEST(XdrOpaque, PadsWithZerosAndSkipsPaddingOnDecode) {
    char data[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_opaque(x, data, 5); }),
              (raw({'a', 'b', 'c', 'd', 'e', 0, 0, 0})));
    MemStream s(raw({'v', 'w', 'x', 'y', 'z', 9, 9, 9})); // padding values are ignored
    char out[5];
    ASSERT_TRUE(qx_xdr_opaque(&s.x, out, 5));
    EXPECT_EQ(std::memcmp(out, "vwxyz", 5), 0);
    // Five data bytes plus three of padding: the next item starts on a four-byte boundary.
    EXPECT_EQ(s.pos(), 8u);
    MemStream empty(raw({}));
    EXPECT_TRUE(qx_xdr_opaque(&empty.x, out, 0)) << "nothing to read";
    // The five data bytes are present, but just one of the three padding bytes is, so the failure
    // comes from the padding alone.
    MemStream cut(raw({'a', 'b', 'c', 'd', 'e', 0}));
    EXPECT_FALSE(qx_xdr_opaque(&cut.x, out, 5)) << "padding missing";
}

TEST(XdrString, EncodesCountAndPaddedText) {
    // The filter takes a char ** because the same call also decodes. The cast is acceptable while
    // encoding, which reads the text; decoding into a literal would be undefined behavior.
    char *text = const_cast<char *>("hello");
    char *none = nullptr;
    char *four = const_cast<char *>("abcd");
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_string(x, &text, 100); }),
              units({5}) + raw({'h', 'e', 'l', 'l', 'o', 0, 0, 0}));
    // A null string goes out as a count of 0, the same wire form as an empty one, so the
    // difference is lost: decoding that count yields an empty string, not null.
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_string(x, &none, 100); }), units({0}));
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_string(x, &four, 3); }, 64, false), units({4}))
        << "the count is written before the limit is checked";
    EXPECT_EQ(encode([&](XDR *x) { return xdr_wrapstring(x, &four); }),
              units({4}) + raw({'a', 'b', 'c', 'd'}));
}

namespace {
// Largest allocation size seen since the last reset. The observer is a plain function without a
// context argument, so the value has to live here, and each test sets it to 0 before observing.
size_t largest = 0;
void note_size(size_t size) { largest = size > largest ? size : largest; }
} // namespace

struct StringDecodeCase {
    const char *name;
    Bytes wire;
    uint32_t max;
    bool ok;
    const char *text;           // expected when ok
    bool refused_early = false; // fails before anything is allocated
};

// The count is checked against the limit, which is inclusive, and against the input. A count of
// 0xFFFFFFFF also tests the size arithmetic: one more byte for the terminator would wrap to 0 in
// 32 bits. In the truncated padding row the text itself is complete, so a block may already exist
// when the decode fails.
TEST(XdrString, DecodesIntoANewBlockOrFails) {
    const StringDecodeCase cases[] = {
        {"text", units({3}) + raw({'a', 'b', 'c', 0}), 10, true, "abc"},
        {"empty", units({0}), 10, true, ""},
        {"at the limit", units({2}) + raw({'x', 'y', 0, 0}), 2, true, "xy"},
        {"over the limit", units({3}) + raw({'a', 'b', 'c', 0}), 2, false, nullptr, true},
        {"count past the end", units({40}) + raw({'a', 'b', 'c', 'd'}), 100, false, nullptr, true},
        {"no room for the terminator", units({0xFFFFFFFF}) + raw({'a', 'b', 'c', 'd'}), UINT32_MAX,
         false, nullptr, true},
        {"truncated count", raw({0, 0, 0}), 10, false, nullptr, true},
        {"truncated padding", units({1}) + raw({'a', 0}), 10, false, nullptr},
    };
    // The second pass withholds inline access, so the filter cannot learn the remaining length in
    // advance and has to find a short input by reading. Results must be the same in both passes.
    for (bool inline_ok : {true, false}) {
        for (const auto &c : cases) {
            MemStream s(c.wire, inline_ok);
            // A null pointer asks the filter to allocate, so it must be reset for each case.
            char *text = nullptr;
            largest = 0;
            qx__alloc_observe(note_size);
            EXPECT_EQ(qx_xdr_string(&s.x, &text, c.max), c.ok ? 1 : 0) << c.name;
            // The observer is removed right after the decode, so that allocations made by later
            // steps do not reach largest.
            qx__alloc_observe(nullptr);
            if (c.ok) {
                ASSERT_NE(text, nullptr) << c.name;
                EXPECT_STREQ(text, c.text) << c.name;
            }
            // Whatever a failed decoding allocated goes with slxdr_free; on a
            // stream of known length nothing is allocated for a bad count.
            if (c.refused_early && inline_ok) {
                EXPECT_EQ(largest, 0u) << c.name << ": nothing is allocated for a bad count";
            }
            // This runs after failures too, since a decode that stopped midway can leave a block
            // behind. The pointer must come back null, which is what makes the second call
            // harmless.
            EXPECT_TRUE(slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_wrapstring), &text));
            EXPECT_EQ(text, nullptr);
            EXPECT_TRUE(slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_wrapstring), &text))
                << "freeing again does nothing";
        }
    }
}

TEST(XdrString, DecodesIntoTheCallersBuffer) {
    MemStream s(units({3}) + raw({'a', 'b', 'c', 0}));
    char room[8];
    std::memset(room, 'z', sizeof room);
    // A pointer that is not null selects the caller's storage. The limit of 7 passed below leaves
    // one of the eight bytes for the terminator.
    char *text = room;
    ASSERT_TRUE(qx_xdr_string(&s.x, &text, 7));
    EXPECT_EQ(text, room);
    EXPECT_STREQ(room, "abc");
}

TEST(XdrBytes, CountedArrays) {
    char data[] = {1, 2, 3};
    char *buf = data;
    uint32_t len = 3;
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_bytes(x, &buf, &len, 3); }),
              units({3}) + raw({1, 2, 3, 0}));
    // As with strings, the count is already in the stream when the limit of 2 rejects it, so a
    // caller cannot reuse the stream as if nothing had been written.
    EXPECT_EQ(encode([&](XDR *x) { return qx_xdr_bytes(x, &buf, &len, 2); }, 64, false),
              units({3}));

    // out and n carry over between the three streams of a pass: the zero count leaves out null,
    // the next decode allocates, and free mode resets it to null before the oversized case.
    for (bool inline_ok : {true, false}) {
        MemStream zero(units({0}), inline_ok);
        char *out = nullptr;
        uint32_t n = 99;
        ASSERT_TRUE(qx_xdr_bytes(&zero.x, &out, &n, 10));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(out, nullptr) << "a count of 0 allocates nothing";

        MemStream three(units({3}) + raw({7, 8, 9, 0}), inline_ok);
        ASSERT_TRUE(qx_xdr_bytes(&three.x, &out, &n, 10));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + n), (raw({7, 8, 9})));
        XDR f{};
        f.x_op = XDR_FREE;
        EXPECT_TRUE(qx_xdr_bytes(&f, &out, &n, 10));
        EXPECT_EQ(out, nullptr);

        // Twelve bytes follow the count, enough for 11 and their padding, so the limit of 10 is
        // the sole reason to fail.
        MemStream over(units({11}) + Bytes(12, 0), inline_ok);
        EXPECT_FALSE(qx_xdr_bytes(&over.x, &out, &n, 10));
        EXPECT_EQ(out, nullptr);
    }
}

TEST(XdrBytes, NetObjectsHoldAtMost1024Bytes) {
    for (uint32_t len : {1024u, 1025u}) {
        // The body is complete for both lengths, 1024 bytes for 1024 and 1028 for 1025, so a
        // refusal can come only from the size limit and not from missing input.
        Bytes wire = units({len}) + Bytes(RNDUP(len), 0xAB);
        MemStream s(wire);
        netobj obj{};
        EXPECT_EQ(xdr_netobj(&s.x, &obj), len <= 1024 ? 1 : 0) << len;
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_netobj), &obj);
        EXPECT_EQ(obj.n_bytes, nullptr);
    }
}

TEST(XdrCounted, AStreamOfUnknownLengthGrowsTheBlockAsBytesArrive) {
    // Without x_inline the stream is not a known memory stream: a count of
    // nearly 4 GiB followed by 16 bytes must not allocate for the count.
    Bytes wire = units({0xFFFFFFF0}) + Bytes(16, 'q');
    for (int kind = 0; kind < 2; ++kind) {
        MemStream s(wire, false);
        char *out = nullptr;
        uint32_t n = 0;
        largest = 0;
        qx__alloc_observe(note_size);
        bool_t ok =
            kind == 0 ? qx_xdr_bytes(&s.x, &out, &n, UINT32_MAX) : xdr_wrapstring(&s.x, &out);
        qx__alloc_observe(nullptr);
        EXPECT_FALSE(ok);
        // Shows that the observer was really called; without this the upper bound below would also
        // hold if nothing had been recorded.
        EXPECT_GT(largest, 0u);
        EXPECT_LE(largest, 4096u);
        XDR f{};
        f.x_op = XDR_FREE;
        if (kind == 0)
            qx_xdr_bytes(&f, &out, &n, UINT32_MAX);
        else
            xdr_wrapstring(&f, &out);
    }
    // A valid large item still decodes whole.
    Bytes big(100000, 'b');
    // 100000 is a multiple of four, so the item needs no padding after it.
    MemStream s(units({100000}) + big, false);
    char *out = nullptr;
    uint32_t n = 0;
    largest = 0;
    qx__alloc_observe(note_size);
    ASSERT_TRUE(qx_xdr_bytes(&s.x, &out, &n, UINT32_MAX));
    qx__alloc_observe(nullptr);
    EXPECT_EQ(Bytes(out, out + n), big);
    EXPECT_LE(largest, 2 * big.size()) << "growth stays within twice what arrived";
    free(out);
}

namespace {
// Holds a copy of the latest message, because the pointer passed to the callback need not stay
// valid after it returns.
std::string last_log;
void capture(int, const char *message, void *) { last_log = message; }
} // namespace

TEST(XdrCounted, AllocationFailuresAreLoggedAndFail) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(inst, nullptr);
    slrpc_set_syslog(inst, capture);
    struct Case {
        const char *log;
        std::function<bool_t(XDR *)> decode;
    };
    char *text = nullptr;
    char *bytes = nullptr;
    uint32_t n = 0;
    int32_t *ref = nullptr;
    const Case cases[] = {
        {"xdr_string: out of memory", [&](XDR *x) { return xdr_wrapstring(x, &text); }},
        {"xdr_bytes: out of memory", [&](XDR *x) { return qx_xdr_bytes(x, &bytes, &n, 100); }},
        {"xdr_reference: out of memory",
         [&](XDR *x) {
             return xdr_reference(x, reinterpret_cast<char **>(&ref), sizeof(int32_t),
                                  reinterpret_cast<xdrproc_t>(qx_xdr_int));
         }},
    };
    for (const auto &c : cases) {
        // One input serves the three decoders: string and bytes read a count of 4 and then the
        // text, while a reference has no count and needs its block before it can decode the
        // integer.
        MemStream s(units({4}) + raw({'a', 'b', 'c', 'd'}), true, inst);
        // Cleared for each case, so a message left by the previous decoder cannot satisfy the
        // comparison.
        last_log.clear();
        // With a limit of 0 the decoder's first allocation fails. The limit is lifted directly
        // after the call so that the remaining steps can allocate again.
        qx__alloc_limit(0);
        EXPECT_FALSE(c.decode(&s.x)) << c.log;
        qx__alloc_limit(-1);
        EXPECT_EQ(last_log, c.log);
    }
    // A failed allocation must leave the callers' pointers null, so there is nothing to release
    // here.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(ref, nullptr);
    slrpc_quit(inst);
}

namespace {

// A union of an int (arm 1) and a string (arm 2).
struct Choice {
    enum_t which;
    union {
        int32_t number;
        char *text;
    } u;
};

// Has the exact signature the arm table expects, so it is stored there without a cast.
bool_t wrap_text(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

// The search ends at the null filter, not at the value 0, so the last row does not define an arm
// for 0.
const xdr_discrim arms[] = {
    {1, reinterpret_cast<xdrproc_t>(qx_xdr_int)},
    {2, wrap_text},
    {0, nullptr},
};

} // namespace

TEST(XdrUnion, PicksTheArmOrTheDefault) {
    Choice c{};
    c.which = 1;
    c.u.number = 77;
    EXPECT_EQ(encode([&](XDR *x) {
                  return xdr_union(x, &c.which, reinterpret_cast<char *>(&c.u), arms, nullptr);
              }),
              units({1, 77}));

    // The first 2 is the discriminant that selects the string arm; the second is the string's own
    // count.
    MemStream s(units({2, 2}) + raw({'h', 'i', 0, 0}));
    Choice d{};
    ASSERT_TRUE(xdr_union(&s.x, &d.which, reinterpret_cast<char *>(&d.u), arms, nullptr));
    EXPECT_EQ(d.which, 2);
    EXPECT_STREQ(d.u.text, "hi");
    // Must happen before d is decoded into again: the fallback case below stores an integer in the
    // same union and would overwrite the only pointer to this block.
    free(d.u.text);

    MemStream none(units({9, 5}));
    EXPECT_FALSE(xdr_union(&none.x, &d.which, reinterpret_cast<char *>(&d.u), arms, nullptr));
    EXPECT_EQ(none.pos(), 4u) << "the discriminant moved before the search failed";

    // The same input as above now succeeds, because a default filter is given for discriminants
    // that match no arm; it decodes the 5.
    MemStream fallback(units({9, 5}));
    EXPECT_TRUE(xdr_union(&fallback.x, &d.which, reinterpret_cast<char *>(&d.u), arms,
                          reinterpret_cast<xdrproc_t>(qx_xdr_int)));
    EXPECT_EQ(d.u.number, 5);
}

TEST(XdrPointer, PresenceFlagThenTheObject) {
    auto int_filter = reinterpret_cast<xdrproc_t>(qx_xdr_int);
    int32_t value = 5;
    int32_t *p = &value;
    int32_t *null = nullptr;
    EXPECT_EQ(encode([&](XDR *x) {
                  return qx_xdr_pointer(x, reinterpret_cast<char **>(&p), 4, int_filter);
              }),
              units({1, 5}));
    EXPECT_EQ(encode([&](XDR *x) {
                  return qx_xdr_pointer(x, reinterpret_cast<char **>(&null), 4, int_filter);
              }),
              units({0}));
    // A reference writes the object alone, without the leading flag, so it cannot express a null
    // pointer on the wire.
    EXPECT_EQ(encode([&](XDR *x) {
                  return xdr_reference(x, reinterpret_cast<char **>(&p), 4, int_filter);
              }),
              units({5}));

    // Two pointers in a row: flag 1 with its integer, then flag 0 with nothing after it.
    MemStream s(units({1, 0x1234, 0}));
    int32_t *got = nullptr;
    ASSERT_TRUE(qx_xdr_pointer(&s.x, reinterpret_cast<char **>(&got), 4, int_filter));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, 0x1234);
    // Starts out pointing at a local variable, to show that a flag of 0 overwrites the pointer
    // with null and does not free or write through the old value.
    int32_t *absent = &value;
    ASSERT_TRUE(qx_xdr_pointer(&s.x, reinterpret_cast<char **>(&absent), 4, int_filter));
    EXPECT_EQ(absent, nullptr);
    XDR f{};
    f.x_op = XDR_FREE;
    EXPECT_TRUE(qx_xdr_pointer(&f, reinterpret_cast<char **>(&got), 4, int_filter));
    EXPECT_EQ(got, nullptr);

    // The flag promises an object but the input ends there. got is null again at this point, so
    // the filter allocates a block before the integer fails to decode.
    MemStream cut(units({1}));
    ASSERT_FALSE(qx_xdr_pointer(&cut.x, reinterpret_cast<char **>(&got), 4, int_filter));
    ASSERT_NE(got, nullptr) << "a partly decoded object stays for slxdr_free";
    EXPECT_EQ(*got, 0) << "it starts zero-filled";
    // Free mode works from the pointer and not from the wire, so the reference filter can release
    // a block that the pointer filter allocated.
    xdr_reference(&f, reinterpret_cast<char **>(&got), 4, int_filter);
    EXPECT_EQ(got, nullptr);
}
