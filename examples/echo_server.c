/* Echo server: program ECHO_PROG version 1 over TCP and UDP, whose
 * procedure 1 answers with the string it was sent. Registered with rpcbind
 * when rpcbind answers on 127.0.0.1, else served on 127.0.0.1:ECHO_PORT
 * without it. Runs until SIGTERM or SIGINT. */
#define _GNU_SOURCE /* sigaction, and pthread_timedjoin_np in echo_serve.h */
#include <signal.h>
#include <stdio.h>

#include "echo_serve.h"

static SLRPC *server; /* the instance; the signal handler ends its run loop */

static void log_line(int priority, const char *message, void *ctx) {
    fprintf((FILE *)ctx, "echo_server: log[%d]: %s\n", priority, message);
}

/* slsvc_exit only empties the wait set: the interrupted run loop ends. */
static void stop(int sig) {
    (void)sig;
    slsvc_exit(server);
}

int main(void) {
    static const char *const netids[] = {"tcp", "udp"};
    struct sigaction action;
    int i, via_rpcbind;

    QXRPCInit();
    server = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, stderr, 0, 0, 0, 0, 0);
    if (server == NULL) return 1;
    slrpc_set_syslog(server, log_line);
    via_rpcbind = echo_rpcbind_answers(server);
    for (i = 0; i < 2; i++) {
        if (via_rpcbind ? slsvc_create(server, echo_dispatch, ECHO_PROG, ECHO_VERS, netids[i]) == 0
                        : !echo_serve(server, RPC_ANYFD, netids[i], 0)) {
            fprintf(stderr, "echo_server: cannot serve over %s\n", netids[i]);
            return 1;
        }
    }
    memset(&action, 0, sizeof action);
    action.sa_handler = stop; /* without SA_RESTART: the wait is interrupted */
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    if (via_rpcbind)
        printf("echo_server: program %#x version %u over tcp and udp, registered with rpcbind\n",
               ECHO_PROG, ECHO_VERS);
    else
        printf("echo_server: program %#x version %u over tcp and udp on 127.0.0.1:%d\n", ECHO_PROG,
               ECHO_VERS, ECHO_PORT);
    fflush(stdout);
    slsvc_run(server);
    if (via_rpcbind) slsvc_unreg(server, ECHO_PROG, ECHO_VERS); /* and from rpcbind */
    printf("echo_server: stopped\n");
    slrpc_quit(server);
    return 0;
}
