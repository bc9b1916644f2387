// The kernel's final pass: the block's pivot orders, the block LU header in
// front of the LU elements, and the relabelling of every stored index into
// the block's pivot order.
#include <algorithm>

#include "sparse_lu/kernel/kernel_state.h"
#include "sparse_lu/layout.h"

namespace yb62::kernel {

namespace {

// Step 6: the LU elements in pivot order get positions relative to the
// block header and block-local row, column and son indices; max_l, max_u
// become their largest L row and U column counts.
void relabel_lu_elements(Kernel& K, BlockHeader& hdr, int& max_l, int& max_u) {
    IVec& ii = K.ii;
    const int n = K.n;
    const pos_t base = hdr.record_base();
    int m = 0;
    for (int k = 1; k <= K.elim.k; ++k) {
        const int r = K.pivot_row(k);
        const int E = K.lu_of(r);
        if (E <= 0) continue;
        ++m;
        hdr.element_offset(m) = static_cast<int>(E - base + 1);
        LuElement el(ii, E);
        el.value_pos() = el.value_pos() - K.ws.xtail + 1;
        const int nl = el.nrows_l(), nu = el.ncols_u(), nch = el.nchildren();
        for (int q = 1; q <= nl; ++q) el.row(q) = K.row_place(std::abs(el.row(q)));
        for (int q = 1; q <= nu; ++q) el.col(q) = K.col_place(std::abs(el.col(q)));
        for (int q = 1; q <= nch; ++q) {
            const int c = el.child(q);
            if (c <= n)
                el.child(q) = K.lu_number(c);
            else if (c <= 2 * n)
                el.child(q) = n + K.lu_number(c - n);
            else
                el.child(q) = 2 * n + K.lu_number(c - 2 * n);
        }
        K.lu_number(r) = m;
        max_l = std::max(max_l, nl);
        max_u = std::max(max_u, nu);
    }
}

}  // namespace

void final_pass(Kernel& K) {
    IVec& ii = K.ii;
    const int n = K.n;

    // 1. The active areas are free again.
    K.ws.xuse -= K.ws.xhead - 1;
    K.ws.iuse -= K.ws.ihead - 1;
    K.ws.ihead = K.ws.xhead = 1;

    // 2. A block without pivots still stores one integer and one real.
    if (K.elim.lu_count == 0) {
        K.ws.itail = K.isize;
        K.ws.xtail = K.xsize;
        ii(K.isize) = 0;
        K.xx(K.xsize) = 0.0;
        K.raise_iuse(1);
        K.raise_xuse(1);
    }

    // 3. Pivot sequences (pivots, then the singular remainder) and their inverses.
    for (int k = 1; k <= n; ++k) {
        K.pivot_row(k) = K.found_pivot_row(k);
        K.pivot_col(k) = K.found_pivot_col(k);
    }
    for (int k = 1; k <= n; ++k) {
        K.row_place(K.pivot_row(k)) = k;
        K.col_place(K.pivot_col(k)) = k;
    }

    // 4. Compose with the block's segments of the permutations.
    if (K.compose) {
        for (int k = 1; k <= n; ++k) K.scratch(k) = K.row_perm(K.pivot_row(k));
        for (int k = 1; k <= n; ++k) K.row_perm(k) = K.scratch(k);
        for (int k = 1; k <= n; ++k) K.scratch(k) = K.col_perm(K.pivot_col(k));
        for (int k = 1; k <= n; ++k) K.col_perm(k) = K.scratch(k);
    }

    // 5. Block header.
    const int words = K.elim.lu_count + kBlockHeaderWords;
    K.ws.itail -= words;
    K.raise_iuse(words);
    K.raise_ineed(words);
    BlockHeader hdr(ii, K.ws.itail);
    hdr.value_base() = 0;
    hdr.num_elements() = K.elim.lu_count;
    hdr.num_pivots() = K.elim.k;

    // 6. LU elements in pivot order: relative positions and block-local indices.
    int max_l = 1, max_u = 1;
    relabel_lu_elements(K, hdr, max_l, max_u);

    // 7. Largest contribution counts and the statistics carried across blocks.
    hdr.max_lrows() = max_l;
    hdr.max_ucols() = max_u;
    K.stats.max_lrows = std::max(K.stats.max_lrows, max_l);
    K.stats.max_ucols = std::max(K.stats.max_ucols, max_u);
    K.stats.nlu_total += K.elim.lu_count;
    K.stats.active_count -= K.nz;
}

}  // namespace yb62::kernel
