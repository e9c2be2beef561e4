// Random bytes and the library's own seed gatherer.
#include <atomic>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "crypto_internal.h"
#include "qx_alloc.h"
#include "qx_sys.h"

namespace {

// Gathers process and time values, stretches them into seed bytes with SHA-1, and serves random
// bytes from libcrypto. The gathered values pass through fill_block into a 256-byte block per
// pass, and each block's digest supplies up to 20 output bytes. GenSeedValue returns those bytes
// to the caller, while RAND_poll feeds 40 of them to libcrypto's generator. STAT_GenRandomBytes
// draws from that generator instead. The only state kept between gathers is the previous
// microsecond value.
constexpr int32_t seed_length = 40;

// Microseconds of the previous call; only ever exchanged, so a relaxed atomic.
std::atomic<uint32_t> previous_usec{0};

// Counts from the low end: byte(0x11223344, 1) is 0x33.
inline unsigned char byte(uint32_t v, int i) { return static_cast<unsigned char>(v >> (8 * i)); }

// One pass r of the block: odd and even passes use different sums of the
// gathered bytes and place the pass number differently.
void fill_block(const qx__seed_inputs &in, uint32_t r, unsigned char block[256]) {
    // The sums may go below zero and wrap as unsigned values; only their low 8 bits reach the
    // block, so the wrap is harmless.
    unsigned a, b, c, d;
    if (r % 2 != 0) {
        a = byte(in.t, 1) - byte(in.q, 3) + byte(in.s, 0) + byte(in.h, 1);
        b = byte(in.t, 2) + byte(in.q, 1) - byte(in.s, 1) + byte(in.h, 3);
        c = byte(in.t, 3) + byte(in.q, 0) + byte(in.s, 2) - byte(in.h, 2);
        d = byte(in.t, 0) + byte(in.q, 2) + byte(in.s, 3) + byte(in.h, 0);
        for (unsigned j = 0; j < 256; j += 4) {
            block[j] = static_cast<unsigned char>(r + j + a);
            block[j + 1] = static_cast<unsigned char>(b + j);
            block[j + 2] = static_cast<unsigned char>(c + j);
            block[j + 3] = static_cast<unsigned char>(2 * r + d);
        }
    } else {
        // Even passes draw on the microsecond difference w where odd passes use the heap address
        // h.
        a = byte(in.t, 3) + byte(in.q, 2) + byte(in.s, 2) - byte(in.w, 1);
        b = byte(in.t, 1) + byte(in.q, 3) - byte(in.s, 3) + byte(in.w, 0);
        c = byte(in.t, 1) + byte(in.q, 1) + byte(in.s, 1) + byte(in.w, 2);
        d = byte(in.t, 2) - byte(in.q, 0) + byte(in.s, 0) + byte(in.w, 3);
        for (unsigned j = 0; j < 256; j += 4) {
            block[j] = static_cast<unsigned char>(a + j);
            block[j + 1] = static_cast<unsigned char>(r + j + b);
            block[j + 2] = static_cast<unsigned char>(r + j + c);
            block[j + 3] = static_cast<unsigned char>(d + j);
        }
    }
}

qx__seed_inputs gather() {
    qx__seed_inputs in{};
    int local = 0;
    in.t = static_cast<uint32_t>(std::time(nullptr));
    in.q = static_cast<uint32_t>(getpid());
    in.s = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local));
    void *probe = qx__malloc(4);
    // Only the address is used; the memory is never read or written.
    in.h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(probe));
    qx__free(probe);
    struct timeval tv {};
    qx__gettimeofday(&tv, nullptr);
    in.u = static_cast<uint32_t>(tv.tv_usec);
    // The exchange returns the earlier value and stores the new one in one step. With 200 before
    // and 500 now, w wraps to 2^32 - 300; the first call subtracts from 0.
    in.w = previous_usec.exchange(in.u, std::memory_order_relaxed) - in.u;
    return in;
}

} // namespace

// The output depends only on in and length, so equal inputs give equal bytes. Passes are numbered
// from 0 and differ through that number alone.
bool qx__seed_fill(const EVP_MD *sha1, const qx__seed_inputs &in, unsigned char *out,
                   int32_t length) {
    unsigned char block[256];
    unsigned char digest[20];
    bool ok = true;
    for (uint32_t r = 0; ok && length > 0; ++r) {
        fill_block(in, r, block);
        ok = qx__digest(sha1, block, sizeof block, digest);
        // A request for 45 bytes takes 20, 20 and then 5. Length 0 runs no pass and succeeds.
        int32_t take = length < 20 ? length : 20;
        std::memcpy(out, digest, static_cast<size_t>(take));
        out += take;
        length -= take;
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(digest, sizeof digest);
    return ok;
}

bool qx__seed_generator(const EVP_MD *sha1) {
    unsigned char seed[seed_length];
    // Forty bytes need two passes, 0 and 1, so both the even and the odd mixing rule contribute.
    bool ok = qx__seed_fill(sha1, gather(), seed, seed_length);
    if (ok) RAND_seed(seed, seed_length);
    OPENSSL_cleanse(seed, sizeof seed);
    return ok;
}

extern "C" {

QX_API int GenSeedValue(void *, unsigned char *out, int32_t length) {
    if (length < 0 || (out == nullptr && length > 0)) return QXENC_LIBRARY_FAILED;
    const qx__algorithms *a = qx__crypto();
    if (a == nullptr) return QXENC_LIBRARY_FAILED;
    return qx__seed_fill(a->sha1, gather(), out, length) ? QXENC_OK : QXENC_LIBRARY_FAILED;
}

// Seeds libcrypto's generator itself and never calls libcrypto's function of
// the same name, so there is nothing to recurse into.
QX_API int RAND_poll(void) {
    const qx__algorithms *a = qx__crypto();
    // Follows libcrypto's convention of 1 for success and 0 for failure.
    return a != nullptr && qx__seed_generator(a->sha1) ? 1 : 0;
}

QX_API int STAT_GenRandomBytes(QXEncryptContext *, int32_t count, unsigned char *out) {
    if (count < 0 || (out == nullptr && count > 0)) return QXENC_LIBRARY_FAILED;
    // The algorithm setup must succeed even when count is 0.
    if (qx__crypto() == nullptr) return QXENC_LIBRARY_FAILED;
    if (count == 0) return QXENC_OK;
    return RAND_bytes(out, count) > 0 ? QXENC_OK : QXENC_LIBRARY_FAILED;
}

} // extern "C"
