// Starting a frontal matrix around a pivot: the pattern of the pivot row,
// the front's size and its place in XX.
//
// A frontal matrix is fdimc x fdimr reals, column-major with leading
// dimension fdimc, at XX(front.base), followed by a work column of fdimc
// reals.  Its contribution rows and columns fill it from the top left
// (row_pos(i) = 0-based row position, col_pos(j) = 0-based column position
// times fdimc); the k-th pivot sits at row fdimc-k and column fdimr-k
// (0-based), so the L columns grow leftwards from the right edge and the U
// rows upwards from the bottom edge.
#include <algorithm>
#include <cmath>

#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {
namespace {

// Pattern of pivot row r: the live columns of every element holding it,
// then its own input column indices, in front_col(1..count) (pivot column c
// among them); returns count.
int pivot_row_pattern(Kernel& K, int c, int r) {
    IVec& ii = K.ii;
    int count = 0;
    const int p = K.row_rec(r);
    const int tuples = K.row_tuples(r);
    auto add_col = [&](int g) {
        if (K.col_pos(g) != -2) return;
        K.col_pos(g) = 0;
        K.front_col(++count) = g;
    };
    for (int t = 0; t < tuples; ++t) {
        const int e = ii(p + rowrec::kHeader + 2 * t);
        const int w = ii(p + rowrec::kHeader + 2 * t + 1);
        if (!K.row_tuple_live(e, w)) continue;
        if (K.is_dense(e)) {
            add_col(ii(K.elem_rec(e) + element::kDenseColumn));
        } else {
            const int cols = K.element_cols_first(e);
            const int ncols = K.element_num_cols(e);
            for (int q = 0; q < ncols; ++q) {
                const int g = ii(cols + q);
                if (g > 0) add_col(g);
            }
        }
    }
    const int inputs = K.row_inputs(r);
    const int in_first = p + ii(p + rowrec::kSize) - inputs;
    for (int q = 0; q < inputs; ++q) add_col(ii(in_first + q));
    add_col(c);  // the pivot entry is always in the pattern; this only guards the invariant

    return count;
}

// Sizes: the pivot's row and column degrees grown by the growth factor,
// capped by the rows and columns still active; then the positions of the
// front's rows and columns, pivot (r, c) at the bottom right.
void size_front(Kernel& K, int c, int r, int count) {
    const int nc = count - 1;
    const int nr = K.front.nr;
    K.front.nc = nc;
    const double g = K.ctl.growth;
    const int act = K.active();
    K.front.fdimr = static_cast<int>(std::min<double>(std::trunc(g * (nc + 1)), act));
    K.front.fdimc = static_cast<int>(std::min<double>(std::trunc(g * (nr + 1)), act));
    const int fdimc = K.front.fdimc, fdimr = K.front.fdimr;
    K.front.long_row_limit = std::max(K.dthresh, fdimr);

    for (int t = 1; t <= nr; ++t) K.row_pos(K.front_row(t)) = t - 1;
    K.row_pos(r) = fdimc - 1;
    for (int t = 1; t <= count; ++t)
        if (K.front_col(t) == c) {
            K.front_col(t) = K.front_col(count);
            break;
        }
    for (int t = 1; t <= nc; ++t) K.col_pos(K.front_col(t)) = (t - 1) * fdimc;
    K.col_pos(c) = (fdimr - 1) * fdimc;
}

// Space for the frontal matrix and its work column, zeroed where in use.
bool allocate_front(Kernel& K) {
    RVec& xx = K.xx;
    const int nr = K.front.nr, nc = K.front.nc;
    const int fdimc = K.front.fdimc, fdimr = K.front.fdimr;
    const std::int64_t front_size = static_cast<std::int64_t>(fdimc) * fdimr;
    const std::int64_t size = front_size + fdimc;
    if (size > INT32_MAX) {
        K.fail_real(K.ws.xneed + size);
        return false;
    }
    if (!ensure_real_space(K, size)) return false;
    K.front.base = K.ws.xhead;
    K.front.work_col = K.ws.xhead + static_cast<int>(front_size);
    K.front.work_len = fdimc;
    K.ws.xhead += static_cast<int>(size);
    K.raise_xuse(size);
    K.raise_xneed(size);
    K.add_active(front_size);

    const int fb = K.front.base;
    for (int col = 0; col < nc; ++col) {
        const int base = fb + col * fdimc;
        for (int row = 0; row < nr; ++row) xx(base + row) = 0.0;
        xx(base + fdimc - 1) = 0.0;
    }
    const int pivot_col_base = fb + (fdimr - 1) * fdimc;
    for (int row = 0; row < nr; ++row) xx(pivot_col_base + row) = 0.0;
    xx(pivot_col_base + fdimc - 1) = 0.0;
    return true;
}

}  // namespace

bool start_front(Kernel& K, int c, int r) {
    IVec& ii = K.ii;
    const int count = pivot_row_pattern(K, c, r);
    size_front(K, c, r, count);
    if (!allocate_front(K)) return false;
    const int nr = K.front.nr, nc = K.front.nc;

    // The front's columns leave their degree lists.
    for (int t = 1; t <= nc; ++t) {
        const int j = K.front_col(t);
        if (ii(K.col_rec(j) + colrec::kDegree) >= 1) degree_list_remove(K, j);
    }

    K.front.npiv = 1;
    K.front.pending = 0;
    K.front.name = r;
    K.front.son_head = 0;
    K.front.son_count = 0;
    K.front.first_lu = 0;
    K.front.max_cols_seen = nc + 1;
    K.front.max_rows_seen = nr + 1;

    AssemblyScope s;
    s.pivot_row = r;
    s.pivot_col = c;
    s.pivot_is_new = true;
    s.pivot_separate = true;
    s.new_rows_from = 1;
    s.new_cols_from = 1;
    assemble(K, s);
    return true;
}

}  // namespace yb62::kernel
