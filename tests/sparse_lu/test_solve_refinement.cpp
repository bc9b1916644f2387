// YB62CD with iterative refinement: the stopping rules, the estimates
// omega1 and omega2, the warnings that switch refinement off, and the
// workspace it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sparse_lu/codes.h"
#include "support/factor_builder.h"
#include "support/matrices.h"
#include "support/solution_check.h"

namespace codes = yb62::codes;

namespace {

using yb62::mm::Triplets;
using yb62::test::BuiltFactors;
using yb62::test::FactorRecipe;
using yb62::test::guarded_solve;
using yb62::test::SolveOptions;
using yb62::test::SolveOutcome;
using Vec = std::vector<double>;

constexpr double kEps = std::numeric_limits<double>::epsilon();

Triplets diagonal(const Vec& d) {
    Triplets t;
    t.rows = t.cols = static_cast<int>(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        t.row.push_back(static_cast<int>(i + 1));
        t.col.push_back(static_cast<int>(i + 1));
        t.value.push_back(d[i]);
    }
    return t;
}

// The same pattern with every value multiplied by 1 + delta*u, u in [-1, 1].
Triplets perturbed(const Triplets& m, double delta, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Triplets p = m;
    for (double& v : p.value) v *= 1.0 + delta * u(rng);
    return p;
}

Vec random_vector(int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(rng);
    return v;
}

// b - op(M) x.
Vec residual(const Triplets& m, const Vec& x, const Vec& b, bool transpose) {
    const Vec mx = yb62::test::multiply(m, x, transpose);
    Vec r(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) r[i] = b[i] - mx[i];
    return r;
}

// The sparse componentwise backward error estimates of x for op(M) x = b:
// rows whose |b| + |M||x| exceeds 1000*N*eps times |b| + (row sum)*||x|| are
// measured against |b| + |M||x| (omega1), the others against
// |M||x| + (row sum)*||x|| (omega2); eps is the machine epsilon used.
struct Omegas {
    double omega1 = 0.0, omega2 = 0.0;
};
Omegas estimates(const Triplets& m, const Vec& x, const Vec& b, bool transpose, double eps = kEps) {
    const std::size_t n = b.size();
    Vec absmx(n, 0.0), rowsum(n, 0.0);
    for (std::size_t k = 0; k < m.value.size(); ++k) {
        std::size_t i = static_cast<std::size_t>(m.row[k] - 1), j = static_cast<std::size_t>(m.col[k] - 1);
        if (transpose) std::swap(i, j);
        absmx[i] += std::fabs(m.value[k] * x[j]);
        rowsum[i] += std::fabs(m.value[k]);
    }
    double xmax = 0.0;
    for (double v : x) xmax = std::max(xmax, std::fabs(v));
    const Vec r = residual(m, x, b, transpose);
    const double t = 1000.0 * static_cast<double>(n) * eps;
    Omegas om;
    for (std::size_t i = 0; i < n; ++i) {
        const double tau = t * (std::fabs(b[i]) + rowsum[i] * xmax);
        const double d = std::fabs(b[i]) + absmx[i];
        if (d > tau)
            om.omega1 = std::max(om.omega1, std::fabs(r[i]) / d);
        else if (tau > 0.0)
            om.omega2 = std::max(om.omega2, std::fabs(r[i]) / (absmx[i] + rowsum[i] * xmax));
    }
    return om;
}

SolveOptions full(int transc, int irstep) {
    SolveOptions o;
    o.job = 0;
    o.transc = transc;
    o.irstep = irstep;
    return o;
}

// ---------------------------------------------------------------------------
// Stopping rules on the identity with factors diag(f): every correction
// multiplies the error by rho = 1 - 1/f, so f decides whether a step helps
// enough, too little, or does harm.  x_k = b (1 - rho^(k+1)).

class ScalarModel : public testing::Test {
protected:
    // Factors of f*I, preserved matrix I, as singleton blocks or one block.
    static BuiltFactors factors(double f, bool block_form) {
        const Triplets id = diagonal({1, 1, 1});
        FactorRecipe r;
        r.preserved_matrix = &id;
        r.element_pivots = {1};
        if (block_form) r.block_first = {1, 2, 3, 4};
        return yb62::test::build_factors(diagonal({f, f, f}), r);
    }
    // The iterate after k corrections, computed the way the loop forms it.
    static Vec iterate(double f, const Vec& b, int k) {
        Vec x(b.size());
        for (std::size_t i = 0; i < b.size(); ++i) {
            double xi = b[i] / f;
            for (int s = 0; s < k; ++s) xi += (b[i] - xi) / f;
            x[i] = xi;
        }
        return x;
    }
    const Triplets id_ = diagonal({1, 1, 1});
    const Vec b_{1.0, 2.0, -3.0};
};

TEST_F(ScalarModel, CorrectionThatHalvesTheEstimateIsAccepted) {
    for (bool block_form : {false, true}) {
        const BuiltFactors f = factors(1.6, block_form);  // rho = 0.375
        for (int transc = 0; transc <= 1; ++transc) {
            const SolveOutcome out = guarded_solve(f, b_, full(transc, 1));
            const Vec x1 = iterate(1.6, b_, 1);
            EXPECT_EQ(out.info1, codes::kSuccess);
            EXPECT_EQ(out.info24, 1);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.x[i], x1[i], 4 * kEps);
            const Omegas om = estimates(id_, x1, b_, transc);
            EXPECT_NEAR(out.omega1, om.omega1, 1e-14);
            EXPECT_GT(out.omega1, 0.01);  // one step is far from converged
            EXPECT_EQ(out.omega2, 0.0);
            // W(1..N) holds the residual of the solution tested last.
            const Vec r = residual(id_, x1, b_, transc);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.w[i], r[i], 4 * kEps);
            EXPECT_TRUE(out.guards_intact);
            EXPECT_TRUE(out.inputs_unchanged);
            EXPECT_TRUE(out.other_info_untouched);
        }
    }
}

TEST_F(ScalarModel, StepsStopAtTheLimit) {
    const BuiltFactors f = factors(1.6, false);
    const SolveOutcome out = guarded_solve(f, b_, full(0, 5));
    EXPECT_EQ(out.info24, 5);
    const Vec x5 = iterate(1.6, b_, 5);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.x[i], x5[i], 8 * kEps);
    EXPECT_NEAR(out.omega1, estimates(id_, x5, b_, false).omega1, 1e-14);
}

TEST_F(ScalarModel, CorrectionWithTooLittleGainIsKeptButNotCounted) {
    const BuiltFactors f = factors(0.7, true);  // rho = -0.43: the estimate drops by 0.57
    const Vec x0 = iterate(0.7, b_, 0), x1 = iterate(0.7, b_, 1);
    const double s0 = estimates(id_, x0, b_, false).omega1, s1 = estimates(id_, x1, b_, false).omega1;
    ASSERT_GT(s1, 0.5 * s0);
    ASSERT_LE(s1, s0);
    for (int irstep : {1, 4}) {
        const SolveOutcome out = guarded_solve(f, b_, full(0, irstep));
        EXPECT_EQ(out.info24, 0);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.x[i], x1[i], 4 * kEps);
        EXPECT_NEAR(out.omega1, s1, 1e-14);
    }
}

TEST_F(ScalarModel, CorrectionThatMakesThingsWorseIsUndone) {
    for (bool block_form : {false, true}) {
        const BuiltFactors f = factors(0.3, block_form);  // rho = -2.33: diverges
        for (int transc = 0; transc <= 1; ++transc) {
            const Vec x0 = iterate(0.3, b_, 0), x1 = iterate(0.3, b_, 1);
            const SolveOutcome out = guarded_solve(f, b_, full(transc, 3));
            EXPECT_EQ(out.info1, codes::kSuccess);
            EXPECT_EQ(out.info24, 0);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.x[i], x0[i], 4 * kEps);  // restored
            EXPECT_NEAR(out.omega1, estimates(id_, x0, b_, transc).omega1, 1e-14);  // and its estimate
            // W(1..N) keeps the residual of the rejected solution.
            const Vec r1 = residual(id_, x1, b_, transc);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.w[i], r1[i], 32 * kEps);
        }
    }
}

// Rows split between the two estimates: with M = diag(1, -1, 1) and a tiny
// b(2), row 2's |b| + |M||x| lies below 1000*N*eps*(|b| + row sum*||x||)
// and is measured by omega2, the others by omega1.  CNTL(3) outside
// (0, 2^-15] means eps = 2^-15, which moves row 3 too; a tiny valid CNTL(3)
// moves every row to omega1.
TEST(Refinement, EstimatesSplitRowsAtRoundingLevel) {
    const Triplets m = diagonal({1.0, -1.0, 1.0});
    FactorRecipe r;
    r.preserved_matrix = &m;
    r.block_first = {1, 2, 3, 4};
    const BuiltFactors f = yb62::test::build_factors(diagonal({1.6, -1.6, 1.6}), r);
    const Vec b{-1.0, 2e-13, -0.03};  // the largest |x| is negative
    Vec x1(3);  // the iterate after one correction
    for (std::size_t i = 0; i < 3; ++i) {
        const double s = i == 1 ? -1.0 : 1.0;
        const double x0 = b[i] / (1.6 * s);
        x1[i] = x0 + (b[i] - s * x0) / (1.6 * s);
    }
    struct Case {
        double cntl3, eps;
        bool omega2_expected;
    };
    const Case cases[] = {{kEps, kEps, true}, {1.0, 0x1p-15, true}, {0.0, 0x1p-15, true}, {1e-30, 1e-30, false}};
    for (const Case& c : cases) {
        for (int transc = 0; transc <= 1; ++transc) {  // M' = M
            SCOPED_TRACE("CNTL(3) = " + std::to_string(c.cntl3) + ", TRANSC " + std::to_string(transc));
            SolveOptions opt = full(transc, 1);
            opt.eps = c.cntl3;
            const SolveOutcome out = guarded_solve(f, b, opt);
            ASSERT_EQ(out.info24, 1);
            const Omegas om = estimates(m, x1, b, transc, c.eps);
            EXPECT_EQ(om.omega2 > 0.0, c.omega2_expected);
            EXPECT_GT(om.omega1, 0.01);
            EXPECT_NEAR(out.omega1, om.omega1, 1e-12 * om.omega1);
            EXPECT_NEAR(out.omega2, om.omega2, 1e-9 * om.omega2);
        }
    }
}

// ---------------------------------------------------------------------------

// A system whose first solution is exact stops at step 0 with zero
// estimates, and W(1..N) holds the zero residual.
TEST(Refinement, ExactFirstSolutionConvergesAtStepZero) {
    const Triplets m = diagonal({2.0, 4.0, 0.5, 8.0});
    FactorRecipe r;
    r.block_first = {1, 2, 3, 4, 5};
    const BuiltFactors f = yb62::test::build_factors(m, r);
    const Vec b{1.0, 2.0, 3.0, 4.0};
    for (int transc = 0; transc <= 1; ++transc) {
        const SolveOutcome out = guarded_solve(f, b, full(transc, 4));
        EXPECT_EQ(out.info1, codes::kSuccess);
        EXPECT_EQ(out.info24, 0);
        EXPECT_EQ(out.omega1, 0.0);
        EXPECT_EQ(out.omega2, 0.0);
        EXPECT_EQ(out.x, (Vec{0.5, 0.5, 6.0, 0.5}));
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out.w[i], 0.0);  // the residual, not the solve's vector
        EXPECT_FALSE(out.w_tail_untouched);  // refinement uses all 4N entries
    }
}

// A zero right-hand side gives x = 0, and neither estimate grows.
TEST(Refinement, ZeroRightHandSide) {
    const BuiltFactors f = yb62::test::build_factors(yb62::test::convection_diffusion_2d(4, 4));
    const SolveOutcome out = guarded_solve(f, Vec(16, 0.0), full(0, 3));
    EXPECT_EQ(out.info1, codes::kSuccess);
    EXPECT_EQ(out.info24, 0);
    EXPECT_EQ(out.omega1, 0.0);
    EXPECT_EQ(out.omega2, 0.0);
    for (double v : out.x) EXPECT_EQ(v, 0.0);
}

// Factors of a slightly different matrix (values off by 1e-6, same pattern)
// leave a first solution with a backward error near 1e-6; refinement
// against the preserved matrix brings it to rounding level, in block form
// and without, for M and M'.
TEST(Refinement, CorrectionsRepairApproximateFactors) {
    struct Case {
        std::string name;
        Triplets m;
        FactorRecipe recipe;
    };
    std::vector<Case> cases;
    {
        Case c{"convection-diffusion", yb62::test::convection_diffusion_2d(7, 6, 3.0), {}};
        c.recipe.element_pivots = {1, 3};
        cases.push_back(c);
    }
    {
        yb62::test::ScrambledBlockMatrix s =
            yb62::test::scrambled_block_triangular({1, 4, 1, 1, 6, 3, 1}, 0.6, 0.3, 21);
        s.recipe.element_pivots = {2, 1};
        s.recipe.scatter_storage = true;
        cases.push_back({"block triangular", s.m, s.recipe});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.m.rows;
        const Triplets drifted = perturbed(c.m, 1e-6, 3);
        c.recipe.preserved_matrix = &c.m;
        const BuiltFactors f = yb62::test::build_factors(drifted, c.recipe);
        const Vec b = random_vector(n, 9);
        for (int transc = 0; transc <= 1; ++transc) {
            const SolveOutcome plain = guarded_solve(f, b, full(transc, 0));
            const SolveOutcome refined = guarded_solve(f, b, full(transc, 10));
            EXPECT_GT(yb62::test::backward_error(c.m, plain.x, b, transc), 1e-9);
            EXPECT_TRUE(yb62::test::solves(c.m, refined.x, b, transc));
            EXPECT_EQ(refined.info1, codes::kSuccess);
            EXPECT_GE(refined.info24, 1);
            EXPECT_LT(refined.info24, 10);  // stopped by convergence or stagnation
            EXPECT_LE(refined.omega1 + refined.omega2, 1e-14);
            // After one correction the estimates are well above rounding
            // level and are those of the solution returned.
            const SolveOutcome one = guarded_solve(f, b, full(transc, 1));
            EXPECT_EQ(one.info24, 1);
            const Omegas om = estimates(c.m, one.x, b, transc);
            EXPECT_GT(om.omega1 + om.omega2, 1e-14);
            EXPECT_NEAR(one.omega1, om.omega1, 1e-2 * om.omega1);
            EXPECT_NEAR(one.omega2, om.omega2, 1e-2 * om.omega2);
            const Vec r = residual(c.m, refined.x, b, transc);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(refined.w[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)], 1e-14);
            EXPECT_TRUE(refined.guards_intact);
            EXPECT_TRUE(refined.inputs_unchanged);
            EXPECT_TRUE(refined.other_info_untouched);
        }
    }
}

// ---------------------------------------------------------------------------
// When refinement cannot be done: warning 8 with its text, and the solve
// asked for, without touching W beyond 2N.

std::string captured_solve(const BuiltFactors& f, const Vec& b, const SolveOptions& opt, SolveOutcome& out) {
    testing::internal::CaptureStdout();
    out = guarded_solve(f, b, opt);
    return testing::internal::GetCapturedStdout();
}

TEST(Refinement, WarningWhenTheMatrixWasNotPreserved) {
    FactorRecipe r;
    r.preserve = false;
    const Triplets m = yb62::test::convection_diffusion_2d(4, 3);
    const BuiltFactors f = yb62::test::build_factors(m, r);
    const Vec b = random_vector(12, 1);
    for (int job : {0, 1}) {  // JOB = 1 as well: the first reason is the one given
        SolveOptions opt = full(0, 3);
        opt.job = job;
        opt.print_level = 2;
        SolveOutcome out;
        EXPECT_EQ(captured_solve(f, b, opt, out),
                  " YB62CD: no iterative refinement: original matrix not preserved\n");
        EXPECT_EQ(out.info1, codes::kWarnNoRefinement);
        EXPECT_EQ(out.info24, 0);
        EXPECT_EQ(out.omega1, 0.0);
        EXPECT_EQ(out.omega2, 0.0);
        EXPECT_TRUE(out.w_tail_untouched);
        EXPECT_TRUE(out.guards_intact);
        if (job == 0) {
            EXPECT_LE(yb62::test::backward_error(m, out.x, b), 16 * kEps);
        }
    }
    // Warnings print from level 2 only.
    SolveOptions quiet = full(0, 3);
    quiet.print_level = 1;
    SolveOutcome out;
    EXPECT_EQ(captured_solve(f, b, quiet, out), "");
    EXPECT_EQ(out.info1, codes::kWarnNoRefinement);
}

TEST(Refinement, WarningForPartialSolves) {
    const Triplets m = yb62::test::convection_diffusion_2d(4, 3);
    const BuiltFactors f = yb62::test::build_factors(m);
    const Vec b = random_vector(12, 2);
    for (int job : {1, 2}) {
        for (int transc = 0; transc <= 1; ++transc) {
            SolveOptions opt = full(transc, 2);
            opt.job = job;
            opt.print_level = 2;
            SolveOutcome out;
            EXPECT_EQ(captured_solve(f, b, opt, out),
                      " YB62CD: no iterative refinement: only for Ax=b or A'x=b\n");
            EXPECT_EQ(out.info1, codes::kWarnNoRefinement);
            EXPECT_EQ(out.info24, 0);
            EXPECT_TRUE(out.w_tail_untouched);
            // The partial solve is still done: the same X as without refinement.
            SolveOptions plain = opt;
            plain.irstep = 0;
            EXPECT_EQ(out.x, guarded_solve(f, b, plain).x);
        }
    }
}

// A negative step count is no refinement: no warning, no estimates, the same
// X as with 0, and W beyond 2N left alone.
TEST(Refinement, NegativeStepCountActsAsZero) {
    for (bool preserve : {true, false}) {
        FactorRecipe r;
        r.preserve = preserve;
        r.element_pivots = {2};
        const BuiltFactors f = yb62::test::build_factors(yb62::test::random_sparse(20, 3, 4), r);
        const Vec b = random_vector(20, 3);
        for (int job : {0, 2}) {
            SolveOptions neg = full(1, -3), zero = full(1, 0);
            neg.job = zero.job = job;
            neg.print_level = 2;
            SolveOutcome out;
            EXPECT_EQ(captured_solve(f, b, neg, out), "");
            EXPECT_EQ(out.info1, codes::kSuccess);
            EXPECT_EQ(out.info24, 0);
            EXPECT_EQ(out.omega1, 0.0);
            EXPECT_EQ(out.omega2, 0.0);
            EXPECT_TRUE(out.w_tail_untouched);
            EXPECT_EQ(out.x, guarded_solve(f, b, zero).x);
        }
    }
}

// An ill-conditioned, badly scaled matrix (a chemical kinetics problem):
// the first solution of A x = b has a componentwise backward error far above
// rounding level, and refinement lowers omega1 + omega2 to it.  A is
// factorized as it is (partial pivoting) and as its transpose with TRANSA
// set (keeping every nonzero diagonal pivot, as a sparsity-first choice
// may), so that both TRANSC values meet the hard system.
TEST(Refinement, IllConditionedMatrixGainsFromRefinement) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "real matrices not available";
    const Triplets a = yb62::test::load_real_matrix("fs_183_1.mtx");
    Triplets at = a;
    std::swap(at.row, at.col);
    const int n = a.rows;
    const Vec b = yb62::test::multiply(a, Vec(static_cast<std::size_t>(n), 1.0));
    for (int transa = 0; transa <= 1; ++transa) {
        const Triplets& m = transa ? at : a;  // the factorized matrix
        FactorRecipe r;
        r.element_pivots = {1, 8};
        r.transa = transa;
        r.pivot_threshold = transa ? 0.0 : 1.0;
        const BuiltFactors f = yb62::test::build_factors(m, r);
        const int transc = transa;  // A x = b
        const Omegas first = estimates(m, guarded_solve(f, b, full(transc, 0)).x, b, transc);
        const SolveOutcome refined = guarded_solve(f, b, full(transc, 8));
        const double before = first.omega1 + first.omega2;
        const double after = refined.omega1 + refined.omega2;
        SCOPED_TRACE("TRANSA " + std::to_string(transa));
        EXPECT_GT(before, 1e-10);
        EXPECT_LE(after, 1e-14);
        EXPECT_LT(after, 1e-4 * before);
        EXPECT_GE(refined.info24, 1);
        const Omegas om = estimates(m, refined.x, b, transc);
        EXPECT_LE(om.omega1 + om.omega2, 1e-14);
        EXPECT_TRUE(yb62::test::solves(a, refined.x, b));
    }
}

}  // namespace
