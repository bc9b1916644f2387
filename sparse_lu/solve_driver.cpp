// The solve driver: the six ways of applying the factors (L or U alone with
// their permutations, or the whole of M, each plain or transposed), block by
// block over the block triangular form with its off-diagonal part.
//
// P*M*Q is block upper triangular; L and U are block diagonal except that
// the U of a partial solve also carries L_kk^-1 times the off-diagonal part
// of the block rows, so the off-diagonal entries enter every U and every full
// path.  A singleton block is one division by its pivot; a larger block (or
// the whole matrix when there is one block) goes to the element kernels on
// its window of the vector.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/solve.h"

namespace yb62 {

SolveFactors locate_solve_factors(CIVec index, CRVec value, const FactorLayout& L) {
    SolveFactors f;
    const int n = L.n;
    const TrailingRegions& t = L.top;
    f.n = n;
    f.nblks = L.nblks;
    f.row_order = index.slice(t.row_perm, n);
    f.col_order = index.slice(t.col_perm, n);
    f.lu = index.slice(L.k4, t.lu_last - L.k4 + 1);
    f.lu_values = value.slice(L.x0(), L.k2 - L.x0() + 1);
    if (L.block_form()) {
        f.block_first = index.slice(t.block_range, pos_t(L.nblks) + 1);
        f.block_ptr = index.slice(t.block_ptr, L.nblks);
        f.offdiag_rowptr = index.slice(t.offdiag_rowptr, pos_t(n) + 1);
        f.offdiag_col = index.slice(L.offdiag_colind(), L.nzoff);
        f.offdiag_val = value.slice(L.offdiag_values(), L.nzoff);
    }
    if (L.preserved) {
        f.preserved = true;
        f.colptr = index.slice(L.preserved_colptr(), pos_t(n) + 1);
        f.rowind = index.slice(L.preserved_rowind(), L.ne_prime);
        f.values = value.slice(L.preserved_values(), L.ne_prime);
    }
    return f;
}

namespace {

// Diagonal block k of the block form: its first pivot position and order.
struct Block {
    pos_t first;
    pos_t order;
};

Block block(const SolveFactors& f, pos_t k) {
    const pos_t first = f.block_first(k);
    return {first, pos_t(f.block_first(k + 1)) - first};
}

double singleton_pivot(const SolveFactors& f, pos_t k) { return f.lu_values(f.block_ptr(k)); }

// The pivots of the singleton blocks, through raw pointers (the full solves
// call element kernels between them, after which views would be reloaded).
struct Singletons {
    const std::int32_t* ptr;
    const double* values;

    explicit Singletons(const SolveFactors& f) : ptr(f.block_ptr.data()), values(f.lu_values.data()) {}
    double pivot(pos_t k) const { return values[ptr[k - 1] - 1]; }
};

// The off-diagonal part by pivot row, as raw pointers for the inner loops.
struct OffDiagonal {
    const std::int32_t* rowptr;
    const std::int32_t* col;
    const double* val;

    explicit OffDiagonal(const SolveFactors& f)
        : rowptr(f.offdiag_rowptr.data()), col(f.offdiag_col.data()), val(f.offdiag_val.data()) {}
    // Sum over the entries of pivot row i of value * x[column-1], in entry order.
    double row_product(pos_t i, const double* x) const {
        return entry_sum(pos_t(rowptr[i - 1]) - 1, pos_t(rowptr[i]) - 1, x);
    }
    // Sum of val[p] * x[col[p]-1] for p = start .. end-1 (end >= start),
    // one term after another (two a round after the odd one).
    double entry_sum(pos_t start, pos_t end, const double* x) const {
        double t = 0.0;
        pos_t p = start;
        if ((end - p) & 1) {
            t += val[p] * x[col[p] - 1];
            ++p;
        }
        for (; p < end; p += 2) {
            t += val[p] * x[col[p] - 1];
            t += val[p + 1] * x[col[p + 1] - 1];
        }
        return t;
    }
    double row_product(pos_t i, RVec v) const { return row_product(i, v.data()); }
    // x[column-1] -= value * s for the entries of pivot row i.
    void row_update(pos_t i, double s, double* x) const {
        const pos_t end = pos_t(rowptr[i]) - 1;
        for (pos_t p = pos_t(rowptr[i - 1]) - 1; p < end; ++p) x[col[p] - 1] -= val[p] * s;
    }
    void row_update(pos_t i, double s, RVec v) const { row_update(i, s, v.data()); }
};

// dst[i] = src[order[i]-1] for i < n, four a round (as pairs of words
// where SSE2 is at hand: the values are only moved, bit for bit).
void gather(pos_t n, const std::int32_t* order, const double* src, double* dst) {
    pos_t i = 0;
    for (; i + 4 <= n; i += 4) {
#if defined(__SSE2__)
        const __m128d lo = _mm_loadh_pd(_mm_load_sd(src + order[i] - 1), src + order[i + 1] - 1);
        const __m128d hi = _mm_loadh_pd(_mm_load_sd(src + order[i + 2] - 1), src + order[i + 3] - 1);
        _mm_storeu_pd(dst + i, lo);
        _mm_storeu_pd(dst + i + 2, hi);
#else
        dst[i] = src[order[i] - 1];
        dst[i + 1] = src[order[i + 1] - 1];
        dst[i + 2] = src[order[i + 2] - 1];
        dst[i + 3] = src[order[i + 3] - 1];
#endif
    }
    for (; i < n; ++i) dst[i] = src[order[i] - 1];
}

// dst[order[i]-1] = src[i] for i in turn, four a round (read as pairs of
// words where SSE2 is at hand).
void scatter(pos_t n, const std::int32_t* order, const double* src, double* dst) {
    pos_t i = 0;
    for (; i + 4 <= n; i += 4) {
#if defined(__SSE2__)
        const __m128d lo = _mm_loadu_pd(src + i), hi = _mm_loadu_pd(src + i + 2);
        _mm_storel_pd(dst + order[i] - 1, lo);
        _mm_storeh_pd(dst + order[i + 1] - 1, lo);
        _mm_storel_pd(dst + order[i + 2] - 1, hi);
        _mm_storeh_pd(dst + order[i + 3] - 1, hi);
#else
        dst[order[i] - 1] = src[i];
        dst[order[i + 1] - 1] = src[i + 1];
        dst[order[i + 2] - 1] = src[i + 2];
        dst[order[i + 3] - 1] = src[i + 3];
#endif
    }
    for (; i < n; ++i) dst[order[i] - 1] = src[i];
}

// x = L^-1 P b, worked out in w so that X is written only once every
// element has passed its check.
bool lower_path(const SolveFactors& f, CRVec b, RVec x, RVec w, RVec g) {
    const pos_t n = f.n;
    gather(n, f.row_order.data(), b.data(), w.data());
    if (f.nblks == 1) {
        if (!lower_solve(f.lu, 1, f.lu_values, w, g, true)) return false;
    } else {
        for (pos_t k = 1; k <= f.nblks; ++k) {
            const Block blk = block(f, k);
            if (blk.order > 1 &&
                !lower_solve(f.lu, f.block_ptr(k), f.lu_values, w.slice(blk.first, blk.order), g, true))
                return false;
        }
    }
    for (pos_t i = 1; i <= n; ++i) x(i) = w(i);
    return true;
}

// x = P' L'^-1 b.
bool lower_transpose_path(const SolveFactors& f, CRVec b, RVec x, RVec w, RVec g) {
    const pos_t n = f.n;
    for (pos_t i = 1; i <= n; ++i) w(i) = b(i);
    if (f.nblks == 1) {
        if (!lower_transpose_solve(f.lu, 1, f.lu_values, w, g, true)) return false;
    } else {
        for (pos_t k = 1; k <= f.nblks; ++k) {
            const Block blk = block(f, k);
            if (blk.order > 1 &&
                !lower_transpose_solve(f.lu, f.block_ptr(k), f.lu_values, w.slice(blk.first, blk.order), g, true))
                return false;
        }
    }
    scatter(n, f.row_order.data(), w.data(), x.data());
    return true;
}

// x = Q U^-1 b, blocks from the last: the block rows' off-diagonal products
// t are formed in the block's window of w (whose entries are computed only
// at this block; the products read later blocks), taken through L_kk^-1
// and subtracted from b before the block's U is applied.
bool upper_path(const SolveFactors& f, CRVec b, RVec x, RVec w, RVec g) {
    const pos_t n = f.n;
    if (f.nblks == 1) {
        for (pos_t i = 1; i <= n; ++i) w(i) = b(i);
        if (!upper_solve(f.lu, 1, f.lu_values, w, g, true)) return false;
    } else {
        const OffDiagonal od(f);
        for (pos_t k = f.nblks; k >= 1; --k) {
            const Block blk = block(f, k);
            const pos_t last = blk.first + blk.order - 1;
            for (pos_t i = blk.first; i <= last; ++i) w(i) = od.row_product(i, w);
            if (blk.order == 1) {
                w(blk.first) = (b(blk.first) - w(blk.first)) / singleton_pivot(f, k);
            } else {
                const pos_t h = f.block_ptr(k);
                const RVec v = w.slice(blk.first, blk.order);
                if (!lower_solve(f.lu, h, f.lu_values, v, g, true)) return false;
                for (pos_t i = blk.first; i <= last; ++i) w(i) = b(i) - w(i);
                upper_solve(f.lu, h, f.lu_values, v, g);
            }
        }
    }
    scatter(n, f.col_order.data(), w.data(), x.data());
    return true;
}

// x = U'^-1 Q' b, blocks from the first: each solved block row, taken
// through L_kk'^-1 (in w), is eliminated from the later blocks through the
// off-diagonal part.  X is the running vector here, so the element records
// are checked before the call (solve_checks_elements).
void upper_transpose_path(const SolveFactors& f, CRVec b, RVec x, RVec w, RVec g) {
    const pos_t n = f.n;
    gather(n, f.col_order.data(), b.data(), x.data());
    if (f.nblks == 1) {
        upper_transpose_solve(f.lu, 1, f.lu_values, x, g);
        return;
    }
    const OffDiagonal od(f);
    for (pos_t k = 1; k <= f.nblks; ++k) {
        const Block blk = block(f, k);
        const pos_t last = blk.first + blk.order - 1;
        if (blk.order == 1) {
            x(blk.first) = x(blk.first) / singleton_pivot(f, k);
            w(blk.first) = x(blk.first);
        } else {
            const pos_t h = f.block_ptr(k);
            upper_transpose_solve(f.lu, h, f.lu_values, x.slice(blk.first, blk.order), g);
            for (pos_t i = blk.first; i <= last; ++i) w(i) = x(i);
            lower_transpose_solve(f.lu, h, f.lu_values, w.slice(blk.first, blk.order), g);
        }
        for (pos_t i = blk.first; i <= last; ++i) od.row_update(i, w(i), x);
    }
}

}  // namespace

namespace {

// Rows of the full solve with P*M*Q from row hi down, each a singleton
// block (row i is block i - shift), as long as the next row down is one
// too (All: every row is): the off-diagonal products (the rows they read
// are final), taken off the right-hand side entry (rhs[into[i-1]-1] with
// Gather, else w's own) and divided by the pivot.  With Scatter the entry
// also goes to x[from[i-1]-1] of `ends` at once.  Returns the last row done.
template <bool All, bool Gather, bool Scatter>
[[gnu::noinline]] pos_t singleton_rows(const SolveFactors& f, pos_t hi, pos_t shift, double* x,
                                       const FullSolveEnds& ends) {
    const OffDiagonal od(f);
    const std::int32_t* rp = od.rowptr;
    const std::int32_t* ptr = f.block_ptr.data();  // ptr[i-1-shift]: pointer of row i's block
    // br[i-shift-2]: first row of the block before row i's (block i - shift - 1).
    const std::int32_t* br = f.block_first.data();
    const double* piv = f.lu_values.data();
    const double* rhs = ends.rhs;
    const std::int32_t* into = ends.into;
    pos_t end = pos_t(rp[hi]) - 1;
    pos_t i = hi + 1;
    // Row 1 starts block 1; otherwise row i-1 is a singleton when its block
    // starts there.
    do {
        --i;
        const pos_t start = pos_t(rp[i - 1]) - 1;
        const double t = od.entry_sum(start, end, x);
        end = start;
        const double xi = Gather ? rhs[into[i - 1] - 1] : x[i - 1];
        const double v = (xi - t) / piv[ptr[i - 1 - shift] - 1];
        x[i - 1] = v;
        if constexpr (Scatter) ends.x[ends.from[i - 1] - 1] = v;
    } while (i > 1 && (All || br[i - shift - 2] == i - 1));
    return i;
}

// The full solve with P*M*Q, blocks from the last.  Row i of w is taken
// from the right-hand side (rhs[into[i-1]-1], with Gather) only when its
// block is reached: the rows of later blocks, which the off-diagonal
// products read, are final by then.  A run of singletons goes through
// singleton_rows, a block of order above 1 through the element kernels.
template <bool Gather>
bool full_solve_blocks(const SolveFactors& f, RVec w, RVec g, bool check, const FullSolveEnds& ends) {
    const OffDiagonal od(f);
    const std::int32_t* br = f.block_first.data();  // br[k-1]: first pivot of block k
    const double* rhs = ends.rhs;
    const std::int32_t* into = ends.into;
    double* x = w.data();
    for (pos_t k = f.nblks; k >= 1;) {
        if (br[k] - br[k - 1] == 1) {
            const pos_t hi = br[k - 1];
            const pos_t lo = singleton_rows<false, Gather, false>(f, hi, hi - k, x, ends);
            k -= hi - lo + 1;
            continue;
        }
        const Block blk = block(f, k);
        const pos_t last = blk.first + blk.order - 1;
        if (od.rowptr[blk.first - 1] == od.rowptr[last]) {
            // No off-diagonal entries in the block's rows (as in the last block).
            if constexpr (Gather) gather(blk.order, into + blk.first - 1, rhs, x + blk.first - 1);
        } else {
            for (pos_t i = blk.first; i <= last; ++i)
                x[i - 1] = (Gather ? rhs[into[i - 1] - 1] : x[i - 1]) - od.row_product(i, x);
        }
        const pos_t h = f.block_ptr(k);
        const RVec v = w.slice(blk.first, blk.order);
        if (!lower_solve(f.lu, h, f.lu_values, v, g, check)) return false;
        upper_solve(f.lu, h, f.lu_values, v, g);
        --k;
    }
    return true;
}

}  // namespace

bool full_solve(const SolveFactors& f, bool transc, RVec w, RVec g, bool check, const FullSolveEnds& ends) {
    const pos_t n = f.n;
    if (!transc) {
        if (f.nblks == 1) {
            if (ends.rhs) gather(n, ends.into, ends.rhs, w.data());
            if (!lower_solve(f.lu, 1, f.lu_values, w, g, check)) return false;
            upper_solve(f.lu, 1, f.lu_values, w, g);
        } else if (f.nblks == n) {
            // Only singletons: no element record to check, so X can be
            // written as the solution entries come.
            if (ends.rhs && ends.x) {
                singleton_rows<true, true, true>(f, n, 0, w.data(), ends);
                return true;
            }
            if (ends.rhs)
                singleton_rows<true, true, false>(f, n, 0, w.data(), ends);
            else
                singleton_rows<true, false, false>(f, n, 0, w.data(), ends);
        } else if (ends.rhs ? !full_solve_blocks<true>(f, w, g, check, ends)
                            : !full_solve_blocks<false>(f, w, g, check, ends)) {
            return false;
        }
        if (ends.x) scatter(n, ends.from, w.data(), ends.x);
        return true;
    }
    if (ends.rhs) gather(n, ends.into, ends.rhs, w.data());
    if (f.nblks == 1) {
        if (!upper_transpose_solve(f.lu, 1, f.lu_values, w, g, check)) return false;
        lower_transpose_solve(f.lu, 1, f.lu_values, w, g);
        if (ends.x) scatter(n, ends.from, w.data(), ends.x);
        return true;
    }
    const OffDiagonal od(f);
    const Singletons one(f);
    const std::int32_t* br = f.block_first.data();
    const pos_t nblks = f.nblks;
    double* x = w.data();
    for (pos_t k = 1; k <= nblks; ++k) {
        pos_t i = br[k - 1];
        if (br[k] - i == 1) {
            for (;;) {
                const double v = x[i - 1] / one.pivot(k);
                x[i - 1] = v;
                od.row_update(i, v, x);
                if (++k > nblks) break;
                const pos_t next = br[k];
                if (next - i != 2) break;
                i += 1;
            }
            if (k > nblks) break;
        }
        const Block blk = block(f, k);
        const pos_t last = blk.first + blk.order - 1;
        const pos_t h = f.block_ptr(k);
        const RVec v = w.slice(blk.first, blk.order);
        if (!upper_transpose_solve(f.lu, h, f.lu_values, v, g, check)) return false;
        lower_transpose_solve(f.lu, h, f.lu_values, v, g);
        for (pos_t i = blk.first; i <= last; ++i) od.row_update(i, w(i), w);
    }
    if (ends.x) scatter(n, ends.from, w.data(), ends.x);
    return true;
}

bool solve_driver(const SolveFactors& f, int job, bool transc, CRVec b, RVec x, const SolveWork& work, CRVec cntl,
                  IVec info, RVec rinfo, int irstep) {
    if (job == 1) return transc ? lower_transpose_path(f, b, x, work.w, work.g) : lower_path(f, b, x, work.w, work.g);
    if (job == 2) {
        if (!transc) return upper_path(f, b, x, work.w, work.g);
        upper_transpose_path(f, b, x, work.w, work.g);
        return true;
    }
    if (irstep > 0) return refine_solution(f, transc, b, x, work, cntl, info, rinfo, irstep);
    // The plain full solve, as refine_solution makes its first solution.
    const CIVec into_w = transc ? f.col_order : f.row_order;
    const CIVec from_w = transc ? f.row_order : f.col_order;
    return full_solve(f, transc, work.w, work.g, true, {b.data(), into_w.data(), x.data(), from_w.data()});
}

}  // namespace yb62
