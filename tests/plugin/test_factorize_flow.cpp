// Factorize on the analysis path through the interfaces: result codes,
// counters, messages, workspace enlargement, the floating-point guard, the
// scaling step and the capture of the package's printing.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "flow_fixture.h"
#include "platform/fp_guard.h"

namespace {

using namespace zek::test;
using yb62::test::Triplets;

// Each solve_backward_error call runs one solve, so the two calls, plain and transposed, bring the
// solve counter to 2. The single package call shows that no workspace retry took place.
TEST_F(Flow, FirstFactorizeMakesOnePackageCallAndTheFactorsSolve) {
    // Little fill: the default workspace (InitialFactor 5) is enough.
    create(yb62::test::random_sparse(100, 1, 1));
    ASSERT_EQ(factorize(), 0);
    const Statistics s = statistics();
    EXPECT_EQ(s.analyses, 1);
    EXPECT_EQ(s.factorizations, 1);
    EXPECT_EQ(s.package_calls, 1);
    // Both outputs start at -1, which neither check accepts, so a call that returned 0 without
    // writing its result would still fail the test.
    int32_t rank = -1, flops = -1;
    EXPECT_EQ(extended->GetRank(&rank), 0);
    EXPECT_EQ(rank, a.rows);
    EXPECT_EQ(extended->GetFlopCount(&flops), 0);
    EXPECT_GT(flops, 0);
    EXPECT_LT(solve_backward_error(false), 1e-14);
    EXPECT_LT(solve_backward_error(true), 1e-14);
    EXPECT_EQ(statistics().solves, 2);
    EXPECT_TRUE(handler.writes.empty()) << "PrintLevel 0 says nothing";
    EXPECT_EQ(capture_files(), 0) << "the capture file is removed after each call";

    // ForceRePivot leaves the object not factorized.
    EXPECT_EQ(extended->ForceRePivot(), 0);
    // The variable still holds a.rows from the successful query, so reading -1 afterwards proves
    // that the refusal overwrites the output.
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    EXPECT_EQ(rank, -1);
}

// One failing or warning matrix with the code Factorize must return. Each case expects its message
// exactly once and no usable factors afterwards, even where the code is a warning such as 15.
struct Outcome {
    const char* name;
    Triplets matrix;
    int32_t result;
    const char* message;  // a plug-in message the result comes with (PrintLevel 1)
};

class AnalysisOutcome : public Flow, public testing::WithParamInterface<Outcome> {};

// Runs one Outcome through create and a single Factorize. PrintLevel 1 is needed because the
// warnings are not sent at level 0, and the message count would then be 0.
TEST_P(AnalysisOutcome, ResultCodeAndWarning) {
    const Outcome& c = GetParam();
    set("PrintLevel", 1);
    create(c.matrix);
    EXPECT_EQ(factorize(), c.result);
    EXPECT_EQ(messages_with(c.message), 1) << handler.all();
    // Starting from 0 makes the -1 below evidence that the refused query wrote it.
    int32_t rank = 0;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE) << "not factorized";
    EXPECT_EQ(rank, -1);
    const Statistics s = statistics();
    EXPECT_EQ(s.analyses, 0);
    EXPECT_EQ(s.factorizations, 0);
    // package_calls counts attempts while analyses and factorizations count successes, so a failed
    // outcome shows 0, 0 and at least 1. The bound is open upwards because a workspace retry adds
    // calls.
    EXPECT_GE(s.package_calls, 1);
    EXPECT_EQ(capture_files(), 0);
}

// The results fall in three groups: 3 for a singular matrix, 15 for ignored or repeated entries,
// ZEK_FAILURE for sizes the package rejects. In OutOfRange, row 3 and column 0 both lie outside
// 1..2, giving the count 2; the two diagonal entries left would be a regular matrix, yet the
// result is still 15. In Duplicates, (2,2) appears twice and counts as one duplicate.
INSTANTIATE_TEST_SUITE_P(
    Flow, AnalysisOutcome,
    testing::Values(
        // Rows 2 and 3 are equal: rank 2.
        Outcome{"Singular",
                triplets(3, {{1, 1, 2.0}, {2, 2, 1.0}, {2, 3, 1.0}, {3, 2, 1.0}, {3, 3, 1.0}, {1, 2, 1.0}}), 3,
                "WARNING: YB62AD found singular matrix.  Estimated rank 2\n"},
        Outcome{"OutOfRange", triplets(2, {{1, 1, 1.0}, {2, 2, 1.0}, {3, 1, 1.0}, {1, 0, 1.0}}), 15,
                "WARNING: YB62AD found 2 out of range indices (ignored)\n"},
        Outcome{"Duplicates", triplets(2, {{1, 1, 1.0}, {2, 2, 1.0}, {2, 2, 1.0}}), 15,
                "WARNING: YB62AD found 1 duplicate entries\n"},
        // The package's own messages come through the relay.
        Outcome{"OrderZero", triplets(0, {{1, 1, 1.0}}), ZEK_FAILURE, " YB62AD: N less than one.\n"},
        Outcome{"NegativeOrder", triplets(-100, {{1, 1, 1.0}, {2, 2, 1.0}}), ZEK_FAILURE,
                " YB62AD: N less than one.\n"},
        Outcome{"NoEntries", triplets(2, {}), ZEK_FAILURE, " YB62AD: NE less than one.\n"}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

// All four entries are 1, so the rank is 1 and the result is 3. PrintLevel is left at its default
// here, which makes the return code the host's sole sign of the singularity.
TEST_F(Flow, TheSingularWarningIsOnlySentWhenPrintLevelAsks) {
    create(triplets(2, {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}}));
    EXPECT_EQ(factorize(), 3);
    EXPECT_TRUE(handler.writes.empty());
}

TEST_F(Flow, PackageTextIsRelayedLineByLineBeforeThePluginsOwnMessages) {
    set("PrintLevel", 2);
    set("InitialFactor", 2.0);
    create(yb62::test::convection_diffusion_2d(12, 12));
    ASSERT_EQ(factorize(), 0);
    // A retry yields at least two messages, the package's complaint and the plug-in's resize note,
    // so fewer would mean that the small InitialFactor forced no retry.
    ASSERT_GE(handler.writes.size(), 2u);
    // Every message is followed by EndMessage; relayed package lines start
    // with the package's blank and end their line.
    ASSERT_EQ(handler.events.size(), 2 * handler.writes.size());
    // Keeps the loop from passing when no package text was relayed at all.
    bool seen_package_line = false;
    for (std::size_t k = 0; k < handler.writes.size(); ++k) {
        // Messages and their ends alternate, so write k sits at events[2k] and its end at
        // events[2k + 1]; write 3, for example, is events 6 and 7.
        EXPECT_EQ(handler.events[2 * k + 1], "E");
        const std::string& w = handler.writes[k];
        EXPECT_EQ(w.back(), '\n') << w;
        if (w[0] == ' ') seen_package_line = true;
        // A resize message follows the package's complaint about that call.
        if (w.rfind("YB62AD: resized", 0) == 0) {
            // Stops the test before k - 1 wraps around for an unsigned k of 0.
            ASSERT_GT(k, 0u);
            const std::string& before = handler.writes[k - 1];
            // One complaint can lead to both an integer and a real resize, so the message before a
            // resize may itself be a resize.
            EXPECT_TRUE(before[0] == ' ' || before.rfind("YB62AD: resized", 0) == 0) << before << w;
        }
    }
    EXPECT_TRUE(seen_package_line);
    EXPECT_EQ(capture_files(), 0);
}

TEST_F(Flow, ASmallInitialWorkspaceGrowsUntilTheAnalysisSucceeds) {
    set("PrintLevel", 1);
    set("InitialFactor", 2.0);
    create(yb62::test::convection_diffusion_2d(20, 20));
    ASSERT_EQ(factorize(), 0);
    const Statistics s = statistics();
    EXPECT_EQ(s.analyses, 1);
    EXPECT_EQ(s.factorizations, 1);
    // Integer and real resizes are added together, since either array may be the one that was too
    // short.
    const int resized = messages_with("YB62AD: resized integer workspace to ") +
                        messages_with("YB62AD: resized real workspace to ");
    EXPECT_GE(resized, 1);
    EXPECT_GE(s.package_calls, 2);
    // One failed call may enlarge both arrays, so this is an upper bound, not an equality. Two
    // resizes after a single complaint need just 2 calls, while two separate complaints need 3.
    EXPECT_LE(s.package_calls, resized + 1) << "every retry follows a resize";
    // The lengths announced only grow.
    long last_integer = 0, last_real = 0;
    for (const std::string& w : handler.writes) {
        long length = 0;
        // sscanf returns 1 only when the whole literal prefix matched and a number followed, so
        // relayed package lines fall through both branches. The last lengths start at 0, which
        // lets the first announced length pass.
        if (std::sscanf(w.c_str(), "YB62AD: resized integer workspace to %ld", &length) == 1) {
            EXPECT_GT(length, last_integer);
            last_integer = length;
        } else if (std::sscanf(w.c_str(), "YB62AD: resized real workspace to %ld", &length) == 1) {
            EXPECT_GT(length, last_real);
            last_real = length;
        }
    }
    EXPECT_LT(solve_backward_error(false), 1e-13);
}

// With a growth factor of 0 the retries must still obtain longer arrays, or the loop would repeat
// the same failing call. At least two package calls are required so that a retry really happens.
TEST_F(Flow, GrowthFactorZeroStillEndsWithFactors) {
    set("InitialFactor", 2.0);
    set("GrowthFactor", 0.0);
    create(yb62::test::convection_diffusion_2d(8, 8));
    ASSERT_EQ(factorize(), 0);
    EXPECT_GE(statistics().package_calls, 2);
    EXPECT_TRUE(handler.writes.empty()) << "PrintLevel 0: no resize messages";
    EXPECT_LT(solve_backward_error(false), 1e-13);
}

// Two finite values at the same position whose sum overflows inside the
// package, which the guard traps.
Triplets with_invalid_sum(Triplets m) {
    // 1.5e308 + 1.5e308 = 3e308 exceeds the largest double, about 1.8e308, although each value
    // alone passes a finiteness check. The two entries go at the end, and the fault test relies on
    // that position to repair them.
    m.row.push_back(1), m.col.push_back(1), m.value.push_back(1.5e308);
    m.row.push_back(1), m.col.push_back(1), m.value.push_back(1.5e308);
    return m;
}

TEST_F(Flow, AFloatingPointFaultInTheAnalysisIsReportedAndTheThreadStateRestored) {
    set("PrintLevel", 2);
    const Triplets good = yb62::test::convection_diffusion_2d(4, 4);
    create(with_invalid_sum(good));
    // Puts the thread in a known state: no exception traps and no flags raised. The control word
    // is read after this, so the comparison covers the masks set here.
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    const uint32_t control = zek::platform::fp_control_word();
    EXPECT_EQ(factorize(), ZEK_FAILURE);
    EXPECT_EQ(zek::platform::fp_control_word(), control);
    // A flag left raised by the trapped overflow would show up in the host's own later
    // floating-point checks.
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    ASSERT_FALSE(handler.writes.empty());
    EXPECT_EQ(handler.writes.back(), kAnalysisFault);
    EXPECT_EQ(handler.events.back(), "E");
    int32_t rank = 0;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    EXPECT_EQ(capture_files(), 0) << "the abandoned call leaves no capture file";
    // The abandoned call is counted, and it is not retried.
    EXPECT_EQ(statistics().package_calls, 1);

    // The object and the process carry on: finite values factorize.
    a.value.back() = 1.0;
    // Repairs the second of the two appended values; the last one was replaced just above. The
    // positions stay, so (1,1) now occurs three times, which is two duplicates and the warning
    // code 15.
    a.value[a.value.size() - 2] = 1.0;
    handler.clear();
    EXPECT_EQ(factorize(), 15) << "the two added entries duplicate (1,1)";
    EXPECT_EQ(messages_with("WARNING: YB62AD found 2 duplicate entries\n"), 1) << handler.all();
}

// Index 5 in the zero-based array is reported as entry 6, because the message counts from 1. A
// package_calls of 0 shows that the check runs before the package is entered.
TEST_F(Flow, ANaNValueIsRefusedBeforeTheAnalysis) {
    Triplets m = yb62::test::convection_diffusion_2d(4, 4);
    m.value[5] = std::numeric_limits<double>::quiet_NaN();
    create(m);
    EXPECT_EQ(factorize(), ZEK_FAILURE);
    ASSERT_FALSE(handler.writes.empty());
    EXPECT_EQ(handler.writes.back(), "ERROR: YB62 found a non-finite value in entry 6 of the matrix\n");
    EXPECT_EQ(statistics().package_calls, 0);
    EXPECT_EQ(zek::platform::fp_control_word(), zek::platform::kFpExceptionMask);
}

// The message must be that of the finiteness check. A check placed after scaling would let the
// infinity into the logarithms and end in a floating-point fault instead.
TEST_F(Flow, AnInfiniteValueNeverReachesTheScalingStep) {
    set("ScaleMatrix", "Yes");
    Triplets m = yb62::test::convection_diffusion_2d(3, 3);
    m.value[0] = std::numeric_limits<double>::infinity();  // ln|inf| = inf, then inf - inf
    create(m);
    EXPECT_EQ(factorize(), ZEK_FAILURE);
    ASSERT_FALSE(handler.writes.empty());
    EXPECT_EQ(handler.writes.back(), "ERROR: YB62 found a non-finite value in entry 1 of the matrix\n");
    EXPECT_EQ(zek::platform::fp_control_word(), zek::platform::kFpExceptionMask);
}

// ---------------------------------------------------------------------------
// Solves

// Rows scaled over twelve orders of magnitude.
Triplets badly_scaled(int n) {
    Triplets m = yb62::test::random_sparse(n, 3, 2024);
    // The exponent runs from -6 to 6 with the row number: row 12 is multiplied by 1e6, row 13 by
    // 1e-6 and row 6 by 1. All entries of a row share one factor.
    for (std::size_t k = 0; k < m.value.size(); ++k) m.value[k] *= std::pow(10.0, (m.row[k] % 13) - 6);
    return m;
}

TEST_F(Flow, ScaledSolvesAnswerTheRightHandSideLastSet) {
    set("ScaleMatrix", "Yes");
    create(badly_scaled(60));
    ASSERT_EQ(factorize(), 0);
    for (bool transposed : {false, true}) {
        // The right-hand side is the matrix times a vector of ones, in the direction being solved,
        // so a solution of ones is known to exist.
        const std::vector<double> b = yb62::test::multiply(a, std::vector<double>(a.rows, 1.0), transposed);
        std::vector<double> first, second;
        ASSERT_EQ(solve(b, first, transposed), 0);
        ASSERT_EQ(solve_again(second, transposed), 0);  // no new SetRightHandSide
        EXPECT_LT(yb62::test::backward_error(a, first, b, transposed), 1e-13) << transposed;
        // Exact equality is intended. If the solve scaled the stored right-hand side in place, the
        // second solve would scale it again and give other digits.
        EXPECT_EQ(first, second) << "the stored right-hand side is left as it was set";
    }
    // A second right-hand side replaces the first.
    std::vector<double> b2(a.rows);
    for (int i = 0; i < a.rows; ++i) b2[i] = 1.0 + i;
    std::vector<double> x;
    // The vector of fives is a temporary that is gone after this statement. The next solve sets
    // b2, and its error is measured against b2, so an answer for the fives would fail.
    ASSERT_EQ(system->SetRightHandSide(std::vector<double>(a.rows, 5.0).data()), 0);
    ASSERT_EQ(solve(b2, x, false), 0);
    EXPECT_LT(yb62::test::backward_error(a, x, b2), 1e-13);
}

TEST_F(Flow, AnIndexOutsideTheMatrixMeansNoScalingRatherThanStaleFactors) {
    set("ScaleMatrix", "Yes");
    Triplets m = badly_scaled(40);
    // Copied before the bad entry is added, so that the right-hand side below comes from indices
    // inside the 40 x 40 matrix.
    Triplets valid = m;
    m.row.push_back(41), m.col.push_back(1), m.value.push_back(3.0);
    create(m);
    EXPECT_EQ(factorize(), 15);
    // A Factorize that ends with a warning leaves no factors: the solve and
    // the rank query refuse alike, and nothing is solved with scale factors
    // of another matrix.
    const std::vector<double> b = yb62::test::multiply(valid, std::vector<double>(valid.rows, 1.0));
    std::vector<double> x;
    EXPECT_EQ(solve(b, x, false), ZEK_FAILURE);
    int32_t rank = 0;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
}

// Pairs a UseTranspose setting with the solve that is called. The four instances cover both
// settings in both directions.
struct Direction {
    const char* use_transpose;
    bool transposed_solve;
};

class SolveDirection : public Flow, public testing::WithParamInterface<Direction> {};

// The option must not change which system a solve answers: Solve belongs to A and SolveTranspose
// to its transpose under "No" and "Yes" alike.
TEST_P(SolveDirection, SolveSolvesAAndSolveTransposeSolvesATransposed) {
    const Direction d = GetParam();
    set("UseTranspose", d.use_transpose);
    create(yb62::test::random_sparse(50, 3, 7));
    ASSERT_EQ(factorize(), 0);
    const std::vector<double> b = yb62::test::multiply(a, std::vector<double>(a.rows, 1.0), d.transposed_solve);
    std::vector<double> x;
    ASSERT_EQ(solve(b, x, d.transposed_solve), 0);
    EXPECT_LT(yb62::test::backward_error(a, x, b, d.transposed_solve), 1e-13);
    // Without this check a nearly symmetric matrix could hide swapped directions, since one answer
    // would then fit both systems.
    EXPECT_GT(yb62::test::backward_error(a, x, b, !d.transposed_solve), 1e-6) << "the other direction differs";
}

INSTANTIATE_TEST_SUITE_P(Flow, SolveDirection,
                         testing::Values(Direction{"No", false}, Direction{"No", true}, Direction{"Yes", false},
                                         Direction{"Yes", true}));

TEST_F(Flow, RefinementGetsItsLargerWorkArray) {
    // The sanitizer run checks that the solve's work array covers what
    // refinement uses (4N) and that 2N suffices without it.
    for (int32_t steps : {0, 1, 3}) {
        set("MaxIterRefinements", steps);
        // The system is created anew for each step count, after the option is set, and then solved
        // in both directions.
        create(yb62::test::convection_diffusion_2d(6, 6, 30.0));
        ASSERT_EQ(factorize(), 0);
        EXPECT_LT(solve_backward_error(false), 1e-14) << steps;
        EXPECT_LT(solve_backward_error(true), 1e-14) << steps;
    }
}

// No Factorize comes before the solve. The refusal is reported once, and the solve counter, which
// counts successes, stays at 0.
TEST_F(Flow, SolvingWithoutFactorsIsRefused) {
    set("PrintLevel", 1);
    create(yb62::test::convection_diffusion_2d(3, 3));
    std::vector<double> x;
    EXPECT_EQ(solve(std::vector<double>(a.rows, 1.0), x, false), ZEK_FAILURE);
    EXPECT_EQ(messages_with("ERROR: YB62CD found invalid LU factors\n"), 1);
    EXPECT_EQ(statistics().solves, 0);
    EXPECT_EQ(capture_files(), 0);
}

TEST_F(Flow, SolveTransposeRelaysNothing) {
    set("PrintLevel", 3);
    create(yb62::test::convection_diffusion_2d(3, 3));
    ASSERT_EQ(factorize(), 0);
    std::vector<double> x;
    const std::vector<double> b(a.rows, 1.0);
    ASSERT_EQ(solve(b, x, false), 0);
    // Drops whatever the plain solve printed, so the check below judges the transposed solve
    // alone.
    handler.clear();
    ASSERT_EQ(solve(b, x, true), 0);
    EXPECT_TRUE(handler.writes.empty());
}

// The matrix is close to {1, 0; 1, 1}. Forward, x1 = 1.7e308 and x2 = -1.7e308 - 1.7e308 =
// -3.4e308, which overflows. Transposed, x2 = -1.7e308 and x1 = 1.7e308 + 1.7e308, which overflows
// as well.
TEST_F(Flow, FloatingPointFaultsInEitherSolveAreFailures) {
    // Finite right-hand sides whose solutions overflow in either direction.
    create(triplets(2, {{1, 1, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}, {1, 2, 1e-300}}));
    ASSERT_EQ(factorize(), 0);
    const std::vector<double> b = {1.7e308, -1.7e308};
    for (bool transposed : {false, true}) {
        // Cleared for each direction, so the last message cannot be one left from the solve
        // before.
        handler.clear();
        std::vector<double> x;
        EXPECT_EQ(solve(b, x, transposed), ZEK_FAILURE) << transposed;
        ASSERT_FALSE(handler.writes.empty());
        EXPECT_EQ(handler.writes.back(), kSolveFault);
        EXPECT_EQ(zek::platform::fp_control_word(), zek::platform::kFpExceptionMask);
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    }
    EXPECT_EQ(statistics().solves, 0);
    EXPECT_EQ(capture_files(), 0);
    // The factors are still good for a finite right-hand side.
    EXPECT_LT(solve_backward_error(false), 1e-15);
}

}  // namespace
