// Every pivot the kernel chooses passes the relative threshold test against
// its column of the active submatrix at the time it was chosen:
// |S(k,k)| >= u * max_i |S(i,k)|.  The test replays the elimination densely
// in the stored pivot order and checks each step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace yb62::test {
namespace {

// Smallest ratio |S(k,k)| / max_i |S(i,k)| over the pivots of all blocks.
double worst_pivot_ratio(const DenseFactors& f, const DenseMatrix& m) {
    double worst = 1.0;
    for (std::size_t b = 0; b + 1 < f.block_first.size(); ++b) {
        const int k1 = f.block_first[b], nb = f.block_first[b + 1] - k1, np = f.block_pivots[b];
        if (nb == 1) continue;  // singletons have no choice
        DenseMatrix s(nb);
        for (int j = 1; j <= nb; ++j)
            for (int i = 1; i <= nb; ++i) s(i, j) = m(f.row_order[k1 + i - 2], f.col_order[k1 + j - 2]);
        for (int k = 1; k <= np; ++k) {
            double amax = 0.0;
            for (int i = k; i <= nb; ++i) amax = std::max(amax, std::fabs(s(i, k)));
            if (amax > 0.0) worst = std::min(worst, std::fabs(s(k, k)) / amax);
            const double p = s(k, k);
            for (int i = k + 1; i <= nb; ++i) {
                const double l = s(i, k) / p;
                if (l == 0.0) continue;
                for (int j = k + 1; j <= nb; ++j) s(i, j) -= l * s(k, j);
            }
        }
    }
    return worst;
}

struct Case {
    std::string name;
    mm::Triplets a;
    double u;
    int nsrch = 4;
    int prefer_diagonal = 0;
};

TEST(PivotThreshold, EveryPivotPassesTheRelativeTest) {
    std::vector<Case> cases = {
        {"random 300 u 0.1", random_sparse(300, 4, 21, false), 0.1},
        {"random 300 u 0.5", random_sparse(300, 4, 22, false), 0.5},
        {"random 300 u 1", random_sparse(300, 4, 23, false), 1.0},
        {"random 250 u 0.01 nsrch 1", random_sparse(250, 5, 24, false), 0.01, 1},
        {"random 250 u 0.3 diagonal preference", random_sparse(250, 3, 25, true), 0.3, 4, 1},
        {"cd2d u 0.9", convection_diffusion_2d(15, 15, 5.0), 0.9},
        {"flowsheet u 0.2", flowsheet(30, 6, 6, 9), 0.2},
    };
    if (have_real_matrices()) {
        cases.push_back({"west0479", load_real_matrix("west0479.mtx"), 0.1});
        cases.push_back({"fs_183_1", load_real_matrix("fs_183_1.mtx"), 0.1});
        if (!slow_build()) cases.push_back({"gre_1107", load_real_matrix("gre_1107.mtx"), 0.1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRun run;
        run.cntl[0] = c.u;
        run.icntl[4] = c.nsrch;
        run.icntl[5] = c.prefer_diagonal;
        const int st = analyse_factorize(run, c.a);
        ASSERT_GE(st, 0);
        DenseFactors f;
        std::string why;
        ASSERT_TRUE(read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(),
                                       run.lvalue(), f, why))
            << why;
        EXPECT_GE(worst_pivot_ratio(f, to_dense(c.a)), c.u * (1 - 1e-8));
    }
}

}  // namespace
}  // namespace yb62::test
