// Installation and configuration paths: one 256-byte process-wide cache per
// path, filled on first request from the installation directory, the
// environment ("QXCONFIGDIR", "QXMCONFIGFILE") and the server configuration
// file, and emptied again only by SetQXInstallPath.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qx/qxfile.h"
#include "qx/qxos.h"

namespace {

constexpr size_t cache_size = 256;
constexpr int config_line = 283; // longer lines are read in pieces of this size

char install_dir[cache_size];
char config_dir[cache_size];
char server_config[cache_size];
char db_config[cache_size];
char audit_config[cache_size];
char server_dir[cache_size];
char monitor_config[cache_size];
char server_db[cache_size];

// Stores a + b + c, cut to what the cache holds.
const char *fill(char *cache, const char *a, const char *b = "", const char *c = "") {
    size_t used = 0;
    for (const char *part : {a, b, c}) {
        size_t n = std::strlen(part);
        if (n > cache_size - 1 - used) n = cache_size - 1 - used;
        std::memcpy(cache + used, part, n);
        used += n;
    }
    cache[used] = '\0';
    return cache;
}

const char *env_value(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

extern "C" {

QX_API const char *OSGetQXInstallPath(void) {
    return install_dir[0] != '\0' ? install_dir : fill(install_dir, "/usr/qx");
}

QX_API const char *OSGetQXConfigPath(void) {
    if (config_dir[0] != '\0') return config_dir;
    const char *env = env_value("QXCONFIGDIR");
    return env != nullptr ? fill(config_dir, env) : fill(config_dir, OSGetQXInstallPath(), "/conf");
}

QX_API const char *OSGetServerConfigPath(void) {
    return server_config[0] != '\0' ? server_config
                                    : fill(server_config, OSGetQXConfigPath(), "/qx.conf");
}

QX_API const char *OSGetDBConfigPath(void) {
    return db_config[0] != '\0' ? db_config : fill(db_config, OSGetQXConfigPath(), "/qxdb.conf");
}

QX_API const char *OSGetAuditConfigPath(void) {
    return audit_config[0] != '\0' ? audit_config
                                   : fill(audit_config, OSGetQXConfigPath(), "/qxaudit.conf");
}

QX_API const char *OSGetQXSDirectory(void) {
    return server_dir[0] != '\0' ? server_dir : fill(server_dir, OSGetQXConfigPath(), "/qx");
}

QX_API const char *OSGetQXMonitorConfigFile(void) {
    if (monitor_config[0] != '\0') return monitor_config;
    const char *env = env_value("QXMCONFIGFILE");
    return fill(monitor_config, env != nullptr ? env : "../conf/qxmonitor.conf");
}

QX_API void GetLineFromServerConfigFileDup(const char *key, char *value) {
    if (value == nullptr) return;
    value[0] = '\0';
    if (key == nullptr) return;
    QXFILE *f = QXfopen(OSGetServerConfigPath(), "r");
    if (f == nullptr) return;
    size_t klen = std::strlen(key);
    char line[config_line + 1];
    while (QXfgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, klen) != 0) continue;
        size_t end = std::strlen(line);
        while (end > klen &&
               (line[end - 1] == '\n' || line[end - 1] == '\r' || is_blank(line[end - 1])))
            --end;
        line[end] = '\0';
        const char *v = line + klen;
        while (is_blank(*v))
            ++v;
        size_t n = std::strlen(v);
        if (n > cache_size - 1) n = cache_size - 1;
        std::memcpy(value, v, n);
        value[n] = '\0';
    }
    QXfclose(f);
}

QX_API const char *OSGetServerDbPath(void) {
    if (server_db[0] != '\0') return server_db;
    char value[cache_size];
    GetLineFromServerConfigFileDup("Server-directory:", value);
    if (value[0] == '\0') return fill(server_db, "./");
    value[cache_size - 2] = '\0'; // room for the slash
    return fill(server_db, value, "/");
}

QX_API void SetQXInstallPath(const char *path) {
    if (path == nullptr || path[0] == '\0') return;
    fill(install_dir, path);
    for (char *cache : {config_dir, server_config, db_config, audit_config, server_dir, server_db})
        cache[0] = '\0';
    OSGetQXInstallPath();
    OSGetQXConfigPath();
    OSGetServerConfigPath();
    OSGetDBConfigPath();
    OSGetServerDbPath();
}

} // extern "C"
