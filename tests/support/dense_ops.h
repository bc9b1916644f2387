// Test helper: small dense operations on the test matrices and vectors.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/factor_builder.h"

namespace yb62::test {

using Vec = std::vector<double>;

inline double inf_norm(const Vec& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Largest absolute row sum.
inline double inf_norm(const DenseMatrix& a) {
    double m = 0.0;
    for (int i = 1; i <= a.n(); ++i) {
        double s = 0.0;
        for (int j = 1; j <= a.n(); ++j) s += std::fabs(a(i, j));
        m = std::max(m, s);
    }
    return m;
}

// op(A) x, op(A) = A or A'.
inline Vec apply(const DenseMatrix& a, const Vec& x, bool transpose) {
    const int n = a.n();
    Vec y(static_cast<std::size_t>(n), 0.0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            const double v = a(i, j);
            if (v == 0.0) continue;
            if (transpose)
                y[static_cast<std::size_t>(j - 1)] += v * x[static_cast<std::size_t>(i - 1)];
            else
                y[static_cast<std::size_t>(i - 1)] += v * x[static_cast<std::size_t>(j - 1)];
        }
    return y;
}

// Normwise backward error of x as a solution of op(A) x = rhs.
inline double backward_error(const DenseMatrix& a, bool transpose, const Vec& x, const Vec& rhs) {
    const Vec ax = apply(a, x, transpose);
    Vec r(rhs.size());
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = rhs[i] - ax[i];
    const double denom = inf_norm(a) * inf_norm(x) + inf_norm(rhs);
    return denom == 0.0 ? inf_norm(r) : inf_norm(r) / denom;
}

// v permuted by a 1-based order: out(i) = v(order(i)).
inline Vec gather(const Vec& v, const std::vector<int>& order) {
    Vec out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[static_cast<std::size_t>(order[i] - 1)];
    return out;
}

}  // namespace yb62::test
