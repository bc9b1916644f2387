/*
 * Unpacks factors stored in packed integer and real arrays into dense matrices, then measures how
 * well they multiply back to the permuted input matrix. Reading first validates the layout and the
 * contents, then fills the permutations, the block bounds, the off-diagonal entries and finally
 * the diagonal blocks, element by element. The error measure uses those block bounds and pivot
 * counts to leave out rows and columns that got no pivot, and the two orders as subscripts into
 * the input matrix. The permutation check stands apart and can be run on those orders first.
 */
#include "support/factor_reader.h"

#include <algorithm>
#include <cmath>

#include "sparse_lu/layout.h"

namespace yb62::test {

// On failure only why is set: f keeps its earlier contents, because it is reset after both checks
// have passed.
bool read_dense_factors(int n, const int* keep_in, const int* index_in, int lindex, const double* value_in,
                        int lvalue, DenseFactors& f, std::string& why) {
    IVec index(const_cast<int*>(index_in), lindex);
    RVec value(const_cast<double*>(value_in), lvalue);
    IVec keep(const_cast<int*>(keep_in), 20);
    FactorLayout L;
    if (!read_factor_layout(index, keep, n, lvalue, lindex, LayoutScope::Full, L)) {
        why = "layout invariants fail";
        return false;
    }
    if (!validate_factor_contents(index, value, L, LayoutScope::Full)) {
        why = "factor contents out of range";
        return false;
    }
    f = DenseFactors{};
    f.n = n;
    f.L = DenseMatrix(n);
    f.U = DenseMatrix(n);
    f.off = DenseMatrix(n);
    f.transa = L.transa != 0;
    f.singleton.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 1; k <= n; ++k) {
        f.row_order.push_back(index(L.top.row_perm + k - 1));
        f.col_order.push_back(index(L.top.col_perm + k - 1));
        f.L(k, k) = 1.0;
    }
    std::vector<int> bptr;
    // A single block has no range, pointer or off-diagonal data to read here, so its bounds are
    // written directly as 1 and n + 1.
    if (L.nblks == 1) {
        f.block_first = {1, n + 1};
        bptr = {1};
    } else {
        for (int b = 0; b <= L.nblks; ++b) f.block_first.push_back(index(L.top.block_range + b));
        for (int b = 0; b < L.nblks; ++b) bptr.push_back(index(L.top.block_ptr + b));
        // Off-diagonal part.
        for (int k = 1; k <= n; ++k)
            for (int p = index(L.top.offdiag_rowptr + k - 1); p < index(L.top.offdiag_rowptr + k); ++p)
                f.off(k, index(L.offdiag_colind() + p - 1)) = value(L.offdiag_values() + p - 1);
    }
    for (int b = 0; b + 1 < static_cast<int>(f.block_first.size()); ++b) {
        const int k1 = f.block_first[b];
        const int nb = f.block_first[b + 1] - k1;
        // For a block of order 1 among several, bptr leads straight to one value, with no header
        // or elements. When n is 1 there is a single block, which takes the general path below.
        if (nb == 1 && L.nblks > 1) {
            f.U(k1, k1) = value(L.singleton_value(bptr[b]));
            f.singleton[k1] = 1;
            // Counted as a pivot even if the matrix entry was zero; reconstruction_error handles
            // that case through the singleton flag.
            f.block_pivots.push_back(1);
            continue;
        }
        IVec lu = index.from(L.k4);
        BlockHeader h(lu, bptr[b]);
        const pos_t v = L.block_values(h.value_base());
        // Pivots of this block already placed by earlier elements; it shifts each element's pivot
        // part along the diagonal.
        int r = 0;
        for (int e = 1; e <= h.num_elements(); ++e) {
            LuElement el(lu, h.element_position(e));
            const int np = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            const pos_t w = el.values_first(v);
            // Pivot columns are stored one after another, np pivot rows followed by nl rows of L.
            // With np = 2 and nl = 1, ld is 3, so column 2 starts at w + 3 and its L row is at w +
            // 5.
            const int ld = np + nl;
            for (int j = 1; j <= np; ++j) {
                for (int i = 1; i <= np; ++i) {
                    const double x = value(w + (j - 1) * ld + i - 1);
                    if (i <= j)
                        f.U(k1 + r + i - 1, k1 + r + j - 1) = x;
                    else
                        f.L(k1 + r + i - 1, k1 + r + j - 1) = x;
                }
                for (int q = 1; q <= nl; ++q) f.L(k1 + el.row(q) - 1, k1 + r + j - 1) = value(w + (j - 1) * ld + np + q - 1);
            }
            const pos_t ub = w + lu_element_u_offset(np, nl);
            for (int q = 1; q <= nu; ++q)
                for (int i = 1; i <= np; ++i) f.U(k1 + r + i - 1, k1 + el.col(q) - 1) = value(ub + (q - 1) * np + i - 1);
            // The triangle inside the pivot block adds np(np-1)/2 to each count: np = 3 and nl = 2
            // give 6 + 3 = 9 entries of L. Singleton blocks and off-diagonal entries are not
            // counted.
            f.l_entries += static_cast<long long>(nl) * np + np * (np - 1) / 2;
            f.u_entries += static_cast<long long>(nu) * np + np * (np - 1) / 2;
            r += np;
            ++f.lu_elements;
            if (el.front_rows() != 0) ++f.fronts;
        }
        f.block_pivots.push_back(h.num_pivots());
    }
    return true;
}

double reconstruction_error(const DenseFactors& f, const DenseMatrix& m, bool skip_unpivoted) {
    const int n = f.n;
    std::vector<char> pivoted(static_cast<std::size_t>(n) + 1, 1);
    // A block starting at 4 with 3 pivots, followed by a block at 9, clears positions 7 and 8.
    if (skip_unpivoted)
        for (std::size_t b = 0; b + 1 < f.block_first.size(); ++b)
            for (int k = f.block_first[b] + f.block_pivots[b]; k < f.block_first[b + 1]; ++k) pivoted[k] = 0;
    double worst = 0.0, scale = 0.0;
    std::vector<double> lu(static_cast<std::size_t>(n)), mag(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        std::fill(lu.begin(), lu.end(), 0.0);
        std::fill(mag.begin(), mag.end(), 0.0);
        for (int k = 1; k <= n; ++k) {
            const double u = f.U(k, j);
            if (u == 0.0) continue;
            for (int i = 1; i <= n; ++i) {
                const double l = f.L(i, k);
                if (l == 0.0) continue;
                lu[i - 1] += l * u;
                // Magnitudes are summed separately so that cancellation in lu cannot shrink the
                // scale.
                mag[i - 1] += std::fabs(l * u);
            }
        }
        for (int i = 1; i <= n; ++i) {
            if (!pivoted[i] || !pivoted[j]) continue;
            const double want = m(f.row_order[i - 1], f.col_order[j - 1]);
            const double got = lu[i - 1] + f.off(i, j);
            // A zero singleton pivot is stored as 1.0 and is not a pivot.
            if (skip_unpivoted && i == j && want == 0.0 && f.singleton[i] && f.U(i, i) == 1.0) continue;
            worst = std::max(worst, std::fabs(want - got));
            scale = std::max(scale, mag[i - 1] + std::fabs(f.off(i, j)));
        }
    }
    // With a zero scale the absolute error is returned, which avoids dividing by zero.
    return scale == 0.0 ? worst : worst / scale;
}

bool is_permutation(const std::vector<int>& p, int n) {
    if (static_cast<int>(p.size()) != n) return false;
    std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
    for (int v : p) {
        // The range test must come before seen[v] is indexed. With exactly n values, all in range
        // and none repeated, every number from 1 to n is present.
        if (v < 1 || v > n || seen[v]) return false;
        seen[v] = 1;
    }
    return true;
}

}  // namespace yb62::test
