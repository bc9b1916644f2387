// analyse_factorize: the whole analysis and factorization of a matrix in
// column form, inside the two windows that YB62AD hands over.
//
// The top of the integer window is reserved for what must survive: the
// permutations, the seven words of other data and, in block form, the block
// arrays and the off-diagonal row pointers.  The LU data of the blocks grows
// downward below it; the input matrix and all scratch data live at the
// bottom.  Blocks are processed from the last to the first, so that without
// a preserved copy each block's input entries are freed as its factors are
// stored.
#include "sparse_lu/analysis/analyse_factorize.h"

#include <algorithm>
#include <cmath>

#include "sparse_lu/analysis/btf.h"
#include "sparse_lu/analysis/store_off_diagonal.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/diagonal_blocks.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/workspace_needs.h"

namespace yb62 {

BlockFactors analyse_factorize(const DriverMatrix& a, RVec xw, IVec iw, Requirements& req,
                               const RoutineArrays& arrays) {
    const int n = a.n, ne_prime = a.ne_prime, ne_given = a.ne_given;
    IVec cp = a.cp;
    const PreservedMatrix& pm = a.pm;
    const bool preserve = pm.present;
    const int xl = static_cast<int>(xw.size()), il = static_cast<int>(iw.size());
    CIVec icntl = arrays.icntl;
    IVec info = arrays.info;
    RVec rinfo = arrays.rinfo;

    // 1. Driver state; most steps move the window positions.
    int ifree = preserve ? 1 : ne_prime + 1;
    int xfree = ifree;
    DriverWindows win{xw, iw, xl + 1, il, 0};
    int& xstart = win.xstart;
    int& istart = win.istart;
    int& nzoff = win.nzoff;
    int nblks = 1;
    SingletonPivots singletons;
    BlockTotals totals;
    if (a.column_rank.size() > 0 && icntl(9) >= 1 && icntl(9) <= 4) {
        totals.order_choice = icntl(9);
        totals.column_rank = a.column_rank;
    }
    totals.active_peak = clamp_int32(2LL * ne_given);
    totals.active_count = ne_prime;
    bool failed = false;  // lack of space: report it (step 12)

    const TrailingRegions top1 = trailing_regions(il, n, 1);
    IVec col_order, row_order;

    // 2. The permanent top.
    req.raise_int(info, permanent_top_words(n));
    if (top1.col_perm < ifree) {
        istart = clamp_int32(top1.col_perm);
        totals.short_int = true;
        failed = true;
    } else {
        col_order = iw.slice(top1.col_perm, n);
        row_order = iw.slice(top1.row_perm, n);
    }

    IVec bs;  // index range of blocks (block form)
    if (!failed && icntl(4) == 1) {
        // 3. Block triangular form.
        // Its work lies just below the top and the off-diagonal row pointers.
        const std::int64_t work_first = il + 1LL - (permanent_top_words(n) + btf_work_words(n));
        istart = clamp_int32(std::max<std::int64_t>(work_first, 0));
        req.raise_int(info, btf_work_words(n));
        int check_free = ifree;
        if (!preserve) {
            req.raise_int(info, ne_prime);
            req.raise_real(info, ne_prime);
            check_free = 2 * ne_prime + 1;
        }
        if (work_first < 1 || check_free > work_first) {
            totals.short_int = true;
            failed = true;
        }
        if (check_free > xl + 1) {
            totals.short_real = true;
            failed = true;
        }
        if (!failed) {
            const int w = istart;
            IVec w1 = iw.slice(w, n), w2 = iw.slice(w + n, n), w3 = iw.slice(w + 2 * n, n),
                 w4 = iw.slice(w + 3 * n, n), w5 = iw.slice(w + 4 * n, n + 1);
            const TrailingRegions topn = trailing_regions(il, n, 2);
            IVec off_ptr = iw.slice(topn.offdiag_rowptr, n + 1);
            const BtfMatrix m = preserve ? BtfMatrix{n, ne_prime, pm.colptr, pm.rows, pm.values, true}
                                         : BtfMatrix{n, ne_prime, cp, iw, xw, false};
            const BtfCounts counts = btf_preorder(m, {col_order, row_order, w1, w2, w3, w4, w5, off_ptr});
            nzoff = counts.nzoff;
            nblks = counts.nblks;
            if (!preserve) {
                req.ireq -= ne_prime;
                req.rreq -= ne_prime;
            }
            if (nblks == 1) {
                req.ireq -= btf_work_words(n);
                nzoff = 0;
            } else {
                const TrailingRegions top = trailing_regions(il, n, nblks);
                istart = static_cast<int>(top.block_ptr);
                req.ireq -= btf_scratch_words(n) - block_array_words(nblks);
                bs = iw.slice(top.block_range, nblks + 1);
            }
        }
    }

    if (!failed && nblks == 1) {
        // 4. The whole matrix as one block.
        istart = static_cast<int>(top1.col_perm);
        factorize_block({n, 1, cp, col_order, row_order, IVec(), true}, pm, win, req, totals, arrays);
        if (totals.short_int || totals.short_real) {
            failed = true;
        } else if (info(1) >= 0) {
            iw(istart) = 1;
        }
    } else if (!failed) {
        // 5. The blocks of the triangular form, from the last to the first.
        const TrailingRegions top = trailing_regions(il, n, nblks);
        IVec bp = iw.slice(top.block_ptr, nblks);
        IVec rpos;
        if (preserve) {
            // The off-diagonal row pointers are not needed before the end;
            // their place holds the inverse row permutation meanwhile.
            rpos = iw.slice(top.offdiag_rowptr, n);
            for (int k = 1; k <= n; ++k) rpos(row_order(k)) = k;
        }
        blocks_last_to_first(bs, nblks, [&](int b, int k1, int k2) {
            if (!preserve) cp(k2 + 1) = ifree;
            if (k1 == k2) {
                double pivot = 0.0;
                if (preserve) {
                    block_column_entries(pm.colptr, pm.rows, pm.values, col_order(k1), rpos, k1, k1, nzoff,
                                         [&](int, double v) { pivot = v; });
                    ifree = xfree = 1;
                } else if (cp(k1) != ifree) {
                    pivot = xw(cp(k1));
                    ifree = xfree = cp(k1);
                    req.ireq -= 1;
                    req.rreq -= 1;
                    totals.active_count -= 1;
                }
                pivot = singletons.take(pivot);
                if (xstart - 1 < xfree) {
                    // Every block still to come (this one included) needs
                    // at least one real word per pivot: ask for all of them,
                    // so that one retry gets past every remaining singleton.
                    totals.short_real = true;
                    req.raise_real(info, static_cast<std::int64_t>(bs(b + 1)) - bs(1));
                    failed = true;
                    return false;
                }
                xstart -= 1;
                xw(xstart) = pivot;
                req.raise_real(info, 1);
                totals.active_count += 1;
                totals.active_peak = std::max(totals.active_peak, totals.active_count);
                bp(b) = -xstart;
                return true;
            }
            const int block_start = preserve ? 1 : cp(k1);
            factorize_block({k2 - k1 + 1, k1, cp.from(k1), col_order.from(k1), row_order.from(k1), rpos, false}, pm,
                            win, req, totals, arrays);
            if (totals.short_int || totals.short_real) {
                failed = true;
                return false;
            }
            if (info(1) < 0) return false;
            ifree = xfree = block_start;
            bp(b) = istart;
            return true;
        });

        if (!failed && info(1) >= 0) {
            // 6. Block pointers relative to X0 and K4.
            for (int b = 1; b <= nblks; ++b) {
                if (bp(b) < 1) {
                    bp(b) = -bp(b) - xstart + 1;
                } else {
                    iw(bp(b)) = iw(bp(b)) - xstart + 1;
                    bp(b) = bp(b) - istart + 1;
                }
            }
            // 7. Room for the off-diagonal part, its inverse row permutation
            //    and, with all blocks singletons, the one-word LU pattern.
            const int rpos_at = ifree;
            ifree += n;
            const int extra = nblks == n ? 1 : 0;
            istart -= extra + nzoff;
            xstart -= nzoff;
            req.raise_int(info, static_cast<std::int64_t>(n) + extra + nzoff);
            req.raise_real(info, nzoff);
            totals.active_count += nzoff;
            totals.active_peak = std::max(totals.active_peak, totals.active_count);
            if (istart < ifree) {
                totals.short_int = true;
                failed = true;
            }
            if (xstart < xfree) {
                totals.short_real = true;
                failed = true;
            }
            if (!failed) {
                // 8. The off-diagonal part, row by row.
                IVec rp = iw.slice(top.offdiag_rowptr, n + 1);
                int invalid = 0;
                int stored = 0;
                if (preserve)
                    store_off_diagonal(cp, row_order, n, col_order, stored, rp, iw.slice(istart, nzoff),
                                       xw.slice(xstart, nzoff), iw.slice(rpos_at, n), icntl, pm.colptr, pm.rows,
                                       pm.values, true, nblks, bs, kWhoAnalyse, invalid);
                else
                    store_off_diagonal(cp, row_order, n, col_order, stored, rp, iw.slice(istart, nzoff),
                                       xw.slice(xstart, nzoff), iw.slice(rpos_at, n), icntl, rp, iw, xw, false,
                                       nblks, bs, kWhoAnalyse, invalid);
                // 9. The single LU word of an all-singleton matrix.
                if (extra) iw(istart + nzoff) = 0;
                // 10. The reservations of step 7 that are no longer needed.
                req.ireq -= n;
                if (!preserve) {
                    req.ireq -= nzoff;
                    req.rreq -= nzoff;
                }
            }
        }
    }

    // 12. Lack of space, found by the checks above or by the block layout.
    if (failed) {
        if (totals.short_int) record_status(kWhoAnalyse, info, icntl, codes::kIndexShort, info(19));
        if (totals.short_real) record_status(kWhoAnalyse, info, icntl, codes::kValueShort, info(21));
    }

    // 13. Statistics.
    info(4) = 0;
    info(5) = ne_prime;
    info(6) = ne_prime - nzoff;
    info(7) = nzoff;
    if (totals.order_choice != 0) info(28) = totals.blocks_ordered;
    write_block_statistics(kWhoAnalyse, n, nblks, nzoff, singletons, row_order, col_order, info(1) >= 0 && !failed,
                           icntl, info, rinfo);

    info(22) = clamp_int32(refactor_work_index_words(n, ne_given, ne_prime, preserve, totals.max_lrows,
                                                     totals.max_ucols, totals.nlu_total));
    // The refactorization keeps the off-diagonal part and the singleton
    // pivots at the top while it assembles the blocks below them, which
    // the factorization's running count does not see.
    info(23) = clamp_int32(static_cast<std::int64_t>(totals.active_peak) + nzoff + n);
    return {xstart, istart, nzoff, nblks};
}

}  // namespace yb62
