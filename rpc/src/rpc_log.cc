// The instance's log path: "%m" expansion and formatting into msgbuf.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qx_alloc.h"
#include "rpc_internal.h"

// Copies format to out (when out is not null) with each "%m" replaced by the
// error text, whose own per cent signs are doubled so that it prints as it
// stands. "%%" is copied as a pair, so it still protects a following 'm'.
// Returns the length of the expanded text.
size_t qx__log_expand(const char *format, const char *errtext, char *out) {
    size_t n = 0;
    auto put = [&](char c) {
        if (out != nullptr) out[n] = c;
        ++n;
    };
    for (const char *p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            put('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 'm') {
            for (const char *e = errtext; *e != '\0'; ++e) {
                if (*e == '%') put('%');
                put(*e);
            }
            ++p;
        } else {
            put(*p);
        }
    }
    if (out != nullptr) out[n] = '\0';
    return n;
}

extern "C" {

QX_API void slrpc_set_syslog(SLRPC *inst, slrpc_syslog_fn hook) {
    if (inst != nullptr) inst->syslog = hook;
}

QX_API void slrpc_vsyslog(SLRPC *inst, int priority, const char *format, va_list args) {
    int saved = errno;
    if (inst == nullptr || inst->syslog == nullptr || format == nullptr) return;
    char errbuf[128];
    const char *errtext = strerror_r(saved, errbuf, sizeof errbuf);
    if (errtext == nullptr || *errtext == '\0') errtext = "Unknown error";

    char local[512];
    size_t need = qx__log_expand(format, errtext, nullptr) + 1;
    char *expanded = need <= sizeof local ? local : static_cast<char *>(qx__malloc(need));
    if (expanded == nullptr) return; // dropped, as no format could be built
    qx__log_expand(format, errtext, expanded);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(inst->msgbuf, sizeof inst->msgbuf, expanded, args);
#pragma GCC diagnostic pop
    (inst->syslog)(priority, inst->msgbuf, inst->out_ctx);
    if (expanded != local) qx__free(expanded);
    errno = saved;
}

QX_API int slrpc_syslog(SLRPC *inst, int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    slrpc_vsyslog(inst, priority, format, args);
    va_end(args);
    return 0;
}

} // extern "C"
