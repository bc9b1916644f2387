// Numerical refactorization of one diagonal block: the recorded multifrontal
// elimination replayed with new values, without any pivot search.
//
// The elements are visited in pivot order.  Each one's frontal matrix is
// rebuilt from its record: a new front of the recorded size, or the current
// front continued and rearranged.  The element's rows and columns are laid
// out so that the L rows and U columns take the leading positions 1..nL and
// 1..nU in the order of its (rewritten) lists and its pivots the positions
// just after them, the first pivot last:
//
//          U columns 1..nU   pivots (last .. first)
//        +-----------------+----------------+
//  L     |  contribution   |   L part       |
//  rows  |                 |                |
//        +-----------------+----------------+
//  pivot |   U part        |  pivot block   |
//  rows  |                 |  (reversed)    |
//        +-----------------+----------------+
//
// so that every pivot's pending rows and columns are contiguous and the
// dense work runs as DTRSV/DGEMV per pivot and DTRSM/DGEMM per block of
// pivots.  Children's contribution blocks and the element's arrowheads are
// assembled before the first pivot; after the last one the element's values
// are copied out in stored order and its leading rows and columns remain as
// the contribution block.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/pivot_stability.h"
#include "sparse_lu/refactor.h"
#include "sparse_lu/small_kernels.h"

namespace yb62 {

pos_t block_work_words(int n, int nlu, int maxl, int maxu) {
    const pos_t l = std::max(maxl, 0), u = std::max(maxu, 0);
    return 2 * pos_t(n) + 4 * pos_t(nlu) + 4 + 3 * l + u;
}

BlockWork carve_block_work(IVec w, int n, int nlu, int maxl, int maxu) {
    const pos_t l = std::max(maxl, 0), u = std::max(maxu, 0);
    BlockWork b;
    pos_t p = 1;
    auto take = [&](pos_t len) {
        IVec v = w.slice(p, len);
        p += len;
        return v;
    };
    b.rmap = take(n);
    b.cmap = take(n);
    b.cb_ld = take(nlu);
    b.cb_pos = take(nlu);
    b.next = take(pos_t(nlu) + 2);
    b.prev = take(pos_t(nlu) + 2);
    b.frow = take(l);
    b.fcol = take(u);
    b.gsrc = take(l);
    b.gdst = take(l);
    b.nlu = nlu;
    return b;
}

namespace {

// Access to the rows (or the columns) of the front as lines of entries:
// entry o of line q.  Rows step by 1 along a column and by ld across.
struct FrontLines {
    RVec f;
    pos_t ld;
    bool rows;
    pos_t other;  // number of entries per line in use
    double& at(pos_t q, pos_t o) const { return rows ? f(q + (o - 1) * ld) : f(o + (q - 1) * ld); }
    void move(pos_t from, pos_t to) const {
        for (pos_t o = 1; o <= other; ++o) at(to, o) = at(from, o);
    }
    void swap(pos_t a, pos_t b) const {
        for (pos_t o = 1; o <= other; ++o) std::swap(at(a, o), at(b, o));
    }
    void zero(pos_t q) const {
        for (pos_t o = 1; o <= other; ++o) at(q, o) = 0.0;
    }
};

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
    for (int q = nold + 1; q <= nl; ++q) list(q) = 0;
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
        if (r < 1 || r > n) return false;
        const int q = map(r);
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
    for (int q = 1; q <= nl; ++q)
        if (list(q) == 0) return false;
    return true;
}

// The state of one block's replay.
struct Replay {
    int n;
    IVec index;
    BlockHeader hdr;
    RealWork& rw;
    const BlockWork& bw;
    const Arrowheads& ah;
    const BlockNumbering& num;
    CIVec icntl;
    IVec info;
    RVec rinfo;
    int& invalid;
    int maxl, maxu;
    bool per_entry;
    int nb;  // pivots per level-3 update
    int head_node, tail_node;

    // Current front: leading dimension ld (rows it can hold), f1 columns,
    // nr x nc leading rows and columns in use, `last` the element whose
    // pivots were stored from it last.
    bool open = false;
    pos_t ld = 0, f1 = 0;
    int nr = 0, nc = 0;
    int last = 0;

    Replay(int n_, IVec index_, pos_t h, RealWork& rw_, const BlockWork& bw_, const Arrowheads& ah_,
           const BlockNumbering& num_, CIVec icntl_, IVec info_, RVec rinfo_, int& invalid_)
        : n(n_),
          index(index_),
          hdr(index_, h),
          rw(rw_),
          bw(bw_),
          ah(ah_),
          num(num_),
          icntl(icntl_),
          info(info_),
          rinfo(rinfo_),
          invalid(invalid_) {
        arrowheads_releasable = ah.val.data() == rw.x.data() && pos_t(ah.ptr(1)) - 1 == rw.base_used;
        maxl = std::max<int>(hdr.max_lrows(), 0);
        maxu = std::max<int>(hdr.max_ucols(), 0);
        per_entry = icntl(3) >= 3 && icntl(2) >= 0;
        nb = std::max<int>(icntl(7), 1);
        head_node = bw.nlu + 1;
        tail_node = bw.nlu + 2;
    }

    LuElement element(int e) const { return LuElement(index, hdr.element_position(e)); }
    RVec front() const { return rw.x.slice(rw.front_pos, rw.front_size); }

    void corrupted() { record_status(kWhoRefactor, info, icntl, codes::kFactorsInvalid, 0); }

    // The arrowheads of later pivots lie lower, so the values of the pivots
    // already assembled free the top of the arrowhead area.  When that area
    // is the topmost thing the driver keeps at the low end of the real area,
    // the fronts may move down into it at the next compaction.
    bool arrowheads_releasable = false;
    int assembled = 0;  // pivots whose arrowheads have been assembled
    void release_arrowheads() {
        if (!arrowheads_releasable) return;
        rw.base_used = std::min<pos_t>(rw.base_used, pos_t(ah.ptr(assembled + 1)) - 1);
    }

    // ---- real space ----------------------------------------------------
    pos_t stored_words() const { return rw.x.size() - rw.tail + 1; }
    void note_space() {
        const pos_t used = rw.outside + (rw.head - 1) + stored_words();
        const pos_t need = rw.outside + rw.base_used + rw.cb_live + rw.front_size + stored_words();
        info(20) = std::max(info(20), cap_int32(used));
        info(21) = std::max(info(21), cap_int32(need));
    }
    // Makes `request` words free between head and tail, compacting once if
    // needed; records error -4 with the requirement otherwise.
    bool reserve(pos_t request) {
        if (rw.free_words() >= request) return true;
        release_arrowheads();
        compact_real_workspace(rw, bw, index, hdr.position(), info);
        if (rw.free_words() >= request) return true;
        const pos_t need =
            rw.outside + rw.base_used + rw.cb_live + rw.front_size + stored_words() + request;
        info(21) = std::max(info(21), cap_int32(need));
        record_status(kWhoRefactor, info, icntl, codes::kValueShort, info(21));
        return false;
    }

    // ---- contribution-block list -----------------------------------------
    pos_t cb_words(int m) const {
        const LuElement el = element(m);
        return pos_t(el.nrows_l()) * el.ncols_u();
    }
    pos_t node_end(int node) const {
        if (node == head_node) return rw.base_used + 1;
        const LuElement el = element(node);
        return pos_t(bw.cb_pos(node)) + pos_t(el.ncols_u() - 1) * bw.cb_ld(node) + el.nrows_l();
    }
    pos_t node_start(int node) const {
        if (node == tail_node) return rw.front_pos > 0 ? rw.front_pos : rw.head;
        return bw.cb_pos(node);
    }
    void link_after(int a, int m) {
        const int b = bw.next(a);
        bw.next(a) = m;
        bw.prev(m) = a;
        bw.next(m) = b;
        bw.prev(b) = m;
    }
    void release(int m) {
        const int a = bw.prev(m), b = bw.next(m);
        bw.next(a) = b;
        bw.prev(b) = a;
        bw.cb_ld(m) = 0;
        rw.cb_live -= cb_words(m);
        const pos_t gap = node_start(b) - node_end(a);
        if (gap > rw.gap_size) {
            rw.gap_size = gap;
            rw.gap_after = a;
        }
    }
    // The front's storage is given up: the free space starts after the last
    // saved block, which swallows a gap that ended at the front.
    void drop_front_storage() {
        const int last_block = bw.prev(tail_node);
        rw.head = node_end(last_block);
        if (rw.gap_size > 0 && rw.gap_after == last_block) rw.gap_size = 0;
        rw.front_pos = 0;
        rw.front_size = 0;
    }

    // ---- fronts ------------------------------------------------------------
    // Closes the current front; with `save` its remaining rows by columns
    // become the contribution block of the element stored from it last.
    void close_front(bool save) {
        if (!open) return;
        ++info(13);
        for (int q = 1; q <= nr; ++q) bw.rmap(bw.frow(q)) = 0;
        for (int q = 1; q <= nc; ++q) bw.cmap(bw.fcol(q)) = 0;
        const pos_t s = pos_t(nr) * nc;
        if (save && s > 0) {
            rinfo(2) += static_cast<double>(s);
            rw.cb_live += s;
            if (rw.gap_size >= s) {
                const int a = rw.gap_after;
                const pos_t dst = node_end(a);
                for (pos_t c = 0; c < nc; ++c)
                    std::memcpy(rw.x.ptr(dst + c * nr), rw.x.ptr(rw.front_pos + c * ld), sizeof(double) * nr);
                bw.cb_pos(last) = static_cast<std::int32_t>(dst);
                bw.cb_ld(last) = nr;
                link_after(a, last);
                rw.gap_size -= s;
                rw.gap_after = last;
                drop_front_storage();
            } else {
                bw.cb_pos(last) = static_cast<std::int32_t>(rw.front_pos);
                bw.cb_ld(last) = static_cast<std::int32_t>(ld);
                link_after(bw.prev(tail_node), last);
                rw.head = rw.front_pos + pos_t(nc - 1) * ld + nr;
                rw.front_pos = 0;
                rw.front_size = 0;
            }
        } else {
            drop_front_storage();
        }
        open = false;
        nr = nc = 0;
        note_space();
    }

    // Opens a front of f1 columns by f2 rows for element e with pivots
    // p0+1 .. p0+npiv, laid out from the element's lists.
    bool open_front(int e, int p0, pos_t cols, pos_t rows) {
        const LuElement el = element(e);
        const int npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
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
        for (pos_t c = 0; c < tc; ++c) std::fill_n(f.ptr(1 + c * ld), tr, 0.0);
        for (int j = 1; j <= npiv; ++j) {
            bw.rmap(p0 + j) = tr - j + 1;
            bw.cmap(p0 + j) = tc - j + 1;
        }
        for (int i = 1; i <= nl; ++i) {
            const int r = el.row(i);
            if (r < 1 || r > n || bw.rmap(r) != 0) return corrupted(), false;
            bw.rmap(r) = i;
            bw.frow(i) = r;
        }
        for (int i = 1; i <= nu; ++i) {
            const int c = el.col(i);
            if (c < 1 || c > n || bw.cmap(c) != 0) return corrupted(), false;
            bw.cmap(c) = i;
            bw.fcol(i) = c;
        }
        nr = nl;
        nc = nu;
        return true;
    }

    // Continues the current front with element e.
    bool continue_front(int e, int p0) {
        const LuElement el = element(e);
        const int npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
        const int tr = npiv + nl, tc = npiv + nu;
        if (!open || tr > ld || tc > f1) {
            corrupted();
            return false;
        }
        RVec f = front();
        const FrontLines rows{f, ld, true, nc};
        if (!arrange_lines(rows, bw.rmap, bw.frow, nr, nl, p0, npiv, n, [&](int i) { return el.row(i); }))
            return corrupted(), false;
        const FrontLines cols{f, ld, false, tr};
        if (!arrange_lines(cols, bw.cmap, bw.fcol, nc, nu, p0, npiv, n, [&](int i) { return el.col(i); }))
            return corrupted(), false;
        nr = nl;
        nc = nu;
        return true;
    }

    // ---- assembly ------------------------------------------------------------
    bool assemble_children(int e) {
        const LuElement el = element(e);
        RVec f = front();
        const int nch = el.nchildren();
        for (int k = 1; k <= nch; ++k) {
            const int code = el.child(k);
            const ChildKind kind = child_kind(code, n);
            const int m = child_element(code, n);
            if (m < 1 || m >= e) return corrupted(), false;
            const pos_t ldc = bw.cb_ld(m);
            if (ldc == 0) continue;  // released, or never saved (same front)
            LuElement ch = element(m);
            const int cl = ch.nrows_l(), cu = ch.ncols_u();
            const pos_t base = bw.cb_pos(m);
            int cnt = 0;
            for (int i = 1; i <= cl; ++i) {
                const int r = ch.row(i);
                if (r < 1 || r > n) continue;
                const int q = bw.rmap(r);
                if (q == 0) continue;
                ++cnt;
                bw.gsrc(cnt) = i;
                bw.gdst(cnt) = q;
                if (kind == ChildKind::Lson) ch.row(i) = -r;
            }
            if (cnt > 0) {
                for (int j = 1; j <= cu; ++j) {
                    const int c = ch.col(j);
                    if (c < 1 || c > n) continue;
                    const int q = bw.cmap(c);
                    if (q == 0) continue;
                    const RVec src = rw.x.slice(base + (j - 1) * ldc, cl);
                    const RVec dst = f.slice(1 + (q - 1) * ld, ld);
                    for (int t = 1; t <= cnt; ++t) dst(bw.gdst(t)) += src(bw.gsrc(t));
                    if (kind == ChildKind::Uson) ch.col(j) = -c;
                }
            }
            if (kind == ChildKind::LUson) release(m);
        }
        return true;
    }

    void report_invalid(int code, int i, int j, double v) {
        ++invalid;
        if (per_entry)
            report_message(kWhoRefactor, code, num.row_order(num.first + i - 1), num.col_order(num.first + j - 1), v,
                           icntl(2));
    }

    void assemble_arrowheads(int p0, int npiv) {
        RVec f = front();
        for (int j = 1; j <= npiv; ++j) {
            const int k = p0 + j;
            const pos_t rk = bw.rmap(k), ck = bw.cmap(k);
            const RVec col = f.slice(1 + (ck - 1) * ld, ld);
            for (std::int32_t p = ah.ptr(k + 1); p < ah.ptr(k); ++p) {
                const int v = ah.idx(p);
                if (v > 0) {
                    const int q = bw.rmap(v);
                    if (q > 0)
                        col(q) += ah.val(p);
                    else
                        report_invalid(codes::kMsgEntryNotInPattern, v, k, ah.val(p));
                } else {
                    const int q = bw.cmap(-v);
                    if (q > 0)
                        f(rk + (q - 1) * ld) += ah.val(p);
                    else
                        report_invalid(codes::kMsgEntryNotInPattern, k, -v, ah.val(p));
                }
            }
        }
    }

    // ---- elimination ---------------------------------------------------------
    // Pivot j sits at row tr-j+1 and column tc-j+1.  Returns false on an
    // exactly zero pivot.  With Check the stability check notes every pivot
    // (`first` the position of the first one) while it scales the
    // multipliers.
    template <bool Check>
    bool eliminate(int npiv, int tr, int tc, pos_t first) {
        RVec f = front();
        const int lda = static_cast<int>(ld);
        auto at = [&](pos_t r, pos_t c) { return f.ptr(r + (c - 1) * ld); };
        int d = 0;
        for (int j = 1; j <= npiv; ++j) {
            const int k = j - d;
            const int rj = tr - j + 1, cj = tc - j + 1;
            if (k >= 3) {
                dense::trsv('U', 'N', 'U', k - 1, at(rj + 1, cj + 1), lda, at(rj + 1, cj), 1);
                rinfo(5) += double(k - 2) * (k - 1);
            }
            if (k >= 2) {
                dense::gemv('N', rj, k - 1, -1.0, at(1, cj + 1), lda, at(rj + 1, cj), 1, 1.0, at(1, cj), 1);
                rinfo(5) += 2.0 * (k - 1) * rj;
            }
            const double pivot = *at(rj, cj);
            if (pivot == 0.0) {
                record_status(kWhoRefactor, info, icntl, codes::kZeroPivot, 0);
                return false;
            }
            const int m = rj - 1;
            const double inv = 1.0 / pivot;
            double* colj = at(1, cj);
            if constexpr (Check)
                scale_and_note_pivot(*stability, colj, m, j - 1, inv, first + j - 1);
            else
                for (int r = 0; r < m; ++r) colj[r] *= inv;
            rinfo(4) += m;
            ++info(17);
            if (k >= nb || j == npiv) {
                const int c = cj - 1;
                dense::trsm('L', 'U', 'N', 'U', k, c, 1.0, at(rj, cj), lda, at(rj, 1), lda);
                dense::gemm('N', 'N', m, c, k, -1.0, at(1, cj), lda, at(rj, 1), lda, 1.0, at(1, 1), lda);
                rinfo(6) += double(k - 1) * k * c + 2.0 * k * c * m;
                d = j;
            }
        }
        return true;
    }

    // Copies element e's values out of the front in stored order, rewrites
    // its lists in front order and drops its pivots from the maps.
    bool store(int e, int p0) {
        LuElement el = element(e);
        const int npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
        const int tr = npiv + nl;
        const pos_t size = lu_element_value_count(npiv, nl, nu);
        if (!reserve(size)) return false;
        rw.tail -= size;
        const pos_t w = rw.tail;
        const RVec f = front();
        const pos_t tc = pos_t(npiv) + nu;
        const pos_t cld = pos_t(npiv) + nl;
        for (pos_t j = 1; j <= npiv; ++j) {
            const RVec src = f.slice(1 + (tc - j) * ld, ld);
            const RVec dst = rw.x.slice(w + (j - 1) * cld, cld);
            for (pos_t a = 1; a <= npiv; ++a) dst(a) = src(tr - a + 1);
            if (nl > 0) std::memcpy(dst.ptr(npiv + 1), src.ptr(1), sizeof(double) * nl);
        }
        const pos_t uoff = w + lu_element_u_offset(npiv, nl);
        for (pos_t i = 1; i <= nu; ++i) {
            const RVec src = f.slice(1 + (i - 1) * ld, ld);
            const RVec dst = rw.x.slice(uoff + (i - 1) * npiv, npiv);
            for (pos_t a = 1; a <= npiv; ++a) dst(a) = src(tr - a + 1);
        }
        el.value_pos() = static_cast<std::int32_t>(w);
        for (int i = 1; i <= nl; ++i) el.row(i) = bw.frow(i);
        for (int i = 1; i <= nu; ++i) el.col(i) = bw.fcol(i);
        const pos_t tri = pos_t(npiv) * (npiv - 1) / 2;
        info(10) = cap_int32(info(10) + pos_t(nl) * npiv + tri);
        info(11) = cap_int32(info(11) + pos_t(nu) * npiv + tri);
        for (int j = 1; j <= npiv; ++j) {
            bw.rmap(p0 + j) = 0;
            bw.cmap(p0 + j) = 0;
        }
        nr = nl;
        nc = nu;
        last = e;
        note_space();
        return true;
    }

    // ---- stability check (ICNTL(10) = 1) ------------------------------------
    PivotStability* stability = nullptr;
    // The pivots are noted during the elimination, the U blocks once they
    // are stored.  The checked parts stay out of line, so that the replay
    // without the check compiles nearly as if the check did not exist.
    bool eliminate_checked(int npiv, int nl, int nu, int p0) {
        if (!stability) return eliminate<false>(npiv, npiv + nl, npiv + nu, 0);
        return eliminate_noting(npiv, nl, nu, p0);
    }
    [[gnu::noinline]] bool eliminate_noting(int npiv, int nl, int nu, int p0) {
        return eliminate<true>(npiv, npiv + nl, npiv + nu, num.first + p0);
    }
    [[gnu::noinline]] void check_stability(int e) const {
        const LuElement el = element(e);
        const int npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
        note_u_block(*stability, rw.x.ptr(el.value_pos() + lu_element_u_offset(npiv, nl)), pos_t(npiv) * nu);
    }

    void run(pos_t entries) {
        const int nlu = hdr.num_elements();
        const int npiv_total = hdr.num_pivots();
        for (int i = 1; i <= n; ++i) bw.rmap(i) = bw.cmap(i) = 0;
        for (int m = 1; m <= nlu; ++m) bw.cb_ld(m) = 0;
        bw.next(head_node) = tail_node;
        bw.prev(tail_node) = head_node;
        rw.front_pos = rw.front_size = 0;
        rw.cb_live = 0;
        rw.gap_size = 0;
        rw.gap_after = head_node;
        rinfo(2) += static_cast<double>(entries);
        if (stability && ah.ptr(1) > ah.ptr(n + 1))
            note_block_entries(*stability, ah.val.ptr(ah.ptr(n + 1)), pos_t(ah.ptr(1)) - ah.ptr(n + 1));

        int p0 = 0;
        for (int e = 1; e <= nlu; ++e) {
            const LuElement el = element(e);
            const int npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            if (npiv < 1 || p0 + npiv > n || nl > maxl || nu > maxu) return corrupted();
            const pos_t f2 = el.front_rows(), f1c = el.front_cols();
            if (f2 != 0) {
                close_front(true);
                if (!open_front(e, p0, f1c, f2)) return;
            } else if (!continue_front(e, p0)) {
                return;
            }
            if (!assemble_children(e)) return;
            assemble_arrowheads(p0, npiv);
            assembled = p0 + npiv;
            if (!eliminate_checked(npiv, nl, nu, p0)) return;
            if (!store(e, p0)) return;
            if (stability) check_stability(e);
            p0 += npiv;
        }
        close_front(false);

        for (int k = std::max(npiv_total, 0) + 1; k <= n; ++k) {
            for (std::int32_t p = ah.ptr(k + 1); p < ah.ptr(k); ++p) {
                const int v = ah.idx(p);
                if (v > 0)
                    report_invalid(codes::kMsgEntrySingularPrior, v, k, ah.val(p));
                else
                    report_invalid(codes::kMsgEntrySingularPrior, k, -v, ah.val(p));
            }
        }
        if (nlu == 0) {
            if (!reserve(1)) return;
            rw.tail -= 1;
            rw.x(rw.tail) = 0.0;
            note_space();
        }
        const pos_t base = rw.tail;
        for (int e = 1; e <= nlu; ++e) {
            LuElement el = element(e);
            el.value_pos() = static_cast<std::int32_t>(el.value_pos() - base + 1);
        }
    }
};

}  // namespace

void refactor_block(int n, pos_t entries, const Arrowheads& ah, IVec index, pos_t header_pos, RealWork& rw,
                    const BlockWork& bw, const BlockNumbering& num, CIVec icntl, IVec info, RVec rinfo, int& invalid,
                    PivotStability* stability) {
    Replay r(n, index, header_pos, rw, bw, ah, num, icntl, info, rinfo, invalid);
    r.stability = stability;
    r.run(entries);
    rw.head = rw.base_used + 1;
    rw.front_pos = rw.front_size = 0;
    rw.cb_live = 0;
    rw.gap_size = 0;
}

}  // namespace yb62
