/* A program that defines functions under some of the names the library
 * exports, as any program may: the library's calls to its own functions
 * must reach its own functions, never these, and the program still reaches
 * the library's versions through their versioned symbols. It runs an echo
 * service over TCP and over UDP with the reply cache, and a procedure
 * registered with slrpc_reg in the host's rpcbind, and calls them through
 * the library's clients. Each of its own copies forwards to the library's
 * version and records that it was entered. The library's exported data,
 * which the program reads in place (copied into the program at start), is
 * the same object for both. Without the host's rpcbind at
 * 127.0.0.1:111 the test fails. */
#define _GNU_SOURCE /* dlvsym */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <qx/qxos.h>
#include <qx/qxrpc.h>

#define VERSION_NODE "QXSUPPORT_1"
#define STOP_PROC 9u

/* The library's versions, looked up by versioned symbol. */
static struct {
    void *(*my_alloc)(size_t, void *);
    void (*universal)(struct svc_req *, SVCXPRT *);
    bool_t (*cache_get)(SVCXPRT *, struct rpc_msg *, char **, uint32_t *);
    void (*do_accept)(SLRPC *, int, const char *, const char *, struct t_call *,
                      struct cf_rendezvous *);
    bool_t (*time_not_ok)(const struct timeval *);
    bool_t (*qx_xdr_string)(XDR *, char **, uint32_t);
    bool_t (*xdr_wrapstring)(XDR *, char **);
} lib;

/* Which of the program's own functions were entered, one flag each. */
static const char *const own_names[] = {"my_alloc",      "universal",   "cache_get",
                                        "do_accept",     "time_not_ok", "qx_xdr_string",
                                        "xdr_wrapstring"};
static volatile int entered[7];

void *my_alloc(size_t size, void *ctx) {
    entered[0] = 1;
    return lib.my_alloc(size, ctx);
}
void universal(struct svc_req *req, SVCXPRT *xprt) {
    entered[1] = 1;
    lib.universal(req, xprt);
}
bool_t cache_get(SVCXPRT *xprt, struct rpc_msg *msg, char **replyp, uint32_t *replylenp) {
    entered[2] = 1;
    return lib.cache_get(xprt, msg, replyp, replylenp);
}
void do_accept(SLRPC *inst, int fd, const char *device, const char *netid, struct t_call *call,
               struct cf_rendezvous *r) {
    entered[3] = 1;
    lib.do_accept(inst, fd, device, netid, call, r);
}
bool_t time_not_ok(const struct timeval *tv) {
    entered[4] = 1;
    return lib.time_not_ok(tv);
}
bool_t qx_xdr_string(XDR *xdrs, char **cpp, uint32_t maxsize) {
    entered[5] = 1;
    return lib.qx_xdr_string(xdrs, cpp, maxsize);
}
bool_t xdr_wrapstring(XDR *xdrs, char **cpp) {
    entered[6] = 1;
    return lib.xdr_wrapstring(xdrs, cpp);
}

static int failures;
static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "own_symbols_test: %s\n", what);
        failures++;
    }
}

static int find_library_versions(void) {
    void *h = dlopen("libqxsupport.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (h == NULL) return 0;
#define FIND(name)                                                                                 \
    *(void **)&lib.name = dlvsym(h, #name, VERSION_NODE);                                          \
    check(lib.name != NULL && (void *)lib.name != (void *)name,                                    \
          "the library's " #name " is not reached by its versioned symbol");
    FIND(my_alloc)
    FIND(universal)
    FIND(cache_get)
    FIND(do_accept)
    FIND(time_not_ok)
    FIND(qx_xdr_string)
    FIND(xdr_wrapstring)
#undef FIND
    dlclose(h);
    return failures == 0;
}

static xdrproc_t text_filter(void) { return (xdrproc_t)lib.xdr_wrapstring; }

static void echo(struct svc_req *req, SVCXPRT *xprt) {
    char *text = NULL;
    switch (req->rq_proc) {
    case 0: qx_svc_sendreply(xprt, (xdrproc_t)qx_xdr_void, NULL); break;
    case 1:
        if (SVC_GETARGS(xprt, text_filter(), &text))
            qx_svc_sendreply(xprt, text_filter(), &text);
        else
            qx_svcerr_decode(xprt);
        SVC_FREEARGS(xprt, text_filter(), &text);
        break;
    case STOP_PROC:
        qx_svc_sendreply(xprt, (xdrproc_t)qx_xdr_void, NULL);
        slsvc_exit(xprt->xp_inst);
        break;
    default: qx_svcerr_noproc(xprt);
    }
}

/* The length of a text, for slrpc_reg. */
static void *text_length(void *args) {
    static int32_t n;
    n = (int32_t)strlen(*(char **)args);
    return &n;
}

/* A server transport on 127.0.0.1 (any port) on device; its address. */
static SVCXPRT *loopback_server(SLRPC *inst, const char *device, struct sockaddr_in *sin) {
    struct t_bind req;
    struct netbuf name;
    int fd = slt_open(inst, device, 0, NULL);
    SVCXPRT *xprt;
    memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    req.addr.buf = (char *)sin;
    req.addr.len = req.addr.maxlen = sizeof *sin;
    req.qlen = 8;
    if (fd < 0 || slt_bind(inst, fd, &req, NULL) != 0) return NULL;
    name.buf = (char *)sin;
    name.maxlen = sizeof *sin;
    name.len = 0;
    slt_getname(inst, fd, &name);
    if (strcmp(device, "@tcp") == 0) {
        xprt = slsvc_vc_create(inst, fd, 0, 0);
        slt_checklisten(inst, fd); /* callers may connect before the loop's first wait */
    } else {
        xprt = slsvc_dg_create(inst, fd, 0, 0);
        if (xprt != NULL) check(svc_dg_enablecache(xprt, 8), "the reply cache is on");
    }
    return xprt;
}

static void *serve(void *inst) {
    slsvc_run((SLRPC *)inst);
    return NULL;
}

/* Echoes text through cl and checks the answer. */
static void call_echo(CLIENT *cl, const char *what) {
    char in[] = "through the library's own functions";
    char *arg = in, *out = NULL;
    struct timeval tv = {5, 0};
    int ok = cl != NULL &&
             CLNT_CALL(cl, 1, text_filter(), &arg, text_filter(), &out, tv) == RPC_SUCCESS &&
             out != NULL && strcmp(out, in) == 0;
    check(ok, what);
    if (cl != NULL) CLNT_FREERES(cl, text_filter(), &out);
}

static CLIENT *client_to(SLRPC *inst, const char *netid, struct sockaddr_in *sin, uint32_t prog) {
    struct netbuf addr;
    struct netconfig *nc = slgetnetconfigent(inst, netid);
    CLIENT *cl;
    addr.buf = (char *)sin;
    addr.len = addr.maxlen = sizeof *sin;
    cl = slclnt_tli_create(inst, RPC_ANYFD, nc, &addr, prog, 1, 0, 0);
    slfreenetconfigent(inst, nc);
    return cl;
}

int main(void) {
    /* Program numbers of this process, among those for temporary use. */
    const uint32_t prog = 0x30000000u + ((uint32_t)getpid() & 0x3FFFFFu) * 2;
    const uint32_t simple_prog = prog + 1;
    struct sockaddr_in tcp_addr, udp_addr;
    struct timeval retry = {1, 0}, total = {5, 0};
    SLRPC *srv, *cli;
    SVCXPRT *tcp, *udp;
    CLIENT *cl;
    pthread_t loop;
    int i;

    if (!find_library_versions()) return 1;
    {
        int32_t slots = 128;
        char name[65];
        check(rpc_control(RPC_SVC_FDSET_SIZE, &slots) && rpc_fd_setsize == 128,
              "the program sees the library's rpc_fd_setsize");
        strcpy(serverNameFromConfig, "configured");
        check(strcmp(OSGetServerNameNoDomain(name), "configured") == 0,
              "the library sees the program's serverNameFromConfig");
    }
    QXRPCInit();
    InitializeRpcAndWinsock(); /* the instance with the default hooks */
    srv = GetRPCStatePtr();
    check(srv != NULL, "InitializeRpcAndWinsock made an instance");
    if (srv == NULL) return 1;
    tcp = loopback_server(srv, "@tcp", &tcp_addr);
    udp = loopback_server(srv, "@udp", &udp_addr);
    check(tcp != NULL && udp != NULL, "the servers are made");
    if (tcp == NULL || udp == NULL) return 1;
    check(qx_svc_reg(tcp, prog, 1, echo, NULL) && qx_svc_reg(udp, prog, 1, echo, NULL),
          "the echo service is registered");
    check(slrpc_reg(srv, simple_prog, 1, 1, text_length, text_filter(), (xdrproc_t)qx_xdr_int,
                    "udp") == 0,
          "slrpc_reg registers with the host's rpcbind");
    check(pthread_create(&loop, NULL, serve, srv) == 0, "the server loop starts");

    cli = slrpc_init(NULL, lib.my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    check(cli != NULL, "the client instance is made");
    if (cli == NULL) return 1;
    cl = client_to(cli, "tcp", &tcp_addr, prog);
    call_echo(cl, "echo over TCP");
    if (cl != NULL) CLNT_DESTROY(cl);
    cl = client_to(cli, "udp", &udp_addr, prog);
    check(cl != NULL && CLNT_CONTROL(cl, CLSET_RETRY_TIMEOUT, &retry) &&
              CLNT_CONTROL(cl, CLSET_TIMEOUT, &total),
          "the datagram client takes its time-outs");
    call_echo(cl, "echo over UDP");
    call_echo(cl, "a second echo over UDP");
    if (cl != NULL) CLNT_DESTROY(cl);

    /* Found through rpcbind, answered by universal. */
    cl = slclnt_create(cli, "127.0.0.1", simple_prog, 1, "udp");
    check(cl != NULL, "the slrpc_reg procedure is found through rpcbind");
    if (cl != NULL) {
        char in[] = "four";
        char *arg = in;
        int32_t n = -1;
        check(CLNT_CALL(cl, 1, text_filter(), &arg, (xdrproc_t)qx_xdr_int, &n, total) ==
                      RPC_SUCCESS &&
                  n == 4,
              "the slrpc_reg procedure answers");
        CLNT_DESTROY(cl);
    }

    cl = client_to(cli, "tcp", &tcp_addr, prog);
    check(cl != NULL && CLNT_CALL(cl, STOP_PROC, (xdrproc_t)qx_xdr_void, NULL,
                                  (xdrproc_t)qx_xdr_void, NULL, total) == RPC_SUCCESS,
          "the server stops");
    if (cl != NULL) CLNT_DESTROY(cl);
    pthread_join(loop, NULL);
    slsvc_unreg(srv, simple_prog, 1); /* and from rpcbind */
    slrpc_quit(cli);
    slrpc_quit(srv);

    for (i = 0; i < 7; i++)
        if (entered[i]) {
            fprintf(stderr, "own_symbols_test: the library called the program's %s\n",
                    own_names[i]);
            failures++;
        }
    return failures == 0 ? 0 : 1;
}
