// The stability check of YB62BD (ICNTL(10) = 1): the smallest pivot ratio
// and the growth it reports, the warning 16 it raises when a reused pivot
// has become tiny against its column, and that it changes nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sparse_lu/yb62.h"
#include "support/captured_unit.h"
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
// needs a ratio below the threshold t and a growth above 1/t; t is CNTL(4)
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
    {1, 2, 3, -4, 0.5, 0.1, 1.0 / 3, 2.5, 1, true},    // a threshold of the caller's
    {1, 2, 3, -4, 0.2, 0.1, 1.0 / 3, 2.5, 0, false},   // 1/3 is not below it
    {1, 2, 3, -4, 0.4, 0.1, 1.0 / 3, 2.5, 1, false},   // growth 2.5 is not above 1/0.4
    {1, 2, 3, -4, -1.0, 0.1, 1.0 / 3, 2.5, 0, false},  // <= 0: the built-in one
    {1e-6, 1, 1, 1, 0.0, 0.1, 1e-6, 999999, 1, true},  // stale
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
