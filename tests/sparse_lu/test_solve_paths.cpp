// YB62CD without refinement: every JOB / TRANSC path on factors laid out by
// hand and by the test factor builder, checked against the systems each
// path solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sparse_lu/layout.h"
#include "support/dense_ops.h"
#include "support/factor_builder.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/solution_check.h"

namespace {

using yb62::test::BuiltFactors;
using yb62::test::DenseMatrix;
using yb62::test::Vec;
using yb62::test::apply;
using yb62::test::backward_error_within_limit;
using yb62::test::gather;
using yb62::test::inf_norm;
using yb62::test::FactorRecipe;
using yb62::test::guarded_solve;
using yb62::test::SolveOptions;
using yb62::test::SolveOutcome;
using yb62::test::solves;
using yb62::mm::Triplets;

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Normwise backward error of x as a solution of op(A) x = rhs.
// v permuted by a 1-based order: out(i) = v(order(i)).
// Backward error of the system that path (job, transc) solves:
//   JOB 1: L x = P b, or L' (P x) = b;   JOB 2: U (Q' x) = b, or U' x = Q' b;
//   other: M x = b, or M' x = b.
double path_backward_error(const BuiltFactors& f, int job, bool transc, const Vec& x, const Vec& b) {
    if (job == 1) return transc ? backward_error(f.L, true, gather(x, f.row_order), b)
                                : backward_error(f.L, false, x, gather(b, f.row_order));
    if (job == 2) return transc ? backward_error(f.U, true, x, gather(b, f.col_order))
                                : backward_error(f.U, false, gather(x, f.col_order), b);
    return backward_error(yb62::test::to_dense(f.matrix), transc, x, b);
}

Vec random_vector(int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(rng);
    return v;
}

// ---------------------------------------------------------------------------
// Hand-laid factors of a 3 x 3 matrix, checked against hand-computed values.
//
// M = [0 7 0; 1 3 2; 5 6 4], row order (2,3,1), column order (3,1,2), so
// P*M*Q = [2 1 3; 4 5 6; 0 0 7]: a 2 x 2 block (L = [1 0; 2 1],
// U = [2 1; 0 3], stored as two single-pivot elements) and a singleton 7,
// with the off-diagonal entries 3 and 6 in column 3.

struct HandLaid {
    std::vector<double> value;
    std::vector<std::int32_t> index;
    std::int32_t keep[20] = {};
};

HandLaid hand_laid_factors() {
    HandLaid h;
    h.index = {
        1, 3, 6, 8,                    // preserved column pointers (K3 = 1)
        2, 3, 1, 2, 3, 2, 3,           // preserved row indices
        3, 3,                          // off-diagonal column indices
        // LU pattern from K4 = 14: header of block 1, two element pointers
        1, 2, 2, 1, 1, 1, 10,
        1, 1, 1, 1, 0, 2, 2, 2, 2,     // element 1: pivot 1, L row 2, U column 2
        4, 1, 0, 0, 0, 1, 1,           // element 2: pivot 2
        1, 5,                          // pointers to block factors
        1, 3, 4,                       // index range of blocks
        1, 2, 3, 3,                    // off-diagonal row pointers
        3, 1, 2,                       // column permutation
        2, 3, 1,                       // row permutation
        0, 2, 2, 1, 7, 3, 7};          // other data (K5 = 58)
    h.value = {1, 5, 7, 3, 6, 2, 4,   // preserved values
               3, 6,                  // off-diagonal values
               2, 2, 1, 3, 7};        // LU values from X0 = 10
    h.keep[0] = 1;
    h.keep[1] = static_cast<std::int32_t>(h.value.size());
    h.keep[2] = 1;
    h.keep[3] = 14;
    h.keep[4] = static_cast<std::int32_t>(h.index.size());
    return h;
}

TEST(SolvePaths, HandLaidFactorsGiveHandComputedSolutions) {
    const HandLaid h = hand_laid_factors();
    ASSERT_EQ(h.keep[4], 58);
    const Vec b{1, 2, 3};
    struct Case {
        int job, transc;
        Vec expected;
    };
    const Case cases[] = {
        {0, 0, {-1.0 / 3, 1.0 / 7, 20.0 / 21}},    // M x = b
        {0, 1, {-5.0 / 14, 11.0 / 6, -1.0 / 6}},   // M' x = b
        {1, 0, {2, -1, 1}},                        // L^-1 P b
        {1, 1, {3, -3, 2}},                        // P' L'^-1 b
        {2, 0, {2.0 / 3, 3.0 / 7, -10.0 / 21}},    // Q U^-1 b, U including L^-1 * off-diagonal
        {2, 1, {1.5, -1.0 / 6, -5.0 / 14}},        // U'^-1 Q' b
    };
    for (const Case& c : cases) {
        SolveOptions opt;
        opt.job = c.job;
        opt.transc = c.transc;
        const SolveOutcome out = guarded_solve(3, h.value, h.index, h.keep, b, opt);
        ASSERT_EQ(out.info1, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out.x[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 4 * kEps)
                << "JOB " << c.job << " TRANSC " << c.transc << " entry " << i + 1;
        EXPECT_TRUE(out.guards_intact);
        EXPECT_TRUE(out.inputs_unchanged);
        EXPECT_TRUE(out.w_tail_untouched);
    }
}

// ---------------------------------------------------------------------------
// Built factors: a table of matrices and layouts.

struct Layout {
    std::string name;
    std::function<BuiltFactors()> build;
};

Triplets dense_random(int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Triplets t;
    t.rows = t.cols = n;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            t.row.push_back(i);
            t.col.push_back(j);
            t.value.push_back(u(rng) + (i == j ? 0.5 : 0.0));
        }
    return t;
}

BuiltFactors scrambled(const std::vector<int>& orders, double block_density, double off_density, std::uint64_t seed,
                       const std::function<void(FactorRecipe&)>& adjust) {
    yb62::test::ScrambledBlockMatrix s =
        yb62::test::scrambled_block_triangular(orders, block_density, off_density, seed);
    adjust(s.recipe);
    return yb62::test::build_factors(s.m, s.recipe);
}

std::vector<Layout> layouts() {
    std::vector<Layout> t;
    t.push_back({"order one", [] {
                     Triplets m;
                     m.rows = m.cols = 1;
                     m.row = {1};
                     m.col = {1};
                     m.value = {-2.5};
                     return yb62::test::build_factors(m);
                 }});
    t.push_back({"dense, one element", [] { return yb62::test::build_factors(dense_random(9, 1)); }});
    t.push_back({"dense, several elements", [] {
                     FactorRecipe r;
                     r.element_pivots = {2, 1, 3};
                     r.shuffle_lists = true;
                     r.scatter_storage = true;
                     return yb62::test::build_factors(dense_random(11, 2), r);
                 }});
    // Elements of 2, 3 and 4 pivots (the solves' fixed-size paths) and of
    // more (the general loops), on both sides of the cut-over to the
    // gathered update (rows times pivots).
    t.push_back({"dense, elements of 1 to 6 pivots in turn", [] {
                     FactorRecipe r;
                     r.element_pivots = {1, 2, 3, 4, 5, 6};
                     return yb62::test::build_factors(dense_random(40, 14), r);
                 }});
    t.push_back({"dense, elements of 6 pivots past the gather cut-over", [] {
                     FactorRecipe r;
                     r.element_pivots = {6};
                     r.scatter_storage = true;
                     return yb62::test::build_factors(dense_random(100, 15), r);
                 }});
    t.push_back({"dense, elements of 4, 3 and 2 pivots past the gather cut-over", [] {
                     FactorRecipe r;
                     r.element_pivots = {4, 3, 2};
                     r.shuffle_lists = true;
                     return yb62::test::build_factors(dense_random(130, 12), r);
                 }});
    t.push_back({"random sparse, elements of 2 to 4 pivots, scattered storage", [] {
                     FactorRecipe r;
                     r.element_pivots = {2, 4, 1, 3};
                     r.scatter_storage = true;
                     r.index_lead = 3;
                     r.value_lead = 1;
                     return yb62::test::build_factors(yb62::test::random_sparse(60, 4, 13), r);
                 }});
    t.push_back({"convection-diffusion, single pivots", [] {
                     FactorRecipe r;
                     r.element_pivots = {1};
                     return yb62::test::build_factors(yb62::test::convection_diffusion_2d(6, 5), r);
                 }});
    t.push_back({"convection-diffusion, mixed elements, not preserved", [] {
                     FactorRecipe r;
                     r.element_pivots = {1, 4, 2, 1, 3};
                     r.preserve = false;
                     r.shuffle_lists = true;
                     r.index_lead = 5;
                     r.value_lead = 3;
                     return yb62::test::build_factors(yb62::test::convection_diffusion_2d(5, 5, 2.0), r);
                 }});
    t.push_back({"random sparse, scattered storage", [] {
                     FactorRecipe r;
                     r.element_pivots = {3, 1, 1, 5};
                     r.scatter_storage = true;
                     return yb62::test::build_factors(yb62::test::random_sparse(40, 3, 7), r);
                 }});
    t.push_back({"one block with scrambled orders", [] {
                     return scrambled({12}, 0.4, 0.0, 3, [](FactorRecipe& r) { r.element_pivots = {2}; });
                 }});
    t.push_back({"triangular: all singletons", [] {
                     return scrambled(std::vector<int>(15, 1), 0.0, 0.4, 4, [](FactorRecipe&) {});
                 }});
    t.push_back({"diagonal: all singletons, no off-diagonal part", [] {
                     return scrambled(std::vector<int>(6, 1), 0.0, 0.0, 5, [](FactorRecipe& r) {
                         r.preserve = false;
                     });
                 }});
    t.push_back({"block triangular, mixed blocks", [] {
                     return scrambled({1, 3, 1, 1, 4, 2, 1, 5}, 0.6, 0.3, 6, [](FactorRecipe& r) {
                         r.element_pivots = {1, 2};
                         r.shuffle_lists = true;
                         r.scatter_storage = true;
                     });
                 }});
    t.push_back({"block triangular, large blocks, not preserved", [] {
                     return scrambled({10, 1, 1, 7, 1, 12, 3}, 0.35, 0.15, 8, [](FactorRecipe& r) {
                         r.element_pivots = {2, 1, 5};
                         r.preserve = false;
                         r.index_lead = 7;
                         r.value_lead = 2;
                     });
                 }});
    t.push_back({"block triangular, last block larger", [] {
                     return scrambled({1, 1, 6}, 0.5, 0.5, 9, [](FactorRecipe& r) { r.scatter_storage = true; });
                 }});
    return t;
}


// Every JOB/TRANSC pair, with TRANSA 0 and 1 in the stored flag: the result
// solves the path's system to rounding level, the two partial solves in
// sequence give the full solve, and nothing outside X and W(1..2N) changes.
TEST(SolvePaths, EveryPathSolvesItsSystem) {
    int with_blas_elements = 0, with_block_form = 0;
    for (const Layout& lay : layouts()) {
        for (int transa = 0; transa <= 1; ++transa) {
            SCOPED_TRACE(lay.name + (transa ? ", TRANSA 1" : ", TRANSA 0"));
            BuiltFactors f = lay.build();
            if (transa) f.index[f.index.size() - 7] = 1;  // the stored TRANSA word
            {
                yb62::FactorLayout layout;
                yb62::IVec index(f.index.data(), f.lindex());
                ASSERT_TRUE(yb62::read_factor_layout(index, yb62::IVec(f.keep, 20), f.n, f.lvalue(), f.lindex(),
                                                     yb62::LayoutScope::Full, layout));
                ASSERT_TRUE(yb62::validate_factor_contents(index, yb62::RVec(f.value.data(), f.lvalue()), layout,
                                                           yb62::LayoutScope::Full));
            }
            with_blas_elements += f.multi_pivot_elements > 0;
            with_block_form += f.nblks > 1;
            const int n = f.n;
            const Vec b = random_vector(n, 100 + n);
            // JOB values: 1, 2 and three that all mean the full solve; TRANSC
            // values: only the lowest bit counts.
            for (int job : {1, 2, 0, 3, -4}) {
                for (int transc : {0, 1, 2, 3}) {
                    SolveOptions opt;
                    opt.job = job;
                    opt.transc = transc;
                    const SolveOutcome out = guarded_solve(f, b, opt);
                    SCOPED_TRACE("JOB " + std::to_string(job) + " TRANSC " + std::to_string(transc));
                    ASSERT_EQ(out.info1, 0);
                    EXPECT_EQ(out.info24, 0);
                    EXPECT_EQ(out.omega1, 0.0);
                    EXPECT_EQ(out.omega2, 0.0);
                    EXPECT_TRUE(backward_error_within_limit(path_backward_error(f, job, transc & 1, out.x, b), n));
                    EXPECT_TRUE(out.guards_intact);
                    EXPECT_TRUE(out.inputs_unchanged);
                    EXPECT_TRUE(out.other_info_untouched);
                    EXPECT_TRUE(out.w_tail_untouched);
                }
            }
            // L then U gives M^-1 b; U' then L' gives M'^-1 b.
            const DenseMatrix m = yb62::test::to_dense(f.matrix);
            for (int transc = 0; transc <= 1; ++transc) {
                SolveOptions first, second;
                first.transc = second.transc = transc;
                first.job = transc ? 2 : 1;
                second.job = transc ? 1 : 2;
                const Vec y = guarded_solve(f, b, first).x;
                const Vec x = guarded_solve(f, y, second).x;
                EXPECT_TRUE(solves(m, transc, x, b)) << "partial solves in sequence, TRANSC " << transc;
            }
        }
    }
    // The table reaches both kernel paths and the block form.
    EXPECT_GT(with_blas_elements, 0);
    EXPECT_GT(with_block_form, 0);
}

// The builder and the test reader of stored factors are written from the
// layout rules independently: what the reader finds in the builder's arrays
// must reconstruct P*M*Q with the builder's permutations and blocks.
TEST(SolvePaths, BuiltFactorsReadBackByTheFactorReader) {
    for (const Layout& lay : layouts()) {
        SCOPED_TRACE(lay.name);
        const BuiltFactors f = lay.build();
        yb62::test::DenseFactors d;
        std::string why;
        ASSERT_TRUE(yb62::test::read_dense_factors(f.n, f.keep, f.index.data(), f.lindex(), f.value.data(),
                                                   f.lvalue(), d, why))
            << why;
        EXPECT_EQ(d.row_order, f.row_order);
        EXPECT_EQ(d.col_order, f.col_order);
        if (f.nblks > 1) {
            EXPECT_EQ(d.block_first, f.block_first);
        }
        EXPECT_LT(yb62::test::reconstruction_error(d, yb62::test::to_dense(f.matrix)), 1e-14);
        for (int i = 1; i <= f.n; ++i) {
            for (int j = 1; j <= f.n; ++j) {
                EXPECT_EQ(d.L(i, j), f.L(i, j)) << i << "," << j;
            }
        }
    }
}

// With an off-diagonal part, U of the JOB = 2 solve includes L^-1 times it:
// applying only the diagonal blocks' U factors gives a different answer.
TEST(SolvePaths, UpperSolveUsesTheOffDiagonalPart) {
    const BuiltFactors f = scrambled({3, 1, 4}, 0.8, 0.7, 11, [](FactorRecipe& r) { r.element_pivots = {1, 2}; });
    ASSERT_GT(f.nzoff, 0);
    DenseMatrix u_diag(f.n);  // the diagonal blocks of U only
    for (std::size_t k = 0; k + 1 < f.block_first.size(); ++k)
        for (int i = f.block_first[k]; i < f.block_first[k + 1]; ++i)
            for (int j = i; j < f.block_first[k + 1]; ++j) u_diag(i, j) = f.U(i, j);
    const Vec b = random_vector(f.n, 5);
    for (int transc = 0; transc <= 1; ++transc) {
        SolveOptions opt;
        opt.job = 2;
        opt.transc = transc;
        const Vec x = guarded_solve(f, b, opt).x;
        const double with_off = transc ? backward_error(f.U, true, x, gather(b, f.col_order))
                                       : backward_error(f.U, false, gather(x, f.col_order), b);
        const double without = transc ? backward_error(u_diag, true, x, gather(b, f.col_order))
                                      : backward_error(u_diag, false, gather(x, f.col_order), b);
        EXPECT_TRUE(backward_error_within_limit(with_off, f.n));
        EXPECT_GT(without, 1e-3);
    }
}

// Singletons only: L is the identity, so JOB = 1 returns the permuted
// right-hand side exactly.
TEST(SolvePaths, LowerSolveOfAllSingletonsIsThePermutedRightHandSide) {
    const BuiltFactors f = scrambled(std::vector<int>(9, 1), 0.0, 0.5, 12, [](FactorRecipe&) {});
    ASSERT_EQ(f.nblks, 9);
    const Vec b = random_vector(9, 6);
    SolveOptions opt;
    opt.job = 1;
    EXPECT_EQ(guarded_solve(f, b, opt).x, gather(b, f.row_order));
    opt.transc = 1;
    const Vec x = guarded_solve(f, b, opt).x;
    EXPECT_EQ(gather(x, f.row_order), b);
}

}  // namespace
