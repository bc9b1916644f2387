// The block factorization driver: block triangular form, the diagonal
// blocks from the last to the first, the off-diagonal part, statistics.
#pragma once

#include <cstdint>

#include "sparse_lu/array1.h"
#include "sparse_lu/controls.h"

namespace yb62 {

// The preserved copy of the matrix in column form (original numbering).
struct PreservedMatrix {
    IVec colptr;  // n+1
    IVec rows;
    RVec values;
    bool present = false;
};

// Running totals of the driver shared by the blocks of one matrix.
struct BlockTotals {
    int max_ucols = 1;     // largest U-column count of any LU element
    int max_lrows = 1;     // largest L-row count of any LU element
    int nlu_total = 0;     // LU elements of all blocks
    int active_peak = 0;   // peak of the values held in fronts and elements
    int active_count = 0;
    bool short_int = false;  // a block did not fit in the integer window
    bool short_real = false;
    // Column order choice (ICNTL(9)): 0 the degree-based pivot search, 1 the
    // caller's preorder, 2 a choice per block; 3 and 4 the same for a column
    // preorder (rows of least degree, no diagonal preference).  column_rank(c) is the place
    // of column c of the factorized matrix in the caller's preorder (empty
    // when there is none).  blocks_ordered counts the blocks of order two or
    // more factorized along the preorder.
    int order_choice = 0;
    IVec column_rank;
    int blocks_ordered = 0;
};

// Requirements in caller terms: every raise also raises INFO(18..19) or INFO(20..21).
struct Requirements {
    std::int64_t ireq = 0;
    std::int64_t rreq = 0;
    void raise_int(IVec info, std::int64_t delta);
    void raise_real(IVec info, std::int64_t delta);
};

// The matrix the driver factorizes, of order n with NE' = ne_prime entries
// in column form.  cp (n+1) are the working column pointers of the matrix
// at the bottom of the windows (consumed), or of the copy used to locate the
// preserved matrix pm.  ne_given is NE as the caller passed it.
// column_rank, when not empty, is the place of each column in the caller's
// column preorder, used as ICNTL(9) says.
struct DriverMatrix {
    int n = 0;
    int ne_prime = 0;
    int ne_given = 0;
    IVec cp;
    PreservedMatrix pm;
    IVec column_rank;
};

// The windows the driver works in, a real one xw and an integer one iw, and
// the part of them the factors occupy so far: the LU data (and, in block
// form, the off-diagonal part) from xw(xstart) and iw(istart) on, and nzoff
// entries counted outside the diagonal blocks.
struct DriverWindows {
    RVec xw;
    IVec iw;
    int xstart = 0;
    int istart = 0;
    int nzoff = 0;
};

// Where analyse_factorize left the factors in its windows.
struct BlockFactors {
    int xstart = 0;
    int istart = 0;
    int nzoff = 0;
    int nblks = 1;
};

// Analyses and factorizes `a` inside the windows xw and iw that YB62AD hands
// over; all positions are relative to them.  On return the factors start at
// xstart and istart (in block form with the off-diagonal part), nzoff and
// nblks describe the block form, and INFO/RINFO hold the status and
// statistics.
BlockFactors analyse_factorize(const DriverMatrix& a, RVec xw, IVec iw, Requirements& req, const RoutineArrays& arrays);

// One diagonal block of order n, first pivot position k1.  col_rec (n+1)
// holds the block's column pointers on entry (in-place entries) and the
// kernel's column records afterwards; col_perm and row_perm are the block's
// segments of the permutations; `whole` is set when the whole matrix is one
// block (the kernel's pivot order then goes straight into the
// permutations).  rpos is the inverse row permutation, used with a
// preserved matrix to drop the entries of earlier blocks.
struct DiagonalBlock {
    int n = 0;
    int k1 = 1;
    IVec col_rec;
    IVec col_perm;
    IVec row_perm;
    IVec rpos;
    bool whole = false;
};

// Prepares the block for the multifrontal kernel and calls it.  With a
// preserved matrix the block is copied out of it (the entries of earlier
// blocks are counted in win.nzoff).  On success win.istart and win.xstart
// are the window positions of the block's LU data and iw(istart) = xstart.
// With a column preorder in `totals` the block may be factorized along it
// (one more work array of n words).
void factorize_block(const DiagonalBlock& block, const PreservedMatrix& pm, DriverWindows& win, Requirements& req,
                     BlockTotals& totals, const RoutineArrays& arrays);

// The automatic column order choice (ICNTL(9) = 2) for a diagonal block of
// order n whose longest column has max_len entries in the block and whose
// columns have total_len, every column counted up to one past the dense
// threshold: true when the block is factorized along the preorder.
bool auto_column_order(int n, std::int64_t max_len, std::int64_t total_len);
// False when no diagonal block of a matrix of order n with ne entries can
// pass that rule (too small or too few entries), so that a caller can skip
// preparing a preorder without looking at the blocks.
bool auto_column_order_possible(int n, std::int64_t ne);

}  // namespace yb62
