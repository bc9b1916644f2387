// multifrontal_factor: entry checks, the main loop over frontal matrices and
// the failure exit.  The phases live in the other files of this folder.
#include "sparse_lu/kernel/multifrontal_factor.h"

#include <algorithm>

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/kernel/kernel_state.h"
#include "sparse_lu/messages.h"

namespace yb62 {

using kernel::Kernel;

void multifrontal_factor(IVec col_rec, int nz, int n, IVec col_perm, IVec row_perm, int& itail,
                         int& xtail, RVec xx, int xsize, IVec ii, int isize, IVec icntl, RVec cntl,
                         IVec info, RVec rinfo, bool compose, int& iuse, int& xuse, IVec pivot_row_seq,
                         IVec pivot_col_seq, IVec front_cols, IVec front_rows, IVec cand_rows,
                         IVec degree_head, IVec pos_list, IVec rec_ptr, IVec wcol, IVec wrow, int nd,
                         int dthresh, int& max_ucols, int& max_lrows, int& nlu_total, int& active_peak,
                         int& active_count, IVec column_order) {
    Kernel K;
    K.col_rec = col_rec;
    K.nz = nz;
    K.n = n;
    K.col_perm = col_perm;
    K.row_perm = row_perm;
    K.xx = xx;
    K.xsize = xsize;
    K.ii = ii;
    K.isize = isize;
    K.icntl = icntl;
    K.cntl = cntl;
    K.info = info;
    K.rinfo = rinfo;
    K.compose = compose;
    K.prs = pivot_row_seq;
    K.pcs = pivot_col_seq;
    K.front_cols = front_cols;
    K.front_rows = front_rows;
    K.cand_rows = cand_rows;
    K.degree_head = degree_head;
    K.pos_list = pos_list;
    K.rec_ptr = rec_ptr;
    K.wcol = wcol;
    K.wrow = wrow;
    K.nd = nd;
    K.dthresh = dthresh;
    K.order_seq = column_order;
    K.iuse = iuse;
    K.xuse = xuse;
    K.xneed = xuse;
    K.max_ucols_out = max_ucols;
    K.max_lrows_out = max_lrows;
    K.nlu_total_out = nlu_total;
    K.active_peak = active_peak;
    K.active_count = active_count;

    // Controls, clamped to their meaningful ranges.
    K.u = std::clamp(cntl(1), 0.0, 1.0);
    if (!(K.u == K.u)) K.u = 0.0;  // a NaN tolerance accepts any nonzero pivot
    K.nsrch = std::max(icntl(5), 1);
    K.prefer_diagonal = icntl(6) != 0;
    K.nb = std::max(icntl(7), 1);
    K.growth = cntl(2) >= 1.0 ? cntl(2) : 1.0;
    if (K.use_order()) {
        // A symmetric fill-reducing preorder (ICNTL(9) = 1 or 2) pays only
        // with pivots on the diagonal it was computed for; a column preorder
        // (ICNTL(9) = 3 or 4, column minimum degree) bounds the fill for any
        // row of its column, so there the row of least degree among those
        // passing the threshold is taken.  Either preorder already groups
        // the columns that share a front: fronts are not enlarged beyond the
        // pivot's row and column.
        K.prefer_diagonal = icntl(9) < 3;
        K.growth = 1.0;
    }

    K.itail = isize + 1;
    K.xtail = xsize + 1;
    K.tag = static_cast<std::int64_t>(n) + nd + 2;
    K.dead = -(n + nd) - 2;

    // Entry checks: the column records and the values must fit.
    const bool short_int = 9LL * n + nz > isize || isize < 24;
    const bool short_real = nz > xsize;
    if (short_int || short_real) {
        if (short_int) K.fail_int(K.iuse + 24);
        if (short_real) K.fail_real(K.xuse + 1);
    } else {
        K.ihead = 9 * n + nz + 1;
        K.xhead = nz + 1;
        rinfo(2) += nz;
        if (kernel::initialise(K)) {
            for (int step = 0; step < n && K.k < n; ++step) {
                kernel::reclaim_top(K);
                int pivot_col = 0, pivot_row = 0;
                if (!kernel::pivot_search(K, pivot_col, pivot_row)) break;
                if (pivot_col == 0) break;
                if (!kernel::start_front(K, pivot_col, pivot_row)) break;
                if (!kernel::factorize_front(K, pivot_col, pivot_row)) break;
            }
        }
        if (!K.failed()) {
            if (K.k < n) kernel::singular_remainder(K);
            kernel::final_pass(K);
        }
    }

    if (K.failed()) {
        if (K.short_int) record_status(kWhoAnalyse, info, icntl, codes::kIndexShort, info(19));
        if (K.short_real) record_status(kWhoAnalyse, info, icntl, codes::kValueShort, info(21));
    }
    itail = K.itail;
    xtail = K.xtail;
    iuse = clamp_int32(K.iuse);
    xuse = clamp_int32(K.xuse);
    max_ucols = K.max_ucols_out;
    max_lrows = K.max_lrows_out;
    nlu_total = K.nlu_total_out;
    active_peak = clamp_int32(K.active_peak);
    active_count = clamp_int32(K.active_count);
}

}  // namespace yb62
