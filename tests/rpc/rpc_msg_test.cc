// Call and reply messages, the error record of a reply, and the null
// authentication. Every message filter runs twice: over a memory stream
// that offers x_inline room and over one that refuses it, which must give
// the same bytes and the same verdicts.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clnt_internal.h"
#include "qx_alloc.h"
#include "xdr_fixture.h"

namespace {

// The bool parameter reaches the streams through inline_ok(), so a test that builds a MemStream
// without passing it on would run the same path twice and prove nothing about the other one.
class Msg : public ::testing::TestWithParam<bool> {
  protected:
    bool inline_ok() const { return GetParam(); }
    // Runs one filter over a fresh 1024-byte encoding stream, enough for the largest message here
    // (40 + 400 bytes). The verdict is compared with exactly 1 or 0. The bytes written are
    // returned after a refusal too, which lets callers check that a refused message left nothing
    // in the stream.
    Bytes encode(const std::function<bool_t(XDR *)> &f, bool ok = true) {
        MemStream s(XDR_ENCODE, 1024, inline_ok());
        EXPECT_EQ(f(&s.x), ok ? 1 : 0);
        return s.written();
    }
};

// Builds a call that encodes as it stands: direction CALL, RPC version 2, null credential and
// verifier. Tests then change single fields, so a refusal can be put down to the field they
// changed.
rpc_msg call(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc) {
    rpc_msg m{};
    m.rm_xid = xid;
    m.rm_direction = CALL;
    m.rm_call.cb_rpcvers = 2;
    m.rm_call.cb_prog = prog;
    m.rm_call.cb_vers = vers;
    m.rm_call.cb_proc = proc;
    // The structure is copied, so a test that later replaces cb_cred or cb_verf changes its own
    // message and not the shared null authentication.
    m.rm_call.cb_cred = *_null_auth_func();
    m.rm_call.cb_verf = *_null_auth_func();
    return m;
}

// A results filter for strings whose obj is the address of a char pointer, not the text itself.
// Decoding can therefore store a new pointer there and freeing can reset it.
bool_t string_result(XDR *x, void *obj) { return xdr_wrapstring(x, static_cast<char **>(obj)); }

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, Msg, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Inline" : "UnitByUnit"; });

TEST_P(Msg, CallHeaderWithNullAuthentication) {
    rpc_msg m = call(0x01020304, 100000, 2, 3);
    // Ten units: xid, direction 0 for a call, RPC version, program, version, procedure, then
    // flavor and length for the credential and again for the verifier. Null authentication has
    // length 0, so no body bytes follow.
    EXPECT_EQ(encode([&](XDR *x) { return xdr_callmsg(x, &m); }),
              units({0x01020304, 0, 2, 100000, 2, 3, 0, 0, 0, 0}));
    // The header filter stops after the program version, five units or 20 bytes. The procedure and
    // the authentication are not part of it.
    EXPECT_EQ(encode([&](XDR *x) { return xdr_callhdr(x, &m); }),
              units({0x01020304, 0, 2, 100000, 2}));
}

TEST_P(Msg, CallWithBodiesRoundTrips) {
    rpc_msg m = call(9, 7, 1, 4);
    char cred[5] = {'a', 'b', 'c', 'd', 'e'};
    char verf[3] = {'x', 'y', 'z'};
    m.rm_call.cb_cred = {1, cred, 5};
    m.rm_call.cb_verf = {6, verf, 3};
    // Length words hold the unpadded size while bodies are filled with zeros to a multiple of
    // four: 5 becomes 8 and 3 becomes 4. The whole call is 32 + 8 + 8 + 4 = 52 bytes.
    Bytes wire = units({9, 0, 2, 7, 1, 4, 1, 5}) + raw({'a', 'b', 'c', 'd', 'e', 0, 0, 0}) +
                 units({6, 3}) + raw({'x', 'y', 'z', 0});
    EXPECT_EQ(encode([&](XDR *x) { return xdr_callmsg(x, &m); }), wire);

    MemStream s(wire, inline_ok());
    // The zeroed message has null oa_base pointers, which makes the decoder provide storage for
    // both bodies. That storage belongs to the message until slxdr_free releases it and sets the
    // pointers back to null.
    rpc_msg got{};
    ASSERT_TRUE(xdr_callmsg(&s.x, &got));
    EXPECT_EQ(got.rm_xid, 9u);
    EXPECT_EQ(got.rm_call.cb_prog, 7u);
    EXPECT_EQ(got.rm_call.cb_proc, 4u);
    EXPECT_EQ(got.rm_call.cb_cred.oa_flavor, 1);
    ASSERT_EQ(got.rm_call.cb_cred.oa_length, 5u);
    EXPECT_EQ(std::memcmp(got.rm_call.cb_cred.oa_base, cred, 5), 0);
    ASSERT_EQ(got.rm_call.cb_verf.oa_length, 3u);
    EXPECT_EQ(std::memcmp(got.rm_call.cb_verf.oa_base, verf, 3), 0);
    // Ending at the last byte shows that the padding after the verifier was consumed as well as
    // its three bytes.
    EXPECT_EQ(s.pos(), wire.size());
    EXPECT_TRUE(slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &got));
    EXPECT_EQ(got.rm_call.cb_cred.oa_base, nullptr);
    EXPECT_EQ(got.rm_call.cb_verf.oa_base, nullptr);

    // Bodies go into the caller's buffers when it gives them.
    MemStream again(wire, inline_ok());
    // The decoder is given no buffer size, so a caller's buffer must hold the longest body it
    // accepts, MAX_AUTH_BYTES. These arrays are on the stack, which is why this message is not
    // passed to slxdr_free.
    char room_c[MAX_AUTH_BYTES], room_v[MAX_AUTH_BYTES];
    rpc_msg into{};
    into.rm_call.cb_cred.oa_base = room_c;
    into.rm_call.cb_verf.oa_base = room_v;
    ASSERT_TRUE(xdr_callmsg(&again.x, &into));
    EXPECT_EQ(into.rm_call.cb_cred.oa_base, room_c);
    EXPECT_EQ(std::memcmp(room_v, verf, 3), 0);
}

// Credential bodies of every length up to three units, with and without a
// verifier body: the header's fixed first piece ends inside, at or before
// the body.
TEST_P(Msg, CallsWithCredentialBodiesOfEveryShortLength) {
    const char text[] = "abcdefghijkl";
    // Twelve is the length of the text without its terminator, so clen stays within the array. The
    // range takes in an empty body and each padding from 0 to 3.
    for (uint32_t clen = 0; clen <= 12; ++clen) {
        for (uint32_t vlen : {0u, 3u}) {
            rpc_msg m = call(5, 6, 7, 8);
            m.rm_call.cb_cred = {1, const_cast<char *>(text), clen};
            m.rm_call.cb_verf = {2, const_cast<char *>("xyz"), vlen};
            const Bytes wire = encode([&](XDR *x) { return xdr_callmsg(x, &m); });
            const std::string at = std::to_string(clen) + "/" + std::to_string(vlen);
            // Ten fixed units make 40 bytes and each body is rounded up to whole units. With clen
            // 5 and vlen 3 that is 40 + 8 + 4 = 52.
            ASSERT_EQ(wire.size(), 40 + RNDUP(clen) + RNDUP(vlen)) << at;
            // The same bytes are decoded once into caller buffers and once into storage from the
            // decoder, with a new stream each time because decoding moves the position.
            for (bool given : {true, false}) {
                MemStream s(wire, inline_ok());
                char room_c[MAX_AUTH_BYTES], room_v[MAX_AUTH_BYTES];
                rpc_msg got{};
                if (given) {
                    got.rm_call.cb_cred.oa_base = room_c;
                    got.rm_call.cb_verf.oa_base = room_v;
                }
                ASSERT_TRUE(xdr_callmsg(&s.x, &got)) << at;
                EXPECT_EQ(s.pos(), wire.size()) << at;
                EXPECT_EQ(got.rm_call.cb_proc, 8u) << at;
                EXPECT_EQ(got.rm_call.cb_cred.oa_flavor, 1) << at;
                ASSERT_EQ(got.rm_call.cb_cred.oa_length, clen) << at;
                // An empty body may leave oa_base null, and memcmp must not be given a null
                // pointer even for zero bytes.
                if (clen > 0) {
                    EXPECT_EQ(std::memcmp(got.rm_call.cb_cred.oa_base, text, clen), 0) << at;
                }
                EXPECT_EQ(got.rm_call.cb_verf.oa_flavor, 2) << at;
                ASSERT_EQ(got.rm_call.cb_verf.oa_length, vlen) << at;
                if (vlen > 0) {
                    EXPECT_EQ(std::memcmp(got.rm_call.cb_verf.oa_base, "xyz", vlen), 0) << at;
                }
                // Applies just to bodies the decoder allocated. With given set, oa_base points at
                // the stack arrays, which must not reach the allocator.
                if (!given) slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &got);
                // The same call cut short anywhere does not decode.
                for (size_t n = 0; n < wire.size(); n += 4) {
                    // The stream ends at a unit boundary short of the full message, so at least
                    // the last unit is missing. For a 52-byte call the cuts are 0, 4 and so on up
                    // to 48.
                    MemStream cut(Bytes(wire.begin(), wire.begin() + n), inline_ok());
                    rpc_msg bad{};
                    EXPECT_FALSE(xdr_callmsg(&cut.x, &bad)) << at << " cut at " << n;
                    // A cut in the verifier can come after the credential body was already
                    // allocated, so a failed decode has to be followed by a free as well.
                    slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &bad);
                }
            }
        }
    }
}

TEST_P(Msg, CallsThatDoNotEncode) {
    // One byte over the limit, so that the overlong cases still describe memory that exists.
    char big[MAX_AUTH_BYTES + 1] = {};
    struct Case {
        const char *name;
        std::function<void(rpc_msg &)> spoil;
    };
    const Case cases[] = {
        {"reply direction", [](rpc_msg &m) { m.rm_direction = REPLY; }},
        {"RPC version 3", [](rpc_msg &m) { m.rm_call.cb_rpcvers = 3; }},
        {"credential over 400 bytes",
         [&](rpc_msg &m) {
             m.rm_call.cb_cred = {1, big, MAX_AUTH_BYTES + 1};
         }},
        {"verifier over 400 bytes",
         [&](rpc_msg &m) {
             m.rm_call.cb_verf = {1, big, MAX_AUTH_BYTES + 1};
         }},
    };
    for (const auto &c : cases) {
        rpc_msg m = call(1, 2, 3, 4);
        c.spoil(m);
        // The empty result means the refusal comes before the first byte is written. Even a
        // verifier that is too long, the last part of the message, must be noticed before the
        // header goes out.
        EXPECT_EQ(encode([&](XDR *x) { return xdr_callmsg(x, &m); }, false), raw({})) << c.name;
    }
    rpc_msg m = call(1, 2, 3, 4);
    MemStream dec(units({1}), inline_ok());
    EXPECT_FALSE(xdr_callhdr(&dec.x, &m)) << "a call header is only encoded";
    // The limit itself is accepted. 400 is a multiple of four, so there is no padding and the size
    // is 40 + 400 = 440.
    m.rm_call.cb_cred = {1, big, MAX_AUTH_BYTES};
    EXPECT_EQ(encode([&](XDR *x) { return xdr_callmsg(x, &m); }).size(), 40u + MAX_AUTH_BYTES)
        << "400 bytes are allowed";
}

TEST_P(Msg, CallsThatDoNotDecode) {
    struct Case {
        const char *name;
        Bytes wire;
    };
    // The overlong bodies are present in full, 401 bytes padded to 404, so those rows fail on the
    // limit and not for lack of data. The truncated credential announces 8 bytes and brings 4.
    const Case cases[] = {
        {"reply direction", units({1, 1, 2, 7, 1, 4, 0, 0, 0, 0})},
        {"RPC version 3", units({1, 0, 3, 7, 1, 4, 0, 0, 0, 0})},
        {"credential over 400 bytes", units({1, 0, 2, 7, 1, 4, 1, 401}) + Bytes(404, 0)},
        {"verifier over 400 bytes", units({1, 0, 2, 7, 1, 4, 0, 0, 1, 401}) + Bytes(404, 0)},
        {"truncated header", units({1, 0, 2, 7, 1})},
        {"truncated credential body", units({1, 0, 2, 7, 1, 4, 1, 8, 0})},
        {"missing verifier", units({1, 0, 2, 7, 1, 4, 0, 0})},
    };
    for (const auto &c : cases) {
        MemStream s(c.wire, inline_ok());
        rpc_msg m{};
        EXPECT_FALSE(xdr_callmsg(&s.x, &m)) << c.name;
        // Cleans up after a decode that may have stopped halfway. The credential pointer must be
        // null afterwards whether or not a body had been allocated.
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_callmsg), &m);
        EXPECT_EQ(m.rm_call.cb_cred.oa_base, nullptr) << c.name;
    }
}

TEST_P(Msg, AcceptedReplyWithResults) {
    rpc_msg m{};
    char *result = const_cast<char *>("ok");
    m.rm_xid = 5;
    m.rm_direction = REPLY;
    m.rm_reply.rp_stat = MSG_ACCEPTED;
    m.acpted_rply.ar_verf = *_null_auth_func();
    m.acpted_rply.ar_stat = SUCCESS;
    // Holds the address of the pointer variable, because string_result expects a char pointer's
    // address.
    m.acpted_rply.ar_results.where = reinterpret_cast<char *>(&result);
    m.acpted_rply.ar_results.proc = string_result;
    // In order: xid 5, direction 1 for a reply, status 0 for accepted, verifier flavor and length
    // 0, accept status 0 for success, string length 2, then the text padded to four bytes.
    Bytes wire = units({5, 1, 0, 0, 0, 0, 2}) + raw({'o', 'k', 0, 0});
    EXPECT_EQ(encode([&](XDR *x) { return xdr_replymsg(x, &m); }), wire);

    MemStream s(wire, inline_ok());
    rpc_msg got{};
    // Starting from null makes the string filter allocate the text. The results filter and its
    // target stay in the reply, which is how freeing the reply can reach that text and reset this
    // pointer.
    char *decoded = nullptr;
    got.acpted_rply.ar_results.where = reinterpret_cast<char *>(&decoded);
    got.acpted_rply.ar_results.proc = string_result;
    ASSERT_TRUE(xdr_replymsg(&s.x, &got));
    EXPECT_EQ(got.rm_xid, 5u);
    ASSERT_NE(decoded, nullptr);
    EXPECT_STREQ(decoded, "ok");
    EXPECT_TRUE(slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_replymsg), &got));
    EXPECT_EQ(decoded, nullptr) << "freeing the reply frees its results";
}

// Accepted replies with verifier bodies of every padding, and the statuses
// that carry more than the status: the same bytes on every path, and back.
TEST_P(Msg, AcceptedRepliesWithVerifierBodiesRoundTrip) {
    char body[MAX_AUTH_BYTES];
    // A running alphabet makes a body that was shifted or copied from the wrong offset compare
    // unequal, which a constant fill would not show.
    for (size_t i = 0; i < sizeof body; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    struct Case {
        accept_stat stat;
        Bytes tail; // what follows the status
    };
    const Case cases[] = {{SUCCESS, units({42})}, {PROG_MISMATCH, units({3, 5})}, {SYSTEM_ERR, {}}};
    // The lengths need 0, 3, 1, 0, 3 and 0 bytes of padding, in that order, and the last one is
    // the largest body allowed.
    for (uint32_t len : {0u, 1u, 3u, 4u, 5u, uint32_t{MAX_AUTH_BYTES}}) {
        for (const Case &c : cases) {
            rpc_msg m{};
            int32_t result = 42;
            m.rm_xid = 77;
            m.rm_direction = REPLY;
            m.rm_reply.rp_stat = MSG_ACCEPTED;
            m.acpted_rply.ar_verf = {6, body, len};
            m.acpted_rply.ar_stat = c.stat;
            // The version range and the results share their storage.
            if (c.stat == PROG_MISMATCH) {
                m.acpted_rply.ar_vers.low = 3;
                m.acpted_rply.ar_vers.high = 5;
            } else {
                // Set for SYSTEM_ERR too, whose expected tail is empty: this checks that results
                // are not written for a status other than success.
                m.acpted_rply.ar_results.where = reinterpret_cast<char *>(&result);
                m.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(qx_xdr_int);
            }
            // With a 5-byte verifier and SUCCESS the message is 20 bytes up to the length word, 5
            // of body, 3 of fill, 4 of status and 4 of result, 36 in all.
            Bytes wire = units({77, 1, 0, 6, len}) +
                         Bytes(reinterpret_cast<unsigned char *>(body),
                               reinterpret_cast<unsigned char *>(body) + len) +
                         Bytes(RNDUP(len) - len, 0) + units({static_cast<uint32_t>(c.stat)}) +
                         c.tail;
            EXPECT_EQ(encode([&](XDR *x) { return xdr_replymsg(x, &m); }), wire)
                << len << " " << c.stat;

            MemStream s(wire, inline_ok());
            rpc_msg got{};
            int32_t decoded = 0;
            // Must be set before decoding, since the decoder calls this filter when it meets
            // SUCCESS. For PROG_MISMATCH the decoded range overwrites these same fields, so from
            // then on the status decides how the storage may be read.
            got.acpted_rply.ar_results.where = reinterpret_cast<char *>(&decoded);
            got.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(qx_xdr_int);
            ASSERT_TRUE(xdr_replymsg(&s.x, &got)) << len << " " << c.stat;
            EXPECT_EQ(s.pos(), wire.size());
            EXPECT_EQ(got.rm_xid, 77u);
            EXPECT_EQ(got.acpted_rply.ar_stat, c.stat);
            EXPECT_EQ(got.acpted_rply.ar_verf.oa_flavor, 6);
            ASSERT_EQ(got.acpted_rply.ar_verf.oa_length, len);
            if (len > 0) {
                EXPECT_EQ(std::memcmp(got.acpted_rply.ar_verf.oa_base, body, len), 0);
            }
            EXPECT_EQ(decoded, c.stat == SUCCESS ? 42 : 0);
            if (c.stat == PROG_MISMATCH) {
                EXPECT_EQ(got.acpted_rply.ar_vers.low, 3u);
                EXPECT_EQ(got.acpted_rply.ar_vers.high, 5u);
            }
            slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_replymsg), &got);
        }
    }
}

// One row of the reply table: a wire message, whether it decodes, and what __seterr_reply makes of
// it.
struct ReplyCase {
    const char *name;
    Bytes wire;
    bool ok;
    // Compared when ok is true. Rows that fail to decode hold RPC_SUCCESS here as filler.
    clnt_stat status;
    uint32_t w1, w2; // the two detail words of the error record
};

TEST_P(Msg, RepliesDecodeAndMapToACallStatus) {
    // The third unit selects the layout: 0 is followed by verifier and accept status, 1 by a
    // reject status and its details. So 1, 1, 1, 1, 5 is a denied reply with authentication reason
    // 5, giving RPC_AUTHERROR with first word 5. An unknown accept status still decodes: 9 becomes
    // RPC_FAILED with the number in the second word.
    const ReplyCase cases[] = {
        {"success", units({1, 1, 0, 0, 0, 0, 42}), true, RPC_SUCCESS, 0, 0},
        {"success without its results", units({1, 1, 0, 0, 0, 0}), false, RPC_SUCCESS, 0, 0},
        {"program unavailable", units({1, 1, 0, 0, 0, 1}), true, RPC_PROGUNAVAIL, 0, 0},
        {"program mismatch", units({1, 1, 0, 0, 0, 2, 3, 5}), true, RPC_PROGVERSMISMATCH, 3, 5},
        {"procedure unavailable", units({1, 1, 0, 0, 0, 3}), true, RPC_PROCUNAVAIL, 0, 0},
        {"garbage arguments", units({1, 1, 0, 0, 0, 4}), true, RPC_CANTDECODEARGS, 0, 0},
        {"system error", units({1, 1, 0, 0, 0, 5}), true, RPC_SYSTEMERROR, 0, 0},
        {"unknown accept status", units({1, 1, 0, 0, 0, 9}), true, RPC_FAILED, 0, 9},
        {"RPC mismatch", units({1, 1, 1, 0, 2, 2}), true, RPC_VERSMISMATCH, 2, 2},
        {"authentication error", units({1, 1, 1, 1, 5}), true, RPC_AUTHERROR, 5, 0},
        {"unknown reject status", units({1, 1, 1, 2, 0}), false, RPC_SUCCESS, 0, 0},
        {"unknown reply status", units({1, 1, 2, 0, 0}), false, RPC_SUCCESS, 0, 0},
        {"a call, not a reply", units({1, 0, 0, 0, 0, 0}), false, RPC_SUCCESS, 0, 0},
        {"verifier over 400 bytes", units({1, 1, 0, 1, 401}) + Bytes(404, 0), false, RPC_SUCCESS, 0,
         0},
        {"truncated", units({1, 1, 0, 0, 0}), false, RPC_SUCCESS, 0, 0},
    };
    for (const auto &c : cases) {
        MemStream s(c.wire, inline_ok());
        rpc_msg m{};
        // A value that differs from both zero and the 42 on the wire, so a stray write to the
        // results is visible.
        int32_t untouched = 0x5A5A;
        m.acpted_rply.ar_results.where = reinterpret_cast<char *>(&untouched);
        m.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(qx_xdr_int);
        bool_t ok = xdr_replymsg(&s.x, &m);
        EXPECT_EQ(ok, c.ok ? 1 : 0) << c.name;
        if (c.ok) {
            EXPECT_EQ(untouched, c.status == RPC_SUCCESS ? 42 : 0x5A5A)
                << c.name << ": only a success carries results";
            rpc_err e{};
            // The detail words share storage with the version range and the authentication reason.
            // Clearing them first gives the rows without details a known 0, and leaves the second
            // word 0 where just a reason is stored.
            e.ru.RE_lb.s1 = e.ru.RE_lb.s2 = 0;
            __seterr_reply(&m, &e);
            EXPECT_EQ(e.re_status, c.status) << c.name;
            EXPECT_EQ(static_cast<uint32_t>(e.ru.RE_lb.s1), c.w1) << c.name;
            EXPECT_EQ(static_cast<uint32_t>(e.ru.RE_lb.s2), c.w2) << c.name;
        }
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_replymsg), &m);
    }
}

// The clients take a reply's first 24 bytes in one piece and decode the
// rest from there: every reply, whole or cut, decodes as xdr_replymsg
// decodes it.
TEST_P(Msg, RepliesFromTheirFirst24BytesDecodeAsWhole) {
    // Each message here has at least 24 bytes, the size of the piece read up front. The
    // authentication error needs five units, so it carries a sixth as filler.
    std::vector<Bytes> wires = {
        units({1, 1, 0, 0, 0, 0, 42}),
        units({1, 1, 0, 0, 0, 0}),
        units({1, 1, 0, 0, 0, 2, 3, 5}),
        units({1, 1, 0, 0, 0, 2, 3}),
        units({1, 1, 0, 0, 0, 9}),
        units({1, 1, 1, 0, 2, 2}),
        units({1, 1, 1, 1, 5, 0}),
        units({1, 1, 1, 2, 0, 0}),
        units({1, 1, 2, 0, 0, 0}),
        units({1, 0, 0, 0, 0, 0}),
        units({1, 1, 0, 1, 401}) + Bytes(404, 0),
    };
    // The body starts at byte 20, so the first piece holds its first unit. Lengths up to 4 fit in
    // it entirely, while longer bodies continue in the stream. An empty verifier is covered by the
    // fixed list.
    for (uint32_t len : {1u, 3u, 4u, 5u, 8u, 9u, uint32_t{MAX_AUTH_BYTES}}) {
        Bytes body(RNDUP(len), 0);
        for (uint32_t i = 0; i < len; ++i)
            body[i] = static_cast<unsigned char>('a' + i % 26);
        for (uint32_t stat : {0u, 2u, 5u}) {
            // The two units after the status are read according to it: success takes 3 as its
            // result, a program mismatch takes 3 and 5 as the range, and a system error takes
            // neither.
            Bytes whole = units({1, 1, 0, 6, len}) + body + units({stat, 3, 5});
            // The cuts are the whole message, the end of the status, the end of the verifier, and
            // the first piece alone. For a 5-byte verifier these are 40, 32, 28 and 24 bytes.
            // Short verifiers produce 24 twice, which does no harm.
            for (size_t cut : {whole.size(), whole.size() - 8, whole.size() - 12, size_t{24}})
                wires.push_back(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        }
    }
    // What remains of one decode. The verifier is kept as a copy because its storage is freed
    // before the result is returned, so the pointers inside m must not be followed afterwards.
    struct Decoded {
        bool_t ok;
        rpc_msg m;
        int32_t result;
        Bytes verf;
    };
    // Decodes a message by either route with the same starting values, so that any difference
    // between two results comes from the route. If the first 24 bytes cannot be read, ok keeps its
    // initial 0.
    auto decode = [&](const Bytes &wire, bool in_hand) {
        MemStream s(wire, inline_ok());
        Decoded d{0, {}, 0x5A5A, {}};
        d.m.acpted_rply.ar_results.where = reinterpret_cast<char *>(&d.result);
        d.m.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(qx_xdr_int);
        char head[24];
        if (!in_hand)
            d.ok = xdr_replymsg(&s.x, &d.m);
        else if (XDR_GETBYTES(&s.x, head, sizeof head))
            d.ok = qx__clnt_reply_from(&s.x, &d.m, head);
        const opaque_auth &v = d.m.acpted_rply.ar_verf;
        // Accepted and denied replies overlay each other, so the status is checked before the
        // verifier is used. The null check covers an empty body and one refused for its length,
        // where oa_length alone would not prove that bytes exist.
        if (d.m.rm_reply.rp_stat == MSG_ACCEPTED && v.oa_base != nullptr)
            d.verf = Bytes(v.oa_base, v.oa_base + v.oa_length);
        // Has to come after the copy above, and runs for failed decodes too, since the verifier
        // may have been allocated before the failure.
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_replymsg), &d.m);
        return d;
    };
    for (const Bytes &wire : wires) {
        // Byte 16 is the fifth unit, the verifier length of an accepted reply. In other replies
        // that unit means something else, and the number then serves just as a label.
        const std::string name = std::to_string(wire.size()) + " bytes, verifier " +
                                 std::to_string(qx__get_be32(wire.data() + 16));
        Decoded want = decode(wire, false), got = decode(wire, true);
        ASSERT_EQ(got.ok, want.ok) << name;
        // After a failure the fields may be partly filled, so the two routes need to agree on the
        // verdict alone.
        if (!want.ok) continue;
        EXPECT_EQ(got.m.rm_xid, want.m.rm_xid) << name;
        ASSERT_EQ(got.m.rm_reply.rp_stat, want.m.rm_reply.rp_stat) << name;
        if (want.m.rm_reply.rp_stat == MSG_ACCEPTED) {
            const accepted_reply &a = got.m.acpted_rply, &b = want.m.acpted_rply;
            EXPECT_EQ(a.ar_verf.oa_flavor, b.ar_verf.oa_flavor) << name;
            EXPECT_EQ(a.ar_verf.oa_length, b.ar_verf.oa_length) << name;
            EXPECT_EQ(got.verf, want.verf) << name;
            EXPECT_EQ(a.ar_stat, b.ar_stat) << name;
            // Also compares replies without results, where both sides must still hold the starting
            // value.
            EXPECT_EQ(got.result, want.result) << name;
            if (b.ar_stat == PROG_MISMATCH) {
                EXPECT_EQ(a.ar_vers.low, b.ar_vers.low) << name;
                EXPECT_EQ(a.ar_vers.high, b.ar_vers.high) << name;
            }
        } else {
            const rejected_reply &a = got.m.rjcted_rply, &b = want.m.rjcted_rply;
            EXPECT_EQ(a.rj_stat, b.rj_stat) << name;
            // The low version shares its storage with the authentication reason, so this line
            // compares the reason when the reply is an authentication error. The high version has
            // a meaning for a mismatch alone.
            EXPECT_EQ(a.rj_vers.low, b.rj_vers.low) << name;
            if (b.rj_stat == RPC_MISMATCH) {
                EXPECT_EQ(a.rj_vers.high, b.rj_vers.high) << name;
            }
        }
    }
}

// The decoder refuses unknown reply and reject statuses, so these values are put into the message
// by hand. An unknown reply status, 7, lands in the first detail word. An unknown reject status
// keeps the reply status, 1 for denied, in the first word and puts its own number, 4, in the
// second.
TEST(SetErrReply, StatusesThatNoWireCanCarry) {
    rpc_msg m{};
    rpc_err e{};
    m.rm_reply.rp_stat = static_cast<reply_stat>(7);
    __seterr_reply(&m, &e);
    EXPECT_EQ(e.re_status, RPC_FAILED);
    EXPECT_EQ(e.re_lb.s1, 7);
    m.rm_reply.rp_stat = MSG_DENIED;
    m.rjcted_rply.rj_stat = static_cast<reject_stat>(4);
    __seterr_reply(&m, &e);
    EXPECT_EQ(e.re_status, RPC_FAILED);
    EXPECT_EQ(e.re_lb.s1, 1);
    EXPECT_EQ(e.re_lb.s2, 4);
}

TEST_P(Msg, RejectedRepliesEncode) {
    rpc_msg m{};
    m.rm_xid = 3;
    m.rm_direction = REPLY;
    m.rm_reply.rp_stat = MSG_DENIED;
    m.rjcted_rply.rj_stat = RPC_MISMATCH;
    m.rjcted_rply.rj_vers.low = 2;
    m.rjcted_rply.rj_vers.high = 2;
    EXPECT_EQ(encode([&](XDR *x) { return xdr_replymsg(x, &m); }), units({3, 1, 1, 0, 2, 2}));
    // The same message is reused with another reject status, which now selects one unit, the
    // reason 5, in place of the two version numbers.
    m.rjcted_rply.rj_stat = AUTH_ERROR;
    m.rjcted_rply.rj_why = AUTH_TOOWEAK;
    EXPECT_EQ(encode([&](XDR *x) { return xdr_replymsg(x, &m); }), units({3, 1, 1, 1, 5}));
    // A reply filter given a call must refuse before it writes anything.
    m.rm_direction = CALL;
    EXPECT_EQ(encode([&](XDR *x) { return xdr_replymsg(x, &m); }, false), raw({}));
}

TEST_P(Msg, OpaqueAuthAndDesBlock) {
    char body[2] = {'h', 'i'};
    opaque_auth a = {3, body, 2};
    // Flavor and length come first and the two bytes are padded to four.
    EXPECT_EQ(encode([&](XDR *x) { return xdr_opaque_auth(x, &a); }),
              units({3, 2}) + raw({'h', 'i', 0, 0}));
    char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A block of fixed size travels as its eight bytes alone, with no length word in front.
    EXPECT_EQ(encode([&](XDR *x) { return xdr_des_block(x, block); }),
              raw({1, 2, 3, 4, 5, 6, 7, 8}));
}

// Two instances are needed to tell a handle held per instance from one shared by the whole
// process: asking a again returns the same handle, and asking b returns a different one.
TEST(AuthNone, OneHandlePerInstanceMarshallingSixteenZeroBytes) {
    SLRPC *a = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    SLRPC *b = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    AUTH *h = slauthnone_create(a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(slauthnone_create(a), h);
    EXPECT_NE(slauthnone_create(b), h);
    EXPECT_EQ(h->ah_ops, authnone_ops());
    EXPECT_EQ(h->ah_cred.oa_flavor, AUTH_NONE);

    MemStream s(XDR_ENCODE, 64);
    ASSERT_TRUE(h->ah_ops->ah_marshal(h, &s.x));
    // Sixteen bytes are four zero units: flavor and length of the credential, then of the
    // verifier.
    EXPECT_EQ(s.written(), Bytes(16, 0));
    EXPECT_FALSE(h->ah_ops->ah_marshal(nullptr, &s.x));
    // Null authentication has nothing to check in a reply, so even a null verifier is accepted.
    // The refresh below reports failure because there is no credential to renew.
    EXPECT_TRUE(h->ah_ops->ah_validate(h, nullptr));
    EXPECT_FALSE(h->ah_ops->ah_refresh(h, nullptr));
    h->ah_ops->ah_nextverf(h);
    h->ah_ops->ah_destroy(h); // the handle lives on with its instance
    EXPECT_EQ(slauthnone_create(a), h);

    // Twelve bytes hold three of the four units, so marshalling must report failure instead of
    // success with a partial header.
    MemStream small(XDR_ENCODE, 12);
    EXPECT_FALSE(h->ah_ops->ah_marshal(h, &small.x)) << "the stream has no room";
    // The handle belongs to this instance, so h must not be used from here on.
    slrpc_quit(a);
    slrpc_quit(b);
}
