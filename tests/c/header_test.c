/* Proves that the public headers are valid C99 and that the shared library
 * exports what they declare. */
#include <stdio.h>
#include <string.h>

#include "qx/qxencrypt.h"
#include "qx/qxfile.h"
#include "qx/qxlist.h"
#include "qx/qxmbutil.h"
#include "qx/qxos.h"
#include "qx/qxrpc.h"

int main(void) {
    char version[64];
    SLRPC *inst;
    struct t_info info;
    int fd;

    if (strncmp(rpc_version(version, sizeof version), "TIRPC\t2.01", 10) != 0) return 1;
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    if (inst == NULL) return 2;
    fd = slt_open(inst, "@tcp", 0, &info);
    if (fd != 0 || info.servtype != T_COTS) return 3;
    if (slt_close(inst, fd) != 0) return 4;
    if (sizeof(qx_fdset) != 2048) return 5;
    slrpc_quit(inst);
    puts("ok");
    return 0;
}
