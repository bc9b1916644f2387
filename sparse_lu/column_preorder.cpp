// The caller's column preorder in INDEX: validated as a permutation and
// turned into the place of every column (and back), in place, without any
// other storage; and the automatic choice's rule for a block.
#include "sparse_lu/column_preorder.h"

#include <cstdlib>

#include "sparse_lu/analysis/analyse_factorize.h"

namespace yb62 {
namespace {

// The automatic column order choice factorizes a block along the caller's
// preorder when it has at least kAutoOrderMinBlock columns, on average at
// least kAutoOrderMinAverage entries per column and no column longer than
// kAutoOrderMaxSpread times the average: the large, evenly and richly
// connected blocks of 3-D fields and stiff discretizations, on which the
// degree-based search fills most.  Smaller blocks, 2-D five-point grids and
// blocks with a few long rows or columns (circuits, flowsheets, economic
// models, power networks) keep the search: it fills little more there and
// its larger fronts make the first factorization and the refactorizations
// faster.  The longest column of the meshes is at most 1.93 times the
// average (lns_3937; cage10 1.89, bcsstk13 1.67, orsreg_1 1.09), that of the
// power network LeGresley_2508 3.79 (along its preorder it took 1.2 times as
// long to prepare, factorize and refactorize ten times as with the search).
constexpr int kAutoOrderMinBlock = 2000;
constexpr std::int64_t kAutoOrderMinAverage = 6;
constexpr std::int64_t kAutoOrderMaxSpread = 3;

}  // namespace

bool auto_column_order(int n, std::int64_t max_len, std::int64_t total_len) {
    return n >= kAutoOrderMinBlock && total_len >= kAutoOrderMinAverage * n &&
           max_len * n <= kAutoOrderMaxSpread * total_len;
}

bool auto_column_order_possible(int n, std::int64_t ne) {
    return n >= kAutoOrderMinBlock && ne >= kAutoOrderMinAverage * kAutoOrderMinBlock;
}

bool preorder_to_ranks(IVec order) {
    const std::int64_t n = order.size();
    // A permutation of 1..n: every value in range and seen once (marked by
    // the sign of the entry it names).
    for (std::int64_t k = 1; k <= n; ++k)
        if (order(k) < 1 || order(k) > n) return false;
    bool valid = true;
    for (std::int64_t k = 1; k <= n && valid; ++k) {
        const int v = std::abs(order(k));
        if (order(v) < 0)
            valid = false;
        else
            order(v) = -order(v);
    }
    for (std::int64_t k = 1; k <= n; ++k) order(k) = std::abs(order(k));
    if (!valid) return false;
    invert_permutation(order);
    return true;
}

void invert_permutation(IVec p) {
    const std::int64_t n = p.size();
    // Follow each cycle, writing the inverse with a negative sign so that
    // finished entries are recognised; then clear the signs.
    for (std::int64_t i = 1; i <= n; ++i) {
        if (p(i) < 0) continue;
        int a = static_cast<int>(i);
        int b = p(i);
        while (b > 0) {
            const int c = p(b);
            p(b) = -a;
            a = b;
            b = c;
        }
    }
    for (std::int64_t i = 1; i <= n; ++i) p(i) = -p(i);
}

}  // namespace yb62
