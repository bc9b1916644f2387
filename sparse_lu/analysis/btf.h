// Permutation to block upper triangular form.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// Finds row and column permutations that put the matrix in column form
// (cp(1..N+1), rows, values) into block upper triangular form with, where
// possible, a zero-free diagonal.
//
// Outputs nblks (>= 1); when nblks >= 2 also col_order, row_order (position
// k holds column col_order(k) and row row_order(k)) and the block boundaries
// bs(1..nblks+1) in the last nblks+1 words of w5 (length N+1).  When
// `preserve` is false and nblks >= 2 the matrix is rewritten in place: the
// off-diagonal entries first (by original column, original row indices,
// column pointers in off_ptr(1..N+1)), then the diagonal-block entries by new
// column with block-local row indices, whose column pointers are left in
// cp(1..N) (cp(N+1) is the caller's); nzoff and nzdia count the two kinds.
// `values` and `rows` must then have NE' free entries after the input.
// w1..w4 (N each), w5 (N+1) and off_ptr (N+1) are work arrays.
void btf_preorder(RVec values, IVec rows, int n, int ne, int& nzdia, int& nzoff, int& nblks, IVec cp,
                  IVec col_order, IVec row_order, IVec w1, IVec w2, IVec w3, IVec w4, IVec w5,
                  IVec off_ptr, bool preserve);

}  // namespace yb62
