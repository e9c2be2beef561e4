/* rpc/netdb.h - the C library's RPC program database.
 *
 * The C library provides these look-ups of the RPC program database
 * (/etc/rpc); its <netdb.h> includes this header, so with the compatibility
 * directory first in the include path this declaration is the one the
 * program sees. Nothing of it belongs to qxsupport. */
#ifndef QX_COMPAT_RPC_NETDB_H
#define QX_COMPAT_RPC_NETDB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rpcent {
    char *r_name;     /* name of the program's server */
    char **r_aliases; /* other names, ending with a null pointer */
    int r_number;     /* the program number */
};

void setrpcent(int stayopen);
void endrpcent(void);
struct rpcent *getrpcbyname(const char *name);
struct rpcent *getrpcbynumber(int number);
struct rpcent *getrpcent(void);

int getrpcbyname_r(const char *name, struct rpcent *result_buf, char *buf, size_t buflen,
                   struct rpcent **result);
int getrpcbynumber_r(int number, struct rpcent *result_buf, char *buf, size_t buflen,
                     struct rpcent **result);
int getrpcent_r(struct rpcent *result_buf, char *buf, size_t buflen, struct rpcent **result);

#ifdef __cplusplus
}
#endif

#endif
