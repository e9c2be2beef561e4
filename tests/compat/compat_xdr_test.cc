// The filters, in-line macros and per-thread instance of the classic
// headers, compiled as C++ against the compatibility directory alone.
#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The copy outlives the buffer it came from, and unsigned bytes let the tests compare with values
// such as 0xff, which a signed char would hold as -1.
std::vector<unsigned char> bytes_of(const char *buf, unsigned len) {
    return std::vector<unsigned char>(buf, buf + len);
}

// Encodes the object with the filter and returns the bytes written.
template <typename T> std::vector<unsigned char> encode(xdrproc_t filter, T *object) {
    // Calls for the same T share this buffer, so the bytes are copied out before returning. An
    // encoding longer than 256 bytes makes the filter fail, which the expectation below reports.
    static char buf[256];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    EXPECT_TRUE(filter(&x, object));
    return bytes_of(buf, xdr_getpos(&x));
}

// The wire bytes come by value because xdrmem_create wants a writable pointer. The stream ends
// exactly where the vector does, so a filter that needs more bytes fails. Bytes left over after a
// successful decoding are not noticed.
template <typename T> bool decode(xdrproc_t filter, std::vector<unsigned char> wire, T *object) {
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char *>(wire.data()), static_cast<u_int>(wire.size()),
                  XDR_DECODE);
    return filter(&x, object);
}

TEST(CompatXdr, FloatingAndHyperWireBytes) {
    float f = -1.5f;
    double d = 1.0 / 3;
    quad_t q = -2;
    u_quad_t uq = 0x0102030405060708ull;
    // -1.5 has the sign bit set, a biased exponent of 127 and a fraction of one half, which gives
    // 0xbfc00000, sent high byte first.
    EXPECT_EQ(encode(reinterpret_cast<xdrproc_t>(xdr_float), &f),
              (std::vector<unsigned char>{0xbf, 0xc0, 0x00, 0x00}));
    EXPECT_EQ(encode(reinterpret_cast<xdrproc_t>(xdr_double), &d),
              (std::vector<unsigned char>{0x3f, 0xd5, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(encode(reinterpret_cast<xdrproc_t>(xdr_quad_t), &q),
              (std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}));
    EXPECT_EQ(encode(reinterpret_cast<xdrproc_t>(xdr_u_quad_t), &uq),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));

    float f2 = 0;
    double d2 = 0;
    // 0x7f800000 is positive infinity in IEEE single precision.
    ASSERT_TRUE(decode(reinterpret_cast<xdrproc_t>(xdr_float), {0x7f, 0x80, 0x00, 0x00}, &f2));
    EXPECT_EQ(f2, __builtin_inff());
    ASSERT_TRUE(decode(reinterpret_cast<xdrproc_t>(xdr_double),
                       {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, &d2));
    EXPECT_EQ(d2, -2.0);
    // A double takes eight bytes, so four must fail instead of giving half a value.
    EXPECT_FALSE(decode(reinterpret_cast<xdrproc_t>(xdr_double), {0xc0, 0, 0, 0}, &d2));
}

// xdr_array needs a pointer, a count and a bound, but a filter gets a single object. The pair
// carries the first two, and the bound of 5 elements is fixed here.
bool_t xdr_ints5(XDR *x, void *obj) {
    auto *a = static_cast<std::pair<int *, u_int> *>(obj);
    return xdr_array(x, reinterpret_cast<char **>(&a->first), &a->second, 5, sizeof(int),
                     reinterpret_cast<xdrproc_t>(xdr_int));
}

TEST(CompatXdr, ArrayRoundTripAndLimits) {
    int values[3] = {1, -1, 7};
    std::pair<int *, u_int> arr{values, 3};
    std::vector<unsigned char> wire = encode(xdr_ints5, &arr);
    // The count 3 comes first, then 1, -1 and 7 in four bytes each: 16 bytes in all.
    EXPECT_EQ(wire, (std::vector<unsigned char>{0, 0, 0, 3, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0,
                                                0, 0, 7}));
    // A null pointer makes xdr_array allocate the elements while decoding; xdr_free below releases
    // them and sets the pointer back to null.
    std::pair<int *, u_int> back{nullptr, 0};
    ASSERT_TRUE(decode(xdr_ints5, wire, &back));
    ASSERT_EQ(back.second, 3u);
    EXPECT_EQ(std::memcmp(back.first, values, sizeof values), 0);
    xdr_free(xdr_ints5, &back);
    EXPECT_EQ(back.first, nullptr);

    struct Case {
        const char *what;
        std::vector<unsigned char> wire;
    } cases[] = {
        {"more elements than the bound", {0, 0, 0, 6}},
        {"a count with too few elements behind it", {0, 0, 0, 3, 0, 0, 0, 1}},
        {"no count", {0, 0}},
    };
    for (const Case &c : cases) {
        // The pointer must still be null after each failure, so there is nothing for the caller to
        // free.
        std::pair<int *, u_int> out{nullptr, 99};
        EXPECT_FALSE(decode(xdr_ints5, c.wire, &out)) << c.what;
        EXPECT_EQ(out.first, nullptr) << c.what;
    }
    // Encoding refuses a count over the bound too.
    int six[6] = {};
    // Six elements exceed the bound of 5. The filter is called directly because encode() expects
    // success.
    std::pair<int *, u_int> big{six, 6};
    char buf[64];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    EXPECT_FALSE(xdr_ints5(&x, &big));
}

// With ~0u as the bound, no count is refused for its size alone. Each element is a string that
// xdr_wrapstring allocates when decoding.
bool_t xdr_names(XDR *x, void *obj) {
    auto *a = static_cast<std::pair<char **, u_int> *>(obj);
    return xdr_array(x, reinterpret_cast<char **>(&a->first), &a->second, ~0u, sizeof(char *),
                     reinterpret_cast<xdrproc_t>(xdr_wrapstring));
}

// A failed decoding releases what it decoded so far (the sanitizer build
// reports a leak otherwise), and an unbounded count that the stream does
// not back fails without reserving memory for it.
TEST(CompatXdr, FailedArrayDecodingReleasesItsElements) {
    // The count promises three strings. The first is "ab" with two bytes of padding; the second
    // claims nine bytes but has one behind it, so decoding fails with one string already
    // allocated.
    std::vector<unsigned char> wire = {0, 0, 0, 3, 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0, 9, 'x'};
    std::pair<char **, u_int> out{nullptr, 0};
    EXPECT_FALSE(decode(xdr_names, wire, &out));
    EXPECT_EQ(out.first, nullptr);
    EXPECT_EQ(out.second, 0u);
    // The count is 2147483647, with four bytes behind it.
    EXPECT_FALSE(decode(xdr_names, {0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0}, &out));
    EXPECT_EQ(out.first, nullptr);
}

TEST(CompatXdr, VectorHasNoCount) {
    short v[3] = {-1, 2, 300};
    std::vector<unsigned char> wire;
    {
        char buf[32];
        XDR x;
        xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
        // The length is an argument here and does not travel, so three shorts take 12 bytes. Each
        // is widened to four with its sign: -1 becomes ff ff ff ff and 300 becomes 00 00 01 2c.
        ASSERT_TRUE(xdr_vector(&x, reinterpret_cast<char *>(v), 3, sizeof(short),
                               reinterpret_cast<xdrproc_t>(xdr_short)));
        wire = bytes_of(buf, xdr_getpos(&x));
    }
    EXPECT_EQ(wire,
              (std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2, 0, 0, 1, 0x2c}));
}

// rpcgen's in-line code on space of any alignment.
TEST(CompatXdr, InlineMacrosOnUnalignedSpace) {
    // The array is aligned to 4 and has one spare byte, so space + 1 is sure to be misaligned for
    // an int32_t.
    alignas(4) char space[4 * 6 + 1];
    int32_t *buf = reinterpret_cast<int32_t *>(space + 1);
    IXDR_PUT_LONG(buf, -2);
    IXDR_PUT_U_LONG(buf, 0xfffffffeu);
    IXDR_PUT_SHORT(buf, -3);
    IXDR_PUT_U_SHORT(buf, 65535);
    IXDR_PUT_BOOL(buf, TRUE);
    IXDR_PUT_ENUM(buf, 7);
    EXPECT_EQ(bytes_of(space + 1, 8),
              (std::vector<unsigned char>{0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xfe}));
    // Each macro moves buf on by one four-byte unit, so it goes back to the start for reading. The
    // gets must follow the order of the puts.
    buf = reinterpret_cast<int32_t *>(space + 1);
    EXPECT_EQ(IXDR_GET_LONG(buf), -2L);
    EXPECT_EQ(IXDR_GET_U_LONG(buf), 0xfffffffeul);
    EXPECT_EQ(IXDR_GET_SHORT(buf), -3);
    EXPECT_EQ(IXDR_GET_U_SHORT(buf), 65535);
    EXPECT_EQ(IXDR_GET_BOOL(buf), TRUE);
    EXPECT_EQ(IXDR_GET_ENUM(buf, int), 7);
    EXPECT_EQ(reinterpret_cast<char *>(buf), space + 1 + 24);
}

// Each thread gets an instance of its own on first use, and keeps it.
TEST(CompatInstance, OnePerThread) {
    SLRPC *main_inst = qx_compat_inst();
    ASSERT_NE(main_inst, nullptr);
    EXPECT_EQ(qx_compat_inst(), main_inst);
    // rpc_createerr stands for the error record of the calling thread's instance, which is why the
    // other thread can write it below without changing this one.
    EXPECT_EQ(&rpc_createerr, slrpc_createerr(main_inst));
    SLRPC *other = nullptr;
    std::thread t([&] {
        other = qx_compat_inst();
        rpc_createerr.cf_stat = RPC_UNKNOWNHOST;
        // The thread ends its own instance and then clears its pointer, so that the pointer does
        // not outlive what it refers to.
        slrpc_quit(other);
        SetRPCStatePtr(nullptr);
    });
    t.join();
    // The join makes the write to other visible here. That instance has ended by now, so its
    // address is compared but not followed.
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, main_inst);
    EXPECT_NE(slrpc_createerr(main_inst)->cf_stat, RPC_UNKNOWNHOST);
}

// A thread that set an instance of its own before its first classic call
// keeps it: starting the runtime does not drop it.
TEST(CompatInstance, KeepsTheThreadsOwnInstance) {
    SLRPC *own = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(own, nullptr);
    SetRPCStatePtr(own);
    EXPECT_EQ(qx_compat_inst(), own);
    EXPECT_EQ(&rpc_createerr, slrpc_createerr(own));
    // The pointer is cleared before the instance ends, so the thread is not left with an instance
    // that is gone.
    SetRPCStatePtr(nullptr);
    slrpc_quit(own);
}

} // namespace
