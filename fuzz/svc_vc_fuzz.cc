// Feeds each input as the byte stream of one connection to a connection
// server transport serving the echo procedures.
#include "rpc_support.h"
#include "vc_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzsvc::serve_feed(data, size, 0x20000189, rpcsupport::echo_service);
    return 0;
}
