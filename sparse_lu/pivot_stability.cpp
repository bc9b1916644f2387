// Stability check of a refactorization: see pivot_stability.h.
#include "sparse_lu/pivot_stability.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"

// The matrix entries are the one long run of values that the check reads on
// its own, so where the processor has AVX they are taken four at a time (the
// rest of the package keeps to the baseline instruction set).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define YB62_MAX_ABS_AVX 1
#endif

namespace yb62 {

#if defined(YB62_MAX_ABS_AVX)
namespace {

[[gnu::target("avx")]] double max_abs_avx(const double* x, pos_t len) {
    const __m256d mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d v0 = _mm256_setzero_pd(), v1 = _mm256_setzero_pd(), v2 = _mm256_setzero_pd(), v3 = _mm256_setzero_pd();
    pos_t i = 0;
    for (; i + 16 <= len; i += 16) {
        v0 = _mm256_max_pd(v0, _mm256_and_pd(_mm256_loadu_pd(x + i), mask));
        v1 = _mm256_max_pd(v1, _mm256_and_pd(_mm256_loadu_pd(x + i + 4), mask));
        v2 = _mm256_max_pd(v2, _mm256_and_pd(_mm256_loadu_pd(x + i + 8), mask));
        v3 = _mm256_max_pd(v3, _mm256_and_pd(_mm256_loadu_pd(x + i + 12), mask));
    }
    for (; i + 4 <= len; i += 4) v0 = _mm256_max_pd(v0, _mm256_and_pd(_mm256_loadu_pd(x + i), mask));
    v0 = _mm256_max_pd(_mm256_max_pd(v0, v1), _mm256_max_pd(v2, v3));
    __m128d h = _mm_max_pd(_mm256_castpd256_pd128(v0), _mm256_extractf128_pd(v0, 1));
    h = _mm_max_sd(h, _mm_unpackhi_pd(h, h));
    double m = _mm_cvtsd_f64(h);
    for (; i < len; ++i) m = max_of_abs(m, x[i]);
    return m;
}

}  // namespace
#endif

bool start_pivot_stability(PivotStability& s, CIVec icntl, CRVec cntl) {
    if (icntl(10) != 1) return false;
    s = PivotStability{};
    if (cntl(4) > 0.0) {
        s.threshold = cntl(4);
    } else {
        // The built-in threshold stays below the ratio that the analysis
        // guaranteed with its tolerance u = CNTL(1) (clamped to [0, 1]), so
        // that unchanged values never warn.
        const double u = cntl(1) >= 0.0 ? std::min(cntl(1), 1.0) : 0.0;
        s.threshold = std::min(kDefaultStaleThreshold, 0.1 * u);
    }
    // No division by zero (the caller may trap it): a threshold 0 has
    // nothing below it.
    s.inv_threshold = s.threshold > 0.0 ? 1.0 / s.threshold : HUGE_VAL;
    return true;
}

void note_block_entries(PivotStability& s, const double* values, pos_t count) {
#if defined(YB62_MAX_ABS_AVX)
    const double m = count >= 16 && __builtin_cpu_supports("avx") ? max_abs_avx(values, count) : max_abs(values, count);
#else
    const double m = max_abs(values, count);
#endif
    if (m > s.matrix_max) s.matrix_max = m;
}

void report_pivot_stability(const PivotStability& s, CIVec icntl, IVec info, RVec rinfo) {
    double growth = 1.0;
    if (s.worst > 0) {
        // The quotient is taken only where it cannot overflow.
        if (s.matrix_max >= 1.0 || (s.matrix_max > 0.0 && s.factor_max < s.matrix_max * DBL_MAX))
            growth = s.factor_max / s.matrix_max;
        else if (s.factor_max > 0.0)
            growth = HUGE_VAL;
    }
    const double ratio = s.worst > 0 ? 1.0 / s.max_mult : 1.0;
    rinfo(9) = ratio;
    rinfo(10) = growth;
    info(25) = cap_int32(s.below);
    info(26) = cap_int32(s.worst);
    // A small pivot alone is harmless when its multipliers met small entries
    // of its row; together with growth it spoils the backward error.  The
    // growth bound is half of 1/t: on the Newton-like sequences of
    // bench_stale_pivots a refactorization of cage10 reached a backward
    // error of 1.7e-12 with a ratio of 4.8e-4 and a growth of 59.
    if (info(1) >= 0 && ratio < s.threshold && growth > 0.5 * s.inv_threshold)
        record_status(kWhoRefactor, info, icntl, codes::kWarnStalePivots, info(25));
}

}  // namespace yb62
