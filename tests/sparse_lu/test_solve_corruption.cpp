// YB62CD on missing or damaged factors: a wrong KEEP, a wrong N, garbage in
// the kept integer area.  The answer is error -7 or a clean result; never a
// crash, a read outside the kept areas (the sanitizer build checks every
// access) or a write outside X and W.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "sparse_lu/codes.h"
#include "sparse_lu/layout.h"
#include "support/factor_builder.h"
#include "support/matrices.h"

namespace codes = yb62::codes;

namespace {

using yb62::test::BuiltFactors;
using yb62::test::FactorRecipe;
using yb62::test::guarded_solve;
using yb62::test::SolveOptions;
using yb62::test::SolveOutcome;
using Vec = std::vector<double>;

BuiltFactors block_form_factors(bool preserve) {
    yb62::test::ScrambledBlockMatrix s = yb62::test::scrambled_block_triangular({1, 3, 1, 4, 1, 1, 5, 2}, 0.6, 0.3, 31);
    s.recipe.element_pivots = {1, 2};
    s.recipe.preserve = preserve;
    s.recipe.index_lead = 4;
    s.recipe.value_lead = 2;
    return yb62::test::build_factors(s.m, s.recipe);
}

BuiltFactors one_block_factors() {
    FactorRecipe r;
    r.element_pivots = {3, 1};
    return yb62::test::build_factors(yb62::test::convection_diffusion_2d(5, 4), r);
}

BuiltFactors singleton_factors() {
    yb62::test::ScrambledBlockMatrix s = yb62::test::scrambled_block_triangular(std::vector<int>(12, 1), 0.0, 0.3, 32);
    return yb62::test::build_factors(s.m, s.recipe);
}

// The outcome of a call on damaged factors is acceptable when nothing was
// written outside X and W, the inputs stayed as they were, and either the
// error was reported with X left alone or the call ended normally.
void expect_clean(const SolveOutcome& out, const std::string& what) {
    EXPECT_TRUE(out.guards_intact) << what;
    EXPECT_TRUE(out.inputs_unchanged) << what;
    EXPECT_TRUE(out.other_info_untouched) << what;
    EXPECT_TRUE(out.info1 == codes::kFactorsInvalid || out.info1 == codes::kSuccess ||
                out.info1 == codes::kWarnNoRefinement)
        << what << ": INFO(1) = " << out.info1;
    if (out.info1 == codes::kFactorsInvalid) {
        EXPECT_TRUE(out.x_untouched) << what;
    }
}

void expect_rejected(const SolveOutcome& out, const std::string& what) {
    EXPECT_EQ(out.info1, codes::kFactorsInvalid) << what;
    EXPECT_TRUE(out.x_untouched) << what;
    EXPECT_TRUE(out.guards_intact) << what;
    EXPECT_TRUE(out.inputs_unchanged) << what;
    EXPECT_TRUE(out.other_info_untouched) << what;
    EXPECT_EQ(out.info24, 0) << what;
    EXPECT_EQ(out.omega1, 0.0) << what;
    EXPECT_EQ(out.omega2, 0.0) << what;
}

// KEEP(1..5) all zero, as a failed factorization leaves them: error -7 with
// its message (printed from level 1), X untouched.
TEST(SolveCorruption, ZeroKeepIsAnError) {
    const BuiltFactors f = one_block_factors();
    const std::int32_t zero_keep[20] = {};
    const Vec b(static_cast<std::size_t>(f.n), 1.0);
    for (int level : {0, 1}) {
        SolveOptions opt;
        opt.irstep = 2;
        opt.print_level = level;
        testing::internal::CaptureStdout();
        const SolveOutcome out = guarded_solve(f.n, f.value, f.index, zero_keep, b, opt);
        const std::string printed = testing::internal::GetCapturedStdout();
        expect_rejected(out, "zero KEEP");
        EXPECT_EQ(printed, level >= 1 ? " YB62CD: LU factors uncomputed or corrupted.\n" : "");
    }
}

// Factors made for another order.
TEST(SolveCorruption, WrongOrderIsAnError) {
    const BuiltFactors f = block_form_factors(true);
    const Vec b(static_cast<std::size_t>(f.n), 1.0);
    for (int n : {f.n - 1, f.n + 1, 1, 0, -3}) {
        for (int job : {0, 1, 2}) {
            SolveOptions opt;
            opt.n = n;
            opt.job = job;
            opt.irstep = 1;
            expect_rejected(guarded_solve(f, b, opt), "N = " + std::to_string(n));
        }
    }
}

// Array lengths shorter than the factors.
TEST(SolveCorruption, ShortArraysAreAnError) {
    const BuiltFactors f = block_form_factors(true);
    const Vec b(static_cast<std::size_t>(f.n), 1.0);
    Vec value = f.value;
    value.pop_back();  // LVALUE < KEEP(2)
    expect_rejected(guarded_solve(f.n, value, f.index, f.keep, b, {}), "LVALUE short");
    std::vector<std::int32_t> index = f.index;
    index.pop_back();  // LINDEX < KEEP(5)
    expect_rejected(guarded_solve(f.n, f.value, index, f.keep, b, {}), "LINDEX short");
}

// Each KEEP entry moved: the inconsistent ones are rejected, none does harm.
TEST(SolveCorruption, DamagedKeep) {
    for (const BuiltFactors& f : {block_form_factors(true), block_form_factors(false), one_block_factors()}) {
        const Vec b(static_cast<std::size_t>(f.n), 1.0);
        for (int k = 0; k < 5; ++k) {
            for (std::int64_t delta : {-100000LL, -2LL, -1LL, 1LL, 2LL, 7LL, 100000LL}) {
                std::int32_t keep[20];
                std::copy(f.keep, f.keep + 20, keep);
                keep[k] = static_cast<std::int32_t>(keep[k] + delta);
                const std::string what = "KEEP(" + std::to_string(k + 1) + ") + " + std::to_string(delta);
                for (int job : {0, 1, 2}) {
                    SolveOptions opt;
                    opt.job = job;
                    opt.irstep = 2;
                    const SolveOutcome out = guarded_solve(f.n, f.value, f.index, keep, b, opt);
                    expect_clean(out, what);
                    // KEEP(4) must meet the end of the regions that start at
                    // KEEP(3), and the areas must lie inside the arrays.
                    if (k == 2 || k == 3 || (delta > 0 && (k == 1 || k == 4)) || delta == -100000) {
                        EXPECT_EQ(out.info1, codes::kFactorsInvalid) << what;
                    }
                }
            }
            for (std::int32_t v : {0, -1, INT_MIN, INT_MAX}) {
                std::int32_t keep[20];
                std::copy(f.keep, f.keep + 20, keep);
                keep[k] = v;
                expect_rejected(guarded_solve(f.n, f.value, f.index, keep, b, {}),
                                "KEEP(" + std::to_string(k + 1) + ") = " + std::to_string(v));
            }
        }
    }
}

// Random words written into the kept integer area -- the preserved
// pointers and row indices, the off-diagonal indices, the LU pattern, the
// block arrays, the permutations and the other data -- one region at a
// time and several words at once, with plausible and wild values.
TEST(SolveCorruption, GarbageInTheIntegerArea) {
    const int trials = yb62::test::slow_build() ? 400 : 3000;
    std::mt19937_64 rng(77);
    int rejected = 0, solved = 0;
    for (const BuiltFactors& f :
         {block_form_factors(true), block_form_factors(false), one_block_factors(), singleton_factors()}) {
        yb62::FactorLayout lay;
        std::vector<std::int32_t> intact = f.index;
        ASSERT_TRUE(yb62::read_factor_layout(yb62::IVec(intact.data(), f.lindex()),
                                             yb62::IVec(const_cast<std::int32_t*>(f.keep), 20), f.n, f.lvalue(),
                                             f.lindex(), yb62::LayoutScope::Full, lay));
        // The regions of INDEX(K3..K5), as [first, last] positions.
        std::vector<std::pair<std::int64_t, std::int64_t>> regions;
        if (lay.preserved) regions.push_back({lay.preserved_colptr(), lay.k4 - 1 - (lay.block_form() ? lay.nzoff : 0)});
        if (lay.block_form() && lay.nzoff > 0) regions.push_back({lay.offdiag_colind(), lay.k4 - 1});
        regions.push_back({lay.k4, lay.top.first - 1});                       // LU pattern
        if (lay.block_form()) regions.push_back({lay.top.block_ptr, lay.top.col_perm - 1});  // block arrays
        regions.push_back({lay.top.col_perm, lay.top.other_data - 1});        // permutations
        regions.push_back({lay.top.other_data, lay.k5});                      // other data
        const Vec b(static_cast<std::size_t>(f.n), 1.0);
        std::uniform_int_distribution<int> pick_region(0, static_cast<int>(regions.size()) - 1);
        std::uniform_int_distribution<int> kind(0, 9), words(1, 4), job_pick(0, 2), bit(0, 1), steps(0, 2);
        for (int t = 0; t < trials; ++t) {
            std::vector<std::int32_t> index = intact;
            const auto [lo, hi] = regions[static_cast<std::size_t>(pick_region(rng))];
            std::uniform_int_distribution<std::int64_t> pos(lo, hi);
            const int nw = words(rng);
            for (int w = 0; w < nw; ++w) {
                std::int32_t& word = index[static_cast<std::size_t>(pos(rng) - 1)];
                const int k = kind(rng);
                if (k < 5)
                    word = std::uniform_int_distribution<std::int32_t>(-2, 2 * f.n + 2)(rng);
                else if (k < 7)
                    word = static_cast<std::int32_t>(std::int64_t{word} + (bit(rng) ? 1 : -1));
                else if (k < 8)
                    word = bit(rng) ? INT_MAX : INT_MIN;
                else
                    word = std::uniform_int_distribution<std::int32_t>(INT_MIN, INT_MAX)(rng);
            }
            SolveOptions opt;
            opt.job = job_pick(rng);
            opt.transc = bit(rng);
            opt.irstep = steps(rng);
            const SolveOutcome out = guarded_solve(f.n, f.value, index, f.keep, b, opt);
            expect_clean(out, "trial " + std::to_string(t));
            if (HasFailure()) return;
            (out.info1 == codes::kFactorsInvalid ? rejected : solved) += 1;
        }
    }
    // Both outcomes occur: the checks neither reject everything nor nothing.
    EXPECT_GT(rejected, 0);
    EXPECT_GT(solved, 0);
}

}  // namespace
