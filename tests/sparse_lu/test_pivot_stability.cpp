// The stability check of YB62BD (ICNTL(10) = 1): the smallest pivot ratio
// and the growth it reports, the warning 16 it raises when a reused pivot
// has become tiny against its column, and that it changes nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sparse_lu/yb62.h"
#include "support/captured_unit.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace yb62::test {
namespace {

constexpr int kStale = 16;

bool stale(const PackageRun& r) { return r.info[0] >= 0 && (r.info[0] / kStale) % 2 == 1; }

// Row and column (of the factorized matrix) of pivot position k.
int pivot_row(const PackageRun& r, int k) { return r.index.at(std::size_t(r.keep[4]) - r.n - 7 + k - 1); }
int pivot_col(const PackageRun& r, int k) { return r.index.at(std::size_t(r.keep[4]) - 2 * r.n - 7 + k - 1); }

Triplets dense2(double a, double b, double c, double d) {
    Triplets t;
    t.rows = t.cols = 2;
    t.row = {1, 2, 1, 2};
    t.col = {1, 1, 2, 2};
    t.value = {a, c, b, d};
    return t;
}

double solve_backward_error(PackageRun& r, const Triplets& a) {
    const std::vector<double> b = multiply(a, std::vector<double>(a.rows, 1.0));
    std::vector<double> x;
    EXPECT_EQ(solve(r, b, x), 0);
    return backward_error(a, x, b);
}

// [a b; c d] after an analysis of [4 1; 1 4], whose pivot order is (1,1)
// then (2,2): the first pivot's column is (a, c), its ratio |a|/max(|a|,|c|);
// the second pivot d - cb/a stands alone in its column.  Growth:
// max(|a|, |b|, |c|, |d - cb/a|) / max(|a|, |b|, |c|, |d|).  The warning
// needs a ratio below the threshold t and a growth above 1/(2t); t is CNTL(4)
// when positive, else min(1e-2, CNTL(1)/10).
struct TwoByTwo {
    double a, b, c, d, cntl4, cntl1;
    double ratio, growth;
    int below;
    bool warn;
};
const TwoByTwo kTwoByTwo[] = {
    {4, 1, 1, 4, 0.0, 0.1, 1.0, 1.0, 0, false},
    {1, 2, 3, -4, 0.0, 0.1, 1.0 / 3, 2.5, 0, false},
    {1, 2, 3, -4, 0.5, 0.1, 1.0 / 3, 2.5, 1, true},        // a threshold of the caller's
    {1, 2, 3, -4, 0.2, 0.1, 1.0 / 3, 2.5, 0, false},       // 1/3 is not below it
    {1, 2, 3, -4, 0.4, 0.1, 1.0 / 3, 2.5, 1, true},        // growth 2.5 is above 1/(2 0.4)
    {1, 0.5, 3, -4, 0.34, 0.1, 1.0 / 3, 1.375, 1, false},  // growth 5.5/4 is not above 1/(2 0.34)
    {1, 2, 3, -4, -1.0, 0.1, 1.0 / 3, 2.5, 0, false},      // <= 0: the built-in one
    {1e-6, 1, 1, 1, 0.0, 0.1, 1e-6, 999999, 1, true},      // stale
    {-1e-6, 1, 1, 1, 0.0, 0.1, 1e-6, 1000001, 1, true},
    {1e-6, 1, 1, 1, 0.0, 0.0, 1e-6, 999999, 0, false},  // CNTL(1) = 0 asks for no stability
    {1e-6, 0, 1, 1, 0.0, 0.1, 1e-6, 1.0, 1, false},     // a tiny pivot with nothing to spread
};

TEST(PivotStability, TwoByTwoRatioGrowthAndWarningAsComputedByHand) {
    for (const TwoByTwo& t : kTwoByTwo) {
        SCOPED_TRACE(testing::Message() << t.a << " " << t.b << " " << t.c << " " << t.d << " cntl4 " << t.cntl4
                                        << " cntl1 " << t.cntl1);
        PackageRun r;
        r.icntl[3] = 0;  // one block
        ASSERT_EQ(analyse_factorize(r, dense2(4, 1, 1, 4)), 0);
        ASSERT_EQ(pivot_row(r, 1), 1);
        ASSERT_EQ(pivot_col(r, 1), 1);
        r.icntl[9] = 1;
        r.cntl[3] = t.cntl4;
        r.cntl[0] = t.cntl1;
        ASSERT_GE(refactorize(r, dense2(t.a, t.b, t.c, t.d)), 0);
        EXPECT_NEAR(r.rinfo[8], t.ratio, 1e-15 * t.ratio);
        EXPECT_NEAR(r.rinfo[9], t.growth, 1e-9 * t.growth);
        EXPECT_EQ(r.info[24], t.below);
        EXPECT_EQ(r.info[25], 1);
        EXPECT_EQ(stale(r), t.warn);
        EXPECT_EQ(r.info[0], t.warn ? kStale : 0);
    }
}

// A triangular matrix is all 1-by-1 blocks: no ratio below 1, no growth,
// whatever the values.
TEST(PivotStability, OneByOneBlocksOnlyHaveNothingToReport) {
    Triplets t;
    t.rows = t.cols = 3;
    t.row = {1, 1, 2, 2, 3};
    t.col = {1, 3, 2, 3, 3};
    t.value = {1, 5, 2, 7, 3};
    PackageRun r;
    ASSERT_EQ(analyse_factorize(r, t), 0);
    r.icntl[9] = 1;
    t.value = {1e-9, 5e9, 2, -7e9, 1e-12};
    ASSERT_EQ(refactorize(r, t), 0);
    EXPECT_EQ(r.info[8], 3) << "three blocks";
    EXPECT_EQ(r.rinfo[8], 1.0);
    EXPECT_EQ(r.rinfo[9], 1.0);
    EXPECT_EQ(r.info[24], 0);
    EXPECT_EQ(r.info[25], 0);
}

// With the same values the replay meets the threshold test of the analysis
// again: every pivot ratio is at least CNTL(1) (up to the rounding of the
// division by the pivot).
TEST(PivotStability, UnchangedValuesPassTheAnalysisThresholdAgain) {
    std::vector<std::pair<std::string, Triplets>> cases = {
        {"flowsheet", flowsheet(40, 6, 8, 3)},
        {"random", random_sparse(300, 3, 7, false)},
    };
    if (have_real_matrices())
        for (const char* f : {"west0479.mtx", "fs_183_1.mtx", "gre_1107.mtx", "lns_3937.mtx", "mahindas.mtx"})
            cases.emplace_back(f, load_real_matrix(f));
    for (const auto& [name, a] : cases) {
        for (double u : {0.1, 0.5}) {
            SCOPED_TRACE(name + " u " + std::to_string(u));
            PackageRun r;
            r.cntl[0] = u;
            const int st = analyse_factorize(r, a);
            ASSERT_GE(st, 0);
            if ((st / 4) % 2 == 1) continue;  // singular: no claim on the remainder
            r.icntl[9] = 1;
            ASSERT_GE(refactorize(r, a), 0);
            EXPECT_GE(r.rinfo[8], u * (1 - 1e-13));
            EXPECT_LE(r.rinfo[8], 1.0);
            EXPECT_EQ(r.info[24], 0);
            EXPECT_FALSE(stale(r));
            EXPECT_GE(r.info[25], 1);
            EXPECT_LE(r.info[25], a.rows);
            EXPECT_GT(r.rinfo[9], 0.0);
        }
    }
}

// The first pivot's entry of a convection-diffusion matrix decays step by
// step until the pivot is 1e-12 of its column.  Being the first pivot, its
// column in the front is the matrix column itself, so its ratio is known.
TEST(PivotStability, ADecayingPivotIsReportedAndANewAnalysisRepairsIt) {
    const Triplets a0 = convection_diffusion_2d(20, 20, 1.0);
    PackageRun on, off;
    on.icntl[3] = off.icntl[3] = 0;  // one block: pivot 1 is the block's first
    ASSERT_EQ(analyse_factorize(on, a0), 0);
    ASSERT_EQ(analyse_factorize(off, a0), 0);
    on.icntl[9] = 1;
    const int r1 = pivot_row(on, 1), c1 = pivot_col(on, 1);
    std::size_t at = 0;
    double others = 0;  // largest other entry of the pivot's column
    for (std::size_t k = 0; k < a0.value.size(); ++k) {
        if (a0.col[k] != c1) continue;
        if (a0.row[k] == r1)
            at = k;
        else
            others = std::max(others, std::fabs(a0.value[k]));
    }
    const double target = 1e-12 * others / std::fabs(a0.value[at]);  // final scale of the entry
    Triplets a = a0;
    const int steps = 4;
    for (int s = 1; s <= steps; ++s) {
        SCOPED_TRACE(s);
        a.value[at] = a0.value[at] * std::pow(target, double(s) / steps);
        ASSERT_GE(refactorize(on, a), 0);
        ASSERT_GE(refactorize(off, a), 0);
        const double expected = std::min(1.0, std::fabs(a.value[at]) / others);
        EXPECT_LE(on.rinfo[8], expected * (1 + 1e-12));
        // The check looks and changes nothing: same factors, bit for bit.
        ASSERT_EQ(on.keep[0], off.keep[0]);
        ASSERT_EQ(on.keep[2], off.keep[2]);
        EXPECT_EQ(0, std::memcmp(on.value.data() + on.keep[0] - 1, off.value.data() + off.keep[0] - 1,
                                 sizeof(double) * (on.keep[1] - on.keep[0] + 1)));
        EXPECT_EQ(0, std::memcmp(on.index.data() + on.keep[2] - 1, off.index.data() + off.keep[2] - 1,
                                 sizeof(int) * (on.keep[4] - on.keep[2] + 1)));
        EXPECT_FALSE(stale(off));
        for (int k : {25, 26}) EXPECT_EQ(off.info[k - 1], 0) << k;
        for (int k : {9, 10}) EXPECT_EQ(off.rinfo[k - 1], 0.0) << k;
    }
    EXPECT_NEAR(on.rinfo[8], 1e-12, 1e-20);
    EXPECT_EQ(on.info[25], 1);
    EXPECT_GE(on.info[24], 1);
    EXPECT_GT(on.rinfo[9], 1e9) << "the tiny pivot's multipliers spread over the Schur complement";
    EXPECT_TRUE(stale(on));
    EXPECT_EQ(off.info[0], 0) << "without the check the stale factors pass as a success";
    EXPECT_GT(solve_backward_error(on, a), 1e-10) << "the stale factors are indeed poor";
    // A new analysis of the same values.
    ASSERT_EQ(analyse_factorize(on, a), 0);
    EXPECT_LT(solve_backward_error(on, a), 1e-14);
    ASSERT_GE(refactorize(on, a), 0);
    EXPECT_FALSE(stale(on));
    EXPECT_GE(on.rinfo[8], 0.1 * (1 - 1e-13));
}

// Mild Newton-like steps (values times 1 + 1 % r): no warning, and factors
// and statistics exactly those of a run without the check.
TEST(PivotStability, MildStepsRaiseNoWarningAndChangeNothing) {
    std::vector<std::pair<std::string, Triplets>> cases = {
        {"cd2d", convection_diffusion_2d(30, 30, 2.0)},
        {"flowsheet", flowsheet(60, 8, 12, 5)},
        {"circuit", gen::circuit_network(600, 20, 2)},
    };
    if (have_real_matrices())
        for (const char* f : {"sherman3.mtx", "orsreg_1.mtx", "rdb1250.mtx", "steam2.mtx"})
            cases.emplace_back(f, load_real_matrix(f));
    for (const auto& [name, a0] : cases) {
        SCOPED_TRACE(name);
        PackageRun on, off;
        ASSERT_GE(analyse_factorize(on, a0), 0);
        ASSERT_GE(analyse_factorize(off, a0), 0);
        on.icntl[9] = 1;
        Triplets a = a0;
        for (int s = 1; s <= 3; ++s) {
            for (std::size_t k = 0; k < a.value.size(); ++k) a.value[k] *= 1.0 + 0.01 * std::sin(1.3 * k + s);
            ASSERT_GE(refactorize(on, a), 0) << s;
            ASSERT_GE(refactorize(off, a), 0) << s;
            EXPECT_FALSE(stale(on)) << s;
            EXPECT_GE(on.rinfo[8], 1e-3) << s;
            for (int k = 1; k <= 40; ++k) {
                if (k != 25 && k != 26) {
                    EXPECT_EQ(on.info[k - 1], off.info[k - 1]) << "INFO(" << k << ")";
                }
            }
            for (int k = 1; k <= 20; ++k) {
                if (k != 9 && k != 10) {
                    EXPECT_EQ(on.rinfo[k - 1], off.rinfo[k - 1]) << "RINFO(" << k << ")";
                }
            }
            for (int k = 1; k <= 5; ++k) ASSERT_EQ(on.keep[k - 1], off.keep[k - 1]);
            EXPECT_EQ(0, std::memcmp(on.value.data() + on.keep[0] - 1, off.value.data() + off.keep[0] - 1,
                                     sizeof(double) * (on.keep[1] - on.keep[0] + 1)));
            EXPECT_EQ(0, std::memcmp(on.index.data() + on.keep[2] - 1, off.index.data() + off.keep[2] - 1,
                                     sizeof(int) * (on.keep[4] - on.keep[2] + 1)));
        }
    }
}

// What the check reports, computed from its definition over the factors as
// stored: per pivot k of a block of order > 1, l_k the largest |L(i,k)|, the
// ratio 1 / max(1, l_k), the growth max(|U| of the block, |U(k,k)| l_k) over
// the largest |entry| of the matrix in those blocks.
struct Expected {
    double ratio = 1.0, growth = 1.0;
    int below = 0, worst = 0;
};

Expected expected_from_factors(const DenseFactors& f, const DenseMatrix& m, double threshold) {
    Expected e;
    double max_mult = 1.0, factor_max = 0.0, matrix_max = 0.0;
    for (std::size_t b = 0; b + 1 < f.block_first.size(); ++b) {
        const int k1 = f.block_first[b], k2 = f.block_first[b + 1];
        if (k2 - k1 < 2) continue;
        for (int j = k1; j < k2; ++j) {
            for (int i = k1; i < k2; ++i) {
                matrix_max = std::max(matrix_max, std::fabs(m(f.row_order[i - 1], f.col_order[j - 1])));
                if (i <= j) factor_max = std::max(factor_max, std::fabs(f.U(i, j)));
            }
        }
        for (int k = k1; k < k2; ++k) {
            double l = 0.0;
            for (int i = k + 1; i < k2; ++i) l = std::max(l, std::fabs(f.L(i, k)));
            factor_max = std::max(factor_max, std::fabs(f.U(k, k)) * l);
            const double lm = std::max(l, 1.0);
            if (lm > 1.0 / threshold) ++e.below;
            if (e.worst == 0 || lm > max_mult) {
                max_mult = lm;
                e.worst = k;
            }
        }
    }
    e.ratio = 1.0 / max_mult;
    if (e.worst > 0) e.growth = factor_max / matrix_max;
    return e;
}

// Every shape of LU element the replay notes in its own way: one, two and
// more pivots, pivot columns shorter and longer than the cut-over to the
// notes of the elimination, with and without L rows and U columns.  The
// reported figures are exactly those of the definition over the stored
// factors: after steps that make the kept pivots drift (multipliers above
// 1), and with one entry of a larger block made huge, entry by entry along
// the matrix, so that the largest factor entry lies in the U part or the
// pivot column of elements of every kind in turn.
TEST(PivotStability, ReportsExactlyWhatTheStoredFactorsHold) {
    std::vector<std::pair<std::string, Triplets>> cases = {
        {"flowsheet", flowsheet(60, 8, 12, 5)},          {"circuit", gen::circuit_network(600, 20, 2)},
        {"random", random_sparse(300, 3, 7, false)},     {"cd2d", convection_diffusion_2d(24, 24, 2.0)},
        {"cd3d", convection_diffusion_3d(7, 7, 7, 1.0)}, {"dense 5", random_sparse(5, 5, 3, false)},
        {"dense 40", random_sparse(40, 40, 4, false)},
    };
    if (have_real_matrices())
        for (const char* f : {"add20.mtx", "west0479.mtx", "rdb1250.mtx", "steam2.mtx", "gre_1107.mtx"})
            cases.emplace_back(f, load_real_matrix(f));
    const double threshold = 0.5;
    for (const auto& c : cases) {
        const std::string& name = c.first;
        const Triplets& a0 = c.second;
        PackageRun r;
        ASSERT_GE(analyse_factorize(r, a0), 0) << name;
        r.icntl[9] = 1;
        r.cntl[3] = threshold;
        auto check = [&](const Triplets& a, const std::string& what) {
            SCOPED_TRACE(name + " " + what);
            if (refactorize(r, a) < 0) return false;  // an exactly zero pivot
            DenseFactors f;
            std::string why;
            EXPECT_TRUE(read_dense_factors(r.n, r.keep, r.index.data(), r.lindex(), r.value.data(), r.lvalue(), f, why))
                << why;
            const Expected e = expected_from_factors(f, to_dense(a), threshold);
            EXPECT_EQ(r.rinfo[8], e.ratio);
            EXPECT_EQ(r.rinfo[9], e.growth);
            EXPECT_EQ(r.info[24], e.below);
            EXPECT_EQ(r.info[25], e.worst);
            return true;
        };
        Triplets a = a0;
        for (int s = 1; s <= 3; ++s) {
            for (std::size_t k = 0; k < a.value.size(); ++k) a.value[k] *= 1.0 + 0.4 * std::sin(0.7 * k + s);
            if (!check(a, "step " + std::to_string(s))) break;
        }
        // The entries inside blocks of order > 1, in pivot positions.
        DenseFactors f;
        std::string why;
        ASSERT_TRUE(read_dense_factors(r.n, r.keep, r.index.data(), r.lindex(), r.value.data(), r.lvalue(), f, why));
        std::vector<int> block(std::size_t(r.n) + 1), pos_of_row(block.size()), pos_of_col(block.size());
        for (std::size_t b = 0; b + 1 < f.block_first.size(); ++b)
            for (int k = f.block_first[b]; k < f.block_first[b + 1]; ++k)
                block[k] = f.block_first[b + 1] - f.block_first[b] > 1 ? int(b) + 1 : 0;
        for (int k = 1; k <= r.n; ++k) {
            pos_of_row[f.row_order[k - 1]] = k;
            pos_of_col[f.col_order[k - 1]] = k;
        }
        std::vector<std::size_t> inside;
        for (std::size_t q = 0; q < a.value.size(); ++q) {
            const int i = pos_of_row[a.row[q]], j = pos_of_col[a.col[q]];
            if (block[i] != 0 && block[i] == block[j]) inside.push_back(q);
        }
        const std::size_t spikes = std::min<std::size_t>(inside.size(), 24);
        for (std::size_t t = 0; t < spikes; ++t) {
            const std::size_t q = inside[t * inside.size() / spikes];
            Triplets b = a;
            b.value[q] *= 1e6;
            check(b, "entry " + std::to_string(q) + " x 1e6");
        }
    }
}

// The warning is printed on ICNTL(1) from print level 2, and combines with
// the other warnings of YB62BD.
TEST(PivotStability, TheWarningIsPrintedFromLevelTwoAndAddsToOtherWarnings) {
    for (int level : {1, 2}) {
        CapturedUnit unit(38);
        PackageRun r;
        r.icntl[3] = 0;
        ASSERT_EQ(analyse_factorize(r, dense2(4, 1, 1, 4)), 0);
        r.icntl[0] = 38;
        r.icntl[2] = level;
        r.icntl[9] = 1;
        Triplets t = dense2(1e-6, 1, 1, 1);
        t.row.push_back(2);  // a duplicate: warning 2 as well
        t.col.push_back(2);
        t.value.push_back(0.5);
        ASSERT_EQ(refactorize(r, t), 2 + kStale);
        const std::string text = unit.text();
        const std::string line = " YB62BD: pivot order stale.             1 pivots fail the stability test.\n";
        EXPECT_EQ(text.find(line) != std::string::npos, level >= 2) << text;
    }
}

}  // namespace
}  // namespace yb62::test
