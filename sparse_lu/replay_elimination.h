// The elimination of one element's pivots in the refactorization's front
// and the storing of its values.
//
// Part of the block replay (block_replay.h), included once, by
// refactor_block.cpp: the phases compile as one unit, so that the replay's
// state stays in registers across them.
#pragma once

#include <cmath>
#include <cstring>

#include "sparse_lu/block_replay.h"
#include "sparse_lu/pivot_stability.h"
#include "sparse_lu/small_kernels.h"

namespace yb62 {
namespace {

// x[0..len-1] *= inv, two products per instruction with SSE2 (the same
// products as one at a time).
[[gnu::always_inline]] inline void scale_column(double* x, pos_t len, double inv) {
    pos_t i = 0;
#if defined(__SSE2__)
    const __m128d f = _mm_set1_pd(inv);
    for (; i + 2 <= len; i += 2) _mm_storeu_pd(x + i, _mm_mul_pd(_mm_loadu_pd(x + i), f));
#endif
    for (; i < len; ++i) x[i] *= inv;
}

// The operation counts are whole numbers: summed per element in integers
// and added once, they give RINFO the same values as one addition per
// pivot (exact below 2^53).
template <bool Check>
bool BlockReplay::eliminate(int npiv, int tr, int tc, PivotNotes* notes, pos_t first) {
    RVec f = front();
    const int lda = static_cast<int>(ld);
    auto at = [&](pos_t r, pos_t c) { return f.ptr(r + (c - 1) * ld); };
    std::int64_t scaled = 0, level2 = 0, level3 = 0;
    int done = 0;
    auto add_counts = [&] {
        rinfo(4) += double(scaled);
        if (level2 != 0) rinfo(5) += double(level2);
        rinfo(6) += double(level3);
        info(17) += done;
    };
    int d = 0;
    for (int j = 1; j <= npiv; ++j) {
        const int k = j - d;
        const int rj = tr - j + 1, cj = tc - j + 1;
        if (k >= 3) {
            dense::trsv('U', 'N', 'U', k - 1, at(rj + 1, cj + 1), lda, at(rj + 1, cj), 1);
            level2 += std::int64_t(k - 2) * (k - 1);
        }
        if (k >= 2) {
            dense::gemv('N', rj, k - 1, -1.0, at(1, cj + 1), lda, at(rj + 1, cj), 1, 1.0, at(1, cj), 1);
            level2 += 2 * std::int64_t(k - 1) * rj;
        }
        const double pivot = *at(rj, cj);
        if (pivot == 0.0) {
            add_counts();
            record_status(kWhoRefactor, info, icntl, codes::kZeroPivot, 0);
            return false;
        }
        const int m = rj - 1;
        const double inv = 1.0 / pivot;
        double* colj = at(1, cj);
        if constexpr (Check)
            scale_and_note_pivot(*notes, colj, m, inv, first + j - 1);
        else
            scale_column(colj, m, inv);
        scaled += m;
        ++done;
        if (k >= nb || j == npiv) {
            const int c = cj - 1;
            dense::trsm('L', 'U', 'N', 'U', k, c, 1.0, at(rj, cj), lda, at(rj, 1), lda);
            dense::gemm('N', 'N', m, c, k, -1.0, at(1, cj), lda, at(rj, 1), lda, 1.0, at(1, 1), lda);
            level3 += std::int64_t(k - 1) * k * c + 2 * std::int64_t(k) * c * m;
            d = j;
        }
    }
    add_counts();
    return true;
}

bool BlockReplay::store(int e, int p0, bool noting) {
    LuElement el = current();  // element e
    const int npiv = cur_npiv, nl = cur_nl, nu = cur_nu;
    const pos_t size = lu_element_value_count(npiv, nl, nu);
    if (!reserve(size)) return false;
    rw.tail -= size;
    const pos_t w = rw.tail;
    if (noting)
        copy_out_noting(w, npiv, nl, nu, num.first + p0);
    else
        copy_out(w, npiv, nl, nu);
    el.value_pos() = static_cast<std::int32_t>(w);
    if (!lists_in_front_order) {
        std::int32_t* const lists = index.ptr(el.rows_first());
        const std::int32_t* const frow = bw.frow.ptr(1);
        const std::int32_t* const fcol = bw.fcol.ptr(1);
        copy_indices(frow, lists, nl);
        copy_indices(fcol, lists + nl, nu);
    }
    const pos_t tri = pos_t(npiv) * (npiv - 1) / 2;
    info(10) = cap_int32(info(10) + pos_t(nl) * npiv + tri);
    info(11) = cap_int32(info(11) + pos_t(nu) * npiv + tri);
    clear_pivot_maps(p0, npiv);
    nr = nl;
    nc = nu;
    last = e;
    note_space();
    return true;
}

// The pivots' columns (leading dimension npiv+nl), then the U block
// (leading dimension npiv), one after the other from dst.  P > 0 is the
// pivot count, known to the compiler: the reversed copies of the pivot
// rows are then straight-line code.
template <int P>
inline void copy_element(const double* f, pos_t ld, double* dst, pos_t np, pos_t nl, pos_t nu) {
    const pos_t npiv = P > 0 ? P : np;
    const pos_t tr = npiv + nl, tc = npiv + nu;
    for (pos_t j = 1; j <= npiv; ++j, dst += tr) {
        const double* const src = f + (tc - j) * ld;
        for (pos_t a = 0; a < npiv; ++a) dst[a] = src[tr - 1 - a];
        copy_short(src, dst + npiv, nl);
    }
    const double* src = f + tr - 1;
    for (pos_t i = 0; i < nu; ++i, dst += npiv, src += ld)
        for (pos_t a = 0; a < npiv; ++a) dst[a] = src[-a];
}

void BlockReplay::copy_out(pos_t w, int npiv, int nl, int nu) const {
    const double* const f = front().ptr(1);
    double* const dst = rw.x.ptr(w);
    switch (npiv) {
        case 1: return copy_element<1>(f, ld, dst, 1, nl, nu);
        case 2: return copy_element<2>(f, ld, dst, 2, nl, nu);
        case 3: return copy_element<3>(f, ld, dst, 3, nl, nu);
        default: return copy_element<0>(f, ld, dst, npiv, nl, nu);
    }
}

// The U block of an element of P pivots (P = 0: npiv of them, read from
// the pivot rows' last column backwards), copied and noted into u.
template <int P>
[[gnu::always_inline]] inline void copy_u_noting(const double* f, pos_t ld, pos_t tr, double* xu, pos_t np, pos_t nu,
                                                 AbsMax& u) {
    if constexpr (P == 1) {
        // One value per U row, two rows at a time.
        const double* src = f + tr - 1;
        pos_t i = 0;
#if defined(__SSE2__)
        for (; i + 2 <= nu; i += 2, src += 2 * ld) {
            const __m128d v = _mm_loadh_pd(_mm_load_sd(src), src + ld);
            _mm_storeu_pd(xu + i, v);
            u.add2(v);
        }
#endif
        for (; i < nu; ++i, src += ld) {
            const double v = *src;
            xu[i] = v;
            u.add(v);
        }
#if defined(__SSE2__)
    } else if constexpr (P == 2) {
        for (pos_t i = 0; i < nu; ++i) {
            const __m128d v = _mm_loadu_pd(f + i * ld + tr - 2);
            const __m128d r = _mm_shuffle_pd(v, v, 1);
            _mm_storeu_pd(xu + 2 * i, r);
            u.add2(r);
        }
    } else if constexpr (P == 3) {
        for (pos_t i = 0; i < nu; ++i) {
            // src[-1], src[0] as a pair (their order does not matter to
            // the maximum), src[-2] alone.
            const double* src = f + i * ld + tr - 1;
            double* dst = xu + 3 * i;
            const __m128d a10 = _mm_loadu_pd(src - 1);
            const double a2 = src[-2];
            _mm_storeu_pd(dst, _mm_shuffle_pd(a10, a10, 1));
            dst[2] = a2;
            u.add2(a10);
            u.add(a2);
        }
#endif
    } else {
        const pos_t npiv = P > 0 ? P : np;
        for (pos_t i = 0; i < nu; ++i) copy_reversed_noting(f + i * ld + tr - 1, xu + i * npiv, npiv, u);
    }
}

// The same copy, noting the element's U values and, for short columns, its
// pivots: pivot j's stored column holds the final U entries above it
// (1..j-1), the pivot (j) and its multipliers (j+1..npiv, then the L rows),
// all as the elimination left them.  Long columns had their pivots noted
// while the elimination scaled them (eliminate_noting).
void BlockReplay::copy_out_noting(pos_t w, int npiv, int nl, int nu, pos_t first) const {
    const pos_t cld = pos_t(npiv) + nl;
    const double* f = front().ptr(1);
    double* x = rw.x.ptr(w);
    double* xu = x + lu_element_u_offset(npiv, nl);
    const pos_t tr = pos_t(npiv) + nl, tc = pos_t(npiv) + nu;
    AbsMax u;  // the U entries
    PivotNotes s(*stability);
    if (cld >= kLongColumn) {
        for (pos_t j = 1; j <= npiv; ++j) {
            const double* src = f + (tc - j) * ld;
            double* dst = x + (j - 1) * cld;
            copy_reversed_noting(src + tr - 1, dst, j - 1, u);
            copy_reversed(src + tr - j, dst + j - 1, npiv - j + 1);
            copy_short(src, dst + npiv, nl);
        }
        copy_u_noting<0>(f, ld, tr, xu, npiv, nu, u);
    } else {
        switch (npiv) {
            case 1: {
                const double* src = f + (tc - 1) * ld;
                const double pivot = src[tr - 1];
                x[0] = pivot;
                AbsMax l;
                copy_noting(src, x + 1, nl, l);
                note_pivot(s, std::fabs(pivot), l.value(), first);
                copy_u_noting<1>(f, ld, tr, xu, 1, nu, u);
                break;
            }
#if defined(__SSE2__)
            case 2: {
                // Pivot 1's column holds the pivot and one multiplier of the
                // pivot block, pivot 2's the U entry above it and the pivot:
                // each a reversed pair.  The L rows of both go through the
                // two lanes of one maximum.
                const double* src1 = f + (tc - 1) * ld;
                const double* src2 = src1 - ld;
                double* dst1 = x;
                double* dst2 = x + cld;
                const __m128d top1 = _mm_shuffle_pd(_mm_loadu_pd(src1 + tr - 2), _mm_loadu_pd(src1 + tr - 2), 1);
                const __m128d top2 = _mm_shuffle_pd(_mm_loadu_pd(src2 + tr - 2), _mm_loadu_pd(src2 + tr - 2), 1);
                _mm_storeu_pd(dst1, top1);
                _mm_storeu_pd(dst2, top2);
                AbsMax l;  // lane 0 pivot 1, lane 1 pivot 2
                l.add(_mm_cvtsd_f64(_mm_unpackhi_pd(top1, top1)));
                u.add(_mm_cvtsd_f64(top2));
                for (pos_t i = 0; i < nl; ++i) {
                    const __m128d v = _mm_loadh_pd(_mm_load_sd(src1 + i), src2 + i);
                    _mm_storel_pd(dst1 + 2 + i, v);
                    _mm_storeh_pd(dst2 + 2 + i, v);
                    l.add2(v);
                }
                note_pivot(s, std::fabs(_mm_cvtsd_f64(top1)), _mm_cvtsd_f64(l.m), first);
                note_pivot(s, std::fabs(_mm_cvtsd_f64(_mm_unpackhi_pd(top2, top2))),
                           _mm_cvtsd_f64(_mm_unpackhi_pd(l.m, l.m)), first + 1);
                copy_u_noting<2>(f, ld, tr, xu, 2, nu, u);
                break;
            }
#endif
            case 3:
                // The pivot block's nine values one by one (fixed offsets),
                // the L rows two at a time.
                for (pos_t j = 1; j <= 3; ++j) {
                    const double* src = f + (tc - j) * ld + tr - 1;  // src[-a]: pivot row a+1 of this column
                    double* dst = x + (j - 1) * cld;
                    AbsMax l;
                    for (pos_t a = 0; a < 3; ++a) {
                        const double v = src[-a];
                        dst[a] = v;
                        if (a < j - 1)
                            u.add(v);
                        else if (a > j - 1)
                            l.add(v);
                    }
                    copy_noting(f + (tc - j) * ld, dst + 3, nl, l);
                    note_pivot(s, std::fabs(dst[j - 1]), l.value(), first + j - 1);
                }
                copy_u_noting<3>(f, ld, tr, xu, 3, nu, u);
                break;
            default:
                for (pos_t j = 1; j <= npiv; ++j) {
                    const double* src = f + (tc - j) * ld;
                    double* dst = x + (j - 1) * cld;
                    copy_reversed_noting(src + tr - 1, dst, j - 1, u);
                    const double pivot = src[tr - j];
                    dst[j - 1] = pivot;
                    AbsMax l;
                    copy_reversed_noting(src + tr - j - 1, dst + j, npiv - j, l);
                    copy_noting(src, dst + npiv, nl, l);
                    note_pivot(s, std::fabs(pivot), l.value(), first + j - 1);
                }
                copy_u_noting<0>(f, ld, tr, xu, npiv, nu, u);
                break;
        }
    }
    const double um = u.value();
    s.factor_max = um > s.factor_max ? um : s.factor_max;
    if (s.max_mult > s.inv_threshold && cld < kLongColumn) {
        // Stored column j: U above the pivot, the pivot at j, the
        // multipliers after it.
        s.below = pivots_below(
            x, npiv, cld, s.inv_threshold, [](pos_t j) { return j + 1; }, [cld](pos_t j) { return cld - j - 1; });
    }
    s.finish(*stability);
}

// Long columns: the pivots are noted in the elimination's scaling loop,
// which takes the multipliers' maximum four values per iteration.
bool BlockReplay::eliminate_noting(int npiv, int nl, int nu, int p0) {
    PivotNotes s(*stability);
    const pos_t tr = pos_t(npiv) + nl, tc = pos_t(npiv) + nu;
    const bool ok = eliminate<true>(npiv, int(tr), int(tc), &s, num.first + p0);
    if (ok && s.max_mult > s.inv_threshold) {
        // Front column tc - j (0-based j) holds pivot j+1's multipliers in
        // its first tr - j - 1 rows.
        s.below = pivots_below(
            front().ptr(1) + (tc - 1) * ld, npiv, -ld, s.inv_threshold, [](pos_t) { return pos_t(0); },
            [tr](pos_t j) { return tr - j - 1; });
    }
    s.finish(*stability);
    return ok;
}

}  // namespace
}  // namespace yb62
