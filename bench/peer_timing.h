// Timing of one benchmark phase: see time_phase in peer_solvers.h.
#pragma once

#include <chrono>

namespace bench {

template <class Prepare, class Work>
Phase time_phase(const RunPolicy& policy, Prepare&& prepare, Work&& work) {
    using clock = std::chrono::steady_clock;
    Phase phase;
    double spent = 0;
    for (int run = 0; run < policy.max_runs; ++run) {
        // Both minimums must be met: with min_runs 3 and min_seconds 1, runs of 0.25 s stop after
        // the fourth, unless max_runs comes first.
        if (run >= policy.min_runs && spent >= policy.min_seconds) break;
        prepare(run);
        const auto t0 = clock::now();
        const bool ok = work(run);
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        // A failed run's time is dropped; earlier times stay in the result.
        if (!ok) return phase;
        phase.seconds.push_back(s);
        spent += s;
    }
    // False when max_runs allowed no run.
    phase.ok = !phase.seconds.empty();
    return phase;
}

}  // namespace bench
