// Linked lists through the pointer filters, which recurse once per element:
// on the main thread and on a thread with a small stack, lists that fit go
// through; a list far deeper than the stack fails cleanly with everything
// the decoder built released, and a server given one answers GARBAGE_ARGS
// and goes on serving.
#include <malloc.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <thread>

#include "peer.h"
#include "svc_fixture.h"

namespace {

struct Node {
    int32_t value;
    Node *next;
};

bool_t xdr_node(XDR *x, Node *n);
bool_t xdr_list(XDR *x, Node **head) {
    return qx_xdr_pointer(x, reinterpret_cast<char **>(head), sizeof(Node),
                          reinterpret_cast<xdrproc_t>(xdr_node));
}
bool_t xdr_node(XDR *x, Node *n) { return qx_xdr_int(x, &n->value) && xdr_list(x, &n->next); }
bool_t xdr_list_arg(XDR *x, void *obj) { return xdr_list(x, static_cast<Node **>(obj)); }

constexpr size_t deep = 1000000;
constexpr size_t small_stack = 256 * 1024;

// The wire form of the list 0, 1, ..., n-1.
Bytes list_bytes(size_t n) {
    Bytes b;
    b.reserve(8 * n + 4);
    for (size_t i = 0; i < n; ++i) {
        const Bytes element = units({1, static_cast<uint32_t>(i)});
        b.insert(b.end(), element.begin(), element.end());
    }
    return b + units({0});
}

Node *make_list(size_t n) {
    Node *head = nullptr;
    for (size_t i = n; i-- > 0;)
        head = new Node{static_cast<int32_t>(i), head};
    return head;
}

void delete_list(Node *n) {
    while (n != nullptr) {
        Node *next = n->next;
        delete n;
        n = next;
    }
}

size_t length(const Node *n) {
    size_t len = 0;
    for (; n != nullptr; n = n->next)
        ++len;
    return len;
}

// Runs body on this thread (stack 0) or on a thread with a stack of the
// given size.
void on_stack(size_t stack, const std::function<void()> &body) {
    if (stack == 0) {
        body();
        return;
    }
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t t;
    auto run = [](void *b) -> void * {
        (*static_cast<const std::function<void()> *>(b))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()> *>(&body)), 0);
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
}

// Bytes in use on the C library heap (0 where a sanitizer keeps the heap;
// its leak check then stands in).
size_t heap_in_use() { return mallinfo2().uordblks; }

#if defined(__SANITIZE_THREAD__)
#define QX_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_TEST_TSAN 1
#endif
#endif

struct Where {
    const char *name;
    size_t stack;
    size_t fits; // a list length that must go through there
} const places[] = {
#ifndef QX_TEST_TSAN
    // ThreadSanitizer records the whole stack at every allocation and holds
    // at most 65536 frames: the main thread's tens of thousands of elements,
    // three frames each, are beyond it.
    {"main thread", 0, 10000},
#endif
    {"256 KiB thread", small_stack, 100}};

TEST(XdrDepth, ListsThatFitGoThroughAndDeepOnesFailCleanly) {
    const Bytes huge = list_bytes(deep);
    for (const Where &w : places) {
        SCOPED_TRACE(w.name);
        on_stack(w.stack, [&] {
            const Bytes wire = list_bytes(w.fits);
            MemStream in(wire);
            Node *got = nullptr;
            ASSERT_TRUE(xdr_list(&in.x, &got));
            EXPECT_EQ(length(got), w.fits);
            MemStream out(XDR_ENCODE, wire.size());
            EXPECT_TRUE(xdr_list(&out.x, &got));
            EXPECT_EQ(out.written(), wire);
            EXPECT_TRUE(slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_list_arg), &got));
            EXPECT_EQ(got, nullptr);

            MemStream deep_in(huge);
            size_t before = heap_in_use();
            EXPECT_FALSE(xdr_list(&deep_in.x, &got));
            EXPECT_NE(got, nullptr) << "what was decoded stays for the free pass";
            EXPECT_LT(length(got), deep);
            EXPECT_TRUE(slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_list_arg), &got));
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(heap_in_use(), before) << "the free pass released all the decoder built";

            Node *mine = make_list(deep);
            MemStream deep_out(XDR_ENCODE, huge.size());
            EXPECT_FALSE(xdr_list(&deep_out.x, &mine));
            EXPECT_EQ(length(mine), deep) << "encoding leaves the list as it was";
            delete_list(mine);
        });
    }
}

constexpr uint32_t prog = 0x2000018a;
constexpr uint32_t list_proc = 1;
constexpr uint32_t stop_proc = 2;

// Procedure 1 answers the length of the list it is given.
void service(svc_req *rq, SVCXPRT *xprt) {
    switch (rq->rq_proc) {
    case 0: qx_svc_sendreply(xprt, svcfix::none, nullptr); break;
    case list_proc: {
        Node *list = nullptr;
        if (SVC_GETARGS(xprt, xdr_list_arg, &list)) {
            int32_t n = static_cast<int32_t>(length(list));
            qx_svc_sendreply(xprt, peer::xdr_int_arg, &n);
        } else {
            qx_svcerr_decode(xprt);
        }
        SVC_FREEARGS(xprt, xdr_list_arg, &list);
        break;
    }
    case stop_proc:
        qx_svc_sendreply(xprt, svcfix::none, nullptr);
        slsvc_exit(xprt->xp_inst);
        break;
    default: qx_svcerr_noproc(xprt); break;
    }
}

// One call on a plain connection; the reply's accept status and, on
// success, its one result unit.
struct Answer {
    uint32_t accept_stat = 0xFFFFFFFF;
    uint32_t result = 0;
};

Answer call(int sock, uint32_t xid, uint32_t proc, const Bytes &args = {}) {
    peer::write_record(sock, svcfix::call_bytes(prog, xid, 1, proc, args));
    Bytes r = peer::read_record(sock);
    Answer a;
    if (r.size() < 24 || peer::word(r, 0) != xid || peer::word(r, 2) != 0) return a;
    a.accept_stat = peer::word(r, 5);
    if (r.size() >= 28) a.result = peer::word(r, 6);
    return a;
}

TEST(XdrDepth, ServerRefusesADeepListAndGoesOnServing) {
    const Bytes huge = list_bytes(deep);
    for (const Where &w : places) {
        SCOPED_TRACE(w.name);
        SLRPC *inst = rpcsupport::instance();
        ASSERT_NE(inst, nullptr);
        rpcsupport::Server srv = rpcsupport::serve(inst, rpcsupport::tcp);
        ASSERT_NE(srv.xprt, nullptr);
        ASSERT_TRUE(qx_svc_reg(srv.xprt, prog, 1, service, nullptr));

        std::thread client([&] {
            int sock = socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_EQ(connect(sock, reinterpret_cast<const sockaddr *>(&srv.addr), sizeof srv.addr),
                      0);
            Answer fits = call(sock, 1, list_proc, list_bytes(w.fits));
            EXPECT_EQ(fits.accept_stat, 0u);
            EXPECT_EQ(fits.result, w.fits);
            EXPECT_EQ(call(sock, 2, list_proc, huge).accept_stat, 4u) << "GARBAGE_ARGS";
            EXPECT_EQ(call(sock, 3, 0).accept_stat, 0u);
            EXPECT_EQ(call(sock, 4, list_proc, list_bytes(3)).result, 3u);
            call(sock, 5, stop_proc);
            close(sock);
        });
        on_stack(w.stack, [&] { slsvc_run(inst); });
        client.join();
        slrpc_quit(inst);
    }
}

} // namespace
