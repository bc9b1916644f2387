// The refactorization driver: new entries spread over the kept block
// triangular structure, singletons computed directly, every larger block
// handed to refactor_block, then the off-diagonal part, the relocation of
// the block pointers and the statistics.
//
// Integer area (iw), low to high while the blocks are refactorized:
//   arrowhead lists (and the off-diagonal column indices when the matrix is
//   not preserved) | work of the current block | ... | arrowhead pointers
// Real area (rw): arrowhead values (and off-diagonal values) at the low end,
// frontal matrices above them, new LU values stored from the top down.
// Without a preserved copy the input (column pointers and row indices, and
// the values) opens the areas and is overwritten by the arrowheads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sparse_lu/analysis/store_off_diagonal.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/diagonal_blocks.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/refactor.h"
#include "sparse_lu/workspace_needs.h"

namespace yb62 {
namespace {

struct Driver {
    const DriverInput& in;
    IVec index;
    const FactorLayout& L;
    CIVec icntl;
    IVec info;
    RVec rinfo;
    DriverResult res;

    int n, nz, nblks;
    CIVec colptr, rowind;  // the input's column form (see DriverInput::form_from)
    pos_t form_from = 0;
    IVec row_order, col_order, bptr, brange, orp, bs;
    std::int32_t one_block[2];
    pos_t ilen, rlen, iout;
    RealWork rw;

    int onz = 0, invalid_below = 0, invalid_block = 0;
    SingletonPivots singletons;
    pos_t na = 0;  // arrowhead entries built up front
    // A preserved matrix in several blocks: while no block's work reaches
    // the top N words of iw and no entry lies below the blocks, those words
    // (off_rows[k-1] for pivot row k; null once given up) count the
    // off-diagonal entries of each row as the blocks' columns are walked, so
    // that the off-diagonal part is stored by its filling pass alone.
    std::int32_t* off_rows = nullptr;
    // A preserved matrix of singletons only whose row sizes the conversion
    // counted: the off-diagonal part is placed while the singletons'
    // columns are walked (direct_cnt[k-1] the next slot of pivot row k, the
    // column indices and values at their final places), and kept when every
    // singleton met its diagonal entry and no entry lay below the blocks.
    std::int32_t* direct_cnt = nullptr;
    std::int32_t* direct_ci = nullptr;
    double* direct_cv = nullptr;
    int direct_diagonals = 0;
    bool direct_below = false;
    bool placed = false;  // DriverInput::placed_singletons
    // A preserved matrix in several blocks, while no block's work reaches
    // the top `reserved` words of iw and no entry lies below the blocks:
    // the off-diagonal part placed as the columns are walked (RowPlacement,
    // rows sized by the row pointers the last call left, read before the
    // row positions take their place), the column positions where they
    // stay, the values gathered at the end.
    bool placing = false;
    RowPlacement rows_placed;
    pos_t reserved = 0, kept_onz = 0;
    // Words at the top of iw that the blocks' work must leave alone for
    // off_rows (N, or, with the column form at the top, from it up).
    pos_t off_top = 0;

    Driver(const DriverInput& in_, IVec index_, const FactorLayout& L_, CIVec icntl_, IVec info_, RVec rinfo_)
        : in(in_), index(index_), L(L_), icntl(icntl_), info(info_), rinfo(rinfo_) {
        n = in.n;
        nz = in.nz;
        colptr = in.colptr;
        rowind = in.rowind;
        form_from = in.form_from;
        nblks = L.nblks;
        const TrailingRegions& t = L.top;
        row_order = index.slice(t.row_perm, n);
        col_order = index.slice(t.col_perm, n);
        one_block[0] = 1;
        one_block[1] = n + 1;
        if (nblks > 1) {
            bptr = index.slice(t.block_ptr, nblks);
            brange = index.slice(t.block_range, pos_t(nblks) + 1);
            orp = index.slice(t.offdiag_rowptr, pos_t(n) + 1);
            bs = brange;
        } else {
            bs = IVec(one_block, 2);
        }
        ilen = in.iw.size();
        rlen = in.rw.size();
        iout = in.lindex - ilen;
        rw.x = in.rw;
        rw.tail = rlen + 1;
        rw.outside = in.lvalue - rlen;
        rw.lvalue = in.lvalue;
    }

    // The integer area must hold `words` words (counted from its start).
    bool need_int(pos_t words) {
        const pos_t req = iout + words;
        res.ineed = std::max(res.ineed, req);
        info(18) = std::max(info(18), cap_int32(req));
        if (words <= ilen) return true;
        record_status(kWhoRefactor, info, icntl, codes::kIndexShort, info(18));
        return false;
    }
    // The real area must hold `words` words besides the LU values stored.
    bool need_real(pos_t words) {
        const pos_t req = rw.outside + words + (rlen - rw.tail + 1);
        info(21) = std::max(info(21), cap_int32(req));
        if (words <= rw.tail - 1) {
            info(20) = std::max(info(20), cap_int32(req));
            return true;
        }
        record_status(kWhoRefactor, info, icntl, codes::kValueShort, info(21));
        return false;
    }

    // Per-entry messages come from the usual passes alone.
    // The real-space requirement of `count` singleton pivots about to be
    // stored one below the other from rw.tail: that of the last, taken once
    // (the caller has made sure that they fit).
    void need_real_for_singletons(pos_t count) {
        const pos_t tail = rw.tail;
        rw.tail = tail - (count - 1);
        need_real(rw.head);
        rw.tail = tail;
    }

    void row_positions(IVec pos) {
        for (int i = 1; i <= n; ++i) pos(row_order(i)) = i;
    }

    // arrowheads_up_front for a consumed matrix in several blocks with N
    // words to spare: the lists first, then the off-diagonal part after
    // them, its row counts taken (in the N words below the top ones) while
    // the lists are counted.
    bool counted_arrowheads_up_front(Arrowheads& ah, IVec pos, pos_t top, pos_t& ilow, pos_t& rlow) {
        const IVec counts = in.iw.slice(ilen - top - n + 1, n);
        std::fill(counts.ptr(1), counts.ptr(pos_t(n) + 1), 0);
        row_positions(pos);
        ah.idx = in.iw.from(ilow);
        ah.val = in.rw.from(rlow);
        OutsideEntries outside{counts.ptr(1)};
        outside.stored_after = true;
        pos_t above = 0;
        const pos_t capacity = std::min(ilen - top - ilow + 1, rlen - rlow + 1);
        const bool built = build_arrowheads(1, nblks, bs, colptr, rowind, in.values, pos, col_order, false, ah,
                                            capacity, na, &above, nullptr, &outside);
        onz = static_cast<int>(above);
        invalid_below = static_cast<int>(outside.below);
        if (!built) {
            need_int(ilow - 1 + onz + na + top);
            return false;
        }
        int stored = 0;
        store_counted_off_diagonal(counts, counts, pos, n, col_order, stored, orp, in.iw.from(ilow + na),
                                   in.rw.from(rlow + na), colptr, rowind, in.values, nblks, brange);
        // The lists to the front, the off-diagonal part after them.
        std::memmove(in.iw.ptr(1), in.iw.ptr(ilow), sizeof(std::int32_t) * na);
        std::memmove(in.rw.ptr(1), in.rw.ptr(rlow), sizeof(double) * na);
        if (onz > 0) {
            std::memmove(in.iw.ptr(na + 1), in.iw.ptr(ilow + na), sizeof(std::int32_t) * onz);
            std::memmove(in.rw.ptr(na + 1), in.rw.ptr(rlow + na), sizeof(double) * onz);
        }
        ah.idx = in.iw.from(1);
        ah.val = in.rw.from(1);
        ilow = na + onz + 1;
        rlow = na + onz + 1;
        return true;
    }

    // Arrowheads of all blocks at once (one block, or a matrix that is not
    // preserved).  Leaves the lists at iw/rw(ilow..) and the pointers at the
    // top of iw; returns the first free words.
    bool arrowheads_up_front(Arrowheads& ah, pos_t& ilow, pos_t& rlow) {
        const pos_t top = arrowhead_top_words(n);
        ilow = in.preserve ? 1 : in.input_words + 1;
        rlow = in.preserve ? 1 : pos_t(nz) + 1;
        const pos_t ci_at = ilow, cv_at = rlow;  // the off-diagonal part, when built here
        if (!need_int(ilow - 1 + pos_t(nz) + top)) return false;
        if (!need_real(rlow - 1 + pos_t(nz))) return false;
        IVec pos = in.iw.slice(ilen - 2 * pos_t(n), n);
        ah.ptr = in.iw.slice(ilen - n, pos_t(n) + 1);
        if (nblks > 1) {
            if (!per_entry_messages(icntl) && ilow - 1 + pos_t(nz) + top + n <= ilen)
                return counted_arrowheads_up_front(ah, pos, top, ilow, rlow);
            // Not preserved here: the off-diagonal part goes first, just
            // above the input; its counters are the arrowhead pointers.
            store_off_diagonal(ah.ptr, row_order, n, col_order, onz, orp, in.iw.from(ci_at), in.rw.from(cv_at), pos,
                               icntl, colptr, rowind, in.values, true, nblks, brange, kWhoRefactor, invalid_below);
            ilow += onz;
            rlow += onz;
        } else if (!in.lists_built) {
            row_positions(pos);
        }
        ah.idx = in.iw.from(ilow);
        ah.val = in.rw.from(rlow);
        const pos_t capacity = std::min(ilen - top - ilow + 1, rlen - rlow + 1);
        if (in.lists_built) {
            // Filled by the conversion, as the builder fills them.
            na = nz;
            if (na > capacity) {
                need_int(ilow - 1 + na + top);
                return false;
            }
        } else if (!build_arrowheads(1, nblks, bs, colptr, rowind, in.values, pos, col_order, false, ah, capacity, na,
                                     nullptr, nblks == 1 ? in.list_count : nullptr)) {
            need_int(ilow - 1 + na + top);
            return false;
        }
        if (!in.preserve) {
            // The input is consumed: lists to the front, then the
            // off-diagonal part after them.
            std::memmove(in.iw.ptr(1), in.iw.ptr(ilow), sizeof(std::int32_t) * na);
            std::memmove(in.rw.ptr(1), in.rw.ptr(rlow), sizeof(double) * na);
            if (onz > 0) {
                std::memmove(in.iw.ptr(na + 1), in.iw.ptr(ci_at), sizeof(std::int32_t) * onz);
                std::memmove(in.rw.ptr(na + 1), in.rw.ptr(cv_at), sizeof(double) * onz);
            }
            ah.idx = in.iw.from(1);
            ah.val = in.rw.from(1);
            ilow = na + onz + 1;
            rlow = na + onz + 1;
        } else {
            ilow += na;
            rlow += na;
        }
        return true;
    }

    // The arrowheads of block b (pivots k1..k2) of a preserved matrix at
    // the low ends of the areas: pointers iw(1..nb+1), lists from iw(nb+2)
    // and rw(1).  The builder's own count sizes them, and the entries of
    // earlier blocks' rows in these columns join the off-diagonal count.
    bool preserved_block_arrowheads(int b, int k1, int k2, IVec pos, pos_t& count) {
        const pos_t nb = k2 - k1 + 1, lists = nb + 2;
        const Arrowheads bah{in.iw.slice(1, nb + 1), in.iw.from(lists), in.rw.from(1)};
        if (lists - 1 > ilen) {
            // Not even the pointers fit: the requirement from a plain count.
            pos_t entries = 0;
            for (int j = k1; j <= k2; ++j)
                block_column_entries(colptr, rowind, in.values, col_order(j), pos, k1, k2, onz,
                                     [&](int, double) { ++entries; });
            need_int(lists - 1 + entries);
            return false;
        }
        if (lists - 1 > ilen - off_top) off_rows = nullptr;  // the pointers alone reach the counts
        if (lists - 1 > ilen - reserved) placing = false;
        const pos_t capacity = std::min(ilen - lists + 1, rw.tail - 1);
        pos_t above = 0;
        OutsideEntries outside{off_rows};
        if (placing) outside.place = &rows_placed;
        build_arrowheads(b, b, bs, colptr, rowind, in.values, pos, col_order, true, bah, capacity, count, &above,
                         nullptr, off_rows || placing ? &outside : nullptr);
        onz += static_cast<int>(above);
        if (off_rows || placing) {
            // The lists and the block's work must stay clear of the counts
            // (of the placement).
            BlockHeader hdr(index, L.block_header(bptr(b)));
            const pos_t words = block_work_words(nb, hdr.num_elements(), hdr.max_lrows(), hdr.max_ucols());
            if (outside.below > 0 || lists - 1 + count + words > ilen - off_top) off_rows = nullptr;
            if (outside.below > 0 || rows_placed.failed || lists - 1 + count + words > ilen - reserved) placing = false;
        }
        if (!need_int(lists - 1 + count)) return false;
        rw.head = 1;
        return need_real(count);
    }

    // Starts the direct placement (see direct_cnt) when there is room: the
    // slot counters in iw(1..N) (the row sizes lie above them), the column
    // indices at the top of iw and the values below the singletons' pivots,
    // each with one word to spare below it (a row whose diagonal entry is
    // missing receives one entry more than counted).  The sizes assume that
    // every singleton has its diagonal entry; an empty row stops it.
    bool start_direct_rows() {
        const pos_t nzoff = pos_t(nz) - n;
        if (off_diagonal_work_words(n) + 1 + nzoff > ilen || rlen - n - nzoff < 1) return false;
        if (in.row_count - in.iw.ptr(1) < n) return false;
        std::int32_t* const cnt = in.iw.ptr(1);
        std::int32_t s = 1;
        for (int k = 1; k <= n; ++k) {
            const std::int32_t size = in.row_count[row_order(k) - 1];
            if (size == 0) return false;
            s += size - 1;
            cnt[k - 1] = s;
        }
        direct_cnt = cnt;
        direct_ci = in.iw.ptr(ilen - nzoff + 1);
        direct_cv = in.rw.ptr(rlen + 1 - n - nzoff);
        return true;
    }

    // Starts the placement (see placing) when the row pointers the last
    // call left are consistent (from 1, all within 1..their last) and the
    // row bounds, the slots' value positions and the column positions fit
    // at the top of iw, in that order upward.
    // With the column form at the top of iw (form_from), the row bounds and
    // the value positions go below iw instead, in the column form's usual
    // place, and the column positions (the size the form was placed for)
    // above the form.
    bool start_placed_rows() {
        const std::int32_t* const o = orp.ptr(1);
        const pos_t count = pos_t(o[n]) - 1;
        if (o[0] != 1 || count < 0 || count > nz) return false;
        const pos_t words = 2 * pos_t(n) + 2 * count;
        std::int32_t* bounds = nullptr;
        std::int32_t* src = nullptr;
        if (form_from > 0) {
            if (count != ilen - form_last() || 2 * pos_t(n) + count > in.ibase) return false;
            bounds = index.ptr(1);
            src = index.ptr(2 * pos_t(n) + 1);
            reserved = ilen - form_from + 1;
        } else {
            if (words > ilen) return false;
            bounds = in.iw.ptr(ilen - words + 1);
            src = in.iw.ptr(ilen - 2 * count + 1);
            reserved = words;
        }
        if (!interleave_row_bounds(o, bounds, n, static_cast<std::int32_t>(count + 1))) return false;
        rows_placed = RowPlacement{bounds, in.iw.ptr(ilen - count + 1), src};
        kept_onz = count;
        return true;
    }

    // The last word in iw of a column form at the top (form_from).
    pos_t form_last() const { return form_from + n + nz; }

    // The column form from the top of iw to its usual place below iw, whose
    // words the counts or the placement lose.
    void lower_form() {
        const pos_t words = pos_t(n) + 1 + nz;
        std::memmove(index.ptr(1), in.iw.ptr(form_from), sizeof(std::int32_t) * words);
        colptr = index.slice(1, pos_t(n) + 1);
        rowind = index.slice(pos_t(n) + 2, nz);
        form_from = 0;
        off_rows = nullptr;
        placing = false;
        off_top = n;
    }

    // Whether every larger block's lists and work stay below a column form
    // at the top of iw, and the off-diagonal part's work too: the block's
    // entries taken as all of its columns'.
    bool blocks_clear_of_form() const {
        if (2 * pos_t(n) + 1 > form_from - 1) return false;
        const std::int32_t* const cp = colptr.ptr(1);
        for (int b = 1; b <= nblks; ++b) {
            const pos_t k1 = bs(b), nb = bs(b + 1) - k1;
            if (nb == 1) continue;
            pos_t entries = 0;
            for (pos_t k = k1; k < k1 + nb; ++k) {
                const pos_t c = col_order(k);
                entries += cp[c] - cp[c - 1];
            }
            BlockHeader hdr(index, L.block_header(bptr(b)));
            const pos_t words = block_work_words(nb, hdr.num_elements(), hdr.max_lrows(), hdr.max_ucols());
            if (nb + 1 + entries + words > form_from - 1) return false;
        }
        return true;
    }

    // The entry of singleton k of a preserved matrix summed into d (0 when
    // absent), its column's entries in earlier blocks' rows counted.  With
    // Direct those entries go straight to their place in the off-diagonal
    // part, and the diagonal entries met and any entry below the blocks
    // are noted for the check that the placement holds.
    template <bool Direct>
    void preserved_singleton(int k, CIVec pos, double& d) {
        const std::int64_t c = col_order(k);
        const std::int32_t* const ps = pos.ptr(1);
        const std::int32_t* const ri = rowind.ptr(1);
        const double* const v = in.values.ptr(1);
        const std::int64_t end = colptr(c + 1) - 1;
        for (std::int64_t p = colptr(c) - 1; p < end; ++p) {
            const std::int32_t r = ps[ri[p] - 1];
            if (r < k) {
                ++onz;
                if constexpr (Direct) {
                    const std::int64_t slot = --direct_cnt[r - 1];
                    direct_ci[slot - 1] = k;
                    direct_cv[slot - 1] = v[p];
                } else if (placing) {
                    if (!put_row_entry(rows_placed.bounds, rows_placed.ci, rows_placed.src, r, k, p))
                        rows_placed.failed = true;
                } else if (off_rows) {
                    ++off_rows[r - 1];
                }
            } else if (r == k) {
                d += v[p];
                if constexpr (Direct) ++direct_diagonals;
            } else if constexpr (Direct) {
                direct_below = true;
            } else {
                off_rows = nullptr;  // below the blocks: the usual passes count it
                placing = false;
            }
        }
    }

    // The singleton blocks first..last of a preserved matrix, all of whose
    // pivots fit, from the last to the first as preserved_singleton and
    // singleton would take them, in one loop with the state in locals (the
    // stores through the pointers may alias the members).
    void preserved_singleton_run(int first, int last, CIVec pos) {
        const std::int32_t* const ps = pos.ptr(1);
        const std::int32_t* const cp = colptr.ptr(1);
        const std::int32_t* const ri = rowind.ptr(1);
        const double* const v = in.values.ptr(1);
        const std::int32_t* const co = col_order.ptr(1);
        const std::int32_t* const b1 = bs.ptr(1);
        std::int32_t* const bp = bptr.ptr(1);
        double* const x = rw.x.ptr(1);  // x[t-1] = rw.x(t)
        std::int32_t* const rows = off_rows;
        std::int32_t* const bounds = placing ? rows_placed.bounds : nullptr;
        std::int32_t* const ci = rows_placed.ci;
        std::int32_t* const src = rows_placed.src;
        pos_t tail = rw.tail;
        SingletonPivots taken;  // a local, so that it stays in registers
        int above = 0;
        bool below = false, fits = true;
        for (int c = last; c >= first; --c) {
            const std::int32_t k = b1[c - 1];
            const std::int64_t col = co[k - 1];
            const std::int64_t end = cp[col] - 1;
            double d = 0.0;
            for (std::int64_t p = cp[col - 1] - 1; p < end; ++p) {
                const std::int32_t r = ps[ri[p] - 1];
                if (r < k) {
                    ++above;
                    if (bounds)
                        fits &= put_row_entry(bounds, ci, src, r, k, p);
                    else if (rows)
                        ++rows[r - 1];
                } else if (r == k) {
                    d += v[p];
                } else {
                    below = true;
                }
            }
            --tail;
            x[tail - 1] = taken.take(d);
            bp[c - 1] = static_cast<std::int32_t>(-tail);
        }
        rw.tail = tail;
        onz += above;
        singletons.count += taken.count;
        singletons.nonzero += taken.nonzero;
        if (below) {
            off_rows = nullptr;  // below the blocks: the usual passes count it
            placing = false;
        }
        if (!fits) rows_placed.failed = true;
    }

    // Refactorizes the block of order nb at pivots k1.. whose header is at
    // INDEX(h), with its work from iw(ilow) up to iw(ihigh).
    bool block(int nb, pos_t k1, pos_t h, const Arrowheads& ah, pos_t entries, pos_t ilow, pos_t ihigh,
               pos_t rlow) {
        BlockHeader hdr(index, h);
        const pos_t words = block_work_words(nb, hdr.num_elements(), hdr.max_lrows(), hdr.max_ucols());
        if (!need_int(ilow - 1 + words + (ilen - ihigh))) return false;
        const BlockWork bw =
            carve_block_work(in.iw.slice(ilow, words), nb, hdr.num_elements(), hdr.max_lrows(), hdr.max_ucols());
        rw.base_used = rlow - 1;
        rw.head = rlow;
        const BlockNumbering num{row_order, col_order, k1};
        refactor_block(nb, entries, ah, index, h, rw, bw, num, icntl, info, rinfo, invalid_block, in.stability);
        return info(1) >= 0;
    }

    // Stores a singleton pivot one word below the LU values; its pointer is
    // the negative position until the relocation.
    bool singleton(int b, double d) {
        d = singletons.take(d);
        if (!need_real(rw.head)) return false;  // the low end in use plus this word
        rw.tail -= 1;
        rw.x(rw.tail) = d;
        bptr(b) = static_cast<std::int32_t>(-rw.tail);
        return true;
    }

    bool run_blocks() {
        if (in.placed_singletons) {
            // The conversion placed everything where the direct placement
            // below would: the same requirement for the pivots.
            rw.head = 1;
            need_real_for_singletons(n);
            rw.tail -= n;
            singletons = *in.placed_singletons;
            onz = nz - n;
            placed = true;
            return true;
        }
        Arrowheads ah;
        pos_t ilow = 1, rlow = 1;
        const bool up_front = nblks == 1 || !in.preserve;
        if (up_front && !arrowheads_up_front(ah, ilow, rlow)) return false;

        if (nblks == 1) {
            if (!block(n, 1, L.k4, ah, na, ilow, ilen - n - 1, rlow)) return false;
            BlockHeader(index, L.k4).value_base() = 1;
            return true;
        }

        IVec pos;
        if (in.preserve) {
            pos = orp.slice(1, n);
            off_top = n;
            if (form_from > 0) {
                if (blocks_clear_of_form())
                    off_top = ilen - form_from + 1;
                else
                    lower_form();
            }
            if (!per_entry_messages(icntl)) {
                if (in.row_count && nblks == n && start_direct_rows()) {
                    // placed while the singletons are walked
                } else if (start_placed_rows()) {
                    placing = true;
                } else if (form_from > 0) {
                    off_rows = index.ptr(1);  // below iw, in the column form's usual place
                    std::fill(off_rows, off_rows + n, 0);
                } else if (ilen >= n) {
                    off_rows = in.iw.ptr(ilen - n + 1);
                    std::fill(off_rows, off_rows + n, 0);
                }
            }
            row_positions(pos);  // over the row pointers, which the placement has read
        } else {
            pos = in.iw.slice(ilen - 2 * pos_t(n), n);
        }
        // Blocks from the last to the first, each run of singletons at
        // once: when all of its pivots fit, the requirement is that of the
        // last one (the largest) and is taken once.
        auto singleton_value = [&](int k) {
            double d = 0.0;
            if (in.preserve)
                preserved_singleton<false>(k, pos, d);
            else
                for (std::int32_t p = ah.ptr(k + 1); p < ah.ptr(k); ++p) d += ah.val(p);
            return d;
        };
        if (direct_cnt) {
            // Singletons only, all of which fit (start_direct_rows): the
            // pivots' pointers are final at once (place_results), relative
            // to the lowest, that of the first singleton.
            rw.head = 1;
            need_real_for_singletons(n);
            const pos_t top = rw.tail - n;
            for (int k = n; k >= 1; --k) {
                double d = 0.0;
                preserved_singleton<true>(k, pos, d);
                rw.tail -= 1;
                rw.x(rw.tail) = singletons.take(d);
                bptr(k) = static_cast<std::int32_t>(rw.tail + 1 - top);
            }
            return true;
        }
        for (int b = nblks; b >= 1;) {
            const int k1 = bs(b), k2 = bs(b + 1) - 1;
            const int nb = k2 - k1 + 1;
            if (nb == 1) {
                int first = b;
                while (first > 1 && bs(first) - bs(first - 1) == 1) --first;
                const pos_t run = b - first + 1;
                rw.head = in.preserve ? 1 : rlow;
                if (rw.head <= rw.tail - run) {
                    need_real_for_singletons(run);
                    if (in.preserve) {
                        preserved_singleton_run(first, b, pos);
                    } else {
                        for (int c = b; c >= first; --c) {
                            const double d = singletons.take(singleton_value(bs(c)));
                            rw.tail -= 1;
                            rw.x(rw.tail) = d;
                            bptr(c) = static_cast<std::int32_t>(-rw.tail);
                        }
                    }
                } else {
                    for (int c = b; c >= first; --c)
                        if (!singleton(c, singleton_value(bs(c)))) return false;
                }
                b = first - 1;
                continue;
            }
            const pos_t h = L.block_header(bptr(b));
            if (in.preserve) {
                pos_t count = 0;
                if (!preserved_block_arrowheads(b, k1, k2, pos, count)) return false;
                const Arrowheads bah{in.iw.slice(1, pos_t(nb) + 1), in.iw.from(pos_t(nb) + 2), in.rw.from(1)};
                if (!block(nb, k1, h, bah, count, pos_t(nb) + 2 + count, ilen, count + 1)) return false;
            } else {
                const Arrowheads bah{ah.ptr.from(k1), ah.idx, ah.val};
                const pos_t entries = pos_t(ah.ptr(k1)) - ah.ptr(k2 + 1);
                if (!block(nb, k1, h, bah, entries, ilow, ilen - n - 1, rlow)) return false;
            }
            BlockHeader(index, h).value_base() = static_cast<std::int32_t>(rw.tail);
            --b;
        }
        return true;
    }

    // Pointers relative to the lowest LU value, the off-diagonal part just
    // below the LU data.
    bool place_results() {
        const pos_t top = rw.tail;
        if (nblks > 1) {
            for (int b = 1; b <= nblks && !direct_cnt && !placed; ++b) {
                if (bs(b + 1) - bs(b) == 1) {
                    bptr(b) = static_cast<std::int32_t>(1 - top - pos_t(bptr(b)));
                } else {
                    BlockHeader hdr(index, L.block_header(bptr(b)));
                    hdr.value_base() = static_cast<std::int32_t>(hdr.value_base() + 1 - top);
                }
            }
            if (in.preserve) {
                if (!need_int(off_diagonal_work_words(n) + onz)) return false;
                rw.head = 1;
                if (!need_real(onz)) return false;
                if (form_from > 0 && onz > ilen - form_last()) lower_form();  // the column indices reach it
                int stored = 0;
                if (placed) {
                    stored = onz;
                } else if (placing && !rows_placed.failed && onz == kept_onz) {
                    // Every row exactly as sized: the row pointers back in
                    // place of the positions, the values gathered.
                    const std::int32_t* const bounds = rows_placed.bounds;
                    for (int k = 1; k <= n; ++k) orp(k) = bounds[2 * k - 1];
                    const std::int32_t* const src = rows_placed.src;
                    const double* const v = in.values.ptr(1);
                    double* const cv = in.rw.ptr(top - onz);
                    for (int q = 0; q < onz; ++q) cv[q] = v[src[q]];
                    stored = onz;
                    invalid_below = 0;
                } else if (direct_cnt && direct_diagonals == n && !direct_below) {
                    // Placed: the row pointers from the slot counters.
                    for (int k = 1; k <= n; ++k) orp(k) = direct_cnt[k - 1];
                    orp(pos_t(n) + 1) = onz + 1;
                    stored = onz;
                    invalid_below = 0;
                } else if (off_rows) {
                    // The slot counters clear of the column indices stored at the top.
                    store_counted_off_diagonal(CIVec(off_rows, n), in.iw.slice(1, n), orp.slice(1, n), n, col_order,
                                               stored, orp, in.iw.slice(ilen - onz + 1, onz),
                                               in.rw.slice(top - onz, onz), colptr, rowind, in.values, nblks, brange);
                    invalid_below = 0;
                } else {
                    store_off_diagonal(in.iw.slice(1, pos_t(n) + 1), row_order, n, col_order, stored, orp,
                                       in.iw.slice(ilen - onz + 1, onz), in.rw.slice(top - onz, onz),
                                       in.iw.slice(pos_t(n) + 2, n), icntl, colptr, rowind, in.values, true, nblks,
                                       brange, kWhoRefactor, invalid_below);
                }
                onz = stored;
            } else if (onz > 0) {
                std::memmove(in.iw.ptr(ilen - onz + 1), in.iw.ptr(na + 1), sizeof(std::int32_t) * onz);
                std::memmove(in.rw.ptr(top - onz), in.rw.ptr(na + 1), sizeof(double) * onz);
            }
        }
        res.onz = onz;
        res.form = form_from > 0 ? in.ibase + form_from : 0;
        res.istart = in.ibase + ilen - onz + 1;
        res.xstart = in.rbase + top - onz;
        return true;
    }

    // Removes the assembly marks (negated row and column indices) from the
    // element records of every block.
    void restore_signs() {
        auto block_signs = [&](pos_t h) {
            BlockHeader hdr(index, h);
            const int nlu = hdr.num_elements();
            for (int e = 1; e <= nlu; ++e) {
                // The row list and the column list are contiguous.
                const LuElement el(index, hdr.element_position(e));
                const pos_t len = pos_t(el.nrows_l()) + el.ncols_u();
                if (len > 0) clear_signs(index.ptr(el.rows_first()), len);
            }
        };
        if (nblks == 1) {
            block_signs(L.k4);
            return;
        }
        if (nblks == n) return;  // singletons only
        for (int b = 1; b <= nblks; ++b)
            if (bs(b + 1) - bs(b) > 1) block_signs(L.block_header(bptr(b)));
    }

    void statistics() {
        info(4) = cap_int32(pos_t(invalid_below) + invalid_block);
        info(7) = onz;
        info(6) = cap_int32(pos_t(nz) - onz - info(4));
        info(5) = cap_int32(pos_t(onz) + info(6));
        info(23) = std::max(info(23), info(21));
        const int invalid = info(4);
        if (invalid > 0) record_status(kWhoRefactor, info, icntl, codes::kWarnInvalidEntries, -invalid);
        write_block_statistics(kWhoRefactor, n, nblks, onz, singletons, row_order, col_order, true, icntl, info, rinfo);
    }
};

}  // namespace

bool interleave_row_bounds(const std::int32_t* orp, std::int32_t* bounds, pos_t n, std::int32_t limit) {
    // x in 1..limit exactly when (x - 1) | (limit - x) has its sign bit clear.
    const std::uint32_t ul = std::uint32_t(limit);
    std::uint32_t outside = (std::uint32_t(orp[n]) - 1u) | (ul - std::uint32_t(orp[n]));
    pos_t j = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1), top = _mm_set1_epi32(limit);
    __m128i acc = _mm_setzero_si128();
    for (; j + 4 <= n; j += 4) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(orp + j));
        const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(orp + j + 1));
        acc = _mm_or_si128(acc, _mm_or_si128(_mm_sub_epi32(first, one), _mm_sub_epi32(top, first)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bounds + 2 * j), _mm_unpacklo_epi32(end, first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bounds + 2 * j + 4), _mm_unpackhi_epi32(end, first));
    }
    acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0xB1));
    outside |= std::uint32_t(_mm_cvtsi128_si32(acc));
#endif
    for (; j < n; ++j) {
        outside |= (std::uint32_t(orp[j]) - 1u) | (ul - std::uint32_t(orp[j]));
        bounds[2 * j] = orp[j + 1];
        bounds[2 * j + 1] = orp[j];
    }
    return (outside & 0x80000000u) == 0;
}

// One pass over the columns in pivot order, the marks (the conversion's
// counters, positive on entry) set to -c in column c.
bool place_singletons(void* placement, const DistributedForm& f) {
    SingletonPlacement& s = *static_cast<SingletonPlacement*>(placement);
    const pos_t n = s.col_order.size();
    const pos_t onz = pos_t(f.m) - n;
    const std::int32_t* const orp = s.offdiag_rows.ptr(1);  // orp[k-1] = first slot of row k
    if (f.m != s.expected || onz < 0 || orp[0] != 1 || orp[n] != onz + 1 || f.values != f.temp_values) return false;
    const std::int32_t* const co = s.col_order.ptr(1);
    const std::int32_t* const pos = s.pos;
    // bounds[2(k-1)]: one past the next slot of row k, from the row's end
    // down; bounds[2k-1]: its first slot.
    std::int32_t* const bounds = s.next;
    if (!interleave_row_bounds(orp, bounds, n, static_cast<std::int32_t>(onz + 1))) return false;
    std::int32_t* const mark = f.marks;
    const std::int32_t* const fp = f.ptr;
    std::int32_t* const ci = s.ci;
    double* const cv = s.cv;
    double* const pivots = s.pivots;
    pos_t diagonals = 0, zeros = 0;
    for (pos_t k = n; k >= 1; --k) {
        const std::int32_t c = co[k - 1];
        const std::int32_t seen = -c;
        const std::int32_t* r = f.rows + (fp[c - 1] - 1);
        const std::int32_t* const end = f.rows + (fp[c] - 1);
        const double* v = f.values + (fp[c - 1] - 1);  // distributed to their place already (temp_values)
        double d = 0.0;
        for (; r < end; ++r, ++v) {
            const pos_t row = *r - 1;
            if (mark[row] == seen) return false;  // a repeat
            mark[row] = seen;
            const pos_t i = pos[row];
            if (i < k) {
                std::int32_t* const b = bounds + 2 * (i - 1);
                const std::int32_t slot = b[0] - 1;
                if (slot < b[1]) return false;  // more than the row was sized for
                b[0] = slot;
                ci[slot - 1] = static_cast<std::int32_t>(k);
                cv[slot - 1] = *v;
            } else if (i == k) {
                d += *v;
                ++diagonals;
            } else {
                return false;  // below the blocks
            }
        }
        // A zero pivot is stored as 1 (SingletonPivots).
        if (d == 0.0) {
            pivots[k - 1] = 1.0;
            ++zeros;
        } else {
            pivots[k - 1] = d;
        }
    }
    // No row took more than it was sized for, and with N diagonal entries
    // (one per column, as nothing repeats) the NE - N others filled them all.
    if (diagonals != n) return false;
    std::int32_t* const bp = s.block_ptr.ptr(1);
    pos_t k = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(4);
    for (__m128i at = _mm_setr_epi32(1, 2, 3, 4); k + 4 <= n; k += 4, at = _mm_add_epi32(at, four))
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bp + k), at);
#endif
    for (; k < n; ++k) bp[k] = static_cast<std::int32_t>(k + 1);
    const int nonzero = static_cast<int>(n - zeros);
    s.taken.count = static_cast<int>(n);
    s.taken.nonzero = nonzero;
    s.placed = true;
    return true;
}

DriverResult refactor_driver(const DriverInput& in, IVec index, const FactorLayout& layout, CIVec icntl, IVec info,
                             RVec rinfo) {
    Driver d(in, index, layout, icntl, info, rinfo);
    if (d.run_blocks() && d.place_results()) d.restore_signs();
    d.statistics();
    return d.res;
}

}  // namespace yb62
