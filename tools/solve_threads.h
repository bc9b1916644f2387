// The BLAS thread count of yb62-solve.  The package's dense kernels work on
// frontal matrices, which on most sparse matrices are small: there a second
// thread only adds synchronisation, and a multithreaded BLAS left at its own
// default takes every core of the machine for nothing.
#pragma once

#include <string>

namespace yb62::solve {

struct BlasThreads {
    int requested = 0;   // --threads N, 0 when not given
    int threads = 1;     // the count of the first factorization (1 for a single-threaded BLAS)
    int later = 1;       // the count of the refactorizations
    bool settable = false;  // the BLAS has a thread-count call
    std::string library;    // "OpenBLAS", "BLIS" or "single-threaded BLAS"
    std::string source;     // "--threads", "default" or "environment"
};

// The default: one thread for the first factorization, whose work is not
// known before it ends; for the refactorizations, which replay the same
// fronts, `refactorization_threads` of its BLAS flop count.
int refactorization_threads(double flops, int cores);

// Sets the count of the first factorization: `requested` when above 0, else
// the environment's OPENBLAS_NUM_THREADS when set, else 1.
BlasThreads set_blas_threads(int requested);

// After the first factorization: with the default count, sets the one for
// the refactorizations from the flop count and records it in `t.later`.
void set_refactorization_threads(BlasThreads& t, double flops);

}  // namespace yb62::solve
