// The runtime's text look-up.
#include "rpc_internal.h"

const char *qx__dgettext(const char *, const char *msg) { return msg; }
