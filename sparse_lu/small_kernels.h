// Dense kernels for the small operations of the factorization, the
// refactorization and the solves: matrix-vector and matrix-matrix updates,
// triangular solves and the largest-magnitude search.
//
// The sparse factors are made of many tiny dense pieces (a front of two
// rows, an element of three pivots), on which a call into the optimised BLAS
// costs far more in argument handling, buffer management and the held
// floating-point state than the arithmetic itself.  These routines take the
// same arguments as the wrappers of sparse_lu/blas.h and
// compute the same results: below a cut-over in the operation's size they
// work with plain loops in a fixed order of operations, above it they hand
// the call to the BLAS, whose blocked code is faster on large fronts.  The
// cut-overs were measured with bench/bench_small_kernels.
//
// Fixed order: each result entry is accumulated in an order that depends
// only on the dimensions, never on where the arrays lie in memory, so the
// small path gives bitwise the same results for any alignment of the data.
//
// The forms the package calls (beta = 1, no transpose or the strided
// transposed update, the unit upper triangle) are recognised here, inline,
// from the option characters, which are constants at every call site: those
// calls go straight to routines without options, shaped for the one to four
// columns of a sparse front's update, and compute exactly what the general
// loops do.  Other calls take the general path, as before.
#pragma once

#include <cmath>
#include <cstdint>

namespace yb62::dense {

// Largest sizes done here rather than in the BLAS (products of dimensions),
// from bench/bench_small_kernels on data in the L1 cache: below them the
// loops here take at most the time of the BLAS call, far less on tiny sizes.
inline constexpr std::int64_t kGemvCutover = 400;   // m*n
inline constexpr std::int64_t kTrsvCutover = 64;    // n
inline constexpr std::int64_t kGemmCutover = 512;   // m*n*k
inline constexpr std::int64_t kTrsmCutover = 1024;  // m*m*n (side 'L')
inline constexpr int kIdamaxCutover = 12;           // n

// The small path alone, whatever the size (for the tests and the benchmark
// that set the cut-overs).  The general routines take the option
// characters; the ones after them are the forms without options that the
// general routines and the dispatch below use for the package's calls.
namespace small {
void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy);
void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx);
void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc);
void trsm_left(char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda, double* b,
               int ldb);

// C := C + alpha*A*B, C of m x n, inner dimension k; m, n, k >= 1 and
// alpha != 0.  Each C(i,j) takes the terms (alpha*B(l,j))*A(i,l) one after
// the other, l = 1..k.
void gemm_nn_acc(int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb, double* c,
                 int ldc);
// y := y + alpha*A*x, A of m x n, contiguous x and y; m, n >= 1, alpha != 0.
// Each y(i) takes the terms (alpha*x(j))*A(i,j) one after the other.
void gemv_n_acc(int m, int n, double alpha, const double* a, int lda, const double* x, double* y);
// The same for n = 1, the common update of one column by one pivot.
void gemv_n_acc1(int m, double alpha, const double* a, const double* x, double* y);
// y := y + alpha*A'*x, A of m x n; m, n >= 1, alpha != 0.  y(j) takes alpha
// times the fixed-order dot product of column j with x (see fixed_dot).
void gemv_t_acc(int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double* y, int incy);
// B := U^-1 B for a unit upper U of order m, B of m x n (m, n >= 1): per
// column, the column updates of trsv_upper_unit.
void trsm_upper_unit(int m, int n, const double* a, int lda, double* b, int ldb);

// 1-based position of the first entry of largest magnitude (see
// dense::idamax), in order from the first entry.
inline int idamax(int n, const double* x, int incx) {
    if (n <= 0) return 0;
    int best = 0;
    double big = std::fabs(x[0]);
    for (int i = 1; i < n; ++i) {
        const double v = std::fabs(x[std::int64_t(i) * incx]);
        if (v > big) {
            big = v;
            best = i;
        }
    }
    return best + 1;
}

// Sum of a[i]*x[i], i < m, as four partial sums by i modulo 4 added as
// (s0+s1)+(s2+s3), then the tail: the order of every dot product here.
inline double fixed_dot(std::int64_t m, const double* a, const double* x) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t i = 0;
    for (; i + 4 <= m; i += 4) {
        s0 += a[i] * x[i];
        s1 += a[i + 1] * x[i + 1];
        s2 += a[i + 2] * x[i + 2];
        s3 += a[i + 3] * x[i + 3];
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; i < m; ++i) s += a[i] * x[i];
    return s;
}

// The four triangular solves of the LU elements (contiguous x), inline for
// the tiny orders of sparse factors; trsv above computes exactly these.
// x := L^-1 x, L unit lower.
inline void trsv_lower_unit(int n, const double* a, int lda, double* x) {
    for (std::int64_t j = 0; j < n; ++j) {
        const double t = -x[j];
        const double* col = a + j * lda;
        for (std::int64_t i = j + 1; i < n; ++i) x[i] += t * col[i];
    }
}
// x := L'^-1 x, L unit lower.
inline void trsv_lower_unit_t(int n, const double* a, int lda, double* x) {
    for (std::int64_t j = n - 1; j >= 0; --j) {
        const double* col = a + j * lda;
        x[j] = x[j] - fixed_dot(n - j - 1, col + j + 1, x + j + 1);
    }
}
// x := U^-1 x, U unit upper: backward, column by column, x(0..j-1) +=
// (-x(j))*U(0..j-1,j).  Orders 2 and 3, the most common in the
// refactorization, inline; longer ones two columns a pass
// (trsv_upper_unit_columns).
void trsv_upper_unit_columns(int n, const double* a, int lda, double* x);
inline void trsv_upper_unit(int n, const double* a, int lda, double* x) {
    if (n == 2) {
        x[0] += -x[1] * a[lda];
    } else if (n == 3) {
        const double t = -x[2];
        x[0] += t * a[2 * std::int64_t(lda)];
        x[1] += t * a[2 * std::int64_t(lda) + 1];
        x[0] += -x[1] * a[lda];
    } else if (n > 3) {
        trsv_upper_unit_columns(n, a, lda, x);
    }
}
// x := U^-1 x, U upper with its diagonal.
inline void trsv_upper(int n, const double* a, int lda, double* x) {
    for (std::int64_t j = n - 1; j >= 0; --j) {
        const double* col = a + j * lda;
        x[j] /= col[j];
        const double t = -x[j];
        for (std::int64_t i = 0; i < j; ++i) x[i] += t * col[i];
    }
}
// x := U'^-1 x, U upper with its diagonal.
inline void trsv_upper_t(int n, const double* a, int lda, double* x) {
    for (std::int64_t j = 0; j < n; ++j) {
        const double* col = a + j * lda;
        x[j] = (x[j] - fixed_dot(j, col, x)) / col[j];
    }
}
}  // namespace small

// The general routines: any options, the small loops below the cut-over,
// the BLAS above it.  The inline routines below send the package's own
// forms past them.
namespace general {
void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double beta,
          double* y, int incy);
void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx);
void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc);
void trsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda, double* b,
          int ldb);
int idamax(int n, const double* x, int incx);
}  // namespace general

namespace option {
constexpr bool is_n(char c) { return c == 'N' || c == 'n'; }
constexpr bool is_u(char c) { return c == 'U' || c == 'u'; }
constexpr bool is_l(char c) { return c == 'L' || c == 'l'; }
}  // namespace option

// y := alpha*op(A)*x + beta*y, A of m x n stored with leading dimension lda,
// trans 'N' or 'T'; increments positive.
inline void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
                 double beta, double* y, int incy) {
    if (beta == 1.0 && std::int64_t(m) * n <= kGemvCutover) {
        if (!option::is_n(trans)) {
            if (m > 0 && n > 0 && alpha != 0.0) small::gemv_t_acc(m, n, alpha, a, lda, x, incx, y, incy);
            return;
        }
        if (incx == 1 && incy == 1) {
            if (m > 0 && n > 0 && alpha != 0.0) {
                if (n == 1)
                    small::gemv_n_acc1(m, alpha, a, x, y);
                else
                    small::gemv_n_acc(m, n, alpha, a, lda, x, y);
            }
            return;
        }
    }
    general::gemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

// x := op(A)^-1 x for a triangular A of order n (uplo 'U'/'L', trans
// 'N'/'T', diag 'U' unit or 'N'); increment positive.
inline void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx) {
    if (option::is_u(uplo) && option::is_n(trans) && option::is_u(diag) && incx == 1 && n <= kTrsvCutover) {
        small::trsv_upper_unit(n, a, lda, x);
        return;
    }
    general::trsv(uplo, trans, diag, n, a, lda, x, incx);
}

// C := alpha*op(A)*op(B) + beta*C, C of m x n, inner dimension k.
inline void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                 int ldb, double beta, double* c, int ldc) {
    if (option::is_n(transa) && option::is_n(transb) && beta == 1.0 && std::int64_t(m) * n * k <= kGemmCutover) {
        if (m > 0 && n > 0 && k > 0 && alpha != 0.0) small::gemm_nn_acc(m, n, k, alpha, a, lda, b, ldb, c, ldc);
        return;
    }
    general::gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

// B := alpha*op(A)^-1*B (side 'L', A of order m) or alpha*B*op(A)^-1 (side
// 'R', A of order n), B of m x n.  Side 'R' always goes to the BLAS.
inline void trsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda,
                 double* b, int ldb) {
    if (option::is_l(side) && option::is_u(diag) && alpha == 1.0) {
        // A unit triangle of order 1 leaves B as it is (the common
        // single-pivot update of the refactorization).
        if (m == 1) return;
        if (option::is_u(uplo) && option::is_n(transa) && std::int64_t(m) * m * n <= kTrsmCutover) {
            if (m > 0 && n > 0) small::trsm_upper_unit(m, n, a, lda, b, ldb);
            return;
        }
    }
    general::trsm(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

// 1-based position of the first entry of largest magnitude of x(1..n); 0
// when n < 1.  A NaN is never larger than anything (as in the reference
// BLAS): it is chosen only when it is the first entry and nothing later is
// larger.
inline int idamax(int n, const double* x, int incx) {
    if (n <= kIdamaxCutover) return small::idamax(n, x, incx);
    return general::idamax(n, x, incx);
}

}  // namespace yb62::dense
