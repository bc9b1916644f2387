// The multifrontal kernel: factorizes one square diagonal block.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

// Factorizes the block of order n whose nz entries the block driver has laid
// out as one column record per column at the bottom of the integer
// workspace `ii` (col_rec(j) gives record j's position), with the values at
// the bottom of the real workspace `xx`.  Chooses pivots by approximate
// degree with threshold partial pivoting, builds frontal matrices around
// them, eliminates with dense kernels, and leaves the block's LU factors at
// the top of both workspaces: ii(itail..isize) and xx(xtail..xsize), headed
// by the block header.  On return col_perm and row_perm hold the block's
// pivot order (composed with their input when `compose` is set).
//
// iuse and xuse are running counts of the words in use in the caller's
// INDEX and VALUE (their peaks go to INFO(18), INFO(20)); the need at every
// point goes to INFO(19), INFO(21).  The remaining arrays are the kernel's
// work arrays, supplied by the caller: pivot_row_seq and pivot_col_seq (n;
// they may be row_perm and col_perm themselves when compose is false),
// front_cols, front_rows, cand_rows, degree_head, pos_list (n each) and
// rec_ptr, wcol, wrow (n + nd).  nd is the number of dense columns (more
// than dthresh entries).  max_ucols, max_lrows, nlu_total, active_peak and
// active_count are statistics carried across the blocks of one matrix.
//
// column_order, when not empty, lists the block's n columns in the order in
// which they are to become pivots (the row of each pivot is still chosen by
// the threshold test); empty means the degree-based pivot search.
//
// On lack of space INFO(1) becomes -3, -4 or -5 with INFO(19)/INFO(21) at
// least the amount the failing step needed; the workspaces are then
// undefined.
void multifrontal_factor(IVec col_rec, int nz, int n, IVec col_perm, IVec row_perm, int& itail,
                         int& xtail, RVec xx, int xsize, IVec ii, int isize, IVec icntl, RVec cntl,
                         IVec info, RVec rinfo, bool compose, int& iuse, int& xuse, IVec pivot_row_seq,
                         IVec pivot_col_seq, IVec front_cols, IVec front_rows, IVec cand_rows,
                         IVec degree_head, IVec pos_list, IVec rec_ptr, IVec wcol, IVec wrow, int nd,
                         int dthresh, int& max_ucols, int& max_lrows, int& nlu_total, int& active_peak,
                         int& active_count, IVec column_order = IVec());

}  // namespace yb62
