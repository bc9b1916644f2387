// Running one solver on one problem in a child process, so that a crash,
// an abort or a hang of any solver costs only that measurement, and every
// measurement starts from the same clean heap.
#pragma once

#include <functional>
#include <string>

#include "bench/peer_solvers.h"

namespace bench {

// Forks, runs `fn` in the child and returns its result; when the child dies,
// exits without a result or runs past `timeout_seconds` (then it is killed),
// returns a failed result for `solver` that says so.
SolverResult run_in_child(const std::string& solver, double timeout_seconds, const std::function<SolverResult()>& fn);

}  // namespace bench
