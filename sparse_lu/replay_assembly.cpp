// Assembly into the refactorization's front: the children's contribution
// blocks and the arrowheads of the element's pivots (block_replay.h).

#include "sparse_lu/block_replay.h"

namespace yb62 {

// Matches each child's rows against rmap once, into a gather list (gsrc the row in the block, gdst
// the row in the front), then reuses that list for every block column that cmap places. Values are
// added, so the front and both maps must be set up first.
bool BlockReplay::assemble_children(int e) {
    const LuElement el = element(e);
    RVec f = front();
    const int nch = el.nchildren();
    for (int k = 1; k <= nch; ++k) {
        const int code = el.child(k);
        const ChildKind kind = child_kind(code, n);
        const int m = child_element(code, n);
        // A child must come before its parent e; this is tested before m indexes the tables.
        if (m < 1 || m >= e) return corrupted(), false;
        const pos_t ldc = bw.cb_ld(m);
        if (ldc == 0) continue;  // released, or never saved (same front)
        LuElement ch = element(m);
        const int cl = ch.nrows_l(), cu = ch.ncols_u();
        const pos_t base = bw.cb_pos(m);
        int cnt = 0;
        for (int i = 1; i <= cl; ++i) {
            const int r = ch.row(i);
            if (r < 1 || r > n) continue;
            const int q = bw.rmap(r);
            if (q == 0) continue;
            ++cnt;
            bw.gsrc(cnt) = i;
            bw.gdst(cnt) = q;
            // The negative index fails the 1..n test above, so a later scan of this block skips
            // the row and cannot add it twice.
            if (kind == ChildKind::Lson) ch.row(i) = -r;
        }
        if (cnt > 0) {
            for (int j = 1; j <= cu; ++j) {
                const int c = ch.col(j);
                if (c < 1 || c > n) continue;
                const int q = bw.cmap(c);
                if (q == 0) continue;
                const RVec src = rw.x.slice(base + (j - 1) * ldc, cl);
                const RVec dst = f.slice(1 + (q - 1) * ld, ld);
                for (int t = 1; t <= cnt; ++t) dst(bw.gdst(t)) += src(bw.gsrc(t));
                if (kind == ChildKind::Uson) ch.col(j) = -c;
            }
        }
        // Outside the cnt test, so a full child is released even when no row matched.
        if (kind == ChildKind::LUson) release(m);
    }
    return true;
}

void BlockReplay::report_invalid(int code, int i, int j, double v) {
    ++invalid;
    // The count above rises even when messages are off.
    if (per_entry)
        report_message(kWhoRefactor, code, num.row_order(num.first + i - 1), num.col_order(num.first + j - 1), v,
                       icntl(2));
}

void BlockReplay::assemble_arrowheads(int p0, int npiv) {
    RVec f = front();
    for (int j = 1; j <= npiv; ++j) {
        const int k = p0 + j;
        // Neither position is tested for 0, so the pivots' maps must be set before the call.
        const pos_t rk = bw.rmap(k), ck = bw.cmap(k);
        const RVec col = f.slice(1 + (ck - 1) * ld, ld);
        // Pointers fall as k grows: with ptr(k) = 9 and ptr(k+1) = 6, pivot k owns entries 6 to 8.
        for (std::int32_t p = ah.ptr(k + 1); p < ah.ptr(k); ++p) {
            const int v = ah.idx(p);
            if (v > 0) {
                const int q = bw.rmap(v);
                if (q > 0)
                    col(q) += ah.val(p);
                else
                    report_invalid(97, v, k, ah.val(p));
            } else {
                // For v = -7 the value goes to row rk, in the front column cmap(7).
                const int q = bw.cmap(-v);
                if (q > 0)
                    f(rk + (q - 1) * ld) += ah.val(p);
                else
                    report_invalid(97, k, -v, ah.val(p));
            }
        }
    }
}

}  // namespace yb62
