// Small helpers of the runtime: its clock, text look-up and node name.
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "rpc_internal.h"

int qx__gettimeofday(struct timeval *tv, void *) {
    tv->tv_sec = std::time(nullptr);
    tv->tv_usec = 0;
    return 0;
}

const char *qx__dgettext(const char *, const char *msg) { return msg; }

int qx__uname(struct utsname *u) {
    char name[sizeof u->nodename + 1];
    int rc = gethostname(name, sizeof name);
    if (rc != 0) return rc < 0 ? rc : -1;
    name[sizeof u->nodename - 1] = '\0';
    std::strcpy(u->nodename, name);
    return 0;
}
