// Assembly into the refactorization's front: the children's contribution
// blocks and the arrowheads of the element's pivots.
//
// Part of the block replay (block_replay.h), included once, by
// refactor_block.cpp: the phases compile as one unit, so that the replay's
// state stays in registers across them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/block_replay.h"

namespace yb62 {
namespace {

// Adds x[0..len-1] to y[0..len-1], two sums per instruction with SSE2
// (the same sums as one at a time).
[[gnu::always_inline]] inline void add_run(const double* x, double* y, int len) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= len; i += 2) _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i), _mm_loadu_pd(x + i)));
#endif
    if (i < len) y[i] += x[i];
}

// The columns of a child's block that the front holds, each gathered by
// the rows' list into its column of the front; the loop is made for the
// case at hand: every row of the block in the front (its row t is row t of
// the list), for the few rows a block usually has with their front rows
// held in registers (Rows > 0 of them), for more rows that go to
// consecutive rows of the front as one run (Rows < 0), and the columns
// marked as given (a Uson) or not.
struct GatherColumns {
    double* f;
    pos_t lf;
    const std::int32_t* cmap;
    int n;
    std::int32_t* cols;
    int cu;
    const double* block;
    pos_t ldc;
    const std::int32_t* gs;
    const std::int32_t* gd;
    int cnt;
    template <bool EveryRow, int Rows, bool Mark>
    void run() const {
        const double* src = block;
        pos_t g[Rows > 0 ? Rows : 1];
        for (int t = 0; t < Rows; ++t) g[t] = gd[t];
        double* const base = Rows < 0 ? f + gd[0] : f;
        for (int j = 0; j < cu; ++j, src += ldc) {
            const int c = cols[j];
            if (slot(c) >= unsigned(n)) continue;
            const std::uint32_t q = std::uint32_t(cmap[slot(c)]);  // 0 or a front column
            if (q == 0) continue;
            double* dst = base + pos_t(q - 1u) * lf;
            opaque(dst);  // one register in the loops below, not f and an offset
            if constexpr (Rows > 0)
                for (int t = 0; t < Rows; ++t) dst[g[t]] += src[t];
            else if constexpr (Rows < 0)
                add_run(src, dst, cnt);
            else if constexpr (EveryRow) {
                int t = 0;
                for (; t + 2 <= cnt; t += 2) {
                    dst[gd[t]] += src[t];
                    dst[gd[t + 1]] += src[t + 1];
                }
                if (t < cnt) dst[gd[t]] += src[t];
            } else
                for (int t = 0; t < cnt; ++t) dst[gd[t]] += src[gs[t]];
            if (Mark) cols[j] = -c;
        }
    }
    template <bool Mark>
    void run(bool every_row) const {
        if (!every_row) return run<false, 0, Mark>();
        switch (cnt) {
            case 1: return run<true, 1, Mark>();
            case 2: return run<true, 2, Mark>();
            case 3: return run<true, 3, Mark>();
            case 4: return run<true, 4, Mark>();
            default: break;
        }
        bool one_run = true;
        for (int t = 1; t < cnt; ++t) one_run &= gd[t] == gd[0] + t;
        if (one_run) return run<true, -1, Mark>();
        return run<true, 0, Mark>();
    }
};

// The rows of a child's block that the front holds go by one gather list
// (source row, front row) to every column of the block that the front
// holds.  A partial child marks what it gives (rows of an Lson, columns of
// a Uson, negated, so outside 1..n); a full child (LUson) gives its whole
// block and is released.
bool BlockReplay::assemble_children(int e) {
    const LuElement el = current();
    const int nch = el.nchildren();
    if (nch == 0) return true;
    double* const f = front().ptr(1);
    const pos_t lf = ld;
    const int nn = n;
    const std::int32_t* const rmap = bw.rmap.ptr(1);
    const std::int32_t* const cmap = bw.cmap.ptr(1);
    std::int32_t* const gs = bw.gsrc.ptr(1);
    std::int32_t* const gd = bw.gdst.ptr(1);
    // Element m's table entries at [m - 1], its record from
    // records[offsets[m - 1]], a contribution block's first value at
    // values[position - 1].
    const std::int32_t* const cb_ld = bw.cb_ld.ptr(1);
    const std::int32_t* const cb_pos = bw.cb_pos.ptr(1);
    std::int32_t* const records = index.ptr(rec_base - 1);
    const double* const values = rw.x.ptr(1);
    const std::int32_t* const children = index.ptr(el.children_first());
    for (int k = 0; k < nch; ++k) {
        // The child code: m (an LUson), n+m (a Uson) or 2n+m (an Lson).
        const int code = children[k];
        int m = code;
        ChildKind kind = ChildKind::LUson;
        if (code > nn) {
            m = code - nn;
            kind = ChildKind::Uson;
            if (m > nn) {
                m -= nn;
                kind = ChildKind::Lson;
            }
        }
        if (std::uint32_t(m) - 1u >= std::uint32_t(e - 1)) return corrupted(), false;
        const pos_t ldc = cb_ld[m - 1];
        if (ldc == 0) continue;  // released, or never saved (same front)
        if (kind != ChildKind::LUson) lists_in_front_order = false;
        std::int32_t* const rec = records + offsets[m - 1];
        const int cl = rec[lu_word::kNrowsL], cu = rec[lu_word::kNcolsU];
        std::int32_t* const rows = rec + kLuElementHeaderWords;
        std::int32_t* const cols = rows + cl;
        const double* const block = values + (pos_t(cb_pos[m - 1]) - 1);
        // The gather list of the rows the front holds; an Lson's are marked.
        auto list_rows = [&]<bool Mark>() {
            int t = 0;
            for (int i = 0; i < cl; ++i) {
                const int r = rows[i];
                if (slot(r) >= unsigned(nn)) continue;
                const int q = rmap[slot(r)];
                if (q == 0) continue;
                gs[t] = i;
                gd[t] = q - 1;
                ++t;
                if (Mark) rows[i] = -r;
            }
            return t;
        };
        const int cnt =
            kind == ChildKind::Lson ? list_rows.template operator()<true>() : list_rows.template operator()<false>();
        if (cnt > 0) {
            // Row t of the gather is source row gs[t], which is t itself
            // when every row of the block is in the front.
            const GatherColumns g{f, lf, cmap, nn, cols, cu, block, ldc, gs, gd, cnt};
            const bool every_row = cnt == cl;
            if (kind == ChildKind::Uson)
                g.run<true>(every_row);
            else
                g.run<false>(every_row);
        }
        if (kind == ChildKind::LUson) release(m, pos_t(cl) * cu);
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
// pivot's column, one of the row part (-v) to column cmap(-v) of its row.
// Pivot j's column and row sit at front positions nc+npiv-j+1 and
// nr+npiv-j+1 (the fronts place them there), so the pivots' lines are
// stepped through without the maps; pivot k's entries lie just below
// pivot k-1's.  The loop only adds: at the first entry outside the front
// (map 0) the rest goes to assemble_arrowheads_reporting (out of line), so
// that the loop makes no call and keeps its pointers in registers, inlined
// into the loop over the elements without a call of its own either.
void BlockReplay::assemble_arrowheads(int p0, int npiv) {
    double* const f = front().ptr(1);
    const pos_t lf = ld;
    const std::int32_t* const rmap = bw.rmap.ptr(1);
    const std::int32_t* const cmap = bw.cmap.ptr(1);
    const std::int32_t* const idx = ah.idx.ptr(1);
    const double* const val = ah.val.ptr(1);
    const std::int32_t* const ptr = ah.ptr.ptr(p0 + 1);  // ptr[j] = ah.ptr(p0+j+1)
    double* col = f + pos_t(nc + npiv - 1) * lf;         // row q at col[q - 1]
    double* row = f + pos_t(nr + npiv - 1);              // column q at row[(q - 1) * lf]
    pos_t end = pos_t(ptr[0]) - 1;
    for (int j = 1; j <= npiv; ++j, col -= lf, --row) {
        const pos_t first = pos_t(ptr[j]) - 1;
        for (pos_t p = first; p < end; ++p) {
            // v-1 and -v-1 (= ~v) as unsigned indices: no sign extension.
            const std::int32_t v = idx[p];
            if (v > 0) {
                const pos_t q = rmap[std::uint32_t(v) - 1u];
                if (q <= 0) return assemble_arrowheads_reporting(p0, npiv, j, p);
                col[q - 1] += val[p];
            } else {
                const pos_t q = cmap[~std::uint32_t(v)];
                if (q <= 0) return assemble_arrowheads_reporting(p0, npiv, j, p);
                row[(q - 1) * lf] += val[p];
            }
        }
        end = first;
    }
}

// The same from pivot j's entry at p on, reporting the entries outside the
// front.  The builder lists a pivot's column part before its row part, so
// the entries are taken in runs of one sign, each run by a loop of its own
// with one map, one base and one stride (any order is still assembled
// right).
void BlockReplay::assemble_arrowheads_reporting(int p0, int npiv, int j0, pos_t p0_entry) {
    double* const f = front().ptr(1);
    const pos_t lf = ld;
    const std::int32_t* const rmap = bw.rmap.ptr(1);
    const std::int32_t* const cmap = bw.cmap.ptr(1);
    const std::int32_t* const idx = ah.idx.ptr(1);
    const double* const val = ah.val.ptr(1);
    const std::int32_t* const ptr = ah.ptr.ptr(1);
    for (int j = j0; j <= npiv; ++j) {
        const int k = p0 + j;
        double* col = f + (pos_t(cmap[k - 1]) - 1) * lf;  // row q at col[q - 1]
        double* row = f + (pos_t(rmap[k - 1]) - 1);       // column q at row[(q - 1) * lf]
        const pos_t end = pos_t(ptr[k - 1]) - 1;
        pos_t p = j == j0 ? p0_entry : pos_t(ptr[k]) - 1;
        while (p < end) {
            pos_t v = 0;
            for (; p < end; ++p) {
                v = idx[p];
                if (v <= 0) break;
                const pos_t q = rmap[v - 1];
                if (q <= 0) break;
                col[q - 1] += val[p];
            }
            if (p == end) break;
            if (v > 0) {
                report_invalid(codes::kMsgEntryNotInPattern, int(v), k, val[p]);
                ++p;
                continue;
            }
            for (; p < end; ++p) {
                v = -pos_t(idx[p]);
                if (v < 0) break;
                const pos_t q = cmap[v - 1];
                if (q <= 0) break;
                row[(q - 1) * lf] += val[p];
            }
            if (p < end && v >= 0) {
                report_invalid(codes::kMsgEntryNotInPattern, k, int(v), val[p]);
                ++p;
            }
        }
    }
}

}  // namespace
}  // namespace yb62
