// Solves a 3 x 3 system with yb62::SparseLU and calls YB62ID directly:
// exit status 0 when the solution is right.
#include <yb62/sparse_lu.hpp>
#include <yb62/yb62.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    // [[4, 1, 0], [1, 4, 1], [0, 1, 4]] x = (5, 6, 5) has x = (1, 1, 1).
    const std::vector<int32_t> ptr = {0, 2, 5, 7}, rows = {0, 1, 0, 1, 2, 1, 2};
    const std::vector<double> vals = {4, 1, 1, 4, 1, 1, 4};
    try {
        yb62::SparseLU lu(3, ptr.data(), rows.data(), vals.data());
        const std::vector<double> x = lu.solve(std::vector<double>{5, 6, 5});
        for (double xi : x)
            if (std::fabs(xi - 1.0) > 1e-14) return 1;
    } catch (const yb62::Error& e) {
        std::printf("%s\n", e.what());
        return 2;
    }
    int32_t keep[YB62_KEEP_SIZE], icntl[YB62_ICNTL_SIZE];
    double cntl[YB62_CNTL_SIZE];
    YB62ID(keep, cntl, icntl);
    return icntl[4] == 4 ? 0 : 3;
}
