// The factors YB62AD stores reconstruct the matrix: P*M*Q = L*U + the
// off-diagonal part, with valid permutations and statistics that match what
// the factors hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace yb62::test {
namespace {

// Builds matrices as 1-based triplets, factorizes them under chosen controls, and multiplies the
// stored factors back together to compare them with the input. Each Case pairs a matrix builder
// with control values; check_case runs it through analyse_factorize and read_dense_factors, then
// checks permutations, reconstruction error and INFO counts. The tests differ in where their
// matrices come from: written by hand, generated, or loaded from files when these are present.
mm::Triplets triplets(int n, std::initializer_list<std::tuple<int, int, double>> entries) {
    mm::Triplets t;
    t.rows = t.cols = n;
    for (auto [i, j, v] : entries) {
        t.row.push_back(i);
        t.col.push_back(j);
        t.value.push_back(v);
    }
    return t;
}

// Swaps only the index arrays and leaves rows and cols as they are, so the matrix must be square.
mm::Triplets transposed(const mm::Triplets& a) {
    mm::Triplets t = a;
    std::swap(t.row, t.col);
    return t;
}

// The tests fill these fields by position, so their order matters: a list ending in 1, 1, 0, 1, 1
// sets btf 1, job 1, transa 0, nsrch 1 and block 1, and leaves growth and tol at their defaults.
struct Case {
    std::string name;
    std::function<mm::Triplets()> make;
    int btf = 1;
    int job = 1;
    int transa = 0;
    int nsrch = 4;
    int block = 16;
    double growth = 2.0;
    double tol = 0.1;
    bool may_be_singular = false;
};

// A failed ASSERT returns from this function only, so the calling loop still runs its remaining
// cases.
void check_case(const Case& c) {
    SCOPED_TRACE(c.name);
    const mm::Triplets a = c.make();
    PackageRun run;
    // The arrays are 0-based while the documented names count from 1: icntl[3] is ICNTL(4),
    // cntl[0] is CNTL(1).
    run.icntl[3] = c.btf;
    run.icntl[4] = c.nsrch;
    run.icntl[6] = c.block;
    run.cntl[0] = c.tol;
    run.cntl[1] = c.growth;
    const int st = analyse_factorize(run, a, c.job, c.transa);
    ASSERT_GE(st, 0) << "INFO(1) = " << st;
    if (!c.may_be_singular) {
        // Only the bit of value 4 is tested, so a status such as 1 still passes.
        ASSERT_EQ(st & 4, 0) << "unexpected singular warning";
    }
    DenseFactors f;
    std::string why;
    ASSERT_TRUE(read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(), run.lvalue(),
                                   f, why))
        << why;
    EXPECT_TRUE(is_permutation(f.row_order, run.n));
    EXPECT_TRUE(is_permutation(f.col_order, run.n));
    // With transa set the factors belong to the transpose, so the reference matrix is transposed
    // too.
    const DenseMatrix m = to_dense(c.transa ? transposed(a) : a);
    // The bound grows with the order: n = 300 allows 3e-11.
    EXPECT_LT(reconstruction_error(f, m, c.may_be_singular), 1e-13 * std::max(1, run.n));
    EXPECT_EQ(run.info[9], f.l_entries) << "INFO(10)";
    EXPECT_EQ(run.info[10], f.u_entries) << "INFO(11)";
    EXPECT_EQ(run.info[12], f.fronts) << "INFO(13)";
    if (!c.may_be_singular) {
        // INFO(17) counts the pivots found, which reach n only when the matrix is nonsingular.
        EXPECT_EQ(run.info[16], run.n) << "INFO(17)";
    }
    EXPECT_EQ(f.transa, c.transa != 0);
}

TEST(Factorize, HandMadeMatrices) {
    const Case cases[] = {
        {"1x1", [] { return triplets(1, {{1, 1, 4.0}}); }},
        {"2x2 dense", [] { return triplets(2, {{1, 1, 1.0}, {2, 1, 3.0}, {1, 2, 2.0}, {2, 2, 4.0}}); }},
        {"3x3 needs pivoting",
         [] { return triplets(3, {{1, 1, 1e-8}, {2, 1, 1.0}, {1, 2, 1.0}, {2, 2, 1.0}, {3, 3, 2.0}, {3, 1, 1.0}}); }},
        {"cycle with diagonal, one block",
         [] {
             // Entries (1,2), (2,3) and (3,1) link all three rows in a cycle, so no block
             // triangular form can split the matrix.
             return triplets(3, {{1, 1, 2.0}, {2, 2, 3.0}, {3, 3, 4.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 1, 1.0}});
         }},
        {"arrow", [] {
             mm::Triplets t;
             t.rows = t.cols = 8;
             for (int i = 1; i <= 8; ++i) {
                 // For i = 3 this adds (3,3) = 13, then (1,3) = 1 and (3,1) = -1 below.
                 t.row.push_back(i), t.col.push_back(i), t.value.push_back(10.0 + i);
                 if (i > 1) {
                     t.row.push_back(1), t.col.push_back(i), t.value.push_back(1.0);
                     t.row.push_back(i), t.col.push_back(1), t.value.push_back(-1.0);
                 }
             }
             return t;
         }},
    };
    for (const Case& c : cases) {
        check_case(c);
        Case nobtf = c;
        nobtf.btf = 0;
        nobtf.name += " without BTF";
        check_case(nobtf);
    }
}

TEST(Factorize, GeneratedMatrices) {
    // The case without a diagonal sets may_be_singular, which drops the singular-warning and
    // full-rank checks but still tests the reconstruction.
    std::vector<Case> cases = {
        {"cd2d 12x12", [] { return convection_diffusion_2d(12, 12); }},
        {"cd2d 20x15 not preserved", [] { return convection_diffusion_2d(20, 15); }, 1, 0},
        {"cd3d 6x6x6", [] { return convection_diffusion_3d(6, 6, 6); }},
        {"random 300", [] { return random_sparse(300, 3, 7); }},
        {"random 200 transposed", [] { return random_sparse(200, 4, 11); }, 1, 1, 1},
        {"random 250 nsrch 1 nb 1", [] { return random_sparse(250, 3, 5); }, 1, 1, 0, 1, 1},
        {"random 250 G 1", [] { return random_sparse(250, 3, 5); }, 1, 1, 0, 4, 16, 1.0},
        {"random 250 G 3 tol 1", [] { return random_sparse(250, 3, 5); }, 1, 1, 0, 4, 4, 3.0, 1.0},
        {"random 150 no diagonal", [] { return random_sparse(150, 5, 3, false); }, 1, 1, 0, 4, 16, 2.0, 0.1, true},
        {"flowsheet", [] { return flowsheet(20, 8, 5, 1); }},
        {"flowsheet not preserved", [] { return flowsheet(25, 6, 3, 2); }, 1, 0},
    };
    for (const Case& c : cases) check_case(c);
}

TEST(Factorize, RealMatricesSmall) {
    if (!have_real_matrices()) GTEST_SKIP() << "no real matrices";
    for (const char* file : {"west0479.mtx", "fs_183_1.mtx", "bp_200.mtx", "shl_400.mtx", "steam2.mtx", "gre_1107.mtx"}) {
        Case c{file, [file] { return load_real_matrix(file); }};
        check_case(c);
    }
}

}  // namespace
}  // namespace yb62::test
