// The endpoint table: slots, error codes and texts, and record allocation.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qx_alloc.h"
#include "rpc_internal.h"
#include "tli_internal.h"

// Builds and frees an instance's endpoint table, turns endpoint numbers into slots, and allocates
// the records that callers pass to endpoint calls. tli_init or tli_init_override must come first,
// since lookups fail without a table. qx__tli_slot checks a number through tlisocket, and failures
// meet in the table's single t_errno, which slt_errno exposes and the text list explains.
// tli_uninit ends the table's life, and slot pointers taken earlier are then invalid.
int32_t qx__fd_setsize_set = 0;

namespace {

constexpr int32_t max_dgram = 10240;

// The position of a text is its error code, so the "Unknown error" entries must stay to keep the
// others in place: "Bad file descriptor" is at 4 and "System error" at 8.
const char *const errlist[] = {
    "Operation succeeded",
    "Unknown error 1",
    "Unknown error 2",
    "Unknown error 3",
    "Bad file descriptor",
    "Unknown error 5",
    "Invalid state for requested operation",
    "Unknown error 7",
    "System error",
    "Asynchronous event occurred",
    "Unknown error 10",
    "Buffer overflow",
};
constexpr int nerr = sizeof errlist / sizeof errlist[0];

// Returns 0 or ENOMEM directly, without setting errno itself. An existing table is kept as it is,
// even when nslots differs. inst must not be null.
int make_state(SLRPC *inst, int nslots) {
    if (inst->tli != nullptr) return 0;
    // A negative count would become a huge size_t in the multiplication below; it makes a table
    // with no slots instead.
    if (nslots < 0) nslots = 0;
    size_t size = sizeof(tli_state) + sizeof(tli_slot) * static_cast<size_t>(nslots);
    auto *state = static_cast<tli_state *>(qx__calloc(1, size));
    if (state == nullptr) return ENOMEM;
    state->max_dgram = max_dgram;
    state->nslots = nslots;
    state->slots = reinterpret_cast<tli_slot *>(state + 1);
    // The zeroed block would otherwise name descriptor 0, a valid one, as the socket of every
    // unused slot.
    for (int i = 0; i < nslots; ++i)
        state->slots[i].sock = -1;
    inst->tli = state;
    return 0;
}

} // namespace

// Without a table there is nowhere to keep t_errno, so only errno tells of that failure. A bad fd
// sets t_errno to TBADF and leaves errno alone.
tli_slot *qx__tli_slot(SLRPC *inst, int fd) {
    if (inst == nullptr || inst->tli == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (!tlisocket(fd, inst->tli)) return nullptr;
    return &inst->tli->slots[fd];
}

// With err 0 the errno of a system call that just failed stays readable beside t_errno. Without a
// table the code is dropped, but the result is still -1.
int qx__tli_fail(SLRPC *inst, int code, int err) {
    if (err != 0) errno = err;
    if (inst != nullptr && inst->tli != nullptr) inst->tli->t_errno = code;
    return -1;
}

bool qx__tli_sock_fits(int sock) {
    if (sock < qx__max_sock) return true;
    close(sock);
    // Set after close, which may itself change errno.
    errno = EMFILE;
    return false;
}

void qx__tli_drop_pending(tli_slot *s) {
    while (pending_conn *p = s->pending) {
        // The head moves on before its node is freed, so the queue is empty and usable again at
        // the end.
        s->pending = p->next;
        close(p->sock);
        qx__free(p);
    }
}

extern "C" {

// Also sets qx__fd_setsize_set, which tli_init_override does not, and does so even when the table
// already existed.
QX_API int tli_init(SLRPC *inst) {
    int rc = make_state(inst, rpc_fd_setsize);
    // Instances may be made in several threads at once.
    if (rc == 0) __atomic_store_n(&qx__fd_setsize_set, 1, __ATOMIC_RELAXED);
    return rc;
}

// The override can only shrink the table: rpc_fd_setsize stays the upper limit.
QX_API int tli_init_override(SLRPC *inst, int nslots) {
    return make_state(inst, nslots < rpc_fd_setsize ? nslots : rpc_fd_setsize);
}

QX_API void tli_uninit(SLRPC *inst) {
    if (inst == nullptr || inst->tli == nullptr) return;
    // Open endpoints stay open (their owners close them); connections still
    // waiting to be accepted can be reached by nobody once the table goes.
    for (int i = 0; i < inst->tli->nslots; ++i)
        qx__tli_drop_pending(&inst->tli->slots[i]);
    // The slots lie in this same block, so their queues had to be emptied before it goes.
    qx__free(inst->tli);
    inst->tli = nullptr;
}

// Finds the lowest free slot but does not claim it: until the caller sets in_use, the next search
// returns the same number.
QX_API int gettlislot(struct tli_state *state) {
    if (state == nullptr) return -1;
    for (int i = 0; i < state->nslots; ++i)
        if (!state->slots[i].in_use) return i;
    return -1;
}

QX_API int tlisocket(int fd, struct tli_state *state) {
    if (state == nullptr) return 0;
    if (fd >= 0 && fd < state->nslots && state->slots[fd].in_use) return 1;
    state->t_errno = TBADF;
    return 0;
}

QX_API int slt_getsock(SLRPC *inst, int fd) { return qx__tli_sock(inst, fd); }

QX_API int udp_max_size(struct tli_state *state) { return state != nullptr ? state->max_dgram : 0; }

QX_API int32_t *slt_errno(SLRPC *inst) {
    return inst != nullptr && inst->tli != nullptr ? &inst->tli->t_errno : nullptr;
}

QX_API int slt_nerr(void) { return nerr; }

QX_API const char *const *slt_errlist(void) { return errlist; }

QX_API struct netbuf *netbuf_alloc(struct netbuf *nb, SLRPC *, int size) {
    if (nb == nullptr) return nullptr;
    netbuf_null(nb);
    if (size < 0) return nullptr;
    // Size 0 still allocates one byte, so success always gives a non-null buf, with maxlen and len
    // 0.
    nb->buf = static_cast<char *>(qx__malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (nb->buf == nullptr) return nullptr;
    // len starts at the full size, not at 0.
    nb->maxlen = nb->len = size;
    return nb;
}

QX_API void netbuf_null(struct netbuf *nb) {
    if (nb == nullptr) return;
    nb->maxlen = 0;
    nb->len = 0;
    nb->buf = nullptr;
}

// Of the fields only T_ADDR is acted on; other buffers in the record stay null. An unknown kind
// returns null without setting t_errno.
QX_API void *slt_alloc(SLRPC *inst, int fd, int kind, int fields) {
    size_t size;
    switch (kind) {
    case T_BIND: size = sizeof(t_bind); break;
    case T_CALL: size = sizeof(t_call); break;
    case T_UNITDATA: size = sizeof(t_unitdata); break;
    default: return nullptr;
    }
    // Every kind starts with its address netbuf. A shortage of memory is
    // the system error ENOMEM.
    void *rec = qx__calloc(1, size);
    if (rec != nullptr && (fields & T_ADDR) != 0 &&
        netbuf_alloc(static_cast<netbuf *>(rec), inst, qx__tli_addr_size(inst, fd)) == nullptr) {
        qx__free(rec);
        rec = nullptr;
    }
    if (rec == nullptr) qx__tli_fail(inst, TSYSERR, ENOMEM);
    return rec;
}

// kind must be the one the record was allocated with. T_UNITDATA frees its data buffer, then falls
// through to the address buffer and the record; an unknown kind frees nothing.
QX_API int slt_free(SLRPC *, void *record, int kind) {
    if (record == nullptr) return 0;
    switch (kind) {
    case T_UNITDATA: qx__free(static_cast<t_unitdata *>(record)->udata.buf); [[fallthrough]];
    case T_BIND:
    case T_CALL:
        qx__free(static_cast<netbuf *>(record)->buf);
        qx__free(record);
        break;
    default: break;
    }
    return 0;
}

QX_API int slt_stat(SLRPC *inst, int fd, void *) {
    qx__tli_slot(inst, fd);
    return -1;
}

} // extern "C"
