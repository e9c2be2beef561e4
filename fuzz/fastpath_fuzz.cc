// The converters' word-at-a-time paths against the plain byte-by-byte model
// of the tests: the first byte picks the pair, the second the alignment of
// the source (0 to 15), the rest (up to its first NUL) is the text. The
// source block ends right after its terminator and the output block is the
// pair's worst-case size, so a read or write beyond either is caught too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/text/conv_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    constexpr size_t kPairs = sizeof qxmodel::kPairs / sizeof qxmodel::kPairs[0];
    CodeSet from = qxmodel::kPairs[data[0] % kPairs][0], to = qxmodel::kPairs[data[0] % kPairs][1];
    size_t align = data[1] % 16;
    size_t n = strnlen(reinterpret_cast<const char *>(data + 2), size - 2);
    char *block = static_cast<char *>(malloc(align + n + 1));
    memcpy(block + align, data + 2, n);
    block[align + n] = 0;
    size_t out_size = qx__conv::bound(from, to, n);
    char *out = static_cast<char *>(malloc(out_size));
    convertStrExt(reinterpret_cast<const unsigned char *>(block + align), from, out, to);
    if (qxmodel::convert(std::string(block + align, n), from, to) != out) abort();
    free(out);
    free(block);
    return 0;
}
