// Arrowheads: the entries of the diagonal blocks keyed by pivot, the form
// in which the refactorization assembles original entries into its fronts.
#include <cstdint>

#include "sparse_lu/refactor.h"

namespace yb62 {

// One counting pass over the columns of the blocks in pivot order, prefix
// sums into the pointers (later pivots at lower positions), one filling
// pass.  The passes read the arrays through plain pointers, with one
// unsigned comparison for "row inside the column's block".  Arguments: see
// refactor.h.
bool build_arrowheads(int first_block, int last_block, IVec bs, IVec colptr, IVec rowind, RVec values,
                      IVec pos, IVec col_order, bool local, const Arrowheads& out, pos_t capacity,
                      pos_t& count) {
    const int lo = bs(first_block);
    const int hi = bs(last_block + 1) - 1;
    const int off = local ? lo - 1 : 0;  // pointer index = pivot - off
    IVec ptr = out.ptr;
    for (int k = lo; k <= hi + 1; ++k) ptr(k - off) = 0;

    const std::int32_t* const cp = colptr.ptr(1);
    const std::int32_t* const ri = rowind.ptr(1);
    const std::int32_t* const ps = pos.ptr(1);
    // pt[k - lo] is ptr(k - off): the pivots of the blocks start at lo.
    std::int32_t* const pt = ptr.ptr(lo - off);
    for (int b = first_block; b <= last_block; ++b) {
        const int k1 = bs(b), k2 = bs(b + 1) - 1;
        const unsigned width = unsigned(k2 - k1);
        for (int j = k1; j <= k2; ++j) {
            const int c = col_order(j);
            const int end = cp[c];
            for (int p = cp[c - 1]; p < end; ++p) {
                const int i = ps[ri[p - 1] - 1];
                if (unsigned(i - k1) > width) continue;
                ++pt[(i < j ? i : j) - lo];
            }
        }
    }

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
        const int k1 = bs(b), k2 = bs(b + 1) - 1;
        const unsigned width = unsigned(k2 - k1);
        for (int j = k1; j <= k2; ++j) {
            const int c = col_order(j);
            const int jl = j - k1 + 1;
            const int end = cp[c];
            for (int p = cp[c - 1]; p < end; ++p) {
                const int i = ps[ri[p - 1] - 1];
                if (unsigned(i - k1) > width) continue;
                const int il = i - k1 + 1;
                const std::int32_t slot = pt[(i < j ? i : j) - lo]++;
                idx[slot - 1] = il >= jl ? il : -jl;
                val[slot - 1] = v[p - 1];
            }
        }
    }
    // After the fill ptr(k) is one past list k, the start of list k-1;
    // list hi starts at 1.
    ptr(hi + 1 - off) = 1;
    return true;
}

}  // namespace yb62
