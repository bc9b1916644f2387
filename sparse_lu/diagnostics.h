// Listings of the user routines' arguments and results.
#pragma once

#include "sparse_lu/array1.h"
#include "sparse_lu/layout.h"

namespace yb62 {

enum Where : int { kInput = 1, kOutput = 2 };

// Prints, on unit ICNTL(2) when ICNTL(3) >= 3, the scalar arguments and
// controls (where = 1) or the output information (where = 2) of user routine
// `who`, with the factors and permutations where they are valid.  `trans` is
// TRANSA for who = 1, 2 and TRANSC for who = 3.  B, X, W and lw matter only
// for who = 3.  Reads only inside the views it is given; changes nothing.
void print_diagnostics(int who, int n, int where, int ne, int job, bool trans, pos_t lvalue,
                       pos_t lindex, RVec value, IVec index, IVec keep, RVec cntl, IVec icntl,
                       IVec info, RVec rinfo, RVec b, RVec x, RVec w, pos_t lw);

}  // namespace yb62
