// YB62CD: solve with the factors left by YB62AD or YB62BD.
#include <algorithm>

#include "sparse_lu/codes.h"
#include "sparse_lu/controls.h"
#include "sparse_lu/diagnostics.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/solve.h"
#include "sparse_lu/yb62.h"

using namespace yb62;

// Solves M x = b or M' x = b with the kept factors of M (A, or A' when the
// factors were made with TRANSA set), or applies only the L or only the U
// factor with its permutation (JOB = 1 or 2), refining a full solve up to
// ICNTL(8) times when the matrix was preserved.  VALUE, INDEX and KEEP locate
// the factors and are only read; B is only read; X receives the solution; W
// is workspace of 2N reals, or 4N when refinement is done.  The factors are
// checked before use: anything that does not describe a consistent set of
// factors of order N gives INFO(1) = -7 and leaves X alone.  Status in
// INFO(1), refinement steps in INFO(24), the backward error estimates in
// RINFO(7) and RINFO(8); nothing else in INFO and RINFO is written.
extern "C" void YB62CD(const int32_t* N, const int32_t* JOB, const int32_t* TRANSC, const int32_t* LVALUE,
                       const int32_t* LINDEX, const double* VALUE, const int32_t* INDEX, const int32_t* KEEP,
                       const double* B, double* X, double* W, const double* CNTL, const int32_t* ICNTL,
                       int32_t* INFO, double* RINFO) {
    const int n = *N;
    const int job = *JOB;
    const bool transc = is_true(*TRANSC);
    const pos_t nn = std::max(n, 0);
    const pos_t lvalue = *LVALUE, lindex = *LINDEX;
    const CRVec value(VALUE, std::max<pos_t>(lvalue, 0));
    const CIVec index(INDEX, std::max<pos_t>(lindex, 0));
    const CIVec keep = keep_view(KEEP);
    const CRVec cntl = cntl_view(CNTL);
    const CIVec icntl = icntl_view(ICNTL);
    const IVec info = info_view(INFO);
    const RVec rinfo = rinfo_view(RINFO);
    const CRVec b(B, nn);
    const RVec x(X, nn);

    info(1) = codes::kSuccess;
    info(24) = 0;
    rinfo(7) = 0.0;
    rinfo(8) = 0.0;

    int irstep = std::max(icntl(8), 0);
    const pos_t lw = (irstep > 0 ? 4 : 2) * nn;
    const RVec w(W, lw);
    DiagnosticArgs diag{.who = kWhoSolve,
                        .where = kInput,
                        .n = n,
                        .job = job,
                        .trans = transc,
                        .lvalue = lvalue,
                        .lindex = lindex,
                        .value = value,
                        .index = index,
                        .keep = keep,
                        .cntl = cntl,
                        .icntl = icntl,
                        .info = info,
                        .rinfo = rinfo,
                        .b = b,
                        .x = x,
                        .w = w,
                        .lw = lw};
    print_diagnostics(diag);

    // The preserved matrix is checked only when refinement will read it: for
    // a plain solve that would be a pass over the whole matrix for nothing.
    // The LU element records are checked by the solve's own walk as it
    // reaches them, before it writes X (except on the one path that needs
    // them checked here).
    const bool refine_possible = irstep > 0 && job != 1 && job != 2;
    FactorLayout layout;
    bool valid = read_factor_layout(index, keep, n, lvalue, lindex, LayoutScope::Full, layout) &&
                 validate_factor_contents(index, value, layout, LayoutScope::Full, refine_possible,
                                          !solve_checks_elements(job, transc));
    if (valid) {
        // Warning 8 is decided now and recorded after the solve, so that
        // factors found invalid on the way give only the error.
        int warning_selector = -1;
        if (irstep > 0) {
            if (!layout.preserved) {
                warning_selector = 0;
                irstep = 0;
            } else if (job == 1 || job == 2) {
                warning_selector = 1;
                irstep = 0;
            }
        }
        const SolveFactors factors = locate_solve_factors(index, value, layout);
        SolveWork work;
        work.w = w.slice(1, nn);
        work.g = w.slice(nn + 1, nn);
        if (irstep > 0) {
            work.rowsum = w.slice(2 * nn + 1, nn);
            work.saved = w.slice(3 * nn + 1, nn);
        }
        valid = solve_driver(factors, job, transc, b, x, work, cntl, info, rinfo, irstep);
        if (valid && warning_selector >= 0)
            record_status(kWhoSolve, info, icntl, codes::kWarnNoRefinement, warning_selector);
    }
    if (!valid) record_status(kWhoSolve, info, icntl, codes::kFactorsInvalid, 0);

    diag.where = kOutput;
    print_diagnostics(diag);
}
