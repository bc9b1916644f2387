// Assembly of a frontal matrix (its layout: start_front.cpp).
//
// The assembly step brings into the frontal matrix the input entries and
// the earlier elements that belong to its rows and columns: an element whose
// live rows (columns) all lie inside is added by columns (rows), wholly when
// it lies inside altogether; elements sticking out on both sides stay, and
// their outside counts bound the new degrees.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {
namespace {

// Where an element's values and index lists are.
struct ElementView {
    int header = 0;
    int values = 0;
    int ld = 0;
    int rows = 0;   // II position of the first row index
    int nrows = 0;
    int cols = 0;   // II position of the first column index (0 for a dense column)
    int ncols = 0;
    int dense_col = 0;
};

ElementView view_of(const Kernel& K, int e) {
    ElementView v;
    v.header = K.elem_rec(e);
    v.values = K.ii(v.header + element::kValuePos);
    v.ld = K.ii(v.header + element::kLd);
    v.rows = K.element_rows_first(e);
    v.nrows = K.element_num_rows(e);
    if (K.is_dense(e)) {
        v.cols = 0;
        v.ncols = 1;
        v.dense_col = K.ii(v.header + element::kDenseColumn);
    } else {
        v.cols = K.element_cols_first(e);
        v.ncols = K.element_num_cols(e);
    }
    return v;
}

// Column index c (0-based) of the element, negative once assembled elsewhere.
int column_of(const Kernel& K, const ElementView& v, int c) {
    return v.cols == 0 ? v.dense_col : K.ii(v.cols + c);
}

// pos_list(q+1) = front row position of the element's q-th row when it is
// live and inside the front (and, with `negate`, marks those rows assembled);
// -1 otherwise.  True when every row is live and inside.
bool gather_rows(Kernel& K, const ElementView& v, bool negate) {
    int* const rows = K.ii.data() + (v.rows - 1);
    const int* const prs = K.prs.data();
    int* const pos = K.pos_list.data();
    int inside = 0;
    for (int q = 0; q < v.nrows; ++q) {
        const int r = rows[q];
        int d = -1;
        if (r > 0) {
            d = prs[r - 1];
            if (d >= 0) {
                ++inside;
                if (negate) rows[q] = -r;
            }
        }
        pos[q] = d;
    }
    return inside == v.nrows;
}

// Adds element column c (0-based) over the gathered rows into front column
// `offset`; `all_rows`: every gathered position is valid.
inline void add_column(Kernel& K, const ElementView& v, int c, int offset, bool all_rows) {
    double* const x = K.xx.data();
    const double* const src = x + (v.values + c * v.ld - 1);
    double* const dst = x + (K.front.base + offset - 1);
    const int* const pos = K.pos_list.data();
    const int m = v.nrows;
    if (all_rows) {
        // Distinct rows: the adds are independent, four per turn.
        int q = 0;
        for (; q + 4 <= m; q += 4) {
            dst[pos[q]] += src[q];
            dst[pos[q + 1]] += src[q + 1];
            dst[pos[q + 2]] += src[q + 2];
            dst[pos[q + 3]] += src[q + 3];
        }
        for (; q < m; ++q) dst[pos[q]] += src[q];
    } else {
        for (int q = 0; q < m; ++q) {
            const int d = pos[q];
            if (d >= 0) dst[d] += src[q];
        }
    }
}

// Adds every live column of e (all of them inside the front) over the
// gathered rows; with `inside_only` only those in the front, which are then
// marked assembled.
void add_columns(Kernel& K, const ElementView& v, bool inside_only, bool all_rows) {
    for (int c = 0; c < v.ncols; ++c) {
        const int g = column_of(K, v, c);
        if (g <= 0) continue;
        const int offset = K.col_pos(g);
        if (offset < 0) continue;
        add_column(K, v, c, offset, all_rows);
        if (inside_only && v.cols != 0) K.ii(v.cols + c) = -g;
    }
}

// Adds the row of e whose index is at II(word), row i of the front, over all
// its live columns (all inside the front); hp = e's header.  Raw views: the
// adds into XX would otherwise reload the views on every column.
void add_row(Kernel& K, int e, int hp, int i, int word) {
    const int* const ii = K.ii.data();
    const int* const pcs = K.pcs.data();
    double* const x = K.xx.data();
    const int values = ii[hp + element::kValuePos - 1];
    const int d = K.row_pos(i);
    double* const dst = x + (K.front.base + d - 1);
    if (K.is_dense(e)) {
        dst[pcs[ii[hp + element::kDenseColumn - 1] - 1]] += x[values + (word - (hp + element::kDenseRows)) - 1];
        return;
    }
    const LuElement lu(K.ii, ii[hp + element::kLuPos - 1]);
    const int rows = static_cast<int>(lu.rows_first());
    const int nrows = lu.nrows_l();
    const int ncols = lu.ncols_u();
    const int* const cols = ii + (rows + nrows - 1);
    const int ld = ii[hp + element::kLd - 1];
    const double* src = x + (values + (word - rows) - 1);
    for (int c = 0; c < ncols; ++c, src += ld) {
        const int g = cols[c];
        if (g <= 0) continue;
        dst[pcs[g - 1]] += *src;
    }
}

void make_son(Kernel& K, int e) {
    if (K.is_dense(e) || K.next_son(e) != -1) return;
    K.next_son(e) = K.front.son_head;
    K.front.son_head = e;
    ++K.front.son_count;
}

// The tuple loops below read the arrays through raw pointers (entry k of a
// 1-based array at [k - 1]) and keep n and the tag in registers: a store into
// II could otherwise alias the kernel's scalar fields and force their reload
// on every tuple.
struct TupleView {
    int* ii;
    int* rows_out;   // wcol: rows_outside
    int* cols_out;   // wrow: cols_outside
    const int* rec;  // rec_ptr
    int n;
    int dead;
    std::int64_t tag;
    explicit TupleView(const Kernel& K)
        : ii(K.ii.data()),
          rows_out(K.wcol.data()),
          cols_out(K.wrow.data()),
          rec(K.rec_ptr.data()),
          n(K.n),
          dead(K.elim.dead),
          tag(K.elim.tag) {}
};

[[gnu::always_inline]] inline void row_outside_counts(const TupleView& v, int p, int tuples) {
    const int* tp = v.ii + (p + rowrec::kHeader - 1);
    for (std::ptrdiff_t t = 0; t < tuples; ++t) {
        const int e = tp[2 * t], w = tp[2 * t + 1];
        if (v.ii[w - 1] <= 0) continue;
        int c = v.rows_out[e - 1];
        if (c < v.tag) {
            // Every element's counts are `dead` once it is, dense ones
            // included; dead lies below every tag.
            if (c == v.dead) continue;
            const int hp = v.rec[e - 1];
            c = static_cast<int>(v.tag + v.ii[hp + element::kLiveRows - 1]);
            v.cols_out[e - 1] = static_cast<int>(v.tag + v.ii[hp + element::kLiveCols - 1]);
        }
        v.rows_out[e - 1] = c - 1;
    }
}

[[gnu::always_inline]] inline void column_outside_counts(const TupleView& v, int p) {
    const int* tp = v.ii + (p + colrec::kHeader - 1);
    const int tuples = v.ii[p + colrec::kTuples - 1];
    for (std::ptrdiff_t t = 0; t < tuples; ++t) {
        const int e = tp[2 * t], w = tp[2 * t + 1];
        if (e <= v.n && v.ii[w - 1] <= 0) continue;  // a dense element's one column is never cut off
        const int c = v.rows_out[e - 1];
        if (c < v.tag) {
            if (c == v.dead) continue;
            const int hp = v.rec[e - 1];
            v.rows_out[e - 1] = static_cast<int>(v.tag + v.ii[hp + element::kLiveRows - 1]);
            v.cols_out[e - 1] = static_cast<int>(v.tag + v.ii[hp + element::kLiveCols - 1]);
        }
        v.cols_out[e - 1] -= 1;
    }
}

// Column pass, element e of column j's tuple (e, w) with no rows outside:
// assembled whole, by column j alone, or by all its inside columns.
[[gnu::noinline]] void assemble_by_column(Kernel& K, int j, int e, int w, int& handled) {
    IVec& ii = K.ii;
    const std::int64_t tag = K.elim.tag;
    make_son(K, e);
    const ElementView v = view_of(K, e);
    const int hp = v.header;
    const int live_cols = ii(hp + element::kLiveCols);
    const std::int64_t out_cols = K.cols_outside(e) - tag;
    const bool all_rows = gather_rows(K, v, false);
    if (out_cols == 0) {
        add_columns(K, v, false, all_rows);
        element_died(K, e);
    } else if (out_cols > live_cols / 2) {
        add_column(K, v, K.tuple_col_offset(e, w, v.cols), K.col_pos(j), all_rows);
        ii(w) = -j;
        ii(hp + element::kLiveCols) = live_cols - 1;
    } else {
        add_columns(K, v, true, all_rows);
        ii(hp + element::kLiveCols) = static_cast<int>(out_cols);
        K.rows_outside(e) = static_cast<int>(tag - 1);
        K.touched(++handled) = e;
    }
}

// Row pass, element e of row i's tuple whose row index is at II(word), with
// no columns outside: assembled whole, by row i alone, or by all its inside rows.
[[gnu::noinline]] void assemble_by_row(Kernel& K, int i, int e, int word, int& handled) {
    IVec& ii = K.ii;
    const std::int64_t tag = K.elim.tag;
    make_son(K, e);
    const int hp = K.elem_rec(e);
    const int live_rows = ii(hp + element::kLiveRows);
    const std::int64_t out_rows = K.rows_outside(e) - tag;
    if (out_rows > live_rows / 2) {  // the common case: the element's other rows mostly lie outside
        add_row(K, e, hp, i, word);
        ii(word) = -i;
        ii(hp + element::kLiveRows) = live_rows - 1;
        return;
    }
    const ElementView v = view_of(K, e);
    if (out_rows == 0) {
        add_columns(K, v, false, gather_rows(K, v, false));
        element_died(K, e);
    } else {
        add_columns(K, v, false, gather_rows(K, v, true));
        ii(hp + element::kLiveRows) = static_cast<int>(out_rows);
        K.cols_outside(e) = static_cast<int>(tag - 1);
        K.touched(++handled) = e;
    }
}

// Column pass for column j: elements with no rows outside are assembled
// (whole, column by column, or all their inside columns at once), input
// entries whose row is inside are added, and the degree is updated.
// Inlined, as row_pass: most passes see a few tuples, and the call's frame
// would cost a sixth of them.  The tuples that stay are packed in place;
// their outside counts are summed with the tag and the tag taken off once.
[[gnu::always_inline]] inline void column_pass(Kernel& K, int j, int row_cap, int& handled) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int p = K.col_rec(j);
    std::int64_t sum = 0;
    int kept = 0;
    {
        const TupleView v(K);
        int* const tp = v.ii + (p + colrec::kHeader - 1);
        const int* const end = tp + 2 * static_cast<std::ptrdiff_t>(v.ii[p + colrec::kTuples - 1]);
        // The leading tuples that stay are left where they are.
        const int* in = tp;
        for (; in != end; in += 2) {
            const int e = in[0];
            const int outside = v.rows_out[e - 1];
            if (outside <= v.tag || (e <= v.n && v.ii[in[1] - 1] <= 0)) break;
            sum += outside;
        }
        kept = static_cast<int>((in - tp) / 2);
        for (; in != end; in += 2) {
            const int e = in[0], w = in[1];
            // Counted below the tag: not met by this front, or dead (a dead
            // element's counts lie below every tag).
            const int outside = v.rows_out[e - 1];
            if (outside < v.tag) continue;
            if (e <= v.n && v.ii[w - 1] <= 0) continue;
            if (outside > v.tag) {
                std::memmove(tp + 2 * static_cast<std::ptrdiff_t>(kept), in, 2 * sizeof(int));
                ++kept;
                sum += outside;
                continue;
            }
            assemble_by_column(K, j, e, w, handled);
        }
        sum -= kept * v.tag;
    }
    ii(p + colrec::kTuples) = kept;

    int inputs = ii(p + colrec::kInputs);
    if (inputs > 0) {
        const int vals = ii(p + colrec::kValuePos);
        int* const rows = ii.data() + (p + ii(p + colrec::kSize) - inputs - 1);
        double* const val = xx.data() + (vals - 1);
        double* const dst = xx.data() + (K.front.base + K.col_pos(j) - 1);
        const int* const prs = K.prs.data();
        int taken = 0;
        for (int q = 0; q < inputs; ++q) {
            const int r = rows[q];
            const int d = prs[r - 1];
            if (d < 0) continue;
            dst[d] += val[q];
            if (q != taken) {
                std::swap(rows[q], rows[taken]);
                std::swap(val[q], val[taken]);
            }
            ++taken;
        }
        if (taken > 0) {
            ii(p + colrec::kValuePos) = vals + taken;
            inputs -= taken;
            ii(p + colrec::kInputs) = inputs;
            K.ws.ineed -= taken;
            K.ws.xneed -= taken;
            if (inputs == 0) merge_hole(K, p);
        }
    }
    sum += inputs;
    const std::int64_t degree = std::min<std::int64_t>({ii(p + colrec::kDegree), sum, row_cap});
    ii(p + colrec::kDegree) = static_cast<int>(degree);
}

// Row pass for row i: the same with rows and columns exchanged, then the
// row's input column indices that lie inside are dropped (short rows only).
[[gnu::always_inline]] inline void row_pass(Kernel& K, int i, int col_cap, int& handled) {
    IVec& ii = K.ii;
    const int p = K.row_rec(i);
    std::int64_t sum = 0;
    int kept = 0;
    {
        const TupleView v(K);
        int* const tp = v.ii + (p + rowrec::kHeader - 1);
        const int* const end = tp + 2 * static_cast<std::ptrdiff_t>(K.row_tuples(i));
        // The leading tuples that stay are left where they are.
        const int* in = tp;
        for (; in != end; in += 2) {
            const int outside = v.cols_out[in[0] - 1];
            if (outside <= v.tag || v.ii[in[1] - 1] <= 0) break;
            sum += outside;
        }
        int* out = tp + (in - tp);
        for (; in != end; in += 2) {
            const int e = in[0], w = in[1];
            const int outside = v.cols_out[e - 1];
            if (outside < v.tag) continue;
            if (v.ii[w - 1] <= 0) continue;
            if (outside > v.tag) {
                std::memmove(out, in, 2 * sizeof(int));
                out += 2;
                sum += outside;
                continue;
            }
            assemble_by_row(K, i, e, w, handled);
        }
        kept = static_cast<int>(static_cast<std::size_t>(out - tp) / 2);
        sum -= kept * v.tag;
    }
    K.row_tuples(i) = kept;

    int inputs = K.row_inputs(i);
    if (inputs > 0 && inputs <= K.front.long_row_limit) {
        int* const iv = ii.data();
        const int* const pcs = K.pcs.data();
        const int size = iv[p + rowrec::kSize - 1];
        const int first = p + size - inputs;
        // Kept indices are packed against the end of the record; those at the
        // end up to the first one inside stay where they are.
        int q = p + size - 1;
        while (q >= first && pcs[iv[q - 1] - 1] < 0) --q;
        int w = q + 1;
        for (; q >= first; --q) {
            const int g = iv[q - 1];
            if (pcs[g - 1] >= 0) continue;
            iv[--w - 1] = g;
        }
        const int removed = w - first;
        if (removed > 0) {
            inputs -= removed;
            K.row_inputs(i) = inputs;
            K.ws.ineed -= removed;
        }
    }
    sum += inputs;
    const std::int64_t degree = std::min<std::int64_t>({ii(p + rowrec::kDegree), sum, col_cap});
    ii(p + rowrec::kDegree) = static_cast<int>(degree);
}

}  // namespace

void assemble(Kernel& K, const AssemblyScope& s) {
    const int n_new_rows = K.front.nr - s.new_rows_from + 1 + (s.pivot_is_new ? 1 : 0);
    const int n_new_cols = K.front.nc - s.new_cols_from + 1 + (s.pivot_is_new ? 1 : 0);
    if (n_new_rows <= 0 && n_new_cols <= 0) return;

    // Outside counts of the elements met by the new rows and columns.
    {
        const TupleView v(K);
        if (s.pivot_is_new) {
            row_outside_counts(v, K.row_rec(s.pivot_row), K.row_tuples(s.pivot_row));
            column_outside_counts(v, K.col_rec(s.pivot_col));
        }
        const int nr = K.front.nr, nc = K.front.nc;
        for (int t = s.new_rows_from; t <= nr; ++t) {
            const int i = K.front_row(t);
            row_outside_counts(v, K.row_rec(i), K.row_tuples(i));
        }
        for (int t = s.new_cols_from; t <= nc; ++t) column_outside_counts(v, K.col_rec(K.front_col(t)));
    }

    const int rows_inside = K.front.nr + (s.pivot_separate ? 1 : 0);
    const int cols_inside = K.front.nc + (s.pivot_separate ? 1 : 0);
    const int row_cap = std::max(K.active() - rows_inside, 0);
    const int col_cap = std::max(K.active() - cols_inside, 0);
    const bool new_rows = n_new_rows > 0;
    const bool new_cols = n_new_cols > 0;

    // Column pass: over the new columns only if no new rows joined.
    int handled = 0;
    if (new_cols || new_rows) {
        const int from = new_rows ? 1 : s.new_cols_from;
        if (s.pivot_col != 0 && (new_rows || s.pivot_is_new)) column_pass(K, s.pivot_col, row_cap, handled);
        for (int t = from; t <= K.front.nc; ++t) {
            const int j = K.front_col(t);
            if (j != s.pivot_col) column_pass(K, j, row_cap, handled);
        }
        for (int t = 1; t <= handled; ++t) K.rows_outside(K.touched(t)) = static_cast<int>(K.elim.tag);
    }

    // Row pass: over the new rows only if no new columns joined.
    handled = 0;
    {
        const int from = new_cols ? 1 : s.new_rows_from;
        if (s.pivot_row != 0 && (new_cols || s.pivot_is_new)) row_pass(K, s.pivot_row, col_cap, handled);
        for (int t = from; t <= K.front.nr; ++t) {
            const int i = K.front_row(t);
            if (i != s.pivot_row) row_pass(K, i, col_cap, handled);
        }
        for (int t = 1; t <= handled; ++t) K.cols_outside(K.touched(t)) = static_cast<int>(K.elim.tag);
    }
}

}  // namespace yb62::kernel
