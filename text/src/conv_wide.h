// Vectors of 32 bytes for the converters, where the processor has them. The
// functions that use them are compiled for AVX2 on their own (QX_WIDE) and
// run only when wide_vectors is set, so that the library keeps running on
// every x86_64 processor; the 16-byte and word paths stay for the others and
// for 32-bit builds.
#ifndef QX_TEXT_CONV_WIDE_H
#define QX_TEXT_CONV_WIDE_H

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define QX_CONV_WIDE 1
#define QX_WIDE __attribute__((target("avx2,bmi,bmi2")))

namespace qx__conv {

// Whether the converters take the 32-byte paths (the tests turn it off to
// run the others as well).
inline bool wide_vectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0;
}();

QX_WIDE inline __m256i load32(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
QX_WIDE inline void store32(unsigned char *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
// Bit i: byte i of v is from 0x80 up.
QX_WIDE inline uint32_t high32(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
// Bit i: byte i of v is within lo-hi.
QX_WIDE inline uint32_t within32(__m256i v, unsigned lo, unsigned hi) {
    // Moved so that lo is the smallest signed byte: one signed range test.
    __m256i x = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo - 0x80)));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(hi - lo + 1 - 0x80)), x)));
}

} // namespace qx__conv

#endif
#endif
