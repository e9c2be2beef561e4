/* Echo server with one instance per thread: four threads, each serving an
 * instance of its own single-threaded. Each instance has a TCP and a UDP
 * endpoint on the same port, 127.0.0.1:ECHO_PORT, which the four share
 * because each endpoint negotiates SO_REUSEPORT before it is bound: the
 * system spreads the connections and the datagrams among them. The first
 * instance registers the program with rpcbind when rpcbind answers. Runs
 * until SIGTERM or SIGINT. */
#define _GNU_SOURCE /* pthread_timedjoin_np in echo_serve.h */
#include <stdio.h>
#include <sys/socket.h>

#include "echo_serve.h"

#define THREADS 4

/* An endpoint of device that may share its port with others: SO_REUSEPORT
 * is negotiated for the socket its bind will make. -1 when a step fails. */
static int shared_endpoint(SLRPC *inst, const char *device) {
    struct {
        struct t_opthdr h;
        int32_t on;
    } reuse = {{sizeof reuse, SOL_SOCKET, SO_REUSEPORT, 0}, 1};
    struct t_optmgmt req = {{sizeof reuse, sizeof reuse, (char *)&reuse}, T_NEGOTIATE};
    int fd = slt_open(inst, device, 0, NULL);
    if (fd < 0) return -1;
    if (slt_optmgmt(inst, fd, &req, &req) != 0 || reuse.h.status != T_SUCCESS) {
        slt_close(inst, fd);
        return -1;
    }
    return fd;
}

/* inst serves the echo program over TCP and UDP on the shared port; 0
 * when a step fails. */
static int serve_shared(SLRPC *inst, int with_rpcbind) {
    int tcp = shared_endpoint(inst, "@tcp");
    int udp = shared_endpoint(inst, "@udp");
    return tcp >= 0 && udp >= 0 && echo_serve(inst, tcp, "tcp", with_rpcbind) &&
           echo_serve(inst, udp, "udp", with_rpcbind);
}

static void *serve(void *inst) {
    slsvc_run(inst);
    return NULL;
}

int main(void) {
    SLRPC *inst[THREADS];
    pthread_t thread[THREADS];
    sigset_t stop;
    int i, sig, via_rpcbind = 0;

    QXRPCInit();
    echo_block_stop(&stop);
    for (i = 0; i < THREADS; i++) {
        /* Each instance is made here, then used by its own thread only. */
        inst[i] = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, stderr, 0, 0, 0, 0, 0);
        if (inst[i] == NULL) return 1;
        if (i == 0) via_rpcbind = echo_rpcbind_answers(inst[0]);
        if (!serve_shared(inst[i], i == 0 && via_rpcbind)) {
            fprintf(stderr, "echo_threads_server: cannot serve on 127.0.0.1:%d\n", ECHO_PORT);
            return 1;
        }
        pthread_create(&thread[i], NULL, serve, inst[i]);
    }
    printf("echo_threads_server: program %#x version %u over tcp and udp on 127.0.0.1:%d, "
           "%d instances of a thread each%s\n",
           ECHO_PROG, ECHO_VERS, ECHO_PORT, THREADS,
           via_rpcbind ? ", registered with rpcbind" : "");
    fflush(stdout);
    sigwait(&stop, &sig);
    for (i = 0; i < THREADS; i++) {
        slsvc_exit(inst[i]);
        echo_end_loop(thread[i]);
    }
    if (via_rpcbind) slsvc_unreg(inst[0], ECHO_PROG, ECHO_VERS); /* and from rpcbind */
    for (i = 0; i < THREADS; i++)
        slrpc_quit(inst[i]);
    printf("echo_threads_server: stopped\n");
    return 0;
}
