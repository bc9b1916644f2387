// Permutation to block upper triangular form.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// The matrix btf_preorder permutes, in column form: column j's row indices
// are rows(cp(j) .. cp(j+1)-1) and its values values(..) likewise, ne of
// them.  Without `preserve` the matrix is rewritten in place (see below):
// `values` and `rows` must then have NE' free entries after the input.
struct BtfMatrix {
    int n = 0;
    int ne = 0;
    IVec cp;  // N+1
    IVec rows;
    RVec values;
    bool preserve = false;
};

// The permutations btf_preorder finds and its work arrays.
struct BtfArrays {
    IVec col_order, row_order;  // N each: position k holds column col_order(k) and row row_order(k)
    IVec w1, w2, w3, w4;        // N each
    IVec w5;                    // N+1; the block boundaries in its last nblks+1 words
    IVec off_ptr;               // N+1; the off-diagonal column pointers of a rewritten matrix
};

// What btf_preorder counts: the diagonal blocks and the entries inside and
// outside them (the latter only when the matrix is rewritten).
struct BtfCounts {
    int nblks = 1;
    int nzdia = 0;
    int nzoff = 0;
};

// Finds row and column permutations that put the matrix into block upper
// triangular form with, where possible, a zero-free diagonal.
//
// Returns nblks (>= 1); when nblks >= 2 also col_order, row_order and the
// block boundaries bs(1..nblks+1) in the last nblks+1 words of w5.  When the
// matrix is not preserved and nblks >= 2 it is rewritten in place: the
// off-diagonal entries first (by original column, original row indices,
// column pointers in off_ptr(1..N+1)), then the diagonal-block entries by new
// column with block-local row indices, whose column pointers are left in
// cp(1..N) (cp(N+1) is the caller's); nzoff and nzdia count the two kinds.
BtfCounts btf_preorder(const BtfMatrix& a, const BtfArrays& w);

// Maximum matching of rows to columns by depth-first search with look-ahead.
// Column j's row indices are rows(start(j) .. start(j)+len(j)-1) (`rows` has
// `nrows` entries).  On return match(i) is the column matched to row i for
// every row: when the pattern is structurally singular the unmatched rows,
// in increasing order, are paired with the unmatched columns, in increasing
// order, so that match is always a permutation.  rank is the number of
// genuine matches (the structural rank).  lookahead, visited, parent and
// remaining (N each) are work arrays.
void max_transversal(int n, IVec rows, int nrows, IVec start, IVec len, IVec match, int& rank,
                     IVec lookahead, IVec visited, IVec parent, IVec remaining);

// Strongly connected components of the directed graph whose node i has the
// neighbours adj(start(i) .. start(i)+len(i)-1) (`adj` has `nadj` entries),
// by one iterative depth-first search.  On return position p (1..N) holds
// node order(p); component b occupies positions block_start(b) ..
// block_start(b+1)-1 (the last one ends at N), b = 1..nblks, and every
// component is placed after all components reachable from it.  block_start
// needs N words (the search keeps its node stack at their end); num, low and
// scan (N each) are work arrays.
void strong_components(int n, IVec adj, int nadj, IVec start, IVec len, IVec order, IVec block_start,
                       int& nblks, IVec num, IVec low, IVec scan);

}  // namespace yb62
