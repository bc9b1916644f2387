// The walk over one block's LU elements on raw pointers, shared by the four
// element kernels of element_solves.cpp: what the kernels read of an element,
// the gathered and scattered single-pivot loops, and the fused record checks.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "sparse_lu/layout.h"
#include "sparse_lu/small_kernels.h"

namespace yb62::element_walk {

// What the kernels read of one LU element, as raw 0-based pointers.
struct Element {
    int npiv;
    int nl;                    // rows of the L part
    int nu;                    // columns of the U part
    const std::int32_t* rows;  // block-local (1-based) row indices of the L part
    const std::int32_t* cols;  // block-local (1-based) column indices of the U part
    const double* e;           // the element's values, E(1) first
    const std::int32_t* rec;   // the record

    // The element whose record starts at rec, values relative to `values`.
    static Element of(const std::int32_t* rec, const double* values) {
        Element el;
        el.npiv = rec[lu_word::kNpiv];
        el.nu = rec[lu_word::kNcolsU];
        el.nl = rec[lu_word::kNrowsL];
        el.rows = rec + kLuElementHeaderWords;
        el.cols = el.rows + el.nl;
        el.e = values + (pos_t(rec[lu_word::kValuePos]) - 1);
        el.rec = rec;
        return el;
    }

    int lda() const { return npiv + nl; }
    const double* l_block() const { return e + npiv; }                           // nl x npiv, ld lda
    const double* u_block() const { return e + lu_element_u_offset(npiv, nl); }  // npiv x nu, ld npiv
    // Whether the update goes through the gather space and the BLAS.
    bool gathered(int other) const { return std::int64_t(other) * npiv > dense::kGemvCutover; }
};

// Sum of a[i]*v[idx[i]-1] in the fixed four-way order of the small kernels.
inline double gathered_dot(int m, const double* a, const std::int32_t* idx, const double* v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        s0 += a[i] * v[idx[i] - 1];
        s1 += a[i + 1] * v[idx[i + 1] - 1];
        s2 += a[i + 2] * v[idx[i + 2] - 1];
        s3 += a[i + 3] * v[idx[i + 3] - 1];
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; i < m; ++i) s += a[i] * v[idx[i] - 1];
    return s;
}

// x[idx[i]-1] -= s*a[i] for i < m in turn: a single pivot's update of the
// entries it reaches (two per round after the odd one, each rounded as on
// its own).
inline void scatter_update(int m, double s, const double* a, const std::int32_t* idx, double* x) {
    pos_t i = 0;
    if (m & 1) {
        x[idx[0] - 1] -= s * a[0];
        i = 1;
    }
    for (; i < m; i += 2) {
        x[idx[i] - 1] -= s * a[i];
        x[idx[i + 1] - 1] -= s * a[i + 1];
    }
}

// t - a[0]*x[idx[0]-1] - a[1]*x[idx[1]-1] - ... subtracted term by term in
// index order: a single pivot's row or column taken off its entry (two
// terms a round after the odd one).
inline double gather_subtract(double t, int m, const double* a, const std::int32_t* idx, const double* x) {
    pos_t i = 0;
    if (m & 1) {
        t -= a[0] * x[idx[0] - 1];
        i = 1;
    }
    for (; i < m; i += 2) {
        t -= a[i] * x[idx[i] - 1];
        t -= a[i + 1] * x[idx[i + 1] - 1];
    }
    return t;
}

#if defined(__SSE2__)
// Lanes j >= 4-c set, for c = 0..4: the last c words of a group of four.
alignas(16) inline constexpr std::int32_t kLastLanes[5][4] = {
    {0, 0, 0, 0}, {0, 0, 0, -1}, {0, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
inline __m128i last_lanes(pos_t c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kLastLanes[c])); }
#endif

// The tests of a record's index lists and children codes in a block of
// order nb (nb < 2^31), with their constants made once per block.
//
// indices(idx, m): every idx[k], k < m, lies in 1..nb, that is idx[k] - 1
// < nb taken unsigned.
//
// children(c, m, k): each of the m codes c[j] of element k names an earlier
// element: code - 1 in 0..k-2, nb..nb+k-2 or 2*nb..2*nb+k-2 (an LU, U or L
// son), which also keeps it in 1..3*nb as k <= nb (check_lu_element's
// test, with the three windows compared at once).
//
// Both are branch-free and take four words at a time where SSE2 is at hand
// (for the children when 3*nb < 2^31), the last four overlapping the
// previous ones; fewer than four are read as the last four words ending at
// idx+m (c+m) with the lanes before idx (c) left out, so the four words
// before the list must be readable (in a record they are its header).
struct ListCheck {
    pos_t nb = 0;
#if defined(__SSE2__)
    bool simd_children = false;
    __m128i top;         // nb + 2^31 in every lane
    __m128i d0, d1, d2;  // 2^31 - 1 - window start, for the three windows
#endif

    explicit ListCheck(pos_t order) : nb(order) {
#if defined(__SSE2__)
        const std::uint32_t flip = 0x80000000u, n32 = std::uint32_t(nb);
        top = _mm_set1_epi32(std::int32_t(n32 + flip));
        simd_children = nb < 715827882;  // 3*nb < 2^31: no window wraps past the sign bit
        d0 = _mm_set1_epi32(std::int32_t(flip - 1u));
        d1 = _mm_set1_epi32(std::int32_t(flip - 1u - n32));
        d2 = _mm_set1_epi32(std::int32_t(flip - 1u - 2u * n32));
#if defined(__GNUC__)
        // Kept (in a register or the frame) rather than rebuilt from the
        // immediate at every record.
        asm("" : "+x"(d0));
#endif
#endif
    }

    bool indices(const std::int32_t* idx, pos_t m) const {
#if defined(__SSE2__)
        // v - 1 < nb unsigned, as v - 1 + 2^31 < nb + 2^31 signed.
        auto inside = [&](const std::int32_t* q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            return _mm_cmpgt_epi32(top, _mm_add_epi32(v, d0));
        };
        if (m > 4) {
            __m128i good = _mm_and_si128(inside(idx), inside(idx + m - 4));
            for (pos_t k = 4; k + 4 < m; k += 4) good = _mm_and_si128(good, inside(idx + k));
            return _mm_movemask_ps(_mm_castsi128_ps(good)) == 0xf;
        }
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(inside(idx + m - 4), last_lanes(m)))) == 0;
#else
        const std::uint32_t n32 = std::uint32_t(nb);
        std::uint32_t bad = 0;
        for (pos_t k = 0; k < m; ++k) bad |= (std::uint32_t(idx[k]) - 1u) | (n32 - std::uint32_t(idx[k]));
        return (bad >> 31) == 0;
#endif
    }

    bool children(const std::int32_t* c, pos_t m, pos_t k) const {
        if (m == 0) return true;
        const pos_t earlier = k - 1;
#if defined(__SSE2__)
        if (simd_children) {
            // t < earlier (unsigned) as (t + 2^31) < (earlier + 2^31) signed,
            // with t = code - 1 - window start folded into one add per window.
            const __m128i lim = _mm_set1_epi32(std::int32_t(std::uint32_t(earlier) + 0x80000000u));
            auto good = [&](const std::int32_t* q) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                return _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(lim, _mm_add_epi32(v, d0)),
                                                 _mm_cmpgt_epi32(lim, _mm_add_epi32(v, d1))),
                                    _mm_cmpgt_epi32(lim, _mm_add_epi32(v, d2)));
            };
            __m128i bad;
            if (m > 4) {
                const __m128i all = _mm_set1_epi32(-1);
                bad = _mm_xor_si128(_mm_and_si128(good(c), good(c + m - 4)), all);
                for (pos_t j = 4; j + 4 < m; j += 4) bad = _mm_or_si128(bad, _mm_xor_si128(good(c + j), all));
            } else {
                bad = _mm_andnot_si128(good(c + m - 4), last_lanes(m));
            }
            return _mm_movemask_ps(_mm_castsi128_ps(bad)) == 0;
        }
#endif
        bool bad = false;
        for (pos_t j = 0; j < m; ++j) {
            const pos_t t = pos_t(c[j]) - 1;  // 0..3*nb-1 when valid
            pos_t m1 = t;                     // the element it names, less one
            m1 -= m1 >= nb ? nb : 0;
            m1 -= m1 >= nb ? nb : 0;
            bad |= (std::uint64_t(t) >= std::uint64_t(3 * nb)) | (std::uint64_t(m1) >= std::uint64_t(earlier));
        }
        return !bad;
    }
};

// The walk over the elements of one block, on raw pointers.  With Check the
// header and every element record are tested before anything they locate
// is read; the tests are those of check_block_header and check_lu_element
// (the values lie in lu_values, the records in lu), the lists' through
// ListCheck.
template <bool Check>
struct BlockWalk {
    const std::int32_t* records = nullptr;  // the word before the record base (offsets count from 1)
    const std::int32_t* offsets = nullptr;  // element pointers, element 1 first
    const double* values = nullptr;         // the block's first value
    pos_t nlu = 0;                          // elements
    pos_t npivots = 0;                      // pivots of the block
    pos_t nb = 0;                           // order of the block
    pos_t record_room = 0;                  // last possible record position less the record base
    pos_t value_room = 0;                   // value words from the block's first to the last
    pos_t pivots_left = 0;                  // pivots not yet accounted for by checked elements
    ListCheck lists{0};                     // the tests of the index lists and children

    // Locates the block (checking its header first when checking).
    bool start(CIVec lu, pos_t header, CRVec lu_values, pos_t order) {
        nb = order;
        if constexpr (Check) lists = ListCheck(order);
        const CBlockHeader hdr(lu, header);
        if constexpr (Check) {
            BlockBounds bounds;
            bounds.lu_first = 1;
            bounds.lu_last = lu.size();
            bounds.x0 = 1;
            bounds.k2 = lu_values.size();
            bounds.full = true;
            pos_t value_base = 0;
            if (!check_block_header(lu, bounds, header, nb, value_base)) return false;
            value_room = bounds.k2 - value_base + 1;
            record_room = bounds.lu_last - (kLuElementHeaderWords - 1) - hdr.record_base();
        }
        nlu = hdr.num_elements();
        npivots = hdr.num_pivots();
        pivots_left = npivots;

        // No record fits: every element fails the position test.
        if (Check && nlu > 0 && record_room < 0) return false;
        records = lu.ptr(hdr.record_base()) - 1;
        offsets = lu.ptr(header + kBlockHeaderWords);
        values = lu_values.ptr(hdr.value_base());
#if defined(__GNUC__)
        // One register each for the walk's bases, not rebuilt from their
        // parts in the loop.
        asm("" : "+r"(records), "+r"(offsets), "+r"(values));
#endif
        return true;
    }

    // Element k (1-based, any order of visits) into el; with Check false
    // when its record does not hold.
    bool element(pos_t k, Element& el) {
        const std::int32_t word = offsets[k - 1];
        const pos_t off = pos_t(word) - 1;  // record position less the record base
        if constexpr (Check) {
            if (std::uint64_t(off) > std::uint64_t(record_room)) return false;
        }
        const std::int32_t* rec = records + word;
        if constexpr (Check) {
            const pos_t npiv = rec[lu_word::kNpiv], nu = rec[lu_word::kNcolsU], nl = rec[lu_word::kNrowsL],
                        nch = rec[lu_word::kNchildren];
            // npiv in 1..(pivots left), the counts in range, the record
            // inside lu: one test and branch each (taken only on damage).
            if (std::uint64_t(npiv - 1) >= std::uint64_t(pivots_left)) return false;
            if (std::uint64_t(nu) > std::uint64_t(nb) || std::uint64_t(nl) > std::uint64_t(nb)) return false;
            if (std::uint64_t(nch) > std::uint64_t(3 * nb)) return false;
            if (off + nl + nu + nch > record_room) return false;
            // The values: first word in the block's value range, and all of
            // them before its end (the count is at least npiv; no term can
            // overflow, every count is now at most 3*nb).
            // A first word below 1 gives first >= 2^31 > value_room here.
            const std::uint64_t first = std::uint32_t(rec[lu_word::kValuePos]) - 1u;
            if (first + std::uint64_t((npiv + nl + nu) * npiv) > std::uint64_t(value_room)) return false;
            // The index lists in 1..nb, the children codes naming earlier elements.
            const std::int32_t* idx = rec + kLuElementHeaderWords;
            if (!lists.indices(idx, nl + nu)) return false;
            if (!lists.children(idx + nl + nu, nch, k)) return false;
            pivots_left -= npiv;
        }
        el = Element::of(rec, values);
        return true;
    }

    // Whether the checked elements account for the block's pivots.
    bool finish() const {
        if constexpr (Check) return pivots_left == 0;
        return true;
    }
};

}  // namespace yb62::element_walk
