// WT83AD: row and column scaling factors that bring the entries close to one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sparse_lu/yb62.h"

namespace {

// Checks WT83AD's logarithmic scaling factors on small hand-made matrices, on a random badly
// scaled one and on bad arguments. Each test fills a coordinate-form matrix with 1-based indices
// and passes it through one wrapper, which returns the factors and the status. The random test
// judges the factors by the sum of squared logarithms they leave, set against a slower alternating
// solver written here. Factors are natural logarithms, so a scaled entry is |a| * exp(r_i + c_j).
struct Sparse {
    int m = 0, n = 0;
    std::vector<int32_t> irn, icn;
    std::vector<double> a;
};

struct Scaling {
    std::vector<double> r, c;
    // No test expects 99, so a call that leaves the status unset fails its check.
    int ifail = 99;
};

Scaling scale(const Sparse& s, int lp = 0) {
    Scaling out;
    // At least one element even when m or n is 0, so the argument-error calls still pass real
    // storage.
    out.r.assign(std::max(s.m, 1), -7.0);
    out.c.assign(std::max(s.n, 1), -7.0);
    std::vector<double> w(2 * std::max(s.m, 1) + 3 * std::max(s.n, 1));
    const int ne = static_cast<int>(s.a.size());
    WT83AD(&s.m, &s.n, &ne, s.a.data(), s.irn.data(), s.icn.data(), out.r.data(), out.c.data(), w.data(), &lp,
           &out.ifail);
    return out;
}

// Sum over the taking-part entries of (ln|a| + r_i + c_j)^2.
double objective(const Sparse& s, const std::vector<double>& r, const std::vector<double>& c) {
    double f = 0.0;
    for (std::size_t k = 0; k < s.a.size(); ++k) {
        // ln 0 is minus infinity and would swamp the sum. Indices are not range-checked here, so
        // callers must pass in-range entries only.
        if (s.a[k] == 0.0) continue;
        const double t = std::log(std::fabs(s.a[k])) + r[s.irn[k] - 1] + c[s.icn[k] - 1];
        f += t * t;
    }
    return f;
}

// The least-squares optimum by alternating exact row and column updates, run
// to convergence: an independent reference for the conjugate-gradient result.
double optimum(const Sparse& s) {
    std::vector<double> r(s.m, 0.0), c(s.n, 0.0);
    for (int sweep = 0; sweep < 20000; ++sweep) {
        std::vector<double> sum(s.m, 0.0), cnt(s.m, 0.0);
        for (std::size_t k = 0; k < s.a.size(); ++k)
            if (s.a[k] != 0.0) sum[s.irn[k] - 1] += std::log(std::fabs(s.a[k])) + c[s.icn[k] - 1], cnt[s.irn[k] - 1] += 1;
        // With c fixed, the best r_i is minus the mean of ln|a| + c_j over the row: terms 2 and 4
        // give -3. An empty row gets 0 instead of a division by zero.
        for (int i = 0; i < s.m; ++i) r[i] = cnt[i] > 0 ? -sum[i] / cnt[i] : 0.0;
        // The column half uses the r just computed, so neither half-step can raise the objective.
        std::vector<double> csum(s.n, 0.0), ccnt(s.n, 0.0);
        for (std::size_t k = 0; k < s.a.size(); ++k)
            if (s.a[k] != 0.0) csum[s.icn[k] - 1] += std::log(std::fabs(s.a[k])) + r[s.irn[k] - 1], ccnt[s.icn[k] - 1] += 1;
        for (int j = 0; j < s.n; ++j) c[j] = ccnt[j] > 0 ? -csum[j] / ccnt[j] : 0.0;
    }
    return objective(s, r, c);
}

TEST(Wt83ad, DiagonalMatrixGetsUnitRowsAndInverseColumns) {
    Sparse s;
    s.m = s.n = 4;
    const double d[] = {2.0, -0.5, 1e6, 3e-4};
    for (int i = 1; i <= 4; ++i) s.irn.push_back(i), s.icn.push_back(i), s.a.push_back(d[i - 1]);
    const Scaling f = scale(s);
    ASSERT_EQ(f.ifail, 0);
    // Many pairs with r + c = -ln|d| fit a diagonal equally well; this pins the one with r = 0, so
    // 2.0 gets c = -ln 2.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::exp(f.r[i]), 1.0, 1e-14);
        EXPECT_NEAR(std::exp(f.c[i]) * std::fabs(d[i]), 1.0, 1e-12);
    }
}

TEST(Wt83ad, ZeroAndInvalidEntriesTakeNoPart) {
    // Row 2 holds only a zero and column 3 only an out-of-range entry's
    // partner: both get the factor 1 (logarithm 0).
    Sparse s;
    s.m = 3, s.n = 3;
    // Entry 5 has row 4 of 3 and entry 6 has column 0, so both are out of range.
    s.irn = {1, 2, 1, 3, 4, 3};
    s.icn = {1, 2, 2, 1, 3, 0};
    s.a = {4.0, 0.0, 8.0, 2.0, 5.0, 7.0};
    const Scaling f = scale(s);
    ASSERT_EQ(f.ifail, 0);
    EXPECT_EQ(f.c[2], 0.0);
    // Row 2's only entry is zero: its logarithm is the average over nothing.
    EXPECT_NEAR(f.r[1], 0.0, 1e-14);
}

TEST(Wt83ad, ReachesTheLeastSquaresOptimumOnBadlyScaledMatrices) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> pick(1, 60);
    std::uniform_real_distribution<double> e(-8.0, 8.0);
    Sparse s;
    s.m = s.n = 60;
    std::vector<double> row_scale(61), col_scale(61);
    for (int i = 1; i <= 60; ++i) row_scale[i] = std::pow(10.0, e(rng)), col_scale[i] = std::pow(10.0, e(rng));
    for (int k = 0; k < 400; ++k) {
        const int i = pick(rng), j = pick(rng);
        // The last factor lies between 0.2 and 1.8, so no entry becomes zero. Repeated positions
        // are kept and count as separate terms.
        s.irn.push_back(i), s.icn.push_back(j), s.a.push_back(row_scale[i] * col_scale[j] * (1.0 + 0.1 * e(rng)));
    }
    // A full diagonal gives every row and column at least one entry.
    for (int i = 1; i <= 60; ++i) s.irn.push_back(i), s.icn.push_back(i), s.a.push_back(row_scale[i] * col_scale[i]);
    const Scaling f = scale(s);
    ASSERT_EQ(f.ifail, 0);
    const double unscaled = objective(s, std::vector<double>(60, 0.0), std::vector<double>(60, 0.0));
    // Objectives are compared, not factors: adding a constant to r and subtracting it from c
    // changes nothing in the fit.
    const double got = objective(s, f.r, f.c), best = optimum(s);
    EXPECT_LT(got, 0.01 * unscaled);
    EXPECT_LE(got, best + 0.1 * s.a.size()) << "within the iteration's tolerance of the optimum";
}

TEST(Wt83ad, ArgumentErrorsAndTheirMessage) {
    Sparse s;
    s.m = 0, s.n = 3;
    s.irn = {1}, s.icn = {1}, s.a = {1.0};
    EXPECT_EQ(scale(s).ifail, -1);
    s.m = 3, s.n = 0;
    EXPECT_EQ(scale(s).ifail, -1);
    s.n = 3;
    s.a.clear(), s.irn.clear(), s.icn.clear();
    s.irn = {1}, s.icn = {1}, s.a = {1.0};
    Sparse empty = s;
    // The wrapper takes the entry count from a, so clearing it alone passes a count of 0.
    empty.a.clear();
    EXPECT_EQ(scale(empty).ifail, -2);

    testing::internal::CaptureStdout();
    scale(empty, 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n **** Error return from WT83AD ****\n IFAIL = -2\n");
    testing::internal::CaptureStdout();
    scale(empty, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
