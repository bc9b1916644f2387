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
#include "support/package_runner.h"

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

// Whether the whole check accepts factors of order n for this call.
bool whole_check_accepts(int n, const std::vector<double>& value, std::vector<std::int32_t>& index,
                         const std::int32_t* keep, const SolveOptions& opt) {
    yb62::FactorLayout lay;
    const auto lindex = static_cast<std::int64_t>(index.size()), lvalue = static_cast<std::int64_t>(value.size());
    const yb62::IVec iv(index.data(), lindex);
    const yb62::RVec rv(const_cast<double*>(value.data()), lvalue);
    if (!yb62::read_factor_layout(iv, yb62::IVec(const_cast<std::int32_t*>(keep), 20), n, lvalue, lindex,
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
            const bool accepts = whole_check_accepts(f.n, f.value, index, f.keep, opt);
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

// The same on factors of the package's own factorization, whose LU elements
// name their children (the built factors above have none): damage aimed at
// the children codes and the other words of the element records, in one
// block and in the block form.
TEST(SolveWalkChecks, RejectExactlyWhatTheWholeCheckRejectsInElementsWithChildren) {
    const int trials = yb62::test::slow_build() ? 300 : 1500;
    std::mt19937_64 rng(777);
    struct Case {
        const char* name;
        yb62::test::Triplets m;
    };
    const Case cases[] = {{"convection-diffusion, one block", yb62::test::convection_diffusion_2d(9, 8)},
                          {"random sparse, block form", yb62::test::random_sparse(90, 3, 21, false)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        yb62::test::PackageRun run;
        ASSERT_GE(yb62::test::analyse_factorize(run, c.m), 0);
        yb62::FactorLayout lay;
        ASSERT_TRUE(yb62::read_factor_layout(yb62::IVec(run.index.data(), run.lindex()), yb62::IVec(run.keep, 20),
                                             run.n, run.lvalue(), run.lindex(), yb62::LayoutScope::Full, lay));
        // Positions of the element record words, children codes apart.
        std::vector<std::int64_t> record_words, child_words;
        std::vector<int> child_block_order;
        const yb62::IVec iv(run.index.data(), run.lindex());
        auto collect = [&](std::int64_t h, int nb) {
            const yb62::BlockHeader hdr(iv, h);
            for (std::int64_t e = 1; e <= hdr.num_elements(); ++e) {
                const yb62::LuElement el(iv, hdr.element_position(e));
                for (std::int64_t w = el.position(); w < el.children_first(); ++w) record_words.push_back(w);
                for (std::int64_t k = 1; k <= el.nchildren(); ++k) {
                    child_words.push_back(el.children_first() + k - 1);
                    child_block_order.push_back(nb);
                }
            }
        };
        if (lay.nblks == 1) {
            collect(lay.k4, run.n);
        } else {
            for (std::int64_t b = 0; b < lay.nblks; ++b) {
                const int nb = iv(lay.top.block_range + b + 1) - iv(lay.top.block_range + b);
                if (nb > 1) collect(lay.k4 + iv(lay.top.block_ptr + b) - 1, nb);
            }
        }
        ASSERT_FALSE(child_words.empty()) << "the factorization left no children to damage";
        if (c.m.rows == 90) {
            ASSERT_GT(lay.nblks, 1);
        }
        const std::vector<double> b(static_cast<std::size_t>(run.n), 1.0);
        std::uniform_int_distribution<int> job_pick(0, 2), bit(0, 1), steps(0, 1), kind(0, 4);
        int rejected = 0, accepted = 0;
        for (int t = 0; t < trials; ++t) {
            std::vector<std::int32_t> index = run.index;
            const bool child = bit(rng) || record_words.empty();
            const std::size_t pick = std::uniform_int_distribution<std::size_t>(
                0, (child ? child_words.size() : record_words.size()) - 1)(rng);
            std::int32_t& word = index[static_cast<std::size_t>((child ? child_words : record_words)[pick] - 1)];
            // Child codes name an element of the block as an LU, U or L son
            // (1..nb, nb+1..2*nb, 2*nb+1..3*nb): values at and around the
            // edges of those ranges, and anything at all.
            const int nb = child ? child_block_order[pick] : run.n;
            const int k = kind(rng);
            if (k == 0)
                word = std::uniform_int_distribution<std::int32_t>(-2, 3 * nb + 2)(rng);
            else if (k == 1)
                word += bit(rng) ? 1 : -1;
            else if (k == 2)
                word = std::uniform_int_distribution<int>(0, 3)(rng) * nb + bit(rng);
            else if (k == 3)
                word += (bit(rng) ? 1 : -1) * nb;
            else
                word = bit(rng) ? INT_MAX : INT_MIN;
            SolveOptions opt;
            opt.job = job_pick(rng);
            opt.transc = bit(rng);
            opt.irstep = steps(rng);
            const bool accepts = whole_check_accepts(run.n, run.value, index, run.keep, opt);
            const SolveOutcome out = guarded_solve(run.n, run.value, index, run.keep, b, opt);
            const std::string what = "trial " + std::to_string(t) + (child ? " child word" : " record word") + " job " +
                                     std::to_string(opt.job) + " transc " + std::to_string(opt.transc);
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
