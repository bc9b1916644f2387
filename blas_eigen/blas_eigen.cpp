// The five BLAS routines the package calls (DGEMM, DGEMV, DTRSV, DTRSM,
// IDAMAX), through the reference Fortran interface, computed with Eigen's
// header-only dense products.  Used where no packaged optimised BLAS exists
// (the 32-bit Windows build) and, for comparison, on Linux.
//
// The routines follow the reference semantics the package relies on: a zero
// beta means the output is not read (NaN or infinity there is overwritten);
// a zero alpha skips the product; the options are one character each and
// their case does not matter; strides may be negative for the vectors.
// Invalid arguments are not diagnosed: the package's wrappers never pass them.
//
// Every routine runs with the SSE exceptions held (masked, flags cleared)
// and raises the ones it signalled that the caller traps when it returns,
// so that a trap never abandons a product while it holds Eigen's blocking
// buffers.  (The package's wrappers hold the exceptions too, but on 32-bit
// Windows their portable path holds the x87 unit only.)
#include <Eigen/Core>

#include <xmmintrin.h>

#include <cctype>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Index = Eigen::Index;
using Stride = Eigen::OuterStride<>;
using ConstMat = Eigen::Map<const Eigen::MatrixXd, 0, Stride>;
using Mat = Eigen::Map<Eigen::MatrixXd, 0, Stride>;
using VecStride = Eigen::InnerStride<>;
using Vec = Eigen::Map<Eigen::VectorXd, 0, VecStride>;
using ConstVec = Eigen::Map<const Eigen::VectorXd, 0, VecStride>;

class HeldExceptions {
public:
    HeldExceptions() : caller_(_mm_getcsr()) { _mm_setcsr((caller_ | kMasks) & ~kFlags); }
    ~HeldExceptions() {
        const unsigned raised = _mm_getcsr() & kFlags;
        _mm_setcsr(caller_ | raised);
        const unsigned trapped = raised & ~(caller_ >> 7) & kFlags;
        if (trapped != 0) {
            int excepts = 0;
            if (trapped & 0x01) excepts |= FE_INVALID;
            if (trapped & 0x04) excepts |= FE_DIVBYZERO;
            if (trapped & 0x08) excepts |= FE_OVERFLOW;
            if (trapped & 0x10) excepts |= FE_UNDERFLOW;
            if (trapped & 0x20) excepts |= FE_INEXACT;
            std::feraiseexcept(excepts);
        }
    }
    HeldExceptions(const HeldExceptions&) = delete;
    HeldExceptions& operator=(const HeldExceptions&) = delete;

private:
    static constexpr unsigned kFlags = 0x3F;         // exception flags of MXCSR
    static constexpr unsigned kMasks = kFlags << 7;  // their mask bits
    unsigned caller_;
};

bool is(const char* option, char letter) { return std::toupper(static_cast<unsigned char>(*option)) == letter; }

// A strided vector of n entries as Eigen sees it.  Reference BLAS reads a
// negative stride from the far end; for that rare case the entries are
// gathered into `copy` in logical order (and scattered back by the caller).
struct StridedVector {
    double* data;
    int n;
    int inc;
    std::vector<double> copy;

    StridedVector(double* x, int count, int increment) : data(x), n(count), inc(increment) {
        if (inc < 0) {
            copy.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) copy[static_cast<std::size_t>(i)] = data[static_cast<std::ptrdiff_t>(n - 1 - i) * -inc];
        }
    }
    Vec view() {
        if (inc < 0) return Vec(copy.data(), n, VecStride(1));
        return Vec(data, n, VecStride(inc));
    }
    void store() {
        if (inc >= 0) return;
        for (int i = 0; i < n; ++i) data[static_cast<std::ptrdiff_t>(n - 1 - i) * -inc] = copy[static_cast<std::size_t>(i)];
    }
};

ConstVec const_vector(const double* x, int n, int inc, std::vector<double>& copy) {
    if (inc >= 0) return ConstVec(x, n, VecStride(inc));
    copy.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) copy[static_cast<std::size_t>(i)] = x[static_cast<std::ptrdiff_t>(n - 1 - i) * -inc];
    return ConstVec(copy.data(), n, VecStride(1));
}

// Triangular solves for every combination of the options: Eigen takes
// triangle and diagonal as template arguments.
template <int Mode, class Rhs>
void solve_triangular(const ConstMat& a, bool transpose, bool left, Rhs&& b) {
    if (left) {
        if (transpose)
            a.template triangularView<Mode>().transpose().solveInPlace(b);
        else
            a.template triangularView<Mode>().solveInPlace(b);
    } else {
        if (transpose)
            a.template triangularView<Mode>().transpose().template solveInPlace<Eigen::OnTheRight>(b);
        else
            a.template triangularView<Mode>().template solveInPlace<Eigen::OnTheRight>(b);
    }
}

template <class Rhs>
void solve_triangular(const ConstMat& a, bool upper, bool unit, bool transpose, bool left, Rhs&& b) {
    if (upper) {
        if (unit) solve_triangular<Eigen::UnitUpper>(a, transpose, left, b);
        else solve_triangular<Eigen::Upper>(a, transpose, left, b);
    } else {
        if (unit) solve_triangular<Eigen::UnitLower>(a, transpose, left, b);
        else solve_triangular<Eigen::Lower>(a, transpose, left, b);
    }
}

}  // namespace

extern "C" {

void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t) {
    const HeldExceptions held;
    if (*m <= 0 || *n <= 0) return;
    Mat C(c, *m, *n, Stride(*ldc));
    if (*beta == 0.0)
        C.setZero();
    else if (*beta != 1.0)
        C *= *beta;
    if (*alpha == 0.0 || *k <= 0) return;
    const bool ta = !is(transa, 'N');
    const bool tb = !is(transb, 'N');
    const ConstMat A(a, ta ? *k : *m, ta ? *m : *k, Stride(*lda));
    const ConstMat B(b, tb ? *n : *k, tb ? *k : *n, Stride(*ldb));
    if (ta && tb)
        C.noalias() += *alpha * (A.transpose() * B.transpose());
    else if (ta)
        C.noalias() += *alpha * (A.transpose() * B);
    else if (tb)
        C.noalias() += *alpha * (A * B.transpose());
    else
        C.noalias() += *alpha * (A * B);
}

void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t) {
    const HeldExceptions held;
    if (*m <= 0 || *n <= 0) return;
    const bool t = !is(trans, 'N');
    const int leny = t ? *n : *m;
    const int lenx = t ? *m : *n;
    StridedVector yv(y, leny, *incy);
    Vec Y = yv.view();
    if (*beta == 0.0)
        Y.setZero();
    else if (*beta != 1.0)
        Y *= *beta;
    if (*alpha != 0.0) {
        std::vector<double> xcopy;
        const ConstVec X = const_vector(x, lenx, *incx, xcopy);
        const ConstMat A(a, *m, *n, Stride(*lda));
        if (t)
            Y.noalias() += *alpha * (A.transpose() * X);
        else
            Y.noalias() += *alpha * (A * X);
    }
    yv.store();
}

void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, std::size_t, std::size_t, std::size_t) {
    const HeldExceptions held;
    if (*n <= 0) return;
    const ConstMat A(a, *n, *n, Stride(*lda));
    StridedVector xv(x, *n, *incx);
    if (*incx == 1) {
        // Contiguous: solve in place without a temporary.
        Eigen::Map<Eigen::VectorXd> X(x, *n);
        solve_triangular(A, is(uplo, 'U'), is(diag, 'U'), !is(trans, 'N'), true, X);
        return;
    }
    Eigen::VectorXd X = xv.view();
    solve_triangular(A, is(uplo, 'U'), is(diag, 'U'), !is(trans, 'N'), true, X);
    xv.view() = X;
    xv.store();
}

void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t,
            std::size_t, std::size_t, std::size_t) {
    const HeldExceptions held;
    if (*m <= 0 || *n <= 0) return;
    Mat B(b, *m, *n, Stride(*ldb));
    if (*alpha == 0.0) {
        B.setZero();
        return;
    }
    if (*alpha != 1.0) B *= *alpha;
    const bool left = is(side, 'L');
    const int order = left ? *m : *n;
    const ConstMat A(a, order, order, Stride(*lda));
    solve_triangular(A, is(uplo, 'U'), is(diag, 'U'), !is(transa, 'N'), left, B);
}

int idamax_(const int* n, const double* x, const int* incx) {
    if (*n < 1 || *incx <= 0) return 0;
    if (*n == 1) return 1;
    // The first entry of largest magnitude, compared as the reference
    // routine does (a NaN never replaces the current largest).
    int best = 1;
    double largest = x[0] < 0 ? -x[0] : x[0];
    const std::ptrdiff_t step = *incx;
    for (int i = 2; i <= *n; ++i) {
        const double v = x[(i - 1) * step];
        const double magnitude = v < 0 ? -v : v;
        if (magnitude > largest) {
            best = i;
            largest = magnitude;
        }
    }
    return best;
}

}  // extern "C"
