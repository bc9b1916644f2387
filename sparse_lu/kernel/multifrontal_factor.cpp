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

namespace {

// The kernel's arguments and the counts it continues.
void take_arguments(Kernel& K, const KernelBlock& b, const KernelWork& w, const KernelCounts& c) {
    K.col_rec = b.col_rec;
    K.nz = b.nz;
    K.n = b.n;
    K.col_perm = b.col_perm;
    K.row_perm = b.row_perm;
    K.xx = b.xx;
    K.xsize = b.xsize;
    K.ii = b.ii;
    K.isize = b.isize;
    K.compose = b.compose;
    K.prs = w.pivot_row_seq;
    K.pcs = w.pivot_col_seq;
    K.front_cols = w.front_cols;
    K.front_rows = w.front_rows;
    K.cand_rows = w.cand_rows;
    K.degree_head = w.degree_head;
    K.pos_list = w.pos_list;
    K.rec_ptr = w.rec_ptr;
    K.wcol = w.wcol;
    K.wrow = w.wrow;
    K.nd = b.nd;
    K.dthresh = b.dthresh;
    K.order_seq = b.column_order;
    K.ws.iuse = c.iuse;
    K.ws.xuse = c.xuse;
    K.ws.xneed = c.xuse;
    K.stats.max_ucols = c.max_ucols;
    K.stats.max_lrows = c.max_lrows;
    K.stats.nlu_total = c.nlu_total;
    K.stats.active_peak = c.active_peak;
    K.stats.active_count = c.active_count;
}

// Controls, clamped to their meaningful ranges.
void take_controls(Kernel& K) {
    const CIVec icntl = K.icntl;
    const CRVec cntl = K.cntl;
    K.ctl.u = std::clamp(cntl(1), 0.0, 1.0);
    if (!(K.ctl.u == K.ctl.u)) K.ctl.u = 0.0;  // a NaN tolerance accepts any nonzero pivot
    K.ctl.nsrch = std::max(icntl(5), 1);
    K.ctl.prefer_diagonal = icntl(6) != 0;
    K.ctl.nb = std::max(icntl(7), 1);
    K.ctl.growth = cntl(2) >= 1.0 ? cntl(2) : 1.0;
    if (K.use_order()) {
        // A symmetric fill-reducing preorder (ICNTL(9) = 1 or 2) pays only
        // with pivots on the diagonal it was computed for; a column preorder
        // (ICNTL(9) = 3 or 4, column minimum degree) bounds the fill for any
        // row of its column, so there the row of least degree among those
        // passing the threshold is taken.  Either preorder already groups
        // the columns that share a front: fronts are not enlarged beyond the
        // pivot's row and column.
        K.ctl.prefer_diagonal = icntl(9) < 3;
        K.ctl.growth = 1.0;
    }
}

// After the entry checks: the records, one front after the other, then the
// singular remainder and the block's pivot order and header.
void factorize(Kernel& K) {
    const int n = K.n;
    K.ws.ihead = 9 * n + K.nz + 1;
    K.ws.xhead = K.nz + 1;
    K.rinfo(2) += K.nz;
    if (kernel::initialise(K)) {
        for (int step = 0; step < n && K.elim.k < n; ++step) {
            kernel::reclaim_top(K);
            int pivot_col = 0, pivot_row = 0;
            if (!kernel::pivot_search(K, pivot_col, pivot_row)) break;
            if (pivot_col == 0) break;
            if (!kernel::start_front(K, pivot_col, pivot_row)) break;
            if (!kernel::factorize_front(K, pivot_col, pivot_row)) break;
        }
    }
    if (!K.failed()) {
        if (K.elim.k < n) kernel::singular_remainder(K);
        kernel::final_pass(K);
    }
}

}  // namespace

void multifrontal_factor(const KernelBlock& block, const KernelWork& work, CIVec icntl, CRVec cntl, IVec info,
                         RVec rinfo, KernelCounts& counts) {
    Kernel K;
    take_arguments(K, block, work, counts);
    K.icntl = icntl;
    K.cntl = cntl;
    K.info = info;
    K.rinfo = rinfo;
    take_controls(K);

    const int n = block.n, nz = block.nz, nd = block.nd;
    K.ws.itail = block.isize + 1;
    K.ws.xtail = block.xsize + 1;
    K.elim.tag = static_cast<std::int64_t>(n) + nd + 2;
    K.elim.dead = -(n + nd) - 2;

    // Entry checks: the column records and the values must fit.
    const bool short_int = 9LL * n + nz > block.isize || block.isize < 24;
    const bool short_real = nz > block.xsize;
    if (short_int || short_real) {
        if (short_int) K.fail_int(K.ws.iuse + 24);
        if (short_real) K.fail_real(K.ws.xuse + 1);
    } else {
        factorize(K);
    }

    if (K.failed()) {
        if (K.ws.short_int) record_status(kWhoAnalyse, info, icntl, codes::kIndexShort, info(19));
        if (K.ws.short_real) record_status(kWhoAnalyse, info, icntl, codes::kValueShort, info(21));
    }
    counts.itail = K.ws.itail;
    counts.xtail = K.ws.xtail;
    counts.iuse = clamp_int32(K.ws.iuse);
    counts.xuse = clamp_int32(K.ws.xuse);
    counts.max_ucols = K.stats.max_ucols;
    counts.max_lrows = K.stats.max_lrows;
    counts.nlu_total = K.stats.nlu_total;
    counts.active_peak = clamp_int32(K.stats.active_peak);
    counts.active_count = clamp_int32(K.stats.active_count);
}

}  // namespace yb62
