// Stability check of a refactorization: see pivot_stability.h.
#include "sparse_lu/pivot_stability.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"

namespace yb62 {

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
    const double m = max_abs(values, count);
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
    const double ratio = 1.0 / s.max_mult;
    rinfo(9) = ratio;
    rinfo(10) = growth;
    info(25) = cap_int32(s.below);
    info(26) = cap_int32(s.worst);
    // A small pivot alone is harmless when its multipliers met small entries
    // of its row; together with growth it spoils the backward error.
    if (info(1) >= 0 && ratio < s.threshold && growth > s.inv_threshold)
        record_status(kWhoRefactor, info, icntl, codes::kWarnStalePivots, info(25));
}

}  // namespace yb62
