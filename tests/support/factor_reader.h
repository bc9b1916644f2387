// Test helper: the stored factors read back as dense matrices.
//
// read_dense_factors walks the factors that a factorizing routine left in
// VALUE and INDEX (through the layout module) and rebuilds, densely, the
// block-diagonal unit lower L, the block-diagonal upper U of the diagonal
// blocks, the off-diagonal part and the permutations, so that a test can
// compare P*M*Q with L*U + off-diagonal part entry by entry.
#pragma once

#include <string>
#include <vector>

#include "support/factor_builder.h"

namespace yb62::test {

struct DenseFactors {
    int n = 0;
    DenseMatrix L, U, off;          // in pivot positions
    std::vector<int> row_order;     // pivot k is row row_order[k-1] of M
    std::vector<int> col_order;     // and column col_order[k-1]
    std::vector<int> block_first;   // first pivot of every block, then n+1
    std::vector<int> block_pivots;  // pivots found per block
    std::vector<char> singleton;    // pivot k (1-based) is a block of order 1
    int lu_elements = 0;
    int fronts = 0;  // LU elements that carry their frontal matrix's extents
    long long l_entries = 0, u_entries = 0;  // stored strictly-lower / strictly-upper entries
    bool transa = false;
};

// Reads the factors; returns false with a reason when the layout is invalid.
bool read_dense_factors(int n, const int* keep, const int* index, int lindex, const double* value, int lvalue,
                        DenseFactors& f, std::string& why);

// Largest |(P M Q - (L U + off))(i,j)| relative to the largest entry of
// |L||U| + |off| (both over the pivoted part: rows and columns of every
// block beyond its pivots are skipped when `skip_unpivoted`).
double reconstruction_error(const DenseFactors& f, const DenseMatrix& m, bool skip_unpivoted = false);

// True when row_order and col_order are permutations of 1..n.
bool is_permutation(const std::vector<int>& p, int n);

}  // namespace yb62::test
