// Triplet to column-form conversion, in place.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// Turns the NE triplets (INDEX(k), INDEX(NE+k), VALUE(k)) into column form
// inside the same arrays: column pointers INDEX(1..N+1), row indices
// INDEX(N+2..N+1+NE'), values VALUE(1..NE').  Entries outside 1..N are
// dropped, repeated positions summed, and with `transa` the transpose is
// stored.  NE is overwritten with NE'.  cnt (N) and ptr (N+1) are work arrays
// outside the areas used; INDEX needs max(2NE, N+1) + NE words and VALUE 2NE.
// Sets INFO(1) (warnings +1/+2, error -2 when nothing is left), INFO(2), (3),
// (5), (6), (7) and prints per the print level.  `who` selects the message
// prefix: 1 for YB62AD, 2 for YB62BD.
void convert_to_columns(int n, bool transa, int& ne, RVec value, IVec index, IVec info, CIVec icntl, IVec cnt, IVec ptr,
                        int who);

}  // namespace yb62
