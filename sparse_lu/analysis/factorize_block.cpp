// factorize_block: lays out one diagonal block as column records for the
// multifrontal kernel, at the bottom of the windows, and calls it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sparse_lu/analysis/analyse_factorize.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/kernel/multifrontal_factor.h"
#include "sparse_lu/workspace_needs.h"

namespace yb62 {
namespace {

// Writes the header of a column record with `len` entries whose
// values start at real workspace position `vpos`.
void write_record_header(IVec iw, int q, int len, int vpos) {
    iw(q) = len + kColumnRecordHeaderWords;
    iw(q + 1) = len;
    iw(q + 2) = vpos;
    iw(q + 3) = 0;
    iw(q + 4) = 0;
    iw(q + 5) = 0;
    iw(q + 6) = len;
    iw(q + 7) = 0;
    iw(q + 8) = 0;
}

// Whether a block is factorized along the caller's column preorder: always
// with ICNTL(9) = 1 or 3, by auto_column_order (column_preorder.cpp) with
// ICNTL(9) = 2 or 4.
bool use_column_order(const BlockTotals& totals, int n, std::int64_t max_len, std::int64_t total_len) {
    if (totals.order_choice == 1 || totals.order_choice == 3) return true;
    if (totals.order_choice == 2 || totals.order_choice == 4) return auto_column_order(n, max_len, total_len);
    return false;
}

}  // namespace

void Requirements::raise_int(IVec info, std::int64_t delta) {
    ireq += delta;
    const int v = clamp_int32(ireq);
    if (v > info(18)) info(18) = v;
    if (info(18) > info(19)) info(19) = info(18);
}

void Requirements::raise_real(IVec info, std::int64_t delta) {
    rreq += delta;
    const int v = clamp_int32(rreq);
    if (v > info(20)) info(20) = v;
    if (info(20) > info(21)) info(21) = info(20);
}

void factorize_block(const DiagonalBlock& block, const PreservedMatrix& pm, DriverWindows& win, Requirements& req,
                     BlockTotals& totals, const RoutineArrays& arrays) {
    const int n = block.n, k1 = block.k1;
    const bool whole = block.whole, preserve = pm.present;
    IVec col_rec = block.col_rec, col_perm = block.col_perm, row_perm = block.row_perm, rpos = block.rpos;
    RVec xw = win.xw;
    IVec iw = win.iw;
    int& istart = win.istart;
    int& xstart = win.xstart;
    int& nzoff = win.nzoff;
    CIVec icntl = arrays.icntl;
    IVec keep = arrays.keep, info = arrays.info;
    CRVec cntl = arrays.cntl;
    RVec rinfo = arrays.rinfo;
    // 1. Dense-column threshold and the number of dense columns.
    std::int64_t d = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n))) * keep(8);
    if (d < keep(7)) d = keep(7);
    if (d < 0) d = 0;
    const int dthresh = clamp_int32(d);
    // Original column at block position j of a preserved block.
    auto source_column = [&](int j) { return whole ? j : col_perm(j); };
    int nd = 0;
    std::int64_t max_len = 0, total_len = 0;
    // A preserved matrix's entries are counted here too, those of the block
    // (nz) and those outside (nzoff), so that a shortage reports the whole
    // need at once.
    int nz_preserved = 0;
    for (int j = 1; j <= n; ++j) {
        std::int64_t len = 0;
        if (!preserve) {
            len = col_rec(j + 1) - col_rec(j);
        } else {
            const int col = source_column(j);
            const int first = pm.colptr(col), end = pm.colptr(col + 1);
            int inside = end - first;
            if (!whole) {
                inside = 0;
                for (int p = first; p < end; ++p)
                    if (rpos(pm.rows(p)) >= k1) ++inside;
            }
            len = inside;
            nz_preserved += inside;
            nzoff += end - first - inside;
        }
        if (len > dthresh) ++nd;
        // Counted up to one past the threshold, as the preserved case counts.
        max_len = std::max(max_len, std::min<std::int64_t>(len, dthresh + 1LL));
        total_len += std::min<std::int64_t>(len, dthresh + 1LL);
    }

    // 2. The kernel's fixed work arrays at the bottom of the integer window
    // (with a column preorder one more array of n: the block's columns in
    // that order).
    const bool ordered = use_column_order(totals, n, max_len, total_len);
    const std::int64_t F_kernel = kernel_work_words(n, nd, whole);
    const std::int64_t F = F_kernel + (ordered ? n : 0);

    // 3. Column records at the bottom of the windows.
    int c1 = 1;
    int nz = 0;
    if (!preserve) {
        c1 = col_rec(1);
        nz = col_rec(n + 1) - c1;
        req.raise_int(info, F + column_record_words(n, 0));  // the row indices are counted as input
        if (c1 + F + column_record_words(n, nz) > istart) {
            totals.short_int = true;
            return;
        }
        // From the last column to the first, move each column's row indices
        // up to make room for the headers; the values stay in place.
        const int base = static_cast<int>(c1 + F);
        int next = col_rec(n + 1);
        for (int j = n; j >= 1; --j) {
            const int start = col_rec(j);
            const int len = next - start;
            const int q = base + kColumnRecordHeaderWords * (j - 1) + (start - c1);
            if (len > 0)
                std::memmove(iw.ptr(q + kColumnRecordHeaderWords), iw.ptr(start),
                             static_cast<std::size_t>(len) * sizeof(int));
            write_record_header(iw, q, len, start - c1 + 1);
            col_rec(j) = q - base + 1;
            next = start;
        }
    } else {
        nz = nz_preserved;
        req.raise_int(info, F + column_record_words(n, nz));
        req.raise_real(info, nz);
        if (1 + F + column_record_words(n, nz) > istart) totals.short_int = true;
        if (static_cast<std::int64_t>(nz) + 1 > xstart) totals.short_real = true;
        if (totals.short_int || totals.short_real) return;
        const int base = static_cast<int>(1 + F);
        int q = base;
        int v = 1;
        for (int j = 1; j <= n; ++j) {
            const int col = source_column(j);
            const int vstart = v;
            int len = 0;
            const int first = pm.colptr(col), end = pm.colptr(col + 1);
            IVec out = iw.from(q + kColumnRecordHeaderWords);  // out(t + 1): the t-th row index
            // A whole matrix: every entry, row indices as they are; a block:
            // its entries, row indices relative to it.
            if (whole) {
                len = end - first;
                for (int t = 0; t < len; ++t) {
                    out(t + 1) = pm.rows(first + t);
                    xw(v + t) = pm.values(first + t);
                }
                v += len;
            } else {
                for (int p = first; p < end; ++p) {
                    const int k = rpos(pm.rows(p));
                    if (k < k1) continue;
                    out(++len) = k - k1 + 1;
                    xw(v++) = pm.values(p);
                }
            }
            write_record_header(iw, q, len, vstart);
            col_rec(j) = q - base + 1;
            q += kColumnRecordHeaderWords + len;
        }
        totals.active_count += nz;
        totals.active_peak = std::max(totals.active_peak, totals.active_count);
    }

    // 4. The kernel, with its work arrays carved out of the F words.
    int w = c1;
    IVec prs = row_perm, pcs = col_perm;
    if (!whole) {
        prs = iw.slice(w, n);
        pcs = iw.slice(w + n, n);
        w += 2 * n;
    }
    IVec front_cols = iw.slice(w, n);
    IVec front_rows = iw.slice(w + n, n);
    IVec cand_rows = iw.slice(w + 2 * n, n);
    IVec degree_head = iw.slice(w + 3 * n, n);
    IVec pos_list = iw.slice(w + 4 * n, n);
    IVec rec_ptr = iw.slice(w + 5 * n, n + nd);
    IVec wcol = iw.slice(w + 6 * n + nd, n + nd);
    IVec wrow = iw.slice(w + 7 * n + 2 * nd, n + nd);
    IVec order_seq;
    if (ordered) {
        // The block's columns sorted by their place in the caller's preorder.
        order_seq = iw.slice(static_cast<int>(c1 + F_kernel), n);
        for (int j = 1; j <= n; ++j) order_seq(j) = j;
        IVec rank = totals.column_rank;
        std::sort(order_seq.ptr(1), order_seq.ptr(n + 1),
                  [&](int a, int b) { return rank(source_column(a)) < rank(source_column(b)); });
        totals.blocks_ordered += 1;
    }
    const int base = static_cast<int>(c1 + F);
    const int isize = istart - base;
    const int xsize = xstart - c1;
    const KernelBlock kernel_block{.n = n,
                                   .nz = nz,
                                   .col_rec = col_rec.slice(1, n),
                                   .ii = iw.slice(base, isize),
                                   .isize = isize,
                                   .xx = xw.slice(c1, xsize),
                                   .xsize = xsize,
                                   .col_perm = col_perm,
                                   .row_perm = row_perm,
                                   .compose = !whole,
                                   .nd = nd,
                                   .dthresh = dthresh,
                                   .column_order = order_seq};
    const KernelWork work{prs, pcs, front_cols, front_rows, cand_rows, degree_head, pos_list, rec_ptr, wcol, wrow};
    KernelCounts counts{.iuse = clamp_int32(req.ireq),
                        .xuse = clamp_int32(req.rreq),
                        .max_ucols = totals.max_ucols,
                        .max_lrows = totals.max_lrows,
                        .nlu_total = totals.nlu_total,
                        .active_peak = totals.active_peak,
                        .active_count = totals.active_count};
    multifrontal_factor(kernel_block, work, icntl, cntl, info, rinfo, counts);
    const int itail = counts.itail, xtail = counts.xtail;
    totals.max_ucols = counts.max_ucols;
    totals.max_lrows = counts.max_lrows;
    totals.nlu_total = counts.nlu_total;
    totals.active_peak = counts.active_peak;
    totals.active_count = counts.active_count;
    req.ireq = counts.iuse;
    req.rreq = counts.xuse;

    // 5. Window positions of the block's LU data.
    if (info(1) >= 0) {
        istart = base + itail - 1;
        xstart = c1 + xtail - 1;
        req.ireq -= F;
        iw(istart) = xstart;
    }
}

}  // namespace yb62
