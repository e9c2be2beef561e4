/* An outside program against the installed library: every public header,
 * and one call into each of the RPC runtime, the digests (which load
 * libcrypto through the library) and the multibyte text services. Built as
 * C and as C++. */
#include <stdio.h>
#include <string.h>

#include <qx/qxencrypt.h>
#include <qx/qxfile.h>
#include <qx/qxlist.h>
#include <qx/qxmbutil.h>
#include <qx/qxos.h>
#include <qx/qxrpc.h>

#ifdef __cplusplus
#define LANGUAGE "C++"
#else
#define LANGUAGE "C"
#endif

int main(void) {
    static const unsigned char md5_abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    unsigned char digest[16];
    char version[64];
    SLRPC *inst;
    int fd;

    QXRPCInit();
    inst = slrpc_init(NULL, my_alloc, my_free, NULL, NULL, NULL, 0, 0, 0, 0, 0);
    if (inst == NULL) return 1;
    fd = slt_open(inst, "@tcp", 0, NULL);
    if (fd < 0 || slt_close(inst, fd) != 0) return 2;
    slrpc_quit(inst);
    if (QXGetDataDigest("abc", 3, digest) != 0 || memcmp(digest, md5_abc, 16) != 0) return 3;
    if (mbGetCodeSet("SJIS") == 0 || mbmaxcharlenExt(mbGetCodeSet("SJIS")) != 2) return 4;
    printf("%s program on %s\n", LANGUAGE, rpc_version(version, sizeof version));
    return 0;
}
