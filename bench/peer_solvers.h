// The three solvers of the side-by-side benchmark behind one shape: each
// runner factorizes a problem (analysis + factorization), solves once with
// those factors, refactorizes with new values of the same pattern and solves
// again, timing every phase over repeated runs and measuring fill, backward
// errors and memory.  A runner never throws; a failure is written into the
// result with the phase it happened in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/peer_problem.h"

namespace bench {

// How often a phase is repeated: at least min_runs times, then more until
// min_seconds have been spent or max_runs are reached.  The median is reported.
struct RunPolicy {
    int min_runs = 5;
    int max_runs = 51;
    double min_seconds = 0.3;
};

// One phase: its run times (seconds) and whether it worked.
struct Phase {
    bool ok = false;
    std::vector<double> seconds;
    double median() const;
};

struct SolverResult {
    std::string solver;
    bool available = true;  // false: the solver could not be loaded at all
    std::string note;       // why a phase failed, or remarks
    Phase factor, solve, refactor;
    std::int64_t nnz_lu = -1;        // entries of L + U (diagonal once), incl. off-diagonal blocks
    double berr = -1;                // backward error of the solve with the first factors
    double berr_refactor = -1;       // backward error of the solve after the refactorization
    std::int64_t peak_bytes = -1;    // memory of the analysis + factorization (see the runners)
    std::int64_t array_bytes = -1;   // this package: VALUE and INDEX as allocated
    std::int64_t call_alloc_bytes = -1;  // this package: heap growth inside its calls (should be 0)
    int retries_factor = 0;          // this package: calls repeated after a workspace shortage
    int retries_refactor = 0;
    double flops = -1;               // this package: RINFO(1) of the factorization
    int blocks = -1;                 // this package: diagonal blocks, INFO(9)
};

// order_choice: the package's column order, ICNTL(9) (0 the pivot search;
// 1 and 2 with a METIS preorder computed in every timed first factorization).
SolverResult run_package(const Problem& p, const RunPolicy& policy, const std::string& library,
                         int order_choice = 0);
SolverResult run_superlu(const Problem& p, const RunPolicy& policy);
SolverResult run_eigen(const Problem& p, const RunPolicy& policy);

// Runs `prepare` (untimed) and `work` (timed) repeatedly under `policy`;
// stops at the first run where `work` returns false and marks the phase failed.
template <class Prepare, class Work>
Phase time_phase(const RunPolicy& policy, Prepare&& prepare, Work&& work);

// Serialisation of a result as "key=value" lines, for passing it out of the
// child process that computed it.
std::string serialise(const SolverResult& r);
SolverResult deserialise(const std::string& text);

}  // namespace bench

#include "bench/peer_timing.h"
