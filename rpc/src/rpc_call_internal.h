// The cached client of slrpc_call, kept in the instance.
#pragma once

#include "qx/qxrpc.h"

struct rpc_call_cache {
    CLIENT *client;
    int32_t valid; // 1: the next call with the same key may reuse client
    uint32_t prog;
    uint32_t vers;
    char host[64];
    char nettype[32];
};

// Destroys the cached client, if any; the record stays. Runs while the
// instance's endpoints still exist.
void qx__rpc_call_release(SLRPC *inst);
