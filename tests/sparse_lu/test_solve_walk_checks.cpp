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

#include "sparse_lu/element_walk.h"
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

// all_in_range against its definition, lo <= v <= hi, for every length up to
// past three groups of four and a bad word at every position: just outside
// either end, and the extremes of 32 bits.
TEST(SolveWalkChecks, RangeCheckFindsOneBadWordAnywhere) {
    struct Range {
        std::int32_t lo, hi;
    };
    const Range ranges[] = {{1, 1}, {1, 18}, {0, 5}, {-3, 4}, {1, INT_MAX - 1}, {INT_MIN + 1, -1}};
    for (const Range& r : ranges) {
        const std::int32_t bad[] = {r.lo - 1, r.hi + 1, INT_MIN, INT_MAX};
        for (int m = 1; m <= 13; ++m) {
            std::vector<std::int32_t> v(static_cast<std::size_t>(m));
            for (int k = 0; k < m; ++k)
                v[static_cast<std::size_t>(k)] = k % 3 == 0 ? r.lo : (k % 3 == 1 ? r.hi : r.lo + (r.hi - r.lo) / 2);
            EXPECT_TRUE(yb62::all_in_range(v.data(), m, r.lo, r.hi)) << "length " << m;
            for (int j = 0; j < m; ++j) {
                for (const std::int32_t x : bad) {
                    if (x >= r.lo && x <= r.hi) continue;  // wrapped into the range: not a bad word
                    std::vector<std::int32_t> d = v;
                    d[static_cast<std::size_t>(j)] = x;
                    EXPECT_FALSE(yb62::all_in_range(d.data(), m, r.lo, r.hi))
                        << "range " << r.lo << ".." << r.hi << " length " << m << " word " << j << " = " << x;
                }
            }
        }
    }
}

// The walk's tests of a record's lists against check_lu_element's own
// definitions: row and column indices in 1..nb, children codes in 1..3*nb
// naming an element before element k.  Every list length up to past three
// groups of four (short lists are read as the last four words of the
// record, with the words before the list masked out), a bad word at every
// position, values at and around the edges of the three windows of codes,
// the first element (no earlier one to name) and the last, and the four
// words before the list set to codes that would fail, which must not count.
TEST(SolveWalkChecks, ListTestsMatchTheirDefinitionAtEveryLengthAndPosition) {
    for (const int nb : {1, 2, 5, 13, 1000}) {
        const yb62::element_walk::ListCheck lists(nb);
        for (const int k : {1, 2, nb / 2 + 1, nb}) {
            if (k < 1 || k > nb) continue;
            auto child_ok = [&](std::int64_t c) {
                return c >= 1 && c <= 3 * std::int64_t(nb) &&
                       yb62::child_element(static_cast<std::int32_t>(c), nb) <= k - 1;
            };
            std::vector<std::int64_t> probes = {0, 1, -1, INT_MIN, INT_MAX};
            for (int w = 0; w < 3; ++w)
                for (const int d : {0, 1, k - 1, k, k + 1, nb, nb + 1}) probes.push_back(std::int64_t(w) * nb + d);
            std::vector<std::int32_t> good_children;
            for (int c = 1; c <= 3 * nb && good_children.size() < 3; ++c)
                if (child_ok(c)) good_children.push_back(c);
            for (int m = 0; m <= 13; ++m) {
                // Four words before the list that are bad as indices and as codes.
                std::vector<std::int32_t> words = {0, INT_MIN, 3 * nb + 1, -5};
                words.resize(static_cast<std::size_t>(4 + m), 0);
                std::int32_t* list = words.data() + 4;
                for (int j = 0; j < m; ++j) list[j] = 1 + (j * 7) % nb;
                EXPECT_TRUE(lists.indices(list, m)) << "nb " << nb << " length " << m;
                if (!good_children.empty()) {
                    for (int j = 0; j < m; ++j)
                        list[j] = good_children[static_cast<std::size_t>(j) % good_children.size()];
                    EXPECT_TRUE(lists.children(list, m, k)) << "nb " << nb << " k " << k << " length " << m;
                } else if (m > 0) {
                    for (int j = 0; j < m; ++j) list[j] = 1;
                    EXPECT_FALSE(lists.children(list, m, k)) << "k " << k << ": no earlier element to name";
                    continue;
                }
                for (int j = 0; j < m; ++j) {
                    for (const std::int64_t v : probes) {
                        if (v < INT_MIN || v > INT_MAX) continue;
                        std::vector<std::int32_t> d = words;
                        std::int32_t* dl = d.data() + 4;
                        for (int i = 0; i < m; ++i) dl[i] = 1 + (i * 7) % nb;
                        dl[j] = static_cast<std::int32_t>(v);
                        EXPECT_EQ(lists.indices(dl, m), v >= 1 && v <= nb)
                            << "nb " << nb << " length " << m << " index " << j << " = " << v;
                        for (int i = 0; i < m; ++i)
                            dl[i] = good_children[static_cast<std::size_t>(i) % good_children.size()];
                        dl[j] = static_cast<std::int32_t>(v);
                        EXPECT_EQ(lists.children(dl, m, k), child_ok(v))
                            << "nb " << nb << " k " << k << " length " << m << " code " << j << " = " << v;
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

// One word of the regions above the LU pattern changed, at every position:
// the permutations, the block ranges, the singletons' pointers and the
// off-diagonal part.  YB62CD must reject exactly the words that break the
// layout's rules (entries of a permutation in 1..N, block ranges from 1 to
// N+1 strictly increasing, a singleton's pointer inside the LU values,
// off-diagonal row pointers from 1 to NZOFF+1 not decreasing, columns in
// 1..N) on every path, and leave X alone.  Eleven blocks, so that the
// passes over the blocks end part-way through a group of four.
TEST(SolveWalkChecks, RejectEveryBrokenWordAboveTheLuPattern) {
    yb62::test::ScrambledBlockMatrix s =
        yb62::test::scrambled_block_triangular({1, 1, 2, 1, 3, 1, 1, 4, 1, 1, 2}, 0.6, 0.4, 17);
    s.recipe.element_pivots = {1, 2};
    const BuiltFactors f = yb62::test::build_factors(s.m, s.recipe);
    yb62::FactorLayout lay;
    std::vector<std::int32_t> intact = f.index;
    ASSERT_TRUE(yb62::read_factor_layout(yb62::IVec(intact.data(), f.lindex()),
                                         yb62::IVec(const_cast<std::int32_t*>(f.keep), 20), f.n, f.lvalue(), f.lindex(),
                                         yb62::LayoutScope::Full, lay));
    ASSERT_EQ(lay.nblks, 11);
    ASSERT_GT(lay.nzoff, 4);
    const int n = f.n;
    const std::int64_t room = lay.k2 - lay.x0() + 1;  // LU value words
    struct Damage {
        std::int64_t pos;
        std::int32_t value;
        bool valid;  // whether the layout's rules still hold
    };
    std::vector<Damage> table;
    const yb62::IVec iv(intact.data(), f.lindex());
    for (std::int64_t p = lay.top.col_perm; p < lay.top.col_perm + 2 * n; ++p)
        for (const std::int32_t v : {0, n + 1, INT_MIN, INT_MAX, 1, n}) table.push_back({p, v, v >= 1 && v <= n});
    const std::int64_t br = lay.top.block_range;
    for (std::int64_t b = 0; b <= lay.nblks; ++b) {
        const std::int32_t prev = b > 0 ? iv(br + b - 1) : 0, next = b < lay.nblks ? iv(br + b + 1) : n + 2;
        for (const std::int32_t v : {prev, next, INT_MIN, INT_MAX}) {
            const bool ends_ok = b == 0 ? v == 1 : (b == lay.nblks ? v == n + 1 : true);
            table.push_back({br + b, v, ends_ok && v > prev && v < next});
        }
    }
    for (std::int64_t b = 0; b < lay.nblks; ++b) {
        if (iv(br + b + 1) - iv(br + b) != 1) continue;
        const std::int64_t r = room;
        for (const std::int64_t v :
             {std::int64_t(0), r, r + 1, std::int64_t(INT_MIN), std::int64_t(INT_MAX), std::int64_t(1)})
            table.push_back({lay.top.block_ptr + b, std::int32_t(v), v >= 1 && v <= r});
    }
    const std::int64_t op = lay.top.offdiag_rowptr;
    for (std::int64_t i = 0; i <= n; ++i) {
        const std::int32_t prev = i > 0 ? iv(op + i - 1) : 1, next = i < n ? iv(op + i + 1) : lay.nzoff + 1;
        for (const std::int32_t v : {prev - 1, next + 1, prev, next}) {
            const bool ends_ok = i == 0 ? v == 1 : (i == n ? v == lay.nzoff + 1 : true);
            table.push_back({op + i, v, ends_ok && v >= prev && v <= next});
        }
    }
    for (std::int64_t p = lay.offdiag_colind(); p < lay.offdiag_colind() + lay.nzoff; ++p)
        for (const std::int32_t v : {0, n + 1, INT_MIN, 1, n}) table.push_back({p, v, v >= 1 && v <= n});

    const std::vector<double> b(static_cast<std::size_t>(n), 1.0);
    int rejected = 0;
    for (const Damage& d : table) {
        std::vector<std::int32_t> index = intact;
        index[static_cast<std::size_t>(d.pos - 1)] = d.value;
        for (int job = 0; job <= 2; ++job) {
            for (int transc = 0; transc <= 1; ++transc) {
                SolveOptions opt;
                opt.job = job;
                opt.transc = transc;
                const SolveOutcome out = guarded_solve(n, f.value, index, f.keep, b, opt);
                const std::string what = "word " + std::to_string(d.pos) + " = " + std::to_string(d.value) + " job " +
                                         std::to_string(job) + " transc " + std::to_string(transc);
                // A word that keeps the rules may still make other factors
                // (another permutation, say): only the rejection is decided.
                EXPECT_EQ(out.info1 == -7, !d.valid) << what << ": INFO(1) = " << out.info1;
                if (out.info1 == -7) {
                    EXPECT_TRUE(out.x_untouched) << what;
                }
                EXPECT_TRUE(out.guards_intact) << what;
                if (HasFailure()) return;
            }
        }
        rejected += d.valid ? 0 : 1;
    }
    EXPECT_GT(rejected, 100);
}

}  // namespace
