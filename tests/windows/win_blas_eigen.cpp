// The BLAS routines on Eigen against plain loops of their definitions, for
// every option the package can pass, with leading dimensions larger than
// the rows, zero beta over NaN, and strides.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/fp_guard.h"
#include "sparse_lu/blas.h"

namespace {

// Entries lie column by column: (i, j) is at i + j * ld, where ld is the row count plus the extra
// rows. With 13 rows and 4 extra, ld is 17 and entry (2, 1) is at 19. The extra rows get random
// values too, so a routine that takes the row count for the leading dimension computes with the
// wrong numbers.
struct Dense {
    int rows, cols, ld;
    std::vector<double> a;
    Dense(int r, int c, int extra, std::mt19937& g) : rows(r), cols(c), ld(r + extra), a(static_cast<std::size_t>(ld * c)) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double& v : a) v = u(g);
    }
    double& operator()(int i, int j) { return a[static_cast<std::size_t>(i + j * ld)]; }
    // The indices are those of op(A): with t set, (i, j) reads the stored entry (j, i), so the
    // loops of the definitions need no second form for the transpose.
    double at(int i, int j, bool t) const { return t ? a[static_cast<std::size_t>(j + i * ld)] : a[static_cast<std::size_t>(i + j * ld)]; }
};

// Runs over the whole storage, padding rows included, and takes its length from x, so y must be at
// least as long.
double max_difference(const std::vector<double>& x, const std::vector<double>& y) {
    double m = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) m = std::max(m, std::fabs(x[k] - y[k]));
    return m;
}

TEST(BlasEigen, DgemmMatchesItsDefinition) {
    std::mt19937 g(3);
    for (char ta : {'N', 'T'})
        for (char tb : {'N', 'T'})
            for (double beta : {0.0, 1.0, -0.5}) {
                const int m = 13, n = 9, k = 17;
                // The stored shapes follow the options so that op(A) is m x k and op(B) is k x n.
                // For ta = 'T', A is stored as 17 x 13 with leading dimension 20.
                Dense A(ta == 'N' ? m : k, ta == 'N' ? k : m, 3, g), B(tb == 'N' ? k : n, tb == 'N' ? n : k, 2, g);
                Dense C(m, n, 4, g);
                if (beta == 0.0) C(0, 0) = std::numeric_limits<double>::quiet_NaN();
                // A full copy of C, padding included: the loops below change only the m x n part,
                // so a padding row that dgemm alters counts as a difference.
                std::vector<double> expected = C.a;
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < n; ++j) {
                        double s = 0.0;
                        for (int p = 0; p < k; ++p) s += A.at(i, p, ta == 'T') * B.at(p, j, tb == 'T');
                        double& c = expected[static_cast<std::size_t>(i + j * C.ld)];
                        // For zero beta the old entry is dropped, not multiplied, because 0 * NaN
                        // is still NaN.
                        c = -1.5 * s + (beta == 0.0 ? 0.0 : beta * c);
                    }
                yb62::blas::dgemm(ta, tb, m, n, k, -1.5, A.a.data(), A.ld, B.a.data(), B.ld, beta, C.a.data(), C.ld);
                EXPECT_LE(max_difference(C.a, expected), 1e-13) << ta << tb << beta;
            }
}

TEST(BlasEigen, DgemvMatchesItsDefinitionWithStrides) {
    std::mt19937 g(4);
    for (char t : {'N', 'T'})
        for (int inc : {1, 2})
            for (double beta : {0.0, 2.0}) {
                const int m = 11, n = 7;
                Dense A(m, n, 2, g);
                // The vector lengths swap with the transpose: 'N' takes 7 entries of x and gives
                // 11 of y, 'T' the reverse.
                const int lx = t == 'N' ? n : m, ly = t == 'N' ? m : n;
                std::vector<double> x(static_cast<std::size_t>(lx * inc), 0.25), y(static_cast<std::size_t>(ly * inc));
                // The gaps between strided entries are filled as well, with values unlike their
                // neighbours, so a wrong stride in x changes the sums.
                for (std::size_t k = 0; k < x.size(); ++k) x[k] = 0.1 * static_cast<double>(k) - 0.3;
                for (std::size_t k = 0; k < y.size(); ++k) y[k] = beta == 0.0 ? std::nan("") : 0.5 - 0.01 * static_cast<double>(k);
                std::vector<double> expected = y;
                for (int i = 0; i < ly; ++i) {
                    double s = 0.0;
                    for (int p = 0; p < lx; ++p) s += (t == 'N' ? A.at(i, p, false) : A.at(p, i, false)) * x[static_cast<std::size_t>(p * inc)];
                    double& e = expected[static_cast<std::size_t>(i * inc)];
                    e = 0.75 * s + (beta == 0.0 ? 0.0 : beta * e);
                }
                yb62::blas::dgemv(t, m, n, 0.75, A.a.data(), A.ld, x.data(), inc, beta, y.data(), inc);
                for (std::size_t k = 0; k < y.size(); ++k) {
                    if (k % static_cast<std::size_t>(inc) != 0) {
                        EXPECT_TRUE(std::isnan(y[k]) == std::isnan(expected[k])) << "untouched between strides";
                        continue;
                    }
                    // A NaN fails EXPECT_NEAR, so for zero beta this also shows that the old y did
                    // not enter the result.
                    EXPECT_NEAR(y[k], expected[k], 1e-13) << t << inc << beta << " entry " << k;
                }
            }
}

// A well-conditioned triangular matrix: a dominant diagonal.
Dense triangular(int n, std::mt19937& g) {
    // The whole square is random, not one triangle. The other triangle holds nonzero values that a
    // solve must leave out, as op in the test below does.
    Dense A(n, n, 3, g);
    for (int i = 0; i < n; ++i) A(i, i) = 4.0 + std::fabs(A(i, i));
    return A;
}

TEST(BlasEigen, TriangularSolvesUndoTheProduct) {
    std::mt19937 g(5);
    const int n = 12, nrhs = 5;
    for (char uplo : {'U', 'L'})
        for (char trans : {'N', 'T'})
            for (char diag : {'N', 'U'}) {
                Dense A = triangular(n, g);
                // Entry (i, j) of op(A) as the options define it. The indices are first mapped to
                // the stored place (r, c), and the triangle is tested there: for 'U' and 'T',
                // op(3, 1) reads A(1, 3), while op(1, 3) maps to (3, 1), below the diagonal, and
                // is 0. A unit diagonal gives 1 whatever is stored.
                auto op = [&](int i, int j) {
                    const int r = trans == 'N' ? i : j, c = trans == 'N' ? j : i;
                    if (r == c) return diag == 'U' ? 1.0 : A.at(r, c, false);
                    const bool inside = uplo == 'U' ? r < c : r > c;
                    return inside ? A.at(r, c, false) : 0.0;
                };
                // dtrsv: x = op(A)^-1 (op(A) y) must give y back.
                std::vector<double> y(n), x(n, 0.0);
                for (int i = 0; i < n; ++i) y[i] = std::sin(1.0 + i);
                // x first holds the product op(A) y; dtrsv then overwrites it with the solution.
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) x[i] += op(i, j) * y[j];
                yb62::blas::dtrsv(uplo, trans, diag, n, A.a.data(), A.ld, x.data(), 1);
                EXPECT_LE(max_difference(x, y), 1e-13) << uplo << trans << diag;
                // dtrsm from the left and from the right, with alpha.
                for (char side : {'L', 'R'}) {
                    // A is 12 x 12 on both sides, so only the right-hand side changes shape: 12 x
                    // 5 from the left, 5 x 12 from the right.
                    const int m = side == 'L' ? n : nrhs, cols = side == 'L' ? nrhs : n;
                    Dense Y(m, cols, 2, g), B(m, cols, 2, g);
                    for (int i = 0; i < m; ++i)
                        for (int j = 0; j < cols; ++j) {
                            double s = 0.0;
                            if (side == 'L')
                                for (int p = 0; p < n; ++p) s += op(i, p) * Y(p, j);
                            else
                                for (int p = 0; p < n; ++p) s += Y(i, p) * op(p, j);
                            // Half the product, because dtrsm is called with alpha = 2: it solves
                            // op(A) X = 2 B, or X op(A) = 2 B, and gets Y back.
                            B(i, j) = s / 2.0;
                        }
                    yb62::blas::dtrsm(side, uplo, trans, diag, m, cols, 2.0, A.a.data(), A.ld, B.a.data(), B.ld);
                    // Compared entry by entry: the padding rows of B and Y come from different
                    // random draws and would differ anyway.
                    double worst = 0.0;
                    for (int i = 0; i < m; ++i)
                        for (int j = 0; j < cols; ++j) worst = std::max(worst, std::fabs(B(i, j) - Y(i, j)));
                    EXPECT_LE(worst, 1e-13) << side << uplo << trans << diag;
                }
            }
}

TEST(BlasEigen, IdamaxFindsTheFirstLargestMagnitude) {
    const double nan = std::nan("");
    // The expected position counts from 1 in steps of inc, not in array places: stride 2 over 1,
    // 9, -2, 0, 4 sees 1, -2, 4 and gives 3. Of equal magnitudes the first wins. A NaN in first
    // place stays the answer, and a later one is passed over.
    struct Case {
        std::vector<double> x;
        int n, inc, expected;
    };
    // The 9 sits between the strided entries and is not looked at.
    for (const Case& c : {Case{{1.0, -3.0, 3.0, 2.0}, 4, 1, 2}, Case{{-5.0}, 1, 1, 1},
                          Case{{1.0, 9.0, -2.0, 0.0, 4.0}, 3, 2, 3}, Case{{nan, 1.0, 2.0}, 3, 1, 1},
                          Case{{1.0, nan, 2.0}, 3, 1, 3}})
        EXPECT_EQ(yb62::blas::idamax(c.n, c.x.data(), c.inc), c.expected);
    // Positions start at 1, so 0 means that there was no entry to look at.
    EXPECT_EQ(yb62::blas::idamax(0, nullptr, 1), 0);
}

// A caller that traps overflow (the plug-in's guard) gets the trap when the
// routine returns, after the whole product: the routine is never abandoned
// while it holds work buffers.
TEST(BlasEigen, AnOverflowTrapsOnlyWhenTheRoutineHasFinished) {
    // The generator comes first because members are initialized in declaration order and the three
    // matrices draw from it.
    struct Product {
        std::mt19937 g{6};
        Dense a{300, 300, 0, g}, b{300, 300, 0, g}, c{300, 300, 0, g};
        volatile int reached = 0;
    } p;
    // 1e308 * 10 exceeds the largest double, about 1.8e308. The two entries meet only in the sum
    // for c(0, 0), so every other entry stays finite.
    p.a(0, 0) = 1e308;
    p.b(0, 0) = 10.0;
    uint32_t saved = 0;
    const zek::platform::GuardOutcome outcome = zek::platform::run_with_fp_traps(
        zek::platform::kFpDefaultTraps, saved,
        [](void* q) {
            auto* p = static_cast<Product*>(q);
            p->reached = 1;
            yb62::blas::dgemm('N', 'N', 300, 300, 300, 1.0, p->a.a.data(), 300, p->b.a.data(), 300, 0.0,
                              p->c.a.data(), 300);
            p->reached = 2;
        },
        &p);
    EXPECT_EQ(outcome, zek::platform::GuardOutcome::floating_point);
    // Still 1: the trap comes before control gets back to the assignment after dgemm.
    EXPECT_EQ(p.reached, 1);
    // Every entry but the overflowing one is the finished product.
    double worst = 0.0;
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 300; ++j) {
            if (i == 0 && j == 0) continue;
            double s = 0.0;
            for (int k = 0; k < 300; ++k) s += p.a(i, k) * p.b(k, j);
            // Row 0 has sums near 1e308, where an absolute bound is meaningless. Adding 1 to the
            // divisor keeps sums near zero from inflating the error.
            worst = std::max(worst, std::fabs(p.c(i, j) - s) / (std::fabs(s) + 1.0));
        }
    EXPECT_LE(worst, 1e-12);
    EXPECT_TRUE(std::isinf(p.c(0, 0)));
}

}  // namespace
