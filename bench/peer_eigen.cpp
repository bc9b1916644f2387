// Eigen's SparseLU as a peer: a new solver object with analyzePattern and
// factorize for the analysis + factorization, factorize alone on the same
// object for the refactorization, solve for the solve.  Its default COLAMD
// ordering and partial pivoting are kept.
#include <memory>

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include "bench/peer_alloc_counter.h"
#include "bench/peer_solvers.h"

namespace bench {

// Times Eigen's SparseLU on one problem in three phases, factorization, solve and refactorization,
// which share one solver object and one solution vector. The solver left by the last factorization
// run serves the solves, and the refactorization then overwrites its factors, so the phases cannot
// change places. A failed factorization ends the function early with a note.
SolverResult run_eigen(const Problem& p, const RunPolicy& policy) {
    using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
    using Solver = Eigen::SparseLU<Matrix, Eigen::COLAMDOrdering<int>>;
    SolverResult r;
    r.solver = "eigen";
    const int n = p.n;
    const Eigen::Map<const Matrix> view(n, n, static_cast<Eigen::Index>(p.nnz()), p.colptr.data(), p.rowind.data(),
                                        p.values.data());
    const Matrix a = view;
    // Both copies take their pattern from a, so overwriting the value arrays in the order of
    // p.values is enough.
    Matrix a_new[2] = {a, a};
    for (int s = 0; s < 2; ++s)
        std::copy(p.new_values[s].begin(), p.new_values[s].end(), a_new[s].valuePtr());

    std::unique_ptr<Solver> lu;
    std::int64_t peak = 0;
    r.factor = time_phase(
        policy, [&](int) { lu.reset(); },
        [&](int) {
            // The first callback releases the old solver; were it freed by the assignment below,
            // after the watch took its base, the growth would come out too small.
            alloc::Watch watch;
            lu = std::make_unique<Solver>();
            lu->analyzePattern(a);
            lu->factorize(a);
            peak = std::max(peak, watch.peak_growth());
            return lu->info() == Eigen::Success;
        });
    if (!r.factor.ok) {
        r.note = "factorization failed: " + (lu ? lu->lastErrorMessage() : std::string("no solver"));
        return r;
    }
    r.peak_bytes = alloc::counting() ? peak : -1;
    // Both counts include the diagonal.
    r.nnz_lu = static_cast<std::int64_t>(lu->nnzL()) + static_cast<std::int64_t>(lu->nnzU()) - n;

    const Eigen::Map<const Eigen::VectorXd> b(p.b.data(), n);
    Eigen::VectorXd x(n);
    r.solve = time_phase(
        policy, [&](int) {},
        [&](int) {
            x = lu->solve(b);
            return lu->info() == Eigen::Success;
        });
    auto as_vector = [&] { return std::vector<double>(x.data(), x.data() + n); };
    if (r.solve.ok) r.berr = backward_error(p, p.values, as_vector(), p.b);

    // Outlives the phase, so that the check after it picks the right-hand side matching the values
    // factorized last.
    int last = 0;
    r.refactor = time_phase(
        policy, [&](int run) { last = run % 2; },
        [&](int) {
            // No analyzePattern here: the unchanged pattern lets the column ordering of the first
            // factorization be kept.
            lu->factorize(a_new[last]);
            return lu->info() == Eigen::Success;
        });
    if (r.refactor.ok) {
        const Eigen::Map<const Eigen::VectorXd> b_new(p.new_b[last].data(), n);
        x = lu->solve(b_new);
        r.berr_refactor = backward_error(p, p.new_values[last], as_vector(), p.new_b[last]);
    } else {
        r.note = "refactorization failed: " + lu->lastErrorMessage();
    }
    return r;
}

}  // namespace bench
