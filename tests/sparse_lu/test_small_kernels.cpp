// The small dense kernels against the BLAS: every size up to and past each
// cut-over, both transposes, unit and non-unit triangles, leading dimensions
// larger than the rows and strided vectors where the package uses them.
// The small loops and the BLAS may round differently, so results are
// compared to a bound of a few units of rounding times the magnitudes
// involved (the sums of |terms|).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sparse_lu/blas.h"
#include "sparse_lu/small_kernels.h"

namespace {

using namespace yb62;

// A linear congruential generator modulo 2^64. The shift keeps the top 53 bits, which a double
// holds exactly, and dividing by 2^53 gives [0, 1), stretched to [-1, 1). The error bounds in the
// tests rely on no entry exceeding 1 in magnitude.
struct Rng {
    std::uint64_t s;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    }
};

// The result depends only on length and seed, so a failing shape can be reproduced by itself.
std::vector<double> random_vector(std::size_t n, std::uint64_t seed) {
    Rng r{seed};
    std::vector<double> v(n);
    for (double& x : v) x = r.next();
    return v;
}

// The spacing of doubles just above 1, 2^-52.
constexpr double kEps = 2.220446049250313e-16;

// |got - want| <= tol * scale entrywise.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double scale, double tol,
                  const char* what) {
    // Whole buffers are compared, including the gaps between strided entries and the rows below a
    // matrix, so a kernel that writes outside its operand shows up too. A NaN on either side fails
    // as well. A failure ends this helper only, and the calling test goes on to its next shape.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::fabs(got[i] - want[i]), tol * scale) << what << " entry " << i;
}

// Sizes from 0 past a cut-over c given as a length.
std::vector<int> sizes_past(int c) {
    std::vector<int> s;
    // Small sizes are covered one by one up to 24, and a larger cut-over only gets the sizes
    // around it. For c = 40 this gives 0 to 24, 39, 40, 41 and 47. c has to be at least 1, as c -
    // 1 would otherwise be a negative size.
    for (int k = 0; k <= std::min(c, 24); ++k) s.push_back(k);
    for (int k : {c - 1, c, c + 1, c + 7}) s.push_back(k);
    std::sort(s.begin(), s.end());
    // For a small c the two loops overlap, and unique removes only neighbouring repeats, hence the
    // sort first. c = 5 ends up as 0 to 6 and 12.
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}

TEST(SmallKernels, GemvMatchesBlasOverShapes) {
    // The root turns the cut-over into a side length: m = n = cut gives a product m * n at or just
    // below the constant, and cut + 3 goes past it.
    const int cut = int(std::sqrt(double(dense::kGemvCutover)));
    for (char trans : {'N', 'T'})
        for (int m : sizes_past(cut))
            for (int n : {0, 1, 2, 3, 5, cut, cut + 3}) {
                for (int inc : {1, 3}) {
                    // Two spare rows per column expose a kernel that steps by m where it should
                    // step by lda.
                    const int lda = m + 2;
                    // x has as many entries as op(A) has columns and y as many as it has rows, so
                    // the two lengths swap for the transpose.
                    const int lx = trans == 'N' ? n : m, ly = trans == 'N' ? m : n;
                    const std::vector<double> a = random_vector(std::size_t(lda) * std::max(n, 1), 7 + m * 31 + n);
                    // The extra entry keeps the buffer from being empty when the length is 0, and
                    // leaves something after the operand that must not change.
                    const std::vector<double> x = random_vector(std::size_t(lx) * inc + 1, 11 + m + n);
                    const std::vector<double> y0 = random_vector(std::size_t(ly) * inc + 1, 13 + m * n);
                    std::vector<double> want = y0, got = y0, small = y0;
                    blas::dgemv(trans, m, n, -1.0, a.data(), lda, x.data(), inc, 1.0, want.data(), inc);
                    dense::gemv(trans, m, n, -1.0, a.data(), lda, x.data(), inc, 1.0, got.data(), inc);
                    dense::small::gemv(trans, m, n, -1.0, a.data(), lda, x.data(), inc, 1.0, small.data(), inc);
                    // An entry of y is the sum of at most max(m, n) products and its own old
                    // value. For m = 3 and n = 5 the scale is 6 and the bound about 5.3e-15.
                    const double scale = 1.0 + std::max(m, n);  // |a|,|x|,|y| <= 1
                    expect_close(got, want, scale, 4 * kEps, "dispatch");
                    expect_close(small, want, scale, 4 * kEps, "small");
                }
            }
}

TEST(SmallKernels, GemvAlphaBetaRules) {
    // beta = 0 clears y (a NaN in y does not survive), alpha = 0 only scales.
    const std::vector<double> a = random_vector(12, 3), x = random_vector(4, 5);
    for (char trans : {'N', 'T'}) {
        // Starting from NaN tells clearing from multiplying: 0 * NaN is NaN and would fail the
        // check below.
        std::vector<double> want(4, std::nan("")), got = want;
        blas::dgemv(trans, 3, 3, 2.0, a.data(), 4, x.data(), 1, 0.0, want.data(), 1);
        dense::small::gemv(trans, 3, 3, 2.0, a.data(), 4, x.data(), 1, 0.0, got.data(), 1);
        // Only three entries belong to y. The fourth is still NaN and would never compare as near.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-15) << trans;
        std::vector<double> y1 = {1.0, 2.0, 3.0, 4.0}, y2 = y1;
        blas::dgemv(trans, 3, 3, 0.0, a.data(), 4, x.data(), 1, 0.5, y1.data(), 1);
        dense::small::gemv(trans, 3, 3, 0.0, a.data(), 4, x.data(), 1, 0.5, y2.data(), 1);
        // Exact equality is fair here, since halving 1, 2 and 3 has no rounding. The fourth entry
        // lies outside y and must still be 4.
        EXPECT_EQ(y1, y2);
    }
}

// A triangle with a dominant diagonal, so that the solves stay bounded.
std::vector<double> triangle(int n, int lda, std::uint64_t seed) {
    // Both triangles are filled, so one matrix serves either uplo, and a solve that reads the
    // wrong half gives a different answer.
    std::vector<double> a = random_vector(std::size_t(lda) * std::max(n, 1), seed);
    for (int j = 0; j < n; ++j) {
        // The entries of a row off the diagonal add up to less than 1, below the smallest diagonal
        // value of 1.5. For n = 4 each is at most 0.2, so three of them reach 0.6.
        for (int i = 0; i < n; ++i) a[std::size_t(j) * lda + i] *= 1.0 / (1.0 + n);
        // The diagonal cycles through 1.5, 1.75 and 2. As none of these is 1, a unit-diagonal
        // solve that wrongly divides by the stored value is caught.
        a[std::size_t(j) * lda + j] = 1.5 + 0.25 * (j % 3);
    }
    return a;
}

TEST(SmallKernels, TrsvMatchesBlasOverShapes) {
    for (char uplo : {'L', 'U'})
        for (char trans : {'N', 'T'})
            for (char diag : {'U', 'N'})
                for (int n : sizes_past(int(dense::kTrsvCutover)))
                    for (int inc : {1, 2}) {
                        const int lda = n + 3;
                        const std::vector<double> a = triangle(n, lda, 17 + n);
                        const std::vector<double> x0 = random_vector(std::size_t(n) * inc + 1, 19 + n);
                        // The solve overwrites its right-hand side, so each variant starts from
                        // its own copy of x0.
                        std::vector<double> want = x0, got = x0, small = x0;
                        blas::dtrsv(uplo, trans, diag, n, a.data(), lda, want.data(), inc);
                        dense::trsv(uplo, trans, diag, n, a.data(), lda, got.data(), inc);
                        dense::small::trsv(uplo, trans, diag, n, a.data(), lda, small.data(), inc);
                        // Wider than the bound for products, because each solved entry feeds its
                        // rounding error into the later ones.
                        const double scale = 4.0 * (1.0 + n);
                        expect_close(got, want, scale, 8 * kEps, "dispatch");
                        expect_close(small, want, scale, 8 * kEps, "small");
                    }
}

TEST(SmallKernels, GemmMatchesBlasOverShapes) {
    // The cube root plays the same part as the square root for gemv: with m = n = k = cut the
    // product m * n * k is at or just below the constant.
    const int cut = int(std::cbrt(double(dense::kGemmCutover)));
    const std::vector<int> dims = sizes_past(cut);
    for (char ta : {'N', 'T'})
        for (char tb : {'N', 'T'})
            for (int m : dims)
                for (int n : {0, 1, 2, cut, cut + 2})
                    for (int k : {1, 2, 3, cut, cut + 5}) {
                        // Stored shapes before transposition. With m = 2 and k = 3, A is stored as
                        // 2 by 3 for 'N' and as 3 by 2 for 'T'.
                        const int ra = ta == 'N' ? m : k, ca = ta == 'N' ? k : m;
                        const int rb = tb == 'N' ? k : n, cb = tb == 'N' ? n : k;
                        // Each matrix has a different amount of padding, so mixing up two leading
                        // dimensions changes the result even for square shapes.
                        const int lda = ra + 1, ldb = rb + 2, ldc = m + 3;
                        const std::vector<double> a = random_vector(std::size_t(lda) * std::max(ca, 1), 23 + m + k);
                        const std::vector<double> b = random_vector(std::size_t(ldb) * std::max(cb, 1), 29 + n + k);
                        const std::vector<double> c0 = random_vector(std::size_t(ldc) * std::max(n, 1), 31 + m * n);
                        std::vector<double> want = c0, got = c0, small = c0;
                        blas::dgemm(ta, tb, m, n, k, -1.0, a.data(), lda, b.data(), ldb, 1.0, want.data(), ldc);
                        dense::gemm(ta, tb, m, n, k, -1.0, a.data(), lda, b.data(), ldb, 1.0, got.data(), ldc);
                        dense::small::gemm(ta, tb, m, n, k, -1.0, a.data(), lda, b.data(), ldb, 1.0, small.data(),
                                           ldc);
                        // An entry of C is k products plus its old value, whatever m and n are.
                        const double scale = 1.0 + k;
                        expect_close(got, want, scale, 4 * kEps, "dispatch");
                        expect_close(small, want, scale, 4 * kEps, "small");
                    }
}

TEST(SmallKernels, TrsmLeftMatchesBlasOverShapes) {
    for (char uplo : {'L', 'U'})
        for (char trans : {'N', 'T'})
            for (char diag : {'U', 'N'})
                for (int m : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 17})
                    for (int n : {0, 1, 2, 3, 9, 16, 40})
                        for (double alpha : {1.0, -0.5}) {
                            // The triangle is m by m because it acts from the left, and n only
                            // counts right-hand sides. That is why the scale below depends on m
                            // alone.
                            const int lda = m + 2, ldb = m + 1;
                            const std::vector<double> a = triangle(m, lda, 37 + m);
                            const std::vector<double> b0 = random_vector(std::size_t(ldb) * std::max(n, 1), 41 + n);
                            std::vector<double> want = b0, got = b0, small = b0;
                            // An alpha of -0.5 checks that the right-hand sides are scaled, which
                            // alpha = 1 would not reveal.
                            blas::dtrsm('L', uplo, trans, diag, m, n, alpha, a.data(), lda, want.data(), ldb);
                            dense::trsm('L', uplo, trans, diag, m, n, alpha, a.data(), lda, got.data(), ldb);
                            dense::small::trsm_left(uplo, trans, diag, m, n, alpha, a.data(), lda, small.data(), ldb);
                            const double scale = 4.0 * (1.0 + m);
                            expect_close(got, want, scale, 8 * kEps, "dispatch");
                            expect_close(small, want, scale, 8 * kEps, "small");
                        }
}

TEST(SmallKernels, IdamaxMatchesBlas) {
    for (int n : sizes_past(dense::kIdamaxCutover))
        for (int inc : {1, 2}) {
            // At least one element is allocated, so n = 0 still passes a usable pointer.
            std::vector<double> x = random_vector(std::size_t(std::max(n, 1)) * inc, 43 + n);
            // Ties: the first of equal magnitudes wins.
            if (n >= 4) {
                // Magnitude 2 is above anything random_vector yields, so the second and fourth
                // entries tie for the maximum. Opposite signs check that magnitudes are compared,
                // and a search using >= would wrongly pick the fourth. The fourth entry exists
                // only from n = 4 on.
                x[std::size_t(1) * inc] = -2.0;
                x[std::size_t(3) * inc] = 2.0;
            }
            // An index has no rounding, so the results must be equal, including what is returned
            // for n = 0.
            EXPECT_EQ(dense::idamax(n, x.data(), inc), blas::idamax(n, x.data(), inc)) << n;
            EXPECT_EQ(dense::small::idamax(n, x.data(), inc), blas::idamax(n, x.data(), inc)) << n;
        }
}

}  // namespace
