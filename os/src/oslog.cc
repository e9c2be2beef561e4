// Error logging to the system log. Every message goes out at LOG_ERR with
// the process's default identity and facility; the log is never opened or
// closed here, and the C library serialises concurrent writers.
#include <syslog.h>

#include "qx/qxos.h"

namespace {

void log_formatted(const char *format, int a1, int a2, int a3, int a4, int a5) {
    if (format == nullptr) return;
    syslog(LOG_ERR, format, a1, a2, a3, a4, a5);
}

} // namespace

extern "C" {

QX_API void OSLogError(const char *format, int a1, int a2, int a3, int a4, int a5) {
    log_formatted(format, a1, a2, a3, a4, a5);
}

QX_API void OSLogError2(const char *format, int a1, int a2, int a3, int a4, int a5) {
    log_formatted(format, a1, a2, a3, a4, a5);
}

QX_API void OSLogError3(const char *format, int a1, int a2, int a3, int a4) {
    log_formatted(format, a1, a2, a3, a4, 0);
}

QX_API void OSLogErrorWithType(const char *format, int a1, int a2, int a3, int a4, short, int a5) {
    log_formatted(format, a1, a2, a3, a4, a5);
}

QX_API void OSLogError2WithType(const char *format, int a1, int a2, int a3, int a4, short, int a5) {
    log_formatted(format, a1, a2, a3, a4, a5);
}

QX_API void OSLogError3WithType(const char *format, int a1, int a2, int a3, short, int a4) {
    log_formatted(format, a1, a2, a3, a4, 0);
}

QX_API void OSLogString(const char *text) {
    if (text != nullptr) syslog(LOG_ERR, "%s", text);
}

QX_API void OSLogStringWithType(const char *text, short) { OSLogString(text); }

} // extern "C"
