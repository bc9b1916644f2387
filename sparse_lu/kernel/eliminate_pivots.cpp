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

double& front(Kernel& K, int row, int col) { return K.xx(K.front_base + col * K.fdimc + row); }

// Contribution block -= L (pending pivot columns) * U (pending pivot rows).
void level3_update(Kernel& K) {
    if (K.pending == 0) return;
    const int fdimc = K.fdimc;
    const int fb = K.front_base;
    const int lcol = K.fdimr - K.npiv;
    const int urow = K.fdimc - K.npiv;
    dense::gemm('N', 'N', K.nr, K.nc, K.pending, -1.0, K.xx.ptr(fb + lcol * fdimc), fdimc,
                K.xx.ptr(fb + urow), fdimc, 1.0, K.xx.ptr(fb), fdimc);
    K.rinfo(6) += 2.0 * K.nr * K.nc * K.pending;
    K.pending = 0;
}

// Rows of the front that hold data in a column: the contribution rows and
// the stored pivot rows.
template <class F>
void for_data_rows(const Kernel& K, F f) {
    for (int r = 0; r < K.nr; ++r) f(r);
    for (int r = K.fdimc - K.npiv; r < K.fdimc; ++r) f(r);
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
    for (int c = 0; c < K.nc; ++c) f(c);
    for (int c = first_pivot_col; c < K.fdimr; ++c) f(c);
}

// Drops the tentative rows front_rows(nr+1..nrw) and columns front_cols(nc+1..ncw).
void drop_tentative(Kernel& K, int nrw, int ncw) {
    for (int t = K.nr + 1; t <= nrw; ++t) K.prs(K.front_rows(t)) = -1;
    for (int t = K.nc + 1; t <= ncw; ++t) K.pcs(K.front_cols(t)) = -2;
}

}  // namespace

bool factorize_front(Kernel& K, int c, int r) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int n = K.n;
    for (;;) {
        const int fdimc = K.fdimc, fdimr = K.fdimr;
        const int pcol = fdimr - K.npiv;  // position of the current pivot
        const int prow = fdimc - K.npiv;

        // 1. Scale the pivot column by the reciprocal of the pivot.
        {
            double* col = xx.ptr(K.front_base + pcol * fdimc);
            const double recip = 1.0 / col[prow];
            for (int q = 0; q < K.nr; ++q) col[q] *= recip;
            K.rinfo(4) += K.nr;
        }

        // 2. Record the pivot; its row and column leave the active matrix.
        ++K.k;
        K.info(17) += 1;
        K.front_cols(n - K.k + 1) = r;
        K.front_rows(n - K.k + 1) = c;
        K.prs(r) = -1;
        K.pcs(c) = -1;
        {
            const int rp = K.rec_ptr(r);
            ii(rp + rowrec::kDegree) = -1;
            K.ineed -= 11 + K.wcol(r);
            K.rec_ptr(r) = 0;
            const int cp = K.col_rec(c);
            ii(cp + colrec::kDegree) = -1;
            K.col_rec(c) = 0;
        }
        ++K.pending;

        // 3. Candidate column for the next pivot: least degree, then least index.
        int cc = 0, cc_degree = 0;
        if (K.use_order()) {
            // With a column preorder only the next column of the order may
            // continue this front.
            const int g = K.nr > 0 ? next_ordered_column(K) : 0;
            if (g != 0 && K.pcs(g) >= 0 && ii(K.col_rec(g) + colrec::kDegree) >= 0) cc = g;
        } else if (K.nr > 0) {
            for (int t = 1; t <= K.nc; ++t) {
                const int g = K.front_cols(t);
                const int d = ii(K.col_rec(g) + colrec::kDegree);
                if (d < 0) continue;
                if (cc == 0 || d < cc_degree || (d == cc_degree && g < cc)) {
                    cc = g;
                    cc_degree = d;
                }
            }
        }
        bool extend = cc != 0;
        const int cp = extend ? K.col_rec(cc) : 0;
        const int cc_inputs = extend ? ii(cp + colrec::kInputs) : 0;
        // 4. Quick fit test.
        if (extend && K.nr + cc_inputs > fdimc) extend = false;

        int nrw = K.nr, ncw = K.nc, r2 = 0;
        if (extend) {
            // 5. Look-ahead: the candidate column, brought up to date, in the work column.
            const int w = K.work_col;
            const int src = K.front_base + K.pcs(cc);
            for (int q = 0; q < K.nr; ++q) xx(w + q) = xx(src + q);
            if (K.pending > 0) {
                dense::gemv('N', K.nr, K.pending, -1.0, xx.ptr(K.front_base + pcol * fdimc), fdimc,
                            xx.ptr(src + prow), 1, 1.0, xx.ptr(w), 1);
                K.rinfo(3) += 2.0 * K.pending * K.nr;
            }
            const int tuples = ii(cp + colrec::kTuples);
            for (int t = 0; t < tuples && extend; ++t) {
                const int e = ii(cp + colrec::kHeader + 2 * t);
                const int f = ii(cp + colrec::kHeader + 2 * t + 1);
                if (K.is_dense(e) ? K.rec_ptr(e) == 0 : K.element_dead(e)) continue;
                if (!K.is_dense(e) && ii(K.element_cols_first(e) + f) <= 0) continue;
                const int hp = K.rec_ptr(e);
                const int rows = K.element_rows_first(e);
                const int nrows = K.element_num_rows(e);
                const int vals = ii(hp + element::kValuePos) + (K.is_dense(e) ? 0 : f * ii(hp + element::kLd));
                for (int q = 0; q < nrows; ++q) {
                    const int rho = ii(rows + q);
                    if (rho <= 0) continue;
                    int d = K.prs(rho);
                    if (d < 0) {
                        if (nrw + 1 + cc_inputs > fdimc) {
                            extend = false;
                            break;
                        }
                        d = nrw;
                        K.prs(rho) = d;
                        K.front_rows(++nrw) = rho;
                        xx(w + d) = 0.0;
                    }
                    xx(w + d) += xx(vals + q);
                }
            }
            if (extend) {
                const int rows = cp + ii(cp + colrec::kSize) - cc_inputs;
                const int vals = ii(cp + colrec::kValuePos);
                for (int q = 0; q < cc_inputs; ++q) {
                    const int rho = ii(rows + q);
                    K.prs(rho) = nrw;
                    K.front_rows(nrw + 1) = rho;
                    xx(w + nrw) = xx(vals + q);
                    ++nrw;
                }
                ii(cp + colrec::kDegree) = nrw - K.nr;
                const int imax = dense::idamax(nrw, xx.ptr(w), 1);
                const double amax = std::fabs(xx(w + imax - 1));
                K.rinfo(3) += nrw;
                // 6. Pivot row among the rows already in the front.
                if (amax == 0.0) {
                    ii(cp + colrec::kDegree) = -(n + 2);
                    extend = false;
                } else {
                    const int q = choose_pivot_row(K, K.front_rows, w, nrw, K.nr, amax, cc);
                    if (q == 0)
                        extend = false;
                    else
                        r2 = K.front_rows(q);
                }
            }
        }

        int nc_from_elements = K.nc;
        if (extend) {
            // 7. Fit test for the pivot row: the columns of its elements, then
            //    its own input columns, must all fit in fdimr.
            const int rp = K.rec_ptr(r2);
            const int tuples = K.wrow(r2);
            for (int t = 0; t < tuples && extend; ++t) {
                const int e = ii(rp + rowrec::kHeader + 2 * t);
                const int f = ii(rp + rowrec::kHeader + 2 * t + 1);
                if (K.is_dense(e) ? K.rec_ptr(e) == 0 : K.element_dead(e)) continue;
                if (ii(K.element_rows_first(e) + f) <= 0) continue;
                const int hp = K.rec_ptr(e);
                if (K.is_dense(e)) {
                    const int g = ii(hp + element::kDenseColumn);
                    if (K.pcs(g) == -2) {
                        if (ncw >= fdimr) {
                            extend = false;
                            break;
                        }
                        K.pcs(g) = ncw * fdimc;
                        K.front_cols(++ncw) = g;
                    }
                    continue;
                }
                if (ii(hp + element::kLiveCols) > fdimr) {
                    extend = false;
                    break;
                }
                const int cols = K.element_cols_first(e);
                const int ncols = K.element_num_cols(e);
                for (int q = 0; q < ncols; ++q) {
                    const int g = ii(cols + q);
                    if (g <= 0 || K.pcs(g) != -2) continue;
                    if (ncw >= fdimr) {
                        extend = false;
                        break;
                    }
                    K.pcs(g) = ncw * fdimc;
                    K.front_cols(++ncw) = g;
                }
            }
            nc_from_elements = ncw;
            const int inputs = K.wcol(r2);
            const int size = ii(rp + rowrec::kSize);
            const int first = rp + size - inputs;
            for (int q = 0; q < inputs && extend; ++q) {
                const int g = ii(first + q);
                if (K.pcs(g) != -2) continue;
                if (ncw >= fdimr) {
                    extend = false;
                    break;
                }
                K.pcs(g) = ncw * fdimc;
                K.front_cols(++ncw) = g;
            }
            if (extend) {
                // Keep only the input columns that joined the front just now.
                int wpos = rp + size;
                for (int q = rp + size - 1; q >= first; --q) {
                    const int g = ii(q);
                    if (K.pcs(g) >= nc_from_elements * fdimc) ii(--wpos) = g;
                }
                const int removed = wpos - first;
                K.wcol(r2) = inputs - removed;
                K.ineed -= removed;
            }
        }

        if (!extend) {
            drop_tentative(K, nrw, ncw);
            level3_update(K);
            const int lu = store_lu_element(K);
            if (lu == 0) return false;
            return complete_front(K, lu);
        }

        // 8. Would the next pivot collide with the stored ones?
        const bool flush = fdimc - K.npiv < nrw || fdimr - K.npiv < ncw;
        // 9. Level-3 update.
        if (K.pending >= K.nb || flush) level3_update(K);
        // 10. Flush the stored pivots into an LU element; the front goes on.
        if (flush) {
            const int lu = store_lu_element(K);
            if (lu == 0) return false;
            K.rec_ptr(K.front_name) = lu;
            K.flushed_son = K.front_name;
            K.son_head = 0;
            K.son_count = 1;
            K.front_name = r2;
            K.npiv = 0;
            K.pending = 0;
        }

        // 11/12. The new rows and columns join: zero their part of the
        // front, take the new columns out of their degree lists, assemble.
        const int nr_old = K.nr, nc_old = K.nc;
        K.nr = nrw;
        K.nc = ncw;
        {
            const int first_pivot_col = fdimr - K.npiv;
            for (int row = nr_old; row < K.nr; ++row)
                for_data_cols(K, first_pivot_col, [&](int col) { front(K, row, col) = 0.0; });
            for (int col = nc_old; col < K.nc; ++col) {
                for (int row = 0; row < nr_old; ++row) front(K, row, col) = 0.0;
                for (int row = fdimc - K.npiv; row < fdimc; ++row) front(K, row, col) = 0.0;
            }
        }
        for (int t = nc_old + 1; t <= K.nc; ++t) {
            const int g = K.front_cols(t);
            if (ii(K.col_rec(g) + colrec::kDegree) >= 1) degree_list_remove(K, g);
        }
        AssemblyScope scope;
        scope.pivot_row = r2;
        scope.pivot_col = cc;
        scope.new_rows_from = nr_old + 1;
        scope.new_cols_from = nc_old + 1;
        assemble(K, scope);

        // Place the next pivot: its column next to the stored pivot columns.
        const int tc = fdimr - K.npiv - 1;
        {
            const int pc = K.pcs(cc) / fdimc;
            const int last = K.nc - 1;
            if (pc != last) {
                swap_columns(K, pc, last);
                const int g = K.front_cols(last + 1);
                K.front_cols(pc + 1) = g;
                K.pcs(g) = pc * fdimc;
                K.front_cols(last + 1) = cc;
            }
            if (last != tc) copy_column(K, last, tc);
            K.pcs(cc) = tc * fdimc;
            K.nc = last;
        }
        // Pending updates of the new pivot column and row.
        if (K.pending > 0) {
            const int fb = K.front_base;
            const int lcol = fdimr - K.npiv;
            const int urow = fdimc - K.npiv;
            const int pr = K.prs(r2);
            dense::gemv('N', K.nr, K.pending, -1.0, xx.ptr(fb + lcol * fdimc), fdimc,
                        xx.ptr(fb + tc * fdimc + urow), 1, 1.0, xx.ptr(fb + tc * fdimc), 1);
            dense::gemv('T', K.pending, K.nc, -1.0, xx.ptr(fb + urow), fdimc, xx.ptr(fb + pr + lcol * fdimc),
                        fdimc, 1.0, xx.ptr(fb + pr), fdimc);
            K.rinfo(5) += 2.0 * K.pending * K.nr + 2.0 * K.pending * K.nc;
        }
        // Its row next to the stored pivot rows.
        {
            const int tr = fdimc - K.npiv - 1;
            const int pr = K.prs(r2);
            const int last = K.nr - 1;
            if (pr != last) {
                for_data_cols(K, tc, [&](int col) { std::swap(front(K, pr, col), front(K, last, col)); });
                const int g = K.front_rows(last + 1);
                K.front_rows(pr + 1) = g;
                K.prs(g) = pr;
                K.front_rows(last + 1) = r2;
            }
            if (last != tr) for_data_cols(K, tc, [&](int col) { front(K, tr, col) = front(K, last, col); });
            K.prs(r2) = tr;
            K.nr = last;
        }
        ++K.npiv;
        K.max_cols_seen = std::max(K.max_cols_seen, K.nc + K.npiv);
        K.max_rows_seen = std::max(K.max_rows_seen, K.nr + K.npiv);
        r = r2;
        c = cc;
    }
}

}  // namespace yb62::kernel
