// The BLAS routines the package calls, through the reference Fortran
// interface (column-major arrays, every argument by reference, one-character
// options with their hidden lengths).
//
// The wrappers take 1-based-free raw pointers and return at once when a
// dimension is zero, so that a degenerate call never reaches the BLAS
// argument checks (which would stop the process on a leading dimension of 0).
//
// The routines that can take work buffers inside an optimised BLAS (the
// matrix-vector, triangular and matrix-matrix ones) run with floating-point
// traps held off: a caller that traps faults and abandons the call at a
// trap would otherwise abandon the BLAS while it holds those buffers, which
// are then never given back, and after enough faults the BLAS fails.  The
// exceptions a routine raised are raised again as soon as it returns, so a
// trap the caller enabled fires there, at the same point of the package's
// work; without enabled traps the exception flags end as they would have.
#pragma once

#include <cfenv>
#include <cstddef>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

extern "C" {
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, std::size_t trans_len);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transa_len,
            std::size_t transb_len);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, std::size_t uplo_len, std::size_t trans_len,
            std::size_t diag_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
int idamax_(const int* n, const double* x, const int* incx);
}

namespace yb62::blas {

// Runs call() with the floating-point exceptions held, then raises the ones
// it signalled that the caller traps.  On x86-64 only the SSE control and
// status register is held (the BLAS computes in SSE/AVX registers), which
// costs a few instructions; elsewhere the whole environment is held.
template <class Call>
inline void with_traps_held(Call call) {
#if defined(__x86_64__) || defined(_M_X64)
    constexpr unsigned kFlags = 0x3F;          // exception flags of MXCSR
    constexpr unsigned kMasks = kFlags << 7;   // their mask bits
    const unsigned caller = _mm_getcsr();
    _mm_setcsr((caller | kMasks) & ~kFlags);
    call();
    const unsigned raised = _mm_getcsr() & kFlags;
    _mm_setcsr(caller | raised);
    const unsigned trapped = raised & ~(caller >> 7) & kFlags;
    if (trapped != 0) {
        int excepts = 0;
        if (trapped & 0x01) excepts |= FE_INVALID;
        if (trapped & 0x04) excepts |= FE_DIVBYZERO;
        if (trapped & 0x08) excepts |= FE_OVERFLOW;
        if (trapped & 0x10) excepts |= FE_UNDERFLOW;
        if (trapped & 0x20) excepts |= FE_INEXACT;
        std::feraiseexcept(excepts);
    }
#else
    std::fenv_t caller;
    std::feholdexcept(&caller);
    call();
    std::feupdateenv(&caller);
#endif
}

// y := alpha*op(A)*x + beta*y, op(A) of size m x n as stored (trans 'N' or 'T').
inline void dgemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                  int incx, double beta, double* y, int incy) {
    if (m <= 0 || n <= 0) return;
    with_traps_held([&] { dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1); });
}

// C := alpha*op(A)*op(B) + beta*C, C of size m x n, inner dimension k.
inline void dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a,
                  int lda, const double* b, int ldb, double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    with_traps_held([&] { dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1); });
}

// x := op(A)^-1 x for a triangular A of order n.
inline void dtrsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x,
                  int incx) {
    if (n <= 0) return;
    with_traps_held([&] { dtrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1); });
}

// B := alpha*op(A)^-1 B (side 'L'), B of size m x n.
inline void dtrsm(char side, char uplo, char transa, char diag, int m, int n, double alpha,
                  const double* a, int lda, double* b, int ldb) {
    if (m <= 0 || n <= 0) return;
    with_traps_held([&] { dtrsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1); });
}

// 1-based position of the first entry of largest magnitude; 0 when n < 1.
inline int idamax(int n, const double* x, int incx) {
    if (n <= 0) return 0;
    return idamax_(&n, x, &incx);
}

}  // namespace yb62::blas
