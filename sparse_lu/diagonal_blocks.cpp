// The statistics the two drivers share: see diagonal_blocks.h.
#include "sparse_lu/diagonal_blocks.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"

namespace yb62 {

namespace {

// The number of k < n with a[k] == b[k], four at a time where SSE2 is at
// hand (a lane that compares equal is -1).
int equal_entries(const std::int32_t* a, const std::int32_t* b, int n) {
    int k = 0, equal = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; k + 4 <= n; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        acc = _mm_sub_epi32(acc, _mm_cmpeq_epi32(x, y));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    equal = _mm_cvtsi128_si32(acc);
#endif
    for (; k < n; ++k) equal += a[k] == b[k];
    return equal;
}

}  // namespace

void write_block_statistics(int who, int n, int nblks, int nzoff, const SingletonPivots& singletons, CIVec row_order,
                            CIVec col_order, bool count_diagonal, CIVec icntl, IVec info, RVec rinfo) {
    info(8) = singletons.count;
    info(9) = nblks;
    info(12) = clamp_int32(static_cast<std::int64_t>(info(10)) + info(11) + nzoff + n);
    int diagonal = 0;
    if (count_diagonal) diagonal = equal_entries(row_order.ptr(1), col_order.ptr(1), n);
    info(16) = diagonal;
    info(17) = clamp_int32(static_cast<std::int64_t>(info(17)) + singletons.nonzero);
    rinfo(1) = rinfo(4) + rinfo(5) + rinfo(6);
    if (info(1) >= 0 && info(17) < n) record_status(who, info, icntl, codes::kWarnSingular, info(17));
}

}  // namespace yb62
