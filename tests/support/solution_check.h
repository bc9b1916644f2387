// Test helper: the one accuracy check of a computed solution.
//
// x passes as a solution of op(A) x = b when its normwise backward error
//     eta = ||b - op(A) x||_inf / (||A||_inf ||x||_inf + ||b||_inf)
// is at most kBackwardErrorLimit * n * eps: the scaled residual
// eta / (n eps) against one threshold, as the LAPACK and SuperLU test drivers
// check their solves.  A backward-stable solve with a modest growth of the
// factors stays well below it; refinement to rounding level is checked
// against eps alone by the tests that need it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/dense_ops.h"
#include "support/matrices.h"

namespace yb62::test {

inline constexpr double kBackwardErrorLimit = 4.0;  // times n eps

// eta / (n eps).
inline double scaled_residual(double backward_error, int n) {
    return backward_error / (std::max(n, 1) * std::numeric_limits<double>::epsilon());
}

// Success when a backward error of a system of order n is within the limit.
inline testing::AssertionResult backward_error_within_limit(double backward_error, int n) {
    const double scaled = scaled_residual(backward_error, n);
    if (scaled <= kBackwardErrorLimit) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "backward error " << backward_error << " = " << scaled
                                       << " n eps, over the limit " << kBackwardErrorLimit << " n eps (n = " << n
                                       << ")";
}

// x solves op(A) x = b within the limit (A sparse, or dense).
inline testing::AssertionResult solves(const Triplets& a, const Vec& x, const Vec& b, bool transpose = false) {
    return backward_error_within_limit(backward_error(a, x, b, transpose), a.rows);
}
inline testing::AssertionResult solves(const DenseMatrix& a, bool transpose, const Vec& x, const Vec& b) {
    return backward_error_within_limit(backward_error(a, transpose, x, b), a.n());
}

}  // namespace yb62::test
