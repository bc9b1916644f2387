// The fronts of the refactorization: opened from an element's lists,
// continued and rearranged for the next element, closed with the rest kept
// as a contribution block.
//
// Part of the block replay (block_replay.h), included once, by
// refactor_block.cpp: the phases compile as one unit, so that the replay's
// state stays in registers across them.
#pragma once

#include <cstring>
#include <utility>

#include "sparse_lu/block_replay.h"

namespace yb62 {
namespace {

// Access to the rows (or the columns) of the front as lines of entries:
// entry o of line q.  Rows step by 1 along a column and by ld across; the
// two steps are fixed when the view is made, so that the loops over a
// line's entries have no branch.
struct FrontLines {
    double* f;
    pos_t line_step;   // from line q to line q+1
    pos_t entry_step;  // from entry o to entry o+1 of a line
    pos_t other;       // number of entries per line in use
    FrontLines(RVec front, pos_t ld, bool rows, pos_t other_)
        : f(front.ptr(1)), line_step(rows ? 1 : ld), entry_step(rows ? ld : 1), other(other_) {}
    double* line(pos_t q) const { return f + (q - 1) * line_step; }
    // Two entries a step: the lines are short and the loop's own work
    // weighs as much as the copy.
    void move(pos_t from, pos_t to) const {
        const double* a = line(from);
        double* b = line(to);
        const pos_t s = entry_step;
        pos_t o = 0;
        for (; o + 2 <= other; o += 2, a += 2 * s, b += 2 * s) {
            b[0] = a[0];
            b[s] = a[s];
        }
        if (o < other) b[0] = a[0];
    }
    void swap(pos_t x, pos_t y) const {
        double* a = line(x);
        double* b = line(y);
        for (pos_t o = 0; o < other; ++o) std::swap(a[o * entry_step], b[o * entry_step]);
    }
    void zero(pos_t q) const {
        double* a = line(q);
        const pos_t s = entry_step;
        pos_t o = 0;
        for (; o + 2 <= other; o += 2, a += 2 * s) {
            a[0] = 0.0;
            a[s] = 0.0;
        }
        if (o < other) a[0] = 0.0;
    }
};

// Copies ncols columns of nrows values (leading dimension ld) to one
// stretch from `to`: the one to four rows a contribution block usually has
// by fixed-size code, with no loop or call per column.
template <int Rows>
inline void copy_columns_of(const double* src, pos_t ld, double* to, int ncols) {
    for (int c = 0; c < ncols; ++c, src += ld, to += Rows)
        for (int i = 0; i < Rows; ++i) to[i] = src[i];
}
inline void copy_columns(const double* src, pos_t ld, double* to, int nrows, int ncols) {
    switch (nrows) {
        case 1: return copy_columns_of<1>(src, ld, to, ncols);
        case 2: return copy_columns_of<2>(src, ld, to, ncols);
        case 3: return copy_columns_of<3>(src, ld, to, ncols);
        case 4: return copy_columns_of<4>(src, ld, to, ncols);
        default:
            for (int c = 0; c < ncols; ++c, src += ld, to += nrows) copy_short(src, to, nrows);
    }
}

// Rearranges one dimension of a continued front for the next element:
// nold lines (rows or columns) sit at positions 1..nold, listed in `list`;
// afterwards the element's nl lines take 1..nl (listed in `list`) and its
// pivot j (block index p0+j) position nl+npiv-j+1.  New lines are zeroed.
// Returns false when the element's lists cannot describe the front (a
// corrupted pattern).
template <class Index>
bool arrange_lines(const FrontLines& fl, IVec map, IVec list, int nold, int nl, int p0, int npiv, int n,
                   Index element_line) {
    const int total = nl + npiv;
    if (nold > total) return false;
    for (int q = nold + 1; q <= nl; ++q) {
        opaque(q);
        list(q) = 0;
    }
    auto is_pivot = [&](int x) { return x > p0 && x <= p0 + npiv; };

    // Pivot lines already in the front go to their places.
    for (int j = 1; j <= npiv; ++j) {
        const int k = p0 + j;
        const int q = map(k);
        const int t = total - j + 1;
        if (q == 0 || q == t) continue;
        if (t <= nold && list(t) != 0) {
            const int x = list(t);
            fl.swap(q, t);
            list(q) = x;
            map(x) = q;
        } else {
            fl.move(q, t);
            list(q) = 0;
        }
        map(k) = t;
        if (t <= nold) list(t) = k;
    }
    // Lines that stay but sit where pivots go move down into free places.
    int h = 1;
    for (int q = nl + 1; q <= nold; ++q) {
        const int x = list(q);
        if (x == 0 || is_pivot(x)) continue;
        while (h <= nl && list(h) != 0) ++h;
        if (h > nl) return false;
        fl.move(q, h);
        list(h) = x;
        map(x) = h;
        list(q) = 0;
    }
    // New pivot lines and new element lines.
    for (int j = 1; j <= npiv; ++j) {
        const int k = p0 + j;
        if (map(k) != 0) continue;
        const int t = total - j + 1;
        fl.zero(t);
        map(k) = t;
    }
    h = 1;
    for (int i = 1; i <= nl; ++i) {
        const int r = element_line(i);
        if (slot(r) >= unsigned(n)) return false;
        const int q = map.data()[slot(r)];
        if (q == 0) {
            while (h <= nl && list(h) != 0) ++h;
            if (h > nl) return false;
            fl.zero(h);
            list(h) = r;
            map(r) = h;
        } else if (q > nl) {
            return false;
        }
    }
    // Every place below h is taken (the search above passed it or filled it).
    for (int q = h; q <= nl; ++q)
        if (list(q) == 0) return false;
    return true;
}

void BlockReplay::close_front(bool save) {
    if (!open) return;
    ++info(13);
    const int nrows = nr, ncols = nc;
    {
        std::int32_t* const rmap = bw.rmap.ptr(1);
        std::int32_t* const cmap = bw.cmap.ptr(1);
        const std::int32_t* const frow = bw.frow.ptr(1);
        const std::int32_t* const fcol = bw.fcol.ptr(1);
        for (int q = 0; q < nrows; ++q) rmap[frow[q] - 1] = 0;
        for (int q = 0; q < ncols; ++q) cmap[fcol[q] - 1] = 0;
    }
    const pos_t s = pos_t(nrows) * ncols;
    if (save && s > 0) {
        rinfo(2) += static_cast<double>(s);
        rw.cb_live += s;
        if (rw.gap_size >= s) {
            const int a = rw.gap_after;
            const pos_t dst = node_end(a);
            const double* src = rw.x.ptr(rw.front_pos);
            double* to = rw.x.ptr(dst);
            copy_columns(src, ld, to, nrows, ncols);
            bw.cb_pos(last) = static_cast<std::int32_t>(dst);
            bw.cb_ld(last) = nrows;
            link_after(a, last);
            rw.gap_size -= s;
            rw.gap_after = last;
            drop_front_storage();
        } else {
            bw.cb_pos(last) = static_cast<std::int32_t>(rw.front_pos);
            bw.cb_ld(last) = static_cast<std::int32_t>(ld);
            link_after(bw.prev(tail_node), last);
            rw.head = rw.front_pos + pos_t(ncols - 1) * ld + nrows;
            rw.front_pos = 0;
            rw.front_size = 0;
        }
    } else {
        drop_front_storage();
    }
    // The space in use only shrinks here, below what the last store noted.
    open = false;
    nr = nc = 0;
}

bool BlockReplay::open_front(int p0, pos_t cols, pos_t rows) {
    const LuElement el = current();
    const int npiv = cur_npiv, nl = cur_nl, nu = cur_nu;
    const int tr = npiv + nl, tc = npiv + nu;
    if (rows < tr || cols < tc || rows > n || cols > n) {
        corrupted();
        return false;
    }
    if (!reserve(rows * cols)) return false;
    rw.front_pos = rw.head;
    rw.front_size = rows * cols;
    rw.head += rw.front_size;
    ld = rows;
    f1 = cols;
    open = true;
    nr = nc = 0;
    note_space();
    RVec f = front();
    // The element's tr x tc corner; a small one as one stretch (the rows
    // between the columns' ends are zeroed again before any use), a large
    // one by columns.
    const pos_t stretch = (tc - 1) * ld + tr;
    if (stretch <= 256 && ld - tr <= 4)
        std::fill_n(f.ptr(1), stretch, 0.0);
    else
        for (pos_t c = 0; c < tc; ++c) std::fill_n(f.ptr(1 + c * ld), tr, 0.0);
    // A line outside 1..n, repeated, or also a pivot, is damage.
    const int nn = n;
    std::int32_t* const rmap = bw.rmap.ptr(1);
    std::int32_t* const cmap = bw.cmap.ptr(1);
    for (int j = 1; j <= npiv; ++j) {
        rmap[p0 + j - 1] = tr - j + 1;
        cmap[p0 + j - 1] = tc - j + 1;
    }
    // The element's lines into the front, in list order: line q of the
    // list at front position q.
    // A repeated line finds its map set: the maps' old values are or-ed
    // and tested once, after the loop (a line outside 1..n stops it).
    auto lay_out = [nn](const std::int32_t* lines, int count, std::int32_t* map, std::int32_t* front_lines) {
        std::int32_t seen = 0;
        for (int i = 0; i < count; ++i) {
            const int r = lines[i];
            if (slot(r) >= unsigned(nn)) return false;
            std::int32_t& m = map[slot(r)];
            seen |= m;
            m = i + 1;
            front_lines[i] = r;
        }
        return seen == 0;
    };
    const std::int32_t* const lrows = index.ptr(el.rows_first());
    if (!lay_out(lrows, nl, rmap, bw.frow.ptr(1)) || !lay_out(lrows + nl, nu, cmap, bw.fcol.ptr(1)))
        return corrupted(), false;
    nr = nl;
    nc = nu;
    lists_in_front_order = true;
    return true;
}

bool BlockReplay::continue_front(int p0) {
    const LuElement el = current();
    const int npiv = cur_npiv, nl = cur_nl, nu = cur_nu;
    const int tr = npiv + nl, tc = npiv + nu;
    if (!open || tr > ld || tc > f1) {
        corrupted();
        return false;
    }
    lists_in_front_order = false;
    RVec f = front();
    const FrontLines rows(f, ld, true, nc);
    const std::int32_t* const lrows = index.ptr(el.rows_first());
    const std::int32_t* const ucols = lrows + nl;
    if (!arrange_lines(rows, bw.rmap, bw.frow, nr, nl, p0, npiv, n, [lrows](int i) { return lrows[i - 1]; }))
        return corrupted(), false;
    const FrontLines cols(f, ld, false, tr);
    if (!arrange_lines(cols, bw.cmap, bw.fcol, nc, nu, p0, npiv, n, [ucols](int i) { return ucols[i - 1]; }))
        return corrupted(), false;
    nr = nl;
    nc = nu;
    return true;
}

void BlockReplay::clear_pivot_maps(int p0, int npiv) {
    std::int32_t* const rmap = bw.rmap.ptr(p0 + 1);
    std::int32_t* const cmap = bw.cmap.ptr(p0 + 1);
    for (int j = 0; j < npiv; ++j) {
        opaque(j);
        rmap[j] = 0;
        cmap[j] = 0;
    }
}

}  // namespace
}  // namespace yb62
