// Arrowheads: the entries of the diagonal blocks keyed by pivot, the form
// in which the refactorization assembles original entries into its fronts.
#include "sparse_lu/refactor.h"

namespace yb62 {

// One counting pass over the columns of the blocks in pivot order, prefix
// sums into the pointers (later pivots at lower positions), one filling
// pass.  Arguments: see refactor.h.
bool build_arrowheads(int first_block, int last_block, CIVec bs, CIVec colptr, CIVec rowind, CRVec values, CIVec pos,
                      CIVec col_order, bool local, const Arrowheads& out, pos_t capacity, pos_t& count) {
    const int lo = bs(first_block);
    const int hi = bs(last_block + 1) - 1;
    const int off = local ? lo - 1 : 0;  // pointer index = pivot - off
    IVec ptr = out.ptr;
    for (int k = lo; k <= hi + 1; ++k) ptr(k - off) = 0;

    for (int b = first_block; b <= last_block; ++b) {
        const int k1 = bs(b), k2 = bs(b + 1) - 1;
        for (int j = k1; j <= k2; ++j) {
            const int c = col_order(j);
            for (int p = colptr(c); p < colptr(c + 1); ++p) {
                const int i = pos(rowind(p));
                if (i < k1 || i > k2) continue;
                ++ptr((i < j ? i : j) - off);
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

    for (int b = first_block; b <= last_block; ++b) {
        const int k1 = bs(b), k2 = bs(b + 1) - 1;
        for (int j = k1; j <= k2; ++j) {
            const int c = col_order(j);
            const int jl = j - k1 + 1;
            for (int p = colptr(c); p < colptr(c + 1); ++p) {
                const int i = pos(rowind(p));
                if (i < k1 || i > k2) continue;
                const int il = i - k1 + 1;
                const int piv = i < j ? i : j;
                const std::int32_t slot = ptr(piv - off)++;
                out.idx(slot) = il >= jl ? il : -jl;
                out.val(slot) = values(p);
            }
        }
    }
    // After the fill ptr(k) is one past list k, the start of list k-1;
    // list hi starts at 1.
    ptr(hi + 1 - off) = 1;
    return true;
}

}  // namespace yb62
