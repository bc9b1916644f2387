// Stability check of a refactorization: see pivot_stability.h.
#include "sparse_lu/pivot_stability.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/blas.h"
#include "sparse_lu/messages.h"

namespace yb62 {
namespace {

// Largest magnitude of x[0..len-1] (0 for none).  Most elements of a
// sparse factorization have one or two pivots and short lists, so the
// stretches are short and the loop is inlined; with SSE2 it takes two
// entries per instruction (the sign bit masked off, then a packed maximum).
// Long stretches go to IDAMAX, whose kernel is wider still.
[[gnu::always_inline]] inline double max_abs(const double* x, pos_t len) {
    constexpr pos_t kLong = 256;
    if (len >= kLong) {
        double m = 0.0;
        for (pos_t done = 0; done < len;) {
            const int part = static_cast<int>(std::min<pos_t>(len - done, INT32_MAX));
            const double a = std::fabs(x[done + blas::idamax(part, x + done, 1) - 1]);
            m = a > m ? a : m;
            done += part;
        }
        return m;
    }
    pos_t i = 0;
    double m = 0.0;
#if defined(__SSE2__)
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d v0 = _mm_setzero_pd(), v1 = _mm_setzero_pd();
    for (; i + 4 <= len; i += 4) {
        v0 = _mm_max_pd(v0, _mm_and_pd(_mm_loadu_pd(x + i), mask));
        v1 = _mm_max_pd(v1, _mm_and_pd(_mm_loadu_pd(x + i + 2), mask));
    }
    if (i + 2 <= len) {
        v0 = _mm_max_pd(v0, _mm_and_pd(_mm_loadu_pd(x + i), mask));
        i += 2;
    }
    v0 = _mm_max_pd(v0, v1);
    const double lo = _mm_cvtsd_f64(v0), hi = _mm_cvtsd_f64(_mm_unpackhi_pd(v0, v0));
    m = lo > hi ? lo : hi;
#endif
    for (; i < len; ++i) {
        const double a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    return m;
}

std::int32_t clamp32(pos_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v); }

}  // namespace

bool start_pivot_stability(PivotStability& s, IVec icntl, RVec cntl) {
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
    return true;
}

void note_block_entries(PivotStability& s, const double* values, pos_t count) {
    const double m = max_abs(values, count);
    if (m > s.matrix_max) s.matrix_max = m;
}

void note_element_stability(PivotStability& s, const double* w, int npiv, int nl, int nu, pos_t first_pivot) {
    const pos_t ld = pos_t(npiv) + nl;
    double fmax = s.factor_max;
    for (int j = 1; j <= npiv; ++j) {
        const double* col = w + (j - 1) * ld;
        const double u = max_abs(col, j);  // U above the pivot, and the pivot
        const double pivot = std::fabs(col[j - 1]);
        const double l = max_abs(col + j, ld - j);  // multipliers
        // |pivot| / max(|pivot|, |pivot| * max|l|)
        const double ratio = l > 1.0 ? 1.0 / l : 1.0;
        if (ratio < s.threshold) ++s.below;
        if (s.worst == 0 || ratio < s.min_ratio) {
            s.min_ratio = ratio;
            s.worst = first_pivot + j - 1;
        }
        const double c = pivot * l;  // the column's entries before the division
        if (u > fmax) fmax = u;
        if (c > fmax) fmax = c;
    }
    const double ub = max_abs(w + pos_t(npiv) * ld, pos_t(npiv) * nu);
    if (ub > fmax) fmax = ub;
    s.factor_max = fmax;
}

void report_pivot_stability(const PivotStability& s, IVec icntl, IVec info, RVec rinfo) {
    double growth = 1.0;
    if (s.worst > 0) {
        if (s.matrix_max > 0.0)
            growth = s.factor_max / s.matrix_max;
        else if (s.factor_max > 0.0)
            growth = HUGE_VAL;
    }
    rinfo(9) = s.min_ratio;
    rinfo(10) = growth;
    info(25) = clamp32(s.below);
    info(26) = clamp32(s.worst);
    // A small pivot alone is harmless when its multipliers met small entries
    // of its row; together with growth it spoils the backward error.
    if (info(1) >= 0 && s.min_ratio < s.threshold && growth > 1.0 / s.threshold)
        record_status(kWhoRefactor, info, icntl, 16, info(25));
}

}  // namespace yb62
