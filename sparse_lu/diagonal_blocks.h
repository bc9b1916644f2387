// What the factorization and refactorization drivers share about the
// diagonal blocks of the block triangular form: the order in which they are
// processed, the entries of a block read from a matrix in column form, the
// rule for singleton pivots and the statistics written at the end.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// Calls f(b, k1, k2) for the diagonal blocks b = nblks down to 1 (pivots
// k1..k2; block b spans bs(b) .. bs(b+1)-1) while it returns true.  The
// blocks go from the last to the first so that, without a preserved copy,
// each block's input is freed as its factors are stored.  Returns false when
// f stopped the loop.
template <class F>
bool blocks_last_to_first(CIVec bs, int nblks, F&& f) {
    for (int b = nblks; b >= 1; --b)
        if (!f(b, bs(b), bs(b + 1) - 1)) return false;
    return true;
}

// The entries of column `col` of a matrix in column form (rows(p), values(p)
// for p = colptr(col) .. colptr(col+1)-1, original row numbers) that lie in
// the diagonal block of pivots k1..k2: f(k, value) with k the pivot position
// rpos(row) of the entry's row.  Entries in the rows of earlier blocks belong
// to the off-diagonal part and are counted in off_diagonal.
template <class F>
void block_column_entries(CIVec colptr, CIVec rows, CRVec values, int col, CIVec rpos, int k1, int k2,
                          int& off_diagonal, F&& f) {
    for (int p = colptr(col); p < colptr(col + 1); ++p) {
        const int k = rpos(rows(p));
        if (k < k1)
            ++off_diagonal;
        else if (k <= k2)
            f(k, values(p));
    }
}

// The pivots of the blocks of order one.  A zero pivot is stored as 1, so
// that the factors stay usable (the matrix is then reported singular); any
// other counts as a pivot found.
struct SingletonPivots {
    int count = 0;
    int nonzero = 0;
    // The value stored for the pivot d.
    double take(double d) {
        ++count;
        if (d == 0.0) return 1.0;
        ++nonzero;
        return d;
    }
};

// The statistics both drivers write for a matrix of order n in nblks blocks
// with nzoff off-diagonal entries: INFO(8), (9), (12), (16) (the pivots on
// the original diagonal, counted only with count_diagonal) and (17) (plus
// the nonzero singletons; the kernel has counted the pivots of the larger
// blocks), RINFO(1), and warning 4 (singular) for `who` when fewer than n
// pivots were found and INFO(1) is not negative.
void write_block_statistics(int who, int n, int nblks, int nzoff, const SingletonPivots& singletons, CIVec row_order,
                            CIVec col_order, bool count_diagonal, CIVec icntl, IVec info, RVec rinfo);

}  // namespace yb62
