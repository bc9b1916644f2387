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
inline constexpr std::int64_t kTrsmCutover = 256;   // m*m*n (side 'L')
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
}  // namespace small

}  // namespace yb62::dense
