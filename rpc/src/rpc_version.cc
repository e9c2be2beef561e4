// The runtime's version text: name, version and the time of the build.
#include <cstdio>
#include <cstring>

#include "rpc_internal.h"

namespace {
constexpr int version_major = 2;
constexpr int version_minor = 1;
} // namespace

extern "C" QX_API char *rpc_version(char *buf, int size) {
    if (buf == nullptr || size <= 0) return buf;
    char text[64];
    int n = std::snprintf(text, sizeof text, "TIRPC\t%d.%02d    %s  %s", version_major,
                          version_minor, __DATE__, __TIME__);
    if (n < 0 || n >= size) {
        buf[0] = '\0';
    } else {
        std::memcpy(buf, text, static_cast<size_t>(n) + 1);
    }
    return buf;
}
