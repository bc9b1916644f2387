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
#pragma once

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

// y := alpha*op(A)*x + beta*y, A of m x n stored with leading dimension lda,
// trans 'N' or 'T'; increments positive.
void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy);

// x := op(A)^-1 x for a triangular A of order n (uplo 'U'/'L', trans
// 'N'/'T', diag 'U' unit or 'N'); increment positive.
void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx);

// C := alpha*op(A)*op(B) + beta*C, C of m x n, inner dimension k.
void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc);

// B := alpha*op(A)^-1*B (side 'L', A of order m) or alpha*B*op(A)^-1 (side
// 'R', A of order n), B of m x n.  Side 'R' always goes to the BLAS.
void trsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda,
          double* b, int ldb);

// 1-based position of the first entry of largest magnitude of x(1..n); 0
// when n < 1.  A NaN is never larger than anything (as in the reference
// BLAS): it is chosen only when it is the first entry and nothing later is
// larger.
int idamax(int n, const double* x, int incx);

// The small path alone, whatever the size (for the tests and the benchmark
// that set the cut-overs).
namespace small {
void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy);
void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx);
void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc);
void trsm_left(char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda, double* b,
               int ldb);
int idamax(int n, const double* x, int incx);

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

}  // namespace yb62::dense
