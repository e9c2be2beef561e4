// Encoding and decoding a call header with 1 KiB of opaque arguments,
// through a memory stream and through a record stream over a loop-back
// buffer: time per message.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qx/qxrpc.h"

namespace {

constexpr uint32_t payload_size = 1024;

rpc_msg make_call() {
    rpc_msg m{};
    m.rm_xid = 0x1234;
    m.rm_direction = CALL;
    m.rm_call.cb_rpcvers = 2;
    m.rm_call.cb_prog = 100000;
    m.rm_call.cb_vers = 2;
    m.rm_call.cb_proc = 3;
    m.rm_call.cb_cred = *_null_auth_func();
    m.rm_call.cb_verf = *_null_auth_func();
    return m;
}

void BM_MemoryStream(benchmark::State &state) {
    std::vector<char> payload(payload_size, 'p'), out(payload_size);
    std::vector<char> buf(2048);
    rpc_msg call = make_call();
    for (auto _ : state) {
        XDR enc;
        slxdrmem_create(nullptr, &enc, buf.data(), static_cast<uint32_t>(buf.size()), XDR_ENCODE);
        char *p = payload.data();
        uint32_t n = payload_size;
        if (!xdr_callmsg(&enc, &call) || !qx_xdr_bytes(&enc, &p, &n, payload_size))
            state.SkipWithError("encode");
        XDR dec;
        slxdrmem_create(nullptr, &dec, buf.data(), XDR_GETPOS(&enc), XDR_DECODE);
        rpc_msg got{};
        char *q = out.data();
        if (!xdr_callmsg(&dec, &got) || !qx_xdr_bytes(&dec, &q, &n, payload_size))
            state.SkipWithError("decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryStream);

// A byte pipe: what the record stream writes, it reads back.
struct Pipe {
    std::vector<char> data;
    size_t read_pos = 0;
    static int write_fn(void *h, char *b, int len) {
        auto *p = static_cast<Pipe *>(h);
        p->data.insert(p->data.end(), b, b + len);
        return len;
    }
    static int read_fn(void *h, char *b, int len) {
        auto *p = static_cast<Pipe *>(h);
        size_t n = std::min(static_cast<size_t>(len), p->data.size() - p->read_pos);
        if (n == 0) return -1;
        std::memcpy(b, p->data.data() + p->read_pos, n);
        p->read_pos += n;
        if (p->read_pos == p->data.size()) {
            p->data.clear();
            p->read_pos = 0;
        }
        return static_cast<int>(n);
    }
};

void BM_RecordStream(benchmark::State &state) {
    std::vector<char> payload(payload_size, 'p'), out(payload_size);
    Pipe pipe;
    pipe.data.reserve(8192);
    XDR x;
    slxdrrec_create(nullptr, &x, 0, 0, &pipe, Pipe::read_fn, Pipe::write_fn);
    rpc_msg call = make_call();
    for (auto _ : state) {
        x.x_op = XDR_ENCODE;
        char *p = payload.data();
        uint32_t n = payload_size;
        if (!xdr_callmsg(&x, &call) || !qx_xdr_bytes(&x, &p, &n, payload_size) ||
            !xdrrec_endofrecord(&x, 1))
            state.SkipWithError("encode");
        x.x_op = XDR_DECODE;
        rpc_msg got{};
        char *q = out.data();
        if (!xdrrec_skiprecord(&x) || !xdr_callmsg(&x, &got) ||
            !qx_xdr_bytes(&x, &q, &n, payload_size))
            state.SkipWithError("decode");
        benchmark::DoNotOptimize(out.data());
    }
    XDR_DESTROY(&x);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordStream);

} // namespace

BENCHMARK_MAIN();
