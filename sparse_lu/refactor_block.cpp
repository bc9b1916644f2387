// Numerical refactorization of one diagonal block: the recorded multifrontal
// elimination replayed with new values, without any pivot search.  The
// layout of the fronts and the phases of the replay: block_replay.h.
#include <algorithm>

#include "sparse_lu/block_replay.h"
#include "sparse_lu/pivot_stability.h"
#include "sparse_lu/replay_assembly.h"
#include "sparse_lu/replay_elimination.h"
#include "sparse_lu/replay_fronts.h"
#include "sparse_lu/replay_real_space.h"

namespace yb62 {

// The sum must equal what carve_block_work hands out. With n = 5, nlu = 2, maxl = 3 and maxu = 4
// it is 10 + 8 + 4 + 9 + 4 = 35 words.
pos_t block_work_words(int n, int nlu, int maxl, int maxu) {
    const pos_t l = std::max(maxl, 0), u = std::max(maxu, 0);
    return 2 * pos_t(n) + 4 * pos_t(nlu) + 4 + 3 * l + u;
}

BlockWork carve_block_work(IVec w, int n, int nlu, int maxl, int maxu) {
    const pos_t l = std::max(maxl, 0), u = std::max(maxu, 0);
    BlockWork b;
    pos_t p = 1;
    // Each call takes the next len words, so the stretches lie end to end without overlap; a new
    // or longer one must also be counted in block_work_words.
    auto take = [&](pos_t len) {
        IVec v = w.slice(p, len);
        p += len;
        return v;
    };
    b.rmap = take(n);
    b.cmap = take(n);
    b.cb_ld = take(nlu);
    b.cb_pos = take(nlu);
    b.next = take(pos_t(nlu) + 2);
    b.prev = take(pos_t(nlu) + 2);
    b.frow = take(l);
    b.fcol = take(u);
    b.gsrc = take(l);
    b.gdst = take(l);
    b.nlu = nlu;
    return b;
}

namespace {

void BlockReplay::run(pos_t entries) {
    const int nlu = hdr.num_elements();
    const int npiv_total = hdr.num_pivots();
    // The work words may hold leftovers of earlier use, and 0 is what marks an index as absent
    // from the front.
    for (int i = 1; i <= n; ++i) bw.rmap(i) = bw.cmap(i) = 0;
    for (int m = 1; m <= nlu; ++m) bw.cb_ld(m) = 0;
    bw.next(head_node) = tail_node;
    bw.prev(tail_node) = head_node;
    rw.front_pos = rw.front_size = 0;
    rw.cb_live = 0;
    rw.gap_size = 0;
    rw.gap_after = head_node;
    rinfo(2) += static_cast<double>(entries);
    // Lists of later pivots lie lower, so the block's values run from ptr(n+1) to ptr(1)-1:
    // pointers 8 and 1 at the two ends mean 7 entries.
    if (stability && ah.ptr(1) > ah.ptr(n + 1))
        note_block_entries(*stability, ah.val.ptr(ah.ptr(n + 1)), pos_t(ah.ptr(1)) - ah.ptr(n + 1));

    int p0 = 0;
    for (int e = 1; e <= nlu; ++e) {
        current_pos = rec_base + offsets[e - 1] - 1;
        const LuElement el = current();
        const int npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
        // Checked before any use: frow, fcol, gsrc and gdst were carved for maxl and maxu, and
        // pivots p0+1..p0+npiv must stay within the block.
        if (npiv < 1 || p0 + npiv > n || nl > maxl || nu > maxu) return corrupted();
        cur_npiv = npiv;
        cur_nl = nl;
        cur_nu = nu;
        const pos_t f2 = el.front_rows(), f1c = el.front_cols();
        // Nonzero front dimensions in the record start a new front, after the current one is
        // closed; zero means this element goes on in the front already open.
        if (f2 != 0) {
            close_front(true);
            if (!open_front(p0, f1c, f2)) return;
        } else if (!continue_front(p0)) {
            return;
        }
        if (!assemble_children(e)) return;
        assemble_arrowheads(p0, npiv);
        assembled = p0 + npiv;
        const bool noted_long = stability && pos_t(npiv) + nl >= kLongColumn;
        if (noted_long) {
            if (!eliminate_noting(npiv, nl, nu, p0)) return;
        } else if (!eliminate<false>(npiv, npiv + nl, npiv + nu)) {
            return;
        }
        if (!store(e, p0, stability != nullptr)) return;
        p0 += npiv;
    }
    close_front(false);

    // Pivots beyond the recorded count belong to no element, so their entries are reported instead
    // of assembled.
    for (int k = std::max(npiv_total, 0) + 1; k <= n; ++k) {
        for (std::int32_t p = ah.ptr(k + 1); p < ah.ptr(k); ++p) {
            const int v = ah.idx(p);
            if (v > 0)
                report_invalid(codes::kMsgEntrySingularPrior, v, k, ah.val(p));
            else
                report_invalid(codes::kMsgEntrySingularPrior, k, -v, ah.val(p));
        }
    }
    // Without elements nothing was stored; one zero word still gives the block a value base of its
    // own.
    if (nlu == 0) {
        if (!reserve(1)) return;
        rw.tail -= 1;
        rw.x(rw.tail) = 0.0;
        note_space();
    }
    // The base is known only after the last store, since values grow downward. With base 91,
    // position 95 becomes 5 and the lowest becomes 1.
    const pos_t base = rw.tail;
    for (int e = 1; e <= nlu; ++e) {
        LuElement el = element(e);
        el.value_pos() = static_cast<std::int32_t>(el.value_pos() - base + 1);
    }
}

}  // namespace

void refactor_block(int n, pos_t entries, const Arrowheads& ah, IVec index, pos_t header_pos, RealWork& rw,
                    const BlockWork& bw, const BlockNumbering& num, CIVec icntl, IVec info, RVec rinfo, int& invalid,
                    PivotStability* stability) {
    BlockReplay r(n, index, header_pos, rw, bw, ah, num, icntl, info, rinfo, invalid);
    r.stability = stability;
    r.run(entries);
    r.flush_space();
    // Also reached when run stopped early. The fronts' space is released, while rw.tail stays, so
    // that the next block stores below these values.
    rw.head = rw.base_used + 1;
    rw.front_pos = rw.front_size = 0;
    rw.cb_live = 0;
    rw.gap_size = 0;
}

}  // namespace yb62
