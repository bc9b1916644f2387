// Benchmark of the analysis and factorization kernel: time and BLAS flops
// (RINFO(1)) of YB62AD on generated matrices factorized as one block
// (2-D and 3-D convection-diffusion, random unsymmetric, a process
// flowsheet), with the fill and the number of frontal matrices.  Prints a
// table; not a test.  --filter TEXT keeps the matrices whose name holds
// TEXT, --repeat N sets the calls per matrix (N = 1 under callgrind).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sparse_lu/yb62.h"
#include "tools/generated_matrices.h"

namespace {

struct Problem {
    std::string name;
    yb62::mm::Triplets a;
};

// Prints one table row: the median time of the successful calls, with the counts and flops of the
// last one. An attempt that runs out of room is repeated with larger arrays and its time is
// dropped, so the median covers complete factorizations only.
void run(const Problem& p, int repeats) {
    const int n = p.a.rows, ne = static_cast<int>(p.a.size());
    int keep[20], icntl[20], info[40];
    double cntl[10], rinfo[20];
    YB62ID(keep, cntl, icntl);
    icntl[2] = 0;
    icntl[3] = 0;  // one block: the kernel sees the whole matrix
    // First guess only, since the retry loop enlarges both lengths. The second term wins when the
    // matrix has very few entries for its order, that is when 17 * ne < 2 * n + 1.
    int lindex = std::max(20 * ne, 2 * n + 1 + 3 * ne), lvalue = 20 * ne;
    std::vector<int> index;
    std::vector<double> value;
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        for (;;) {
            // Refilled before every attempt, because the call works in place on these arrays and a
            // retry also needs the new lengths. The clock starts after the filling, so its cost is
            // not counted.
            index.assign(lindex, 0);
            value.assign(lvalue, 0.0);
            std::copy(p.a.row.begin(), p.a.row.end(), index.begin());
            std::copy(p.a.col.begin(), p.a.col.end(), index.begin() + ne);
            std::copy(p.a.value.begin(), p.a.value.end(), value.begin());
            const int job = 0, transa = 0;
            const auto t0 = std::chrono::steady_clock::now();
            YB62AD(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info,
                   rinfo);
            const auto t1 = std::chrono::steady_clock::now();
            // Codes -3 and -4 concern one array each and -5 both. Growth is at least a doubling,
            // so the loop makes progress even when the reported size is small.
            if (info[0] == -3 || info[0] == -5) lindex = std::max(2 * lindex, info[18]);
            if (info[0] == -4 || info[0] == -5) lvalue = std::max(2 * lvalue, info[20]);
            // Any other status ends the loop, including errors such as -1 or -6. Their time is
            // still recorded, so the info1 column has to be read along with the timing.
            if (info[0] >= -2 || info[0] < -5) {
                times.push_back(std::chrono::duration<double>(t1 - t0).count());
                break;
            }
        }
    }
    std::sort(times.begin(), times.end());
    // With 3 repeats this takes index 1 of the sorted times, with 1 repeat index 0. At least one
    // repeat is required, or the vector would be empty.
    const double t = times[times.size() / 2];
    std::printf("%-22s %8d %9d %6d %10d %7d %10.3e %9.2f %8.3f\n", p.name.c_str(), n, ne, info[0], info[11], info[12],
                rinfo[0], t * 1e3, rinfo[0] / t * 1e-9);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int repeats = 0;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else if (a == "--filter" && i + 1 < argc)
            filter = argv[++i];
        else if (a == "--repeat" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
    }
    if (repeats == 0) repeats = quick ? 1 : 3;
    using namespace yb62::gen;
    std::vector<Problem> problems = {
        {"cd2d 100x100", convection_diffusion_2d(100, 100)},
        {"cd2d 300x300", convection_diffusion_2d(quick ? 120 : 300, quick ? 120 : 300)},
        {"cd3d 20^3", convection_diffusion_3d(20, 20, 20)},
        {"cd3d 35^3", convection_diffusion_3d(quick ? 22 : 35, quick ? 22 : 35, quick ? 22 : 35)},
        {"random 5000 x4", random_sparse(5000, 4, 1)},
        {"random 20000 x3", random_sparse(quick ? 8000 : 20000, 3, 2)},
        {"flowsheet 25000x10", flowsheet(quick ? 5000 : 25000, 10, quick ? 400 : 2000, 3)},
    };
    std::printf("%-22s %8s %9s %6s %10s %7s %10s %9s %8s\n", "matrix", "n", "nnz", "info1", "nnz(LU)", "fronts",
                "flops", "ms", "Gflop/s");
    for (const Problem& p : problems)
        if (p.name.find(filter) != std::string::npos) run(p, repeats);
    return 0;
}
