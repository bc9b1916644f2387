// The off-diagonal part of a block triangular matrix, stored by pivot row.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// Gathers the entries above the diagonal blocks into row form: row pointers
// rp(1..N+1), column positions ci and values cv (within a row, increasing
// column positions), numbered by pivot position.  The source is either the
// full matrix in column form (`full_matrix` true: colptr, rowind, values with
// original indices) or only the off-diagonal entries stored by original
// column with pointers colptr = off_ptr (`full_matrix` false).  rp may be the
// same array as off_ptr.  cnt (N+1) is work; rpos (N) receives the inverse
// row permutation.  With who = 2 entries below the diagonal blocks are
// dropped, counted in `invalid` and reported (code 96) at print level 3.
void store_off_diagonal(IVec cnt, CIVec row_order, int n, CIVec col_order, int& nzoff, IVec rp, IVec ci, RVec cv,
                        IVec rpos, CIVec icntl, CIVec colptr, CIVec rowind, CRVec values, bool full_matrix, int nblks,
                        CIVec bs, int who, int& invalid);

// The same part of the full matrix when the entries of every pivot row
// above the blocks were counted beforehand (counts(k) for row k, N words)
// and no entry lies below the blocks: the filling pass alone, with rpos the
// inverse row permutation as given and cnt (N words, which may be counts)
// as work.  rp may be rpos.  Stores nzoff = the sum of the counts.
void store_counted_off_diagonal(CIVec counts, IVec cnt, CIVec rpos, int n, CIVec col_order, int& nzoff, IVec rp,
                                IVec ci, RVec cv, CIVec colptr, CIVec rowind, CRVec values, int nblks, CIVec bs);

}  // namespace yb62
