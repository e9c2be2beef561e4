/* Echo server with several service loops: one instance in multi-threaded
 * mode whose TCP and UDP transports on 127.0.0.1:ECHO_PORT are served by
 * four threads calling slsvc_run at once. A request is answered on the
 * thread of the loop that received it, and ends with slsvc_done. Registers
 * the program with rpcbind when rpcbind answers. Runs until SIGTERM or
 * SIGINT. */
#define _GNU_SOURCE /* pthread_timedjoin_np in echo_serve.h */
#include <stdio.h>

#include "echo_serve.h"

#define LOOPS 4

static void *serve(void *inst) {
    slsvc_run(inst);
    return NULL;
}

int main(void) {
    int32_t mode = RPC_SVC_MTMODE_MULTI;
    pthread_t thread[LOOPS];
    sigset_t stop;
    int i, sig, via_rpcbind;
    SLRPC *inst;

    QXRPCInit();
    rpc_control(RPC_SVC_MT_MODE_SET, &mode); /* for the whole process */
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, stderr, 0, 0, 0, 0, 0);
    if (inst == NULL) return 1;
    via_rpcbind = echo_rpcbind_answers(inst);
    if (!echo_serve(inst, RPC_ANYFD, "tcp", via_rpcbind) ||
        !echo_serve(inst, RPC_ANYFD, "udp", via_rpcbind)) {
        fprintf(stderr, "echo_loops_server: cannot serve on 127.0.0.1:%d\n", ECHO_PORT);
        return 1;
    }
    echo_block_stop(&stop);
    for (i = 0; i < LOOPS; i++)
        pthread_create(&thread[i], NULL, serve, inst);
    printf("echo_loops_server: program %#x version %u over tcp and udp on 127.0.0.1:%d, "
           "%d loops on one instance%s\n",
           ECHO_PROG, ECHO_VERS, ECHO_PORT, LOOPS, via_rpcbind ? ", registered with rpcbind" : "");
    fflush(stdout);
    sigwait(&stop, &sig);
    slsvc_exit(inst); /* every loop's wait set is now empty */
    for (i = 0; i < LOOPS; i++)
        echo_end_loop(thread[i]);
    if (via_rpcbind) slsvc_unreg(inst, ECHO_PROG, ECHO_VERS); /* and from rpcbind */
    slrpc_quit(inst);
    printf("echo_loops_server: stopped\n");
    return 0;
}
