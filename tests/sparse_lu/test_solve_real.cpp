// YB62CD on factors made by YB62AD: generated and real matrices, with and
// without the block triangular form, every JOB / TRANSC path checked against
// the system it solves, with and without refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/dense_ops.h"
#include "support/factor_builder.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"
#include "support/solution_check.h"

namespace {

using yb62::mm::Triplets;
using yb62::test::DenseFactors;
using yb62::test::DenseMatrix;
using yb62::test::Vec;
using yb62::test::apply;
using yb62::test::gather;
using yb62::test::inf_norm;
using yb62::test::guarded_solve;
using yb62::test::PackageRun;
using yb62::test::SolveOptions;
using yb62::test::SolveOutcome;

Triplets transposed(const Triplets& a) {
    Triplets t = a;
    std::swap(t.row, t.col);
    return t;
}
// ||lhs - rhs||_inf / scale.
double relative_gap(const Vec& lhs, const Vec& rhs, double scale) {
    double m = 0.0;
    for (std::size_t i = 0; i < lhs.size(); ++i) m = std::max(m, std::fabs(lhs[i] - rhs[i]));
    return scale == 0.0 ? m : m / scale;
}

double matrix_inf_norm(const Triplets& m) {
    Vec rows(static_cast<std::size_t>(m.rows), 0.0);
    for (std::size_t k = 0; k < m.value.size(); ++k) rows[static_cast<std::size_t>(m.row[k] - 1)] += std::fabs(m.value[k]);
    return inf_norm(rows);
}

struct Problem {
    std::string name;
    std::function<Triplets()> make;
    bool transa_too = false;  // also factorize the transpose
};

// Factorizes A (or A' with TRANSA) with the matrix preserved and checks
// every path of YB62CD.  The dense check of the partial solves' systems is
// made when the order is at most `dense_limit`.
void check_problem(const Problem& p, int btf, int transa, int dense_limit) {
    const Triplets a = p.make();
    const int n = a.rows;
    SCOPED_TRACE(p.name + (btf ? ", block form" : ", one block") + (transa ? ", TRANSA" : ""));
    PackageRun run;
    run.icntl[3] = btf;
    const int st = yb62::test::analyse_factorize(run, a, 1, transa);
    ASSERT_EQ(st & ~3, 0) << "INFO(1) = " << st;  // no error, not singular
    const Triplets m = transa ? transposed(a) : a;  // the factorized matrix
    const Vec b = yb62::test::multiply(a, Vec(static_cast<std::size_t>(n), 1.0));
    auto run_solve = [&](const Vec& rhs, int job, int transc, int irstep) {
        SolveOptions opt;
        opt.job = job;
        opt.transc = transc;
        opt.irstep = irstep;
        const SolveOutcome out = guarded_solve(n, run.value, run.index, run.keep, rhs, opt);
        EXPECT_TRUE(out.guards_intact);
        EXPECT_TRUE(out.inputs_unchanged);
        EXPECT_TRUE(out.other_info_untouched);
        return out;
    };

    // Full solves of M x = b and M' x = b: a small backward error already,
    // rounding level after refinement.
    for (int transc = 0; transc <= 1; ++transc) {
        SCOPED_TRACE("TRANSC " + std::to_string(transc));
        const SolveOutcome plain = run_solve(b, 0, transc, 0);
        EXPECT_EQ(plain.info1, 0);
        EXPECT_TRUE(plain.w_tail_untouched);
        EXPECT_TRUE(yb62::test::solves(m, plain.x, b, transc));
        const SolveOutcome refined = run_solve(b, 0, transc, 4);
        EXPECT_EQ(refined.info1, 0);
        EXPECT_LE(refined.info24, 4);
        EXPECT_LE(yb62::test::backward_error(m, refined.x, b, transc), 1e-14);
        EXPECT_LE(refined.omega1 + refined.omega2, 1e-13);
    }

    // The partial solves in sequence give the full solves.
    {
        const Vec x = run_solve(run_solve(b, 1, 0, 0).x, 2, 0, 0).x;
        EXPECT_TRUE(yb62::test::solves(m, x, b, false)) << "L then U";
        const Vec y = run_solve(run_solve(b, 2, 1, 0).x, 1, 1, 0).x;
        EXPECT_TRUE(yb62::test::solves(m, y, b, true)) << "U' then L'";
    }

    // The partial solves against their own systems, with the stored factors
    // read back densely: L x = P b; L' (P x) = b; U (Q' x) = b, which is
    // P M x = L b since U = L^-1 P M Q.  (U' x = Q' b is M' P' L'^-1 x = b,
    // the sequence checked above.)
    if (n > dense_limit) return;
    DenseFactors f;
    std::string why;
    ASSERT_TRUE(yb62::test::read_dense_factors(n, run.keep, run.index.data(), run.lindex(), run.value.data(),
                                               run.lvalue(), f, why))
        << why;
    const double norm_l = inf_norm(f.L), norm_m = matrix_inf_norm(m), norm_b = inf_norm(b);
    {
        const Vec x = run_solve(b, 1, 0, 0).x;
        EXPECT_TRUE(yb62::test::solves(f.L, false, x, gather(b, f.row_order))) << "L x = P b";
    }
    {
        const Vec x = run_solve(b, 1, 1, 0).x;
        EXPECT_TRUE(yb62::test::solves(f.L, true, gather(x, f.row_order), b)) << "L' P x = b";
    }
    {
        const Vec x = run_solve(b, 2, 0, 0).x;
        const Vec pmx = gather(yb62::test::multiply(m, x), f.row_order);
        EXPECT_LE(relative_gap(pmx, apply(f.L, b, false), norm_m * inf_norm(x) + norm_l * norm_b), 1e-9)
            << "P M x = L b";
    }
}

std::vector<Problem> generated_problems() {
    return {
        {"convection-diffusion 2d", [] { return yb62::test::convection_diffusion_2d(18, 14, 2.0); }, true},
        {"convection-diffusion 3d", [] { return yb62::test::convection_diffusion_3d(6, 5, 5); }, false},
        {"random sparse", [] { return yb62::test::random_sparse(260, 4, 17); }, true},
        {"flowsheet", [] { return yb62::test::flowsheet(24, 7, 4, 3); }, true},
    };
}

TEST(SolveFactorized, GeneratedMatrices) {
    const int dense_limit = yb62::test::slow_build() ? 300 : 1000;
    for (const Problem& p : generated_problems())
        for (int btf : {1, 0})
            for (int transa = 0; transa <= (p.transa_too ? 1 : 0); ++transa) check_problem(p, btf, transa, dense_limit);
}

// The shared real matrices, without the structurally singular one and, in
// the sanitizer build, only the smaller ones.
TEST(SolveFactorized, RealMatrices) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "real matrices not available";
    // Structurally singular; very large fill; the same pattern as raefsky1.
    const std::vector<std::string> skip{"uk.mtx", "cage10.mtx", "raefsky2.mtx.gz"};
    int checked = 0;
    for (const std::string& file : yb62::test::real_matrix_files()) {
        if (std::find(skip.begin(), skip.end(), file) != skip.end()) continue;
        const Triplets a = yb62::test::load_real_matrix(file);
        if (yb62::test::slow_build() && (a.rows > 1300 || a.size() > 20000)) continue;
        const Problem p{file, [&a] { return a; }};
        // The largest has one diagonal block: the block form adds nothing.
        const bool large = a.size() > 100000;
        for (int btf : {1, 0})
            if (btf == 1 || !large) check_problem(p, btf, 0, yb62::test::slow_build() ? 500 : 1300);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
