/* A tour of the runtime: its version, an instance with a log hook, and a
 * message over TCP and one over UDP between endpoints on 127.0.0.1. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

#include "qx/qxrpc.h"

/* Exercises the runtime from a single thread and exits with 0 only if both exchanges succeed. Main
   creates the instance, installs this hook and runs tcp_exchange followed by udp_exchange. Each
   exchange opens its endpoints through open_bound, sends a 14-byte text from one to the other and
   prints what arrived. */
static void log_hook(int priority, const char *message, void *ctx) {
    fprintf((FILE *)ctx, "log[%d]: %s\n", priority, message);
}

/* Binds a fresh endpoint on 127.0.0.1 (any port) and reports its address. */
static int open_bound(SLRPC *inst, const char *device, struct sockaddr_in *addr) {
    struct t_bind req, ret;
    int fd = slt_open(inst, device, 0, NULL);
    memset(addr, 0, sizeof *addr);
    /* The memset left the port at 0, which asks the system to pick a free one. */
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memset(&req, 0, sizeof req);
    req.addr.buf = (char *)addr;
    req.addr.len = req.addr.maxlen = sizeof *addr;
    /* Copying req makes ret point at the same address buffer, so the address returned by the bind,
       with its chosen port, lands in *addr. */
    ret = req;
    /* A failed open is tested first, so the bind never runs on a negative descriptor. */
    if (fd < 0 || slt_bind(inst, fd, &req, &ret) < 0) {
        slrpc_syslog(inst, 3, "open_bound: cannot bind %s: %m", device);
        return -1;
    }
    return fd;
}

static int tcp_exchange(SLRPC *inst) {
    struct sockaddr_in srv_addr, cli_addr;
    struct t_call call;
    char buf[64];
    int flags, n, conn;
    int srv = open_bound(inst, "@tcp", &srv_addr);
    int cli = open_bound(inst, "@tcp", &cli_addr);
    if (srv < 0 || cli < 0) return -1;
    slt_checklisten(inst, srv); /* a server endpoint listens once polled */
    memset(&call, 0, sizeof call);
    call.addr.buf = (char *)&srv_addr;
    call.addr.len = call.addr.maxlen = sizeof srv_addr;
    /* Connecting before the accept works in one thread because the kernel completes the TCP
       handshake for a listening socket. */
    if (slt_connect(inst, cli, &call, NULL) < 0) return -1;
    /* The accepted connection gets an endpoint of its own, while srv stays the listener. */
    conn = slt_open(inst, "@tcp", 0, NULL);
    if (slt_listen(inst, srv, NULL) < 0 || slt_accept(inst, srv, conn, NULL) < 0) return -1;
    /* The 14 bytes are the text without its terminator, which the receiver adds itself. */
    if (slt_snd(inst, cli, "hello over tcp", 14, 0) != 14) return -1;
    /* Reading at most 63 bytes leaves room for the terminator at buf[n]. */
    n = slt_rcv(inst, conn, buf, sizeof buf - 1, &flags);
    if (n < 0) return -1;
    buf[n] = '\0';
    printf("tcp: endpoint %d received \"%s\" from endpoint %d\n", conn, buf, cli);
    slt_close(inst, conn);
    slt_close(inst, cli);
    slt_close(inst, srv);
    return 0;
}

static int udp_exchange(SLRPC *inst) {
    struct sockaddr_in a_addr, b_addr, from;
    struct t_unitdata out, in;
    struct pollfd entry;
    char buf[64];
    int flags;
    int a = open_bound(inst, "@udp", &a_addr);
    int b = open_bound(inst, "@udp", &b_addr);
    if (a < 0 || b < 0) return -1;
    memset(&out, 0, sizeof out);
    out.addr.buf = (char *)&b_addr;
    out.addr.len = out.addr.maxlen = sizeof b_addr;
    out.udata.buf = "hello over udp";
    out.udata.len = 14;
    if (slt_sndudata(inst, a, &out) != 14) return -1;
    entry.fd = b;
    entry.events = POLLIN;
    entry.revents = 0;
    /* The datagram is read only once the poll reports the single entry ready. */
    if (slpoll(inst, &entry, 1, 5000) != 1) return -1;
    memset(&in, 0, sizeof in);
    in.addr.buf = (char *)&from;
    /* Here maxlen states the room available for the sender's address, in contrast to the len set
       for sending. */
    in.addr.maxlen = sizeof from;
    in.udata.buf = buf;
    in.udata.maxlen = sizeof buf - 1;
    if (slt_rcvudata(inst, b, &in, &flags) < 0) return -1;
    buf[in.udata.len] = '\0';
    /* The port arrives in network byte order and is that of endpoint a. */
    printf("udp: endpoint %d received \"%s\" from port %u\n", b, buf, ntohs(from.sin_port));
    slt_close(inst, a);
    slt_close(inst, b);
    return 0;
}

int main(void) {
    char version[64];
    SLRPC *inst;
    int rc;

    QXRPCInit();
    printf("%s\n", rpc_version(version, sizeof version));
    /* Passes stdout to the instance; log_hook casts its ctx back to a FILE pointer. */
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, stdout, 0, 0, 0, 0, 0);
    if (inst == NULL) return 1;
    slrpc_set_syslog(inst, log_hook);
    slrpc_syslog(inst, 3, "demo: instance ready, %d endpoint slots", rpc_fd_setsize);
    /* The UDP exchange is skipped when the TCP one fails. */
    rc = tcp_exchange(inst) == 0 && udp_exchange(inst) == 0 ? 0 : 1;
    /* The error value is reached through the instance, so it is read before slrpc_quit. */
    if (rc != 0) fprintf(stderr, "demo failed: t_errno %d\n", *slt_errno(inst));
    slrpc_quit(inst);
    return rc;
}
