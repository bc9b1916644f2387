// The multifrontal kernel: factorizes one square diagonal block.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// The block as the driver has laid it out: nz entries of order n, one column
// record per column at the bottom of the integer workspace `ii` (col_rec(j)
// gives record j's position), the values at the bottom of the real
// workspace `xx`.  nd is the number of dense columns (more than dthresh
// entries).  column_order, when not empty, lists the block's n columns in
// the order in which they are to become pivots (the row of each pivot is
// still chosen by the threshold test); empty means the degree-based pivot
// search.
struct KernelBlock {
    int n = 0;
    int nz = 0;
    IVec col_rec;
    IVec ii;
    int isize = 0;
    RVec xx;
    int xsize = 0;
    IVec col_perm, row_perm;  // the block's pivot order on return
    bool compose = false;     // composed with what they hold on entry
    int nd = 0;
    int dthresh = 0;
    IVec column_order;
};

// The kernel's work arrays, supplied by the caller: pivot_row_seq and
// pivot_col_seq (n; they may be row_perm and col_perm themselves when
// compose is false), front_cols, front_rows, cand_rows, degree_head,
// pos_list (n each) and rec_ptr, wcol, wrow (n + nd).
struct KernelWork {
    IVec pivot_row_seq, pivot_col_seq;
    IVec front_cols, front_rows, cand_rows, degree_head, pos_list;
    IVec rec_ptr, wcol, wrow;
};

// Counts kept by the caller.  iuse and xuse are running counts of the words
// in use in the caller's INDEX and VALUE (their peaks go to INFO(18),
// INFO(20)); itail and xtail are set to where the block's factors begin.
// The others are statistics carried across the blocks of one matrix.
struct KernelCounts {
    int iuse = 0, xuse = 0;
    int itail = 0, xtail = 0;
    int max_ucols = 1, max_lrows = 1, nlu_total = 0;
    int active_peak = 0, active_count = 0;
};

// Factorizes the block: chooses pivots by approximate degree with threshold
// partial pivoting, builds frontal matrices around them, eliminates with
// dense kernels, and leaves the block's LU factors at the top of both
// workspaces: ii(itail..isize) and xx(xtail..xsize), headed by the block
// header.  The need at every point goes to INFO(19), INFO(21).
//
// On lack of space INFO(1) becomes -3, -4 or -5 with INFO(19)/INFO(21) at
// least the amount the failing step needed; the workspaces are then
// undefined.
void multifrontal_factor(const KernelBlock& block, const KernelWork& work, CIVec icntl, CRVec cntl, IVec info,
                         RVec rinfo, KernelCounts& counts);

}  // namespace yb62
