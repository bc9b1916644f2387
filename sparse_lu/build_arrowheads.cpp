// Arrowheads: the entries of the diagonal blocks keyed by pivot, the form
// in which the refactorization assembles original entries into its fronts.
#include <cstdint>

#include "sparse_lu/refactor.h"

namespace yb62 {

namespace {

// The counting pass: pt[k - lo] gains the entries of list k; with Above the
// entries whose row lies in an earlier block are counted too.
template <bool Above>
pos_t count_lists(int first_block, int last_block, CIVec bs, const std::int32_t* cp, const std::int32_t* ri,
                  const std::int32_t* ps, CIVec col_order, std::int32_t* pt, int lo) {
    pos_t above = 0;
    for (int b = first_block; b <= last_block; ++b) {
        const pos_t k1 = bs(b), k2 = bs(b + 1) - 1;
        const std::uint64_t width = std::uint64_t(k2 - k1);
        std::int32_t* const pt_b = pt + (k1 - lo);
        for (pos_t j0 = 0; j0 <= k2 - k1; ++j0) {
            const pos_t c = col_order(k1 + j0);
            const std::int32_t* const last = ri + cp[c] - 1;
            for (const std::int32_t* r = ri + cp[c - 1] - 1; r < last; ++r) {
                const pos_t i0 = pos_t(ps[pos_t(*r) - 1]) - k1;
                if (Above) above += i0 < 0;
                if (std::uint64_t(i0) > width) continue;
                ++pt_b[i0 < j0 ? i0 : j0];
            }
        }
    }
    return above;
}

}  // namespace

// One counting pass over the columns of the blocks in pivot order, prefix
// sums into the pointers (later pivots at lower positions), one filling
// pass.  Arguments: see refactor.h.
bool build_arrowheads(int first_block, int last_block, CIVec bs, CIVec colptr, CIVec rowind, CRVec values, CIVec pos,
                      CIVec col_order, bool local, const Arrowheads& out, pos_t capacity, pos_t& count, pos_t* above) {
    const int lo = bs(first_block);
    const int hi = bs(last_block + 1) - 1;
    const int off = local ? lo - 1 : 0;  // pointer index = pivot - off
    IVec ptr = out.ptr;
    for (int k = lo; k <= hi + 1; ++k) ptr(k - off) = 0;

    // Block-local 0-based positions i0, j0 and the block's pointers from
    // pt_b: 64-bit index arithmetic, one unsigned comparison for "row inside
    // the column's block", the entries walked by pointer.
    const std::int32_t* const cp = colptr.ptr(1);
    const std::int32_t* const ri = rowind.ptr(1);
    const std::int32_t* const ps = pos.ptr(1);
    std::int32_t* const pt = ptr.ptr(lo - off);  // pt[k - lo] is ptr(k - off)
    if (above)
        *above = count_lists<true>(first_block, last_block, bs, cp, ri, ps, col_order, pt, lo);
    else
        count_lists<false>(first_block, last_block, bs, cp, ri, ps, col_order, pt, lo);

    // ptr(k) becomes the first slot of list k; list hi starts at 1.
    pos_t s = 1;
    for (int k = hi; k >= lo; --k) {
        const pos_t c = ptr(k - off);
        ptr(k - off) = static_cast<std::int32_t>(s);
        s += c;
    }
    count = s - 1;
    if (count > capacity) return false;

    std::int32_t* const idx = out.idx.ptr(1);
    double* const val = out.val.ptr(1);
    const double* const v = values.ptr(1);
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
                if (std::uint64_t(i0) > width) continue;
                const pos_t slot = pt_b[i0 < j0 ? i0 : j0]++;
                idx[slot - 1] = i0 >= j0 ? static_cast<std::int32_t>(i0 + 1) : row_part;
                val[slot - 1] = *x;
            }
        }
    }
    // After the fill ptr(k) is one past list k, the start of list k-1;
    // list hi starts at 1.
    ptr(hi + 1 - off) = 1;
    return true;
}

}  // namespace yb62
