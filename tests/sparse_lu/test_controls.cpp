// Default controls and machine constants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sparse_lu/controls.h"
#include "sparse_lu/yb62.h"

namespace {

// Checks that YB62ID writes every default control and leaves KEEP(1..5) alone, and that
// machine_constants returns the expected limits of double.
TEST(Controls, DefaultsMatchTheDocumentedValues) {
    int32_t keep[20], icntl[20];
    double cntl[10];
    // The filler -99 is no default, so a word YB62ID skips shows up even where the expected value
    // is 0.
    for (int k = 0; k < 20; ++k) keep[k] = icntl[k] = -99;
    for (double& c : cntl) c = -99.0;
    YB62ID(keep, cntl, icntl);
    const int expected_icntl[20] = {6, 6, 2, 1, 4, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(icntl[k], expected_icntl[k]) << "ICNTL(" << k + 1 << ")";
    EXPECT_EQ(cntl[0], 0.1);
    EXPECT_EQ(cntl[1], 2.0);
    // This is 2^-52, about 2.22e-16, the spacing of doubles just above 1.
    EXPECT_EQ(cntl[2], std::ldexp(1.0, -52));
    for (int k = 3; k < 10; ++k) EXPECT_EQ(cntl[k], 0.0);
    EXPECT_EQ(keep[5], 0);
    EXPECT_EQ(keep[6], 64);
    EXPECT_EQ(keep[7], 1);
    for (int k = 8; k < 20; ++k) EXPECT_EQ(keep[k], 0);
    // KEEP(1..5) locate existing factors and are left alone.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(keep[k], -99);
}

TEST(Controls, MachineConstants) {
    EXPECT_EQ(yb62::machine_constants(1), std::numeric_limits<double>::epsilon());
    // Selector 2 gives half of selector 1, 2^-53; selectors 3 and 4 both give the smallest normal
    // double.
    EXPECT_EQ(yb62::machine_constants(2), std::numeric_limits<double>::epsilon() / 2);
    EXPECT_EQ(yb62::machine_constants(3), std::numeric_limits<double>::min());
    EXPECT_EQ(yb62::machine_constants(4), std::numeric_limits<double>::min());
    EXPECT_EQ(yb62::machine_constants(5), std::numeric_limits<double>::max());
    // Capture starts before the call because selector 7 both returns 0.0 and prints a message
    // naming the function.
    testing::internal::CaptureStdout();
    EXPECT_EQ(yb62::machine_constants(7), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("machine_constants"), std::string::npos);
}

}  // namespace
