// yb62::SparseLU on the real matrices and on small hand-made cases: solves
// (A and A', several right-hand sides) checked by backward errors, the
// workspace rule's number of package calls, refactorization and its
// fall-back, the factors reconstructing P A Q, bad input leaving the object
// usable, silence by default, copies and moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "support/matrices.h"
#include "yb62/sparse_lu.hpp"

namespace {

using yb62::test::Triplets;

// A 0-based compressed-column copy of 1-based triplets (duplicates kept).
struct Csc {
    int n = 0;
    std::vector<int32_t> ptr, row;
    std::vector<double> val;
    // val[k] is triplet order[k]
    std::vector<std::size_t> order;
};

Csc to_csc(const Triplets& t) {
    Csc c;
    c.n = t.rows;
    c.ptr.assign(static_cast<std::size_t>(c.n) + 1, 0);
    for (int32_t j : t.col) ++c.ptr[static_cast<std::size_t>(j)];
    for (int j = 0; j < c.n; ++j) c.ptr[static_cast<std::size_t>(j) + 1] += c.ptr[static_cast<std::size_t>(j)];
    std::vector<int32_t> next(c.ptr.begin(), c.ptr.end() - 1);
    c.row.resize(t.value.size());
    c.val.resize(t.value.size());
    c.order.resize(t.value.size());
    for (std::size_t k = 0; k < t.value.size(); ++k) {
        const auto p = static_cast<std::size_t>(next[static_cast<std::size_t>(t.col[k] - 1)]++);
        c.row[p] = t.row[k] - 1;
        c.val[p] = t.value[k];
        c.order[p] = k;
    }
    return c;
}

std::vector<double> reference_solution(int n, int shift) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 1.0 + ((i * 7 + shift) % 11) / 10.0;
    return x;
}

// Values of the same pattern: each entry scaled by 1 + 0.2 sin(k).
std::vector<double> perturbed(const std::vector<double>& v) {
    std::vector<double> w(v);
    for (std::size_t k = 0; k < w.size(); ++k) w[k] *= 1.0 + 0.2 * std::sin(static_cast<double>(k));
    return w;
}

Triplets with_values(const Triplets& t, const Csc& c, const std::vector<double>& csc_values) {
    Triplets u = t;
    for (std::size_t p = 0; p < c.order.size(); ++p) u.value[c.order[p]] = csc_values[p];
    return u;
}

// Solves op(A) X = B for two right-hand sides and returns the larger backward error.
double two_rhs_backward_error(yb62::SparseLU& lu, const Triplets& a, bool transpose) {
    const int n = a.rows;
    std::vector<double> b;
    for (int r = 0; r < 2; ++r) {
        const std::vector<double> br = yb62::test::multiply(a, reference_solution(n, r), transpose);
        b.insert(b.end(), br.begin(), br.end());
    }
    std::vector<double> x(b.size());
    lu.solve(b.data(), x.data(), 2, transpose);
    double worst = 0.0;
    for (int r = 0; r < 2; ++r) {
        const std::vector<double> xr(x.begin() + r * n, x.begin() + (r + 1) * n);
        const std::vector<double> br(b.begin() + r * n, b.begin() + (r + 1) * n);
        worst = std::max(worst, yb62::test::backward_error(a, xr, br, transpose));
    }
    return worst;
}

// The collection, without the matrices whose factorization takes seconds
// (and, in the slow builds, only the small ones).
std::vector<std::string> collection() {
    std::vector<std::string> files;
    for (const std::string& f : yb62::test::real_matrix_files()) {
        if (f == "cage10.mtx") continue;
        if (yb62::test::slow_build() &&
            (f == "bcsstk13.mtx" || f == "lns_3937.mtx" || f == "wang2.mtx" || f == "memplus.mtx" ||
             f == "orani678.mtx" || f == "cavity05.mtx" || f == "sherman3.mtx" || f == "orsreg_1.mtx"))
            continue;
        files.push_back(f);
    }
    return files;
}

TEST(SparseLU, SolvesTheCollectionWithAtMostTwoPackageCalls) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    for (const std::string& file : collection()) {
        SCOPED_TRACE(file);
        const Triplets a = yb62::test::load_real_matrix(file);
        const Csc c = to_csc(a);
        yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data());
        try {
            lu.factorize(c.val.data());
        } catch (const yb62::Error& e) {
            // The structurally singular member of the collection.
            EXPECT_EQ(e.code(), yb62::error_singular) << e.what();
            EXPECT_GE(e.rank(), 0);
            EXPECT_LT(e.rank(), c.n);
            EXPECT_NE(std::string(e.what()).find(std::to_string(e.rank())), std::string::npos);
            continue;
        }
        EXPECT_LE(lu.stats().last_calls, 2);
        EXPECT_EQ(lu.stats().rank, c.n);
        EXPECT_LT(two_rhs_backward_error(lu, a, false), 1e-10);
        EXPECT_LT(two_rhs_backward_error(lu, a, true), 1e-10);

        // New values of the same pattern: the kept pivot order or a new
        // analysis, and in either case a solution as good as before.
        const std::vector<double> v2 = perturbed(c.val);
        lu.refactorize(v2.data());
        EXPECT_EQ(lu.stats().refactorizations + lu.stats().fallbacks, 1);
        const Triplets a2 = with_values(a, c, v2);
        EXPECT_LT(two_rhs_backward_error(lu, a2, false), 1e-10);
    }
}

TEST(SparseLU, RefactorizationMatchesAFreshFactorization) {
    const Triplets a = yb62::test::convection_diffusion_2d(12, 10);
    const Csc c = to_csc(a);
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data());
    const std::vector<double> v2 = perturbed(c.val);
    lu.refactorize(v2.data());
    EXPECT_EQ(lu.stats().refactorizations, 1);
    EXPECT_EQ(lu.stats().analyses, 1);
    yb62::SparseLU fresh(c.n, c.ptr.data(), c.row.data(), v2.data());
    const std::vector<double> b = reference_solution(c.n, 3);
    const std::vector<double> x1 = lu.solve(b), x2 = fresh.solve(b);
    double diff = 0.0, size = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        diff = std::max(diff, std::fabs(x1[i] - x2[i]));
        size = std::max(size, std::fabs(x2[i]));
    }
    EXPECT_LT(diff, 1e-12 * size);
}

TEST(SparseLU, ZeroAtAKeptPivotFallsBackToANewAnalysis) {
    const Triplets a = yb62::test::random_sparse(40, 4, 7);
    const Csc c = to_csc(a);
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data());
    // Zero the entry at the first pivot of the factors.
    const yb62::SparseLU::Factors f = lu.factors();
    const int32_t pr = f.row_order[0], pc = f.col_order[0];
    std::vector<double> v2 = c.val;
    bool found = false;
    for (int32_t p = c.ptr[static_cast<std::size_t>(pc)]; p < c.ptr[static_cast<std::size_t>(pc) + 1]; ++p)
        if (c.row[static_cast<std::size_t>(p)] == pr) {
            v2[static_cast<std::size_t>(p)] = 0.0;
            found = true;
        }
    ASSERT_TRUE(found);
    lu.refactorize(v2.data());
    EXPECT_EQ(lu.stats().fallbacks, 1);
    EXPECT_EQ(lu.stats().analyses, 2);
    EXPECT_EQ(lu.stats().last_calls, 2);  // the failed YB62BD and the new YB62AD
    const Triplets a2 = with_values(a, c, v2);
    EXPECT_LT(two_rhs_backward_error(lu, a2, false), 1e-12);
}

// A kept pivot that has decayed to 1e-12 of its column: with the stale-pivot
// check (on by default) refactorize() analyses afresh in the same call and
// the solution is at rounding level; with the check off the stale factors are
// kept and the same solve loses about twelve digits of backward error.
// Values that change mildly never trigger it.
TEST(SparseLU, StalePivotOrderIsReanalysedInTheSameCall) {
    const Triplets a = yb62::test::random_sparse(40, 4, 7);
    const Csc c = to_csc(a);
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "check on" : "check off");
        yb62::Options options;
        options.stale_pivot_check = check;
        yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data(), options);
        // Mild changes: the kept order stays.
        const std::vector<double> mild = perturbed(c.val);
        lu.refactorize(mild.data());
        EXPECT_EQ(lu.stats().analyses, 1);
        EXPECT_EQ(lu.stats().stale_reanalyses, 0);
        // Shrink the entry at the first pivot to 1e-12 of the largest entry
        // of its column (the first pivot's column in the front is the
        // matrix column itself).
        const yb62::SparseLU::Factors f = lu.factors();
        const int32_t pr = f.row_order[0], pc = f.col_order[0];
        std::vector<double> v2 = mild;
        double column_max = 0.0;
        std::size_t at = v2.size();
        for (int32_t p = c.ptr[static_cast<std::size_t>(pc)]; p < c.ptr[static_cast<std::size_t>(pc) + 1]; ++p) {
            column_max = std::max(column_max, std::fabs(v2[static_cast<std::size_t>(p)]));
            if (c.row[static_cast<std::size_t>(p)] == pr) at = static_cast<std::size_t>(p);
        }
        ASSERT_LT(at, v2.size());
        v2[at] = 1e-12 * column_max;
        lu.refactorize(v2.data());
        const Triplets a2 = with_values(a, c, v2);
        const double berr = two_rhs_backward_error(lu, a2, false);
        if (check) {
            EXPECT_EQ(lu.stats().stale_reanalyses, 1);
            EXPECT_EQ(lu.stats().analyses, 2);
            EXPECT_EQ(lu.stats().last_calls, 2);  // the warned YB62BD and the new YB62AD
            EXPECT_LT(berr, 1e-14);
        } else {
            EXPECT_EQ(lu.stats().stale_reanalyses, 0);
            EXPECT_EQ(lu.stats().analyses, 1);
            EXPECT_GT(berr, 1e-12);
        }
    }
}

// The column order choice: on a 3-D mesh the default (a choice per block)
// takes the fill-reducing preorder and stores far fewer factor entries than
// the pivot search; the forced preorder does the same; on a flowsheet-like
// matrix the default keeps the pivot search's factors exactly.  Every choice
// solves at rounding level and refactorizes with new values.
TEST(SparseLU, ColumnOrderChoiceReducesFillOnAMesh) {
    struct Case {
        const char* name;
        Triplets a;
    };
    const Case cases[] = {{"cd3d 14^3", yb62::test::convection_diffusion_3d(14, 14, 14)},
                          {"flowsheet", yb62::test::flowsheet(40, 6, 8, 3)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Csc c = to_csc(k.a);
        int32_t stored[3] = {};
        for (const yb62::ColumnOrder order :
             {yb62::ColumnOrder::pivot_search, yb62::ColumnOrder::fill, yb62::ColumnOrder::automatic}) {
            yb62::Options options;
            options.column_order = order;
            yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data(), options);
            stored[static_cast<int>(order)] = lu.stats().nnz_factors;
            EXPECT_LT(two_rhs_backward_error(lu, k.a, false), 1e-13);
            EXPECT_LT(two_rhs_backward_error(lu, k.a, true), 1e-13);
            const std::vector<double> v2 = perturbed(c.val);
            lu.refactorize(v2.data());
            EXPECT_LT(two_rhs_backward_error(lu, with_values(k.a, c, v2), false), 1e-13);
        }
        if (std::string(k.name) == "flowsheet") {
            EXPECT_EQ(stored[2], stored[0]);  // automatic keeps the search here
        } else {
            EXPECT_LT(stored[1], 0.7 * stored[0]);
            EXPECT_EQ(stored[2], stored[1]);  // one large mesh block: the preorder
        }
    }
}

TEST(SparseLU, FactorsReconstructThePermutedMatrix) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    const Triplets a = yb62::test::load_real_matrix("west0479.mtx");
    const Csc c = to_csc(a);
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data());
    const yb62::SparseLU::Factors f = lu.factors();
    const int n = c.n;
    ASSERT_EQ(static_cast<int>(f.row_order.size()), n);
    std::vector<char> seen_r(static_cast<std::size_t>(n), 0), seen_c(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        seen_r[static_cast<std::size_t>(f.row_order[static_cast<std::size_t>(k)])] = 1;
        seen_c[static_cast<std::size_t>(f.col_order[static_cast<std::size_t>(k)])] = 1;
    }
    EXPECT_EQ(std::count(seen_r.begin(), seen_r.end(), 1), n);
    EXPECT_EQ(std::count(seen_c.begin(), seen_c.end(), 1), n);
    // L (unit diagonal, by columns) times U (by rows), densely accumulated,
    // plus the part F above the diagonal blocks.
    std::vector<std::vector<std::pair<int, double>>> lcol(static_cast<std::size_t>(n)), urow(lcol);
    for (int k = 0; k < n; ++k) lcol[static_cast<std::size_t>(k)].push_back({k, 1.0});
    for (std::size_t k = 0; k < f.l_values.size(); ++k)
        lcol[static_cast<std::size_t>(f.l_cols[k])].push_back({f.l_rows[k], f.l_values[k]});
    for (std::size_t k = 0; k < f.u_values.size(); ++k)
        urow[static_cast<std::size_t>(f.u_rows[k])].push_back({f.u_cols[k], f.u_values[k]});
    auto at = [n](std::vector<double>& m, int i, int j) -> double& {
        return m[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)];
    };
    std::vector<double> LU(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0), PAQ(LU), mag(LU);
    for (int k = 0; k < n; ++k)
        for (const auto& [i, l] : lcol[static_cast<std::size_t>(k)])
            for (const auto& [j, u] : urow[static_cast<std::size_t>(k)]) {
                at(LU, i, j) += l * u;
                at(mag, i, j) += std::fabs(l * u);
            }
    for (std::size_t k = 0; k < f.f_values.size(); ++k) {
        at(LU, f.f_rows[k], f.f_cols[k]) += f.f_values[k];
        at(mag, f.f_rows[k], f.f_cols[k]) += std::fabs(f.f_values[k]);
    }
    std::vector<int> pos_r(static_cast<std::size_t>(n)), pos_c(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        pos_r[static_cast<std::size_t>(f.row_order[static_cast<std::size_t>(k)])] = k;
        pos_c[static_cast<std::size_t>(f.col_order[static_cast<std::size_t>(k)])] = k;
    }
    for (std::size_t k = 0; k < a.value.size(); ++k)
        at(PAQ, pos_r[static_cast<std::size_t>(a.row[k] - 1)], pos_c[static_cast<std::size_t>(a.col[k] - 1)]) +=
            a.value[k];
    double worst = 0.0, scale = 0.0;
    for (std::size_t k = 0; k < LU.size(); ++k) {
        worst = std::max(worst, std::fabs(LU[k] - PAQ[k]));
        scale = std::max(scale, mag[k]);
    }
    EXPECT_GT(f.l_values.size(), 0u);
    EXPECT_LT(worst, 1e-13 * scale);
}

// Runs `bad`, expects an Error with `code`, then checks that the object
// still factorizes and solves.
template <class F>
void expect_error_then_usable(yb62::SparseLU& lu, const Csc& c, const Triplets& a, int code, F&& bad) {
    try {
        bad();
        ADD_FAILURE() << "no error";
    } catch (const yb62::Error& e) {
        EXPECT_EQ(e.code(), code) << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    lu.refactorize(c.val.data());
    EXPECT_LT(two_rhs_backward_error(lu, a, false), 1e-12);
}

TEST(SparseLU, BadInputIsAnErrorAndLeavesTheObjectUsable) {
    const Triplets a = yb62::test::convection_diffusion_2d(6, 5);
    const Csc c = to_csc(a);
    const int n = c.n;
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data());
    // Before any factorization.
    std::vector<double> b(static_cast<std::size_t>(n), 1.0), x(static_cast<std::size_t>(n));
    expect_error_then_usable(lu, c, a, yb62::error_not_factorized, [&] { lu.solve(b.data(), x.data()); });

    std::vector<double> nan_values = c.val;
    nan_values[3] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> inf_rhs = b;
    inf_rhs[1] = std::numeric_limits<double>::infinity();
    const std::vector<double> short_rhs(static_cast<std::size_t>(n) - 1, 1.0);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"NaN value in factorize", [&] { lu.factorize(nan_values.data()); }},
        {"NaN value in refactorize", [&] { lu.refactorize(nan_values.data()); }},
        {"infinite right-hand side", [&] { lu.solve(inf_rhs.data(), x.data()); }},
        {"right-hand side of n-1 entries", [&] { (void)lu.solve(short_rhs); }},
        {"negative count of right-hand sides", [&] { lu.solve(b.data(), x.data(), -1); }},
        {"solution overlapping the right-hand side", [&] { lu.solve(b.data(), b.data()); }},
        {"null values", [&] { lu.refactorize(nullptr); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        expect_error_then_usable(lu, c, a, yb62::error_invalid_argument, k.call);
    }
}

// The finite check of values and right-hand sides finds a NaN or an
// infinity of either sign at any position (first, inside, last: the check
// works four entries at a time with a remainder) and lets the extreme finite
// numbers pass.
TEST(SparseLU, NonFiniteEntriesAreFoundAtEveryPosition) {
    const Triplets a = yb62::test::convection_diffusion_2d(6, 5);
    const Csc c = to_csc(a);
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data());
    const std::size_t ne = c.val.size(), n = static_cast<std::size_t>(c.n);
    ASSERT_NE(n % 4, 0u);
    const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    const double extreme[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(), -0.0};
    std::vector<double> x(n);
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{5}, ne - 1}) {
        for (const double v : bad) {
            SCOPED_TRACE("value " + std::to_string(v) + " at " + std::to_string(at));
            std::vector<double> values = c.val;
            values[at] = v;
            EXPECT_THROW(lu.refactorize(values.data()), yb62::Error);
            std::vector<double> b(n, 1.0);
            b[std::min(at, n - 1)] = v;
            EXPECT_THROW(lu.solve(b.data(), x.data()), yb62::Error);
        }
    }
    for (const double v : extreme) {
        SCOPED_TRACE("finite " + std::to_string(v));
        std::vector<double> b(n, 1.0);
        b[n - 1] = v;
        EXPECT_NO_THROW(lu.solve(b.data(), x.data()));
    }
    lu.refactorize(c.val.data());
    EXPECT_LT(two_rhs_backward_error(lu, a, false), 1e-12);
}

TEST(SparseLU, BadPatternsAreRejectedAtConstruction) {
    const std::vector<int32_t> ptr = {0, 2, 3}, rows = {0, 1, 1};
    const std::vector<int32_t> bad_row = {0, 2, 1}, bad_ptr = {0, 2, 1}, negative_row = {0, -1, 1};
    struct Case {
        const char* what;
        int32_t n;
        const int32_t* ptr;
        const int32_t* rows;
    };
    const Case cases[] = {{"order 0", 0, ptr.data(), rows.data()},
                          {"row index n", 2, ptr.data(), bad_row.data()},
                          {"negative row index", 2, ptr.data(), negative_row.data()},
                          {"decreasing column pointers", 2, bad_ptr.data(), rows.data()},
                          {"no row indices", 2, ptr.data(), nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_THROW(yb62::SparseLU(k.n, k.ptr, k.rows), yb62::Error);
    }
    const int32_t trows[] = {0, 1, 5}, tcols[] = {0, 1, 1};
    const double tvals[] = {1.0, 2.0, 3.0};
    EXPECT_THROW(yb62::SparseLU::from_triplets(2, 3, trows, tcols, tvals), yb62::Error);
}

TEST(SparseLU, TripletsWithDuplicatesAreSummed) {
    // [[4, 1], [2, 3]] with the 4 given as 1 + 3.
    const int32_t rows[] = {0, 1, 0, 1, 0}, cols[] = {0, 0, 1, 1, 0};
    const double vals[] = {1.0, 2.0, 1.0, 3.0, 3.0};
    yb62::SparseLU lu = yb62::SparseLU::from_triplets(2, 5, rows, cols, vals);
    EXPECT_EQ(lu.stats().duplicates, 1);
    const std::vector<double> x = lu.solve(std::vector<double>{5.0, 5.0});  // x = (1, 1)
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
    const std::vector<double> y = lu.solve_transpose(std::vector<double>{6.0, 4.0});  // A' y: (4+2, 1+3)
    EXPECT_NEAR(y[0], 1.0, 1e-15);
    EXPECT_NEAR(y[1], 1.0, 1e-15);
}

TEST(SparseLU, SilentByDefaultAndMessagesThroughTheHandler) {
    // Singular: the second column is twice the first.
    const std::vector<int32_t> ptr = {0, 2, 4}, rows = {0, 1, 0, 1};
    const std::vector<double> vals = {1.0, 2.0, 2.0, 4.0};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        yb62::SparseLU lu(2, ptr.data(), rows.data());
        EXPECT_THROW(lu.factorize(vals.data()), yb62::Error);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::vector<std::string> lines;
    yb62::Options o;
    o.messages = [&](const std::string& l) { lines.push_back(l); };
    o.allow_singular = true;
    yb62::SparseLU lu(2, ptr.data(), rows.data(), o);
    lu.factorize(vals.data());
    EXPECT_EQ(lu.stats().rank, 1);
    const bool named = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("YB62AD: matrix is singular.  Only") != std::string::npos;
    });
    EXPECT_TRUE(named);
}

TEST(SparseLU, RefinementGivesBackwardErrorEstimates) {
    const Triplets a = yb62::test::convection_diffusion_2d(10, 10, 5.0);
    const Csc c = to_csc(a);
    yb62::Options o;
    o.refinement_steps = 3;
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data(), o);
    const std::vector<double> b = yb62::test::multiply(a, reference_solution(c.n, 1));
    const std::vector<double> x = lu.solve(b);
    EXPECT_LT(yb62::test::backward_error(a, x, b), 1e-14);
    EXPECT_GT(lu.stats().omega1 + lu.stats().omega2, 0.0);
    EXPECT_LT(lu.stats().omega1, 1e-14);
}

TEST(SparseLU, CopiesAreIndependentAndMovesKeepTheFactors) {
    const Triplets a = yb62::test::convection_diffusion_2d(8, 7);
    const Csc c = to_csc(a);
    yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), c.val.data());
    yb62::SparseLU copy = lu.copy();
    const std::vector<double> v2 = perturbed(c.val);
    lu.refactorize(v2.data());
    EXPECT_LT(two_rhs_backward_error(copy, a, false), 1e-13);
    EXPECT_LT(two_rhs_backward_error(lu, with_values(a, c, v2), false), 1e-13);
    yb62::SparseLU moved = std::move(copy);
    EXPECT_TRUE(moved.factorized());
    EXPECT_LT(two_rhs_backward_error(moved, a, false), 1e-13);
}

}  // namespace
