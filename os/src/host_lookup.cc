// Host look-ups by name and by address through the C library's re-entrant
// resolver calls: every result lives in the caller's record and buffer, so
// threads resolving at once never share one.
#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "grow_buffer.h"
#include "hostname_internal.h"
#include "qx/qxmbutil.h"
#include "qx/qxos.h"

namespace {

// The buffer a look-up starts with, and the largest it grows to: a host entry
// with many aliases or addresses does not fit the usual 1024 bytes.
constexpr size_t first_buffer = 1024;
constexpr size_t largest_buffer = 1 << 20;

int *error_slot(int *h_errnop, int *local) { return h_errnop != nullptr ? h_errnop : local; }

int default_lookup(const char *name, struct hostent *he, char *buf, size_t buflen,
                   struct hostent **found) {
    int err = 0;
    *found = nullptr;
    return gethostbyname_r(name, he, buf, buflen, found, &err);
}

} // namespace

qx__host_lookup_fn qx__host_lookup = default_lookup;

bool qx__official_name(const char *name, char *out) {
    if (name == nullptr || name[0] == '\0') return false;
    bool resolved = false;
    qx__with_growing_buffer<first_buffer>(largest_buffer, [&](char *buf, size_t size) {
        struct hostent he;
        struct hostent *r = nullptr;
        int rc = qx__host_lookup(name, &he, buf, size, &r);
        if (rc == ERANGE) return qx__attempt::too_small;
        if (rc == 0 && r != nullptr && r->h_name != nullptr) {
            mbstrncpy(out, r->h_name, static_cast<int>(qx__host_name_size - 1));
            out[qx__host_name_size - 1] = '\0';
            resolved = true;
        }
        return qx__attempt::done;
    });
    return resolved;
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
