// The caller's column preorder (ICNTL(9) = 1 to 4), kept in a region of
// INDEX that YB62AD leaves alone (see column_preorder_start in layout.h).
// The automatic choice's rule (auto_column_order) is declared with the
// block factorization in analysis/analyse_factorize.h.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// Checks that order(1..n) is a permutation of 1..n; if so replaces it by its
// inverse (order(c) becomes the place of column c) and returns true;
// otherwise leaves it unchanged and returns false.
bool preorder_to_ranks(IVec order);

// Replaces the permutation p by its inverse, in place.
void invert_permutation(IVec p);

}  // namespace yb62
