// State of one multifrontal_factor call, shared by its phases.
//
// The kernel's workspaces hold three kinds of record in the integer
// workspace II, each at a position p:
//
//   column record of active column j (p = col_rec(j)):
//     p size, p+1 degree, p+2 position of its unassembled input values in XX,
//     p+3/p+4 next/previous value block in XX address order, p+5 tuples,
//     p+6 unassembled input entries, p+7/p+8 next/previous column of its
//     degree list, p+9... tuples (element, where), and the input row
//     indices in the last p+6 words;
//   row record of active row i (p = rec_ptr(i)):
//     p size, p+1 degree, p+2... tuples (row_tuples(i) of them), and the
//     input column indices in the last row_inputs(i) words;
//   element header of element e <= n (p = rec_ptr(e), 7 words):
//     p position of its LU element (whose L rows and U columns are the
//     element's rows and columns), p+1 leading dimension (-1 once dead),
//     p+2 position of its values, p+3/p+4 value-block links, p+5 live
//     columns, p+6 live rows;
//   dense-column element n+k (p = rec_ptr(n+k)): the column record of the
//     k-th dense column reused: p size, p+1 rows (= leading dimension), p+2
//     values, p+3/p+4 links, p+5 = 1, p+6 live rows, p+8 the column, rows
//     from p+9.
// Words p+2 (value position), p+3/p+4 (links) and p+6 (count of values
// still held; 0 = none) mean the same in every kind, which is what the
// value-block bookkeeping relies on.  Abandoned and dead records keep their
// length in word p and -1 in word p+1.
// A tuple's `where` is the II position of the row (column) index in the
// element's list, so the test whether that index is still live is one load:
// for an element e <= n the word in e's LU element, which never moves; for a
// dense-column element the word in its record (row tuples only; garbage_collect
// shifts them with the record), 0 in its one column tuple.
//
// Elements are numbered 1..n+nd: the contribution block of a frontal matrix
// is named after the row of its first pivot (a row no longer active, whose
// slots in rec_ptr, wcol and wrow it takes over); dense column k is element
// n+k.  For an element, rows_outside(e) - tag and cols_outside(e) - tag
// count its live rows and columns outside the current frontal matrix;
// values below the tag mean "not yet counted for this frontal matrix".
#pragma once

#include <cstdint>

#include "sparse_lu/array1.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/layout.h"

namespace yb62::kernel {

namespace colrec {
inline constexpr int kSize = 0, kDegree = 1, kValuePos = 2, kNext = 3, kPrev = 4, kTuples = 5,
                     kInputs = 6, kDegNext = 7, kDegPrev = 8, kHeader = 9;
}
namespace rowrec {
inline constexpr int kSize = 0, kDegree = 1, kHeader = 2;
}
namespace element {
inline constexpr int kLuPos = 0, kLd = 1, kValuePos = 2, kNext = 3, kPrev = 4, kLiveCols = 5,
                     kLiveRows = 6, kHeaderWords = 7;
// Dense-column element only:
inline constexpr int kDenseColumn = 8, kDenseRows = 9;
}
// Words shared by every value-block owner.
namespace block {
inline constexpr int kValuePos = 2, kNext = 3, kPrev = 4, kCount = 6;
}

// The call's arguments: the block, its workspaces II and XX, the controls
// and information arrays, and the work arrays the caller supplies.  Several
// work arrays mean different things at different stages; the accessors
// below name each meaning, and the code goes through them:
//
//   wcol/wrow   active row i:   row_inputs(i) input column indices and
//                               row_tuples(i) tuples in its record (in
//                               initialise: its entries in ordinary and in
//                               dense columns);
//               element e:      rows_outside(e)/cols_outside(e), tag + its
//                               live rows/columns outside the current front
//                               (below the tag: not counted for this front;
//                               `dead` once assembled whole);
//   prs         row_pos(i):     0-based row position in the front or the
//                               candidate column, -1 outside;
//               next_son(e):    the front's son list, through the pivot row
//                               that names element e;
//               pivot_row(k):   final pass: the row of the k-th pivot;
//   pcs         col_pos(j):     column offset in the front (position times
//                               fdimc), -2 outside, -1 pivotal;
//               pivot_col(k):   final pass: the column of the k-th pivot;
//   front_cols  front_col(t):   t-th contribution column of the front;
//               found_pivot_row(k): the row of the k-th pivot found (from
//                               the end, n + 1 - k; the singular remainder's
//                               rows after the pivots);
//               row_place(i):   final pass: place of row i in the pivot order;
//   front_rows  the same for rows: front_row(t), found_pivot_col(k),
//                               col_place(j);
//   cand_rows   cand_row(t):    t-th row of the candidate column;
//               fill_pos(i):    initialise: where row i's next index goes;
//               touched(t):     assembly: elements whose outside count a
//                               pass changed;
//               lu_number(e):   final pass: number of the LU element named e;
//   pos_list    gathered_pos(q): front row of an element's q-th row (-1 none);
//               garbage_collect: old position, then shift, of the k-th
//                               dense-column record;
//               scratch(k):     final pass: the composed permutation;
//   rec_ptr     row_rec(i) of an active row, elem_rec(e) of a live element,
//               lu_of(e) once the element is dead, 0 for a pivotal row;
//               saved_word(e): garbage_collect keeps the word its tag
//               displaced there (col_rec likewise: saved_col_word(j)).
struct Arrays {
    int n = 0;
    int nz = 0;
    int nd = 0;  // dense columns (more than dthresh entries), elements n+1..n+nd
    int dthresh = 0;
    IVec col_perm, row_perm;
    bool compose = false;  // compose col_perm, row_perm with the block's pivot order
    IVec ii;
    int isize = 0;
    RVec xx;
    int xsize = 0;
    CIVec icntl;
    CRVec cntl;
    IVec info;
    RVec rinfo;
    IVec col_rec;  // column record of an active column, 0 once pivotal
    IVec prs, pcs, front_cols, front_rows, cand_rows, degree_head, pos_list;
    IVec rec_ptr, wcol, wrow;
    // Column preorder (empty: the degree-based search).  order_seq(1..n)
    // lists the block's columns in the order in which they become pivots.
    IVec order_seq;
    bool use_order() const { return order_seq.size() > 0; }

    int& row_inputs(int i) const { return wcol(i); }
    int& row_tuples(int i) const { return wrow(i); }
    int& rows_outside(int e) const { return wcol(e); }
    int& cols_outside(int e) const { return wrow(e); }
    // A slot of rec_ptr/wcol/wrow that still belongs to an active row (an
    // element's counts lie above n or are negative).
    bool holds_row(int i) const { return rec_ptr(i) != 0 && wcol(i) >= 0 && wcol(i) <= n; }

    int& row_pos(int i) const { return prs(i); }
    int& next_son(int e) const { return prs(e); }
    int& pivot_row(int k) const { return prs(k); }
    int& col_pos(int j) const { return pcs(j); }
    int& pivot_col(int k) const { return pcs(k); }

    int& front_col(int t) const { return front_cols(t); }
    int& front_row(int t) const { return front_rows(t); }
    int& found_pivot_row(int k) const { return front_cols(n + 1 - k); }
    int& found_pivot_col(int k) const { return front_rows(n + 1 - k); }
    int& row_place(int i) const { return front_cols(i); }
    int& col_place(int j) const { return front_rows(j); }

    int& cand_row(int t) const { return cand_rows(t); }
    int& fill_pos(int i) const { return cand_rows(i); }
    int& touched(int t) const { return cand_rows(t); }
    int& lu_number(int e) const { return cand_rows(e); }

    int& gathered_pos(int q) const { return pos_list(q); }
    int& scratch(int k) const { return pos_list(k); }

    int& row_rec(int i) const { return rec_ptr(i); }
    int& elem_rec(int e) const { return rec_ptr(e); }
    int& lu_of(int e) const { return rec_ptr(e); }
    int& saved_word(int e) const { return rec_ptr(e); }
    int& saved_col_word(int j) const { return col_rec(j); }
};

// Pivoting and blocking controls, clamped to their meaningful ranges.
struct Controls {
    double u = 0.1;        // relative pivot threshold, in [0, 1]
    int nsrch = 4;         // columns with a candidate examined per search
    bool prefer_diagonal = false;
    int nb = 16;           // pivots per level-3 update
    double growth = 2.0;   // frontal matrix growth factor, >= 1
};

// The partition of II and XX: active records and values from the bottom
// (below ihead, xhead), the LU factors from the top (from itail, xtail).
struct Workspace {
    int ihead = 1, xhead = 1, itail = 0, xtail = 0;
    std::int64_t iuse = 0, xuse = 0, ineed = 0, xneed = 0;
    // Value blocks in XX address order, and the largest known gap.
    int list_head = 0, list_tail = 0;
    std::int64_t gap_size = -1;
    int gap_owner = 0;
    // Failure flags; once set the kernel unwinds at once.
    bool short_int = false, short_real = false;
};

// Where the elimination stands.
struct Progress {
    int k = 0;  // pivots found so far
    int min_degree = 1;
    int order_next = 1;  // first order_seq entry not yet known pivotal or set aside
    std::int64_t tag = 0;
    int dead = 0;          // rows_outside/cols_outside of a dead element
    int max_elem_dim = 1;  // largest element dimension so far (tag step)
    int lu_count = 0;      // LU elements stored for this block
};

// The current frontal matrix (base = 0 when none).
struct Front {
    int base = 0;
    int fdimc = 0, fdimr = 0;  // rows (leading dimension) and columns it can hold
    int nr = 0, nc = 0;        // contribution rows and columns
    int npiv = 0;              // pivots in it since the last LU element was stored
    int pending = 0;           // pivots whose level-3 update is still pending
    int name = 0;              // element name (first pivot row of the current LU element)
    int work_col = 0, work_len = 0;  // work column in XX (0 = none)
    int long_row_limit = 0;
    int son_head = 0, son_count = 0;  // son list through next_son, most recent first
    int flushed_son = 0;              // LU element stored by the last flush (listed first)
    int first_lu = 0;                 // II position of the front's first LU element
    int max_cols_seen = 0, max_rows_seen = 0;
};

// Statistics carried across the blocks of one matrix.
struct Statistics {
    std::int64_t active_count = 0, active_peak = 0;
    int max_ucols = 1, max_lrows = 1, nlu_total = 0;
};

struct Kernel : Arrays {
    Controls ctl;
    Workspace ws;
    Progress elim;
    Front front;
    Statistics stats;

    Kernel() = default;
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    bool failed() const { return ws.short_int || ws.short_real; }

    // Active rows and columns still to be pivoted.
    int active() const { return n - elim.k; }

    // ---- small helpers -------------------------------------------------
    bool is_dense(int e) const { return e > n; }
    bool element_alive(int e) const { return is_dense(e) ? rec_ptr(e) != 0 : !element_dead(e); }
    bool element_dead(int e) const { return rows_outside(e) == elim.dead; }

    // Row list and column list of element e: for e <= n those of its LU
    // element, for a dense element its own row list and its one column.
    int element_rows_first(int e) const {  // II position of the first row index
        const int p = rec_ptr(e);
        return e > n ? p + element::kDenseRows : static_cast<int>(LuElement(ii, ii(p + element::kLuPos)).rows_first());
    }
    int element_num_rows(int e) const {
        const int p = rec_ptr(e);
        return e > n ? ii(p + element::kLd) : LuElement(ii, ii(p + element::kLuPos)).nrows_l();
    }
    int element_cols_first(int e) const {  // II position of the first column index (e <= n)
        return static_cast<int>(LuElement(ii, ii(rec_ptr(e) + element::kLuPos)).cols_first());
    }
    int element_num_cols(int e) const { return e > n ? 1 : LuElement(ii, ii(rec_ptr(e) + element::kLuPos)).ncols_u(); }
    int header(int e) const { return rec_ptr(e); }

    // 0-based position in e's column list of the index a column tuple (e, w)
    // refers to; cols = II position of that list.
    int tuple_col_offset(int e, int w, int cols) const { return e > n ? 0 : w - cols; }
    // A row (column) tuple (e, w) whose element is live and whose row
    // (column) of e has not been assembled elsewhere.
    bool row_tuple_live(int e, int w) const { return !element_dead(e) && ii(w) > 0; }
    bool col_tuple_live(int e, int w) const { return e > n ? rec_ptr(e) != 0 : !element_dead(e) && ii(w) > 0; }

    // Usage and need counters with their peaks in INFO(18..21).
    void raise_iuse(std::int64_t delta) { raise(ws.iuse, delta, 18); }
    void raise_xuse(std::int64_t delta) { raise(ws.xuse, delta, 20); }
    void raise_ineed(std::int64_t delta) { raise(ws.ineed, delta, 19); }
    void raise_xneed(std::int64_t delta) { raise(ws.xneed, delta, 21); }
    void raise(std::int64_t& counter, std::int64_t delta, int peak) {
        counter += delta;
        if (counter > info(peak)) info(peak) = cap_int32(counter);
    }
    void add_active(std::int64_t delta) {
        stats.active_count += delta;
        if (stats.active_count > stats.active_peak) stats.active_peak = stats.active_count;
    }
    // Records a failure for lack of space; `needed` is the caller-terms
    // length that the failing step needed.
    void fail_int(std::int64_t needed);
    void fail_real(std::int64_t needed);
    std::int64_t extrapolated(std::int64_t needed, std::int64_t lu_words) const;
};

// ---- workspace management (workspace.cpp) ------------------------------
void list_append(Kernel& K, int p);
void list_insert_before(Kernel& K, int p, int before);
void list_unlink(Kernel& K, int p);
bool in_list(const Kernel& K, int p);
// Marks element e dead (it has been assembled whole) and merges its hole.
void element_died(Kernel& K, int e);
// The value block owned by record p has emptied: merge its hole with dead neighbours.
void merge_hole(Kernel& K, int p);
void reclaim_top(Kernel& K);
// Compacts both active areas.  room: leave two spare words in records of the
// current front's rows and columns (only while tuples of a new element are added).
void garbage_collect(Kernel& K, bool room);
// The compaction and failure paths of the two below.
bool ensure_int_space_slow(Kernel& K, std::int64_t words, bool room);
bool ensure_real_space_slow(Kernel& K, std::int64_t words);
// Makes sure `words` integer (resp. real) words are free between the heads
// and the tails, compacting once if needed; counts the compaction in
// INFO(14) (INFO(15)).  Returns false and records the failure otherwise.
inline bool ensure_int_space(Kernel& K, std::int64_t words, bool room) {
    return K.ws.itail - K.ws.ihead >= words || ensure_int_space_slow(K, words, room);
}
inline bool ensure_real_space(Kernel& K, std::int64_t words) {
    return K.ws.xtail - K.ws.xhead >= words || ensure_real_space_slow(K, words);
}
// Both at once (LU element storage): one compaction counted per short kind.
bool ensure_space(Kernel& K, std::int64_t int_words, std::int64_t real_words);

// ---- degree lists and pivot rows (pivot_search.cpp) -------------------------
// The degree lists: inline, as every front takes its columns out and puts
// them back one by one.
inline void degree_list_remove(Kernel& K, int j) {
    IVec& ii = K.ii;
    const int p = K.col_rec(j);
    const int d = ii(p + colrec::kDegree);
    const int next = ii(p + colrec::kDegNext);
    const int prev = ii(p + colrec::kDegPrev);
    if (prev != 0)
        ii(K.col_rec(prev) + colrec::kDegNext) = next;
    else
        K.degree_head(d) = next;
    if (next != 0) ii(K.col_rec(next) + colrec::kDegPrev) = prev;
}

inline void degree_list_push(Kernel& K, int j, int d) {
    IVec& ii = K.ii;
    const int p = K.col_rec(j);
    ii(p + colrec::kDegree) = d;
    const int head = K.degree_head(d);
    ii(p + colrec::kDegNext) = head;
    ii(p + colrec::kDegPrev) = 0;
    if (head != 0) ii(K.col_rec(head) + colrec::kDegPrev) = j;
    K.degree_head(d) = j;
    if (d < K.elim.min_degree) K.elim.min_degree = d;
}
// Picks the pivot row among the first `eligible` of m work-column entries
// (values at XX(w..), rows in rows(1..m)) whose largest magnitude is amax;
// returns its 1-based position, or 0 when none passes the threshold test.
int choose_pivot_row(Kernel& K, IVec rows, int w, int m, int eligible, double amax, int diag);
// With a column preorder: the first column of the order that is neither
// pivotal nor set aside, or 0 when none is left.
int next_ordered_column(Kernel& K);

// ---- phases -------------------------------------------------------------
bool initialise(Kernel& K);                          // initialise.cpp
bool pivot_search(Kernel& K, int& pivot_col, int& pivot_row);  // pivot_search.cpp
void singular_remainder(Kernel& K);                  // pivot_search.cpp
bool start_front(Kernel& K, int pivot_col, int pivot_row);  // start_front.cpp
// Which rows and columns of the front an assembly step covers.
struct AssemblyScope {
    int pivot_row = 0, pivot_col = 0;  // handled first in their passes
    bool pivot_is_new = false;         // first assembly: pivot row and column are new
    bool pivot_separate = false;       // pivot row and column are not counted in nr, nc
    int new_rows_from = 1;             // first new entry of front_rows
    int new_cols_from = 1;             // first new entry of front_cols
};
void assemble(Kernel& K, const AssemblyScope& scope);  // assemble_front.cpp
bool factorize_front(Kernel& K, int pivot_col, int pivot_row);  // eliminate_pivots.cpp
// Stores the front's npiv pivots as an LU element; returns its II position, 0 on failure.
int store_lu_element(Kernel& K);                     // store_lu_element.cpp
bool complete_front(Kernel& K, int last_lu);         // complete_front.cpp
void final_pass(Kernel& K);                          // final_pass.cpp

}  // namespace yb62::kernel
