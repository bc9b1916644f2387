// Iterative refinement of a full solve against the preserved matrix.
//
// After every solution the componentwise sparse backward error is estimated
// by two numbers: omega1 over the rows whose |b| + |M||x| is above rounding
// level, and omega2 over the others, measured against |M||x| plus the row's
// 1-norm times ||x||_inf.  The loop stops when their sum is negligible, when
// it has not at least halved since the previous step (going back to the
// previous solution if it grew), or after the allowed number of corrections.
// Residuals always come from the preserved copy of M; the factors only solve.
#include <cmath>

#include "sparse_lu/blas.h"
#include "sparse_lu/solve.h"

namespace yb62 {

namespace {

// The two estimates of one test.
struct Omegas {
    double omega1 = 0.0;
    double omega2 = 0.0;
    double sum() const { return omega1 + omega2; }
};

// w = b - M~x, r2 = |M~||x| and a = the row sums of |M~|, where M~ is M, or
// M' when transc is set, from the preserved column form.
void residual_and_sums(const SolveFactors& f, bool transc, CRVec b, CRVec x, RVec w, RVec r2, RVec a) {
    const pos_t n = f.n;
    for (pos_t i = 1; i <= n; ++i) {
        w(i) = b(i);
        r2(i) = 0.0;
        a(i) = 0.0;
    }
    for (pos_t j = 1; j <= n; ++j) {
        const pos_t end = f.colptr(j + 1);
        if (!transc) {
            const double xj = x(j);
            for (pos_t p = f.colptr(j); p < end; ++p) {
                const pos_t i = f.rowind(p);
                const double m = f.values(p);
                const double t = xj * m;
                w(i) -= t;
                r2(i) += std::fabs(t);
                a(i) += std::fabs(m);
            }
        } else {
            // Column j of M is row j of M'.
            double wj = w(j), r2j = r2(j), aj = a(j);
            for (pos_t p = f.colptr(j); p < end; ++p) {
                const double m = f.values(p);
                const double t = x(f.rowind(p)) * m;
                wj -= t;
                r2j += std::fabs(t);
                aj += std::fabs(m);
            }
            w(j) = wj;
            r2(j) = r2j;
            a(j) = aj;
        }
    }
}

// r = b - M~x from the preserved column form.
void residual(const SolveFactors& f, bool transc, CRVec b, CRVec x, RVec r) {
    const pos_t n = f.n;
    for (pos_t i = 1; i <= n; ++i) r(i) = b(i);
    for (pos_t j = 1; j <= n; ++j) {
        const pos_t end = f.colptr(j + 1);
        if (!transc) {
            const double xj = x(j);
            for (pos_t p = f.colptr(j); p < end; ++p) r(f.rowind(p)) -= f.values(p) * xj;
        } else {
            double s = 0.0;
            for (pos_t p = f.colptr(j); p < end; ++p) s += f.values(p) * x(f.rowind(p));
            r(j) -= s;
        }
    }
}

// omega1 and omega2 of the residual w with r2 = |M~||x| and the row sums a;
// tau_scale is 1000*N*eps.
Omegas backward_error_estimates(pos_t n, CRVec b, CRVec w, RVec r2, RVec a, double xmax, double tau_scale) {
    Omegas om;
    for (pos_t i = 1; i <= n; ++i) {
        const double bi = std::fabs(b(i));
        const double tau = tau_scale * (bi + a(i) * xmax);
        const double d = bi + r2(i);
        if (d > tau) {
            const double q = std::fabs(w(i)) / d;
            if (q > om.omega1) om.omega1 = q;
        } else if (tau > 0.0) {
            const double q = std::fabs(w(i)) / (r2(i) + a(i) * xmax);
            if (q > om.omega2) om.omega2 = q;
        }
    }
    return om;
}

}  // namespace

bool refine_solution(const SolveFactors& f, bool transc, CRVec b, RVec x, const SolveWork& work, CRVec cntl, IVec info,
                     RVec rinfo, int irstep) {
    const pos_t n = f.n;
    const RVec w = work.w, g = work.g;
    // The permuted system is solved in w: right-hand side entry i comes from
    // rhs(into_w(i)) and solution entry i goes to x(from_w(i)).
    const CIVec into_w = transc ? f.col_order : f.row_order;
    const CIVec from_w = transc ? f.row_order : f.col_order;

    if (!full_solve(f, transc, w, g, true, {b.data(), into_w.data(), x.data(), from_w.data()})) return false;
    if (irstep <= 0) return true;

    const RVec r2 = work.g, a = work.rowsum, z = work.saved;
    const double cap = 0x1p-15;
    const double eps = (cntl(3) > 0.0 && cntl(3) <= cap) ? cntl(3) : cap;
    const double tau_scale = 1000.0 * double(n) * eps;
    double last = 0.0;
    Omegas previous;

    for (int step = 0;; ++step) {
        const int k = blas::idamax(static_cast<int>(n), x.ptr(1), 1);
        const double xmax = k >= 1 ? std::fabs(x(k)) : 0.0;
        residual_and_sums(f, transc, b, x, w, r2, a);
        const Omegas om = backward_error_estimates(n, b, w, r2, a, xmax, tau_scale);
        const double s = om.sum();

        if (s + 1.0 <= 1.0) {  // negligible: converged
            info(24) = step;
            rinfo(7) = om.omega1;
            rinfo(8) = om.omega2;
            return true;
        }
        if (step >= 1 && s > 0.5 * last) {  // too little gained by the last correction
            if (s > last) {                 // it made things worse: take it back
                for (pos_t i = 1; i <= n; ++i) x(i) = z(i);
                rinfo(7) = previous.omega1;
                rinfo(8) = previous.omega2;
            } else {
                rinfo(7) = om.omega1;
                rinfo(8) = om.omega2;
            }
            info(24) = step - 1;
            return true;
        }
        info(24) = step;
        rinfo(7) = om.omega1;
        rinfo(8) = om.omega2;
        last = s;
        previous = om;
        for (pos_t i = 1; i <= n; ++i) z(i) = x(i);

        if (step >= irstep) return true;  // that was the last correction allowed

        // Correction from a freshly computed residual.
        residual(f, transc, b, x, r2);
        for (pos_t i = 1; i <= n; ++i) w(i) = r2(into_w(i));
        full_solve(f, transc, w, g);
        for (pos_t i = 1; i <= n; ++i) x(from_w(i)) += w(i);
    }
}

}  // namespace yb62
