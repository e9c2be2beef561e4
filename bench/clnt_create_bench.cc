// Client creation by host name against the host's rpcbind: each iteration
// looks the service up, makes the client, makes one null call and destroys
// the client. rpcbind itself (program 100000, version 2) is the server, so
// nothing needs registering. Needs rpcbind answering on this host.
#include <benchmark/benchmark.h>

#include "qx/qxrpc.h"

namespace {

void create_call_destroy(benchmark::State &state, const char *nettype) {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    auto none = reinterpret_cast<xdrproc_t>(qx_xdr_void);
    timeval total = {5, 0};
    for (auto _ : state) {
        CLIENT *cl = slclnt_create(inst, "localhost", PMAPPROG, PMAPVERS, nettype);
        if (cl == nullptr) {
            state.SkipWithError("no client: is rpcbind running?");
            break;
        }
        if (CLNT_CALL(cl, PMAPPROC_NULL, none, nullptr, none, nullptr, total) != RPC_SUCCESS) {
            CLNT_DESTROY(cl);
            state.SkipWithError("the null call failed");
            break;
        }
        CLNT_DESTROY(cl);
    }
    state.SetItemsProcessed(state.iterations());
    slrpc_quit(inst);
}

void BM_CreateCallDestroyUdp(benchmark::State &state) { create_call_destroy(state, "udp"); }
void BM_CreateCallDestroyTcp(benchmark::State &state) { create_call_destroy(state, "tcp"); }

} // namespace

BENCHMARK(BM_CreateCallDestroyUdp);
BENCHMARK(BM_CreateCallDestroyTcp);

BENCHMARK_MAIN();
