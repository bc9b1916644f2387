// The plug-in leaves the package's stability check of the refactorization
// off: a refactorization with a stale pivot order is still a success on the
// refactorization path, with no new analysis and no new message.
#include <gtest/gtest.h>

#include "flow_fixture.h"

namespace {

using namespace zek::test;

TEST_F(Flow, AStalePivotOrderIsRefactorizedAsBeforeWithoutAnyCheck) {
    set("PrintLevel", 3);
    // [4 1; 1 4] takes the pivots (1,1), (2,2); then a11 decays to 1e-9.
    create(triplets(2, {{1, 1, 4.0}, {2, 1, 1.0}, {1, 2, 1.0}, {2, 2, 4.0}}));
    ASSERT_EQ(factorize(), 0);
    const Statistics first = statistics();
    a.value[0] = 1e-9;
    ASSERT_EQ(factorize(), 0);
    const Statistics stale = statistics();
    // The same path as a refactorization with benign values.
    a.value[0] = 5.0;
    ASSERT_EQ(factorize(), 0);
    const Statistics benign = statistics();
    EXPECT_EQ(stale.analyses, 1);
    EXPECT_EQ(benign.analyses, 1);
    EXPECT_EQ(stale.factorizations, 2);
    EXPECT_EQ(stale.package_calls - first.package_calls, benign.package_calls - stale.package_calls);
    a.value[0] = 1e-9;
    ASSERT_EQ(factorize(), 0);
    EXPECT_EQ(messages_with("stale"), 0);
    EXPECT_EQ(messages_with("stability"), 0);
    // The factors are those of the old order (the system itself is benign).
    EXPECT_LT(solve_backward_error(false), 1e-6);
}

}  // namespace
