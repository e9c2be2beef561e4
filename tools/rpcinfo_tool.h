// The parts of qxrpcinfo: the runtime instance a command uses, the texts it
// prints, and the commands (listings, calls of procedure 0, deletion).
#ifndef QX_TOOLS_RPCINFO_TOOL_H
#define QX_TOOLS_RPCINFO_TOOL_H

#include <cstdint>
#include <string>

#include "qx/qxrpc.h"

namespace qxtools {

constexpr char rpcinfo_name[] = "qxrpcinfo";
// Exit status of every failure, bad usage included.
enum { rpcinfo_ok = 0, rpcinfo_failed = 1 };

// The XDR filters travel through the generic filter type, as the runtime
// expects.
template <typename F> xdrproc_t filter(F f) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)(void)>(f));
}

// One RPC instance for one command, with the process's credentials.
struct Runtime {
    SLRPC *inst = nullptr;
    Runtime();
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    // Clears the creation error before an attempt.
    void clear_createerr();
    // Writes "prefix: " and the text of the creation error, and a line end,
    // to standard error. A failure to ask rpcbind is reported as the failure
    // to reach it: over a connection (when connected is true) the system
    // error of the connection, else the status of the call.
    void report_createerr(const char *prefix, bool connected = false);
    // Writes "prefix: " and the text of the client's last error.
    void report_call_error(CLIENT *cl, const char *prefix);
};

// The service name of a program from /etc/rpc, or "" when it has none.
std::string service_name(uint32_t prog);

// A program number or a name from /etc/rpc; false after reporting the
// text ("… is unknown service" or "… is illegal program number").
bool program_number(const char *text, uint32_t *prog);
// A version number; false after reporting "… is illegal version number".
bool version_number(const char *text, uint32_t *vers);

// Listings: the portmapper's (-p), the rpcbind dump grouped by program
// (-s, brief) or one line a registration, and the addresses of a program
// and version on every transport (-l).
int list_portmapper(const char *host);
int list_rpcbind(const char *host, bool brief);
int list_addresses(const char *host, uint32_t prog, uint32_t vers);

// Where a call of procedure 0 goes: host and a netid whose server address
// comes from the host's rpcbind, or the port given (-n), or a universal
// address (-a) on the netid's transport.
// A failure to make the client is reported under label: the host for -t
// and -u, the program's name for -T and -a, as rpcinfo reports them.
struct Target {
    const char *host = nullptr;
    const char *netid = nullptr;
    const char *uaddr = nullptr;
    int32_t port = -1;
    const char *label = nullptr;
};
// Calls procedure 0 of prog at vers, or at every version the server offers
// when has_vers is false.
int ping(const Target &target, uint32_t prog, bool has_vers, uint32_t vers);

// Deletes the local registrations of prog and vers, on netid only when it
// is given (-d).
int delete_registration(uint32_t prog, uint32_t vers, const char *netid);

} // namespace qxtools

#endif
