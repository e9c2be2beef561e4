// Host look-ups by name and by address through the C library's re-entrant
// resolver calls: every result lives in the caller's record and buffer, so
// threads resolving at once never share one.
#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "hostname_internal.h"
#include "qx/qxmbutil.h"
#include "qx/qxos.h"

namespace {

constexpr int lookup_buffer = 1024;

int *error_slot(int *h_errnop, int *local) { return h_errnop != nullptr ? h_errnop : local; }

struct hostent *default_lookup(const char *name, struct hostent *he, char *buf, int buflen) {
    int err = 0;
    return OSGetHostByName(name, he, buf, buflen, &err);
}

} // namespace

qx__host_lookup_fn qx__host_lookup = default_lookup;

bool qx__official_name(const char *name, char *out) {
    if (name == nullptr || name[0] == '\0') return false;
    struct hostent he;
    char buf[lookup_buffer];
    struct hostent *r = qx__host_lookup(name, &he, buf, sizeof buf);
    if (r == nullptr || r->h_name == nullptr) return false;
    mbstrncpy(out, r->h_name, static_cast<int>(qx__host_name_size - 1));
    out[qx__host_name_size - 1] = '\0';
    return true;
}

extern "C" {

QX_API struct hostent *OSGetHostByName(const char *name, struct hostent *result, char *buf,
                                       int buflen, int *h_errnop) {
    int local = 0;
    int *err = error_slot(h_errnop, &local);
    if (name == nullptr || result == nullptr || buf == nullptr || buflen <= 0) {
        *err = NO_RECOVERY;
        return nullptr;
    }
    struct hostent *found = nullptr;
    int rc = gethostbyname_r(name, result, buf, static_cast<size_t>(buflen), &found, err);
    if (rc != 0 || found == nullptr) {
        if (*err == 0) *err = rc == ERANGE ? NETDB_INTERNAL : HOST_NOT_FOUND;
        return nullptr;
    }
    return result;
}

QX_API struct hostent *OSGetHostByAddr(const void *addr, int len, int type, struct hostent *result,
                                       char *buf, int buflen, int *h_errnop) {
    int local = 0;
    int *err = error_slot(h_errnop, &local);
    if (addr == nullptr || len <= 0 || result == nullptr || buf == nullptr || buflen <= 0) {
        *err = NO_RECOVERY;
        return nullptr;
    }
    struct hostent *found = nullptr;
    int rc = gethostbyaddr_r(addr, static_cast<socklen_t>(len), type, result, buf,
                             static_cast<size_t>(buflen), &found, err);
    if (rc != 0 || found == nullptr) {
        if (*err == 0) *err = rc == ERANGE ? NETDB_INTERNAL : HOST_NOT_FOUND;
        return nullptr;
    }
    return found;
}

QX_API int OSGetRemoteHostnameWithDomain(const char *name, char *out) {
    if (out == nullptr) return 0;
    char official[qx__host_name_size];
    if (!qx__official_name(name, official)) return 0;
    std::memcpy(out, official, qx__host_name_size);
    return 1;
}

} // extern "C"
