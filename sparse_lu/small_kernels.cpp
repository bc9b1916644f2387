// Small dense kernels with a cut-over to the BLAS (see small_kernels.h).
//
// The loops follow the reference BLAS order of operations: column updates
// y(i) += t*a(i,j) column after column, and dot products summed from the
// first index to the last.  The dot products of the transposed forms are
// split into four partial sums by the index modulo 4 (added as
// (s0+s1)+(s2+s3), then the tail), which keeps the order independent of the
// alignment while letting the sums proceed side by side.
#include "sparse_lu/small_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/blas.h"

namespace yb62::dense {

namespace {

using option::is_n;
using option::is_u;

using idx = std::int64_t;

// sum over i < m of a[i]*x[i*incx] in the fixed four-way order.
inline double dot_strided(idx m, const double* a, const double* x, idx incx) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    idx i = 0;
    for (; i + 4 <= m; i += 4) {
        s0 += a[i] * x[i * incx];
        s1 += a[i + 1] * x[(i + 1) * incx];
        s2 += a[i + 2] * x[(i + 2) * incx];
        s3 += a[i + 3] * x[(i + 3) * incx];
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; i < m; ++i) s += a[i] * x[i * incx];
    return s;
}

inline double dot(idx m, const double* a, const double* x) { return small::fixed_dot(m, a, x); }

// The same sum as dot(), partial sums s0,s1 and s2,s3 side by side in pairs
// with SSE2.
inline double dot_pairs(idx m, const double* a, const double* x) {
#if defined(__SSE2__)
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    idx i = 0;
    for (; i + 4 <= m; i += 4) {
        s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(x + i)));
        s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(x + i + 2)));
    }
    const double s0 = _mm_cvtsd_f64(s01), s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
    const double s2 = _mm_cvtsd_f64(s23), s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
    double s = (s0 + s1) + (s2 + s3);
    for (; i < m; ++i) s += a[i] * x[i];
    return s;
#else
    return dot(m, a, x);
#endif
}

// y[i] += t*a[i], i < m.
inline void axpy(idx m, double t, const double* a, double* y) {
    for (idx i = 0; i < m; ++i) y[i] += t * a[i];
}

// y := beta*y with the BLAS rule that beta = 0 clears y.
inline void scale(idx m, double beta, double* y) {
    if (beta == 1.0) return;
    if (beta == 0.0) {
        for (idx i = 0; i < m; ++i) y[i] = 0.0;
    } else {
        for (idx i = 0; i < m; ++i) y[i] *= beta;
    }
}

// y[i] = ((y[i] + t[0]*a[i]) + t[1]*a[lda+i]) + ..., K columns of A, i < m:
// the column updates of K columns made one after the other, in one pass
// over y (pairs of entries side by side with SSE2, the same products and
// sums as one at a time).
template <int K>
[[gnu::always_inline]] inline void update_cols(idx m, const double* t, const double* a, idx lda, double* y) {
    idx i = 0;
#if defined(__SSE2__)
    __m128d tv[K];
    for (int l = 0; l < K; ++l) tv[l] = _mm_set1_pd(t[l]);
    for (; i + 2 <= m; i += 2) {
        __m128d v = _mm_loadu_pd(y + i);
        for (int l = 0; l < K; ++l) v = _mm_add_pd(v, _mm_mul_pd(tv[l], _mm_loadu_pd(a + l * lda + i)));
        _mm_storeu_pd(y + i, v);
    }
    if (i < m) {  // the one odd entry
#else
    for (; i < m; ++i) {
#endif
        double v = y[i];
        for (int l = 0; l < K; ++l) v += t[l] * a[l * lda + i];
        y[i] = v;
    }
}

// update_cols on two vectors y0 and y1 with their own multipliers t0 and
// t1, sharing the loads of A.
template <int K>
[[gnu::always_inline]] inline void update_cols2(idx m, const double* t0, const double* t1, const double* a, idx lda,
                                                double* y0, double* y1) {
    idx i = 0;
#if defined(__SSE2__)
    __m128d u0[K], u1[K];
    for (int l = 0; l < K; ++l) {
        u0[l] = _mm_set1_pd(t0[l]);
        u1[l] = _mm_set1_pd(t1[l]);
    }
    for (; i + 2 <= m; i += 2) {
        __m128d v0 = _mm_loadu_pd(y0 + i), v1 = _mm_loadu_pd(y1 + i);
        for (int l = 0; l < K; ++l) {
            const __m128d al = _mm_loadu_pd(a + l * lda + i);
            v0 = _mm_add_pd(v0, _mm_mul_pd(u0[l], al));
            v1 = _mm_add_pd(v1, _mm_mul_pd(u1[l], al));
        }
        _mm_storeu_pd(y0 + i, v0);
        _mm_storeu_pd(y1 + i, v1);
    }
    if (i < m) {  // the one odd entry
#else
    for (; i < m; ++i) {
#endif
        double v0 = y0[i], v1 = y1[i];
        for (int l = 0; l < K; ++l) {
            v0 += t0[l] * a[l * lda + i];
            v1 += t1[l] * a[l * lda + i];
        }
        y0[i] = v0;
        y1[i] = v1;
    }
}

// y += A*(alpha*x), A of m x n: columns four at a time, then the rest.
[[gnu::always_inline]] inline void update_n(idx m, idx n, double alpha, const double* a, idx lda, const double* x,
                                            double* y) {
    idx l = 0;
    for (; l + 4 <= n; l += 4) {
        const double t[4] = {alpha * x[l], alpha * x[l + 1], alpha * x[l + 2], alpha * x[l + 3]};
        update_cols<4>(m, t, a + l * lda, lda, y);
    }
    const double* al = a + l * lda;
    switch (n - l) {
        case 3: {
            const double t[3] = {alpha * x[l], alpha * x[l + 1], alpha * x[l + 2]};
            update_cols<3>(m, t, al, lda, y);
            break;
        }
        case 2: {
            const double t[2] = {alpha * x[l], alpha * x[l + 1]};
            update_cols<2>(m, t, al, lda, y);
            break;
        }
        case 1: {
            const double t[1] = {alpha * x[l]};
            update_cols<1>(m, t, al, lda, y);
            break;
        }
        default: break;
    }
}

// C += A*(alpha*B) for an inner dimension K known here and one or two rows
// (most fronts of circuit matrices): the entries of A stay in registers for
// all the columns.  Inline in the dispatch, whose frame stays light.
template <int K>
[[gnu::always_inline]] inline void gemm_nn_narrow(idx m, idx n, double alpha, const double* a, idx lda, const double* b,
                                                  idx ldb, double* c, idx ldc) {
#if defined(__SSE2__)
    if (m == 2) {
        __m128d al[K];
        for (int l = 0; l < K; ++l) al[l] = _mm_loadu_pd(a + l * lda);
        for (idx j = 0; j < n; ++j) {
            const double* bj = b + j * ldb;
            double* cj = c + j * ldc;
            __m128d v = _mm_loadu_pd(cj);
            for (int l = 0; l < K; ++l) v = _mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(alpha * bj[l]), al[l]));
            _mm_storeu_pd(cj, v);
        }
        return;
    }
#endif
    for (idx i = 0; i < m; ++i) {
        double al[K];
        for (int l = 0; l < K; ++l) al[l] = a[l * lda + i];
        for (idx j = 0; j < n; ++j) {
            const double* bj = b + j * ldb;
            double v = c[j * ldc + i];
            for (int l = 0; l < K; ++l) v += (alpha * bj[l]) * al[l];
            c[j * ldc + i] = v;
        }
    }
}

// The same for three rows or more: from six rows on, two columns of C at a
// time, sharing the loads of A.
template <int K>
inline void gemm_nn_wide(idx m, idx n, double alpha, const double* a, idx lda, const double* b, idx ldb, double* c,
                         idx ldc) {
    idx j = 0;
    for (; m >= 6 && j + 2 <= n; j += 2) {
        const double* b0 = b + j * ldb;
        const double* b1 = b0 + ldb;
        double t0[K], t1[K];
        for (int l = 0; l < K; ++l) {
            t0[l] = alpha * b0[l];
            t1[l] = alpha * b1[l];
        }
        update_cols2<K>(m, t0, t1, a, lda, c + j * ldc, c + (j + 1) * ldc);
    }
    for (; j < n; ++j) {
        const double* bj = b + j * ldb;
        double t[K];
        for (int l = 0; l < K; ++l) t[l] = alpha * bj[l];
        update_cols<K>(m, t, a, lda, c + j * ldc);
    }
}

// C += A*(alpha*B) for any inner dimension, column by column.
[[gnu::noinline]] void gemm_nn_columns(idx m, idx n, idx k, double alpha, const double* a, idx lda, const double* b,
                                       idx ldb, double* c, idx ldc) {
    for (idx j = 0; j < n; ++j) update_n(m, k, alpha, a, lda, b + j * ldb, c + j * ldc);
}

// x(0..j-1) += (-x(j))*U(0..j-1,j), j = n-1..1.  Two columns j, j-1 at a
// time: x(j-1) first takes column j's term, then rows 0..j-2 take both
// terms in one pass, column j's first.
inline void upper_unit_columns(idx n, const double* a, idx lda, double* x) {
    idx j = n - 1;
    for (; j >= 2; j -= 2) {
        const double* cj = a + j * lda;
        const double tj = -x[j];
        x[j - 1] += tj * cj[j - 1];
        const double t[2] = {tj, -x[j - 1]};
        update_cols<2>(j - 1, t, cj, -lda, x);
    }
    if (j == 1) x[0] += -x[1] * a[lda];
}

// B := U^-1 B column by column, U unit upper of order m (out of line, so
// that the fixed small orders of trsm_upper_unit keep a light frame).
[[gnu::noinline]] void trsm_upper_unit_columns(idx m, idx n, const double* a, idx lda, double* b, idx ldb) {
    for (idx j = 0; j < n; ++j) upper_unit_columns(m, a, lda, b + j * ldb);
}

}  // namespace

namespace small {

void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy) {
    if (m <= 0 || n <= 0) return;
    if (is_n(trans)) {
        if (incx == 1 && incy == 1) {
            scale(m, beta, y);
            if (alpha != 0.0) update_n(m, n, alpha, a, lda, x, y);
            return;
        }
        for (idx i = 0; i < m; ++i) {
            double& yi = y[i * incy];
            yi = beta == 0.0 ? 0.0 : (beta == 1.0 ? yi : beta * yi);
        }
        if (alpha == 0.0) return;
        for (idx j = 0; j < n; ++j) {
            const double t = alpha * x[j * incx];
            const double* col = a + j * lda;
            for (idx i = 0; i < m; ++i) y[i * incy] += t * col[i];
        }
    } else {
        if (beta == 1.0 && alpha != 0.0) return gemv_t_acc(m, n, alpha, a, lda, x, incx, y, incy);
        for (idx j = 0; j < n; ++j) {
            double& yj = y[j * incy];
            const double v = beta == 0.0 ? 0.0 : (beta == 1.0 ? yj : beta * yj);
            if (alpha == 0.0) {
                yj = v;
            } else {
                const double s = incx == 1 ? dot(m, a + j * lda, x) : dot_strided(m, a + j * lda, x, incx);
                yj = v + alpha * s;
            }
        }
    }
}

void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx) {
    if (n <= 0) return;
    if (incx != 1) {  // strided: solve a contiguous copy (not used by the package)
        double buf[64];
        if (n > 64) {
            blas::dtrsv(uplo, trans, diag, n, a, lda, x, incx);
            return;
        }
        for (idx i = 0; i < n; ++i) buf[i] = x[i * incx];
        trsv(uplo, trans, diag, n, a, lda, buf, 1);
        for (idx i = 0; i < n; ++i) x[i * incx] = buf[i];
        return;
    }
    const bool unit = is_u(diag);
    const idx ld = lda;
    if (is_n(trans)) {
        if (is_u(uplo)) {  // backward, column oriented
            if (!unit) return trsv_upper(n, a, lda, x);
            upper_unit_columns(n, a, ld, x);
        } else {  // forward, column oriented
            if (unit) return trsv_lower_unit(n, a, lda, x);
            for (idx j = 0; j < n; ++j) {
                const double* col = a + j * ld;
                x[j] /= col[j];
                axpy(n - j - 1, -x[j], col + j + 1, x + j + 1);
            }
        }
    } else {
        if (is_u(uplo)) {  // forward, dot products with the columns above the diagonal
            if (!unit) return trsv_upper_t(n, a, lda, x);
            for (idx j = 0; j < n; ++j) x[j] = x[j] - dot(j, a + j * ld, x);
        } else {  // backward, dot products with the columns below the diagonal
            if (unit) return trsv_lower_unit_t(n, a, lda, x);
            for (idx j = n - 1; j >= 0; --j) {
                const double* col = a + j * ld;
                x[j] = (x[j] - dot(n - j - 1, col + j + 1, x + j + 1)) / col[j];
            }
        }
    }
}

void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;  // as the BLAS wrapper: C untouched
    const bool na = is_n(transa), nb = is_n(transb);
    if (na && nb && beta == 1.0) {
        if (alpha != 0.0) gemm_nn_acc(m, n, k, alpha, a, lda, b, ldb, c, ldc);
        return;
    }
    for (idx j = 0; j < n; ++j) {
        double* cj = c + j * ldc;
        if (na) {
            scale(m, beta, cj);
            if (alpha == 0.0) continue;
            if (nb) {
                update_n(m, k, alpha, a, lda, b + j * ldb, cj);
            } else {
                for (idx l = 0; l < k; ++l) axpy(m, alpha * b[j + l * ldb], a + l * lda, cj);
            }
        } else {
            for (idx i = 0; i < m; ++i) {
                const double* ai = a + i * lda;
                double s;
                if (nb) {
                    s = dot(k, ai, b + j * ldb);
                } else {
                    s = 0.0;
                    for (idx l = 0; l < k; ++l) s += ai[l] * b[j + l * ldb];
                }
                const double ci = beta == 0.0 ? 0.0 : (beta == 1.0 ? cj[i] : beta * cj[i]);
                cj[i] = alpha == 0.0 ? ci : ci + alpha * s;
            }
        }
    }
}

void trsm_left(char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda, double* b,
               int ldb) {
    if (m <= 0 || n <= 0) return;
    // A unit triangle of order 1 leaves B as it is (the common single-pivot
    // update of the refactorization).
    if (m == 1 && is_u(diag) && alpha == 1.0) return;
    if (is_u(uplo) && is_n(transa) && is_u(diag)) {  // the refactorization's update
        if (alpha == 1.0) return trsm_upper_unit(m, n, a, lda, b, ldb);
        for (idx j = 0; j < n; ++j) {
            double* bj = b + j * ldb;
            scale(m, alpha, bj);
            if (alpha != 0.0) upper_unit_columns(m, a, lda, bj);
        }
        return;
    }
    for (idx j = 0; j < n; ++j) {
        double* bj = b + j * ldb;
        if (alpha != 1.0) scale(m, alpha, bj);
        if (alpha != 0.0) trsv(uplo, transa, diag, m, a, lda, bj, 1);
    }
}

void gemm_nn_acc(int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb, double* c,
                 int ldc) {
    if (m <= 2) {
        switch (k) {
            case 1: return gemm_nn_narrow<1>(m, n, alpha, a, lda, b, ldb, c, ldc);
            case 2: return gemm_nn_narrow<2>(m, n, alpha, a, lda, b, ldb, c, ldc);
            case 3: return gemm_nn_narrow<3>(m, n, alpha, a, lda, b, ldb, c, ldc);
            case 4: return gemm_nn_narrow<4>(m, n, alpha, a, lda, b, ldb, c, ldc);
            default: break;
        }
    } else {
        switch (k) {
            case 1: return gemm_nn_wide<1>(m, n, alpha, a, lda, b, ldb, c, ldc);
            case 2: return gemm_nn_wide<2>(m, n, alpha, a, lda, b, ldb, c, ldc);
            case 3: return gemm_nn_wide<3>(m, n, alpha, a, lda, b, ldb, c, ldc);
            case 4: return gemm_nn_wide<4>(m, n, alpha, a, lda, b, ldb, c, ldc);
            default: break;
        }
    }
    gemm_nn_columns(m, n, k, alpha, a, lda, b, ldb, c, ldc);
}

void gemv_n_acc(int m, int n, double alpha, const double* a, int lda, const double* x, double* y) {
    update_n(m, n, alpha, a, lda, x, y);
}

void gemv_n_acc1(int m, double alpha, const double* a, const double* x, double* y) {
    const double t[1] = {alpha * x[0]};
    update_cols<1>(m, t, a, 0, y);
}

void gemv_t_acc(int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double* y, int incy) {
    // Below four terms the dot product is its tail alone, added to +0.
    const idx ld = lda, iy = incy;
    switch (m) {
        case 1: {
            const double x0 = x[0];
            for (idx j = 0; j < n; ++j) {
                const double* aj = a + j * ld;
                double s = 0.0;
                s += aj[0] * x0;
                y[j * iy] = y[j * iy] + alpha * s;
            }
            return;
        }
        case 2: {
            const double x0 = x[0], x1 = x[incx];
            for (idx j = 0; j < n; ++j) {
                const double* aj = a + j * ld;
                double s = 0.0;
                s += aj[0] * x0;
                s += aj[1] * x1;
                y[j * iy] = y[j * iy] + alpha * s;
            }
            return;
        }
        case 3: {
            const double x0 = x[0], x1 = x[incx], x2 = x[2 * idx(incx)];
            for (idx j = 0; j < n; ++j) {
                const double* aj = a + j * ld;
                double s = 0.0;
                s += aj[0] * x0;
                s += aj[1] * x1;
                s += aj[2] * x2;
                y[j * iy] = y[j * iy] + alpha * s;
            }
            return;
        }
        default: {
            // A strided x is gathered once for all the columns.
            constexpr idx kGather = 64;
            double xs[kGather];
            const double* xc = x;
            if (incx != 1) {
                if (m > kGather) {
                    for (idx j = 0; j < n; ++j) y[j * iy] = y[j * iy] + alpha * dot_strided(m, a + j * ld, x, incx);
                    return;
                }
                for (idx i = 0; i < m; ++i) xs[i] = x[i * incx];
                xc = xs;
            }
            for (idx j = 0; j < n; ++j) y[j * iy] = y[j * iy] + alpha * dot_pairs(m, a + j * ld, xc);
        }
    }
}

void trsv_upper_unit_columns(int n, const double* a, int lda, double* x) { upper_unit_columns(n, a, lda, x); }

void trsm_upper_unit(int m, int n, const double* a, int lda, double* b, int ldb) {
    const idx ld = ldb;
    switch (m) {
        case 1: return;
        case 2: {
            const double u01 = a[lda];
            for (idx j = 0; j < n; ++j) {
                double* bj = b + j * ld;
                bj[0] += -bj[1] * u01;
            }
            return;
        }
        case 3: {
            const double u01 = a[lda], u02 = a[2 * idx(lda)], u12 = a[2 * idx(lda) + 1];
            for (idx j = 0; j < n; ++j) {
                double* bj = b + j * ld;
                const double t2 = -bj[2];
                bj[0] += t2 * u02;
                bj[1] += t2 * u12;
                bj[0] += -bj[1] * u01;
            }
            return;
        }
        default: return trsm_upper_unit_columns(m, n, a, lda, b, ldb);
    }
}

}  // namespace small

namespace general {

void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy) {
    if (std::int64_t(m) * n <= kGemvCutover)
        small::gemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
    else
        blas::dgemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx) {
    if (n <= kTrsvCutover)
        small::trsv(uplo, trans, diag, n, a, lda, x, incx);
    else
        blas::dtrsv(uplo, trans, diag, n, a, lda, x, incx);
}

void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc) {
    if (std::int64_t(m) * n * k <= kGemmCutover)
        small::gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    else
        blas::dgemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void trsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda,
          double* b, int ldb) {
    if ((side == 'L' || side == 'l') && std::int64_t(m) * m * n <= kTrsmCutover)
        small::trsm_left(uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
    else
        blas::dtrsm(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

int idamax(int n, const double* x, int incx) {
    if (n <= kIdamaxCutover) return small::idamax(n, x, incx);
    return blas::idamax(n, x, incx);
}

}  // namespace general

}  // namespace yb62::dense
