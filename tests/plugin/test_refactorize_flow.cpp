// Factorize on the refactorization path: path choice with RePivot, the
// retry after an enlargement, the fall-back to a new analysis, faults.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "flow_fixture.h"
#include "platform/fp_guard.h"

namespace {

using namespace zek::test;
using yb62::test::Triplets;

// New values on the same pattern, as a Newton step would bring.
void perturb(Triplets& m, int step) {
    for (std::size_t k = 0; k < m.value.size(); ++k) m.value[k] *= 1.0 + 0.2 * std::sin(0.7 * k + step);
}

TEST_F(Flow, TheSecondFactorizeRefactorizesWithTheNewValues) {
    create(yb62::test::random_sparse(100, 1, 1));
    ASSERT_EQ(factorize(), 0);
    perturb(a, 1);
    ASSERT_EQ(factorize(), 0);
    const Statistics s = statistics();
    EXPECT_EQ(s.analyses, 1);
    EXPECT_EQ(s.factorizations, 2);
    EXPECT_EQ(s.package_calls, 2);
    int32_t rank = -1;
    EXPECT_EQ(extended->GetRank(&rank), 0);
    EXPECT_EQ(rank, a.rows);
    EXPECT_LT(solve_backward_error(false), 1e-14) << "the factors are those of the new values";
    EXPECT_LT(solve_backward_error(true), 1e-14);
}

TEST_F(Flow, RePivotTwoAlternatesTwoRefactorizationsWithAnAnalysis) {
    set("RePivot", 2);
    create(yb62::test::random_sparse(80, 2, 5));
    std::string paths;
    int32_t analyses = 0;
    for (int step = 0; step < 5; ++step) {
        perturb(a, step);
        ASSERT_EQ(factorize(), 0) << step;
        const Statistics s = statistics();
        paths += s.analyses > analyses ? "AD," : "BD,";
        analyses = s.analyses;
        EXPECT_EQ(s.factorizations, step + 1);
        EXPECT_LT(solve_backward_error(false), 1e-12) << step;  // prior pivot order, new values
    }
    EXPECT_EQ(paths, "AD,BD,BD,AD,BD,");
    // ForceRePivot makes the next one an analysis whatever the count.
    EXPECT_EQ(extended->ForceRePivot(), 0);
    ASSERT_EQ(factorize(), 0);
    EXPECT_EQ(statistics().analyses, analyses + 1);
}

TEST_F(Flow, AZeroPriorPivotFallsBackToANewAnalysisInTheSameCall) {
    set("PrintLevel", 1);
    // The first values make the diagonal the pivots (the off-diagonal
    // entries fail the threshold test); the second put zeros there.
    create(triplets(2, {{1, 1, 10.0}, {1, 2, 0.01}, {2, 1, 0.01}, {2, 2, 10.0}}));
    ASSERT_EQ(factorize(), 0);
    const Statistics first = statistics();
    a.value = {0.0, 1.0, 2.0, 0.0};
    handler.clear();
    ASSERT_EQ(factorize(), 0);
    EXPECT_EQ(messages_with("WARNING: YB62BD encountered a zero pivot - forcing rePivot\n"), 1) << handler.all();
    const Statistics s = statistics();
    EXPECT_EQ(s.analyses, 2);
    EXPECT_EQ(s.factorizations, 2);
    EXPECT_EQ(s.package_calls, first.package_calls + 2) << "one refactorization, one analysis";
    EXPECT_LT(solve_backward_error(false), 1e-15);
    EXPECT_LT(solve_backward_error(true), 1e-15);
}

TEST_F(Flow, ARefactorizationThatEndsSingularSucceedsWithTheWarning) {
    set("PrintLevel", 2);
    // Lower triangular: three 1 x 1 blocks; the second values zero one.
    create(triplets(3, {{1, 1, 2.0}, {2, 1, 1.0}, {2, 2, 3.0}, {3, 2, 1.0}, {3, 3, 4.0}}));
    ASSERT_EQ(factorize(), 0);
    a.value = {2.0, 1.0, 0.0, 1.0, 4.0};
    handler.clear();
    EXPECT_EQ(factorize(), 0);
    ASSERT_GE(handler.writes.size(), 2u);
    EXPECT_EQ(handler.writes.back(), "WARNING: YB62BD found singular matrix.  Estimated rank 2\n");
    EXPECT_EQ(handler.writes[handler.writes.size() - 2][0], ' ') << "the package's own text comes first";
    int32_t rank = -1;
    EXPECT_EQ(extended->GetRank(&rank), 0);
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(statistics().analyses, 1);
}

TEST_F(Flow, ScaledRefactorizationsSolveTheNewValues) {
    set("ScaleMatrix", "Yes");
    Triplets m = yb62::test::random_sparse(60, 2, 11);
    for (std::size_t k = 0; k < m.value.size(); ++k) m.value[k] *= std::pow(10.0, (m.col[k] % 9) - 4);
    create(m);
    for (int step = 0; step < 3; ++step) {
        perturb(a, step);
        ASSERT_EQ(factorize(), 0);
        EXPECT_LT(solve_backward_error(false), 1e-12) << step;  // prior pivot order, new values
        EXPECT_LT(solve_backward_error(true), 1e-13) << step;
    }
    EXPECT_EQ(statistics().analyses, 1);
}

TEST_F(Flow, AFaultInARefactorizationKeepsTheFactorsUsableForTheNext) {
    set("PrintLevel", 1);
    create(triplets(2, {{1, 1, 10.0}, {1, 2, 0.01}, {2, 1, 0.01}, {2, 2, 10.0}}));
    ASSERT_EQ(factorize(), 0);
    // With the diagonal pivots the multiplier 1e300 / 1e-300 overflows.
    a.value = {1e-300, 1e300, 1e300, 1e-300};
    handler.clear();
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(factorize(), ZEK_FAILURE);
    ASSERT_FALSE(handler.writes.empty());
    EXPECT_EQ(handler.writes.back(), kRefactorFault);
    EXPECT_EQ(zek::platform::fp_control_word(), zek::platform::kFpExceptionMask);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(statistics().analyses, 1) << "no fall-back after a fault";
    // The abandoned call left the numerical factors half rewritten: neither
    // the rank nor a solve answers for them.
    int32_t rank = 0;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    EXPECT_EQ(rank, -1);
    std::vector<double> x;
    EXPECT_EQ(solve(std::vector<double>(2, 1.0), x, false), ZEK_FAILURE);
    EXPECT_EQ(capture_files(), 0);

    // The next Factorize refactorizes again on the kept pattern.
    a.value = {4.0, 0.5, -0.25, 3.0};
    ASSERT_EQ(factorize(), 0);
    const Statistics s = statistics();
    EXPECT_EQ(s.analyses, 1);
    EXPECT_EQ(s.factorizations, 2);
    EXPECT_LT(solve_backward_error(false), 1e-15);
}

}  // namespace
