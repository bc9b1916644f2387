// The rule by which the LA system enlarges a workspace array on a retry.
#include <gtest/gtest.h>

#include "plugin/workspace_growth.h"

namespace {

struct GrowthCase {
    int32_t current, need, nnz;
    double growth_factor;
    int64_t expected;
};

class WorkspaceGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(WorkspaceGrowth, EveryRetryGrowsOrEndsWithinTheThirtyTwoBitRange) {
    const GrowthCase& c = GetParam();
    EXPECT_EQ(grown_workspace_length(c.current, c.need, c.nnz, c.growth_factor), c.expected);
}

constexpr int32_t kMax = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Plugin, WorkspaceGrowth,
    testing::Values(
        GrowthCase{1000, 2500, 100, 1.0, 2600},                        // need plus NE x factor
        GrowthCase{1000, 400, 100, 1.0, 2000},                         // at least twice the length
        GrowthCase{1000, 2500, 100, 0.0, 2500},                        // GrowthFactor 0: the need
        GrowthCase{1000, 1000, 100, 0.0, kWorkspaceStuck},             // would spin for ever
        GrowthCase{1000, 400, 100, 0.0, kWorkspaceStuck},
        GrowthCase{1000, -7, 100, 0.0, kWorkspaceStuck},                // a wrapped need
        GrowthCase{1000, 1000, 1, 0.5, kWorkspaceStuck},               // NE x factor truncates to 0
        GrowthCase{1000, 1000, 3, 0.5, 2000},
        GrowthCase{1000, 1001, 10, 2.55, 2000},
        GrowthCase{1000, 2800, 10, 2.55, 2825},                         // truncated toward zero
        GrowthCase{100000, 100001, 1, 1.0, 200000},                     // one word at a time no more
        GrowthCase{1500000000, 1500000001, 1, 0.0, kMax},               // twice, up to the largest
        GrowthCase{kMax - 10, kMax, 5, 1.0, kWorkspaceTooLarge},        // 2^31 + 4 does not fit
        GrowthCase{kMax - 10, kMax, 5, 0.0, kMax},                      // exactly the largest length
        GrowthCase{2000000000, 2100000000, 400000000, 5.0, kWorkspaceTooLarge},
        GrowthCase{100, 200, kMax, 5.0, kWorkspaceTooLarge}));          // NE x factor alone too large

}  // namespace
