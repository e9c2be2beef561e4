/* qxrpc.h - the re-entrant RPC runtime of qxsupport.
 *
 * Rules of the whole interface:
 * - Everything a classic RPC library keeps in globals lives in an instance
 *   (SLRPC) that the caller makes with slrpc_init and passes first to nearly
 *   every call. An instance is not locked: one thread uses it at a time.
 * - Errors are values. Endpoint calls (slt_*) return -1 and leave the code in
 *   the instance's t_errno (slt_errno) and, for TSYSERR, the system's errno.
 *   Creations return null. Other calls return what their comment says.
 * - Endpoint descriptors ("fd") are slot indexes of the instance's endpoint
 *   table, never system descriptors; descriptor sets and poll entries of this
 *   runtime count in them.
 * - Memory the runtime hands out comes from the C library allocator unless a
 *   comment says otherwise; the instance record itself comes from the
 *   instance's allocation hook.
 * - Nothing here throws, and no call ends the process.
 */
#ifndef QX_QXRPC_H
#define QX_QXRPC_H

#include <poll.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

/* Enumerations whose values come off the wire hold any 32-bit value; C++
 * gets to know that through a fixed underlying type (same size either way). */
#ifdef __cplusplus
#define QX_ENUM(name) enum name : int32_t
#else
#define QX_ENUM(name) enum name
#endif

/* ---- Status of a call or a creation ---------------------------------- */

QX_ENUM(clnt_stat){RPC_SUCCESS = 0,       RPC_CANTENCODEARGS = 1,
                   RPC_CANTDECODERES = 2, RPC_CANTSEND = 3,
                   RPC_CANTRECV = 4,      RPC_TIMEDOUT = 5,
                   RPC_VERSMISMATCH = 6,  RPC_AUTHERROR = 7,
                   RPC_PROGUNAVAIL = 8,   RPC_PROGVERSMISMATCH = 9,
                   RPC_PROCUNAVAIL = 10,  RPC_CANTDECODEARGS = 11,
                   RPC_SYSTEMERROR = 12,  RPC_UNKNOWNHOST = 13,
                   RPC_RPCBFAILURE = 14,  RPC_PROGNOTREGISTERED = 15,
                   RPC_FAILED = 16,       RPC_UNKNOWNPROTO = 17,
                   RPC_UNKNOWNADDR = 19,  RPC_TLIERROR = 20,
                   RPC_NOBROADCAST = 21,  RPC_N2AXLATEFAILURE = 22};

/* Detail of a failed call: the status and two words whose meaning depends on
 * it (all four alternatives share them). */
struct rpc_err {
    enum clnt_stat re_status;
    union {
        struct {
            int32_t RE_errno;  /* system errno */
            int32_t RE_terrno; /* endpoint t_errno */
        } RE_err;
        int32_t RE_why; /* authentication status */
        struct {
            uint32_t low;
            uint32_t high;
        } RE_vers;
        struct {
            int32_t s1;
            int32_t s2;
        } RE_lb;
    } ru;
};
#define re_errno ru.RE_err.RE_errno
#define re_terrno ru.RE_err.RE_terrno
#define re_why ru.RE_why
#define re_vers ru.RE_vers
#define re_lb ru.RE_lb

/* Why the last creation of an instance failed. */
struct rpc_createerr {
    enum clnt_stat cf_stat;
    struct rpc_err cf_error;
};

/* ---- Descriptor sets -------------------------------------------------- */

/* A set of 16384 descriptors (2048 bytes); bit n lives in byte n / 8. */
#define QX_FDSET_SIZE 16384
typedef struct qx_fdset {
    uint32_t fds_bits[QX_FDSET_SIZE / 32];
} qx_fdset;

#define QX_FD_ZERO(s) ((void)__builtin_memset((s), 0, sizeof(qx_fdset)))
#define QX_FD_SET(n, s) ((s)->fds_bits[(unsigned)(n) / 32] |= (uint32_t)1 << ((unsigned)(n) % 32))
#define QX_FD_CLR(n, s)                                                                            \
    ((s)->fds_bits[(unsigned)(n) / 32] &= ~((uint32_t)1 << ((unsigned)(n) % 32)))
#define QX_FD_ISSET(n, s) (((s)->fds_bits[(unsigned)(n) / 32] >> ((unsigned)(n) % 32)) & 1u)

/* ---- The instance ------------------------------------------------------ */

struct tli_state; /* endpoint table of an instance */
struct AUTH;      /* authentication handle */
struct CLIENT;    /* client handle */
struct SVCXPRT;   /* server transport handle */
struct netconfig; /* transport database entry */
struct netbuf;
struct rpc_call_cache; /* cached client of slrpc_call */
struct svc_callout;    /* registered program/version pair */
struct xlist;          /* transports made by slsvc_create */
struct proglst;        /* procedures registered with slrpc_reg */

typedef void *(*slrpc_alloc_fn)(size_t size, void *mem_ctx);
typedef void (*slrpc_free_fn)(void *block, void *mem_ctx);
typedef void (*slrpc_print_fn)(const char *text, void *out_ctx);
typedef void (*slrpc_syslog_fn)(int priority, const char *message, void *out_ctx);
/* Serves ready service descriptors while a client call waits; the count is
 * what the poll returned. The result is not used. */
typedef int (*slrpc_wait_hook_fn)(struct pollfd *entries, int count);
/* Broadcast result callback: results and the responder's socket address. */
typedef int (*slrpc_bcast_fn)(char *results, void *raddr);

#define SLRPC_MSGBUF_SIZE 256
#define SLRPC_MAX_GROUPS 16

typedef struct SLRPC {
    struct tli_state *tli;
    int32_t pid;
    int32_t euid;
    int32_t egid;
    int32_t ngroups;
    int32_t groups[SLRPC_MAX_GROUPS];
    slrpc_alloc_fn mem_alloc;
    slrpc_free_fn mem_free;
    void *mem_ctx;
    slrpc_print_fn print;
    void *out_ctx;
    char msgbuf[SLRPC_MSGBUF_SIZE];
    /* Call it as (inst->syslog)(...): <syslog.h> may define a syslog macro. */
    slrpc_syslog_fn syslog;
    struct AUTH *authnone_cache;
    struct rpc_call_cache *call_cache;
    struct pollfd *dg_pollfds;
    struct pollfd *vc_pollfds;
    char *errbuf;
    slrpc_bcast_fn bcast_result;
    int32_t nderror;
    uint16_t resv_port;
    struct SVCXPRT **xports;
    char *netid_udp;
    char *netid_tcp;
    struct svc_callout *callouts;
    struct netconfig *loop_nconf;
    char *local_host;
    struct xlist *created_xprts;
    struct proglst *reg_progs;
    slrpc_wait_hook_fn wait_hook;
    qx_fdset svc_fdset;
    struct rpc_createerr createerr;
    int32_t user_words[5];
} SLRPC;

/* Per-thread record of the runtime. */
typedef struct RPCGlobals {
    int32_t svc_running;  /* 1 once the thread runs the server loop */
    int32_t svc_skipping; /* 1 while a connection server decodes a header */
    qx_fdset *poll_set;   /* scratch set of slpoll, made on first use */
} RPCGlobals;

/* Endpoint-table size of every instance made later; 64 at start. */
QX_API extern int32_t rpc_fd_setsize;

/* Makes an instance with the given hooks (print may be null); returns it, or
 * null when a hook is missing or memory is short. A non-null existing
 * instance is returned unchanged. */
QX_API SLRPC *slrpc_init(SLRPC *existing, slrpc_alloc_fn mem_alloc, slrpc_free_fn mem_free,
                         void *mem_ctx, slrpc_print_fn print, void *out_ctx, int32_t u1, int32_t u2,
                         int32_t u3, int32_t u4, int32_t u5);
/* As slrpc_init, with an endpoint table of min(nslots, rpc_fd_setsize)
 * slots; does not fix rpc_fd_setsize. */
QX_API SLRPC *slrpc_init_override(SLRPC *existing, int nslots, slrpc_alloc_fn mem_alloc,
                                  slrpc_free_fn mem_free, void *mem_ctx, slrpc_print_fn print,
                                  void *out_ctx, int32_t u1, int32_t u2, int32_t u3, int32_t u4,
                                  int32_t u5);
/* Ends an instance (open endpoints stay open); returns 1. */
QX_API int slrpc_quit(SLRPC *inst);
/* Writes the runtime's version text into buf, or "" when it does not fit;
 * returns buf. */
QX_API char *rpc_version(char *buf, int size);

/* Credentials: at most 16 groups are kept. */
QX_API void slrpc_set_user(SLRPC *inst, int32_t pid, int32_t euid, int32_t egid, int32_t ngroups,
                           const int32_t *groups);
QX_API int32_t slgetpid(SLRPC *inst);
QX_API int32_t slgeteuid(SLRPC *inst);
QX_API int32_t slgetegid(SLRPC *inst);
/* Copies min(max, ngroups) group ids into out; returns that count. */
QX_API int slgetgroups(SLRPC *inst, int max, int32_t *out);

/* Log hook; null turns logging off. "%m" in a format is errno's text and
 * "%%" a literal per cent sign. Messages are cut at 255 characters. */
QX_API void slrpc_set_syslog(SLRPC *inst, slrpc_syslog_fn hook);
QX_API int slrpc_syslog(SLRPC *inst, int priority, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
QX_API void slrpc_vsyslog(SLRPC *inst, int priority, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Memory: alloc/free go through the instance's hooks; calloc and strdup use
 * the C library allocator (release with free). */
QX_API void *slrpc_mem_alloc(SLRPC *inst, size_t size);
QX_API void slrpc_mem_free(SLRPC *inst, void *block);
QX_API void *slrpc_mem_calloc(SLRPC *inst, size_t count, size_t size);
QX_API char *slrpc_strdup(SLRPC *inst, const char *text);

QX_API qx_fdset *slsvc_fdset(SLRPC *inst);
QX_API struct rpc_createerr *slrpc_createerr(SLRPC *inst);

/* Process start-up: call once before other threads use the runtime. */
QX_API void QXRPCInit(void);
/* The calling thread's instance; GetRPCStatePtr yields the marker
 * SLRPC_NO_STATE_KEY (not an instance) before any key exists. */
#define SLRPC_NO_STATE_KEY ((SLRPC *)0x101010)
QX_API SLRPC *SetRPCStatePtr(SLRPC *inst);
QX_API SLRPC *GetRPCStatePtr(void);
/* The calling thread's RPCGlobals; Get makes one on first use (null when
 * memory is short). A record made here is released when the thread ends. */
QX_API RPCGlobals *SetRPCGlobalsPtr(RPCGlobals *globals);
QX_API RPCGlobals *GetRPCGlobalsPtr(void);
/* Give the calling thread an instance with the default hooks unless it has
 * one; return 0 (on failure the thread's instance is null). */
QX_API int InitializeRpcAndWinsock(void);
QX_API int InitializeRpcAndWinsockOverride(int nslots);
/* The default memory hooks. */
QX_API void *my_alloc(size_t size, void *mem_ctx);
QX_API void my_free(void *block, void *mem_ctx);

/* ---- Transport endpoints ----------------------------------------------- */

/* A counted buffer; a transport address is a 16-byte IPv4 socket address. */
struct netbuf {
    int32_t maxlen;
    int32_t len;
    char *buf;
};

struct t_info {
    int32_t addr;
    int32_t options;
    int32_t tsdu;
    int32_t etsdu;
    int32_t connect;
    int32_t discon;
    int32_t servtype;
};

struct t_bind {
    struct netbuf addr;
    int32_t qlen;
};

struct t_call {
    struct netbuf addr;
    struct netbuf opt;
    struct netbuf udata;
    int32_t sequence;
};

struct t_unitdata {
    struct netbuf addr;
    struct netbuf opt;
    struct netbuf udata;
};

/* Options of an endpoint for slt_optmgmt: opt holds a sequence of options,
 * each a t_opthdr followed by its value, starting at multiples of 4 bytes
 * from opt.buf; len counts the header and the value. level and name are the
 * system's socket-option numbers (SOL_SOCKET: SO_REUSEADDR, SO_REUSEPORT,
 * SO_RCVBUF, SO_SNDBUF, SO_KEEPALIVE; IPPROTO_TCP: TCP_NODELAY), each with
 * a 32-bit int value. */
struct t_optmgmt {
    struct netbuf opt;
    int32_t flags; /* T_NEGOTIATE or T_CURRENT; on return the overall status */
};

struct t_opthdr {
    uint32_t len;
    uint32_t level;
    uint32_t name;
    uint32_t status; /* on return: T_SUCCESS or T_FAILURE */
};

#define T_NEGOTIATE 4
#define T_CURRENT 128
#define T_SUCCESS 0x20
#define T_FAILURE 0x04

#define T_INFINITE (-1)
#define T_INVALID (-2)

#define T_COTS 1
#define T_CLTS 3

#define T_UNBND 1
#define T_IDLE 2
#define T_DATAXFER 5

#define T_LISTEN 1
#define T_DATA 4
#define T_DISCONNECT 16
#define T_UDERR 64
#define T_ORDREL 128

#define T_MORE 1

#define T_BIND 1
#define T_CALL 2
#define T_UNITDATA 5

#define T_ADDR 1

#define TBADF 4
#define TOUTSTATE 6
#define TSYSERR 8
#define TLOOK 9
#define TBUFOVFLW 11

/* Endpoint state: 0, or 12 (ENOMEM) when memory is short. */
QX_API int tli_init(SLRPC *inst);
QX_API int tli_init_override(SLRPC *inst, int nslots);
QX_API void tli_uninit(SLRPC *inst);
/* Lowest free slot, or -1. */
QX_API int gettlislot(struct tli_state *state);
/* 1 when fd names a slot in use, else 0 with t_errno TBADF. */
QX_API int tlisocket(int fd, struct tli_state *state);
QX_API int slt_getsock(SLRPC *inst, int fd);
QX_API int udp_max_size(struct tli_state *state);
QX_API int32_t *slt_errno(SLRPC *inst);
QX_API int slt_nerr(void);
QX_API const char *const *slt_errlist(void);
/* Gives nb a new buffer of size bytes (maxlen = len = size); returns nb, or
 * null with nb cleared when memory is short. */
QX_API struct netbuf *netbuf_alloc(struct netbuf *nb, SLRPC *inst, int size);
QX_API void netbuf_null(struct netbuf *nb);

/* Opens a slot on "@tcp" or "@udp"; returns it, or -1. No socket yet. */
QX_API int slt_open(SLRPC *inst, const char *device, int oflag, struct t_info *info);
/* Makes the slot's socket and binds it (any address when req is null). */
QX_API int slt_bind(SLRPC *inst, int fd, const struct t_bind *req, struct t_bind *ret);
QX_API int slt_bindspecific(SLRPC *inst, int fd, const struct t_bind *req, struct t_bind *ret,
                            int port);
/* Starts listening on a fresh TCP endpoint; silent. */
QX_API void slt_checklisten(SLRPC *inst, int fd);
/* Waits for a connection and reports it (the same one until accepted). */
QX_API int slt_listen(SLRPC *inst, int fd, struct t_call *call);
/* Installs the waiting connection in resfd. */
QX_API int slt_accept(SLRPC *inst, int fd, int resfd, struct t_call *call);
QX_API int slt_connect(SLRPC *inst, int fd, const struct t_call *sndcall, struct t_call *rcvcall);
/* Sends all of buf; returns len, or -1. flags must be 0. */
QX_API int slt_snd(SLRPC *inst, int fd, const void *buf, int len, int flags);
/* One receive; returns the count, 0 at end of stream, or -1. */
QX_API int slt_rcv(SLRPC *inst, int fd, void *buf, int len, int *flags);
QX_API int slt_sndudata(SLRPC *inst, int fd, const struct t_unitdata *ud);
/* One datagram; T_MORE in *flags when it was longer than udata.maxlen. */
QX_API int slt_rcvudata(SLRPC *inst, int fd, struct t_unitdata *ud, int *flags);
/* T_LISTEN, T_DISCONNECT, 0, or -1. */
QX_API int slt_look(SLRPC *inst, int fd);
QX_API int slt_getinfo(SLRPC *inst, int fd, struct t_info *info);
QX_API int slt_getname(SLRPC *inst, int fd, struct netbuf *name);
/* T_UNBND without a socket, T_IDLE with one, or -1. */
QX_API int slt_getstate(SLRPC *inst, int fd);
QX_API int slt_sync(SLRPC *inst, int fd);
/* Both close the socket and free the slot. */
QX_API int slt_unbind(SLRPC *inst, int fd);
QX_API int slt_close(SLRPC *inst, int fd);
/* A zeroed T_BIND, T_CALL or T_UNITDATA record (with a 16-byte address
 * buffer when fields has T_ADDR); release it with slt_free. */
QX_API void *slt_alloc(SLRPC *inst, int fd, int kind, int fields);
QX_API int slt_free(SLRPC *inst, void *record, int kind);
QX_API int slt_stat(SLRPC *inst, int fd, void *status);
QX_API int slt_rcvdis(SLRPC *inst, int fd, void *discon);
QX_API int slt_snddis(SLRPC *inst, int fd, const struct t_call *call);
QX_API int slt_rcvrel(SLRPC *inst, int fd);
QX_API int slt_sndrel(SLRPC *inst, int fd);
QX_API int slt_rcvuderr(SLRPC *inst, int fd, void *uderr);
/* T_NEGOTIATE sets req's options (an endpoint without a socket yet keeps
 * them for its bind), T_CURRENT reads them; ret gets the options with their
 * values and statuses. 0, also for a null req; -1 with TSYSERR and EINVAL
 * for a malformed request, TBUFOVFLW when ret's buffer is smaller. */
QX_API int slt_optmgmt(SLRPC *inst, int fd, const struct t_optmgmt *req, struct t_optmgmt *ret);
QX_API int slt_rcvall(SLRPC *inst, int fd, void *buf, int len);
QX_API int t_rcvall(SLRPC *inst, int fd, void *buf, int len);

/* ---- Transport selection and universal addresses ------------------------ */

/* Transport semantics and flags of a database entry. */
#define NC_TPI_CLTS 1     /* connectionless */
#define NC_TPI_COTS 2     /* connection-oriented */
#define NC_TPI_COTS_ORD 3 /* connection-oriented with orderly release */
#define NC_VISIBLE 1

/* An entry of the built-in transport database. Entries are constant and
 * shared: never write to one. */
struct netconfig {
    char *nc_netid;
    uint32_t nc_semantics;
    uint32_t nc_flag;
    char *nc_protofmly;
    char *nc_proto;
    char *nc_device; /* handed to slt_open */
};

/* Handles of a pass over the database, over NETPATH and over a transport
 * type; each is owned by the caller until its end call. */
typedef struct netconfig_cursor netconfig_cursor;
typedef struct netpath_handle netpath_handle;
typedef struct nettype_handle nettype_handle;

/* Host and service to translate, and the addresses found. */
struct nd_hostserv {
    char *h_host;
    char *h_serv;
};
struct nd_addrlist {
    int32_t n_cnt;
    struct netbuf *n_addrs;
};

/* Name-to-address codes (the instance's nderror). */
#define ND_OK 0
#define ND_NOHOST 1 /* host name cannot be resolved */
#define ND_NOSERV 2 /* service is not known */
#define ND_NOCTRL 6 /* option not supported */
#define ND_SYSTEM 9 /* memory short, or no place for the result */
#define ND_SET_BROADCAST 1
/* The broadcast host of nd_hostserv: a backslash and "3". */
#define HOST_BROADCAST "\\3"

/* A new cursor at the first entry; null when memory is short. */
QX_API netconfig_cursor *slsetnetconfig(SLRPC *inst);
/* The next entry in table order, or null (and no further advance) at the
 * end or for a null cursor. */
QX_API struct netconfig *slgetnetconfig(SLRPC *inst, netconfig_cursor *cursor);
/* Releases the cursor (null is ignored); returns 0. */
QX_API int slendnetconfig(SLRPC *inst, netconfig_cursor *cursor);
/* The entry whose netid is exactly netid (case matters), or null. */
QX_API struct netconfig *slgetnetconfigent(SLRPC *inst, const char *netid);
/* Does nothing: entries are constant. */
QX_API void slfreenetconfigent(SLRPC *inst, struct netconfig *nconf);
/* Always -1. */
QX_API int netconfig_stat(void);

/* A new pass over the transports named by the environment variable NETPATH
 * (read now), or over the whole database when it is not set; null when
 * memory is short. */
QX_API netpath_handle *slsetnetpath(SLRPC *inst);
/* The next entry (unknown netids are skipped), or null at the end; null
 * with errno EINVAL for a null or invalid handle. */
QX_API struct netconfig *slgetnetpath(SLRPC *inst, netpath_handle *handle);
/* Releases the handle; 0, or -1 with errno EINVAL for a null or invalid
 * handle. */
QX_API int slendnetpath(SLRPC *inst, netpath_handle *handle);

/* A new selection by transport-type name ("netpath", "visible",
 * "circuit_v", "datagram_v", "circuit_n", "datagram_n", "tcp", "udp", any
 * letter case; null or "" count as "netpath"); null for any other name or
 * when memory is short. */
QX_API nettype_handle *__rpc_setconf(SLRPC *inst, const char *nettype);
/* The next entry the type accepts, or null at the end or for null. */
QX_API struct netconfig *__rpc_getconf(SLRPC *inst, nettype_handle *handle);
/* Ends the selection and releases the handle; null is ignored. */
QX_API void __rpc_endconf(SLRPC *inst, nettype_handle *handle);
/* The inet entry of protocol "udp" or "tcp" (exact, lower case); null for
 * any other text or when memory is short. Caches the netids in inst. */
QX_API struct netconfig *__rpc_getconfip(SLRPC *inst, const char *nettype);
/* The entry of an open endpoint: this system cannot tell; always null. */
QX_API struct netconfig *__rpcgettp(int fd);

/* Translates host and service "rpcbind" into one IPv4 address (port 111).
 * Returns the code and stores it in inst->nderror; on ND_OK *result is one
 * block, released with slnetdir_free. Host names are looked up re-entrantly. */
QX_API int slnetdir_getbyname(SLRPC *inst, struct netconfig *nconf, struct nd_hostserv *hostserv,
                              struct nd_addrlist **result);
/* Releases a result of slnetdir_getbyname or sluaddr2taddr (null is
 * ignored). */
QX_API void slnetdir_free(SLRPC *inst, void *result);
/* The constant text of inst->nderror. */
QX_API const char *slnetdir_sperror(SLRPC *inst);
/* ND_SET_BROADCAST succeeds with 0 and does nothing; any other option
 * stores ND_NOCTRL in nderror and returns it. */
QX_API int slnetdir_options(SLRPC *inst, struct netconfig *nconf, int option, int fd, char *arg);
/* The universal address ("h1.h2.h3.h4.p1.p2") of the IPv4 socket address in
 * addr; null when addr holds less than 16 bytes or memory is short. The
 * caller frees it. */
QX_API char *sltaddr2uaddr(SLRPC *inst, struct netconfig *nconf, const struct netbuf *addr);
/* A new netbuf with the IPv4 socket address of a universal address, in one
 * block released with slnetdir_free; null for malformed text or when memory
 * is short. */
QX_API struct netbuf *sluaddr2taddr(SLRPC *inst, struct netconfig *nconf, const char *uaddr);

/* Transfer size for a requested size on a transport of the given limit
 * (T_INFINITE, T_INVALID or bytes). */
QX_API unsigned int __rpc_get_t_size(int size, long limit);
/* Address buffer size for an address-size limit. */
QX_API unsigned int __rpc_get_a_size(long size);
/* The runtime's descriptor-table size: rpc_fd_setsize. */
QX_API int __rpc_dtbsize(void);

/* ---- Error texts ---------------------------------------------------------- */

/* Composed texts live in the instance's 512-byte error buffer: each call
 * overwrites the previous text, and a text is cut at 511 characters. A null
 * prefix counts as "". */

/* The instance's error buffer, made on first use; null when memory is
 * short. Released when the instance ends. */
QX_API char *__buf(SLRPC *inst);
/* The constant text of a call or creation status. */
QX_API const char *slclnt_sperrno(SLRPC *inst, enum clnt_stat status);
/* The constant text of an authentication status (re_why). */
QX_API const char *auth_errmsg(int32_t why);
/* "prefix: " and the text of the client's last error (read with
 * CLNT_GETERR); null when clnt is null or the error buffer cannot be had. */
QX_API char *slclnt_sperror(SLRPC *inst, struct CLIENT *clnt, const char *prefix);
/* "prefix: " and the text of the instance's creation error; null when the
 * error buffer cannot be had. */
QX_API char *slclnt_spcreateerror(SLRPC *inst, const char *prefix);
/* Print the texts above through the instance's print hook, then "\n";
 * nothing without a hook or a text. */
QX_API void slclnt_perror(SLRPC *inst, struct CLIENT *clnt, const char *prefix);
QX_API void slclnt_perrno(SLRPC *inst, enum clnt_stat status);
QX_API void slclnt_pcreateerror(SLRPC *inst, const char *prefix);

/* ---- Polling ------------------------------------------------------------ */

/* Waits until an entry's endpoint is readable or the time-out (ms, -1 for
 * none) passes. Ready entries get revents 67, others 0 (never 8: a socket
 * closed under the wait fails the whole call); entries without a socket are
 * left alone. Returns the count of entries with an event, 0 on time-out, -1
 * on failure. */
QX_API int slpoll(SLRPC *inst, struct pollfd *entries, int count, int timeout_ms);
/* Writes an entry (events 195) for each descriptor below n in set; returns
 * the number written. */
QX_API int __rpc_select_to_poll(int n, const qx_fdset *set, struct pollfd *entries);
QX_API int __rpc_timeval_to_msec(const struct timeval *tv);

/* ---- XDR streams and filters ------------------------------------------- */

typedef int32_t bool_t; /* 1 true, 0 false */
typedef int32_t enum_t; /* an enumeration on the wire */

enum xdr_op { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

#define BYTES_PER_XDR_UNIT 4
#define RNDUP(x) ((((x) + BYTES_PER_XDR_UNIT - 1) / BYTES_PER_XDR_UNIT) * BYTES_PER_XDR_UNIT)

typedef struct XDR XDR;

/* A filter encodes, decodes or frees the object, as the stream's x_op says.
 * Filters with further arguments are called through wrappers of this type. */
typedef bool_t (*xdrproc_t)(XDR *xdrs, void *object);

/* Operations of a stream kind, in this slot order. */
struct xdr_ops {
    bool_t (*x_getlong)(XDR *xdrs, int32_t *value);
    bool_t (*x_putlong)(XDR *xdrs, const int32_t *value);
    bool_t (*x_getbytes)(XDR *xdrs, char *addr, uint32_t len);
    bool_t (*x_putbytes)(XDR *xdrs, const char *addr, uint32_t len);
    uint32_t (*x_getpostn)(XDR *xdrs);
    bool_t (*x_setpostn)(XDR *xdrs, uint32_t pos);
    /* len contiguous bytes inside the stream's buffer (any alignment), or null */
    int32_t *(*x_inline)(XDR *xdrs, uint32_t len);
    void (*x_destroy)(XDR *xdrs);
};

struct XDR {
    enum xdr_op x_op;
    const struct xdr_ops *x_ops;
    char *x_public;  /* the stream's user's */
    char *x_private; /* memory stream: current position */
    char *x_base;    /* memory stream: start of the buffer */
    int32_t x_handy; /* memory stream: bytes left */
    SLRPC *x_inst;
};

#define XDR_GETLONG(x, p) ((*(x)->x_ops->x_getlong)((x), (p)))
#define XDR_PUTLONG(x, p) ((*(x)->x_ops->x_putlong)((x), (p)))
#define XDR_GETBYTES(x, a, n) ((*(x)->x_ops->x_getbytes)((x), (a), (n)))
#define XDR_PUTBYTES(x, a, n) ((*(x)->x_ops->x_putbytes)((x), (a), (n)))
#define XDR_GETPOS(x) ((*(x)->x_ops->x_getpostn)(x))
#define XDR_SETPOS(x, p) ((*(x)->x_ops->x_setpostn)((x), (p)))
#define XDR_INLINE(x, n) ((*(x)->x_ops->x_inline)((x), (n)))
#define XDR_DESTROY(x) ((*(x)->x_ops->x_destroy)(x))

/* A counted byte string of at most MAX_NETOBJ_SZ bytes. */
#define MAX_NETOBJ_SZ 1024
struct netobj {
    uint32_t n_len;
    char *n_bytes;
};
typedef struct netobj netobj;

/* One arm of a union: the discriminant value and its filter. A table of
 * arms ends with an entry whose filter is null. */
struct xdr_discrim {
    int32_t value;
    xdrproc_t proc;
};

/* Makes xdrs a memory stream over size bytes at buf. */
QX_API void slxdrmem_create(SLRPC *inst, XDR *xdrs, char *buf, uint32_t size, enum xdr_op op);
/* Runs filter on object in free mode, releasing what decoding allocated. */
QX_API bool_t slxdr_free(SLRPC *inst, xdrproc_t filter, void *object);

/* Filters: 1 on success, 0 on failure. Decoding allocates, with the C
 * library allocator, what a null object pointer asks for. A counted item
 * decoded from a memory stream may not claim more bytes than are left. */
QX_API bool_t qx_xdr_void(XDR *xdrs, void *object);
QX_API bool_t qx_xdr_int(XDR *xdrs, int32_t *value);
QX_API bool_t qx_xdr_u_int(XDR *xdrs, uint32_t *value);
/* long moves exactly 32 bits: a value that does not fit does not encode. */
QX_API bool_t qx_xdr_long(XDR *xdrs, long *value);
QX_API bool_t qx_xdr_u_long(XDR *xdrs, unsigned long *value);
QX_API bool_t qx_xdr_enum(XDR *xdrs, enum_t *value);
QX_API bool_t qx_xdr_short(XDR *xdrs, int16_t *value);
QX_API bool_t qx_xdr_u_short(XDR *xdrs, uint16_t *value);
QX_API bool_t qx_xdr_char(XDR *xdrs, char *value);
QX_API bool_t qx_xdr_u_char(XDR *xdrs, unsigned char *value);
QX_API bool_t qx_xdr_bool(XDR *xdrs, bool_t *value);
/* 64-bit values: high word first. The four names share one body. */
QX_API bool_t xdr_hyper(XDR *xdrs, int64_t *value);
QX_API bool_t xdr_u_hyper(XDR *xdrs, uint64_t *value);
QX_API bool_t xdr_longlong_t(XDR *xdrs, int64_t *value);
QX_API bool_t xdr_u_longlong_t(XDR *xdrs, uint64_t *value);
/* cnt bytes at addr, zero-padded to a multiple of four. */
QX_API bool_t qx_xdr_opaque(XDR *xdrs, char *addr, uint32_t cnt);
/* A counted byte array of at most maxsize bytes; a null *bufp is filled
 * with a new block when decoding (a non-null one must hold maxsize). */
QX_API bool_t qx_xdr_bytes(XDR *xdrs, char **bufp, uint32_t *sizep, uint32_t maxsize);
QX_API bool_t xdr_netobj(XDR *xdrs, struct netobj *np);
/* A counted string of at most maxsize bytes; null encodes as "". */
QX_API bool_t qx_xdr_string(XDR *xdrs, char **cpp, uint32_t maxsize);
QX_API bool_t xdr_wrapstring(XDR *xdrs, char **cpp);
/* The discriminant, then the arm of choices that matches it (else dfault,
 * when not null). */
QX_API bool_t xdr_union(XDR *xdrs, enum_t *dscmp, char *unp, const struct xdr_discrim *choices,
                        xdrproc_t dfault);
/* The object *pp refers to (size bytes, zero-filled when decoding into a
 * null pointer), without a presence flag. */
QX_API bool_t xdr_reference(XDR *xdrs, char **pp, uint32_t size, xdrproc_t proc);
/* An optional object: a presence flag, then the object. */
QX_API bool_t qx_xdr_pointer(XDR *xdrs, char **objpp, uint32_t size, xdrproc_t proc);

/* ---- Record-marking streams --------------------------------------------- */

/* Read and write functions of a record stream: bytes moved, or -1. */
typedef int (*xdrrec_io_fn)(void *handle, char *buf, int len);

/* Makes xdrs a record stream over the handle's read and write functions.
 * Sizes below 100 become 4000. When memory is short the failure is logged
 * and every operation of the stream fails. */
QX_API void slxdrrec_create(SLRPC *inst, XDR *xdrs, uint32_t sendsize, uint32_t recvsize,
                            void *handle, xdrrec_io_fn readit, xdrrec_io_fn writeit);
/* Skips the rest of the current record before the next is decoded. */
QX_API bool_t xdrrec_skiprecord(XDR *xdrs);
/* True when nothing follows the current record in the buffer. */
QX_API bool_t xdrrec_eof(XDR *xdrs);
/* Ends the record; unless sendnow, short records wait in the buffer and
 * leave together with a later one. */
QX_API bool_t xdrrec_endofrecord(XDR *xdrs, bool_t sendnow);
/* Raw record data: bytes read (fewer when the record ends first), or -1. */
QX_API int xdrrec_readbytes(XDR *xdrs, char *addr, uint32_t len);
/* A buffer size as record streams adjust it. */
QX_API uint32_t fix_buf_size(uint32_t size);

/* ---- RPC messages and authentication ------------------------------------ */

#define MAX_AUTH_BYTES 400
#define AUTH_NONE 0

struct opaque_auth {
    enum_t oa_flavor;
    char *oa_base;
    uint32_t oa_length; /* at most MAX_AUTH_BYTES */
};

QX_ENUM(auth_stat){AUTH_OK = 0,          AUTH_BADCRED = 1,      AUTH_REJECTEDCRED = 2,
                   AUTH_BADVERF = 3,     AUTH_REJECTEDVERF = 4, AUTH_TOOWEAK = 5,
                   AUTH_INVALIDRESP = 6, AUTH_FAILED = 7,       AUTH_KERB_GENERIC = 8,
                   AUTH_TIMEEXPIRE = 9,  AUTH_TKT_FILE = 10,    AUTH_DECODE = 11,
                   AUTH_NET_ADDR = 12};

QX_ENUM(msg_type){CALL = 0, REPLY = 1};
QX_ENUM(reply_stat){MSG_ACCEPTED = 0, MSG_DENIED = 1};
QX_ENUM(accept_stat){SUCCESS = 0,      PROG_UNAVAIL = 1, PROG_MISMATCH = 2,
                     PROC_UNAVAIL = 3, GARBAGE_ARGS = 4, SYSTEM_ERR = 5};
QX_ENUM(reject_stat){RPC_MISMATCH = 0, AUTH_ERROR = 1};

#define RPC_MSG_VERSION 2

struct accepted_reply {
    struct opaque_auth ar_verf;
    enum accept_stat ar_stat;
    union {
        struct {
            uint32_t low;
            uint32_t high;
        } AR_versions;
        struct {
            char *where;    /* the result object, filled in by the caller */
            xdrproc_t proc; /* its filter */
        } AR_results;
    } ru;
};
#define ar_results ru.AR_results
#define ar_vers ru.AR_versions

struct rejected_reply {
    enum reject_stat rj_stat;
    union {
        struct {
            uint32_t low;
            uint32_t high;
        } RJ_versions;
        enum auth_stat RJ_why;
    } ru;
};
#define rj_vers ru.RJ_versions
#define rj_why ru.RJ_why

struct reply_body {
    enum reply_stat rp_stat;
    union {
        struct accepted_reply RP_ar;
        struct rejected_reply RP_dr;
    } ru;
};
#define rp_acpt ru.RP_ar
#define rp_rjct ru.RP_dr

struct call_body {
    uint32_t cb_rpcvers; /* always 2 */
    uint32_t cb_prog;
    uint32_t cb_vers;
    uint32_t cb_proc;
    struct opaque_auth cb_cred;
    struct opaque_auth cb_verf;
};

/* A call or a reply; the direction says which body is valid. */
struct rpc_msg {
    uint32_t rm_xid;
    enum msg_type rm_direction;
    union {
        struct call_body RM_cmb;
        struct reply_body RM_rmb;
    } ru;
};
#define rm_call ru.RM_cmb
#define rm_reply ru.RM_rmb
#define acpted_rply ru.RM_rmb.ru.RP_ar
#define rjcted_rply ru.RM_rmb.ru.RP_dr

QX_API bool_t xdr_opaque_auth(XDR *xdrs, struct opaque_auth *ap);
QX_API bool_t xdr_des_block(XDR *xdrs, char *block);
QX_API bool_t xdr_accepted_reply(XDR *xdrs, struct accepted_reply *ar);
QX_API bool_t xdr_rejected_reply(XDR *xdrs, struct rejected_reply *rr);
/* A whole reply; the caller sets ar_results beforehand for the results. */
QX_API bool_t xdr_replymsg(XDR *xdrs, struct rpc_msg *msg);
/* The first five units of a call (encoding only). */
QX_API bool_t xdr_callhdr(XDR *xdrs, struct rpc_msg *msg);
/* A whole call header with credential and verifier. */
QX_API bool_t xdr_callmsg(XDR *xdrs, struct rpc_msg *msg);
/* Fills error from a decoded reply. */
QX_API void __seterr_reply(struct rpc_msg *msg, struct rpc_err *error);

typedef struct AUTH AUTH;
struct auth_ops {
    void (*ah_nextverf)(AUTH *auth);
    bool_t (*ah_marshal)(AUTH *auth, XDR *xdrs);
    bool_t (*ah_validate)(AUTH *auth, struct opaque_auth *verf);
    bool_t (*ah_refresh)(AUTH *auth, void *arg);
    void (*ah_destroy)(AUTH *auth);
};
struct AUTH {
    struct opaque_auth ah_cred;
    struct opaque_auth ah_verf;
    unsigned char ah_key[8];
    const struct auth_ops *ah_ops;
    char *ah_private;
};

/* The shared null credential (flavor AUTH_NONE, no body). */
QX_API struct opaque_auth *_null_auth_func(void);
/* The instance's null authentication handle, made once and released by
 * slrpc_quit; null when memory is short. */
QX_API AUTH *slauthnone_create(SLRPC *inst);
QX_API const struct auth_ops *authnone_ops(void);

/* ---- Clients -------------------------------------------------------------- */

typedef struct CLIENT CLIENT;

/* Operations of a client kind, in this slot order. */
struct clnt_ops {
    enum clnt_stat (*cl_call)(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *argsp,
                              xdrproc_t xres, void *resp, struct timeval timeout);
    void (*cl_abort)(CLIENT *cl);
    void (*cl_geterr)(CLIENT *cl, struct rpc_err *errp);
    bool_t (*cl_freeres)(CLIENT *cl, xdrproc_t xres, void *resp);
    void (*cl_destroy)(CLIENT *cl);
    bool_t (*cl_control)(CLIENT *cl, int request, void *arg);
};

/* A client handle; it belongs to its creator, who ends it with CLNT_DESTROY. */
struct CLIENT {
    AUTH *cl_auth; /* the instance's null authentication, shared */
    const struct clnt_ops *cl_ops;
    void *cl_private;
    char *cl_netid; /* the transport's netid, or null */
    char *cl_tp;    /* the transport's device name, or null */
};

#define CLNT_CALL(cl, proc, xargs, argsp, xres, resp, tv)                                          \
    ((*(cl)->cl_ops->cl_call)((cl), (proc), (xargs), (argsp), (xres), (resp), (tv)))
#define CLNT_ABORT(cl) ((*(cl)->cl_ops->cl_abort)(cl))
#define CLNT_GETERR(cl, errp) ((*(cl)->cl_ops->cl_geterr)((cl), (errp)))
#define CLNT_FREERES(cl, xres, resp) ((*(cl)->cl_ops->cl_freeres)((cl), (xres), (resp)))
#define CLNT_DESTROY(cl) ((*(cl)->cl_ops->cl_destroy)(cl))
#define CLNT_CONTROL(cl, rq, arg) ((*(cl)->cl_ops->cl_control)((cl), (rq), (arg)))

/* Control requests. */
#define CLSET_TIMEOUT 1       /* struct timeval */
#define CLGET_TIMEOUT 2       /* struct timeval */
#define CLGET_SERVER_ADDR 3   /* the address bytes */
#define CLSET_RETRY_TIMEOUT 4 /* struct timeval, datagram clients */
#define CLGET_RETRY_TIMEOUT 5 /* struct timeval, datagram clients */
#define CLGET_FD 6            /* int */
#define CLGET_SVC_ADDR 7      /* struct netbuf */
#define CLSET_FD_CLOSE 8      /* no argument */
#define CLSET_FD_NCLOSE 9     /* no argument */
#define CLGET_XID 10          /* uint32_t */
#define CLSET_XID 11          /* uint32_t: the id the next call sends */
#define CLGET_VERS 12         /* uint32_t */
#define CLSET_VERS 13         /* uint32_t */
#define CLGET_PROG 14         /* uint32_t */
#define CLSET_PROG 15         /* uint32_t */
#define CLSET_SVC_ADDR 16     /* struct netbuf, datagram clients */

/* A client over a connection on endpoint fd, connected to svcaddr; null
 * with the reason in the instance's createerr. Sizes of 0 take the
 * transport's. The endpoint stays open at destruction unless
 * CLSET_FD_CLOSE. */
QX_API CLIENT *slclnt_vc_create(SLRPC *inst, int fd, const struct netbuf *svcaddr, uint32_t prog,
                                uint32_t vers, uint32_t sendsz, uint32_t recvsz);
QX_API const struct clnt_ops *clnt_vc_ops(void);

/* A client over datagrams on the bound endpoint fd, sending to svcaddr;
 * null with the reason in the instance's createerr. */
QX_API CLIENT *slclnt_dg_create(SLRPC *inst, int fd, const struct netbuf *svcaddr, uint32_t prog,
                                uint32_t vers, uint32_t sendsz, uint32_t recvsz);
/* The datagram client's operations (also reached through its table). A call
 * returns a status, or -1 when the endpoint is invalid or the instance's
 * poll array cannot be made. */
QX_API enum clnt_stat clnt_dg_call(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *argsp,
                                   xdrproc_t xres, void *resp, struct timeval timeout);
QX_API void clnt_dg_abort(CLIENT *cl);
QX_API void clnt_dg_geterr(CLIENT *cl, struct rpc_err *errp);
QX_API bool_t clnt_dg_freeres(CLIENT *cl, xdrproc_t xres, void *resp);
QX_API void clnt_dg_destroy(CLIENT *cl);
QX_API bool_t clnt_dg_control(CLIENT *cl, int request, void *arg);
/* 1 when a datagram client refuses tv as a time-out. */
QX_API bool_t time_not_ok(const struct timeval *tv);

/* Calls procedure 0 with no arguments and no results (25 s); non-zero when
 * the call succeeded. */
QX_API int32_t rpc_nullproc(CLIENT *cl);

/* ---- Client creation ------------------------------------------------------ */

/* Creation fails with null and the reason in the instance's createerr
 * (slrpc_createerr). A client returned belongs to the caller, who ends it
 * with CLNT_DESTROY; an endpoint the creation opened closes with it. */

#define T_COTS_ORD 2

struct sockaddr_in;

/* A client for prog/vers at host over the first transport of nettype (null
 * or "" is "netpath") that yields one; keeps the most telling failure. */
QX_API CLIENT *slclnt_create(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers,
                             const char *nettype);
/* As slclnt_create for the highest version in vers_low..vers_high that the
 * server accepts (probed with procedure 0); the version goes to *vers_out. */
QX_API CLIENT *slclnt_create_vers(SLRPC *inst, const char *host, uint32_t prog, uint32_t *vers_out,
                                  uint32_t vers_low, uint32_t vers_high, const char *nettype);
/* A client over one transport entry; the server's address comes from
 * rpcbind at host. */
QX_API CLIENT *slclnt_tp_create(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers,
                                struct netconfig *nconf);
/* A client on endpoint fd (-1: a new one on nconf's transport) for the
 * server at svcaddr; sizes 0 take the transport's. A caller's endpoint stays
 * the caller's. Without nconf, cl_netid and cl_tp are "". */
QX_API CLIENT *slclnt_tli_create(SLRPC *inst, int fd, struct netconfig *nconf,
                                 struct netbuf *svcaddr, uint32_t prog, uint32_t vers,
                                 uint32_t sendsz, uint32_t recvsz);
/* Clients for an IPv4 socket address. *fdp of -1 (or a null fdp) opens an
 * endpoint, whose descriptor is stored back through fdp; port 0 is looked up
 * with the portmapper and written into raddr. As superuser the endpoint is
 * bound to a reserved port. */
QX_API CLIENT *slclnttcp_create(SLRPC *inst, struct sockaddr_in *raddr, uint32_t prog,
                                uint32_t vers, int *fdp, uint32_t sendsz, uint32_t recvsz);
QX_API CLIENT *slclntudp_bufcreate(SLRPC *inst, struct sockaddr_in *raddr, uint32_t prog,
                                   uint32_t vers, struct timeval wait, int *fdp, uint32_t sendsz,
                                   uint32_t recvsz);
/* slclntudp_bufcreate with 8800-byte buffers. */
QX_API CLIENT *slclntudp_create(SLRPC *inst, struct sockaddr_in *raddr, uint32_t prog,
                                uint32_t vers, struct timeval wait, int *fdp);

/* Binds unbound endpoint fd to a reserved port (600..1023) of sin (null:
 * any local address); 0 with the port (network order) in *portp when portp
 * is not null, else -1 with errno (EACCES unless the instance's user is 0,
 * EBADF, EISCONN, EPFNOSUPPORT, EADDRINUSE, or the bind's error). */
QX_API int qx_bindresvport(SLRPC *inst, int fd, struct sockaddr_in *sin, uint16_t *portp, int qlen);
/* This host's IPv4 address with port 111 (host name looked up
 * re-entrantly); 0, or -1 leaving only family and port set. */
QX_API int get_myaddress(struct sockaddr_in *addr);

/* One call through the instance's cached client for (host, prog, vers,
 * nettype), made on first use and replaced when the key changes or a call
 * fails; returns the call's status or the creation's. */
QX_API enum clnt_stat slrpc_call(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers,
                                 uint32_t proc, xdrproc_t inproc, void *in, xdrproc_t outproc,
                                 void *out, const char *nettype);
/* slrpc_call over "udp"; returns its status. */
QX_API int slcallrpc(SLRPC *inst, const char *host, uint32_t prog, uint32_t vers, uint32_t proc,
                     xdrproc_t inproc, void *in, xdrproc_t outproc, void *out);

/* Context of slrpc_wrap_bcast: the instance whose bcast_result hook gets
 * the answers. */
typedef struct slrpc_bcast_context {
    SLRPC *inst;
} slrpc_bcast_context;
/* Hands results and the responder's socket address (raddr->buf) to the
 * instance's bcast_result hook; its result, or 0 without a hook. */
QX_API bool_t slrpc_wrap_bcast(char *results, struct netbuf *raddr, void *context);

/* ---- rpcbind and portmapper ------------------------------------------------- */

#define RPCBPROG 100000
#define RPCBVERS 3
#define RPCBVERS4 4
#define PMAPPROG 100000
#define PMAPVERS 2
#define PMAPPORT 111

#define RPCBPROC_SET 1
#define RPCBPROC_UNSET 2
#define RPCBPROC_GETADDR 3
#define RPCBPROC_DUMP 4
#define RPCBPROC_CALLIT 5
#define RPCBPROC_GETTIME 6
#define RPCBPROC_UADDR2TADDR 7
#define RPCBPROC_TADDR2UADDR 8
#define RPCBPROC_GETADDRLIST 11

#define PMAPPROC_NULL 0
#define PMAPPROC_SET 1
#define PMAPPROC_UNSET 2
#define PMAPPROC_GETPORT 3
#define PMAPPROC_DUMP 4
#define PMAPPROC_CALLIT 5

#define QX_IPPROTO_TCP 6
#define QX_IPPROTO_UDP 17

/* A mapping: texts are universal address, netid and owner. */
struct rpcb {
    uint32_t r_prog;
    uint32_t r_vers;
    char *r_netid;
    char *r_addr;
    char *r_owner;
};
typedef struct rpcb RPCB;

typedef struct rpcblist {
    struct rpcb rpcb_map;
    struct rpcblist *rpcb_next;
} rpcblist;
typedef rpcblist *rpcblist_ptr;

struct rpcb_entry {
    char *r_maddr;
    char *r_nc_netid;
    uint32_t r_nc_semantics;
    char *r_nc_protofmly;
    char *r_nc_proto;
};

typedef struct rpcb_entry_list {
    struct rpcb_entry rpcb_entry_map;
    struct rpcb_entry_list *rpcb_entry_next;
} rpcb_entry_list;
typedef rpcb_entry_list *rpcb_entry_list_ptr;

/* Arguments and results of an indirect call: the caller's filter moves the
 * arguments or results behind a 32-bit length. */
struct rpcb_rmtcallargs {
    uint32_t prog;
    uint32_t vers;
    uint32_t proc;
    uint32_t arglen;
    void *args_ptr;
    xdrproc_t xdr_args;
};
struct rpcb_rmtcallres {
    char *addr;
    uint32_t resultslen;
    void *results_ptr;
    xdrproc_t xdr_res;
};

struct pmap {
    uint32_t pm_prog;
    uint32_t pm_vers;
    uint32_t pm_prot;
    uint32_t pm_port;
};

struct pmaplist {
    struct pmap pml_map;
    struct pmaplist *pml_next;
};

struct rmtcallargs {
    uint32_t prog;
    uint32_t vers;
    uint32_t proc;
    uint32_t arglen;
    void *args_ptr;
    xdrproc_t xdr_args;
};
struct rmtcallres {
    uint32_t port;
    uint32_t resultslen;
    void *results_ptr;
    xdrproc_t xdr_results;
};

/* Longest list a decoder accepts (entries), and the most text bytes its
 * entries may carry together; a longer list fails to decode and nothing of
 * it is kept. */
#define QX_RPCB_LIST_MAX 16384
#define QX_RPCB_LIST_TEXT_MAX 1048576

/* Filters of the rpcbind and portmapper records (1 or 0). Lists are
 * handled iteratively; decoding builds a new list (one already held is
 * released first) and a failure leaves none. */
QX_API bool_t xdr_rpcb(XDR *xdrs, struct rpcb *objp);
QX_API bool_t xdr_rpcblist_ptr(XDR *xdrs, rpcblist_ptr *rp);
QX_API bool_t xdr_rpcblist(XDR *xdrs, rpcblist_ptr *rp);
QX_API bool_t xdr_rpcb_entry(XDR *xdrs, struct rpcb_entry *objp);
QX_API bool_t xdr_rpcb_entry_list_ptr(XDR *xdrs, rpcb_entry_list_ptr *rp);
/* Encoding only; needs a stream that can move back (memory streams). */
QX_API bool_t xdr_rpcb_rmtcallargs(XDR *xdrs, struct rpcb_rmtcallargs *objp);
QX_API bool_t xdr_rpcb_rmtcallres(XDR *xdrs, struct rpcb_rmtcallres *objp);
/* maxlen, then at most maxlen bytes. Decoding into a null buf makes one of
 * exactly len bytes (maxlen = len); into a caller's buf, at most its maxlen. */
QX_API bool_t xdr_netbuf(XDR *xdrs, struct netbuf *objp);
QX_API bool_t qx_xdr_pmap(XDR *xdrs, struct pmap *objp);
QX_API bool_t xdr_pmaplist_ptr(XDR *xdrs, struct pmaplist **rp);
QX_API bool_t qx_xdr_pmaplist(XDR *xdrs, struct pmaplist **rp);
QX_API bool_t xdr_rmtcallargs(XDR *xdrs, struct rmtcallargs *objp);
QX_API bool_t xdr_rmtcallres(XDR *xdrs, struct rmtcallres *objp);

/* The address of prog/vers on transport nconf at host, as one block
 * (release with slnetdir_free), or null with the reason in createerr. With
 * clpp, the rpcbind client of a connectionless transport is handed back
 * (else null) for the caller to reuse or destroy. */
QX_API struct netbuf *__rpcb_findaddr(SLRPC *inst, uint32_t prog, uint32_t vers,
                                      struct netconfig *nconf, const char *host, CLIENT **clpp);
/* The same into the caller's address buffer; 1, or 0 (RPC_FAILED when the
 * buffer is absent or too small). */
QX_API bool_t slrpcb_getaddr(SLRPC *inst, uint32_t prog, uint32_t vers, struct netconfig *nconf,
                             struct netbuf *address, const char *host);
/* Registration with the rpcbind at the address of this host's name; 1 when
 * the service confirmed it. Falls back to the portmapper protocol. */
QX_API bool_t slrpcb_set(SLRPC *inst, uint32_t prog, uint32_t vers, struct netconfig *nconf,
                         const struct netbuf *address);
/* A null nconf unregisters prog/vers on every transport. */
QX_API bool_t slrpcb_unset(SLRPC *inst, uint32_t prog, uint32_t vers, struct netconfig *nconf);
/* The host's mappings (release with slxdr_free and xdr_rpcblist_ptr), or
 * null. */
QX_API rpcblist *slrpcb_getmaps(SLRPC *inst, struct netconfig *nconf, const char *host);
/* An indirect call through the host's rpcbind; with addr_ptr, the answering
 * server's address is copied into that buffer. */
QX_API enum clnt_stat slrpcb_rmtcall(SLRPC *inst, struct netconfig *nconf, const char *host,
                                     uint32_t prog, uint32_t vers, uint32_t proc, xdrproc_t xdrargs,
                                     void *argsp, xdrproc_t xdrres, void *resp, struct timeval tout,
                                     struct netbuf *addr_ptr);
/* The host's time (an absent or empty host: this machine's); 1 or 0. */
QX_API bool_t slrpcb_gettime(SLRPC *inst, const char *host, time_t *timep);
/* Address translation by the local rpcbind. The text is released with
 * free; the netbuf with slxdr_free(inst, xdr_netbuf, nb), then free(nb). */
QX_API char *slrpcb_taddr2uaddr(SLRPC *inst, struct netconfig *nconf, struct netbuf *taddr);
QX_API struct netbuf *slrpcb_uaddr2taddr(SLRPC *inst, struct netconfig *nconf, const char *uaddr);

/* The portmapper interface: protocols 6 (TCP) and 17 (UDP), ports in host
 * order. A caller's socket address gets port 111 only during the call. */
QX_API bool_t slpmap_set(SLRPC *inst, uint32_t prog, uint32_t vers, int protocol, uint16_t port);
/* 1 when the unregistration succeeded over UDP or TCP. */
QX_API bool_t slpmap_unset(SLRPC *inst, uint32_t prog, uint32_t vers);
/* The port, or 0 with the reason in createerr; leaves address's port 0. */
QX_API uint16_t slpmap_getport(SLRPC *inst, struct sockaddr_in *address, uint32_t prog,
                               uint32_t vers, uint32_t protocol);
/* The mappings (release with slxdr_free and xdr_pmaplist_ptr), or null. */
QX_API struct pmaplist *slpmap_getmaps(SLRPC *inst, struct sockaddr_in *address);
/* An indirect call through the portmapper at addr; the port through which
 * it reached the service goes to *port_ptr (0 without a reply). */
QX_API enum clnt_stat slpmap_rmtcall(SLRPC *inst, struct sockaddr_in *addr, uint32_t prog,
                                     uint32_t vers, uint32_t proc, xdrproc_t xdrargs, void *argsp,
                                     xdrproc_t xdrres, void *resp, struct timeval tout,
                                     uint32_t *port_ptr);

/* ---- Servers: transports, registry, dispatch and run loop ---------------- */

/* Status of a server transport after a request. */
QX_ENUM(xprt_stat){XPRT_DIED = 0, XPRT_MOREREQS = 1, XPRT_IDLE = 2};

typedef struct SVCXPRT SVCXPRT;
struct svc_req;

/* Operations of a server transport kind, in this slot order. */
struct xp_ops {
    bool_t (*xp_recv)(SVCXPRT *xprt, struct rpc_msg *msg);
    enum xprt_stat (*xp_stat)(SVCXPRT *xprt);
    bool_t (*xp_getargs)(SVCXPRT *xprt, xdrproc_t xargs, void *argsp);
    bool_t (*xp_reply)(SVCXPRT *xprt, struct rpc_msg *msg);
    bool_t (*xp_freeargs)(SVCXPRT *xprt, xdrproc_t xargs, void *argsp);
    void (*xp_destroy)(SVCXPRT *xprt);
    SVCXPRT *(*xp_dup)(struct svc_req *req, SVCXPRT *xprt);
    void (*xp_done)(SVCXPRT *xprt);
};

/* A server transport; it is released by its own xp_destroy. */
struct SVCXPRT {
    int32_t xp_fd;    /* endpoint descriptor served */
    uint16_t xp_port; /* 65535 listener, 0 connection/datagram, or the bound port */
    const struct xp_ops *xp_ops;
    char *xp_tp;                /* device name, owned, or null */
    char *xp_netid;             /* network id, owned, or null */
    struct netbuf xp_ltaddr;    /* local address */
    struct netbuf xp_rtaddr;    /* peer, or sender of the current request */
    struct opaque_auth xp_verf; /* the null verifier of every reply */
    void *xp_p1;
    void *xp_p2;
    uint32_t xp_p3; /* bit 0: version mismatches are not answered */
    SLRPC *xp_inst;
};
#define SVC_VERSQUIET 1u

/* A request as handed to a service routine; it (and the credential body) is
 * valid only during the routine's call: a routine that answers from another
 * thread hands over the handle, not the request. */
struct svc_req {
    uint32_t rq_prog;
    uint32_t rq_vers;
    uint32_t rq_proc;
    struct opaque_auth rq_cred; /* the call's credential as received */
    void *rq_clntcred;          /* 400 bytes of scratch */
    SVCXPRT *rq_xprt;           /* the handle to answer through */
};

typedef void (*svc_dispatch_fn)(struct svc_req *req, SVCXPRT *xprt);

/* One registration; the instance's callouts list, newest first. */
struct svc_callout {
    struct svc_callout *sc_next;
    uint32_t sc_prog;
    uint32_t sc_vers;
    char *sc_netid; /* owned; null matches every transport */
    svc_dispatch_fn sc_dispatch;
};

#define SVC_RECV(x, m) ((*(x)->xp_ops->xp_recv)((x), (m)))
#define SVC_STAT(x) ((*(x)->xp_ops->xp_stat)(x))
#define SVC_GETARGS(x, f, p) ((*(x)->xp_ops->xp_getargs)((x), (f), (p)))
#define SVC_REPLY(x, m) ((*(x)->xp_ops->xp_reply)((x), (m)))
#define SVC_FREEARGS(x, f, p) ((*(x)->xp_ops->xp_freeargs)((x), (f), (p)))
#define SVC_DESTROY(x) ((*(x)->xp_ops->xp_destroy)(x))

/* Service mode of the whole process: 0 single-threaded, 2 multi-threaded
 * (a routine may answer from another thread and reports slsvc_done).
 * Change it only with rpc_control. */
QX_API extern int32_t rpc_svc_mode;

#define RPC_SVC_MT_MODE_SET 1
#define RPC_SVC_MT_MODE_GET 2
#define RPC_SVC_FDSET_SIZE 64
#define RPC_SVC_MTMODE_SINGLE 0
#define RPC_SVC_MTMODE_MULTI 2
/* This library's own rpc_control requests: set (a value of 0 or more) and
 * get the idle time-out of connection transports in milliseconds, after
 * which the run loop closes a connection that holds no call; 0, the
 * default, keeps connections open for ever. */
#define QX_SVC_IDLE_TIMEOUT_SET 1000
#define QX_SVC_IDLE_TIMEOUT_GET 1001

/* Enters the handle in its instance's transport table and wait set (not
 * when the table cannot be made or the descriptor is out of range). */
QX_API void xprt_register(SVCXPRT *xprt);
/* Takes the handle out again when it is the registered one. */
QX_API void xprt_unregister(SVCXPRT *xprt);
/* Registers dispatch for prog/vers on the transport and, with nconf, with
 * rpcbind; 1 or 0 (memory short, or the pair taken by another routine on
 * that netid; rpcbind's refusal). */
QX_API bool_t qx_svc_reg(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                         const struct netconfig *nconf);
/* As qx_svc_reg; a protocol of 6 or 17 registers xp_port with the
 * portmapper, 0 none. */
QX_API bool_t qx_svc_register(SVCXPRT *xprt, uint32_t prog, uint32_t vers, svc_dispatch_fn dispatch,
                              int protocol);
/* Removes every registration of the pair, and the pair from rpcbind. */
QX_API void slsvc_unreg(SLRPC *inst, uint32_t prog, uint32_t vers);
/* Removes every registration of the pair, each one from the portmapper. */
QX_API void slsvc_unregister(SLRPC *inst, uint32_t prog, uint32_t vers);
/* The first registration of the pair on netid (null: any), or null; the
 * record before it (or the last one walked) goes to *prev. */
QX_API struct svc_callout *svc_find(SLRPC *inst, uint32_t prog, uint32_t vers,
                                    struct svc_callout **prev, const char *netid);

/* Replies through the transport; each returns what xp_reply returned. */
QX_API bool_t qx_svc_sendreply(SVCXPRT *xprt, xdrproc_t xres, void *res);
QX_API bool_t svcerr_noprog(SVCXPRT *xprt);
QX_API bool_t svcerr_progvers(SVCXPRT *xprt, uint32_t low, uint32_t high);
QX_API bool_t qx_svcerr_noproc(SVCXPRT *xprt);
QX_API bool_t qx_svcerr_decode(SVCXPRT *xprt);
QX_API bool_t qx_svcerr_systemerr(SVCXPRT *xprt);
QX_API bool_t qx_svcerr_auth(SVCXPRT *xprt, enum auth_stat why);
QX_API bool_t qx_svcerr_weakauth(SVCXPRT *xprt);
/* Version mismatches on this transport get no answer from now on. */
QX_API void svc_versquiet(SVCXPRT *xprt);

/* Serves the descriptors of the first entries that have events, until
 * count of them were served. */
QX_API void slsvc_getreq_poll(SLRPC *inst, struct pollfd *entries, int count);
/* Serves the transport of endpoint descriptor fd. */
QX_API void slsvc_getreq_common(SLRPC *inst, int fd);
/* Picks and calls the service routine of one received call, or answers
 * PROG_UNAVAIL / PROG_MISMATCH itself. */
QX_API void prog_dispatch(SLRPC *inst, SVCXPRT *xprt, struct rpc_msg *msg, struct svc_req *req);
/* A request received in multi-threaded mode is finished. */
QX_API void slsvc_done(SLRPC *inst, SVCXPRT *xprt);
/* Select-style entry points: not supported; they log and serve nothing. */
QX_API void slsvc_getreq(SLRPC *inst, int32_t mask);
QX_API void slsvc_getreqset(SLRPC *inst, qx_fdset *set);
/* Waits on the instance's transports and serves them until none is left
 * (or slsvc_exit); returns at once when memory is short. */
QX_API void slsvc_run(SLRPC *inst);
/* Ends slsvc_run at its next pass; transports stay registered in the table. */
QX_API void slsvc_exit(SLRPC *inst);
/* Process-wide service settings: 1 done, 0 refused. Requests: 1 set the
 * service mode (0 or 2), 2 get it, 64 set rpc_fd_setsize (8..16384) before
 * the first instance, 1000 set the idle time-out (ms, 0 none) and 1001 get
 * it, 98 and 99 accepted and ignored. */
QX_API bool_t rpc_control(int request, void *value);

/* ---- Datagram server transport ------------------------------------------- */

/* A datagram transport on bound endpoint fd, with a sender-address buffer of
 * its own; sizes of 0 take the transport's. Null when the endpoint cannot
 * carry data or memory is short (logged). */
QX_API SVCXPRT *slsvc_dg_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize);
/* The datagram transport's operations (reached through svc_dg_ops). */
QX_API bool_t svc_dg_recv(SVCXPRT *xprt, struct rpc_msg *msg);
QX_API enum xprt_stat svc_dg_stat(SVCXPRT *xprt);
QX_API bool_t svc_dg_getargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp);
QX_API bool_t svc_dg_reply(SVCXPRT *xprt, struct rpc_msg *msg);
QX_API bool_t svc_dg_freeargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp);
QX_API void svc_dg_destroy(SVCXPRT *xprt);
/* Multi-threaded mode: a private copy of the transport for the request,
 * released by svc_dg_done; null when memory is short. */
QX_API SVCXPRT *svc_dg_dup(struct svc_req *req, SVCXPRT *xprt);
QX_API void svc_dg_done(SVCXPRT *xprt);
QX_API const struct xp_ops *svc_dg_ops(void);
/* Keeps the last size replies and answers retransmissions with them; 1, or
 * 0 when the cache is on already, size is 0 or memory is short. */
QX_API bool_t svc_dg_enablecache(SVCXPRT *xprt, uint32_t size);
/* The cached reply of the current call (1), or 0 remembering the call. */
QX_API bool_t cache_get(SVCXPRT *xprt, struct rpc_msg *msg, char **replyp, uint32_t *replylenp);
/* Stores the reply just sent (replylen bytes of the transport's buffer). */
QX_API void cache_set(SVCXPRT *xprt, uint32_t replylen);

/* ---- Connection-oriented server transport -------------------------------- */

/* Private record of a listener (xp_p1). */
struct cf_rendezvous {
    uint32_t sendsize; /* given to each accepted connection */
    uint32_t recvsize;
    struct t_call *t_call; /* connection indications are received here */
    struct t_bind *t_bind;
    int32_t cf_tsdu;
};

/* Private record of a connection (xp_p1). */
struct cf_conn {
    enum xprt_stat strm_stat; /* XPRT_IDLE, or XPRT_DIED after a failed read or write */
    uint32_t x_id;            /* transaction id of the last call, put into the reply */
    int32_t cf_tsdu;          /* largest unit of one send; 0 or -1: no limit */
    XDR xdrs;                 /* record stream over read_vc / write_vc */
    char verf_body[MAX_AUTH_BYTES];
};

/* Each wait of a connection's read, and the wait while a call header is
 * being decoded (a peer that stalls there is dropped sooner). */
#define QX_SVC_VC_WAIT_MS 35000
#define QX_SVC_VC_HEADER_WAIT_MS 100

/* A listener on bound endpoint fd (it listens from now on); sizes of 0
 * take the transport's. Null when the endpoint cannot carry data or
 * memory is short (logged). */
QX_API SVCXPRT *slsvc_vc_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize);
/* A connection transport on the connected endpoint fd; null as above. */
QX_API SVCXPRT *slsvc_fd_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize);
/* A connection transport with the given sizes and largest send unit. */
QX_API SVCXPRT *makefd_xprt(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize,
                            int32_t tsdu);
/* The listener's operations: accept one waiting connection; never a call. */
QX_API bool_t rendezvous_request(SVCXPRT *xprt, struct rpc_msg *msg);
QX_API enum xprt_stat rendezvous_stat(SVCXPRT *xprt);
/* Accepts the indicated connection on listening endpoint fd into a new
 * endpoint on device and a new registered connection transport; a
 * connection that cannot be taken is refused. */
QX_API void do_accept(SLRPC *inst, int fd, const char *device, const char *netid,
                      struct t_call *call, struct cf_rendezvous *r);
/* The connection's operations (reached through svc_vc_ops). */
QX_API bool_t svc_vc_recv(SVCXPRT *xprt, struct rpc_msg *msg);
QX_API enum xprt_stat svc_vc_stat(SVCXPRT *xprt);
QX_API bool_t svc_vc_getargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp);
QX_API bool_t svc_vc_reply(SVCXPRT *xprt, struct rpc_msg *msg);
QX_API bool_t svc_vc_freeargs(SVCXPRT *xprt, xdrproc_t xargs, void *argsp);
/* Destroys a listener or connection. In multi-threaded mode a connection
 * whose request is still being served is only taken out of service, and
 * svc_vc_done releases it. */
QX_API void svc_vc_destroy(SVCXPRT *xprt);
/* A connection serves its requests in place: returns xprt. */
QX_API SVCXPRT *svc_vc_dup(struct svc_req *req, SVCXPRT *xprt);
/* Ends a request of multi-threaded mode: destroys a dead connection and
 * gives the socket back to the run loop. */
QX_API void svc_vc_done(SVCXPRT *xprt);
QX_API const struct xp_ops *svc_vc_ops(void);
QX_API const struct xp_ops *svc_vc_rendezvous_ops(void);

/* ---- Server creation and simplified registration ------------------------- */

/* No endpoint given: the call opens one. */
#define RPC_ANYFD (-1)

/* A procedure of slrpc_reg: the decoded arguments in, the result out (null:
 * no reply, unless the result filter is qx_xdr_void). */
typedef void *(*slrpc_proc_fn)(void *args);

/* A transport made by slsvc_create; the instance's created_xprts list. */
struct xlist {
    SVCXPRT *xprt;
    struct xlist *next;
};

/* A procedure registered with slrpc_reg; the instance's reg_progs list. */
struct proglst {
    slrpc_proc_fn p_progname;
    uint32_t p_prognum;
    uint32_t p_versnum;
    uint32_t p_procnum;
    SVCXPRT *p_transp; /* shared by the procedures on one netid */
    char *p_netid;     /* shared in the same way */
    char *p_xdrbuf;    /* argument buffer of p_recvsz bytes, shared too */
    uint32_t p_recvsz;
    xdrproc_t p_inproc;
    xdrproc_t p_outproc;
    struct proglst *p_nxt;
};

/* A server transport on endpoint fd (or a new one on nconf's device with
 * RPC_ANYFD), bound to bindaddr's address or, when unbound and without
 * one, to any address; null on failure (logged), a caller's endpoint stays
 * open. */
QX_API SVCXPRT *slsvc_tli_create(SLRPC *inst, int fd, const struct netconfig *nconf,
                                 const struct t_bind *bindaddr, uint32_t sendsize,
                                 uint32_t recvsize);
/* A new transport for nconf with dispatch registered for prog/vers there
 * and with rpcbind; null on failure (logged). */
QX_API SVCXPRT *slsvc_tp_create(SLRPC *inst, svc_dispatch_fn dispatch, uint32_t prog, uint32_t vers,
                                const struct netconfig *nconf);
/* Registers dispatch for prog/vers on every transport of the type (reusing
 * the transports of earlier calls); the number of transports served. */
QX_API int slsvc_create(SLRPC *inst, svc_dispatch_fn dispatch, uint32_t prog, uint32_t vers,
                        const char *nettype);
/* Registers one procedure on every transport of the type (null: "netpath");
 * 0 when registered on at least one, -1 otherwise. */
QX_API int slrpc_reg(SLRPC *inst, uint32_t prog, uint32_t vers, uint32_t proc,
                     slrpc_proc_fn procedure, xdrproc_t inproc, xdrproc_t outproc,
                     const char *nettype);
/* The service routine of the procedures of slrpc_reg. */
QX_API void universal(struct svc_req *req, SVCXPRT *xprt);
/* slrpc_reg on the "udp" transports. */
QX_API int slregisterrpc(SLRPC *inst, uint32_t prog, uint32_t vers, uint32_t proc,
                         slrpc_proc_fn procedure, xdrproc_t inproc, xdrproc_t outproc);
/* A transport on a "tcp" or "udp" endpoint (RPC_ANYFD: a new one), on a
 * reserved port when the instance's user may have one; xp_port is the
 * bound port. Null on failure (logged). */
QX_API SVCXPRT *slsvc_com_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize,
                                 const char *netid);
QX_API SVCXPRT *slsvctcp_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize);
QX_API SVCXPRT *slsvcudp_bufcreate(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize);
/* slsvcudp_bufcreate with 8800-byte buffers. */
QX_API SVCXPRT *slsvcudp_create(SLRPC *inst, int fd);
/* slsvc_fd_create. */
QX_API SVCXPRT *slsvcfd_create(SLRPC *inst, int fd, uint32_t sendsize, uint32_t recvsize);

QX_END_DECLS

#endif
