// Error texts: fixed texts of call, creation and authentication statuses,
// and messages composed in the instance's error buffer.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "netselect_internal.h"
#include "qx_alloc.h"
#include "rpc_internal.h"

namespace {

// Turns call, creation and authentication statuses into text. Plain statuses go through a
// bounds-checked table lookup that needs no buffer; fuller messages are built as prefix, status
// text and details in a buffer owned by the instance. The details of a call come from the client
// through CLNT_GETERR, those of a creation from inst->createerr, which a later failed creation
// overwrites. Both kinds of message share that one buffer, so a composed text lasts only until the
// next one on the same instance. The printing functions pass the text and then a newline to
// inst->print.
constexpr char text_domain[] = "SYS_NETRPC";
constexpr size_t errbuf_size = 512;

// Indexed by clnt_stat; null marks a value without a status.
const char *const stat_texts[] = {
    "RPC: Success",
    "RPC: Can't encode arguments",
    "RPC: Can't decode result",
    "RPC: Unable to send",
    "RPC: Unable to receive",
    "RPC: Timed out",
    "RPC: Incompatible versions of RPC",
    "RPC: Authentication error",
    "RPC: Program unavailable",
    "RPC: Program/version mismatch",
    "RPC: Procedure unavailable",
    "RPC: Server can't decode arguments",
    "RPC: Remote system error",
    "RPC: Unknown host",
    "RPC: Rpcbind failure",
    "RPC: Program not registered",
    "RPC: Failed (unspecified error)",
    "RPC: Unknown protocol",
    nullptr,
    "RPC: Remote server address unknown",
    "RPC: Miscellaneous tli error",
    "RPC: Broadcast not supported",
    "RPC: Name to address translation failed",
};
constexpr char stat_unknown[] = "RPC: (unknown error code)";

// Indexed by auth_stat.
const char *const auth_texts[] = {
    "Authentication OK",
    "Invalid client credential",
    "Server rejected credential",
    "Invalid client verifier",
    "Server rejected verifier",
    "Client credential too weak",
    "Invalid server verifier",
    "Failed (unspecified error)",
    "Kerberos generic error",
    "Time of credential expired",
    "Something wrong with kerberos ticket file",
    "Could not decode authenticator",
    "Incorrect network address in kerberos ticket",
};
constexpr char auth_unknown[] = "Unknown authentication error";

constexpr int32_t conn_refused_errno = 111;
constexpr char conn_refused_text[] = "Connection refused";
constexpr int32_t socket_errno_last = 124;

// An entry's position is its status value, so entries must not be reordered; N comes from the
// table, so a longer table widens the range by itself. Negative values, values past the end and
// null entries take the fallback: in stat_texts, with 23 entries, both 18 (null) and 23 (out of
// range) give stat_unknown.
template <size_t N>
const char *lookup(const char *const (&table)[N], int32_t value, const char *fallback) {
    const char *t = value >= 0 && size_t(value) < N ? table[value] : nullptr;
    return qx__dgettext(text_domain, t != nullptr ? t : fallback);
}

// Appends to the error buffer; the text is cut so that it always fits with
// its terminator.
class composer {
  public:
    // Emptying the buffer destroys the previous message at once, so a prefix must not point into
    // that buffer.
    explicit composer(char *buf) : buf_(buf) { buf_[0] = '\0'; }

    __attribute__((format(printf, 2, 3))) void add(const char *format, ...) {
        if (used_ >= errbuf_size - 1) return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buf_ + used_, errbuf_size - used_, format, args);
        va_end(args);
        if (n < 0) return;
        // vsnprintf returns the length the whole text would have had, not what it stored. With
        // used_ at 500 and 30 characters to add, 11 are stored, used_ becomes 530 and is brought
        // back to 511, and further calls return at the top.
        used_ += size_t(n);
        if (used_ > errbuf_size - 1) used_ = errbuf_size - 1;
    }
    // Going through "%s" keeps a percent sign inside a text from being read as a conversion.
    void text(const char *s) { add("%s", s); }
    char *result() const { return buf_; }

  private:
    char *buf_;
    size_t used_ = 0;
};

// The system's text for an error number, or null when it has none.
const char *system_text(int32_t err) { return strerrordesc_np(err); }

// The system's text for errno; "Unknown error %d" when it has none.
void add_errno(composer &c, int32_t err) {
    if (const char *t = system_text(err))
        c.text(t);
    else
        c.add("Unknown error %d", int(err));
}

// The endpoint text of a t_errno; "TLI Error %d" outside the list.
void add_terrno(composer &c, int32_t terrno) {
    if (terrno >= 0 && terrno < slt_nerr())
        c.text(qx__dgettext(text_domain, slt_errlist()[terrno]));
    else
        c.add("TLI Error %d", int(terrno));
}

// Prefix "mount" with RPC_TIMEDOUT gives "mount: RPC: Timed out". A null prefix counts as empty,
// but the colon and space stay.
void start(composer &c, SLRPC *inst, const char *prefix, enum clnt_stat status) {
    c.add("%s: ", prefix != nullptr ? prefix : "");
    c.text(slclnt_sperrno(inst, status));
}

} // namespace

extern "C" {

// Made on first use and kept by the instance, so callers must not free it. After a failed
// allocation errbuf stays null and the next call tries again.
QX_API char *__buf(SLRPC *inst) {
    if (inst == nullptr) return nullptr;
    if (inst->errbuf == nullptr) inst->errbuf = static_cast<char *>(qx__malloc(errbuf_size));
    return inst->errbuf;
}

QX_API const char *slclnt_sperrno(SLRPC *, enum clnt_stat status) {
    return lookup(stat_texts, status, stat_unknown);
}

QX_API const char *auth_errmsg(int32_t why) { return lookup(auth_texts, why, auth_unknown); }

QX_API char *slclnt_sperror(SLRPC *inst, struct CLIENT *clnt, const char *prefix) {
    if (clnt == nullptr) return nullptr;
    char *buf = __buf(inst);
    if (buf == nullptr) return nullptr;
    rpc_err e{};
    CLNT_GETERR(clnt, &e);
    composer c(buf);
    start(c, inst, prefix, e.re_status);
    switch (e.re_status) {
    // These statuses are listed so that they do not reach the default case, which would append two
    // detail words.
    case RPC_SUCCESS:
    case RPC_CANTENCODEARGS:
    case RPC_CANTDECODERES:
    case RPC_TIMEDOUT:
    case RPC_PROGUNAVAIL:
    case RPC_PROCUNAVAIL:
    case RPC_CANTDECODEARGS:
    case RPC_SYSTEMERROR:
    case RPC_UNKNOWNHOST:
    case RPC_RPCBFAILURE:
    case RPC_PROGNOTREGISTERED:
    case RPC_FAILED:
    case RPC_UNKNOWNPROTO:
    case RPC_UNKNOWNADDR:
    case RPC_NOBROADCAST: break;
    case RPC_CANTSEND:
    case RPC_CANTRECV:
        // A zero number is left out. The connection client sets one of the two on a receive: a
        // closed connection gives ECONNRESET with t_errno 0, a failed read gives errno 0 with its
        // t_errno.
        if (e.re_errno != 0) {
            c.text("; errno = ");
            add_errno(c, e.re_errno);
        }
        if (e.re_terrno != 0) {
            c.text("; ");
            add_terrno(c, e.re_terrno);
        }
        break;
    case RPC_VERSMISMATCH:
    case RPC_PROGVERSMISMATCH:
        c.add("; low version = %lu, high version = %lu", static_cast<unsigned long>(e.re_vers.low),
              static_cast<unsigned long>(e.re_vers.high));
        break;
    case RPC_AUTHERROR:
        c.text("; why = ");
        c.text(auth_errmsg(e.re_why));
        break;
    case RPC_TLIERROR:
        c.text("; ");
        add_terrno(c, e.re_terrno);
        if (e.re_errno != 0) {
            c.text("; ");
            add_errno(c, e.re_errno);
        }
        break;
    case RPC_N2AXLATEFAILURE:
        c.text("; ");
        c.text(slnetdir_sperror(inst));
        break;
    default:
        // 18 and every unknown status: the two detail words, as 32-bit
        // unsigned numbers on every host.
        c.add("; s1 = %lu, s2 = %lu", static_cast<unsigned long>(uint32_t(e.re_lb.s1)),
              static_cast<unsigned long>(uint32_t(e.re_lb.s2)));
        break;
    }
    return c.result();
}

QX_API char *slclnt_spcreateerror(SLRPC *inst, const char *prefix) {
    char *buf = __buf(inst);
    if (buf == nullptr) return nullptr;
    composer c(buf);
    const rpc_createerr &ce = inst->createerr;
    const rpc_err &e = ce.cf_error;
    start(c, inst, prefix, ce.cf_stat);
    switch (ce.cf_stat) {
    case RPC_AUTHERROR:
        c.text(" - ");
        c.text(auth_errmsg(e.re_why));
        break;
    case RPC_SYSTEMERROR:
        c.text(" - ");
        if (const char *t = system_text(e.re_errno))
            c.text(t);
        else
            c.add("Error %d", int(e.re_errno));
        break;
    case RPC_RPCBFAILURE:
        c.text(" - ");
        // The nested status tells why rpcbind failed, as in "RPC: Rpcbind failure - RPC: Timed
        // out".
        c.text(slclnt_sperrno(inst, e.re_status));
        break;
    case RPC_TLIERROR:
        c.text(" - ");
        // Here t_errno 0 is no endpoint failure either: it is written as a number.
        if (e.re_terrno == 0)
            c.add("TLI Error %d", 0);
        else
            add_terrno(c, e.re_terrno);
        // With t_errno 0, errno 111 ends as "TLI Error 0 (Connection refused)" and errno 13 as
        // "TLI Error 0 (Socket error - 13)", although the system has a text for 13. Numbers
        // outside 1 to 124 try the system's text first.
        if (e.re_errno >= 1 && e.re_errno <= socket_errno_last) {
            if (e.re_errno == conn_refused_errno)
                c.add(" (%s)", conn_refused_text);
            else
                c.add(" (Socket error - %d)", int(e.re_errno));
        } else if (const char *t = system_text(e.re_errno)) {
            c.add(" (%s)", t);
        } else {
            c.add(" (Error %d)", int(e.re_errno));
        }
        break;
    case RPC_N2AXLATEFAILURE:
        c.text(" - ");
        c.text(slnetdir_sperror(inst));
        break;
    // Some creation paths set cf_stat alone, for example with RPC_UNKNOWNPROTO, so cf_error may
    // still hold the numbers of an earlier failure and is not written here.
    default: break;
    }
    return c.result();
}

QX_API void slclnt_perror(SLRPC *inst, struct CLIENT *clnt, const char *prefix) {
    if (inst == nullptr || inst->print == nullptr) return;
    const char *text = slclnt_sperror(inst, clnt, prefix);
    if (text == nullptr) return;
    inst->print(text, inst->out_ctx);
    inst->print("\n", inst->out_ctx);
}

// Prints a fixed text, so a message already composed in the instance's buffer survives this call.
QX_API void slclnt_perrno(SLRPC *inst, enum clnt_stat status) {
    if (inst == nullptr || inst->print == nullptr) return;
    inst->print(slclnt_sperrno(inst, status), inst->out_ctx);
    inst->print("\n", inst->out_ctx);
}

QX_API void slclnt_pcreateerror(SLRPC *inst, const char *prefix) {
    if (inst == nullptr || inst->print == nullptr) return;
    const char *text = slclnt_spcreateerror(inst, prefix);
    if (text == nullptr) return;
    inst->print(text, inst->out_ctx);
    inst->print("\n", inst->out_ctx);
}

} // extern "C"
