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

#include "sparse_lu/blas.h"

namespace yb62::dense {

namespace {

bool is_n(char c) { return c == 'N' || c == 'n'; }
bool is_u(char c) { return c == 'U' || c == 'u'; }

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

// y[i] += t*a[i], i < m.
inline void axpy(idx m, double t, const double* a, double* y) {
    for (idx i = 0; i < m; ++i) y[i] += t * a[i];
}

// y[i] = (y[i] + t0*a0[i]) + t1*a1[i]: two column updates in one pass, each
// rounded as if made one after the other.
inline void axpy2(idx m, double t0, const double* a0, double t1, const double* a1, double* y) {
    for (idx i = 0; i < m; ++i) y[i] = (y[i] + t0 * a0[i]) + t1 * a1[i];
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

// y += A*(t), t = alpha*x(j): the column updates of y := alpha*A*x + y.
inline void gemv_n_update(idx m, idx n, double alpha, const double* a, idx lda, const double* x, double* y) {
    idx j = 0;
    for (; j + 2 <= n; j += 2)
        axpy2(m, alpha * x[j], a + j * lda, alpha * x[j + 1], a + (j + 1) * lda, y);
    if (j < n) axpy(m, alpha * x[j], a + j * lda, y);
}

}  // namespace

namespace small {

void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy) {
    if (m <= 0 || n <= 0) return;
    if (is_n(trans)) {
        if (incx == 1 && incy == 1) {
            scale(m, beta, y);
            if (alpha != 0.0) gemv_n_update(m, n, alpha, a, lda, x, y);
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
            for (idx j = n - 1; j >= 0; --j) axpy(j, -x[j], a + j * ld, x);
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
    for (idx j = 0; j < n; ++j) {
        double* cj = c + j * ldc;
        if (na) {
            scale(m, beta, cj);
            if (alpha == 0.0) continue;
            if (nb) {
                gemv_n_update(m, k, alpha, a, lda, b + j * ldb, cj);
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
    if (is_u(uplo) && is_n(transa) && is_u(diag)) {  // the refactorization's update: loops inline
        for (idx j = 0; j < n; ++j) {
            double* bj = b + j * ldb;
            if (alpha != 1.0) scale(m, alpha, bj);
            if (alpha == 0.0) continue;
            for (idx q = m - 1; q >= 1; --q) axpy(q, -bj[q], a + q * lda, bj);
        }
        return;
    }
    for (idx j = 0; j < n; ++j) {
        double* bj = b + j * ldb;
        if (alpha != 1.0) scale(m, alpha, bj);
        if (alpha != 0.0) trsv(uplo, transa, diag, m, a, lda, bj, 1);
    }
}

int idamax(int n, const double* x, int incx) {
    if (n <= 0) return 0;
    int best = 0;
    double big = std::fabs(x[0]);
    for (int i = 1; i < n; ++i) {
        const double v = std::fabs(x[idx(i) * incx]);
        if (v > big) {
            big = v;
            best = i;
        }
    }
    return best + 1;
}

}  // namespace small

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

}  // namespace yb62::dense
