// Pivot elimination inside a frontal matrix, extension of the front to
// further pivots, and the dense updates.
//
// After each pivot the next one is looked for among the front's own
// columns; as long as its row and column fit, the front goes on.  Updates
// are lazy: the contribution block gets them in blocks of nb pivots through
// one DGEMM; in between only the next pivot's column and row are brought up
// to date, by DGEMV.  When the stored pivots leave no room for the next one
// they are flushed into an LU element and the front goes on.
#include <algorithm>
#include <cmath>

#include "sparse_lu/small_kernels.h"
#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {
namespace {

double& front(Kernel& K, int row, int col) { return K.xx(K.front.base + col * K.front.fdimc + row); }

// Contribution block -= L (pending pivot columns) * U (pending pivot rows).
void level3_update(Kernel& K) {
    if (K.front.pending == 0) return;
    const int fdimc = K.front.fdimc;
    const int fb = K.front.base;
    const int lcol = K.front.fdimr - K.front.npiv;
    const int urow = K.front.fdimc - K.front.npiv;
    dense::gemm('N', 'N', K.front.nr, K.front.nc, K.front.pending, -1.0, K.xx.ptr(fb + lcol * fdimc), fdimc,
                K.xx.ptr(fb + urow), fdimc, 1.0, K.xx.ptr(fb), fdimc);
    K.rinfo(6) += 2.0 * K.front.nr * K.front.nc * K.front.pending;
    K.front.pending = 0;
}

// Rows of the front that hold data in a column: the contribution rows and
// the stored pivot rows.
template <class F>
void for_data_rows(const Kernel& K, F f) {
    for (int r = 0; r < K.front.nr; ++r) f(r);
    for (int r = K.front.fdimc - K.front.npiv; r < K.front.fdimc; ++r) f(r);
}

void swap_columns(Kernel& K, int a, int b) {
    if (a == b) return;
    for_data_rows(K, [&](int r) { std::swap(front(K, r, a), front(K, r, b)); });
}
void copy_column(Kernel& K, int from, int to) {
    for_data_rows(K, [&](int r) { front(K, r, to) = front(K, r, from); });
}

// Columns of the front that hold data in a row: contribution columns and
// the pivot columns from `first_pivot_col` to the right edge.
template <class F>
void for_data_cols(const Kernel& K, int first_pivot_col, F f) {
    for (int c = 0; c < K.front.nc; ++c) f(c);
    for (int c = first_pivot_col; c < K.front.fdimr; ++c) f(c);
}

// Drops the tentative rows front_rows(nr+1..nrw) and columns front_cols(nc+1..ncw).
void drop_tentative(Kernel& K, int nrw, int ncw) {
    for (int t = K.front.nr + 1; t <= nrw; ++t) K.row_pos(K.front_row(t)) = -1;
    for (int t = K.front.nc + 1; t <= ncw; ++t) K.col_pos(K.front_col(t)) = -2;
}

// The front's tentative extension by one more pivot: its column and row,
// and the front's rows and columns counting those that would join.
struct Extension {
    int col = 0, row = 0;
    int nrw = 0, ncw = 0;
};

// Step 1: scales the current pivot column by the reciprocal of the pivot.
void scale_pivot_column(Kernel& K) {
    const Front& f = K.front;
    double* col = K.xx.ptr(f.base + (f.fdimr - f.npiv) * f.fdimc);
    const double recip = 1.0 / col[f.fdimc - f.npiv];
    for (int q = 0; q < f.nr; ++q) col[q] *= recip;
    K.rinfo(4) += f.nr;
}

// Step 2: records pivot (r, c); its row and column leave the active matrix.
void record_pivot(Kernel& K, int c, int r) {
    IVec& ii = K.ii;
    ++K.elim.k;
    K.info(17) += 1;
    K.found_pivot_row(K.elim.k) = r;
    K.found_pivot_col(K.elim.k) = c;
    K.row_pos(r) = -1;
    K.col_pos(c) = -1;
    const int rp = K.row_rec(r);
    ii(rp + rowrec::kDegree) = -1;
    K.ws.ineed -= 11 + K.row_inputs(r);
    K.row_rec(r) = 0;
    const int cp = K.col_rec(c);
    ii(cp + colrec::kDegree) = -1;
    K.col_rec(c) = 0;
    ++K.front.pending;
}

// Step 3: the candidate column for the next pivot among the front's
// columns, least degree, then least index (with a column preorder only the
// next column of the order may continue the front); 0 for none.
int candidate_column(Kernel& K) {
    IVec& ii = K.ii;
    int cc = 0, cc_degree = 0;
    if (K.use_order()) {
        const int g = K.front.nr > 0 ? next_ordered_column(K) : 0;
        if (g != 0 && K.col_pos(g) >= 0 && ii(K.col_rec(g) + colrec::kDegree) >= 0) cc = g;
    } else if (K.front.nr > 0) {
        for (int t = 1; t <= K.front.nc; ++t) {
            const int g = K.front_col(t);
            const int d = ii(K.col_rec(g) + colrec::kDegree);
            if (d < 0) continue;
            if (cc == 0 || d < cc_degree || (d == cc_degree && g < cc)) {
                cc = g;
                cc_degree = d;
            }
        }
    }
    return cc;
}

// Step 5, first half: the front's part of candidate column cc, brought up
// to date by the pending pivots, then the live rows of its elements, in the
// work column; rows new to the front join tentatively (x.nrw).  False when
// they, with the column's `inputs` input rows, would not fit.
bool gather_candidate_elements(Kernel& K, int cc, int inputs, Extension& x) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const Front& f = K.front;
    const int w = f.work_col;
    const int src = f.base + K.col_pos(cc);
    for (int q = 0; q < f.nr; ++q) xx(w + q) = xx(src + q);
    if (f.pending > 0) {
        const int pcol = f.fdimr - f.npiv, prow = f.fdimc - f.npiv;
        dense::gemv('N', f.nr, f.pending, -1.0, xx.ptr(f.base + pcol * f.fdimc), f.fdimc, xx.ptr(src + prow), 1, 1.0,
                    xx.ptr(w), 1);
        K.rinfo(3) += 2.0 * f.pending * f.nr;
    }
    const int cp = K.col_rec(cc);
    const int tuples = ii(cp + colrec::kTuples);
    for (int t = 0; t < tuples; ++t) {
        const int e = ii(cp + colrec::kHeader + 2 * t);
        const int wc = ii(cp + colrec::kHeader + 2 * t + 1);
        if (!K.col_tuple_live(e, wc)) continue;
        const int hp = K.elem_rec(e);
        const int rows = K.element_rows_first(e);
        const int nrows = K.element_num_rows(e);
        const int c = K.tuple_col_offset(e, wc, rows + nrows);
        const int vals = ii(hp + element::kValuePos) + (K.is_dense(e) ? 0 : c * ii(hp + element::kLd));
        for (int q = 0; q < nrows; ++q) {
            const int rho = ii(rows + q);
            if (rho <= 0) continue;
            int d = K.row_pos(rho);
            if (d < 0) {
                if (x.nrw + 1 + inputs > f.fdimc) return false;
                d = x.nrw;
                K.row_pos(rho) = d;
                K.front_row(++x.nrw) = rho;
                xx(w + d) = 0.0;
            }
            xx(w + d) += xx(vals + q);
        }
    }
    return true;
}

// Steps 5-6: the candidate column cc in the work column with its input
// entries, and its pivot row chosen among the rows already in the front
// (x.row).  False when the column does not fit or has no acceptable pivot
// there.
bool look_ahead(Kernel& K, int cc, Extension& x) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int cp = K.col_rec(cc);
    const int inputs = ii(cp + colrec::kInputs);
    if (K.front.nr + inputs > K.front.fdimc) return false;  // 4. quick fit test
    if (!gather_candidate_elements(K, cc, inputs, x)) return false;
    const int w = K.front.work_col;
    const int rows = cp + ii(cp + colrec::kSize) - inputs;
    const int vals = ii(cp + colrec::kValuePos);
    for (int q = 0; q < inputs; ++q) {
        const int rho = ii(rows + q);
        K.row_pos(rho) = x.nrw;
        K.front_row(x.nrw + 1) = rho;
        xx(w + x.nrw) = xx(vals + q);
        ++x.nrw;
    }
    ii(cp + colrec::kDegree) = x.nrw - K.front.nr;
    const int imax = dense::idamax(x.nrw, xx.ptr(w), 1);
    const double amax = std::fabs(xx(w + imax - 1));
    K.rinfo(3) += x.nrw;
    if (amax == 0.0) {
        ii(cp + colrec::kDegree) = -(K.n + 2);
        return false;
    }
    const int q = choose_pivot_row(K, K.front_rows, w, x.nrw, K.front.nr, amax, cc);
    if (q == 0) return false;
    x.row = K.front_row(q);
    return true;
}

// Column g of the pivot row joins the front tentatively unless it is there
// already; false when the front has no room for it.
bool add_tentative_column(Kernel& K, int g, Extension& x) {
    if (K.col_pos(g) != -2) return true;
    if (x.ncw >= K.front.fdimr) return false;
    K.col_pos(g) = x.ncw * K.front.fdimc;
    K.front_col(++x.ncw) = g;
    return true;
}

// Step 7, first half: the live columns of the elements holding pivot row r.
bool gather_row_elements(Kernel& K, int r, Extension& x) {
    IVec& ii = K.ii;
    const int rp = K.row_rec(r);
    const int tuples = K.row_tuples(r);
    for (int t = 0; t < tuples; ++t) {
        const int e = ii(rp + rowrec::kHeader + 2 * t);
        const int wr = ii(rp + rowrec::kHeader + 2 * t + 1);
        if (!K.row_tuple_live(e, wr)) continue;
        const int hp = K.elem_rec(e);
        if (K.is_dense(e)) {
            if (!add_tentative_column(K, ii(hp + element::kDenseColumn), x)) return false;
            continue;
        }
        if (ii(hp + element::kLiveCols) > K.front.fdimr) return false;
        const int cols = K.element_cols_first(e);
        const int ncols = K.element_num_cols(e);
        for (int q = 0; q < ncols; ++q) {
            const int g = ii(cols + q);
            if (g > 0 && !add_tentative_column(K, g, x)) return false;
        }
    }
    return true;
}

// Step 7: fit test for pivot row r: the columns of its elements, then its
// own input columns, must all fit in fdimr.  On success the row keeps only
// the input columns that joined the front just now.
bool fit_pivot_row(Kernel& K, int r, Extension& x) {
    IVec& ii = K.ii;
    if (!gather_row_elements(K, r, x)) return false;
    const int from_elements = x.ncw;
    const int rp = K.row_rec(r);
    const int inputs = K.row_inputs(r);
    const int size = ii(rp + rowrec::kSize);
    const int first = rp + size - inputs;
    for (int q = 0; q < inputs; ++q)
        if (!add_tentative_column(K, ii(first + q), x)) return false;
    int wpos = rp + size;
    for (int q = rp + size - 1; q >= first; --q) {
        const int g = ii(q);
        if (K.col_pos(g) >= from_elements * K.front.fdimc) ii(--wpos) = g;
    }
    const int removed = wpos - first;
    K.row_inputs(r) = inputs - removed;
    K.ws.ineed -= removed;
    return true;
}

// The front cannot take the next pivot: the tentative rows and columns
// leave, the pending update is applied and the front is stored and closed.
bool close_front(Kernel& K, const Extension& x) {
    drop_tentative(K, x.nrw, x.ncw);
    level3_update(K);
    const int lu = store_lu_element(K);
    if (lu == 0) return false;
    return complete_front(K, lu);
}

// Steps 8-10: the level-3 update every nb pivots, and when the next pivot
// would collide with the stored ones, the stored pivots flushed into an LU
// element; the front goes on, named after the next pivot row.
bool update_or_flush(Kernel& K, const Extension& x) {
    Front& f = K.front;
    const bool flush = f.fdimc - f.npiv < x.nrw || f.fdimr - f.npiv < x.ncw;
    if (f.pending >= K.ctl.nb || flush) level3_update(K);
    if (!flush) return true;
    const int lu = store_lu_element(K);
    if (lu == 0) return false;
    K.lu_of(f.name) = lu;
    f.flushed_son = f.name;
    f.son_head = 0;
    f.son_count = 1;
    f.name = x.row;
    f.npiv = 0;
    f.pending = 0;
    return true;
}

// Steps 11-12: the new rows and columns join: their part of the front is
// zeroed, the new columns leave their degree lists, and they are assembled.
void join_front(Kernel& K, const Extension& x) {
    Front& f = K.front;
    const int nr_old = f.nr, nc_old = f.nc;
    f.nr = x.nrw;
    f.nc = x.ncw;
    const int first_pivot_col = f.fdimr - f.npiv;
    for (int row = nr_old; row < f.nr; ++row)
        for_data_cols(K, first_pivot_col, [&](int col) { front(K, row, col) = 0.0; });
    for (int col = nc_old; col < f.nc; ++col) {
        for (int row = 0; row < nr_old; ++row) front(K, row, col) = 0.0;
        for (int row = f.fdimc - f.npiv; row < f.fdimc; ++row) front(K, row, col) = 0.0;
    }
    for (int t = nc_old + 1; t <= f.nc; ++t) {
        const int g = K.front_col(t);
        if (K.ii(K.col_rec(g) + colrec::kDegree) >= 1) degree_list_remove(K, g);
    }
    AssemblyScope scope;
    scope.pivot_row = x.row;
    scope.pivot_col = x.col;
    scope.new_rows_from = nr_old + 1;
    scope.new_cols_from = nc_old + 1;
    assemble(K, scope);
}

// Places the next pivot: its column next to the stored pivot columns, the
// pending updates of that column and of its row, the row next to the
// stored pivot rows.
void place_next_pivot(Kernel& K, int cc, int r) {
    RVec& xx = K.xx;
    Front& f = K.front;
    const int fdimc = f.fdimc, fdimr = f.fdimr;
    const int tc = fdimr - f.npiv - 1;
    {
        const int pc = K.col_pos(cc) / fdimc;
        const int last = f.nc - 1;
        if (pc != last) {
            swap_columns(K, pc, last);
            const int g = K.front_col(last + 1);
            K.front_col(pc + 1) = g;
            K.col_pos(g) = pc * fdimc;
            K.front_col(last + 1) = cc;
        }
        if (last != tc) copy_column(K, last, tc);
        K.col_pos(cc) = tc * fdimc;
        f.nc = last;
    }
    if (f.pending > 0) {
        const int fb = f.base;
        const int lcol = fdimr - f.npiv;
        const int urow = fdimc - f.npiv;
        const int pr = K.row_pos(r);
        dense::gemv('N', f.nr, f.pending, -1.0, xx.ptr(fb + lcol * fdimc), fdimc, xx.ptr(fb + tc * fdimc + urow), 1,
                    1.0, xx.ptr(fb + tc * fdimc), 1);
        dense::gemv('T', f.pending, f.nc, -1.0, xx.ptr(fb + urow), fdimc, xx.ptr(fb + pr + lcol * fdimc), fdimc, 1.0,
                    xx.ptr(fb + pr), fdimc);
        K.rinfo(5) += 2.0 * f.pending * f.nr + 2.0 * f.pending * f.nc;
    }
    const int tr = fdimc - f.npiv - 1;
    const int pr = K.row_pos(r);
    const int last = f.nr - 1;
    if (pr != last) {
        for_data_cols(K, tc, [&](int col) { std::swap(front(K, pr, col), front(K, last, col)); });
        const int g = K.front_row(last + 1);
        K.front_row(pr + 1) = g;
        K.row_pos(g) = pr;
        K.front_row(last + 1) = r;
    }
    if (last != tr) for_data_cols(K, tc, [&](int col) { front(K, tr, col) = front(K, last, col); });
    K.row_pos(r) = tr;
    f.nr = last;
    ++f.npiv;
    f.max_cols_seen = std::max(f.max_cols_seen, f.nc + f.npiv);
    f.max_rows_seen = std::max(f.max_rows_seen, f.nr + f.npiv);
}

}  // namespace

// Eliminates pivot (r, c) and, as long as the next pivot's row and column
// fit, the further pivots the front offers; then stores and closes it.
bool factorize_front(Kernel& K, int c, int r) {
    for (;;) {
        scale_pivot_column(K);
        record_pivot(K, c, r);
        Extension x;
        x.col = candidate_column(K);
        x.nrw = K.front.nr;
        x.ncw = K.front.nc;
        const bool extend = x.col != 0 && look_ahead(K, x.col, x) && fit_pivot_row(K, x.row, x);
        if (!extend) return close_front(K, x);
        if (!update_or_flush(K, x)) return false;
        join_front(K, x);
        place_next_pivot(K, x.col, x.row);
        r = x.row;
        c = x.col;
    }
}

}  // namespace yb62::kernel
