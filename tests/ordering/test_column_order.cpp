// The column order choice of YB62AD (ICNTL(9)): factors made along a
// caller's preorder, fixed or chosen per block, reconstruct the matrix,
// refactorize and solve like fresh ones, and report singularity like the
// degree-based search; the preorder region is validated and left intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>

#include "ordering/column_preorder.h"
#include "sparse_lu/analysis/analyse_factorize.h"
#include "sparse_lu/column_preorder.h"
#include "sparse_lu/yb62.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace yb62::test {
namespace {

using ordering::Choice;
using ordering::Method;

mm::Triplets transposed(const mm::Triplets& a) {
    mm::Triplets t = a;
    std::swap(t.row, t.col);
    return t;
}

// The factorization of `a` with ICNTL(9) = choice and a preorder by `method`.

// The controls and the preorder for ICNTL(9) = choice, as the caller-side
// preparation gives them, except that the automatic choice always gets its
// preorder (so that the package's own per-block rule decides); returns the
// choice kept (0 for a structurally singular matrix).
int prepare(PackageRun& run, const mm::Triplets& a, int choice, Method method, int transa, int btf) {
    const ordering::Prepared p =
        ordering::prepare_column_order(a.rows, a.size(), a.row.data(), a.col.data(), transa != 0, btf == 1,
                                       ordering::Choice::fill, method);
    const int kept = p.choice == ordering::Choice::search ? 0 : choice;
    run.icntl[3] = btf;
    run.icntl[8] = kept == 0 ? 0 : kept + (p.rows_by_degree ? 2 : 0);
    run.icntl[10] = 0;
    if (kept != 0) run.column_preorder = p.order;
    return kept;
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

std::vector<double> some_solution(int n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 1.0 + 0.5 * std::sin(0.7 * (i + 1));
    return x;
}

struct Case {
    std::string name;
    std::function<mm::Triplets()> make;
    int transa = 0;
    int job = 1;
    int btf = 1;
};

std::vector<Case> reconstruction_cases() {
    std::vector<Case> cases = {
        {"cd2d 18x18", [] { return convection_diffusion_2d(18, 18); }},
        {"cd2d 20x15 transposed, not preserved", [] { return convection_diffusion_2d(20, 15); }, 1, 0},
        {"cd3d 7x7x7", [] { return convection_diffusion_3d(7, 7, 7); }},
        {"cd3d 6x6x6 without BTF", [] { return convection_diffusion_3d(6, 6, 6); }, 0, 1, 0},
        {"flowsheet", [] { return flowsheet(20, 8, 5, 1); }},
    };
    if (have_real_matrices())
        for (const char* file : {"west0479.mtx", "fs_183_1.mtx", "steam2.mtx", "cavity05.mtx", "rdb1250.mtx"})
            cases.push_back({file, [file] { return load_real_matrix(file); }});
    return cases;
}

// P*M*Q = L*U + off-diagonal part, with every choice and method.
TEST(ColumnOrder, FactorsReconstructTheMatrix) {
    for (const Case& c : reconstruction_cases()) {
        const mm::Triplets a = c.make();
        const DenseMatrix m = to_dense(c.transa ? transposed(a) : a);
        for (int choice : {0, 1, 2}) {
            for (Method method : {Method::metis, Method::amd, Method::colamd, Method::automatic}) {
                if (choice == 0 && method != Method::metis) continue;
                SCOPED_TRACE(c.name + ", ICNTL(9) = " + std::to_string(choice) + ", " +
                             ordering::method_name(method));
                PackageRun run;
                prepare(run, a, choice, method, c.transa, c.btf);
                const int st = analyse_factorize(run, a, c.job, c.transa);
                ASSERT_GE(st, 0);
                EXPECT_EQ(st & 4, 0);
                EXPECT_EQ(run.info[26], choice == 0 ? 0 : 1) << "INFO(27)";
                if (choice == 1) {
                    EXPECT_GE(run.info[27], 1) << "INFO(28)";
                }
                DenseFactors f;
                std::string why;
                ASSERT_TRUE(read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(),
                                               run.lvalue(), f, why))
                    << why;
                EXPECT_TRUE(is_permutation(f.row_order, run.n));
                EXPECT_TRUE(is_permutation(f.col_order, run.n));
                EXPECT_LT(reconstruction_error(f, m), 1e-13 * std::max(1, run.n));
                EXPECT_EQ(run.info[9], f.l_entries) << "INFO(10)";
                EXPECT_EQ(run.info[10], f.u_entries) << "INFO(11)";
                EXPECT_EQ(run.info[16], run.n) << "INFO(17)";
            }
        }
    }
}

// With the fill-reducing choice every block of order two or more is
// factorized along the preorder: its pivot columns come in that order.
TEST(ColumnOrder, PivotColumnsFollowThePreorder) {
    const mm::Triplets a = convection_diffusion_2d(16, 16);
    PackageRun run;
    prepare(run, a, 1, Method::metis, 0, 1);
    const std::vector<int> order = run.column_preorder;
    ASSERT_GE(analyse_factorize(run, a), 0);
    DenseFactors f;
    std::string why;
    ASSERT_TRUE(
        read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(), f, why));
    EXPECT_EQ(f.col_order, order);
    EXPECT_EQ(run.info[27], 1);
}

// The pivot row along a preorder: with a symmetric preorder (ICNTL(9) = 1)
// the acceptable diagonal entry, with a column preorder (ICNTL(9) = 3) the
// acceptable row of least degree.  Column 1 of this matrix holds two equal
// entries, on the dense row 1 (its diagonal) and on row 2 (of degree one).
TEST(ColumnOrder, PivotRowAlongAColumnPreorder) {
    mm::Triplets a;
    a.rows = a.cols = 3;
    auto put = [&](int i, int j, double v) {
        a.row.push_back(i);
        a.col.push_back(j);
        a.value.push_back(v);
    };
    put(1, 1, 1.0), put(1, 2, 1.0), put(1, 3, 1.0), put(2, 1, 1.0), put(3, 2, 2.0), put(3, 3, 1.0);
    const DenseMatrix m = to_dense(a);
    const struct { int control, first_row; } cases[] = {{1, 1}, {3, 2}, {4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ICNTL(9) = " + std::to_string(c.control));
        PackageRun run;
        run.icntl[3] = 0;  // one block: the matrix's own diagonal
        run.icntl[8] = c.control;
        run.icntl[10] = 0;
        run.column_preorder = {1, 2, 3};
        ASSERT_EQ(analyse_factorize(run, a), 0);
        EXPECT_EQ(run.info[26], 1) << "INFO(27)";
        EXPECT_EQ(run.info[27], c.control == 4 ? 0 : 1) << "INFO(28)";
        if (c.control == 4) continue;  // a block of order 3 keeps the search
        DenseFactors f;
        std::string why;
        ASSERT_TRUE(
            read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(), f, why))
            << why;
        EXPECT_EQ(f.col_order, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(f.row_order[0], c.first_row);
        EXPECT_LT(reconstruction_error(f, m), 1e-14);
    }
}

// The preparation asks for rows by degree (ICNTL(9) = 3, 4) only for a
// COLAMD order of a far from symmetric pattern.
TEST(ColumnOrder, RowsByDegreeOnlyForUnsymmetricColumnOrders) {
    struct RowsCase {
        std::string name;
        std::function<mm::Triplets()> make;
        Method method;
        bool by_degree;
    };
    std::vector<RowsCase> cases = {
        {"cd2d 12x12, colamd", [] { return convection_diffusion_2d(12, 12); }, Method::colamd, false},
        {"cd2d 12x12, auto", [] { return convection_diffusion_2d(12, 12); }, Method::automatic, false},
    };
    if (have_real_matrices()) {
        cases.push_back({"lns_3937, auto", [] { return load_real_matrix("lns_3937.mtx"); }, Method::automatic, true});
        cases.push_back({"lns_3937, colamd", [] { return load_real_matrix("lns_3937.mtx"); }, Method::colamd, true});
        cases.push_back({"lns_3937, amd", [] { return load_real_matrix("lns_3937.mtx"); }, Method::amd, false});
    }
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const mm::Triplets a = c.make();
        const ordering::Prepared p = ordering::prepare_column_order(a.rows, a.size(), a.row.data(), a.col.data(), false,
                                                                    true, ordering::Choice::fill, c.method);
        ASSERT_EQ(p.choice, ordering::Choice::fill);
        EXPECT_EQ(p.rows_by_degree, c.by_degree);
        EXPECT_EQ(ordering::column_order_control(p), c.by_degree ? 3 : 1);
        if (!c.by_degree) continue;
        PackageRun run;
        run.icntl[8] = ordering::column_order_control(p);
        run.icntl[10] = 0;
        run.column_preorder = p.order;
        ASSERT_GE(analyse_factorize(run, a), 0);
        EXPECT_GT(run.info[27], 0) << "INFO(28)";
        const std::vector<double> xt = some_solution(a.rows), b = multiply(a, xt);
        std::vector<double> x;
        ASSERT_EQ(solve(run, b, x), 0);
        EXPECT_LT(backward_error(a, x, b), 1e-14);
    }
}

// Along the preorder as along the search, a workspace so tight that the
// kernel compacts it must not change the factors: each retry gets exactly
// the lengths the failed call asked for, so the last call runs short.
TEST(ColumnOrder, TightWorkspaceGivesTheSameFactors) {
    std::vector<std::pair<std::string, mm::Triplets>> matrices = {{"cd2d 18x18", convection_diffusion_2d(18, 18)},
                                                                  {"cd3d 6x6x6", convection_diffusion_3d(6, 6, 6)}};
    if (have_real_matrices())
        for (const char* file : {"west0479.mtx", "steam2.mtx", "rdb1250.mtx"})
            matrices.emplace_back(file, load_real_matrix(file));
    for (const auto& [name, a] : matrices) {
        for (int choice : {1, 3}) {
            SCOPED_TRACE(name + ", ICNTL(9) = " + std::to_string(choice));
            PackageRun ample;
            prepare(ample, a, 1, choice == 1 ? Method::metis : Method::colamd, 0, 1);
            ample.icntl[8] = choice;
            ASSERT_GE(analyse_factorize(ample, a, 1, 0, 20.0), 0);
            DenseFactors ref;
            std::string why;
            ASSERT_TRUE(read_dense_factors(ample.n, ample.keep, ample.index.data(), ample.lindex(), ample.value.data(),
                                           ample.lvalue(), ref, why))
                << why;

            const int n = a.rows, ne = static_cast<int>(a.size());
            int li = ne + 2 * n + 1 + std::max(n + 1, 2 * ne), lv = 2 * ne;
            PackageRun run = ample;
            int compactions = 0;
            for (int calls = 0;; ++calls) {
                ASSERT_LT(calls, 200) << "no progress";
                run.index.assign(static_cast<std::size_t>(li + n), 0);
                run.value.assign(static_cast<std::size_t>(lv), 0.0);
                for (int k = 0; k < ne; ++k)
                    run.index[k] = a.row[k], run.index[ne + k] = a.col[k], run.value[k] = a.value[k];
                std::copy(ample.column_preorder.begin(), ample.column_preorder.end(), run.index.end() - n);
                int job = 1, transa = 0, lindex = li + n;
                run.n = n, run.ne = ne;
                YB62AD(&run.n, &run.ne, &job, &transa, &lv, &lindex, run.value.data(), run.index.data(), run.keep,
                       run.cntl, run.icntl, run.info, run.rinfo);
                const int st = run.info[0];
                if (st >= 0) {
                    compactions = run.info[13] + run.info[14];
                    break;
                }
                ASSERT_TRUE(st == -3 || st == -4 || st == -5) << st;
                if (st != -4) li = std::max(li + 1, run.info[18]);
                if (st != -3) lv = std::max(lv + 1, run.info[20]);
            }
            EXPECT_GT(compactions, 0) << "the last call should have compacted its workspace";
            EXPECT_EQ(run.info[26], 1) << "INFO(27)";
            DenseFactors f;
            ASSERT_TRUE(
                read_dense_factors(n, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(), f, why))
                << why;
            EXPECT_EQ(f.row_order, ref.row_order);
            EXPECT_EQ(f.col_order, ref.col_order);
            double diff = 0.0;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i)
                    diff = std::max({diff, std::fabs(f.L(i, j) - ref.L(i, j)), std::fabs(f.U(i, j) - ref.U(i, j))});
            EXPECT_EQ(diff, 0.0) << "compaction must not change the factors";
        }
    }
}

// New values in the kept pattern: the refactorization and its solve agree
// with a fresh factorization of the new values under the same choice.
TEST(ColumnOrder, RefactorizationAgreesWithFreshFactors) {
    struct Pair {
        std::string name;
        std::function<mm::Triplets()> first, second;
    };
    auto scaled = [](mm::Triplets t) {
        for (std::size_t k = 0; k < t.value.size(); ++k) t.value[k] *= 1.0 + 0.3 * std::cos(0.37 * k);
        return t;
    };
    std::vector<Pair> pairs = {
        {"cd3d 9x9x9", [] { return convection_diffusion_3d(9, 9, 9); },
         [&] { return scaled(convection_diffusion_3d(9, 9, 9)); }},
    };
    if (have_real_matrices() && !slow_build())
        pairs.push_back({"raefsky1 -> raefsky2", [] { return load_real_matrix("raefsky1.mtx.gz"); },
                         [] { return load_real_matrix("raefsky2.mtx.gz"); }});
    if (have_real_matrices())
        pairs.push_back({"sherman3", [] { return load_real_matrix("sherman3.mtx"); },
                         [&] { return scaled(load_real_matrix("sherman3.mtx")); }});
    for (const Pair& p : pairs) {
        const mm::Triplets a = p.first(), b = p.second();
        const std::vector<double> xt = some_solution(a.rows);
        const std::vector<double> rhs = multiply(b, xt);
        for (int choice : {1, 2}) {
            SCOPED_TRACE(p.name + ", ICNTL(9) = " + std::to_string(choice));
            PackageRun re;
            prepare(re, a, choice, Method::metis, 0, 1);
            ASSERT_GE(analyse_factorize(re, a), 0);
            ASSERT_EQ(refactorize(re, b), 0);
            std::vector<double> x_re, x_fresh;
            ASSERT_EQ(solve(re, rhs, x_re), 0);
            PackageRun fresh;
            prepare(fresh, b, choice, Method::metis, 0, 1);
            ASSERT_GE(analyse_factorize(fresh, b), 0);
            ASSERT_EQ(solve(fresh, rhs, x_fresh), 0);
            EXPECT_LT(backward_error(b, x_re, rhs), 1e-14);
            EXPECT_LT(backward_error(b, x_fresh, rhs), 1e-14);
            std::vector<double> diff(x_re.size());
            for (std::size_t i = 0; i < diff.size(); ++i) diff[i] = x_re[i] - x_fresh[i];
            EXPECT_LT(max_abs(diff), 1e-8 * max_abs(x_fresh));
        }
    }
}

// Structurally singular blocks and dense rows and columns: the fill-reducing
// choice reports the same warning, rank estimate and code as the search.
TEST(ColumnOrder, SingularAndDenseBlocksReportLikeTheSearch) {
    auto dense_cross = [] {
        // A 2-D problem with a full row and a full column (dense beyond the
        // threshold of 64 entries) joined to every unknown.
        mm::Triplets t = convection_diffusion_2d(14, 14);
        const int n = t.rows + 1;
        for (int i = 1; i < n; ++i) {
            t.row.push_back(n), t.col.push_back(i), t.value.push_back(0.01 * i);
            t.row.push_back(i), t.col.push_back(n), t.value.push_back(-0.02 * i);
        }
        t.row.push_back(n), t.col.push_back(n), t.value.push_back(50.0);
        t.rows = t.cols = n;
        return t;
    };
    auto two_equal_columns = [] {
        // Columns 1 and 2 have the same single-row pattern in a connected
        // block: structurally singular by one.
        mm::Triplets t = convection_diffusion_2d(8, 8);
        const int n = t.rows;
        for (std::size_t k = 0; k < t.row.size();)
            if (t.col[k] <= 2) {
                t.row.erase(t.row.begin() + static_cast<std::ptrdiff_t>(k));
                t.col.erase(t.col.begin() + static_cast<std::ptrdiff_t>(k));
                t.value.erase(t.value.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        for (int j = 1; j <= 2; ++j) {
            t.row.push_back(n / 2), t.col.push_back(j), t.value.push_back(1.0 + j);
            t.row.push_back(j), t.col.push_back(n / 3), t.value.push_back(0.5);
        }
        t.rows = t.cols = n;
        return t;
    };
    std::vector<Case> cases = {
        {"dense row and column", dense_cross},
        {"dense row and column without BTF", dense_cross, 0, 1, 0},
        {"two equal columns", two_equal_columns},
        {"two equal columns without BTF", two_equal_columns, 0, 1, 0},
        {"random without diagonal", [] { return random_sparse(150, 5, 3, false); }},
    };
    if (have_real_matrices()) cases.push_back({"uk", [] { return load_real_matrix("uk.mtx"); }});
    for (const Case& c : cases) {
        const mm::Triplets a = c.make();
        const bool structurally_singular =
            ordering::structurally_singular(a.rows, a.size(), a.row.data(), a.col.data());
        PackageRun searched;
        searched.icntl[3] = c.btf;
        const int st_search = analyse_factorize(searched, a, c.job);
        for (Method method : {Method::metis, Method::amd}) {
            SCOPED_TRACE(c.name + ", " + ordering::method_name(method));
            PackageRun fill;
            const int kept = prepare(fill, a, 1, method, 0, c.btf);
            EXPECT_EQ(kept, structurally_singular ? 0 : 1);
            const int st_fill = analyse_factorize(fill, a, c.job);
            EXPECT_EQ(st_fill, st_search) << "INFO(1)";
            EXPECT_EQ(fill.info[16], searched.info[16]) << "INFO(17), the rank estimate";
            EXPECT_EQ(fill.info[8], searched.info[8]) << "INFO(9)";
            if (st_fill < 0) continue;
            DenseFactors f;
            std::string why;
            ASSERT_TRUE(read_dense_factors(fill.n, fill.keep, fill.index.data(), fill.lindex(), fill.value.data(),
                                           fill.lvalue(), f, why))
                << why;
            EXPECT_LT(reconstruction_error(f, to_dense(a), true), 1e-13 * fill.n);
        }
    }
}

// A band with `above` entries above the diagonal and `below` below it in
// every column of the interior, with a dominant diagonal: the factor holds
// no more than the band.
mm::Triplets banded(int n, int above, int below) {
    mm::Triplets a;
    a.rows = a.cols = n;
    for (int j = 1; j <= n; ++j)
        for (int i = std::max(1, j - above); i <= std::min(n, j + below); ++i) {
            a.row.push_back(i), a.col.push_back(j);
            a.value.push_back(i == j ? 2.0 * (above + below) : -1.0 + 0.1 * ((i + 2 * j) % 5));
        }
    return a;
}

// The automatic choice: large evenly connected blocks along the preorder,
// the others by the search; the caller-side preparation computes no
// preorder when no block would take it, or when the factor along it
// is cheap.
TEST(ColumnOrder, AutomaticChoicePerBlock) {
    struct AutoCase {
        std::string name;
        std::function<mm::Triplets()> make;
        int blocks_ordered;  // by YB62AD's rule, given the preorder
        bool cheap = false;  // the caller's side then hands over none
    };
    std::vector<AutoCase> cases = {
        {"cd3d 13x13x13 (order 2197)", [] { return convection_diffusion_3d(13, 13, 13); }, 1},
        {"cd2d 50x50, five-point", [] { return convection_diffusion_2d(50, 50); }, 0},
        {"cd3d 8x8x8, small", [] { return convection_diffusion_3d(8, 8, 8); }, 0},
        {"flowsheet", [] { return flowsheet(60, 10, 6, 4); }, 0},
        {"band of half-width 3, order 3000", [] { return banded(3000, 3, 3); }, 1, true},
        // Paired symmetry 2/7: a column preorder (COLAMD), as cheap.
        {"band 6 above and 1 below the diagonal, order 3000", [] { return banded(3000, 6, 1); }, 1, true},
    };
    if (have_real_matrices()) {
        // A power network: a few buses with 3.8 times the average degree.
        cases.push_back({"LeGresley_2508", [] { return load_real_matrix("LeGresley_2508.mtx"); }, 0});
        cases.push_back({"orsreg_1", [] { return load_real_matrix("orsreg_1.mtx"); }, 1});
        // Far from symmetric (a column preorder), with a costly factor.
        cases.push_back({"lns_3937", [] { return load_real_matrix("lns_3937.mtx"); }, 1});
    }
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const mm::Triplets a = c.make();
        const ordering::Prepared p = ordering::prepare_column_order(
            a.rows, a.size(), a.row.data(), a.col.data(), false, true, ordering::Choice::automatic);
        const bool handed = c.blocks_ordered > 0 && !c.cheap;
        EXPECT_EQ(p.choice, handed ? ordering::Choice::automatic : ordering::Choice::search);
        EXPECT_EQ(p.order.empty(), !handed);
        PackageRun run;
        prepare(run, a, 2, Method::metis, 0, 1);
        const int st = analyse_factorize(run, a);
        ASSERT_GE(st, 0);
        EXPECT_EQ(st & 4, 0);
        EXPECT_EQ(run.info[27], c.blocks_ordered) << "INFO(28)";
        const std::vector<double> xt = some_solution(a.rows), b = multiply(a, xt);
        std::vector<double> x;
        ASSERT_EQ(solve(run, b, x), 0);
        EXPECT_LT(backward_error(a, x, b), 1e-14);
        // A block taken by the search is factorized as without any preorder.
        if (c.blocks_ordered == 0) {
            PackageRun plain;
            ASSERT_EQ(analyse_factorize(plain, a), st);
            EXPECT_EQ(run.info[11], plain.info[11]) << "INFO(12)";
            EXPECT_EQ(run.rinfo[0], plain.rinfo[0]) << "RINFO(1)";
        }
    }
}

// The shortcut of the caller-side preparation: a matrix on which
// auto_column_order_possible says no has no block that the rule takes.
// Blocks just at the rule's limits (order 2000, 6 entries per column, the
// longest column 3 times the average) pass; a matrix one column or one
// entry short of them cannot hold such a block.
TEST(ColumnOrder, AutomaticShortcutBoundsTheRule) {
    const struct {
        int n;
        std::int64_t max_len, total;
        bool passes;
    } blocks[] = {{2000, 6, 12000, true},  {1999, 7, 13993, false},  {2000, 5, 11999, false}, {4000, 6, 24000, true},
                  {2000, 18, 12000, true}, {2000, 19, 12000, false}, {3000, 25, 25000, true}, {3000, 26, 25000, false}};
    for (const auto& b : blocks) {
        SCOPED_TRACE("block of order " + std::to_string(b.n) + " with " + std::to_string(b.total) + " entries");
        EXPECT_EQ(yb62::auto_column_order(b.n, b.max_len, b.total), b.passes);
        // The matrix made of that block alone, or with more around it.
        if (b.passes) {
            EXPECT_TRUE(yb62::auto_column_order_possible(b.n, b.total));
            EXPECT_TRUE(yb62::auto_column_order_possible(2 * b.n, 3 * b.total));
        }
    }
    EXPECT_FALSE(yb62::auto_column_order_possible(1999, 1000000));
    EXPECT_FALSE(yb62::auto_column_order_possible(100000, 11999));
    // A matrix below the bounds gets the search without a preorder.
    const mm::Triplets a = convection_diffusion_3d(12, 12, 12);  // order 1728, 7 entries per column
    ASSERT_FALSE(yb62::auto_column_order_possible(a.rows, a.size()));
    const ordering::Prepared p = ordering::prepare_column_order(a.rows, a.size(), a.row.data(), a.col.data(), false,
                                                                true, ordering::Choice::automatic);
    EXPECT_EQ(p.choice, ordering::Choice::search);
    EXPECT_TRUE(p.order.empty());
}

// The preorder region: checked as a permutation, restored on return, the
// words above it untouched, and the routine works below it.
TEST(ColumnOrder, PreorderRegion) {
    const mm::Triplets a = convection_diffusion_2d(10, 10);
    const int n = a.rows, ne = static_cast<int>(a.size());
    std::vector<int> order =
        ordering::column_preorder(n, ne, a.row.data(), a.col.data(), false, Method::amd);
    std::vector<int> not_perm = order;
    not_perm[5] = not_perm[6];
    std::vector<int> out_of_range = order;
    out_of_range[0] = n + 1;
    struct RegionCase {
        std::string name;
        std::vector<int> region;
        int at;           // ICNTL(11)
        int guard_words;  // words above the region
        int info27;
    };
    const int lindex = 2 * n + 1 + 8 * ne + n + 10;
    const RegionCase cases[] = {
        {"last words", order, 0, 0, 1},
        {"inside, guard words above", order, lindex - n - 9, 10, 1},
        {"not a permutation", not_perm, 0, 0, -1},
        {"value out of range", out_of_range, 0, 0, -1},
        {"over the triplets", order, 2 * ne, 0, -2},
        {"beyond INDEX", order, lindex - n + 2, 0, -2},
    };
    PackageRun plain;
    ASSERT_EQ(analyse_factorize(plain, a, 1, 0, 8.0), 0);
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRun run;
        run.icntl[8] = 1;
        run.icntl[10] = c.at;
        run.index.assign(static_cast<std::size_t>(lindex), 0);
        run.value.assign(static_cast<std::size_t>(8 * ne), 0.0);
        run.n = n;
        run.ne = ne;
        for (int k = 0; k < ne; ++k) {
            run.index[static_cast<std::size_t>(k)] = a.row[static_cast<std::size_t>(k)];
            run.index[static_cast<std::size_t>(ne + k)] = a.col[static_cast<std::size_t>(k)];
            run.value[static_cast<std::size_t>(k)] = a.value[static_cast<std::size_t>(k)];
        }
        const int start = c.at > 0 ? c.at : lindex - n + 1;
        const bool placed = start > 2 * ne && start + n - 1 <= lindex;
        if (placed) std::copy(c.region.begin(), c.region.end(), run.index.begin() + (start - 1));
        for (int g = 0; g < c.guard_words; ++g) run.index[static_cast<std::size_t>(lindex - 1 - g)] = 777 + g;
        const int job = 1, transa = 0, lv = run.lvalue();
        YB62AD(&n, &ne, &job, &transa, &lv, &lindex, run.value.data(), run.index.data(), run.keep, run.cntl,
               run.icntl, run.info, run.rinfo);
        ASSERT_EQ(run.info[0], 0);
        EXPECT_EQ(run.info[26], c.info27) << "INFO(27)";
        if (placed) {
            EXPECT_TRUE(std::equal(c.region.begin(), c.region.end(), run.index.begin() + (start - 1)))
                << "region restored";
            EXPECT_EQ(run.keep[4], start - 1) << "KEEP(5)";
            EXPECT_GE(run.info[18], lindex - start + 1 + (plain.info[18] - plain.lindex() + plain.keep[4]))
                << "INFO(19) counts the region";
        } else {
            EXPECT_EQ(run.keep[4], lindex);
        }
        for (int g = 0; g < c.guard_words; ++g) EXPECT_EQ(run.index[static_cast<std::size_t>(lindex - 1 - g)], 777 + g);
        // Without a usable preorder the pivot search decides: the same
        // pivot order and statistics as a call without any preorder.
        DenseFactors f, p;
        std::string why;
        ASSERT_TRUE(read_dense_factors(n, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(),
                                       f, why));
        ASSERT_TRUE(read_dense_factors(n, plain.keep, plain.index.data(), plain.lindex(), plain.value.data(),
                                       plain.lvalue(), p, why));
        if (c.info27 < 0) {
            EXPECT_EQ(f.col_order, p.col_order);
            EXPECT_EQ(f.row_order, p.row_order);
            EXPECT_EQ(run.info[11], plain.info[11]) << "INFO(12)";
        } else {
            EXPECT_EQ(f.col_order, c.region);
        }
        // The solve works on factors below a region.
        const std::vector<double> xt = some_solution(n), b = multiply(a, xt);
        std::vector<double> x;
        ASSERT_EQ(solve(run, b, x), 0);
        EXPECT_LT(backward_error(a, x, b), 1e-14);
    }
}

// The in-place permutation helpers.
TEST(ColumnOrder, PermutationHelpers) {
    struct P {
        std::vector<int> p;
        bool valid;
    };
    const P cases[] = {
        {{1}, true},          {{2, 1}, true},       {{3, 1, 2}, true}, {{2, 3, 4, 1, 5}, true},
        {{1, 1}, false},      {{0, 1}, false},      {{3, 1}, false},   {{-1, 2}, false},
        {{2, 1, 2}, false},
    };
    for (const P& c : cases) {
        std::vector<int> v = c.p;
        const bool ok = preorder_to_ranks(IVec(v.data(), static_cast<std::int64_t>(v.size())));
        EXPECT_EQ(ok, c.valid);
        if (!ok) {
            EXPECT_EQ(v, c.p) << "left unchanged";
            continue;
        }
        for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[static_cast<std::size_t>(c.p[k] - 1)], static_cast<int>(k) + 1);
        invert_permutation(IVec(v.data(), static_cast<std::int64_t>(v.size())));
        EXPECT_EQ(v, c.p);
    }
}

// The caller-side preorders are permutations for every method, A or A',
// also with entries out of range and repeated.
TEST(ColumnOrder, PreordersArePermutations) {
    mm::Triplets a = convection_diffusion_3d(5, 6, 4);
    a.row.push_back(a.rows + 3), a.col.push_back(1), a.value.push_back(1.0);
    a.row.push_back(2), a.col.push_back(3), a.value.push_back(1.0);
    a.row.push_back(2), a.col.push_back(3), a.value.push_back(1.0);
    for (Method method : {Method::metis, Method::amd, Method::colamd, Method::automatic})
        for (int transa : {0, 1})
            for (bool btf : {true, false}) {
                const std::vector<int> order =
                    ordering::column_preorder(a.rows, a.size(), a.row.data(), a.col.data(), transa != 0, method, btf);
                EXPECT_TRUE(is_permutation(order, a.rows)) << ordering::method_name(method);
            }
}

}  // namespace
}  // namespace yb62::test

namespace yb62::test {
namespace {

// Entries of L + U and multiply-adds of eliminating the dense boolean
// pattern of A + A' (with a full diagonal) in `order`, by brute force.
ordering::SymbolicCount dense_elimination_count(const mm::Triplets& a, const std::vector<int>& order) {
    const int n = a.rows;
    std::vector<std::vector<char>> s(static_cast<std::size_t>(n), std::vector<char>(static_cast<std::size_t>(n), 0));
    for (std::int64_t k = 0; k < a.size(); ++k) {
        const int i = a.row[static_cast<std::size_t>(k)] - 1, j = a.col[static_cast<std::size_t>(k)] - 1;
        if (i < 0 || i >= n || j < 0 || j >= n) continue;
        s[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 1;
        s[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = 1;
    }
    std::vector<char> done(static_cast<std::size_t>(n), 0);
    ordering::SymbolicCount c;
    for (int k = 0; k < n; ++k) {
        const int p = order[static_cast<std::size_t>(k)] - 1;
        done[static_cast<std::size_t>(p)] = 1;
        std::vector<int> below;
        for (int i = 0; i < n; ++i)
            if (!done[static_cast<std::size_t>(i)] && s[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)])
                below.push_back(i);
        for (int i : below)
            for (int j : below) s[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 1;
        c.entries += 1 + 2 * static_cast<std::int64_t>(below.size());
        c.multiply_adds += static_cast<double>(below.size()) * static_cast<double>(below.size());
    }
    return c;
}

mm::Triplets pattern_of(int n, const std::vector<std::pair<int, int>>& entries) {
    mm::Triplets a;
    a.rows = a.cols = n;
    for (auto [i, j] : entries) a.row.push_back(i), a.col.push_back(j), a.value.push_back(1.0);
    return a;
}

// The symbolic count of the caller's side against elimination by brute
// force: unsymmetric patterns, missing diagonals, repeated and out-of-range
// entries, several components, and orders from identity to reversed and
// the ordering libraries.
TEST(ColumnOrder, SymbolicCountMatchesDenseElimination) {
    struct SymbolicCase {
        std::string name;
        mm::Triplets a;
    };
    std::vector<SymbolicCase> cases = {
        {"arrowhead, dense row first", pattern_of(6, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 1}})},
        {"one-sided, no diagonal", pattern_of(5, {{2, 1}, {3, 2}, {5, 1}, {4, 3}, {5, 3}})},
        {"repeated and out of range", pattern_of(4, {{1, 2}, {1, 2}, {2, 1}, {7, 1}, {3, 4}, {4, 4}})},
        {"two components", pattern_of(6, {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 4}})},
        {"cd2d 7x6", convection_diffusion_2d(7, 6)},
        {"cd3d 4x3x3", convection_diffusion_3d(4, 3, 3)},
        {"flowsheet", flowsheet(6, 4, 3, 2)},
    };
    for (const auto& c : cases) {
        const int n = c.a.rows;
        std::vector<std::vector<int>> orders(2, std::vector<int>(static_cast<std::size_t>(n)));
        std::iota(orders[0].begin(), orders[0].end(), 1);
        std::iota(orders[1].rbegin(), orders[1].rend(), 1);
        for (Method method : {Method::metis, Method::amd, Method::colamd})
            orders.push_back(
                ordering::column_preorder(n, c.a.size(), c.a.row.data(), c.a.col.data(), false, method, false));
        for (const auto& order : orders) {
            const ordering::SymbolicCount got =
                ordering::symmetric_factor_count(n, c.a.size(), c.a.row.data(), c.a.col.data(), order);
            const ordering::SymbolicCount want = dense_elimination_count(c.a, order);
            EXPECT_EQ(got.entries, want.entries) << c.name;
            EXPECT_EQ(got.multiply_adds, want.multiply_adds) << c.name;
        }
    }
}

// Along a symmetric preorder with every pivot on the diagonal the kernel
// stores exactly the symbolic factor; the automatic method's order is never
// counted larger than AMD's, which it starts from.
TEST(ColumnOrder, SymbolicCountIsWhatTheKernelStores) {
    struct KernelCase {
        std::string name;
        std::function<mm::Triplets()> make;
        bool diagonal_pivots;  // diagonally dominant: every pivot on the diagonal
    };
    std::vector<KernelCase> cases = {
        {"cd2d 14x14", [] { return convection_diffusion_2d(14, 14); }, true},
        {"cd3d 8x7x6", [] { return convection_diffusion_3d(8, 7, 6); }, true},
    };
    if (have_real_matrices()) cases.push_back({"bcsstk13", [] { return load_real_matrix("bcsstk13.mtx"); }, false});
    for (const auto& [name, make, diagonal_pivots] : cases) {
        const mm::Triplets a = make();
        auto count = [&](Method method) {
            const std::vector<int> order =
                ordering::column_preorder(a.rows, a.size(), a.row.data(), a.col.data(), false, method, true);
            return ordering::symmetric_factor_count(a.rows, a.size(), a.row.data(), a.col.data(), order);
        };
        EXPECT_LE(count(Method::automatic).entries, count(Method::amd).entries) << name;
        PackageRun run;
        prepare(run, a, 1, Method::amd, 0, 1);
        ASSERT_GE(analyse_factorize(run, a), 0) << name;
        if (!diagonal_pivots) continue;
        ASSERT_EQ(run.info[15], a.rows) << name;
        EXPECT_EQ(run.info[11], count(Method::amd).entries) << name;
    }
}

// Below the nested dissection order the automatic method tries METIS on
// blocks whose AMD factor is costly per column and keeps the sparser order.
// For the least fill (the fill choice, column_preorder on its own) that is
// the whole test; the automatic choice also asks for a factor costly per
// entry of the pattern.  A 3-D grid of 18^3 gets a sparser factor than along
// AMD either way; a 3-D grid of 15^3 keeps AMD's order either way; a
// stiffness matrix with 42 entries per column (bcsstk13) gets the sparser
// order for the least fill and AMD's for the automatic choice.
TEST(ColumnOrder, NestedDissectionTriedOnlyOnCostlyFactors) {
    struct TrialCase {
        std::string name;
        std::function<mm::Triplets()> make;
        bool sparser_fill, sparser_automatic;  // the trial finds a sparser order than AMD's
    };
    std::vector<TrialCase> cases = {
        {"cd3d 18x18x18", [] { return convection_diffusion_3d(18, 18, 18); }, true, true},
        {"cd3d 15x15x15", [] { return convection_diffusion_3d(15, 15, 15); }, false, false},
    };
    if (have_real_matrices())
        cases.push_back({"bcsstk13", [] { return load_real_matrix("bcsstk13.mtx"); }, true, false});
    for (const auto& [name, make, sparser_fill, sparser_automatic] : cases) {
        SCOPED_TRACE(name);
        const mm::Triplets a = make();
        auto count = [&](const std::vector<int>& o) {
            return ordering::symmetric_factor_count(a.rows, a.size(), a.row.data(), a.col.data(), o).entries;
        };
        const std::vector<int> amd =
            ordering::column_preorder(a.rows, a.size(), a.row.data(), a.col.data(), false, Method::amd, true);
        const std::vector<int> alone =
            ordering::column_preorder(a.rows, a.size(), a.row.data(), a.col.data(), false, Method::automatic, true);
        auto prepared = [&](Choice choice) {
            const ordering::Prepared p =
                ordering::prepare_column_order(a.rows, a.size(), a.row.data(), a.col.data(), false, true, choice);
            EXPECT_EQ(p.choice, choice);
            return p.order;
        };
        const std::vector<int> fill = prepared(Choice::fill), automatic = prepared(Choice::automatic);
        EXPECT_EQ(alone, fill);
        for (const auto& [order, sparser] : {std::pair{fill, sparser_fill}, std::pair{automatic, sparser_automatic}}) {
            if (sparser) {
                EXPECT_LT(count(order), count(amd));
            } else {
                EXPECT_EQ(order, amd);
            }
        }
    }
}

}  // namespace
}  // namespace yb62::test
