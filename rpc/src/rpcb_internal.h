// Internal pieces of the rpcbind and portmapper client: its time-outs and
// the steps the queries share. Nothing here is exported.
#pragma once

#include "qx/qxrpc.h"

// Time-outs of the rpcbind client. The defaults are the protocol's; tests
// shorten them so that a silent service fails within moments.
struct qx__rpcb_timeouts {
    timeval total;   // every rpcbind query and the portmapper queries
    timeval rmt;     // retry wait of the clients of indirect calls
    timeval getport; // retry wait of slpmap_getport's client
    // Retry wait set on the datagram clients of rpcbind queries; a negative
    // tv_sec keeps the datagram client's own default.
    timeval retry;
};
extern qx__rpcb_timeouts qx__rpcb_times;

// A client for rpcbind at host over nconf (program 100000, version 4); with
// targaddr, the service's universal address is stored there (the caller
// frees it). Null with the reason in createerr.
CLIENT *getclnthandle(SLRPC *inst, const char *host, netconfig *nconf, char **targaddr);
// A client for the rpcbind at the address of this host's name, over the
// loopback transport.
CLIENT *local_rpcb(SLRPC *inst);
// The address of the first entry of the list that matches nconf's
// transport, or null.
netbuf *got_entry(SLRPC *inst, rpcb_entry_list_ptr list, netconfig *nconf);

// The filters in the shape of a generic filter.
template <typename T> inline xdrproc_t qx__proc(bool_t (*f)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(f);
}

// Sets createerr to stat with the client's last error.
void qx__rpcb_fail(SLRPC *inst, clnt_stat stat, CLIENT *client);
