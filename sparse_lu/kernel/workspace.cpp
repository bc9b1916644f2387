// Kernel workspace management: the list of value blocks in XX address
// order, dead blocks and the largest known gap, the cheap reclaim at the top
// of XX, and garbage_collect, which compacts both active areas at once.
// The LU areas at the top of II and XX are never touched here.
#include <algorithm>
#include <cstring>

#include "sparse_lu/int32_limits.h"
#include "sparse_lu/kernel/kernel_state.h"

namespace yb62::kernel {

// ---- counters -------------------------------------------------------------

// On a shortage the need at the point of failure is known exactly; the LU
// factors of the pivots still to come are not.  Adding the LU storage so far,
// extrapolated linearly over the remaining pivots, lets a retry with the
// reported length get much further (fill usually grows towards the end, so
// this rarely overshoots).
std::int64_t Kernel::extrapolated(std::int64_t needed, std::int64_t lu_words) const {
    const int k = elim.k;
    if (k <= 0 || k >= n) return needed;
    // The active submatrix's entries (bounded by the column degrees) all
    // end up in the factors, so they are a second lower estimate.
    std::int64_t active_entries = 0;
    for (int j = 1; j <= n; ++j) {
        const int p = col_rec(j);
        if (p != 0 && ii(p + 1) > 0) active_entries += ii(p + 1);
    }
    return needed + std::max(lu_words / k * (n - k), active_entries);
}
void Kernel::fail_int(std::int64_t needed) {
    ws.short_int = true;
    needed = extrapolated(needed, static_cast<std::int64_t>(isize) - ws.itail + 1);
    if (needed > info(19)) info(19) = cap_int32(needed);
}
void Kernel::fail_real(std::int64_t needed) {
    ws.short_real = true;
    needed = extrapolated(needed, static_cast<std::int64_t>(xsize) - ws.xtail + 1);
    if (needed > info(21)) info(21) = cap_int32(needed);
}

// ---- the XX address-order list ---------------------------------------------

bool in_list(const Kernel& K, int p) { return K.ii(p + block::kPrev) != 0 || K.ws.list_head == p; }

void list_append(Kernel& K, int p) {
    K.ii(p + block::kPrev) = K.ws.list_tail;
    K.ii(p + block::kNext) = 0;
    if (K.ws.list_tail != 0)
        K.ii(K.ws.list_tail + block::kNext) = p;
    else
        K.ws.list_head = p;
    K.ws.list_tail = p;
}

void list_insert_before(Kernel& K, int p, int before) {
    const int prev = K.ii(before + block::kPrev);
    K.ii(p + block::kPrev) = prev;
    K.ii(p + block::kNext) = before;
    K.ii(before + block::kPrev) = p;
    if (prev != 0)
        K.ii(prev + block::kNext) = p;
    else
        K.ws.list_head = p;
}

namespace {

[[gnu::always_inline]] inline void unlink_block(Kernel& K, int p) {
    const int next = K.ii(p + block::kNext);
    const int prev = K.ii(p + block::kPrev);
    if (prev != 0)
        K.ii(prev + block::kNext) = next;
    else
        K.ws.list_head = next;
    if (next != 0)
        K.ii(next + block::kPrev) = prev;
    else
        K.ws.list_tail = prev;
    K.ii(p + block::kNext) = 0;
    K.ii(p + block::kPrev) = 0;
    if (K.ws.gap_owner == p) {
        K.ws.gap_owner = 0;
        K.ws.gap_size = -1;
    }
}

}  // namespace

void list_unlink(Kernel& K, int p) { unlink_block(K, p); }

// The block owned by p holds no values any more: merge its hole with a dead
// neighbour on either side and remember it if it is the largest gap.
void merge_hole(Kernel& K, int p) {
    IVec& ii = K.ii;
    const int next = ii(p + block::kNext);
    if (next != 0 && ii(next + block::kCount) == 0) unlink_block(K, next);
    const int prev = ii(p + block::kPrev);
    if (prev != 0 && ii(prev + block::kCount) == 0) {
        ii(p + block::kValuePos) = ii(prev + block::kValuePos);
        unlink_block(K, prev);
    }
    const int after = ii(p + block::kNext);
    const int end = after != 0 ? ii(after + block::kValuePos) : (K.front.base != 0 ? K.front.base : K.ws.xhead);
    const std::int64_t hole = static_cast<std::int64_t>(end) - ii(p + block::kValuePos);
    if (hole > K.ws.gap_size) {
        K.ws.gap_size = hole;
        K.ws.gap_owner = p;
    }
}

void element_died(Kernel& K, int e) {
    IVec& ii = K.ii;
    const int p = K.elem_rec(e);
    std::int64_t values;
    if (e <= K.n) {
        const int lu = ii(p + element::kLuPos);
        values = static_cast<std::int64_t>(LuElement(ii, lu).nrows_l()) * LuElement(ii, lu).ncols_u();
        K.lu_of(e) = lu;
        ii(p + element::kLuPos) = element::kHeaderWords;
        K.ws.ineed -= element::kHeaderWords;
    } else {
        values = ii(p + element::kLd);
        K.elem_rec(e) = 0;
        K.ws.ineed -= ii(p);
    }
    ii(p + element::kLd) = -1;
    ii(p + element::kLiveRows) = 0;
    K.rows_outside(e) = K.cols_outside(e) = K.elim.dead;
    K.add_active(-values);
    K.ws.xneed -= values;
    merge_hole(K, p);
}

void reclaim_top(Kernel& K) {
    const int t = K.ws.list_tail;
    if (t == 0 || K.ii(t + block::kCount) != 0) return;
    const int pos = K.ii(t + block::kValuePos);
    K.ws.xuse -= K.ws.xhead - pos;
    K.ws.xhead = pos;
    list_unlink(K, t);
}

// ---- compaction ----------------------------------------------------------------

namespace {

// Compaction step 1: tags the live records in word p+1, keeping the word in
// the slot that points to the record (saved_word, saved_col_word).  Raw
// views (entry k at [k - 1]) and locals: the stores into II would otherwise
// reload the kernel's scalars on every record.
void tag_live_records(Kernel& K) {
    int* const ii = K.ii.data();
    int* const col_rec = K.col_rec.data();
    int* const rec = K.rec_ptr.data();
    const int* const wcol = K.wcol.data();
    const int n = K.n, nd = K.nd, dead = K.elim.dead;
    // Column j and the row or element in slot j, in one loop.
    for (int j = 1; j <= n; ++j) {
        const int pc = col_rec[j - 1];
        if (pc != 0) {
            col_rec[j - 1] = ii[pc];  // saved_col_word(j) = II(pc + 1)
            ii[pc] = n + j;
        }
        const int p = rec[j - 1];
        if (p == 0) continue;
        const int w = wcol[j - 1];
        if (w >= 0 && w <= n) {  // holds_row(j)
            rec[j - 1] = ii[p];
            ii[p] = 2 * n + j;
        } else if (w != dead) {  // a live element
            rec[j - 1] = ii[p];
            ii[p] = j;
        }
    }
    for (int kd = 1; kd <= nd; ++kd) {
        const int p = rec[n + kd - 1];
        if (p == 0) continue;
        rec[n + kd - 1] = ii[p];
        ii[p] = 3 * n + kd;
    }
}

// The moves of the compaction, gathered into stretches: consecutive pieces
// that keep their distance go down by one memmove.  Most records and value
// blocks are a few words long and most of them move by the same shift, so
// this saves a call per piece.  Until a stretch is moved, the words of its
// destination are still at its source: at() gives the word that a position
// names now.  Positions are 1-based, as in the arrays; the blocks lie in
// the workspace, so they and their lengths fit in an int.
template <class T>
class DownMover {
public:
    explicit DownMover(T* first) : base_(first) {}
    // count entries from position src to position dst (dst <= src).
    void add(int dst, int src, int count) {
        if (count <= 0) return;
        // (With an empty stretch this holds only for a piece at its start,
        // which then becomes the stretch.)
        if (dst == dst_ + len_ && src == src_ + len_) {
            len_ += count;
            return;
        }
        flush();
        dst_ = dst;
        src_ = src;
        len_ = count;
    }
    void flush() {
        if (len_ > 0 && dst_ != src_)
            std::memmove(base_ + (dst_ - 1), base_ + (src_ - 1), static_cast<std::size_t>(len_) * sizeof(T));
        len_ = 0;
    }
    T& at(int pos) const { return pos >= dst_ && pos < dst_ + len_ ? base_[src_ + (pos - dst_) - 1] : base_[pos - 1]; }

private:
    T* base_;
    int dst_ = 0, src_ = 0, len_ = 0;
};

// Compaction step 2: moves the values of XX down along the value-block
// list, the current front and its work column last.
void compact_values(Kernel& K) {
    IVec& ii = K.ii;
    RVec& xx = K.xx;
    const int n = K.n;
    DownMover<double> mv(xx.data());
    int t = 1;
    int q = K.ws.list_head;
    while (q != 0) {
        const int next = ii(q + block::kNext);
        const int code = ii(q + 1);
        if (code < 0 || ii(q + block::kCount) == 0) {
            list_unlink(K, q);
            q = next;
            continue;
        }
        const int src = ii(q + block::kValuePos);
        std::int64_t count = 0;
        if (code > n && code <= 2 * n) {  // column record: its unassembled input values
            count = ii(q + colrec::kInputs);
            mv.add(t, src, count);
        } else if (code > 3 * n) {  // dense-column element: one value per row
            count = K.saved_word(n + (code - 3 * n));
            mv.add(t, src, count);
        } else {  // element: stored afresh with leading dimension = its row count
            const int e = code;
            const int old_ld = K.saved_word(e);
            const int lu = ii(q + element::kLuPos);
            const int rows = LuElement(ii, lu).nrows_l();
            const int cols = LuElement(ii, lu).ncols_u();
            if (old_ld > rows) {
                for (int c = 0; c < cols; ++c) mv.add(t + c * rows, src + c * old_ld, rows);
            } else {
                mv.add(t, src, rows * cols);
            }
            K.saved_word(e) = rows;
            count = static_cast<std::int64_t>(rows) * cols;
        }
        ii(q + block::kValuePos) = t;
        t += static_cast<int>(count);
        q = next;
    }
    mv.flush();
    if (K.front.base != 0) {
        const std::int64_t size = static_cast<std::int64_t>(K.front.fdimc) * K.front.fdimr;
        std::memmove(xx.ptr(t), xx.ptr(K.front.base), static_cast<std::size_t>(size) * sizeof(double));
        K.front.base = t;
        t += static_cast<int>(size);
    }
    if (K.front.work_col != 0) {
        K.front.work_col = t;
        t += K.front.work_len;
    }
    K.ws.gap_owner = 0;
    K.ws.gap_size = -1;
    K.ws.xuse += t - K.ws.xhead;
    K.ws.xhead = t;
}

// The value-block list's links to a record moving to e_pos, whose own links
// were next and prev (read at its source before any of its words moved:
// moving a record's first words may overwrite its later ones).
[[gnu::always_inline]] inline void redirect(Kernel& K, const DownMover<int>& mv, int e_pos, int next, int prev) {
    if (prev != 0)
        mv.at(prev + block::kNext) = e_pos;
    else
        K.ws.list_head = e_pos;
    if (next != 0)
        mv.at(next + block::kPrev) = e_pos;
    else
        K.ws.list_tail = e_pos;
}

// A row or column record of `size` words from p to E: its head words and
// its inputs at its end, `extra` free words between them (one stretch when
// the record is full and gets no extra words).
[[gnu::always_inline]] inline void move_record_words(DownMover<int>& mv, int E, int p, int size, int head, int inputs,
                                                     int extra) {
    if (extra == 0 && size == head + inputs) {
        mv.add(E, p, size);
        return;
    }
    mv.add(E, p, head);
    mv.add(E + head + extra, p + size - inputs, inputs);
}

// Compaction step 3: moves the records of II down, restoring the words
// their tags displaced.  A record's new length is written at its source
// before it moves.  Raw views (entry k at [k - 1]) and locals, as in
// tag_live_records.
void compact_records(Kernel& K, bool room) {
    int* const ii = K.ii.data();
    int* const col_rec = K.col_rec.data();
    int* const rec = K.rec_ptr.data();
    const int* const row_in = K.wcol.data();   // row_inputs
    const int* const row_tup = K.wrow.data();  // row_tuples
    const int* const prs = K.prs.data();
    const int* const pcs = K.pcs.data();
    const int n = K.n;
    const int head_end = K.ws.ihead;
    DownMover<int> mv(ii);
    int E = 1;
    int p = 1;
    while (p < head_end) {
        const int code = ii[p];  // II(p + 1)
        if (code < 0) {  // abandoned or dead record
            p += ii[p - 1];
            continue;
        }
        if (code >= 1 && code <= n) {  // element header
            const int e = code;
            ii[p] = rec[e - 1];  // saved_word(e)
            const int next = ii[p + block::kNext - 1], prev = ii[p + block::kPrev - 1];
            mv.add(E, p, element::kHeaderWords);
            rec[e - 1] = E;
            redirect(K, mv, E, next, prev);
            E += element::kHeaderWords;
            p += element::kHeaderWords;
        } else if (code <= 2 * n) {  // column record
            const int j = code - n;
            ii[p] = col_rec[j - 1];  // saved_col_word(j)
            const int size = ii[p - 1];
            const int tuples = ii[p + colrec::kTuples - 1];
            const int inputs = ii[p + colrec::kInputs - 1];
            const int head = colrec::kHeader + 2 * tuples;
            const int extra = (room && pcs[j - 1] >= 0 && E <= p - 2) ? 2 : 0;
            const int new_size = head + inputs + extra;
            const int next = ii[p + block::kNext - 1], prev = ii[p + block::kPrev - 1];
            ii[p - 1] = new_size;
            move_record_words(mv, E, p, size, head, inputs, extra);
            col_rec[j - 1] = E;
            if (inputs > 0) redirect(K, mv, E, next, prev);
            E += new_size;
            p += size;
        } else if (code <= 3 * n) {  // row record
            const int i = code - 2 * n;
            ii[p] = rec[i - 1];  // saved_word(i)
            const int size = ii[p - 1];
            const int inputs = row_in[i - 1];
            const int head = rowrec::kHeader + 2 * row_tup[i - 1];
            const int extra = (room && prs[i - 1] >= 0 && E <= p - 2) ? 2 : 0;
            const int new_size = head + inputs + extra;
            ii[p - 1] = new_size;
            move_record_words(mv, E, p, size, head, inputs, extra);
            rec[i - 1] = E;
            E += new_size;
            p += size;
        } else {  // dense-column element
            const int e = n + (code - 3 * n);
            ii[p] = rec[e - 1];  // saved_word(e)
            const int size = ii[p - 1];
            const int next = ii[p + block::kNext - 1], prev = ii[p + block::kPrev - 1];
            mv.add(E, p, size);
            rec[e - 1] = E;
            redirect(K, mv, E, next, prev);
            E += size;
            p += size;
        }
    }
    mv.flush();
    K.ws.iuse += E - K.ws.ihead;
    K.ws.ihead = E;
}

// Row tuples of dense-column elements name words of the element's record:
// after the compaction they follow the records that moved (old positions
// in pos_list, which no phase holds across a compaction).
void shift_dense_tuples(Kernel& K) {
    IVec& ii = K.ii;
    const int n = K.n;
    bool moved = false;
    for (int kd = 1; kd <= K.nd; ++kd) {
        const int old = K.pos_list(kd);
        K.pos_list(kd) = old == 0 ? 0 : K.elem_rec(n + kd) - old;
        moved = moved || K.pos_list(kd) != 0;
    }
    if (!moved) return;
    for (int i = 1; i <= n; ++i) {
        if (!K.holds_row(i)) continue;
        const int p = K.row_rec(i) + rowrec::kHeader;
        const int tuples = K.row_tuples(i);
        for (int t = 0; t < tuples; ++t) {
            const int e = ii(p + 2 * t);
            if (e > n) ii(p + 2 * t + 1) += K.pos_list(e - n);
        }
    }
}

}  // namespace

void garbage_collect(Kernel& K, bool room) {
    for (int kd = 1; kd <= K.nd; ++kd) K.pos_list(kd) = K.elem_rec(K.n + kd);
    tag_live_records(K);
    compact_values(K);
    compact_records(K, room);
    if (K.nd > 0) shift_dense_tuples(K);
}

bool ensure_int_space_slow(Kernel& K, std::int64_t words, bool room) {
    K.info(14) += 1;
    garbage_collect(K, room);
    if (K.ws.itail - K.ws.ihead >= words) return true;
    K.fail_int(K.ws.ineed + words);
    return false;
}

bool ensure_real_space_slow(Kernel& K, std::int64_t words) {
    K.info(15) += 1;
    garbage_collect(K, false);
    if (K.ws.xtail - K.ws.xhead >= words) return true;
    K.fail_real(K.ws.xneed + words);
    return false;
}

bool ensure_space(Kernel& K, std::int64_t int_words, std::int64_t real_words) {
    const bool short_i = K.ws.itail - K.ws.ihead < int_words;
    const bool short_r = K.ws.xtail - K.ws.xhead < real_words;
    if (!short_i && !short_r) return true;
    if (short_i) K.info(14) += 1;
    if (short_r) K.info(15) += 1;
    garbage_collect(K, false);
    bool ok = true;
    if (K.ws.itail - K.ws.ihead < int_words) {
        K.fail_int(K.ws.ineed + int_words);
        ok = false;
    }
    if (K.ws.xtail - K.ws.xhead < real_words) {
        K.fail_real(K.ws.xneed + real_words);
        ok = false;
    }
    return ok;
}

}  // namespace yb62::kernel
