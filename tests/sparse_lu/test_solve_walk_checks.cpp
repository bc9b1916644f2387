// YB62CD checks the LU element records while its solve walks them, on every
// JOB/TRANSC path.  Damaged factors must be rejected exactly when the whole
// check of the kept factors (validate_factor_contents, with the preserved
// matrix only when refinement will read it) rejects them: nothing damaged
// may slip through because a path does not read that word, and nothing
// intact may be refused.  A rejection leaves X alone.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "sparse_lu/layout.h"
#include "support/factor_builder.h"
#include "support/matrices.h"

namespace {

using yb62::test::BuiltFactors;
using yb62::test::guarded_solve;
using yb62::test::SolveOptions;
using yb62::test::SolveOutcome;

BuiltFactors block_form_factors(bool preserve) {
    yb62::test::ScrambledBlockMatrix s = yb62::test::scrambled_block_triangular({1, 3, 1, 4, 1, 1, 5, 2}, 0.6, 0.3, 41);
    s.recipe.element_pivots = {1, 2};
    s.recipe.preserve = preserve;
    return yb62::test::build_factors(s.m, s.recipe);
}

BuiltFactors one_block_factors() {
    yb62::test::FactorRecipe r;
    r.element_pivots = {3, 1, 2};
    r.preserve = true;
    return yb62::test::build_factors(yb62::test::convection_diffusion_2d(5, 4), r);
}

// Whether the whole check accepts the factors for this call.
bool whole_check_accepts(const BuiltFactors& f, std::vector<std::int32_t>& index, const SolveOptions& opt) {
    yb62::FactorLayout lay;
    const yb62::IVec iv(index.data(), f.lindex());
    const yb62::RVec rv(const_cast<double*>(f.value.data()), f.lvalue());
    if (!yb62::read_factor_layout(iv, yb62::IVec(const_cast<std::int32_t*>(f.keep), 20), f.n, f.lvalue(), f.lindex(),
                                  yb62::LayoutScope::Full, lay))
        return false;
    const bool refine = opt.irstep > 0 && opt.job != 1 && opt.job != 2;
    return yb62::validate_factor_contents(iv, rv, lay, yb62::LayoutScope::Full, refine);
}

TEST(SolveWalkChecks, RejectExactlyWhatTheWholeCheckRejects) {
    const int trials = yb62::test::slow_build() ? 300 : 2000;
    std::mt19937_64 rng(4242);
    for (const BuiltFactors& f : {block_form_factors(true), block_form_factors(false), one_block_factors()}) {
        yb62::FactorLayout lay;
        std::vector<std::int32_t> intact = f.index;
        ASSERT_TRUE(yb62::read_factor_layout(yb62::IVec(intact.data(), f.lindex()),
                                             yb62::IVec(const_cast<std::int32_t*>(f.keep), 20), f.n, f.lvalue(),
                                             f.lindex(), yb62::LayoutScope::Full, lay));
        // Damage goes into the LU pattern, where the element records lie.
        std::uniform_int_distribution<std::int64_t> pos(lay.k4, lay.top.first - 1);
        std::uniform_int_distribution<int> kind(0, 3), job_pick(0, 2), bit(0, 1), steps(0, 1);
        const std::vector<double> b(static_cast<std::size_t>(f.n), 1.0);
        int rejected = 0, accepted = 0;
        for (int t = 0; t < trials; ++t) {
            std::vector<std::int32_t> index = intact;
            std::int32_t& word = index[static_cast<std::size_t>(pos(rng) - 1)];
            const int k = kind(rng);
            if (k == 0)
                word = std::uniform_int_distribution<std::int32_t>(-2, 3 * f.n + 2)(rng);
            else if (k == 1)
                word += bit(rng) ? 1 : -1;
            else if (k == 2)
                word = bit(rng) ? f.n + 1 : 0;
            else
                word = bit(rng) ? INT_MAX : INT_MIN;
            SolveOptions opt;
            opt.job = job_pick(rng);
            opt.transc = bit(rng);
            opt.irstep = steps(rng);
            const bool accepts = whole_check_accepts(f, index, opt);
            const SolveOutcome out = guarded_solve(f.n, f.value, index, f.keep, b, opt);
            const std::string what = "trial " + std::to_string(t) + " job " + std::to_string(opt.job) + " transc " +
                                     std::to_string(opt.transc);
            EXPECT_EQ(out.info1 == -7, !accepts) << what << ": INFO(1) = " << out.info1;
            if (out.info1 == -7) {
                EXPECT_TRUE(out.x_untouched) << what;
            }
            EXPECT_TRUE(out.guards_intact) << what;
            if (HasFailure()) return;
            (accepts ? accepted : rejected) += 1;
        }
        EXPECT_GT(rejected, 0);
        EXPECT_GT(accepted, 0);
    }
}

}  // namespace
