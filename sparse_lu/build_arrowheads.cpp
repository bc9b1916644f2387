// Arrowheads: the entries of the diagonal blocks keyed by pivot, the form
// in which the refactorization assembles original entries into its fronts.
#include <algorithm>
#include <cstdint>

#include "sparse_lu/refactor.h"
#include "sparse_lu/workspace_needs.h"

namespace yb62 {

namespace {

// The column form walked by plain pointers (0-based), with block-local
// 0-based positions i0, j0 and each block's pointers from pt_b: 64-bit index
// arithmetic and one unsigned comparison for "row inside the column's
// block".  With Whole the one block spans every pivot, so that every row
// lies inside it and the comparison is left out.
struct ColumnWalk {
    int first_block, last_block, lo;
    CIVec bs, col_order;
    const std::int32_t* cp;
    const std::int32_t* ri;
    const std::int32_t* ps;
    std::int32_t* pt;  // pt[k - lo] is the pointer of list k

    // pt[k - lo] gains the entries of list k; with Above the entries whose
    // row lies in an earlier block are counted and their number returned.
    // With Rows (and Above) those entries are also counted by pivot row in
    // out->rows, and the entries below the block in out->below.
    // With Place (and Above) those entries are placed by out->place instead,
    // the columns walked from the last to the first.
    template <bool Whole, bool Above, bool Rows = false, bool Place = false>
    pos_t count(OutsideEntries* out = nullptr) const {
        pos_t above = 0;
        std::int32_t* const bounds = Place ? out->place->bounds : nullptr;
        std::int32_t* const ci = Place ? out->place->ci : nullptr;
        std::int32_t* const src = Place ? out->place->src : nullptr;
        bool fits = true;
        pos_t below = 0;
        for (int b = first_block; b <= last_block; ++b) {
            const pos_t k1 = bs(b), k2 = bs(b + 1) - 1;
            const std::uint64_t width = std::uint64_t(k2 - k1);
            std::int32_t* const pt_b = pt + (k1 - lo);
            for (pos_t step = 0; step <= k2 - k1; ++step) {
                const pos_t j0 = Place ? k2 - k1 - step : step;
                const pos_t c = col_order(k1 + j0);
                const std::int32_t* const last = ri + cp[c] - 1;
                for (const std::int32_t* r = ri + cp[c - 1] - 1; r < last; ++r) {
                    const pos_t i0 = pos_t(ps[pos_t(*r) - 1]) - k1;
                    if (!Whole && std::uint64_t(i0) > width) {
                        // Outside the block: an earlier block's row, or a later one's.
                        if (i0 < 0) {
                            if (Above) ++above;
                            if (Rows) ++out->rows[k1 + i0 - 1];
                            if (Place) fits &= put_row_entry(bounds, ci, src, k1 + i0, k1 + j0, r - ri);
                        } else if (Rows || Place) {
                            ++below;
                        }
                        continue;
                    }
                    ++pt_b[i0 < j0 ? i0 : j0];
                }
            }
        }
        if (Rows || Place) out->below += below;
        if (Place && !fits) out->place->failed = true;
        return above;
    }

    // Fills the lists from the first slots in pt; pt[k - lo] ends one past
    // list k.
    template <bool Whole>
    void fill(const double* v, std::int32_t* idx, double* val) const {
        for (int b = first_block; b <= last_block; ++b) {
            const pos_t k1 = bs(b), k2 = bs(b + 1) - 1;
            const std::uint64_t width = std::uint64_t(k2 - k1);
            std::int32_t* const pt_b = pt + (k1 - lo);
            for (pos_t j0 = 0; j0 <= k2 - k1; ++j0) {
                const pos_t c = col_order(k1 + j0);
                const std::int32_t row_part = static_cast<std::int32_t>(-(j0 + 1));  // entry (k, j): -jl
                const std::int32_t* const last = ri + cp[c] - 1;
                const double* x = v + cp[c - 1] - 1;
                for (const std::int32_t* r = ri + cp[c - 1] - 1; r < last; ++r, ++x) {
                    const pos_t i0 = pos_t(ps[pos_t(*r) - 1]) - k1;
                    if (!Whole && std::uint64_t(i0) > width) continue;
                    const pos_t slot = pt_b[i0 < j0 ? i0 : j0]++;
                    idx[slot - 1] = i0 >= j0 ? static_cast<std::int32_t>(i0 + 1) : row_part;
                    val[slot - 1] = *x;
                }
            }
        }
    }
};

}  // namespace

// One counting pass over the columns of the blocks in pivot order (or the
// sizes given), prefix sums into the pointers (later pivots at lower
// positions), one filling pass.  Arguments: see refactor.h.
bool build_arrowheads(int first_block, int last_block, CIVec bs, CIVec colptr, CIVec rowind, CRVec values, CIVec pos,
                      CIVec col_order, bool local, const Arrowheads& out, pos_t capacity, pos_t& count, pos_t* above,
                      const std::int32_t* list_count, OutsideEntries* outside) {
    const int lo = bs(first_block);
    const int hi = bs(last_block + 1) - 1;
    const int off = local ? lo - 1 : 0;  // pointer index = pivot - off
    IVec ptr = out.ptr;

    // pos is the inverse of a permutation of 1..pos.size(): a block over
    // all of its pivots holds every row.
    const bool whole = first_block == last_block && lo == 1 && hi == pos.size();
    const bool counted = whole && list_count != nullptr;
    if (!counted)
        for (int k = lo; k <= hi + 1; ++k) ptr(k - off) = 0;
    const ColumnWalk walk{first_block, last_block,       lo, bs, col_order, colptr.ptr(1), rowind.ptr(1),
                          pos.ptr(1),  ptr.ptr(lo - off)};
    pos_t earlier = 0;
    if (whole) {
        if (!counted) walk.count<true, false>();
    } else if (outside && outside->place) {
        earlier = walk.count<false, true, false, true>(outside);
    } else if (outside) {
        earlier = walk.count<false, true, true>(outside);
    } else if (above) {
        earlier = walk.count<false, true>();
    } else {
        walk.count<false, false>();
    }
    if (above) *above = earlier;

    // ptr(k) becomes the first slot of list k; list hi starts at 1.
    pos_t s = 1;
    if (counted) {
        for (int k = hi; k >= lo; --k) {
            ptr(k - off) = static_cast<std::int32_t>(s);
            s += list_count[k - 1];
        }
    } else {
        for (int k = hi; k >= lo; --k) {
            const pos_t c = ptr(k - off);
            ptr(k - off) = static_cast<std::int32_t>(s);
            s += c;
        }
    }
    count = s - 1;
    if (count > capacity - (outside && outside->stored_after ? earlier : 0)) return false;

    if (whole)
        walk.fill<true>(values.ptr(1), out.idx.ptr(1), out.val.ptr(1));
    else
        walk.fill<false>(values.ptr(1), out.idx.ptr(1), out.val.ptr(1));
    // After the fill ptr(k) is one past list k, the start of list k-1;
    // list hi starts at 1.
    ptr(hi + 1 - off) = 1;
    return true;
}

// The lists of the one block while the distributed entries are checked for
// repeats, column by column in pivot order: the marks, cleared first, hold
// the last column in which each row was met, so that a mark equal to the
// current column means a repeat.  On a repeat the pass stops; what it
// stored is rebuilt by the usual passes.
bool fill_single_block_arrowheads(void* fill, const DistributedForm& f) {
    SingleBlockFill& s = *static_cast<SingleBlockFill*>(fill);
    const pos_t n = s.col_order.size(), m = f.m;
    const pos_t form = s.k4 - column_form_words(n, m);
    IVec ptr = s.index.slice(form - column_pointer_words(n), column_pointer_words(n));
    pos_t first_slot = 1;
    for (pos_t k = n; k >= 1; --k) {
        ptr(k) = static_cast<std::int32_t>(first_slot);
        first_slot += s.sizes[k - 1];
    }
    if (first_slot - 1 != m) return false;
    std::int32_t* const mark = f.marks;  // mark[r-1] for row r
    std::fill(mark, mark + n, 0);
    const std::int32_t* const row_pos = s.row_pos;
    std::int32_t* const idx = s.index.ptr(1);  // slot q at [q-1]
    double* const val = s.value.ptr(m + 1);
    std::int32_t* const pt = ptr.ptr(1);  // pt[k-1] is ptr(k)
    for (pos_t j0 = 0; j0 < n; ++j0) {
        const std::int32_t c = s.col_order(j0 + 1);
        const std::int32_t row_part = static_cast<std::int32_t>(-(j0 + 1));  // entry (k, j): -jl
        const std::int32_t* r = f.rows + (f.ptr[c - 1] - 1);
        const std::int32_t* const end = f.rows + (f.ptr[c] - 1);
        const double* x = f.temp_values + (f.ptr[c - 1] - 1);
        double* out = f.values + (f.ptr[c - 1] - 1);
        for (; r < end; ++r, ++x, ++out) {
            std::int32_t& seen = mark[*r - 1];
            if (seen == c) return false;
            seen = c;
            const double v = *x;
            *out = v;
            const pos_t i0 = pos_t(row_pos[*r - 1]) - 1;
            const pos_t slot = pt[i0 < j0 ? i0 : j0]++;
            idx[slot - 1] = i0 >= j0 ? static_cast<std::int32_t>(i0 + 1) : row_part;
            val[slot - 1] = v;
        }
    }
    ptr(n + 1) = 1;
    s.built = true;
    return true;
}

}  // namespace yb62
