// YB62BD after YB62AD on generated and real matrices: the same values give
// the same factors up to rounding; new values of the same pattern give
// factors that reconstruct P*A*Q and solves at rounding level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"
#include "support/solution_check.h"

namespace yb62::test {
namespace {

// The stored factors as sorted (row, column, value) lists in pivot
// positions: L strictly below the diagonal, U on and above it, and the
// off-diagonal part, read straight from the layout.
struct SparseFactors {
    // Each tuple is keyed by 1-based row and column, so comparing two tuples compares position
    // before value.
    std::vector<std::tuple<int, int, double>> l, u, off;
    std::vector<int> row_order, col_order;
};

// Walks the blocks, then the elements of each block, then the off-diagonal rows. It reads the
// arrays in place, so it must run before a later YB62BD call on the same run changes them.
SparseFactors sparse_factors(const PackageRun& run) {
    SparseFactors s;
    const int n = run.n;
    // Stored positions are 1-based, so both readers subtract one. The at() calls turn a bad
    // pointer in the layout into an exception instead of a stray read.
    auto I = [&](long long p) { return run.index.at(static_cast<std::size_t>(p - 1)); };
    auto V = [&](long long p) { return run.value.at(static_cast<std::size_t>(p - 1)); };
    const long long k1 = run.keep[0], k3 = run.keep[2], k4 = run.keep[3], k5 = run.keep[4];
    auto word = [&](int w) { return I(other_data_position(k5, w)); };
    const int nzoff = word(other_data::kNzoff), nblks = word(other_data::kNblks);
    const int pres = word(other_data::kPreserved), nz = word(other_data::kNePrime);
    const TrailingRegions top = trailing_regions(k5, n, nblks);
    for (int k = 1; k <= n; ++k) {
        s.row_order.push_back(I(top.row_perm + k - 1));
        s.col_order.push_back(I(top.col_perm + k - 1));
    }
    // Factor values follow the preserved matrix, if kept, and the off-diagonal values, which exist
    // only with more than one block. With k1 = 1, nz = 10 and nzoff = 3, a preserved multi-block
    // matrix has x0 = 14.
    const long long x0 = k1 + (pres ? nz : 0) + (nblks > 1 ? nzoff : 0);
    // These defaults describe a single block covering 1..n. The stored block tables are read only
    // when there is more than one block.
    std::vector<int> bs = {1, n + 1}, bp = {1};
    if (nblks > 1) {
        bs.clear();
        bp.clear();
        // One entry more than there are blocks, so that bs[b + 1] also ends the last block.
        for (int b = 0; b <= nblks; ++b) bs.push_back(I(top.block_range + b));
        for (int b = 0; b < nblks; ++b) bp.push_back(I(top.block_ptr + b));
    }
    for (int b = 0; b < nblks; ++b) {
        const int first = bs[b];
        // For a 1 by 1 block of a multi-block matrix the block pointer is a position among the
        // factor values, not among the index words. The block has no header, and its single value
        // is the diagonal of U.
        if (bs[b + 1] - first == 1 && nblks > 1) {
            s.u.emplace_back(first, first, V(x0 + bp[b] - 1));
            continue;
        }
        const long long h = nblks > 1 ? k4 + bp[b] - 1 : k4;
        // The value base in the header is relative to x0 and 1-based, hence the -1. Element value
        // positions are in turn relative to vb.
        const long long vb = x0 + I(h + block_word::kValueBase) - 1;
        const int ne = I(h + block_word::kNumElements);
        // Number of pivots before the current element, counted over the whole matrix, so r + a is
        // the global position of the element's a-th pivot.
        int r = first - 1;
        for (int e = 1; e <= ne; ++e) {
            // A table of ne words follows the block header, holding each element's 1-based offset
            // from the end of that table. An offset of 1 means the word right after the table.
            const long long E = h + kBlockHeaderWords + ne + I(h + kBlockHeaderWords - 1 + e) - 1;
            const long long W = vb + I(E + lu_word::kValuePos) - 1;
            const int np = I(E + lu_word::kNpiv), nu = I(E + lu_word::kNcolsU), nl = I(E + lu_word::kNrowsL);
            // Both bases sit one word before their lists, so i runs from 1. The nl row indices
            // come first and the nu column indices follow directly.
            const long long rows = E + kLuElementHeaderWords - 1, cols = rows + nl;
            for (int j = 1; j <= np; ++j) {
                // Pivot columns are stored by column with np + nl values each. With np = 2 and nl
                // = 3, column 2 starts 5 values after W; its first two values are the pivot block
                // and the other three belong to L.
                for (int a = 1; a <= np; ++a) {
                    const double v = V(W + (j - 1LL) * (np + nl) + a - 1);
                    // The diagonal goes to U; L receives only what lies strictly below it.
                    if (a <= j)
                        s.u.emplace_back(r + a, r + j, v);
                    else
                        s.l.emplace_back(r + a, r + j, v);
                }
                // Stored row and column indices count from the start of the block, so first - 1
                // makes them global.
                for (int i = 1; i <= nl; ++i)
                    s.l.emplace_back(first - 1 + I(rows + i), r + j, V(W + (j - 1LL) * (np + nl) + np + i - 1));
            }
            // The U columns start after all np * (np + nl) values of the pivot columns and hold np
            // values each. With np = 2 and nl = 3, they start at W + 10 and column 2 at W + 12.
            for (int i = 1; i <= nu; ++i)
                for (int a = 1; a <= np; ++a)
                    s.u.emplace_back(r + a, first - 1 + I(cols + i),
                                     V(W + 1LL * np * (np + nl) + (i - 1LL) * np + a - 1));
            r += np;
        }
    }
    if (nblks > 1) {
        const long long op = top.offdiag_rowptr;
        // Row k owns the entries from its pointer up to, but not including, that of row k + 1.
        // When the matrix is preserved, its n + 1 + nz index words and nz values come first and
        // are skipped.
        for (int k = 1; k <= n; ++k)
            for (long long q = I(op + k - 1); q < I(op + k); ++q)
                s.off.emplace_back(k, I(k3 + (pres ? n + 1 + nz : 0) + q - 1), V(k1 + (pres ? nz : 0) + q - 1));
    }
    // Storage order depends on elements and blocks. Sorting lets factor_difference pair entries by
    // list index alone.
    for (auto* v : {&s.l, &s.u, &s.off}) std::sort(v->begin(), v->end());
    return s;
}

// Largest difference between two factorizations of the same pattern,
// relative to the largest entry; -1 when the patterns differ.
double factor_difference(const std::vector<std::tuple<int, int, double>>& a,
                         const std::vector<std::tuple<int, int, double>>& b) {
    if (a.size() != b.size()) return -1.0;
    double big = 0.0, diff = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::get<0>(a[k]) != std::get<0>(b[k]) || std::get<1>(a[k]) != std::get<1>(b[k])) return -1.0;
        big = std::max(big, std::abs(std::get<2>(a[k])));
        diff = std::max(diff, std::abs(std::get<2>(a[k]) - std::get<2>(b[k])));
    }
    // Two empty lists, as for the off-diagonal part of a single block, give 0 and so count as
    // equal.
    return big > 0 ? diff / big : diff;
}

// Same pattern, values scaled entry by entry by 1 +- 10%.
mm::Triplets perturbed(const mm::Triplets& a, std::uint64_t seed) {
    mm::Triplets b = a;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.9, 1.1);
    // The factor stays positive and near 1, so no nonzero entry vanishes or changes sign and the
    // pattern stays valid for the prior analysis.
    for (double& v : b.value) v *= u(rng);
    return b;
}

// Both matrices must have the same pattern, because the second is factorized with the pivot order
// found for the first.
struct Case {
    std::string name;
    mm::Triplets first, second;  // factorized by YB62AD, then refactorized
    bool singular = false;
    // Matrices known to be hard for the pivot order (large growth): the
    // replay's different order of operations shows more rounding, and the
    // prior order applied to new values solves less accurately.
    bool hard = false;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    auto add = [&](std::string name, mm::Triplets a, bool singular = false, bool hard = false) {
        // The seed is the length of the name, which keeps runs repeatable. The copy has to be made
        // before name and a are moved from in the next statement.
        mm::Triplets b = perturbed(a, name.size());
        c.push_back({std::move(name), std::move(a), std::move(b), singular, hard});
    };
    add("convection_diffusion_2d", convection_diffusion_2d(24, 20, 3.0));
    add("convection_diffusion_3d", convection_diffusion_3d(8, 7, 6, 1.0));
    add("random_sparse", random_sparse(400, 4, 17));
    add("flowsheet", flowsheet(12, 9, 3, 5));
    if (!have_real_matrices()) return c;
    for (const char* f : {"west0479.mtx", "fs_183_1.mtx", "bp_200.mtx", "shl_400.mtx", "mahindas.mtx",
                          "sherman3.mtx", "orani678.mtx", "steam2.mtx"}) {
        if (slow_build() && std::string(f) == "orani678.mtx") continue;
        add(f, load_real_matrix(f));
    }
    add("gre_1107.mtx", load_real_matrix("gre_1107.mtx"), false, true);
    if (!slow_build()) add("lns_3937.mtx", load_real_matrix("lns_3937.mtx"), false, true);
    add("uk.mtx", load_real_matrix("uk.mtx"), true);
    // Here the new values come from a second real matrix instead of a perturbation.
    c.push_back({"rdb1250 -> rdb1250l", load_real_matrix("rdb1250.mtx"), load_real_matrix("rdb1250l.mtx"), false,
                 true});
    if (!slow_build())
        c.push_back({"raefsky1 -> raefsky2", load_real_matrix("raefsky1.mtx.gz"), load_real_matrix("raefsky2.mtx.gz"),
                     false, false});
    return c;
}

// YB62BD with the kept words carried over, growing the arrays by half
// again or to the reported need on a shortage.
int refactorize_growing(PackageRun& run, const mm::Triplets& a, int job, int transa) {
    run.ne = static_cast<int>(a.size());
    // Words k4 to k5, both inclusive and 1-based: k4 = 11 and k5 = 15 copy the five words at
    // indices 10 to 14. The copy lets every retry start from the same kept words.
    const std::vector<int> kept(run.index.begin() + (run.keep[3] - 1), run.index.begin() + run.keep[4]);
    const int k4 = run.keep[3], k5 = run.keep[4];
    for (int c = 0; c < 30; ++c) {
        // The triplets are reloaded for each try: rows, then columns, at the front of the index
        // array, and values at the front of the value array. The 2 * ne index words must end
        // before k4, or they would overwrite the kept words.
        for (int k = 0; k < run.ne; ++k) {
            run.index[k] = a.row[k];
            run.index[run.ne + k] = a.col[k];
            run.value[k] = a.value[k];
        }
        int lvalue = run.lvalue(), lindex = run.lindex();
        YB62BD(&run.n, &run.ne, &job, &transa, &lvalue, &lindex, run.value.data(), run.index.data(), run.keep,
               run.cntl, run.icntl, run.info, run.rinfo);
        const int st = run.info[0];
        // Only shortages are retried: -3 grows the index array, -4 the value array and -5 both.
        // Any other status, errors included, goes back to the caller.
        if (st != -3 && st != -4 && st != -5) return st;
        EXPECT_GT(st == -4 ? run.info[22] : run.info[21], st == -4 ? lvalue : lindex) << "need not above length";
        // A length of 100 with a need of 120 grows to 150; with a need of 400 it grows to 400.
        if (st != -4) run.index.resize(std::max<std::size_t>(run.info[21], run.index.size() * 3 / 2), 0);
        if (st != -3) run.value.resize(std::max<std::size_t>(run.info[22], run.value.size() * 3 / 2), 0.0);
        // The kept words return to their old place and KEEP to its old values, so the added room
        // lies behind k5.
        std::copy(kept.begin(), kept.end(), run.index.begin() + (k4 - 1));
        run.keep[3] = k4;
        run.keep[4] = k5;
    }
    // Reached after 30 shortages; the negative status then fails the caller's assertion.
    return run.info[0];
}

std::vector<double> rhs(const mm::Triplets& a, bool transpose) {
    std::vector<double> x(static_cast<std::size_t>(a.rows));
    // The known solution lies between 0.5 and 1.5, so no component is zero and every column of the
    // matrix contributes to the right-hand side.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.0 + 0.5 * std::sin(double(i));
    return multiply(a, x, transpose);
}

TEST(RefactorAfterAnalysis, SameValuesSameFactorsNewValuesSolve) {
    const std::vector<Case> all = cases();
    for (const Case& cs : all) {
        for (const int btf : {1, 0}) {
            for (const int job : {1, 0}) {
                // The transposed matrix is factorized in just one of the four combinations,
                // without block triangular form and without the preserved matrix.
                const int transa = (btf == 0 && job == 0) ? 1 : 0;
                SCOPED_TRACE(cs.name + " btf " + std::to_string(btf) + " job " + std::to_string(job));
                PackageRun run;
                run.icntl[3] = btf;
                const int st = analyse_factorize(run, cs.first, job, transa);
                ASSERT_GE(st, 0);
                // Factors, rank and front count are copied now because the refactorization writes
                // to the same arrays and INFO.
                const SparseFactors f0 = sparse_factors(run);
                const int rank = run.info[16];
                const int fronts = run.info[12];

                ASSERT_GE(refactorize_growing(run, cs.first, job, transa), 0);
                EXPECT_EQ(run.info[16], rank);
                // Entries of a block's unpivoted rows and columns have no
                // place in the factors of a singular matrix.
                if (!cs.singular) {
                    EXPECT_EQ(run.info[3], 0);
                }
                EXPECT_EQ(run.info[12], fronts);
                const SparseFactors f1 = sparse_factors(run);
                EXPECT_EQ(f1.row_order, f0.row_order);
                EXPECT_EQ(f1.col_order, f0.col_order);
                const double dl = factor_difference(f0.l, f1.l), du = factor_difference(f0.u, f1.u);
                // A pattern mismatch returns -1, which would pass the upper limits below, so the
                // lower bound is checked separately.
                EXPECT_GE(dl, 0.0);
                EXPECT_GE(du, 0.0);
                const double same_tol = cs.hard ? 1e-4 : 1e-10;
                EXPECT_LT(dl, same_tol);
                EXPECT_LT(du, same_tol);
                // No tolerance here: the off-diagonal entries must match exactly, and a pattern
                // mismatch fails as well.
                EXPECT_EQ(factor_difference(f0.off, f1.off), 0.0);

                const int st2 = refactorize_growing(run, cs.second, job, transa);
                ASSERT_GE(st2, 0);
                if (!cs.singular) {
                    EXPECT_EQ(run.info[3], 0);
                }
                if (cs.singular) {
                    // The status is a sum of warning bits, so the test looks for bit 4 alone.
                    // Solves are skipped for singular matrices.
                    EXPECT_EQ(st2 & 4, 4);
                    continue;
                }
                for (const int transc : {0, 1}) {
                    // The two transposes cancel: with transa = 1, transc = 1 solves with A itself
                    // and transc = 0 with its transpose.
                    const bool t = (transc != 0) != (transa != 0);
                    const std::vector<double> b = rhs(cs.second, t);
                    std::vector<double> x;
                    ASSERT_GE(solve(run, b, x, 0, transc), 0);
                    EXPECT_TRUE(yb62::test::solves(cs.second, x, b, t)) << "transc " << transc;
                    // Tighter than the limit for the larger easy cases.
                    if (!cs.hard) {
                        EXPECT_LT(backward_error(cs.second, x, b, t), 1e-12) << "transc " << transc;
                    }
                    if (job == 1) {
                        // With the preserved matrix, refinement brings every
                        // case to rounding level.
                        run.icntl[7] = 5;
                        ASSERT_GE(solve(run, b, x, 0, transc), 0);
                        EXPECT_LT(backward_error(cs.second, x, b, t), 1e-14) << "refined, transc " << transc;
                        // Switched off again so that the first solve of the next transc runs
                        // without refinement.
                        run.icntl[7] = 0;
                    }
                }
                // The check uses dense n by n matrices, so the size is limited.
                if (cs.second.rows <= 500) {
                    DenseFactors df;
                    std::string why;
                    ASSERT_TRUE(read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(),
                                                   run.lvalue(), df, why))
                        << why;
                    mm::Triplets m = cs.second;
                    // With transa set the factors belong to the transpose, and swapping the index
                    // lists forms it.
                    if (transa) std::swap(m.row, m.col);
                    EXPECT_LT(reconstruction_error(df, to_dense(m)), 1e-13);
                }
            }
        }
    }
}

// With the matrix preserved (as the plug-in calls it), the lengths YB62AD
// reports for a later refactorization (INFO(22), INFO(23)) are enough for
// YB62BD in one call.
TEST(RefactorAfterAnalysis, ReportedLengthsSuffice) {
    std::vector<std::pair<std::string, mm::Triplets>> ms = {{"cd2d", convection_diffusion_2d(20, 20, 2.0)},
                                                             {"flowsheet", flowsheet(10, 8, 2, 3)}};
    if (have_real_matrices())
        for (const char* f : {"west0479.mtx", "bp_200.mtx", "shl_400.mtx", "sherman3.mtx"})
            ms.emplace_back(f, load_real_matrix(f));
    for (const auto& [name, a] : ms)
        for (const int job : {1})
            for (const int btf : {0, 1}) {
                SCOPED_TRACE(name + " job " + std::to_string(job) + " btf " + std::to_string(btf));
                PackageRun run;
                run.icntl[3] = btf;
                ASSERT_GE(analyse_factorize(run, a, job, 0), 0);
                // Read before YB62BD overwrites INFO. The new arrays get exactly these lengths,
                // with nothing to spare.
                int lindex = run.info[21], lvalue = run.info[22];
                const std::vector<int> kept(run.index.begin() + (run.keep[3] - 1), run.index.begin() + run.keep[4]);
                std::vector<int> index(static_cast<std::size_t>(lindex), 0);
                std::vector<double> value(static_cast<std::size_t>(lvalue), 0.0);
                // The kept words go to the very end of the new index array. With lindex = 100 and
                // five words they fill positions 96 to 100, which KEEP(4) and KEEP(5) then state.
                std::copy(kept.begin(), kept.end(), index.end() - static_cast<std::ptrdiff_t>(kept.size()));
                run.keep[3] = lindex - static_cast<int>(kept.size()) + 1;
                run.keep[4] = lindex;
                int n = a.rows, ne = static_cast<int>(a.size()), transa = 0;
                for (int k = 0; k < ne; ++k) {
                    index[k] = a.row[k];
                    index[ne + k] = a.col[k];
                    value[k] = a.value[k];
                }
                YB62BD(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), run.keep, run.cntl,
                       run.icntl, run.info, run.rinfo);
                // There is no growing loop here, so a shortage status fails the test and the
                // message shows need against length.
                EXPECT_GE(run.info[0], 0) << "INFO(22) " << run.info[21] << " of " << lindex << ", INFO(23) "
                                          << run.info[22] << " of " << lvalue;
            }
}

}  // namespace
}  // namespace yb62::test
