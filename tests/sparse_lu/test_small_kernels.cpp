// The small dense kernels against the BLAS: every size up to and past each
// cut-over, both transposes, unit and non-unit triangles, leading dimensions
// larger than the rows and strided vectors where the package uses them.
// The small loops and the BLAS may round differently, so results are
// compared to a bound of a few units of rounding times the magnitudes
// involved (the sums of |terms|).
//
// The forms the package calls (beta = 1 updates, the unit upper triangle)
// have paths of their own for one to four columns; they must give bitwise
// what the general loops give, so a second table runs them over shapes that
// reach each of those paths and compares them bit for bit with plain loops
// in that order of operations, and with the BLAS to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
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

// The plain loops of the package's order of operations.
// C(i,j) += (alpha*B(l,j))*A(i,l), l ascending.
void ref_gemm_nn(int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb, double* c,
                 int ldc) {
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < k; ++l) {
            const double t = alpha * b[l + std::size_t(j) * ldb];
            for (int i = 0; i < m; ++i) c[i + std::size_t(j) * ldc] += t * a[i + std::size_t(l) * lda];
        }
}
// Dot product as four partial sums by index modulo 4, (s0+s1)+(s2+s3), then the tail.
double ref_dot(int m, const double* a, const double* x, int incx) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    const int body = m - m % 4;
    for (int i = 0; i < body; ++i) s[i % 4] += a[i] * x[std::size_t(i) * incx];
    double r = (s[0] + s[1]) + (s[2] + s[3]);
    for (int i = body; i < m; ++i) r += a[i] * x[std::size_t(i) * incx];
    return r;
}
// y(j) := y(j) + alpha*dot(A(:,j), x).
void ref_gemv_t(int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double* y, int incy) {
    for (int j = 0; j < n; ++j) {
        double& yj = y[std::size_t(j) * incy];
        yj = yj + alpha * ref_dot(m, a + std::size_t(j) * lda, x, incx);
    }
}
// Per column: B := alpha*B unless alpha = 1, then x(0..q-1) += (-x(q))*U(0..q-1,q), q descending.
void ref_trsm_upper_unit(int m, int n, double alpha, const double* a, int lda, double* b, int ldb) {
    for (int j = 0; j < n; ++j) {
        double* x = b + std::size_t(j) * ldb;
        if (alpha != 1.0)
            for (int i = 0; i < m; ++i) x[i] *= alpha;
        for (int q = m - 1; q >= 1; --q) {
            const double t = -x[q];
            for (int i = 0; i < q; ++i) x[i] += t * a[i + std::size_t(q) * lda];
        }
    }
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// One shape of one form: `fast` runs the dispatch and the small path on
// copies of the output, `ref` the plain loop, `blas` the BLAS.
struct FormCase {
    std::string what;
    std::size_t out_size;
    bool above_cutover;  // the dispatch must then give the BLAS's bits
    double scale;        // bound on the magnitudes summed into an entry
    std::function<void(double*)> dispatch, small, ref, blas;
};

// Every third entry a zero, of either sign: where a sum is zero, the order
// of its terms decides the sign it ends with.
void with_signed_zeros(std::vector<double>& v) {
    for (std::size_t i = 0; i < v.size(); i += 3) v[i] = (i / 3) % 2 ? -0.0 : 0.0;
}

void check_form(const FormCase& f, std::uint64_t seed, bool zeros) {
    std::vector<double> out0 = random_vector(f.out_size, seed);
    if (zeros) with_signed_zeros(out0);
    std::vector<double> want = out0, ref = out0, got = out0, small = out0;
    f.blas(want.data());
    f.ref(ref.data());
    f.dispatch(got.data());
    f.small(small.data());
    EXPECT_TRUE(same_bits(small, ref)) << f.what << ": small path vs plain loop";
    if (f.above_cutover)
        EXPECT_TRUE(same_bits(got, want)) << f.what << ": dispatch above the cut-over vs BLAS";
    else
        EXPECT_TRUE(same_bits(got, ref)) << f.what << ": dispatch vs plain loop";
    expect_close(ref, want, f.scale, 8 * kEps, f.what.c_str());
}

TEST(SmallKernels, PackageFormsGiveThePlainLoopsBits) {
    std::vector<FormCase> cases;
    std::vector<double> a = random_vector(64 * 64, 101), b = random_vector(64 * 64, 103);
    // Unit triangles for the solves: one for orders up to 9 whose entries are
    // not much smaller than the right-hand sides (so that the order of the
    // terms shows in the rounding), one for the larger orders.
    std::vector<double> u9 = triangle(9, 43, 109), u = triangle(40, 43, 107);
    // gemm 'N','N', beta = 1: inner dimensions 1..4 (their own paths), 5..9 (four at a time and a rest),
    // odd and even m for the pairs and the tail, leading dimensions above the rows; the largest pass the
    // cut-over.
    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9})
        for (int m : {1, 2, 3, 4, 7, 8, 13})
            for (int n : {1, 2, 5, 9})
                for (double alpha : {-1.0, 0.75}) {
                    const int lda = m + 3, ldb = k + 2, ldc = m + 1;
                    const std::string what = "gemm m=" + std::to_string(m) + " n=" + std::to_string(n) +
                                             " k=" + std::to_string(k) + " alpha=" + std::to_string(alpha);
                    cases.push_back(
                        {what, std::size_t(ldc) * n, std::int64_t(m) * n * k > dense::kGemmCutover, 1.0 + k,
                         [=, &a, &b](double* c) {
                             dense::gemm('N', 'N', m, n, k, alpha, a.data(), lda, b.data(), ldb, 1.0, c, ldc);
                         },
                         [=, &a, &b](double* c) {
                             dense::small::gemm('N', 'N', m, n, k, alpha, a.data(), lda, b.data(), ldb, 1.0, c, ldc);
                         },
                         [=, &a, &b](double* c) { ref_gemm_nn(m, n, k, alpha, a.data(), lda, b.data(), ldb, c, ldc); },
                         [=, &a, &b](double* c) {
                             blas::dgemm('N', 'N', m, n, k, alpha, a.data(), lda, b.data(), ldb, 1.0, c, ldc);
                         }});
                }
    // gemv 'N', beta = 1, unit increments: n columns 1..9 (four at a time and the rest).
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 45})
        for (int m : {1, 2, 3, 5, 8, 9})
            for (double alpha : {-1.0, 0.75}) {
                const int lda = m + 2;
                const std::string what =
                    "gemv N m=" + std::to_string(m) + " n=" + std::to_string(n) + " alpha=" + std::to_string(alpha);
                cases.push_back(
                    {what, std::size_t(m), std::int64_t(m) * n > dense::kGemvCutover, 1.0 + n,
                     [=, &a, &b](double* y) { dense::gemv('N', m, n, alpha, a.data(), lda, b.data(), 1, 1.0, y, 1); },
                     [=, &a, &b](double* y) {
                         dense::small::gemv('N', m, n, alpha, a.data(), lda, b.data(), 1, 1.0, y, 1);
                     },
                     [=, &a, &b](double* y) { ref_gemm_nn(m, 1, n, alpha, a.data(), lda, b.data(), n, y, m); },
                     [=, &a, &b](double* y) { blas::dgemv('N', m, n, alpha, a.data(), lda, b.data(), 1, 1.0, y, 1); }});
            }
    // gemv 'T', beta = 1, contiguous and strided vectors: m rows 1..3 (their own paths), longer dot
    // products, and a strided x too long to be gathered.
    for (int m : {1, 2, 3, 4, 5, 7, 9, 21, 70})
        for (int n : {1, 2, 5, 20})
            for (int inc : {1, 3}) {
                const int lda = m + 1;
                const std::string what =
                    "gemv T m=" + std::to_string(m) + " n=" + std::to_string(n) + " inc=" + std::to_string(inc);
                const std::size_t size = std::size_t(n) * inc;
                cases.push_back(
                    {what, size, std::int64_t(m) * n > dense::kGemvCutover, 1.0 + m,
                     [=, &a, &b](double* y) {
                         dense::gemv('T', m, n, -1.0, a.data(), lda, b.data(), inc, 1.0, y, inc);
                     },
                     [=, &a, &b](double* y) {
                         dense::small::gemv('T', m, n, -1.0, a.data(), lda, b.data(), inc, 1.0, y, inc);
                     },
                     [=, &a, &b](double* y) { ref_gemv_t(m, n, -1.0, a.data(), lda, b.data(), inc, y, inc); },
                     [=, &a, &b](double* y) {
                         blas::dgemv('T', m, n, -1.0, a.data(), lda, b.data(), inc, 1.0, y, inc);
                     }});
            }
    // The unit upper triangle: trsv of orders 0..9 and past its cut-over, trsm of orders 1..5 (the first
    // three with paths of their own) on several columns, alpha = 1 and not.
    // (A trsv has one right-hand side: several random ones each.)
    for (int n : {0, 1, 2, 3, 4, 5, 8, 9, 17, 40})
        for (int rhs = 0; rhs < 24; ++rhs) {
            const double* t = (n <= 9 ? u9 : u).data();
            cases.push_back({"trsv UNU n=" + std::to_string(n) + " rhs " + std::to_string(rhs), std::size_t(n),
                             n > dense::kTrsvCutover, 4.0 * (1.0 + n),
                             [=](double* x) { dense::trsv('U', 'N', 'U', n, t, 43, x, 1); },
                             [=](double* x) { dense::small::trsv('U', 'N', 'U', n, t, 43, x, 1); },
                             [=](double* x) { ref_trsm_upper_unit(n, 1, 1.0, t, 43, x, n); },
                             [=](double* x) { blas::dtrsv('U', 'N', 'U', n, t, 43, x, 1); }});
        }
    for (int m : {1, 2, 3, 4, 5, 8})
        for (int n : {1, 2, 3, 7, 40, 100})
            for (double alpha : {1.0, -0.5}) {
                const int ldb = m + 2;
                const double* t = u9.data();
                const std::string what =
                    "trsm LUNU m=" + std::to_string(m) + " n=" + std::to_string(n) + " alpha=" + std::to_string(alpha);
                cases.push_back({what, std::size_t(ldb) * n, std::int64_t(m) * m * n > dense::kTrsmCutover,
                                 4.0 * (1.0 + m),
                                 [=](double* x) { dense::trsm('L', 'U', 'N', 'U', m, n, alpha, t, 43, x, ldb); },
                                 [=](double* x) { dense::small::trsm_left('U', 'N', 'U', m, n, alpha, t, 43, x, ldb); },
                                 [=](double* x) { ref_trsm_upper_unit(m, n, alpha, t, 43, x, ldb); },
                                 [=](double* x) { blas::dtrsm('L', 'U', 'N', 'U', m, n, alpha, t, 43, x, ldb); }});
            }
    // Once on random data, once with signed zeros among the inputs and the
    // outputs (the cases see the changed a, b and u).
    for (bool zeros : {false, true}) {
        if (zeros) {
            with_signed_zeros(a);
            with_signed_zeros(b);
            with_signed_zeros(u9);
            with_signed_zeros(u);
        }
        std::uint64_t seed = 1;
        for (const FormCase& f : cases) check_form(f, ++seed, zeros);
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
