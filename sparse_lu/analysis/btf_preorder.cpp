// Permutation to block upper triangular form: maximum transversal, then the
// strongly connected components of the matched pattern.
#include "sparse_lu/analysis/btf.h"

namespace yb62 {

// Arguments: see btf.h.  Work array use, in turn:
//   matching:    w1 column lengths, w2 match, col_order/row_order/w3/w4 the
//                matching's own work arrays;
//   components:  w3/w4 the list starts and lengths of the column-permuted
//                pattern, row_order the order, w5 the component starts,
//                col_order/w1/off_ptr the search's work arrays;
//   rewrite:     w1 column positions, w2 row positions, w3 block start of
//                every position, w4 start of every new column.
// The block boundaries are kept at the front of w5 until the end and then
// moved to its last nblks+1 words.
BtfCounts btf_preorder(const BtfMatrix& a, const BtfArrays& w) {
    const int n = a.n, ne = a.ne;
    IVec cp = a.cp, rows = a.rows;
    RVec values = a.values;
    IVec col_order = w.col_order, row_order = w.row_order, w1 = w.w1, w2 = w.w2, w3 = w.w3, w4 = w.w4, w5 = w.w5;
    int nzdia = ne, nzoff = 0, nblks = 1;
    IVec len = w1;
    IVec match = w2;
    for (int j = 1; j <= n; ++j) len(j) = cp(j + 1) - cp(j);

    int rank = 0;
    max_transversal(n, rows, ne, cp, len, match, rank, col_order, row_order, w3, w4);

    // Column-permuted pattern B: node i is column match(i), so that B has a
    // nonzero diagonal wherever the matching found one.
    IVec bstart = w3;
    IVec blen = w4;
    for (int i = 1; i <= n; ++i) {
        bstart(i) = cp(match(i));
        blen(i) = len(match(i));
    }
    IVec bs = w5;
    strong_components(n, rows, ne, bstart, blen, row_order, bs, nblks, col_order, w1, w.off_ptr);
    if (nblks == 1) return {nblks, nzdia, nzoff};

    for (int k = 1; k <= n; ++k) col_order(k) = match(row_order(k));
    bs(nblks + 1) = n + 1;

    if (!a.preserve) {
        IVec off_ptr = w.off_ptr;
        IVec cpos = w1;
        IVec rpos = w2;  // match is no longer needed
        IVec block_of = w3;
        IVec newstart = w4;
        for (int k = 1; k <= n; ++k) {
            cpos(col_order(k)) = k;
            rpos(row_order(k)) = k;
        }
        for (int b = 1; b <= nblks; ++b)
            for (int k = bs(b); k < bs(b + 1); ++k) block_of(k) = bs(b);

        // Diagonal-block entries by new column, with block-local row indices,
        // into the free space after the input.
        int g = ne + 1;
        for (int k = 1; k <= n; ++k) {
            newstart(k) = g;
            const int j = col_order(k);
            const int b0 = block_of(k);
            for (int p = cp(j); p < cp(j + 1); ++p) {
                const int r = rpos(rows(p));
                if (block_of(r) == b0) {
                    rows(g) = r - b0 + 1;
                    values(g) = values(p);
                    ++g;
                }
            }
        }
        nzdia = g - ne - 1;

        // Off-diagonal entries by original column, original row indices.
        // They are a subsequence of the input, so writing never overtakes
        // reading.
        int q = 1;
        for (int j = 1; j <= n; ++j) {
            off_ptr(j) = q;
            const int bj = block_of(cpos(j));
            for (int p = cp(j); p < cp(j + 1); ++p) {
                if (block_of(rpos(rows(p))) != bj) {
                    rows(q) = rows(p);
                    values(q) = values(p);
                    ++q;
                }
            }
        }
        off_ptr(n + 1) = q;
        nzoff = ne - nzdia;

        // Diagonal-block entries down to follow the off-diagonal ones.
        for (int p = 1; p <= nzdia; ++p) {
            rows(nzoff + p) = rows(ne + p);
            values(nzoff + p) = values(ne + p);
        }
        for (int k = 1; k <= n; ++k) cp(k) = newstart(k) - nzdia;
    }

    // Block boundaries to the last nblks+1 words of w5 (moving from the top
    // down, since the destination lies above the source).
    const int shift = n - nblks;
    for (int b = nblks + 1; b >= 1; --b) w5(b + shift) = bs(b);
    return {nblks, nzdia, nzoff};
}

}  // namespace yb62
