// Completing a frontal matrix: degrees of its rows and columns, the tag,
// and its contribution block kept as a new element, entered in the tuple
// lists of its rows and columns (moving records that are full).
#include <algorithm>
#include <cstring>

#include "sparse_lu/int32_limits.h"
#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {
namespace {

// New length of a full record holding `used` words of tuples and indices.
int grown_length(const Kernel& K, int used) {
    std::int64_t len = used > 14 ? 2LL * used + 4 : used + 18LL;
    const std::int64_t cap = 3LL * K.n + 2LL * K.nd;
    len = std::min(len, cap);
    return static_cast<int>(std::max<std::int64_t>(len, used + 2LL));
}

// Moves the record of column j (is_column) or row i to the head of II with
// room to grow.  Returns false on lack of integer space.
bool move_record(Kernel& K, int index, bool is_column) {
    IVec& ii = K.ii;
    const int header = is_column ? colrec::kHeader : rowrec::kHeader;
    auto record = [&]() { return is_column ? K.col_rec(index) : K.row_rec(index); };
    auto tuples = [&](int p) { return is_column ? ii(p + colrec::kTuples) : K.row_tuples(index); };
    auto inputs = [&](int p) { return is_column ? ii(p + colrec::kInputs) : K.row_inputs(index); };

    int p = record();
    int used = 2 * tuples(p) + inputs(p);
    std::int64_t total = static_cast<std::int64_t>(grown_length(K, used)) + header;
    if (K.ws.itail - K.ws.ihead < total) {
        K.info(14) += 1;
        garbage_collect(K, true);
        p = record();
        // The compaction may have left the two words the next tuple needs.
        if (ii(p) >= header + used + 2) return true;
        if (K.ws.itail - K.ws.ihead < total) {
            K.fail_int(K.ws.ineed + total);
            return false;
        }
    }
    const int np = K.ws.ihead;
    K.ws.ihead += static_cast<int>(total);
    K.raise_iuse(total);
    const int size = ii(p);
    const int head_words = header + 2 * tuples(p);
    const int in = inputs(p);
    std::memcpy(ii.ptr(np), ii.ptr(p), static_cast<std::size_t>(head_words) * sizeof(int));
    if (in > 0)
        std::memcpy(ii.ptr(np + static_cast<int>(total) - in), ii.ptr(p + size - in),
                    static_cast<std::size_t>(in) * sizeof(int));
    ii(np) = static_cast<int>(total);
    if (is_column) {
        if (in_list(K, p)) {
            const int next = ii(p + block::kNext);
            const int prev = ii(p + block::kPrev);
            if (prev != 0)
                ii(prev + block::kNext) = np;
            else
                K.ws.list_head = np;
            if (next != 0)
                ii(next + block::kPrev) = np;
            else
                K.ws.list_tail = np;
            if (K.ws.gap_owner == p) K.ws.gap_owner = np;
        }
        ii(p + colrec::kInputs) = 0;
        ii(p + colrec::kDegree) = -1;
        ii(p + block::kNext) = ii(p + block::kPrev) = 0;
        K.col_rec(index) = np;
    } else {
        ii(p + rowrec::kDegree) = -1;
        K.row_rec(index) = np;
    }
    return true;
}

// Steps 2-3: degrees of the contribution block's columns and rows.
void update_front_degrees(Kernel& K) {
    IVec& ii = K.ii;
    const int n = K.n;
    const int nr = K.front.nr, nc = K.front.nc;
    const int act = K.active();
    for (int t = nc; t >= 1; --t) {
        const int g = K.front_col(t);
        const int p = K.col_rec(g);
        const int d = ii(p + colrec::kDegree);
        if (d == -(n + 2)) continue;
        const int nd = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(nr) + d, act));
        ii(p + colrec::kDegree) = nd;
        if (nd > 0) degree_list_push(K, g, nd);
    }
    for (int t = 1; t <= nr; ++t) {
        const int p = K.row_rec(K.front_row(t));
        const std::int64_t d = static_cast<std::int64_t>(nc) + ii(p + rowrec::kDegree);
        ii(p + rowrec::kDegree) = static_cast<int>(std::min<std::int64_t>(d, act));
    }
}

// Step 4: advances the tag past every outside count of this front.
void advance_tag(Kernel& K) {
    const int n = K.n;
    const int nr = K.front.nr, nc = K.front.nc;
    const std::int64_t limit = static_cast<std::int64_t>(INT32_MAX) - n - K.nd - 2;
    std::int64_t next_tag = K.elim.tag + K.elim.max_elem_dim + 1;
    if (next_tag + std::max({K.elim.max_elem_dim, nr, nc}) > limit) {
        next_tag = n + K.nd + 2;
        for (int e = 1; e <= n + K.nd; ++e)
            if (K.cols_outside(e) > n + K.nd) K.cols_outside(e) = K.rows_outside(e) = n + K.nd + 1;
    }
    K.elim.tag = next_tag;
    K.elim.max_elem_dim = std::max({K.elim.max_elem_dim, nr, nc});
}

// Step 8: the new element's values (header hp) stay where they are, or move
// into the largest gap.
void place_element_values(Kernel& K, int hp) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int nr = K.front.nr, nc = K.front.nc;
    const int fdimc = K.front.fdimc, fdimr = K.front.fdimr;
    const std::int64_t front_size = static_cast<std::int64_t>(fdimc) * fdimr;
    const std::int64_t block = static_cast<std::int64_t>(nr) * nc;
    if (K.ws.gap_size < block) {
        const std::int64_t beyond = front_size - (nr + static_cast<std::int64_t>(nc - 1) * fdimc);
        K.ws.xhead -= static_cast<int>(beyond);
        K.ws.xuse -= beyond;
        K.ws.xneed += block - front_size;
        ii(hp + element::kLd) = fdimc;
        ii(hp + element::kValuePos) = K.front.base;
        list_append(K, hp);
    } else {
        const int owner = K.ws.gap_owner;
        const int gap = ii(owner + block::kValuePos);
        for (int col = 0; col < nc; ++col)
            std::memcpy(xx.ptr(gap + col * nr), xx.ptr(K.front.base + col * fdimc),
                        static_cast<std::size_t>(nr) * sizeof(double));
        list_insert_before(K, hp, owner);
        ii(owner + block::kValuePos) = gap + static_cast<int>(block);
        K.ws.gap_size -= block;
        if (K.ws.gap_size == 0) list_unlink(K, owner);
        K.ws.xuse -= K.ws.xhead - K.front.base;
        K.ws.xneed += block - front_size;
        K.ws.xhead = K.front.base;
        ii(hp + element::kLd) = nr;
        ii(hp + element::kValuePos) = gap;
    }
    K.front.base = 0;
}

// Step 9: one tuple for the new element e in every row and column it has,
// naming the index's word in e's LU element (at lu).
bool add_element_tuples(Kernel& K, int e, int lu) {
    IVec& ii = K.ii;
    const int n = K.n;
    const int nr = K.front.nr, nc = K.front.nc;
    const int rows_first = static_cast<int>(LuElement(ii, lu).rows_first());
    const int cols_first = rows_first + nr;
    K.raise_ineed(2LL * (nr + nc));
    const std::int64_t worst = K.ws.ineed + 3LL * n + 2LL * K.nd + 9;
    if (worst > K.info(19)) K.info(19) = cap_int32(worst);
    for (int f = 1; f <= nc; ++f) {
        const int g = K.front_col(f);
        K.col_pos(g) = -2;
        int p = K.col_rec(g);
        const int t = ii(p + colrec::kTuples);
        if (ii(p) < colrec::kHeader + 2 * t + ii(p + colrec::kInputs) + 2) {
            if (!move_record(K, g, true)) return false;
            p = K.col_rec(g);
        }
        ii(p + colrec::kHeader + 2 * t) = e;
        ii(p + colrec::kHeader + 2 * t + 1) = cols_first + f - 1;
        ii(p + colrec::kTuples) = t + 1;
    }
    for (int f = 1; f <= nr; ++f) {
        const int rho = K.front_row(f);
        K.row_pos(rho) = -1;
        int p = K.row_rec(rho);
        const int t = K.row_tuples(rho);
        if (ii(p) < rowrec::kHeader + 2 * t + K.row_inputs(rho) + 2) {
            if (!move_record(K, rho, false)) return false;
            p = K.row_rec(rho);
        }
        ii(p + rowrec::kHeader + 2 * t) = e;
        ii(p + rowrec::kHeader + 2 * t + 1) = rows_first + f - 1;
        K.row_tuples(rho) = t + 1;
    }
    return true;
}

}  // namespace

bool complete_front(Kernel& K, int last_lu) {
    IVec& ii = K.ii;
    const int nr = K.front.nr, nc = K.front.nc;
    const int fdimc = K.front.fdimc, fdimr = K.front.fdimr;

    // 1. The front's largest extents go into its first LU element.
    LuElement(ii, K.front.first_lu).front_cols() = K.front.max_cols_seen;
    LuElement(ii, K.front.first_lu).front_rows() = K.front.max_rows_seen;
    K.info(13) += 1;

    update_front_degrees(K);
    advance_tag(K);

    // 5. Release the work column.
    K.ws.xhead -= fdimc;
    K.ws.xuse -= fdimc;
    K.ws.xneed -= fdimc;
    K.front.work_col = 0;
    K.front.work_len = 0;
    const std::int64_t front_size = static_cast<std::int64_t>(fdimc) * fdimr;
    const std::int64_t block = static_cast<std::int64_t>(nr) * nc;
    K.add_active(block - front_size);

    // 6. An empty contribution block leaves no element.
    const int e = K.front.name;
    if (nr == 0 || nc == 0) {
        K.lu_of(e) = last_lu;
        K.ws.xuse -= K.ws.xhead - K.front.base;
        K.ws.xneed -= front_size;
        K.ws.xhead = K.front.base;
        K.front.base = 0;
        for (int t = 1; t <= nc; ++t) K.col_pos(K.front_col(t)) = -2;
        for (int t = 1; t <= nr; ++t) K.row_pos(K.front_row(t)) = -1;
        return true;
    }

    // 7. Element header.
    if (!ensure_int_space(K, element::kHeaderWords, false)) return false;
    const int hp = K.ws.ihead;
    K.ws.ihead += element::kHeaderWords;
    K.raise_iuse(element::kHeaderWords);
    K.raise_ineed(element::kHeaderWords);
    K.elem_rec(e) = hp;
    ii(hp + element::kLuPos) = last_lu;
    ii(hp + element::kLiveCols) = nc;
    ii(hp + element::kLiveRows) = nr;
    K.cols_outside(e) = K.rows_outside(e) = static_cast<int>(K.elim.tag - 1);
    K.rinfo(2) += static_cast<double>(block);

    place_element_values(K, hp);
    return add_element_tuples(K, e, last_lu);
}

}  // namespace yb62::kernel
