// Decodes the lists and records an rpcbind or portmapper peer sends: the
// first byte picks the kind, the rest is the wire. Everything is freed.
#include <cstddef>
#include <cstdint>

#include "qx/qxrpc.h"

// Each case decodes into a null list head or a zeroed record, then hands that same object and
// filter to slxdr_free. The decoder's result is ignored, so whatever a failed decoding had already
// built is released too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    XDR x;
    // A one-byte input leaves a stream of length 0, so the filters also run with nothing to read.
    slxdrmem_create(nullptr, &x, reinterpret_cast<char *>(const_cast<uint8_t *>(data + 1)),
                    static_cast<uint32_t>(size - 1), XDR_DECODE);
    // The remainder maps every byte to a case: 7 gives 2, 9 gives 4, the default.
    switch (data[0] % 5) {
    case 0: {
        rpcblist_ptr list = nullptr;
        xdr_rpcblist_ptr(&x, &list);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_rpcblist_ptr), &list);
        break;
    }
    case 1: {
        rpcb_entry_list_ptr list = nullptr;
        xdr_rpcb_entry_list_ptr(&x, &list);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_rpcb_entry_list_ptr), &list);
        break;
    }
    case 2: {
        struct pmaplist *list = nullptr;
        xdr_pmaplist_ptr(&x, &list);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_pmaplist_ptr), &list);
        break;
    }
    case 3: {
        rpcb r{};
        xdr_rpcb(&x, &r);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_rpcb), &r);
        break;
    }
    default: {
        // Zeroed because a decoding that stops early leaves later fields unset, and the release
        // below walks them all the same.
        rpcb_rmtcallres r{};
        xdr_rpcb_rmtcallres(&x, &r);
        slxdr_free(nullptr, reinterpret_cast<xdrproc_t>(xdr_rpcb_rmtcallres), &r);
        break;
    }
    }
    return 0;
}
