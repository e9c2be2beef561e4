// Local and server host names: the two process-wide caches (the resolved
// name with domain and the system's name without it), the server name that
// the configuration may put in place of the host name, the checks whether a
// name given by a client means this server, and the start-up routine.
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "hostname_internal.h"
#include "qx/qxmbutil.h"
#include "qx/qxos.h"

char qx__host_with_domain[qx__host_name_size];
char qx__host_no_domain[qx__host_name_size];

extern "C" {
QX_API char serverNameFromConfig[qx__host_name_size];
}

namespace {

constexpr size_t name_max = qx__host_name_size - 1;

// serverNameFromConfig as the application left it, read no further than
// its 64 characters.
size_t server_name_length() { return strnlen(serverNameFromConfig, name_max); }

void copy_name(char *out, const char *name, size_t len) {
    std::memcpy(out, name, len);
    out[len] = '\0';
}

// The system's name for the local host into out (65 bytes): gethostname's
// result; out is empty on failure.
int system_host_name(char *out) {
    int r = gethostname(out, qx__host_name_size);
    if (r != 0) out[0] = '\0';
    out[name_max] = '\0';
    return r;
}

// "server name" + the host's domain part into out; false when the two
// together exceed 64 characters.
bool server_with_domain(const char *host, char *out) {
    const char *domain = std::strchr(host, '.');
    size_t slen = server_name_length();
    size_t dlen = domain != nullptr ? std::strlen(domain) : 0;
    if (slen + dlen > name_max) return false;
    std::memcpy(out, serverNameFromConfig, slen);
    copy_name(out + slen, domain != nullptr ? domain : "", dlen);
    return true;
}

bool same(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

} // namespace

extern "C" {

QX_API int InitHostnameWithDomain(void) {
    system_host_name(qx__host_with_domain);
    char official[qx__host_name_size];
    if (!qx__official_name(qx__host_with_domain, official)) return 0;
    std::memcpy(qx__host_with_domain, official, qx__host_name_size);
    return 1;
}

QX_API int OSGetHostnameWithDomain(char *out) {
    if (out == nullptr) return 0;
    if (qx__host_with_domain[0] == '\0' && !InitHostnameWithDomain()) return 0;
    std::memcpy(out, qx__host_with_domain, qx__host_name_size);
    return 1;
}

QX_API int OSGetServerNameWithDomain(char *out) {
    char host[qx__host_name_size];
    if (out == nullptr || !OSGetHostnameWithDomain(host)) return 0;
    if (server_name_length() == 0) {
        std::memcpy(out, host, qx__host_name_size);
        return 1;
    }
    return server_with_domain(host, out) ? 1 : 0;
}

QX_API int InitHostnameNoDomain(void) { return system_host_name(qx__host_no_domain); }

QX_API char *OSGetHostnameNoDomain(char *out) {
    if (out == nullptr) return out;
    if (qx__host_no_domain[0] == '\0') InitHostnameNoDomain();
    std::memcpy(out, qx__host_no_domain, qx__host_name_size);
    return out;
}

QX_API char *OSGetServerNameNoDomain(char *out) {
    if (out == nullptr) return out;
    size_t slen = server_name_length();
    if (slen == 0) return OSGetHostnameNoDomain(out);
    copy_name(out, serverNameFromConfig, slen);
    return out;
}

QX_API int OSCheckHostnameUsingAlias(const char *name, const char *alias) {
    bool has_alias = alias != nullptr && alias[0] != '\0';
    if (has_alias && server_name_length() > 0) {
        size_t slen = server_name_length();
        return name != nullptr && std::strlen(name) == slen &&
                       std::memcmp(name, serverNameFromConfig, slen) == 0
                   ? 1
                   : 0;
    }
    char official[qx__host_name_size];
    if (!qx__official_name(name, official)) return 0;
    if (!has_alias) return 1;
    return same(official, alias) ? 1 : 0;
}

QX_API int IsCurrentServerName(const char *name, const OSHostAliasList *list) {
    if (name == nullptr || name[0] == '\0' || (name[0] == '*' && name[1] == '\0') || name[0] == '$')
        return 0;
    if (std::strcmp(name, "@") == 0) return 1;
    if (list != nullptr && list->names != nullptr)
        for (unsigned i = 0; i < list->count; ++i)
            if (list->names[i] != nullptr && same(name, list->names[i])) return 1;
    char server[qx__host_name_size];
    size_t slen = server_name_length();
    copy_name(server, serverNameFromConfig, slen);
    if (slen > 0 && same(name, server)) return 1;
    char host[qx__host_name_size];
    if (!OSGetHostnameWithDomain(host)) return 0;
    if (same(name, host)) return 1;
    const char *domain = std::strchr(host, '.');
    if (domain != nullptr) {
        if (slen > 0) {
            char full[qx__host_name_size];
            if (!server_with_domain(host, full)) return 0;
            if (same(name, full)) return 1;
        }
        size_t hlen = static_cast<size_t>(domain - host);
        if (std::strlen(name) == hlen && strncasecmp(name, host, hlen) == 0) return 1;
    }
    char official[qx__host_name_size];
    if (!qx__official_name(name, official)) return 0;
    return same(official, host) ? 1 : 0;
}

// Every cache is filled even when the host name does not resolve, so that
// none is left to be filled later, unguarded, while threads read them.
QX_API int InitializeSrvUtil(void) {
    int resolved = InitHostnameWithDomain();
    InitHostnameNoDomain();
    OSGetQXConfigPath();
    OSGetServerConfigPath();
    OSGetQXInstallPath();
    OSGetDBConfigPath();
    OSGetQXSDirectory();
    OSGetServerDbPath();
    return resolved;
}

QX_API void TerminateSrvUtil(void) {}

} // extern "C"
