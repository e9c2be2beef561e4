/* A classic hand-written client of classic_server: callrpc over UDP,
 * clnt_create clients over TCP and UDP with their controls, error
 * reports, the portmapper and rpcbind look-ups, and a second thread with
 * an instance of its own. argv is HOST PROGRAM; the last call stops the
 * server. */
#include <pthread.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static int failures;

#define EXPECT(cond)                                                                               \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "FAIL line %d: %s\n", __LINE__, #cond);                                \
            failures++;                                                                            \
        }                                                                                          \
    } while (0)

static const char *host;
static u_long prog;

static int starts_with(const char *text, const char *prefix) {
    return text != NULL && strncmp(text, prefix, strlen(prefix)) == 0;
}

static int socket_type(int fd) {
    int type = -1;
    socklen_t len = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 ? type : -1;
}

static u_short peer_port(int fd) {
    struct sockaddr_in sin;
    socklen_t len = sizeof sin;
    memset(&sin, 0, sizeof sin);
    return getpeername(fd, (struct sockaddr *)&sin, &len) == 0 ? ntohs(sin.sin_port) : 0;
}

static void check_callrpc(void) {
    u_long n = 3000, sq = 0;
    char *name = (char *)"classic", *reply = NULL;
    EXPECT(callrpc(host, prog, 1, 1, (xdrproc_t)xdr_u_long, (char *)&n, (xdrproc_t)xdr_u_long,
                   (char *)&sq) == 0);
    EXPECT(sq == 9000000);
    EXPECT(callrpc(host, prog, 2, 1, (xdrproc_t)xdr_wrapstring, (char *)&name,
                   (xdrproc_t)xdr_wrapstring, (char *)&reply) == RPC_SUCCESS);
    EXPECT(reply != NULL && strcmp(reply, "hello, classic") == 0);
    xdr_free((xdrproc_t)xdr_wrapstring, (char *)&reply);
}

/* A client of the transport: its socket, the server's address, the
 * time-out controls and the reports of a failed call. */
static void check_client(const char *nettype, int sock_type, u_int protocol) {
    struct timeval tv = {7, 250000}, got = {0, 0}, wait = {10, 0};
    struct sockaddr_in server, pm;
    struct rpc_err err;
    u_long addr = 0;
    int fd = -1;
    CLIENT *cl = clnt_create(host, prog, 1, nettype);
    EXPECT(cl != NULL);
    if (cl == NULL) {
        clnt_pcreateerror(host);
        return;
    }
    EXPECT(clnt_control(cl, CLGET_FD, (char *)&fd) && socket_type(fd) == sock_type);
    memset(&server, 0, sizeof server);
    EXPECT(clnt_control(cl, CLGET_SERVER_ADDR, (char *)&server));
    EXPECT(server.sin_family == AF_INET && ntohl(server.sin_addr.s_addr) == 0x7f000001);
    memset(&pm, 0, sizeof pm);
    pm.sin_family = AF_INET;
    pm.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT(pmap_getport(&pm, prog, 1, protocol) == ntohs(server.sin_port));
    if (sock_type == SOCK_STREAM) EXPECT(peer_port(fd) == ntohs(server.sin_port));
    EXPECT(clnt_control(cl, CLSET_TIMEOUT, (char *)&tv));
    EXPECT(clnt_control(cl, CLGET_TIMEOUT, (char *)&got));
    EXPECT(got.tv_sec == 7 && got.tv_usec == 250000);

    EXPECT(clnt_call(cl, 2, (xdrproc_t)xdr_void, NULL, (xdrproc_t)xdr_u_long, (caddr_t)&addr,
                     wait) == RPC_SUCCESS);
    EXPECT(addr == 0x7f000001);

    EXPECT(clnt_call(cl, 9, (xdrproc_t)xdr_void, NULL, (xdrproc_t)xdr_void, NULL, wait) ==
           RPC_PROCUNAVAIL);
    clnt_geterr(cl, &err);
    EXPECT(err.re_status == RPC_PROCUNAVAIL);
    EXPECT(strcmp(clnt_sperrno(RPC_PROCUNAVAIL), "RPC: Procedure unavailable") == 0);
    EXPECT(starts_with(clnt_sperror(cl, "nine"), "nine: RPC: Procedure unavailable"));
    clnt_destroy(cl);
}

static void check_creation_errors(void) {
    CLIENT *cl = clnt_create(host, prog + 1, 1, "udp");
    EXPECT(cl == NULL);
    EXPECT(rpc_createerr.cf_stat == RPC_PROGNOTREGISTERED);
    EXPECT(starts_with(clnt_spcreateerror("none"), "none: RPC: Program not registered"));
    cl = clnt_create(host, prog, 1, "no-such-transport");
    EXPECT(cl == NULL && rpc_createerr.cf_stat == RPC_UNKNOWNPROTO);
}

/* Socket-level creation hands back the system socket; rpcbind knows the
 * server's address. */
static void check_socket_level(void) {
    struct sockaddr_in sin;
    struct timeval wait = {10, 0};
    struct netconfig *nconf = getnetconfigent("tcp");
    char buf[16];
    struct netbuf nb;
    int sock = RPC_ANYSOCK;
    u_long n = 12, sq = 0;
    CLIENT *cl;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(0x7f000001);
    cl = clnttcp_create(&sin, prog, 1, &sock, 0, 0);
    EXPECT(cl != NULL && sock >= 0 && socket_type(sock) == SOCK_STREAM);
    if (cl != NULL) {
        EXPECT(clnt_call(cl, 1, (xdrproc_t)xdr_u_long, (caddr_t)&n, (xdrproc_t)xdr_u_long,
                         (caddr_t)&sq, wait) == RPC_SUCCESS &&
               sq == 144);
        EXPECT(peer_port(sock) == ntohs(sin.sin_port));
        clnt_destroy(cl);
    }
    nb.maxlen = sizeof buf;
    nb.len = 0;
    nb.buf = buf;
    EXPECT(nconf != NULL && rpcb_getaddr(prog, 1, nconf, &nb, host));
    memcpy(&sin, buf, sizeof sin);
    EXPECT(nb.len == (int)sizeof sin &&
           ntohs(sin.sin_port) == pmap_getport(&sin, prog, 1, IPPROTO_TCP));
    freenetconfigent(nconf);
}

/* The transport-level creations reach versions 3 to 5; rpcb_set and
 * pmap_set enter mappings that the look-ups find and the unsets take out
 * again (on the unused number two after the server's). */
static void check_transport_level(void) {
    struct timeval wait = {10, 0};
    struct netconfig *tcp = getnetconfigent("tcp"), *udp = getnetconfigent("udp");
    struct sockaddr_in sin;
    struct netbuf nb;
    char buf[16];
    u_long n = 11, sq = 0;
    CLIENT *cl;
    EXPECT(tcp != NULL && udp != NULL);
    if (tcp == NULL || udp == NULL) return;
    cl = clnt_tp_create(host, prog, 4, tcp);
    EXPECT(cl != NULL &&
           clnt_call(cl, 1, (xdrproc_t)xdr_u_long, (caddr_t)&n, (xdrproc_t)xdr_u_long, (caddr_t)&sq,
                     wait) == RPC_SUCCESS &&
           sq == 121);
    if (cl != NULL) clnt_destroy(cl);
    sq = 0;
    EXPECT(rpc_call(host, prog, 3, 1, (xdrproc_t)xdr_u_long, (char *)&n, (xdrproc_t)xdr_u_long,
                    (char *)&sq, "tcp") == RPC_SUCCESS &&
           sq == 121);
    sq = 0;
    EXPECT(rpc_call(host, prog, 5, 1, (xdrproc_t)xdr_u_long, (char *)&n, (xdrproc_t)xdr_u_long,
                    (char *)&sq, "udp") == RPC_SUCCESS &&
           sq == 121);

    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(0x7f000001);
    sin.sin_port = htons(1000);
    memcpy(buf, &sin, sizeof sin);
    nb.maxlen = nb.len = sizeof sin;
    nb.buf = buf;
    EXPECT(rpcb_set(prog + 2, 1, udp, &nb));
    EXPECT(pmap_getport(&sin, prog + 2, 1, IPPROTO_UDP) == 1000);
    memset(buf, 0, sizeof buf);
    nb.len = 0;
    EXPECT(rpcb_getaddr(prog + 2, 1, udp, &nb, host));
    memcpy(&sin, buf, sizeof sin);
    EXPECT(ntohs(sin.sin_port) == 1000);
    EXPECT(rpcb_unset(prog + 2, 1, udp));
    EXPECT(!rpcb_getaddr(prog + 2, 1, udp, &nb, host));

    EXPECT(pmap_set(prog + 2, 2, IPPROTO_TCP, 1001));
    EXPECT(pmap_getport(&sin, prog + 2, 2, IPPROTO_TCP) == 1001);
    EXPECT(pmap_unset(prog + 2, 2));
    EXPECT(pmap_getport(&sin, prog + 2, 2, IPPROTO_TCP) == 0);
    freenetconfigent(tcp);
    freenetconfigent(udp);
}

/* Another thread works on its own instance: its creation error is not the
 * main thread's. */
static void *other_thread(void *main_err) {
    u_long n = 5, sq = 0;
    EXPECT((void *)&rpc_createerr != main_err);
    EXPECT(clnt_create(host, prog + 1, 1, "tcp") == NULL);
    EXPECT(callrpc(host, prog, 1, 1, (xdrproc_t)xdr_u_long, (char *)&n, (xdrproc_t)xdr_u_long,
                   (char *)&sq) == 0 &&
           sq == 25);
    slrpc_quit(GetRPCStatePtr());
    SetRPCStatePtr(NULL);
    return NULL;
}

static void check_threads(void) {
    pthread_t t;
    rpc_createerr.cf_stat = RPC_SUCCESS;
    EXPECT(pthread_create(&t, NULL, other_thread, (void *)&rpc_createerr) == 0);
    pthread_join(t, NULL);
    EXPECT(rpc_createerr.cf_stat == RPC_SUCCESS);
}

int main(int argc, char **argv) {
    struct timeval wait = {10, 0};
    CLIENT *cl;
    if (argc < 3) return 2;
    host = argv[1];
    prog = strtoul(argv[2], NULL, 0);
    check_callrpc();
    check_client("tcp", SOCK_STREAM, IPPROTO_TCP);
    check_client("udp", SOCK_DGRAM, IPPROTO_UDP);
    check_creation_errors();
    check_socket_level();
    check_transport_level();
    check_threads();
    cl = clnt_create(host, prog, 1, "tcp");
    EXPECT(cl != NULL && clnt_call(cl, 3, (xdrproc_t)xdr_void, NULL, (xdrproc_t)xdr_void, NULL,
                                   wait) == RPC_SUCCESS);
    if (cl != NULL) clnt_destroy(cl);
    if (failures == 0) printf("classic client: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
