// Assembly into the refactorization's front: the children's contribution
// blocks and the arrowheads of the element's pivots.
//
// Part of the block replay (block_replay.h), included once, by
// refactor_block.cpp: the phases compile as one unit, so that the replay's
// state stays in registers across them.
#pragma once

#include "sparse_lu/block_replay.h"

namespace yb62 {
namespace {

bool BlockReplay::assemble_children(int e) {
    const LuElement el = element(e);
    RVec f = front();
    const int nch = el.nchildren();
    for (int k = 1; k <= nch; ++k) {
        const int code = el.child(k);
        const ChildKind kind = child_kind(code, n);
        const int m = child_element(code, n);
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
            if (kind == ChildKind::Lson) ch.row(i) = -r;
        }
        if (cnt > 0) {
            // Row t of the gather is source row gsrc(t), which is t itself
            // when every row of the block is in the front.
            const std::int32_t* const gs = bw.gsrc.ptr(1);
            const std::int32_t* const gd = bw.gdst.ptr(1);
            const bool every_row = cnt == cl;
            for (int j = 1; j <= cu; ++j) {
                const int c = ch.col(j);
                if (c < 1 || c > n) continue;
                const int q = bw.cmap(c);
                if (q == 0) continue;
                const double* const src = rw.x.ptr(base + (j - 1) * ldc);
                double* const dst = f.ptr(1 + pos_t(q - 1) * ld);
                if (every_row)
                    for (pos_t t = 0; t < cnt; ++t) dst[gd[t] - 1] += src[t];
                else
                    for (pos_t t = 0; t < cnt; ++t) dst[gd[t] - 1] += src[gs[t] - 1];
                if (kind == ChildKind::Uson) ch.col(j) = -c;
            }
        }
        if (kind == ChildKind::LUson) release(m);
    }
    return true;
}

void BlockReplay::report_invalid(int code, int i, int j, double v) {
    ++invalid;
    if (per_entry)
        report_message(kWhoRefactor, code, num.row_order(num.first + i - 1), num.col_order(num.first + j - 1), v,
                       icntl(2));
}

// An entry of the column part (index v > 0) goes to row rmap(v) of the
// pivot's column, one of the row part (-v) to column cmap(-v) of its row:
// the same address computation with the map, the base and the stride
// chosen by the sign, so that the loop has no branch but the rare one for
// an entry outside the front.
void BlockReplay::assemble_arrowheads(int p0, int npiv) {
    double* const f = front().ptr(1);
    const std::int32_t* const rmap = bw.rmap.ptr(1);
    const std::int32_t* const cmap = bw.cmap.ptr(1);
    const std::int32_t* const idx = ah.idx.ptr(1);
    const double* const val = ah.val.ptr(1);
    for (int j = 1; j <= npiv; ++j) {
        const int k = p0 + j;
        const pos_t rk = rmap[k - 1], ck = cmap[k - 1];
        const pos_t col = (ck - 1) * ld - 1;  // row q at f[col + q]
        const pos_t row = (rk - 1) - ld;      // column q at f[row + q * ld]
        const std::int32_t* const last = idx + ah.ptr(k) - 1;
        const double* x = val + ah.ptr(k + 1) - 1;
        for (const std::int32_t* e = idx + ah.ptr(k + 1) - 1; e < last; ++e, ++x) {
            const pos_t v = *e;
            const bool in_column = v > 0;
            const pos_t a = in_column ? v : -v;
            const pos_t q = (in_column ? rmap : cmap)[a - 1];
            if (q <= 0) {
                if (in_column)
                    report_invalid(codes::kMsgEntryNotInPattern, int(v), k, *x);
                else
                    report_invalid(codes::kMsgEntryNotInPattern, k, int(a), *x);
                continue;
            }
            const pos_t base = in_column ? col : row;
            const pos_t stride = in_column ? 1 : ld;
            f[base + q * stride] += *x;
        }
    }
}

}  // namespace
}  // namespace yb62
