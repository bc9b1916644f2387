// The state of one diagonal block's refactorization: the recorded
// multifrontal elimination replayed with new values, without any pivot
// search (refactor_block.cpp drives it).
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
//
// The phases live in files of their own: the real space and the list of
// contribution blocks (replay_real_space.h), the fronts (replay_fronts.h),
// the assembly (replay_assembly.h), the elimination and the storing of an
// element (replay_elimination.h).  refactor_block.cpp alone includes them,
// and the replay is local to it (unnamed namespace): one unit, in which the
// compiler inlines the phases into the loop over the elements, but for the
// children's assembly, kept out of line so that its loops over the entries
// have the registers to themselves (the arrowheads' loop, which only adds,
// needs few).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/pivot_stability.h"
#include "sparse_lu/refactor.h"

namespace yb62 {
namespace {

// Copies len values from x to y (not overlapping): a plain loop for the few
// values an LU element's column usually holds, where a call of memcpy costs
// more than the copy.
inline void copy_short(const double* x, double* y, pos_t len) {
    if (len > 8) {
        std::memcpy(y, x, sizeof(double) * len);
        return;
    }
    for (pos_t i = 0; i < len; ++i) y[i] = x[i];
}

// Copies len indices from x to y (not overlapping), four per SSE2
// instruction: the lists an element's store rewrites are short.
inline void copy_indices(const std::int32_t* x, std::int32_t* y, int len) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= len; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
#endif
    for (; i < len; ++i) y[i] = x[i];
}

// Hides a value from the optimizer: a loop counter, so that a loop of a few
// stores stays a loop instead of becoming calls of memset (or a vectorized
// loop with checks for overlap), which cost more for the one to four
// entries such loops usually see here; or a pointer, so that it stays one
// register instead of a base and an offset.
template <class T>
inline void opaque(T& x) {
#if defined(__GNUC__)
    asm("" : "+r"(x));
#else
    (void)x;
#endif
}

// 1 <= i <= n, by one unsigned comparison.
inline bool in_order(int i, int n) { return unsigned(i) - 1u < unsigned(n); }
// i-1 as an unsigned index: below n exactly when 1 <= i <= n, and an index
// into a map of n words without a sign extension.
inline std::uint32_t slot(int i) { return std::uint32_t(i) - 1u; }

struct BlockReplay {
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
    // The current element's lists hold the front's rows and columns in
    // front order already: a new front, laid out from them, and no mark of
    // a partial child written since (only those could reach them, through
    // overlapping records).  Its store then leaves them as they are.
    bool lists_in_front_order = false;

    pos_t peak_used = -1, peak_need = -1;  // -1: nothing noted yet

    // The arrowheads of later pivots lie lower, so the values of the pivots
    // already assembled free the top of the arrowhead area.  When that area
    // is the topmost thing the driver keeps at the low end of the real area,
    // the fronts may move down into it at the next compaction.
    bool arrowheads_releasable = false;
    int assembled = 0;  // pivots whose arrowheads have been assembled

    // The stability check (ICNTL(10) = 1), when on.
    PivotStability* stability = nullptr;

    BlockReplay(int n_, IVec index_, pos_t h, RealWork& rw_, const BlockWork& bw_, const Arrowheads& ah_,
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
        per_entry = per_entry_messages(icntl);
        nb = std::max<int>(icntl(7), 1);
        head_node = bw.nlu + 1;
        tail_node = bw.nlu + 2;
        rec_base = hdr.record_base();
        offsets = index.ptr(h + kBlockHeaderWords);
    }

    // Element e's record starts at rec_base + offsets[e-1] - 1.
    pos_t rec_base = 0;
    const std::int32_t* offsets = nullptr;
    LuElement element(int e) const { return LuElement(index, rec_base + offsets[e - 1] - 1); }
    // The record of the element being replayed and its counts, checked
    // (set by run).
    pos_t current_pos = 0;
    int cur_npiv = 0, cur_nl = 0, cur_nu = 0;
    LuElement current() const { return LuElement(index, current_pos); }
    RVec front() const { return rw.x.slice(rw.front_pos, rw.front_size); }
    void corrupted() { record_status(kWhoRefactor, info, icntl, codes::kFactorsInvalid, 0); }

    // Replays every element of the block (refactor_block.cpp).
    void run(pos_t entries);

    // ---- real space and contribution blocks (replay_real_space.h) ------------
    void release_arrowheads();
    pos_t stored_words() const { return rw.x.size() - rw.tail + 1; }
    // The space in use and the space needed now, kept as the largest seen
    // (peak_used, peak_need) and taken into INFO(20) and INFO(21) by
    // flush_space: after the replay, and before a reservation reports.
    void note_space() {
        const pos_t fixed = rw.outside + stored_words();
        const pos_t used = fixed + (rw.head - 1);
        const pos_t need = fixed + rw.base_used + rw.cb_live + rw.front_size;
        peak_used = used > peak_used ? used : peak_used;
        peak_need = need > peak_need ? need : peak_need;
    }
    void flush_space();
    // Makes `request` words free between head and tail, compacting once if
    // needed; records error -4 with the requirement otherwise.
    bool reserve(pos_t request) { return rw.free_words() >= request || make_room(request); }
    [[gnu::noinline]] bool make_room(pos_t request);
    [[gnu::always_inline]] inline pos_t node_end(int node) const;
    pos_t node_start(int node) const;
    void link_after(int a, int m);
    // Releases element m's saved block of `words` values.
    void release(int m, pos_t words);
    // The front's storage is given up: the free space starts after the last
    // saved block, which swallows a gap that ended at the front.
    void drop_front_storage();

    // ---- fronts (replay_fronts.h) ----------------------------------------------
    // Closes the current front; with `save` its remaining rows by columns
    // become the contribution block of the element stored from it last.
    void close_front(bool save);
    // Opens a front of `cols` columns by `rows` rows for the current element
    // with pivots p0+1 .. p0+npiv, laid out from the element's lists.
    bool open_front(int p0, pos_t cols, pos_t rows);
    // Continues the current front with the current element.
    bool continue_front(int p0);
    // Drops pivots p0+1 .. p0+npiv from the row and column maps.
    void clear_pivot_maps(int p0, int npiv);

    // ---- assembly (replay_assembly.h) ------------------------------------------
    [[gnu::noinline]] bool assemble_children(int e);
    void report_invalid(int code, int i, int j, double v);
    void assemble_arrowheads(int p0, int npiv);
    [[gnu::noinline]] void assemble_arrowheads_reporting(int p0, int npiv, int j0, pos_t p);

    // ---- elimination and storing (replay_elimination.h) ------------------------
    // Pivot j sits at row tr-j+1 and column tc-j+1.  Returns false on an
    // exactly zero pivot.  With Check the stability check notes every pivot
    // (`first` the position of the first one) in `notes` while it scales
    // the multipliers.
    template <bool Check>
    bool eliminate(int npiv, int tr, int tc, PivotNotes* notes = nullptr, pos_t first = 0);
    // Copies element e's values out of the front in stored order, rewrites
    // its lists in front order and drops its pivots from the maps; with
    // `noting` the copy notes the values for the stability check.
    bool store(int e, int p0, bool noting);
    // The copy of the values to w; with the stability check (pivot positions
    // from `first`) it notes the U values, and the pivots of short columns,
    // while it copies.
    void copy_out(pos_t w, int npiv, int nl, int nu) const;
    void copy_out_noting(pos_t w, int npiv, int nl, int nu, pos_t first) const;
    // An element with long columns under the stability check: eliminated
    // with its pivots noted as the elimination scales them.
    [[gnu::noinline]] bool eliminate_noting(int npiv, int nl, int nu, int p0);
    // Pivot columns shorter than kLongColumn are noted while they are
    // copied, longer ones (where the values outweigh the per-pivot notes)
    // while the elimination scales them.  Chosen from instruction counts on
    // the collection.
    static constexpr pos_t kLongColumn = 48;
};

}  // namespace
}  // namespace yb62
