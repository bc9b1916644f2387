// Pivot search: a few columns of least approximate degree are assembled
// exactly, and the candidate of least approximate Markowitz cost that passes
// the relative threshold test is chosen.  Columns without an acceptable pivot
// are set aside for good; when none is left the remaining rows and columns
// form the singular remainder.
#include <cmath>
#include <cstdint>

#include "sparse_lu/small_kernels.h"
#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {

namespace {

// Assembles column j into the work column at XX(w..): first the live rows
// of every element holding j (pivot_row_seq marks their positions), then its
// unassembled input entries.  Row indices go to cand_rows in the same order.
// Returns the number of entries m, and in `from_elements` how many of them
// came from elements; `room` bounds m.
int assemble_candidate(Kernel& K, int j, int w, int room, int& from_elements) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int p = K.col_rec(j);
    const int tuples = ii(p + colrec::kTuples);
    int m = 0;
    for (int t = 0; t < tuples; ++t) {
        const int e = ii(p + colrec::kHeader + 2 * t);
        const int wc = ii(p + colrec::kHeader + 2 * t + 1);
        // A dead element, or a column already assembled elsewhere.
        if (!K.col_tuple_live(e, wc)) continue;
        const int hp = K.elem_rec(e);
        const int rows = K.element_rows_first(e);
        const int nrows = K.element_num_rows(e);
        int vals;
        if (K.is_dense(e)) {
            vals = ii(hp + element::kValuePos);
        } else {
            const int f = wc - (rows + nrows);
            vals = ii(hp + element::kValuePos) + f * ii(hp + element::kLd);
        }
        for (int q = 0; q < nrows; ++q) {
            const int r = ii(rows + q);
            if (r <= 0) continue;
            if (K.row_pos(r) < 0) {
                if (m >= room) continue;  // cannot happen while degrees are upper bounds
                K.row_pos(r) = m;
                K.cand_row(m + 1) = r;
                xx(w + m) = 0.0;
                ++m;
            }
            xx(w + K.row_pos(r)) += xx(vals + q);
        }
    }
    from_elements = m;
    const int inputs = ii(p + colrec::kInputs);
    const int rows = p + ii(p + colrec::kSize) - inputs;
    const int vals = ii(p + colrec::kValuePos);
    for (int q = 0; q < inputs && m < room; ++q) {
        K.cand_row(m + 1) = ii(rows + q);
        xx(w + m) = xx(vals + q);
        ++m;
    }
    return m;
}

}  // namespace

// Chooses the pivot row among entries 1..eligible of a work column with m
// entries (rows in rows(1..m), values at XX(w..)) whose largest magnitude is
// amax.  With the diagonal preference, row `diag` is taken when it is
// eligible and acceptable.  Returns the 1-based position or 0.
int choose_pivot_row(Kernel& K, IVec rows, int w, int m, int eligible, double amax, int diag) {
    if (m == 0 || amax == 0.0) return 0;
    const double* const x = K.xx.ptr(w);  // entry q at x[q - 1]
    const int* const rec = K.rec_ptr.data();
    const int* const iv = K.ii.data();
    const double threshold = K.ctl.u * amax;
    auto acceptable = [&](int q) {
        const double a = std::fabs(x[q - 1]);
        return a >= threshold && a > 0.0;
    };
    if (K.ctl.prefer_diagonal) {
        for (int q = 1; q <= eligible; ++q)
            if (rows(q) == diag) {
                if (acceptable(q)) return q;
                break;
            }
    }
    // Least row degree first (sparsity).  Among rows of equal degree the
    // entry of largest magnitude wins, then the smaller row index: with the
    // index alone, the rows of a dense front (all of equal degree) would be
    // taken in index order whatever their size, and the growth of such a
    // sequence of threshold pivots can swamp the factors.
    int best = 0, best_degree = 0;
    double best_size = 0.0;
    for (int q = 1; q <= eligible; ++q) {
        if (!acceptable(q)) continue;
        const int r = rows(q);
        const int d = iv[rec[r - 1] + rowrec::kDegree - 1];
        const double size = std::fabs(x[q - 1]);
        if (best == 0 || d < best_degree ||
            (d == best_degree && (size > best_size || (size == best_size && r < rows(best))))) {
            best = q;
            best_degree = d;
            best_size = size;
        }
    }
    return best;
}

int next_ordered_column(Kernel& K) {
    const int n = K.n;
    while (K.elim.order_next <= n) {
        const int j = K.order_seq(K.elim.order_next);
        const int p = K.col_rec(j);
        if (p != 0 && K.ii(p + colrec::kDegree) != -(n + 2)) return j;
        ++K.elim.order_next;
    }
    return 0;
}

namespace {

// Examines candidate column j of approximate degree d: assembles it into a
// work column of d words at the head of XX, records its true degree m and
// picks its pivot row q (0: none passes the threshold test, and the column
// is set aside with degree -(n+2)); the work column and the row marks are
// released again.  The column's record is located only after the space is
// made, since making it may compact the records.  False when XX is short.
[[gnu::always_inline]] inline bool examine_column(Kernel& K, int j, int d, int& m, int& q) {
    RVec& xx = K.xx;
    if (!ensure_real_space(K, d)) return false;
    const int w = K.ws.xhead;
    K.front.work_col = w;
    K.front.work_len = d;
    K.ws.xhead += d;
    K.raise_xuse(d);
    K.raise_xneed(d);

    int from_elements = 0;
    m = assemble_candidate(K, j, w, d, from_elements);
    const int p = K.col_rec(j);
    K.ii(p + colrec::kDegree) = m;
    K.rinfo(3) += m;
    const int imax = dense::idamax(m, xx.ptr(w), 1);
    const double amax = m > 0 ? std::fabs(xx(w + imax - 1)) : 0.0;
    q = choose_pivot_row(K, K.cand_rows, w, m, m, amax, j);

    K.ws.xhead -= d;
    K.ws.xuse -= d;
    K.ws.xneed -= d;
    K.front.work_col = 0;
    K.front.work_len = 0;
    for (int t = 1; t <= from_elements; ++t) K.row_pos(K.cand_row(t)) = -1;
    if (q == 0) K.ii(p + colrec::kDegree) = -(K.n + 2);
    return true;
}

// Pivot search along a column preorder: the next column of the order is
// assembled and its row chosen by the threshold test; a column without an
// acceptable pivot is set aside as in the degree-based search and the next
// one is tried.
bool ordered_pivot_search(Kernel& K, int& pivot_col, int& pivot_row) {
    IVec& ii = K.ii;
    const int n = K.n;
    for (int j = next_ordered_column(K); j != 0; j = next_ordered_column(K)) {
        const int p = K.col_rec(j);
        const int d = ii(p + colrec::kDegree);
        if (d >= 1) degree_list_remove(K, j);
        if (d < 1) {  // structurally empty in the active submatrix
            ii(p + colrec::kDegree) = -(n + 2);
            continue;
        }
        int m = 0, q = 0;
        if (!examine_column(K, j, d, m, q)) return false;
        if (q == 0) continue;
        pivot_col = j;
        pivot_row = K.cand_row(q);
        for (int t = 1; t <= m; ++t) K.front_row(t) = K.cand_row(t);
        K.front_row(q) = K.front_row(m);
        K.front.nr = m - 1;
        return true;
    }
    return true;
}

}  // namespace

bool pivot_search(Kernel& K, int& pivot_col, int& pivot_row) {
    IVec& ii = K.ii;
    const int n = K.n;
    pivot_col = pivot_row = 0;
    if (K.use_order()) return ordered_pivot_search(K, pivot_col, pivot_row);
    std::int64_t best_cost = 0;
    int stack = 0;  // examined columns, threaded through their degree-list link
    int examined = 0;
    int d = K.elim.min_degree;
    while (d <= n) {
        if (K.degree_head(d) == 0) {
            ++d;
            continue;
        }
        const int j = K.degree_head(d);
        degree_list_remove(K, j);
        K.elim.min_degree = d;

        int m = 0, q = 0;
        if (!examine_column(K, j, d, m, q)) return false;
        if (q == 0) continue;
        const int p = K.col_rec(j);
        const int r = K.cand_row(q);
        const std::int64_t rdeg = ii(K.row_rec(r) + rowrec::kDegree);
        const std::int64_t cost = (rdeg - 1) * static_cast<std::int64_t>(m - 1);
        if (pivot_col == 0 || cost < best_cost) {
            pivot_col = j;
            pivot_row = r;
            best_cost = cost;
            // The pattern of the pivot column without its pivot row.
            for (int t = 1; t <= m; ++t) K.front_row(t) = K.cand_row(t);
            K.front_row(q) = K.front_row(m);
            K.front.nr = m - 1;
        }
        ii(p + colrec::kDegNext) = stack;
        stack = j;
        if (++examined >= K.ctl.nsrch) break;
    }
    // Put the examined columns back, except the chosen one.
    while (stack != 0) {
        const int j = stack;
        const int p = K.col_rec(j);
        stack = ii(p + colrec::kDegNext);
        if (j != pivot_col) degree_list_push(K, j, ii(p + colrec::kDegree));
    }
    return true;
}

void singular_remainder(Kernel& K) {
    const int n = K.n;
    int pos = K.elim.k;
    for (int j = 1; j <= n; ++j) {
        if (K.col_rec(j) == 0) continue;
        ++pos;
        K.found_pivot_col(pos) = j;
    }
    pos = K.elim.k;
    for (int i = 1; i <= n; ++i) {
        if (!K.holds_row(i)) continue;
        ++pos;
        K.found_pivot_row(pos) = i;
    }
    for (int kd = 1; kd <= K.nd; ++kd) K.elem_rec(n + kd) = 0;
    for (int e = 1; e <= n; ++e) {
        if (K.elem_rec(e) == 0 || K.holds_row(e) || K.element_dead(e)) continue;
        K.lu_of(e) = K.ii(K.elem_rec(e) + element::kLuPos);
        K.rows_outside(e) = K.cols_outside(e) = K.elim.dead;
    }
}

}  // namespace yb62::kernel
