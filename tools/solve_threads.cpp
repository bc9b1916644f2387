// BLAS threads of yb62-solve: see solve_threads.h.
#include "tools/solve_threads.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace yb62::solve {
namespace {

using SetThreads = void (*)(int);
using GetThreads = int (*)();

// The thread-count calls of the BLAS loaded with the program, looked up at
// run time so that the tool links with any BLAS.
struct BlasCalls {
    SetThreads set = nullptr;
    GetThreads get = nullptr;
    const char* library = "single-threaded BLAS";
};

BlasCalls find_calls() {
    BlasCalls c;
    if (void* s = ::dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) {
        c.set = reinterpret_cast<SetThreads>(s);
        c.get = reinterpret_cast<GetThreads>(::dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
        c.library = "OpenBLAS";
    } else if (void* b = ::dlsym(RTLD_DEFAULT, "bli_thread_set_num_threads")) {
        c.set = reinterpret_cast<SetThreads>(b);
        c.get = reinterpret_cast<GetThreads>(::dlsym(RTLD_DEFAULT, "bli_thread_get_num_threads"));
        c.library = "BLIS";
    }
    return c;
}

}  // namespace

// Measured with OpenBLAS on the collection and on generated 2-D grids
// (README, "Solve your own matrix"): against one thread, four threads took
// 0.46 of the time of a refactorization of cage10 (5.4e10 flops) but 2.2
// times as long on raefsky1 (2.3e9 flops) and 1.0 to 1.6 times on every
// smaller case; eight were slower everywhere.
int refactorization_threads(double flops, int cores) {
    if (!(flops >= 1e10)) return 1;
    return std::max(1, std::min(4, cores));
}

BlasThreads set_blas_threads(int requested) {
    BlasThreads t;
    t.requested = requested;
    const BlasCalls calls = find_calls();
    t.library = calls.library;
    t.settable = calls.set != nullptr;
    int want = 1;
    t.source = "default";
    if (requested > 0) {
        want = requested;
        t.source = "--threads";
    } else if (const char* env = std::getenv("OPENBLAS_NUM_THREADS"); env != nullptr && std::atoi(env) > 0) {
        want = std::atoi(env);
        t.source = "environment";
    }
    if (calls.set == nullptr) {
        t.threads = t.later = 1;
        return t;
    }
    calls.set(want);
    t.threads = t.later = calls.get != nullptr ? calls.get() : want;
    return t;
}

void set_refactorization_threads(BlasThreads& t, double flops) {
    if (!t.settable || t.source != "default") return;
    const BlasCalls calls = find_calls();
    const int want = refactorization_threads(flops, static_cast<int>(std::thread::hardware_concurrency()));
    if (want == t.threads || calls.set == nullptr) return;
    calls.set(want);
    t.later = calls.get != nullptr ? calls.get() : want;
}

}  // namespace yb62::solve
