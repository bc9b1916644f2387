// Stability check of a refactorization: see pivot_stability.h.
#include "sparse_lu/pivot_stability.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sparse_lu/messages.h"

namespace yb62 {
namespace {

// Largest magnitude of x[0..len-1] (0 for none).  Inlined: most elements of
// a sparse factorization have one or two pivots and short lists, where a
// call would cost more than the loop.  Two accumulators keep the loop free
// of a serial dependence.
[[gnu::always_inline]] inline double max_abs(const double* x, pos_t len) {
    double m0 = 0.0, m1 = 0.0;
    pos_t i = 0;
    for (; i + 1 < len; i += 2) {
        const double a = std::fabs(x[i]), b = std::fabs(x[i + 1]);
        m0 = a > m0 ? a : m0;
        m1 = b > m1 ? b : m1;
    }
    if (i < len) {
        const double a = std::fabs(x[i]);
        m0 = a > m0 ? a : m0;
    }
    return m0 > m1 ? m0 : m1;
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
