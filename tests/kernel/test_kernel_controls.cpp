// Controls of the multifrontal kernel at and beyond their ranges, special
// blocks (no pivot at all, structurally singular, dense columns), the
// element structure of a frontal matrix that flushes, and the behaviour when
// the workspace runs short.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sparse_lu/layout.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "sparse_lu/yb62.h"
#include "support/package_runner.h"

namespace yb62::test {
namespace {

mm::Triplets tridiagonal(int n) {
    mm::Triplets t;
    t.rows = t.cols = n;
    for (int i = 1; i <= n; ++i) {
        t.row.push_back(i), t.col.push_back(i), t.value.push_back(4.0 + i % 3);
        if (i > 1) t.row.push_back(i), t.col.push_back(i - 1), t.value.push_back(-1.0);
        if (i < n) t.row.push_back(i), t.col.push_back(i + 1), t.value.push_back(-1.5);
    }
    return t;
}

// Runs YB62AD with ample space and the controls set by `setup`.
PackageRun factorize(const mm::Triplets& a, void (*setup)(PackageRun&), int btf = 0) {
    PackageRun run;
    run.icntl[3] = btf;
    if (setup) setup(run);
    analyse_factorize(run, a, 1, 0, 8.0);
    return run;
}

// The factors proper: INDEX(K3..K5) and VALUE(K1..K2).
std::vector<int> stored_ints(const PackageRun& r) {
    return std::vector<int>(r.index.begin() + (r.keep[2] - 1), r.index.begin() + r.keep[4]);
}
std::vector<double> stored_reals(const PackageRun& r) {
    return std::vector<double>(r.value.begin() + (r.keep[0] - 1), r.value.begin() + r.keep[1]);
}

double reconstruction(const PackageRun& run, const mm::Triplets& a) {
    DenseFactors f;
    std::string why;
    if (!read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(), f, why))
        return 1e300;
    return reconstruction_error(f, to_dense(a));
}

TEST(KernelControls, OutOfRangeValuesActAsTheNearestValidOne) {
    // Each pair must give identical factors: the value out of range acts as
    // the one at the end of the range.
    struct Pair {
        const char* name;
        void (*out)(PackageRun&);
        void (*edge)(PackageRun&);
    };
    const Pair pairs[] = {
        {"ICNTL(5) = 0 acts as 1", [](PackageRun& r) { r.icntl[4] = 0; }, [](PackageRun& r) { r.icntl[4] = 1; }},
        {"ICNTL(5) < 0 acts as 1", [](PackageRun& r) { r.icntl[4] = -7; }, [](PackageRun& r) { r.icntl[4] = 1; }},
        {"ICNTL(7) = 0 acts as 1", [](PackageRun& r) { r.icntl[6] = 0; }, [](PackageRun& r) { r.icntl[6] = 1; }},
        {"CNTL(1) = 1.5 acts as 1", [](PackageRun& r) { r.cntl[0] = 1.5; }, [](PackageRun& r) { r.cntl[0] = 1.0; }},
        {"CNTL(1) = -1 acts as 0", [](PackageRun& r) { r.cntl[0] = -1.0; }, [](PackageRun& r) { r.cntl[0] = 0.0; }},
        {"CNTL(2) = 0.5 acts as 1", [](PackageRun& r) { r.cntl[1] = 0.5; }, [](PackageRun& r) { r.cntl[1] = 1.0; }},
    };
    const mm::Triplets a = random_sparse(200, 4, 31, false);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        const PackageRun x = factorize(a, p.out), y = factorize(a, p.edge);
        ASSERT_GE(x.info[0], 0);
        EXPECT_EQ(stored_ints(x), stored_ints(y));
        EXPECT_EQ(stored_reals(x), stored_reals(y));
        EXPECT_LT(reconstruction(x, a), 1e-12);
    }
}

TEST(KernelControls, BlockSizesAndGrowthFactorsAllGiveValidFactors) {
    const mm::Triplets a = convection_diffusion_2d(14, 14, 3.0);
    struct Setting {
        int nb;
        double growth;
        int nsrch;
    };
    const Setting settings[] = {{1, 2.0, 4}, {2, 2.0, 4}, {1000, 2.0, 4}, {16, 1.0, 4}, {16, 3.0, 1}, {4, 1.5, 10}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::to_string(s.nb) + " " + std::to_string(s.growth) + " " + std::to_string(s.nsrch));
        PackageRun run;
        run.icntl[3] = 0;
        run.icntl[6] = s.nb;
        run.icntl[4] = s.nsrch;
        run.cntl[1] = s.growth;
        ASSERT_EQ(analyse_factorize(run, a), 0);
        EXPECT_LT(reconstruction(run, a), 1e-12);
    }
}

TEST(KernelControls, DenseColumnThresholdDoesNotChangeTheResultsValidity) {
    // A matrix with one column of exactly 6 entries: dense only when the
    // threshold is below 6.  Every threshold, including 0 (all columns
    // dense), must give valid factors.
    mm::Triplets a = random_sparse(60, 2, 41);
    for (int i = 2; i <= 7; ++i) a.row.push_back(i * 7), a.col.push_back(3), a.value.push_back(0.5);
    for (int d1 : {0, 5, 6, 7, 64}) {
        SCOPED_TRACE(d1);
        PackageRun run;
        run.icntl[3] = 0;
        run.keep[6] = d1;
        run.keep[7] = 0;
        ASSERT_EQ(analyse_factorize(run, a), 0);
        EXPECT_LT(reconstruction(run, a), 1e-12);
    }
}

TEST(KernelBlocks, BlockWithoutAnyPivot) {
    // Nonzero pattern, all values zero: no pivot, the header has no
    // elements, one integer 0 and one real 0.0 are stored for the block.
    mm::Triplets a;
    a.rows = a.cols = 3;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) a.row.push_back(i), a.col.push_back(j), a.value.push_back(0.0);
    PackageRun run;
    run.icntl[3] = 0;
    ASSERT_EQ(analyse_factorize(run, a), 4);
    EXPECT_EQ(run.info[16], 0);
    IVec index(run.index.data(), run.lindex());
    const TrailingRegions top = trailing_regions(run.keep[4], 3, 1);
    BlockHeader h(index, run.keep[3]);
    EXPECT_EQ(h.num_elements(), 0);
    EXPECT_EQ(h.num_pivots(), 0);
    EXPECT_EQ(index(top.lu_last), 0);
    EXPECT_EQ(run.value[run.lvalue() - 1], 0.0);
    EXPECT_EQ(run.info[12], 0);  // no frontal matrix
}

TEST(KernelBlocks, StructurallySingularBlockPutsItsRemainderLast) {
    // Column 2 is empty: with the preordering off the kernel finds 3 pivots
    // and places column 2 and the unmatched row last.
    mm::Triplets a;
    a.rows = a.cols = 4;
    const int entries[][2] = {{1, 1}, {2, 1}, {3, 3}, {4, 4}, {1, 3}, {3, 4}, {2, 4}};
    for (auto& e : entries) a.row.push_back(e[0]), a.col.push_back(e[1]), a.value.push_back(1.0 + e[0] + 2 * e[1]);
    PackageRun run;
    run.icntl[3] = 0;
    ASSERT_EQ(analyse_factorize(run, a), 4);
    EXPECT_EQ(run.info[16], 3);
    DenseFactors f;
    std::string why;
    ASSERT_TRUE(read_dense_factors(4, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(), f, why));
    EXPECT_EQ(f.col_order[3], 2);
    EXPECT_TRUE(is_permutation(f.row_order, 4));
    EXPECT_LT(reconstruction_error(f, to_dense(a), true), 1e-14);
}

TEST(KernelBlocks, FrontThatFlushesStoresChainedLuElements) {
    // A tridiagonal matrix is eliminated in one frontal matrix that walks
    // down the band, flushing its pivots whenever they fill the front.
    const mm::Triplets a = tridiagonal(12);
    PackageRun run;
    run.icntl[3] = 0;
    ASSERT_EQ(analyse_factorize(run, a), 0);
    EXPECT_EQ(run.info[12], 1);  // one frontal matrix
    IVec index(run.index.data(), run.lindex());
    IVec lu = index.from(run.keep[3]);
    BlockHeader h(lu, 1);
    ASSERT_GE(h.num_elements(), 3);
    for (int e = 1; e <= h.num_elements(); ++e) {
        LuElement el(lu, h.element_position(e));
        if (e == 1) {
            EXPECT_GT(el.front_rows(), 0);
            EXPECT_GT(el.front_cols(), 0);
            EXPECT_EQ(el.nchildren(), 0);
        } else {
            EXPECT_EQ(el.front_rows(), 0);  // extents only in the front's first element
            ASSERT_GE(el.nchildren(), 1);
            EXPECT_EQ(el.child(1), e - 1);  // the previous element, as an LUson, comes first
        }
    }
    EXPECT_LT(reconstruction(run, a), 1e-14);
}

TEST(KernelWorkspace, RetryingWithTheReportedNeedGetsPastEachShortage) {
    std::vector<mm::Triplets> matrices = {convection_diffusion_2d(16, 16), random_sparse(300, 4, 51),
                                          flowsheet(20, 6, 4, 3)};
    if (have_real_matrices()) matrices.push_back(load_real_matrix("west0479.mtx"));
    for (int job : {0, 1}) {
        for (const mm::Triplets& a : matrices) {
            SCOPED_TRACE("job " + std::to_string(job) + " n " + std::to_string(a.rows));
            // Reference factors with ample space.
            PackageRun ample;
            ASSERT_EQ(analyse_factorize(ample, a, job, 0, 20.0) & ~7, 0);
            DenseFactors ref;
            std::string why;
            ASSERT_TRUE(read_dense_factors(ample.n, ample.keep, ample.index.data(), ample.lindex(),
                                           ample.value.data(), ample.lvalue(), ref, why));

            // Start from the sizes the argument checks need and retry with
            // exactly what each failure reports.
            const int n = a.rows, ne = static_cast<int>(a.size());
            int li = ne + 2 * n + 1 + std::max(n + 1, 2 * ne), lv = 2 * ne;
            PackageRun run;
            int calls = 0, gcs = 0;
            for (;; ++calls) {
                ASSERT_LT(calls, 200) << "no progress";
                run.index.assign(li, 0);
                run.value.assign(lv, 0.0);
                for (int k = 0; k < ne; ++k)
                    run.index[k] = a.row[k], run.index[ne + k] = a.col[k], run.value[k] = a.value[k];
                int transa = 0;
                run.n = n, run.ne = ne;
                YB62AD(&run.n, &run.ne, &job, &transa, &lv, &li, run.value.data(), run.index.data(), run.keep,
                       run.cntl, run.icntl, run.info, run.rinfo);
                gcs += run.info[13] + run.info[14];
                const int st = run.info[0];
                if (st >= 0) break;
                ASSERT_TRUE(st == -3 || st == -4 || st == -5) << st;
                for (int k = 0; k < 5; ++k) EXPECT_EQ(run.keep[k], 0);
                if (st != -4) {
                    ASSERT_GT(run.info[18], li) << "INFO(19) must exceed the LINDEX given";
                    li = run.info[18];
                }
                if (st != -3) {
                    ASSERT_GT(run.info[20], lv) << "INFO(21) must exceed the LVALUE given";
                    lv = run.info[20];
                }
            }
            EXPECT_GT(gcs, 0) << "tight space should compact the workspace";
            DenseFactors f;
            ASSERT_TRUE(read_dense_factors(n, run.keep, run.index.data(), run.lindex(), run.value.data(),
                                           run.lvalue(), f, why));
            EXPECT_EQ(f.row_order, ref.row_order);
            EXPECT_EQ(f.col_order, ref.col_order);
            double diff = 0.0;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) diff = std::max({diff, std::fabs(f.L(i, j) - ref.L(i, j)),
                                                               std::fabs(f.U(i, j) - ref.U(i, j))});
            EXPECT_LT(diff, 1e-12) << "compaction must not change the factors";
        }
    }
}

}  // namespace
}  // namespace yb62::test

namespace yb62::test {
namespace {

TEST(KernelPivotChoice, EqualDegreesPreferTheLargerEntryThenTheSmallerRow) {
    // Every row and column has two entries, so column 1 is examined first
    // and its two rows tie on degree: the larger entry wins; with equal
    // entries the smaller row index does.
    struct Case {
        double a11, a21;
        int pivot_row;
    };
    for (const Case& c : {Case{1.0, 5.0, 2}, Case{5.0, 1.0, 1}, Case{2.0, -2.0, 1}}) {
        mm::Triplets a;
        a.rows = a.cols = 3;
        a.row = {1, 2, 1, 3, 2, 3};
        a.col = {1, 1, 2, 2, 3, 3};
        a.value = {c.a11, c.a21, 1.0, 2.0, 1.0, 3.0};
        PackageRun run;
        run.icntl[3] = 0;
        ASSERT_EQ(analyse_factorize(run, a), 0);
        DenseFactors f;
        std::string why;
        ASSERT_TRUE(read_dense_factors(3, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(), f, why));
        EXPECT_EQ(f.col_order[0], 1);
        EXPECT_EQ(f.row_order[0], c.pivot_row) << c.a11 << " " << c.a21;
    }
}

TEST(KernelPivotChoice, DenseTrailingFrontsStayStableWithTheDefaultTolerance) {
    // The last frontal matrices of a 3-D grid are dense, with all rows of
    // equal degree: taking them in index order let the factors grow by
    // 1e12 here; the choice by size keeps the growth small.
    const mm::Triplets a = convection_diffusion_3d(16, 16, 16);
    PackageRun run;
    ASSERT_EQ(analyse_factorize(run, a), 0);
    std::vector<double> ones(a.rows, 1.0), x;
    const std::vector<double> b = multiply(a, ones);
    ASSERT_EQ(solve(run, b, x), 0);
    EXPECT_LT(backward_error(a, x, b), 1e-14);
}

}  // namespace
}  // namespace yb62::test
