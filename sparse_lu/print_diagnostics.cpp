// Listings of the user routines' arguments and results.
// Not done yet: the listings themselves are being written; until then
// nothing is printed at any level.
#include "sparse_lu/diagnostics.h"

namespace yb62 {

void print_diagnostics(int, int, int, int, int, bool, pos_t, pos_t, RVec, IVec, IVec, RVec, IVec, IVec,
                       RVec, RVec, RVec, RVec, pos_t) {}

}  // namespace yb62
