// The kernel driven directly, with the column records laid out the way the
// block driver lays them out: its entry checks on the workspace lengths, the
// layout of what it leaves at the top of both workspaces, and its use of the
// composed permutations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sparse_lu/controls.h"
#include "sparse_lu/kernel/multifrontal_factor.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"
#include "support/matrices.h"

namespace yb62::test {
namespace {

// One block laid out for the kernel, with its work arrays.
struct KernelCall {
    int n = 0, nz = 0, nd = 0, dthresh = 64;
    std::vector<int> col_rec, ii, col_perm, row_perm;
    std::vector<double> xx;
    std::vector<int> work;  // prs, pcs, front_cols, front_rows, cand_rows, degree_head, pos_list, 3 x (n+nd)
    int keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};
    int itail = 0, xtail = 0, iuse = 0, xuse = 0;
    int max_u = 1, max_l = 1, nlu = 0, peak = 0, active = 0;

    // Lays out the columns of a (dense-free) matrix and sizes the workspaces.
    KernelCall(const mm::Triplets& a, int isize, int xsize) : n(a.rows) {
        YB62ID(keep, cntl, icntl);
        icntl[2] = 0;
        std::vector<std::vector<std::pair<int, double>>> cols(n + 1);
        for (std::size_t k = 0; k < a.value.size(); ++k) cols[a.col[k]].push_back({a.row[k], a.value[k]});
        for (int j = 1; j <= n; ++j) nz += static_cast<int>(cols[j].size());
        ii.assign(std::max(isize, 1), -99);
        xx.assign(std::max(xsize, 1), -99.0);
        col_rec.assign(n, 0);
        int q = 1, v = 1;
        for (int j = 1; j <= n && q + 9 + static_cast<int>(cols[j].size()) - 1 <= isize; ++j) {
            const int len = static_cast<int>(cols[j].size());
            col_rec[j - 1] = q;
            const int header[9] = {len + 9, len, v, 0, 0, 0, len, 0, 0};
            for (int t = 0; t < 9; ++t) ii[q - 1 + t] = header[t];
            for (int t = 0; t < len; ++t) {
                ii[q + 8 + t] = cols[j][t].first;
                if (v <= xsize) xx[v - 1] = cols[j][t].second;
                ++v;
            }
            q += 9 + len;
        }
        col_perm.resize(n);
        row_perm.resize(n);
        for (int k = 0; k < n; ++k) col_perm[k] = row_perm[k] = 101 + k;  // labels to compose with
        work.assign(static_cast<std::size_t>(10) * n + 3 * nd, 0);
        iuse = 9 * n + nz;
        xuse = nz;
        active = nz;
    }

    void run(bool compose = true) {
        auto slice = [&](int k, int len) { return IVec(work.data() + k, len); };
        const KernelBlock block{.n = n,
                                .nz = nz,
                                .col_rec = IVec(col_rec.data(), n),
                                .ii = IVec(ii.data(), static_cast<int>(ii.size())),
                                .isize = static_cast<int>(ii.size()),
                                .xx = RVec(xx.data(), static_cast<int>(xx.size())),
                                .xsize = static_cast<int>(xx.size()),
                                .col_perm = IVec(col_perm.data(), n),
                                .row_perm = IVec(row_perm.data(), n),
                                .compose = compose,
                                .nd = nd,
                                .dthresh = dthresh,
                                .column_order = IVec()};
        const KernelWork w{slice(0, n),
                           slice(n, n),
                           slice(2 * n, n),
                           slice(3 * n, n),
                           slice(4 * n, n),
                           slice(5 * n, n),
                           slice(6 * n, n),
                           slice(7 * n, n + nd),
                           slice(8 * n + nd, n + nd),
                           slice(9 * n + 2 * nd, n + nd)};
        KernelCounts counts{.iuse = iuse,
                            .xuse = xuse,
                            .max_ucols = max_u,
                            .max_lrows = max_l,
                            .nlu_total = nlu,
                            .active_peak = peak,
                            .active_count = active};
        multifrontal_factor(block, w, icntl_view(icntl), cntl_view(cntl), info_view(info), rinfo_view(rinfo), counts);
        itail = counts.itail;
        xtail = counts.xtail;
        iuse = counts.iuse;
        xuse = counts.xuse;
        max_u = counts.max_ucols;
        max_l = counts.max_lrows;
        nlu = counts.nlu_total;
        peak = counts.active_peak;
        active = counts.active_count;
    }
};

TEST(KernelDirect, IntegerWorkspaceOf23WordsIsRefusedAtEntry) {
    // A 1x1 block needs 10 words of column records: they fit, 23 words do not
    // pass the entry check.
    mm::Triplets a;
    a.rows = a.cols = 1;
    a.row = {1}, a.col = {1}, a.value = {2.0};
    KernelCall k(a, 23, 10);
    k.run();
    EXPECT_EQ(k.info[0], -3);
    EXPECT_GE(k.info[18], k.iuse + 24 - 1);
    EXPECT_EQ(k.info[13], 0);  // no compaction tried: refused before anything was changed
}

TEST(KernelDirect, RealWorkspaceOfNzPassesTheEntryCheckOnly) {
    const mm::Triplets a = random_sparse(30, 3, 61);
    KernelCall k(a, 5000, static_cast<int>(a.size()));
    k.run();
    EXPECT_EQ(k.info[0], -4);
    EXPECT_GE(k.info[14], 1) << "the run went past the entry check and compacted before failing";
    EXPECT_GT(k.info[20], k.nz);
}

TEST(KernelDirect, BothShortGiveMinusFive) {
    const mm::Triplets a = random_sparse(30, 3, 62);
    KernelCall k(a, 9 * 30 + static_cast<int>(a.size()) - 1, static_cast<int>(a.size()) - 1);
    k.run();
    EXPECT_EQ(k.info[0], -5);
}

TEST(KernelDirect, LeavesTheBlockAtTheTopAndComposesThePermutations) {
    const mm::Triplets a = convection_diffusion_2d(7, 6, 2.0);
    const int n = a.rows;
    KernelCall k(a, 20000, 20000);
    k.run(true);
    ASSERT_EQ(k.info[0], 0);
    EXPECT_EQ(k.info[16], n);
    // The composed permutations hold the labels, each once.
    std::vector<int> seen_r(n, 0), seen_c(n, 0);
    for (int t = 0; t < n; ++t) {
        ASSERT_GE(k.row_perm[t], 101);
        ASSERT_LE(k.row_perm[t], 100 + n);
        ++seen_r[k.row_perm[t] - 101];
        ++seen_c[k.col_perm[t] - 101];
    }
    for (int t = 0; t < n; ++t) EXPECT_TRUE(seen_r[t] == 1 && seen_c[t] == 1);
    // Block header at itail; every LU element and its values inside the top areas.
    IVec ii(k.ii.data(), static_cast<int>(k.ii.size()));
    BlockHeader h(ii, k.itail);
    EXPECT_EQ(h.num_pivots(), n);
    int pivots = 0;
    for (int e = 1; e <= h.num_elements(); ++e) {
        LuElement el(ii, h.element_position(e));
        ASSERT_GE(el.position(), h.record_base());
        ASSERT_LE(el.position() + el.record_words() - 1, static_cast<pos_t>(k.ii.size()));
        const pos_t w = k.xtail + el.value_pos() - 1;
        ASSERT_GE(w, k.xtail);
        ASSERT_LE(w + el.value_count() - 1, static_cast<pos_t>(k.xx.size()));
        for (int q = 1; q <= el.nrows_l(); ++q) EXPECT_GT(el.row(q), pivots + el.npiv());
        for (int q = 1; q <= el.ncols_u(); ++q) EXPECT_GT(el.col(q), pivots + el.npiv());
        pivots += el.npiv();
    }
    EXPECT_EQ(pivots, n);
    EXPECT_EQ(k.nlu, h.num_elements());
    EXPECT_GE(k.max_l, h.max_lrows());
}

}  // namespace
}  // namespace yb62::test
