// SuperLU as a peer: COLAMD column ordering, sp_preorder and dgstrf for the
// analysis + factorization, dgstrf with SamePattern_SameRowPerm (the factor
// storage, column order, elimination tree and row order of the first
// factorization reused) for the refactorization, dgstrs for the solve.  The
// driver routine is not used, so that nothing is timed twice.
#include <algorithm>

#include <slu_ddefs.h>

#include "bench/peer_alloc_counter.h"
#include "bench/peer_solvers.h"

namespace bench {

SolverResult run_superlu(const Problem& p, const RunPolicy& policy) {
    SolverResult r;
    r.solver = "superlu";
    const int n = p.n;
    const int nnz = static_cast<int>(p.nnz());
    // The matrix refers to our arrays; its values are overwritten for the refactorization.
    std::vector<double> values = p.values;
    std::vector<int> rowind = p.rowind, colptr = p.colptr;
    SuperMatrix A, AC, L, U, B;
    dCreate_CompCol_Matrix(&A, n, n, nnz, values.data(), rowind.data(), colptr.data(), SLU_NC, SLU_D, SLU_GE);

    superlu_options_t options;
    set_default_options(&options);
    options.Fact = DOFACT;
    options.Equil = NO;
    options.ColPerm = COLAMD;
    options.Trans = NOTRANS;
    options.IterRefine = NOREFINE;
    options.DiagPivotThresh = 1.0;
    options.SymmetricMode = NO;
    options.PivotGrowth = NO;
    options.ConditionNumber = NO;
    options.RowPerm = NOROWPERM;
    options.PrintStat = NO;
    const int panel_size = sp_ienv(1), relax = sp_ienv(2);

    std::vector<int> perm_c(static_cast<std::size_t>(n)), perm_r(static_cast<std::size_t>(n)),
        etree(static_cast<std::size_t>(n));
    GlobalLU_t glu{};
    SuperLUStat_t stat;
    StatInit(&stat);
    bool have_ac = false, have_lu = false;
    int info = 0;
    auto release = [&] {
        if (have_ac) Destroy_CompCol_Permuted(&AC);
        if (have_lu) {
            Destroy_SuperNode_Matrix(&L);
            Destroy_CompCol_Matrix(&U);
        }
        have_ac = have_lu = false;
    };

    // Analysis + factorization, starting afresh every run.
    std::int64_t peak = 0;
    r.factor = time_phase(
        policy,
        [&](int) {
            release();
            std::copy(p.values.begin(), p.values.end(), values.begin());
            options.Fact = DOFACT;
        },
        [&](int) {
            alloc::Watch watch;
            get_perm_c(COLAMD, &A, perm_c.data());
            sp_preorder(&options, &A, perm_c.data(), etree.data(), &AC);
            have_ac = true;
            dgstrf(&options, &AC, relax, panel_size, etree.data(), nullptr, 0, perm_c.data(), perm_r.data(), &L,
                   &U, &glu, &stat, &info);
            have_lu = info >= 0 && info <= n;  // singular factors are complete too
            peak = std::max(peak, watch.peak_growth());
            return info == 0;
        });
    if (!r.factor.ok) {
        r.note = info > 0 && info <= n ? "factorization: singular, U(" + std::to_string(info) + "," +
                                             std::to_string(info) + ") is exactly zero"
                                       : "factorization failed, info " + std::to_string(info);
        release();
        StatFree(&stat);
        Destroy_SuperMatrix_Store(&A);
        return r;
    }
    r.peak_bytes = alloc::counting() ? peak : -1;
    // r.factor.ok says that dgstrf ran and succeeded, which set L and U.
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference)
    r.nnz_lu = static_cast<std::int64_t>(static_cast<SCformat*>(L.Store)->nnz) +
               static_cast<NCformat*>(U.Store)->nnz - n;

    // One solve with the first factors.
    std::vector<double> x(static_cast<std::size_t>(n));
    dCreate_Dense_Matrix(&B, n, 1, x.data(), n, SLU_DN, SLU_D, SLU_GE);
    auto solve = [&](const std::vector<double>& rhs, Phase* phase) {
        if (phase) {
            *phase = time_phase(
                policy, [&](int) { x = rhs; },
                [&](int) {
                    dgstrs(NOTRANS, &L, &U, perm_c.data(), perm_r.data(), &B, &stat, &info);
                    return info == 0;
                });
            return phase->ok;
        }
        x = rhs;
        dgstrs(NOTRANS, &L, &U, perm_c.data(), perm_r.data(), &B, &stat, &info);
        return info == 0;
    };
    if (solve(p.b, &r.solve)) r.berr = backward_error(p, p.values, x, p.b);
    else r.note = "solve failed, info " + std::to_string(info);

    // Refactorization with new values; every run alternates the value set.
    options.Fact = SamePattern_SameRowPerm;
    int last = 0;
    r.refactor = time_phase(
        policy,
        [&](int run) {
            last = run % 2;
            std::copy(p.new_values[last].begin(), p.new_values[last].end(), values.begin());
        },
        [&](int) {
            dgstrf(&options, &AC, relax, panel_size, etree.data(), nullptr, 0, perm_c.data(), perm_r.data(), &L,
                   &U, &glu, &stat, &info);
            return info == 0;
        });
    if (r.refactor.ok) {
        if (solve(p.new_b[last], nullptr)) r.berr_refactor = backward_error(p, p.new_values[last], x, p.new_b[last]);
    } else {
        r.note += (r.note.empty() ? "" : "; ") + std::string("refactorization failed, info ") + std::to_string(info);
        have_lu = false;  // their state is not documented after a failure: leave them alone
    }

    Destroy_SuperMatrix_Store(&B);
    release();
    StatFree(&stat);
    Destroy_SuperMatrix_Store(&A);
    return r;
}

}  // namespace bench
