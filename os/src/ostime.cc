// Time stamps for statistics (on the library's clock), local time, and
// the names of the hardware and the operating system.
#include <sys/time.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "qx/qxos.h"
#include "qx_sys.h"

extern "C" {

QX_API void OSGetTimeForStats(OSStatsTime *out) {
    if (out == nullptr) return;
    struct timeval tv {};
    (void)qx__gettimeofday(&tv, nullptr);
    out->seconds = static_cast<int32_t>(tv.tv_sec);
    out->microseconds = 0; // the clock counts whole seconds
}

QX_API void OSGetStatsTime(OSStatsTime *out) { OSGetTimeForStats(out); }

QX_API struct tm *OSLocalTime(const time_t *t, struct tm *out) {
    if (t == nullptr || out == nullptr) return nullptr;
    return localtime_r(t, out);
}

QX_API int OSGetHardware(char *out) {
    if (out == nullptr) return 0;
    struct utsname u;
    out[0] = '\0';
    if (uname(&u) != 0) return 0;
    size_t n = strnlen(u.machine, sizeof u.machine - 1);
    std::memcpy(out, u.machine, n);
    out[n] = '\0';
    return 1;
}

QX_API int OSGetOS(char *out) {
    if (out == nullptr) return 0;
    struct utsname u;
    out[0] = '\0';
    if (uname(&u) != 0) return 0;
    std::snprintf(out, sizeof u.sysname + sizeof u.release + 1, "%.*s %.*s",
                  static_cast<int>(sizeof u.sysname - 1), u.sysname,
                  static_cast<int>(sizeof u.release - 1), u.release);
    return 1;
}

} // extern "C"
