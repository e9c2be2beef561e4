// Feeds each input as the byte stream of one connection to a connection
// server whose procedure 1 decodes a linked list through the pointer
// filters, which recurse once per element. The server runs on a thread with
// a 256 KiB stack, so that inputs of a few kilobytes reach the depth at
// which the filters refuse to go on; whatever the decoder built must be
// released and nothing may overrun the stack.
#include <pthread.h>

#include "vc_feed.h"

namespace {

constexpr uint32_t prog = 0x2000018a;

struct Node {
    int32_t value;
    Node *next;
};

bool_t xdr_node(XDR *x, Node *n);
bool_t xdr_list(XDR *x, void *head) {
    return qx_xdr_pointer(x, static_cast<char **>(head), sizeof(Node),
                          reinterpret_cast<xdrproc_t>(xdr_node));
}
bool_t xdr_node(XDR *x, Node *n) { return qx_xdr_int(x, &n->value) && xdr_list(x, &n->next); }
bool_t xdr_count(XDR *x, void *n) { return qx_xdr_u_int(x, static_cast<uint32_t *>(n)); }

// Procedure 0 answers empty, procedure 1 the length of its list.
void list_service(svc_req *rq, SVCXPRT *xprt) {
    if (rq->rq_proc == 0) {
        qx_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(qx_xdr_void), nullptr);
        return;
    }
    if (rq->rq_proc != 1) {
        qx_svcerr_noproc(xprt);
        return;
    }
    Node *list = nullptr;
    if (SVC_GETARGS(xprt, xdr_list, &list)) {
        uint32_t n = 0;
        for (const Node *e = list; e != nullptr; e = e->next)
            ++n;
        qx_svc_sendreply(xprt, xdr_count, &n);
    } else {
        qx_svcerr_decode(xprt);
    }
    SVC_FREEARGS(xprt, xdr_list, &list);
}

struct Input {
    const uint8_t *data;
    size_t size;
};

void *serve(void *arg) {
    auto *in = static_cast<Input *>(arg);
    fuzzsvc::serve_feed(in->data, in->size, prog, list_service);
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    if (pthread_create(&t, &attr, serve, &in) == 0) pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    return 0;
}
