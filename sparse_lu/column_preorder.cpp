// The caller's column preorder in INDEX: validated as a permutation and
// turned into the place of every column (and back), in place, without any
// other storage.
#include "sparse_lu/column_preorder.h"

#include <cstdlib>

namespace yb62 {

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
