// What an LA system holds after a Factorize that did not succeed.
//
// After a successful Factorize a second one fails: non-finite values, a
// trapped fault in the refactorization, a matrix the analysis finds
// singular.  Whatever the path, the object then holds no factors the host
// can use: GetRank, GetFlopCount, Solve and SolveTranspose all refuse with
// -15, and never solve with factors of other values.  The next Factorize
// with good values succeeds, by the refactorization path when the pivot
// order of the last analysis is still intact.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugin/flow_fixture.h"

namespace zek::test {
namespace {

using yb62::test::Triplets;

struct FailedCase {
    const char* name;
    std::function<Triplets()> matrix;
    const char* scale;  // ScaleMatrix
    std::function<void(std::vector<double>&)> spoil;  // turns good values into the failing ones
    int32_t result;                                   // of the failing Factorize
    const char* message;                              // a piece of what the handler gets
    bool refactorizes_next;                           // the next good Factorize needs no analysis
};

Triplets grid() { return yb62::test::convection_diffusion_2d(6, 6, 3.0); }
Triplets two_by_two() { return triplets(2, {{1, 1, 10.0}, {1, 2, 0.01}, {2, 1, 0.01}, {2, 2, 10.0}}); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class AfterAFailedFactorize : public Flow, public testing::WithParamInterface<FailedCase> {};

TEST_P(AfterAFailedFactorize, NothingAnswersForTheOldFactors) {
    const FailedCase& c = GetParam();
    set("PrintLevel", 1);
    set("ScaleMatrix", c.scale);
    create(c.matrix());
    const std::vector<double> good = a.value;
    ASSERT_EQ(factorize(), 0);
    ASSERT_LT(solve_backward_error(false), 1e-12);

    c.spoil(a.value);
    handler.clear();
    EXPECT_EQ(factorize(), c.result);
    EXPECT_EQ(messages_with(c.message), 1) << handler.all();

    int32_t rank = 0, flops = 0;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    EXPECT_EQ(rank, -1);
    EXPECT_EQ(extended->GetFlopCount(&flops), ZEK_FAILURE);
    std::vector<double> x;
    const std::vector<double> b(static_cast<std::size_t>(a.rows), 1.0);
    EXPECT_EQ(solve(b, x, false), ZEK_FAILURE) << "solved with factors of other values";
    EXPECT_EQ(solve(b, x, true), ZEK_FAILURE) << "solved with factors of other values";
    EXPECT_EQ(statistics().solves, 1);
    EXPECT_EQ(capture_files(), 0);

    // Good values again.
    a.value = good;
    const int32_t analyses = statistics().analyses;
    ASSERT_EQ(factorize(), 0);
    EXPECT_EQ(statistics().analyses, c.refactorizes_next ? analyses : analyses + 1);
    EXPECT_EQ(extended->GetRank(&rank), 0);
    EXPECT_EQ(rank, a.rows);
    EXPECT_LT(solve_backward_error(false), 1e-12);
    EXPECT_LT(solve_backward_error(true), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, AfterAFailedFactorize,
    testing::Values(
        // A NaN on the refactorization path used to factorize "successfully".
        FailedCase{"NaNInARefactorization", grid, "No", [](std::vector<double>& v) { v[7] = kNaN; }, ZEK_FAILURE,
                   "ERROR: YB62 found a non-finite value in entry 8 of the matrix\n", true},
        FailedCase{"InfinityInARefactorization", grid, "No", [](std::vector<double>& v) { v[0] = -kInf; },
                   ZEK_FAILURE, "ERROR: YB62 found a non-finite value in entry 1 of the matrix\n", true},
        FailedCase{"NaNInAScaledRefactorization", grid, "Yes", [](std::vector<double>& v) { v[3] = kNaN; },
                   ZEK_FAILURE, "ERROR: YB62 found a non-finite value in entry 4 of the matrix\n", true},
        // The pivot 1e-300 makes the multiplier overflow: a trapped fault.
        FailedCase{"TrappedFaultInARefactorization", two_by_two, "No",
                   [](std::vector<double>& v) { v = {1e-300, 1e300, 1e300, 1e-300}; }, ZEK_FAILURE,
                   "Error: Floating point exception in YB62B", true},
        FailedCase{"TrappedFaultInAScaledRefactorization", two_by_two, "Yes",
                   [](std::vector<double>& v) { v = {1e-300, 1e300, 1e300, 1e-300}; }, ZEK_FAILURE,
                   "Error: Floating point exception in YB62B", true},
        // A zero pivot sends the refactorization to an analysis, which finds
        // the matrix singular (3).
        FailedCase{"SingularAfterAZeroPivot", two_by_two, "No", [](std::vector<double>& v) { v = {0, 0, 0, 1}; }, 3,
                   "WARNING: YB62AD found singular matrix.  Estimated rank 1\n", false}),
    [](const testing::TestParamInfo<FailedCase>& info) { return std::string(info.param.name); });

// The host's index arrays are referenced, not copied.  When the host moves
// entries between calls, the kept pattern no longer holds the matrix: the
// refactorization reports the moved entries (with their count) and the same
// call's analysis factorizes the matrix the host now gives.
TEST_F(Flow, MovedEntriesAreAnalysedAfresh) {
    // Tridiagonal and diagonally dominant: its factors have no fill, so an
    // entry moved away from the three diagonals lies outside their pattern.
    const int n = 30;
    Triplets t;
    t.rows = t.cols = n;
    for (int i = 1; i <= n; ++i) {
        t.row.push_back(i), t.col.push_back(i), t.value.push_back(4.0 + 0.01 * i);
        if (i > 1) t.row.push_back(i), t.col.push_back(i - 1), t.value.push_back(-1.0);
        if (i < n) t.row.push_back(i), t.col.push_back(i + 1), t.value.push_back(-1.5);
    }
    set("PrintLevel", 1);
    create(t);
    ASSERT_EQ(factorize(), 0);
    int moved = 0;
    for (std::size_t k = 0; k < a.value.size() && moved < 5; ++k) {
        if (a.row[k] == a.col[k] + 1 && a.col[k] % 5 == 1) {
            a.row[k] = a.col[k] + 12 <= n ? a.col[k] + 12 : a.col[k] - 12;  // seen through the reference
            ++moved;
        }
    }
    ASSERT_EQ(moved, 5);
    handler.clear();
    EXPECT_EQ(factorize(), 0);
    EXPECT_EQ(messages_with("WARNING: YB62BD found 5 out of range indices or different indices to original problem\n"),
              1)
        << handler.all();
    EXPECT_EQ(messages_with("forcing rePivot"), 1) << handler.all();
    EXPECT_EQ(statistics().analyses, 2) << "the same call analysed the new pattern";
    EXPECT_LT(solve_backward_error(false), 1e-12) << "the factors are those of the moved matrix";
    EXPECT_LT(solve_backward_error(true), 1e-12);
}

// A non-finite right-hand side is refused; the factors stay good.
TEST_F(Flow, ANonFiniteRightHandSideIsRefused) {
    set("PrintLevel", 1);
    set("ScaleMatrix", "Yes");
    create(yb62::test::convection_diffusion_2d(4, 4));
    ASSERT_EQ(factorize(), 0);
    for (const double bad : {kNaN, kInf, -kInf}) {
        for (bool transposed : {false, true}) {
            std::vector<double> b(static_cast<std::size_t>(a.rows), 1.0), x;
            b[5] = bad;
            handler.clear();
            EXPECT_EQ(solve(b, x, transposed), ZEK_FAILURE) << bad << " " << transposed;
            EXPECT_EQ(messages_with("ERROR: YB62CD found a non-finite value in entry 6 of the right-hand side\n"), 1)
                << handler.all();
        }
    }
    EXPECT_EQ(statistics().solves, 0);
    EXPECT_LT(solve_backward_error(false), 1e-13);
}

}  // namespace
}  // namespace zek::test

namespace zek::test {
namespace {

// A Factorize refused at once (no values) leaves no factors either.
TEST_F(Flow, AFactorizeWithoutValuesLeavesNoFactors) {
    create(yb62::test::convection_diffusion_2d(4, 4));
    ASSERT_EQ(factorize(), 0);
    EXPECT_EQ(system->Factorize(nullptr), ZEK_FAILURE);
    int32_t rank = 0;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    std::vector<double> x;
    EXPECT_EQ(solve(std::vector<double>(static_cast<std::size_t>(a.rows), 1.0), x, false), ZEK_FAILURE);
    // The pivot order is still there: the next Factorize refactorizes.
    ASSERT_EQ(factorize(), 0);
    EXPECT_EQ(statistics().analyses, 1);
    EXPECT_LT(solve_backward_error(false), 1e-13);
}

}  // namespace
}  // namespace zek::test
