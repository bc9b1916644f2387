// Benchmark that sets the cut-overs of sparse_lu/small_kernels.h: for each
// operation and size, nanoseconds per call of the small loops and of the
// BLAS wrapper (sparse_lu/blas.h, traps held as the package calls it), on
// data that stays in the L1 cache.  Prints a table; not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "sparse_lu/blas.h"
#include "sparse_lu/small_kernels.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times batches of calls, each four times as long as the last, until one takes more than 2 ms, so
// the cost of reading the clock is spread thin. A 1 ns call passes 16, 64 and so on up to 4194304
// calls, about 4.2 ms. Only the last batch counts; the shorter ones serve as warm-up.
template <class Call>
double ns_per_call(Call call) {
    int reps = 16;
    for (;;) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r) call();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s > 2e-3) return s / reps * 1e9;
        reps *= 4;
    }
}

template <class Call>
double best_ns(Call call) {
    // Starts above any real timing, so the first run replaces it. The minimum of five is kept
    // because interruptions can only lengthen a run.
    double b = 1e30;
    for (int r = 0; r < 5; ++r) b = std::min(b, ns_per_call(call));
    return b;
}

// The last column is small over BLAS: below 1 the small loops win, so 50 ns against 100 ns prints
// 0.50. Callers pass 0 for a dimension the operation lacks.
void row(const char* op, int m, int n, int k, double small_ns, double blas_ns) {
    std::printf("%-10s %5d %5d %5d %10.1f %10.1f %7.2f\n", op, m, n, k, small_ns, blas_ns, small_ns / blas_ns);
}

}  // namespace

int main() {
    using namespace yb62;
    constexpr std::size_t square = std::size_t{300} * 300;
    std::vector<double> a(square), b(square), c(square);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = 1.0 + double(i % 13) * 0.01;
        b[i] = 0.5 - double(i % 7) * 0.01;
        c[i] = 0.0;
    }
    // Well-conditioned triangles: a dominant diagonal.
    for (int i = 0; i < 300; ++i) a[std::size_t(i) * 301] = 40.0;
    std::printf("%-10s %5s %5s %5s %10s %10s %7s\n", "operation", "m", "n", "k", "small ns", "blas ns", "ratio");
    const int sizes[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};
    for (int s : sizes) {
        for (char t : {'N', 'T'}) {
            const double x = best_ns([&] { dense::small::gemv(t, s, s, -1.0, a.data(), 300, b.data(), 1, 1.0, c.data(), 1); });
            const double y = best_ns([&] { blas::dgemv(t, s, s, -1.0, a.data(), 300, b.data(), 1, 1.0, c.data(), 1); });
            row(t == 'N' ? "gemv N" : "gemv T", s, s, 0, x, y);
        }
        for (char u : {'L', 'U'})
            for (char t : {'N', 'T'}) {
                const double x = best_ns([&] { dense::small::trsv(u, t, 'U', s, a.data(), 300, c.data(), 1); });
                const double y = best_ns([&] { blas::dtrsv(u, t, 'U', s, a.data(), 300, c.data(), 1); });
                char name[16];
                std::snprintf(name, sizeof name, "trsv %c%c", u, t);
                row(name, s, s, 0, x, y);
            }
        for (int k : {1, 2, 4, s}) {
            if (k > s) continue;
            const double x = best_ns(
                [&] { dense::small::gemm('N', 'N', s, s, k, -1.0, a.data(), 300, b.data(), 300, 1.0, c.data(), 300); });
            const double y =
                best_ns([&] { blas::dgemm('N', 'N', s, s, k, -1.0, a.data(), 300, b.data(), 300, 1.0, c.data(), 300); });
            row("gemm NN", s, s, k, x, y);
            const double p = best_ns(
                [&] { dense::small::trsm_left('U', 'N', 'U', k, s, 1.0, a.data(), 300, c.data(), 300); });
            const double q = best_ns([&] { blas::dtrsm('L', 'U', 'N', 'U', k, s, 1.0, a.data(), 300, c.data(), 300); });
            row("trsm LUNU", k, s, 0, p, q);
        }
        // The position goes to a volatile, so that the inline search is not
        // dropped as unused.
        volatile int where = 0;
        const double x = best_ns([&] { where = dense::small::idamax(s, b.data(), 1); });
        const double y = best_ns([&] { where = blas::idamax(s, b.data(), 1); });
        row("idamax", s, 0, 0, x, y);
    }
    return 0;
}
