// Many trapped floating-point faults in one process.
//
// The plug-in abandons a package call at a trapped fault.  A fault inside
// the optimised BLAS must not leave the BLAS without its work buffers: a
// host whose model overflows now and then keeps calling Factorize for the
// life of the process.  Here a dense matrix whose entries are close to the
// overflow threshold makes the dense updates overflow in every Factorize;
// after hundreds of such faults the LA system and a new one still factorize
// and solve correctly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "reliability/reliability_host.h"

namespace zek::test {
namespace {

using yb62::test::Triplets;

// A dense n x n matrix with entries of magnitude up to 2e307: the
// elimination overflows in the matrix-matrix updates.
Triplets overflowing_dense(int n) {
    Triplets t;
    t.rows = t.cols = n;
    std::mt19937 g(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            t.row.push_back(i);
            t.col.push_back(j);
            t.value.push_back(1e307 * (1.0 + u(g)));
        }
    return t;
}

TEST(FaultRecovery, HundredsOfTrappedFaultsInTheDenseKernels) {
    PrivateTmpdir tmp("faults");
    FixedBufferHandler handler;
    Host h;
    ASSERT_TRUE(h.open());
    h.set("PrintLevel", 1);
    Triplets a = overflowing_dense(200);
    ASSERT_EQ(h.create(a, &handler), 0);
    const int faults = yb62::test::slow_build() ? 300 : 600;
    for (int k = 0; k < faults; ++k) {
        handler.clear();
        ASSERT_EQ(h.system->Factorize(a.value.data()), -15) << "call " << k;
        ASSERT_TRUE(handler.contains(kAnalysisFault)) << "call " << k;
    }
    EXPECT_EQ(tmp.entries(), 0);

    // The same LA system with sane values of the same pattern.
    for (double& v : a.value) v *= 1e-300;
    ASSERT_EQ(h.system->Factorize(a.value.data()), 0);
    EXPECT_LT(h.solve_error(a, false), 1e-12);
    EXPECT_LT(h.solve_error(a, true), 1e-12);
    h.release_system();

    // And a new one.
    const Triplets b = yb62::test::convection_diffusion_2d(30, 30, 1.0);
    ASSERT_EQ(h.create(b, &handler), 0);
    ASSERT_EQ(h.system->Factorize(b.value.data()), 0);
    EXPECT_LT(h.solve_error(b, false), 1e-12);
    h.close();
}

}  // namespace
}  // namespace zek::test
