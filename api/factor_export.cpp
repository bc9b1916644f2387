/*
 * Unpacks factors held in the packed VALUE and INDEX arrays into separate triplet lists for L, U
 * and the off-diagonal blocks. Both layout checks come before the first write to f, so a false
 * return leaves f as it was. The permutations, block starts and off-diagonal entries are copied
 * first; then each diagonal block is walked element by element. Positions read from INDEX are
 * 1-based and lowered by 1 when stored.
 */
#include "api/factor_export.h"

#include "sparse_lu/layout.h"

namespace yb62::api {

bool export_factors(int32_t n, const int32_t* keep_in, const int32_t* index_in, int64_t lindex,
                    const double* value_in, int64_t lvalue, SparseLU::Factors& f) {
    const CIVec index(index_in, lindex);
    const CRVec value(value_in, lvalue);
    const CIVec keep(keep_in, 20);
    FactorLayout lay;
    if (!read_factor_layout(index, keep, n, lvalue, lindex, LayoutScope::Full, lay)) return false;
    if (!validate_factor_contents(index, value, lay, LayoutScope::Full)) return false;
    f = SparseLU::Factors{};
    f.n = n;
    for (int k = 1; k <= n; ++k) {
        f.row_order.push_back(index(lay.top.row_perm + k - 1) - 1);
        f.col_order.push_back(index(lay.top.col_perm + k - 1) - 1);
    }
    auto add_l = [&](int i, int j, double x) {
        f.l_rows.push_back(i - 1);
        f.l_cols.push_back(j - 1);
        f.l_values.push_back(x);
    };
    auto add_u = [&](int i, int j, double x) {
        f.u_rows.push_back(i - 1);
        f.u_cols.push_back(j - 1);
        f.u_values.push_back(x);
    };
    std::vector<int> first, bptr;
    // With one block the block tables are not read: the block covers 1..n and its header is at
    // position 1.
    if (lay.nblks == 1) {
        first = {1, n + 1};
        bptr = {1};
    } else {
        for (int b = 0; b <= lay.nblks; ++b) first.push_back(index(lay.top.block_range + b));
        for (int b = 0; b < lay.nblks; ++b) bptr.push_back(index(lay.top.block_ptr + b));
        for (int k = 1; k <= n; ++k)
            for (int p = index(lay.top.offdiag_rowptr + k - 1); p < index(lay.top.offdiag_rowptr + k); ++p)
            {
                f.f_rows.push_back(k - 1);
                f.f_cols.push_back(index(lay.offdiag_colind() + p - 1) - 1);
                f.f_values.push_back(value(lay.offdiag_values() + p - 1));
            }
    }
    for (int v : first) f.block_start.push_back(v - 1);
    for (int b = 0; b + 1 < static_cast<int>(first.size()); ++b) {
        const int k1 = first[b];
        const int nb = first[b + 1] - k1;
        // A block of order 1 among several has no header, just its pivot value. A matrix of order
        // 1 is a single block and takes the element path.
        if (nb == 1 && lay.nblks > 1) {
            add_u(k1, k1, value(lay.singleton_value(bptr[b])));
            continue;
        }
        CIVec lu = index.from(lay.k4);
        CBlockHeader h(lu, bptr[b]);
        const pos_t v = lay.block_values(h.value_base());
        // Pivots already passed in this block; the element's own pivots start at k1 + r.
        int r = 0;
        for (int e = 1; e <= h.num_elements(); ++e) {
            CLuElement el(lu, h.element_position(e));
            const int np = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            const pos_t w = el.values_first(v);
            const int ld = np + nl;
            for (int j = 1; j <= np; ++j) {
                for (int i = 1; i <= np; ++i) {
                    // With np = 2 and nl = 1 a column takes 3 values, so column 2 starts at w + 3.
                    // The diagonal goes to U.
                    const double x = value(w + pos_t{j - 1} * ld + i - 1);
                    if (i <= j)
                        add_u(k1 + r + i - 1, k1 + r + j - 1, x);
                    else
                        add_l(k1 + r + i - 1, k1 + r + j - 1, x);
                }
                // el.row(q) counts from the block's start, so r is not added.
                for (int q = 1; q <= nl; ++q)
                    add_l(k1 + el.row(q) - 1, k1 + r + j - 1, value(w + pos_t{j - 1} * ld + np + q - 1));
            }
            // These columns hold np values each, without the nl rows below.
            const pos_t ub = w + lu_element_u_offset(np, nl);
            for (int q = 1; q <= nu; ++q)
                for (int i = 1; i <= np; ++i)
                    add_u(k1 + r + i - 1, k1 + el.col(q) - 1, value(ub + pos_t{q - 1} * np + i - 1));
            r += np;
        }
    }
    return true;
}

}  // namespace yb62::api
