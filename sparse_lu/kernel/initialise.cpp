// Kernel initialisation: from the driver's column records to the working
// form of rows, columns, dense-column elements and degree lists.
#include <algorithm>

#include "sparse_lu/int32_limits.h"
#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {

namespace {

// The columns that hold values, linked in XX address order; the row and
// column marks cleared.
void link_value_columns(Kernel& K) {
    const int n = K.n;
    IVec& ii = K.ii;
    for (int i = 1; i <= n; ++i) {
        K.row_pos(i) = -1;
        K.col_pos(i) = -2;
        K.degree_head(i) = 0;
        K.row_inputs(i) = 0;
        K.row_tuples(i) = 0;
    }

    // The list in column order, appended to at its tail.
    int head = 0, tail = 0;
    for (int j = 1; j <= n; ++j) {
        const int p = K.col_rec(j);
        ii(p + colrec::kNext) = 0;
        if (ii(p + colrec::kInputs) > 0) {
            ii(p + colrec::kPrev) = tail;
            if (tail != 0)
                ii(tail + colrec::kNext) = p;
            else
                head = p;
            tail = p;
        } else {
            ii(p + colrec::kPrev) = 0;
            ii(p + colrec::kValuePos) = 0;
        }
    }
    K.ws.list_head = head;
    K.ws.list_tail = tail;
}

// Counts the entries of every row and turns the columns with more than
// dthresh entries into dense-column elements; returns their total length.
std::int64_t count_rows_and_dense(Kernel& K) {
    const int n = K.n;
    IVec& ii = K.ii;
    int kdense = 0;
    std::int64_t dense_total = 0;
    K.elim.max_elem_dim = 1;
    for (int j = 1; j <= n; ++j) {
        const int p = K.col_rec(j);
        const int len = ii(p + colrec::kInputs);
        if (len == 0) continue;
        const int rows = p + colrec::kHeader;
        if (len > K.dthresh) {
            ++kdense;
            const int e = n + kdense;
            K.elem_rec(e) = p;
            ii(p + element::kLd) = len;
            ii(p + element::kLiveRows) = len;
            ii(p + element::kLiveCols) = 1;
            ii(p + element::kDenseColumn) = j;
            K.cols_outside(e) = K.rows_outside(e) = n + K.nd + 1;
            for (int q = 0; q < len; ++q) K.row_tuples(ii(rows + q)) += 1;
            K.elim.max_elem_dim = std::max(K.elim.max_elem_dim, len);
            dense_total += len;
        } else {
            for (int q = 0; q < len; ++q) K.row_inputs(ii(rows + q)) += 1;
        }
    }
    return dense_total;
}

// Reserves the row records and the headers of the new dense column records
// from the head, and room for growth of every dense column record.  False
// when the integer workspace cannot hold them.
bool reserve_records(Kernel& K, std::int64_t dense_total, int& room) {
    const int n = K.n;
    const int old_ihead = K.ws.ihead;
    const std::int64_t entry_iuse = K.ws.iuse;
    const std::int64_t reserve = 11LL * K.nd + 2LL * n + K.nz + dense_total;
    K.ws.ihead = static_cast<int>(std::min<std::int64_t>(K.ws.ihead + reserve, K.isize + 2LL));
    K.raise_iuse(reserve);
    K.ws.ineed = K.ws.iuse;
    K.info(19) = std::max(K.info(19), cap_int32(std::max(K.ws.iuse, entry_iuse + 24)));
    if (static_cast<std::int64_t>(old_ihead) + reserve > K.ws.itail) {
        K.fail_int(K.ws.iuse);
        return false;
    }
    // Room for growth of every dense column record.
    if (K.nd >= 1) {
        room = std::min((K.ws.itail - K.ws.ihead) / K.nd, K.dthresh + 6);
        room = std::max(room, 0);
        K.ws.ihead += K.nd * room;
        K.raise_iuse(static_cast<std::int64_t>(K.nd) * room);
    }
    return true;
}

// Row records, one after the other from p; fill_pos(i) is the insertion
// pointer of row i while they are filled.  Returns the position after them.
int build_row_records(Kernel& K, int p) {
    const int n = K.n;
    IVec& ii = K.ii;
    for (int i = 1; i <= n; ++i) {
        const int size = rowrec::kHeader + 2 * K.row_tuples(i) + K.row_inputs(i);
        K.row_rec(i) = p;
        ii(p + rowrec::kSize) = size;
        ii(p + rowrec::kDegree) = K.row_tuples(i) + K.row_inputs(i);
        K.fill_pos(i) = p + rowrec::kHeader;
        p += size;
    }
    return p;
}

// Dense columns from p on: tuples in their rows and new, small column records.
void build_dense_records(Kernel& K, int p, int room) {
    const int n = K.n;
    IVec& ii = K.ii;
    for (int kd = 1; kd <= K.nd; ++kd) {
        const int e = n + kd;
        const int q = K.elem_rec(e);
        const int len = ii(q + element::kLd);
        const int j = ii(q + element::kDenseColumn);
        for (int f = 0; f < len; ++f) {
            const int i = ii(q + element::kDenseRows + f);
            ii(K.fill_pos(i)) = e;
            ii(K.fill_pos(i) + 1) = q + element::kDenseRows + f;
            K.fill_pos(i) += 2;
        }
        const int size = room + 11;
        ii(p + colrec::kSize) = size;
        ii(p + colrec::kDegree) = len;
        ii(p + colrec::kValuePos) = 0;
        ii(p + colrec::kNext) = 0;
        ii(p + colrec::kPrev) = 0;
        ii(p + colrec::kTuples) = 1;
        ii(p + colrec::kInputs) = 0;
        ii(p + colrec::kDegNext) = 0;
        ii(p + colrec::kDegPrev) = 0;
        ii(p + colrec::kHeader) = e;
        ii(p + colrec::kHeader + 1) = 0;
        K.col_rec(j) = p;
        p += size;
    }
}

// Input column indices of every row, in increasing column order.
void fill_row_inputs(Kernel& K) {
    const int n = K.n;
    IVec& ii = K.ii;
    for (int j = 1; j <= n; ++j) {
        const int q = K.col_rec(j);
        const int len = ii(q + colrec::kInputs);
        const int rows = q + ii(q + colrec::kSize) - len;
        for (int t = 0; t < len; ++t) {
            const int i = ii(rows + t);
            ii(K.fill_pos(i)) = j;
            K.fill_pos(i) += 1;
        }
    }
}

// Degree lists; each list starts with its smallest column index.
void fill_degree_lists(Kernel& K) {
    const int n = K.n;
    IVec& ii = K.ii;
    for (int j = n; j >= 1; --j) {
        const int q = K.col_rec(j);
        const int d = ii(q + colrec::kDegree);
        if (d < 1) {
            ii(q + colrec::kDegree) = -(n + 2);
            continue;
        }
        const int head = K.degree_head(d);
        ii(q + colrec::kDegNext) = head;
        ii(q + colrec::kDegPrev) = 0;
        if (head != 0) ii(K.col_rec(head) + colrec::kDegPrev) = j;
        K.degree_head(d) = j;
    }
    K.elim.min_degree = 1;
}

}  // namespace

// Builds the kernel's records before the first pivot.
//
// The driver has laid out one column record per column (size len+9, degree
// len, input entries len, row indices right after the 9-word header, values
// consecutive in XX).  This gives every row a record listing its input
// column indices, turns columns with more than dthresh entries into dense
// elements n+1..n+nd (their old records become the element records and the
// columns get small new records holding one tuple), links the columns with
// values into the XX address-order list and fills the degree lists.
// Returns false when the integer workspace cannot hold the row records.
bool initialise(Kernel& K) {
    link_value_columns(K);
    const std::int64_t dense_total = count_rows_and_dense(K);
    const int first_record = K.ws.ihead;
    int room = 0;
    if (!reserve_records(K, dense_total, room)) return false;
    const int dense_records = build_row_records(K, first_record);
    build_dense_records(K, dense_records, room);
    fill_row_inputs(K);
    fill_degree_lists(K);
    return true;
}

}  // namespace yb62::kernel
