// Triplet to column-form conversion, in place.
#pragma once

#include <cstdint>

#include "sparse_lu/array1.h"

namespace yb62 {

// What the refactorization asks of the conversion beyond the column form.
// With `form_end` > 0 the column form is stored so that it ends at
// INDEX(form_end) instead of starting at INDEX(1): pointers at
// INDEX(form_end-NE'-N .. form_end-NE') and row indices after them (the
// values stay at VALUE(1..NE')).  The row indices are then distributed
// straight into that stretch, with no temporary INDEX area and with ptr
// unused: the caller makes sure that INDEX(form_end-N-NE .. form_end) lies
// above the triplets and clear of cnt.  When no entry is left the empty
// form is stored at INDEX(1) as usual.  With `list_count`
// the arrowhead list sizes of the matrix taken as one block are counted on
// the way: list_count[k-1] gains one for each distinct entry (r, c) of the
// stored form with min(row_pos[r-1], col_pos[c-1]) = k, row_pos and
// col_pos being the pivot positions of rows and columns.
//
// With `speculate` as well (and form_end), the list sizes are counted from
// the triplets, repeats included, and once the entries are distributed
// speculate(context, form) is offered the distributed form.  It returns
// true when it found no repeated entry, in which case it has stored the
// values in VALUE(1..NE') itself and the sizes were exact; otherwise the
// sizes are counted again while the duplicates are summed as usual.
// `value_temp`, when given, is where the temporary values go instead of
// VALUE(NE+1..) (the speculation writes VALUE(1..2NE')).  With `row_count`
// (and no list_count), row_count[r-1] gains one for each distinct entry in
// row r of the stored form.  With `value_dest` the values of the stored
// form go to value_dest[0..NE'-1] instead of VALUE(1..NE'); the area must
// lie clear of VALUE(1..2NE) (and of value_temp).  A speculation without
// list sizes (no list_count) is then offered the values distributed
// straight into value_dest (temp_values == values), where the duplicates
// are summed in place when it declines.
struct DistributedForm {
    int m = 0;                            // live entries, distributed
    const std::int32_t* ptr = nullptr;    // ptr[c-1]: first slot (1-based) of column c, c = 1..N+1
    const std::int32_t* rows = nullptr;   // rows[p-1]: row index of slot p
    const double* temp_values = nullptr;  // temp_values[p-1]: value of slot p
    double* values = nullptr;             // VALUE(1..): values[p-1] receives the value of slot p
    std::int32_t* marks = nullptr;        // N words of work
};
using SpeculativeFill = bool (*)(void* context, const DistributedForm& form);

struct ConversionExtras {
    std::int64_t form_end = 0;
    const std::int32_t* row_pos = nullptr;
    const std::int32_t* col_pos = nullptr;
    std::int32_t* list_count = nullptr;
    SpeculativeFill speculate = nullptr;
    void* context = nullptr;
    double* value_temp = nullptr;
    std::int32_t* row_count = nullptr;
    double* value_dest = nullptr;
};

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
                        int who, const ConversionExtras& extras = {});

}  // namespace yb62
