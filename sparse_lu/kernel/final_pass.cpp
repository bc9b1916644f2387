// The kernel's final pass: the block's pivot orders, the block LU header in
// front of the LU elements, and the relabelling of every stored index into
// the block's pivot order.
#include <algorithm>

#include "sparse_lu/kernel/kernel_state.h"
#include "sparse_lu/layout.h"

namespace yb62::kernel {

void final_pass(Kernel& K) {
    IVec& ii = K.ii;
    const int n = K.n;

    // 1. The active areas are free again.
    K.xuse -= K.xhead - 1;
    K.iuse -= K.ihead - 1;
    K.ihead = K.xhead = 1;

    // 2. A block without pivots still stores one integer and one real.
    if (K.lu_count == 0) {
        K.itail = K.isize;
        K.xtail = K.xsize;
        ii(K.isize) = 0;
        K.xx(K.xsize) = 0.0;
        K.raise_iuse(1);
        K.raise_xuse(1);
    }

    // 3. Pivot sequences (pivots, then the singular remainder) and their inverses.
    for (int k = 1; k <= n; ++k) {
        K.prs(k) = K.front_cols(n + 1 - k);
        K.pcs(k) = K.front_rows(n + 1 - k);
    }
    for (int k = 1; k <= n; ++k) {
        K.front_cols(K.prs(k)) = k;
        K.front_rows(K.pcs(k)) = k;
    }

    // 4. Compose with the block's segments of the permutations.
    if (K.compose) {
        for (int k = 1; k <= n; ++k) K.pos_list(k) = K.row_perm(K.prs(k));
        for (int k = 1; k <= n; ++k) K.row_perm(k) = K.pos_list(k);
        for (int k = 1; k <= n; ++k) K.pos_list(k) = K.col_perm(K.pcs(k));
        for (int k = 1; k <= n; ++k) K.col_perm(k) = K.pos_list(k);
    }

    // 5. Block header.
    const int words = K.lu_count + kBlockHeaderWords;
    K.itail -= words;
    K.raise_iuse(words);
    K.raise_ineed(words);
    BlockHeader hdr(ii, K.itail);
    hdr.value_base() = 0;
    hdr.num_elements() = K.lu_count;
    hdr.num_pivots() = K.k;
    const pos_t base = hdr.record_base();

    // 6. LU elements in pivot order: relative positions and block-local indices.
    int m = 0, max_l = 1, max_u = 1;
    for (int k = 1; k <= K.k; ++k) {
        const int r = K.prs(k);
        const int E = K.rec_ptr(r);
        if (E <= 0) continue;
        ++m;
        hdr.element_offset(m) = static_cast<int>(E - base + 1);
        LuElement el(ii, E);
        el.value_pos() = el.value_pos() - K.xtail + 1;
        const int nl = el.nrows_l(), nu = el.ncols_u(), nch = el.nchildren();
        for (int q = 1; q <= nl; ++q) el.row(q) = K.front_cols(std::abs(el.row(q)));
        for (int q = 1; q <= nu; ++q) el.col(q) = K.front_rows(std::abs(el.col(q)));
        for (int q = 1; q <= nch; ++q) {
            const int c = el.child(q);
            if (c <= n)
                el.child(q) = K.cand_rows(c);
            else if (c <= 2 * n)
                el.child(q) = n + K.cand_rows(c - n);
            else
                el.child(q) = 2 * n + K.cand_rows(c - 2 * n);
        }
        K.cand_rows(r) = m;
        max_l = std::max(max_l, nl);
        max_u = std::max(max_u, nu);
    }

    // 7. Largest contribution counts and the statistics carried across blocks.
    hdr.max_lrows() = max_l;
    hdr.max_ucols() = max_u;
    K.max_lrows_out = std::max(K.max_lrows_out, max_l);
    K.max_ucols_out = std::max(K.max_ucols_out, max_u);
    K.nlu_total_out += K.lu_count;
    K.active_count -= K.nz;
}

}  // namespace yb62::kernel
