// Stability check of a refactorization (YB62BD with ICNTL(10) = 1).
//
// The refactorization reuses the pivot order of the last analysis without
// any pivot test.  While the values drift, a pivot that passed the relative
// threshold test then may become tiny against its column, and the factors
// grow.  The check runs inside the replay (while it copies an LU element out
// of its front, or while it scales the multipliers) and keeps:
//   - per pivot the ratio |pivot| / max |entry of its column in the front|
//     (pivot included), the quantity the threshold test of the analysis
//     compared with CNTL(1); taken from the multipliers as
//     1 / max(1, max |l|);
//   - the largest entry of the factors (U, pivots included, and the pivot
//     columns before their division by the pivot) and the largest entry of
//     the matrix, both over the diagonal blocks of order > 1 (a 1-by-1
//     block has ratio 1 and stores a matrix entry).
// Reported in RINFO(9) (smallest ratio), RINFO(10) (growth), INFO(25)
// (pivots whose ratio is below the threshold t) and INFO(26) (pivot position
// of the smallest ratio).  Warning 16 when the smallest ratio is below t and
// the growth above 1/(2t): a tiny pivot whose multipliers have spread into
// the factors.  t is CNTL(4) when positive, else min(1e-2, CNTL(1)/10).  With
// ICNTL(10) != 1 nothing of this runs.
//
// Cost: the notes are taken where the replay touches the values anyway.
// While it copies an element out of its front into the factors, the U
// entries (above the pivots and the U block) pass through the copy two
// values per instruction with their maximum, and so do the multipliers of
// pivot columns of fewer than 48 values (elements of one to three pivots,
// the usual circuit and flowsheet shapes, have fixed-size code as the
// unchecked copy does); the multipliers of longer columns in the
// elimination's scaling loop, four values per iteration.  Per pivot only
// the ratio, its position and the growth are kept; the pivots below the
// threshold are counted again from the stored columns, and only for an
// element that has one.  The matrix entries are read once, four at a time
// where the processor has AVX.  Measured in instructions
// (bench/results/stale_pivots.md): at most 2.9 % of a refactorization on
// the collection (the most on circuit matrices of tiny elements: west1505,
// add20, memplus), 3.9 % on the generated flowsheet.
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/array1.h"
#include "sparse_lu/layout.h"

namespace yb62 {

// Built-in threshold (CNTL(4) <= 0), lowered to CNTL(1)/10 for smaller
// pivot tolerances.  Chosen from Newton-like sequences on the collection
// (bench/bench_stale_pivots): it warned before every refactorization whose
// backward error without refinement passed 1e-12.
inline constexpr double kDefaultStaleThreshold = 1e-2;

struct PivotStability {
    double threshold = kDefaultStaleThreshold;
    double inv_threshold = 1.0 / kDefaultStaleThreshold;
    // Ratios are kept as their reciprocals max(1, max|l|), which the stored
    // multipliers give without a division.
    double max_mult = 0.0;    // reciprocal of the smallest pivot ratio so far (0: none yet)
    pos_t worst = 0;          // its pivot position (0: no pivot of a larger block)
    pos_t below = 0;          // pivots whose ratio is below the threshold
    double factor_max = 0.0;  // largest |entry| of the factors seen
    double matrix_max = 0.0;  // largest |entry| of the matrix seen
};

// The check as ICNTL(10) and CNTL(4) ask for it: true when it is on, with
// `s` reset and its threshold set.
bool start_pivot_stability(PivotStability& s, CIVec icntl, CRVec cntl);

// The entries of one diagonal block (its arrowhead values).
void note_block_entries(PivotStability& s, const double* values, pos_t count);

// The notes of the pivots of one LU element, kept apart from `s` while its
// values are copied so that they stay in registers (the stores of the copy
// could otherwise alias them), and added to `s` by finish().
struct PivotNotes {
    double inv_threshold;
    double max_mult = -1.0;  // the element's largest max(1, max|l|) (-1: no pivot yet)
    pos_t worst = 0;         // its pivot position
    pos_t below = 0;
    double factor_max;

    explicit PivotNotes(const PivotStability& s) : inv_threshold(s.inv_threshold), factor_max(s.factor_max) {}
    inline void finish(PivotStability& s) const;
};

// max(m, |v|) without a branch, as the maxima below take it.
[[gnu::always_inline]] inline double max_of_abs(double m, double v) {
    const double a = std::fabs(v);
    return a > m ? a : m;
}

// Pivot `at` (its position in the whole matrix) with |pivot| p and largest
// multiplier magnitude l.
[[gnu::always_inline]] inline void note_pivot(PivotNotes& s, double p, double l, pos_t at);

// Pivots of one element whose ratio is below the threshold, counted again
// from their columns (npiv of them, `stride` apart; column j, 0-based,
// holds its multipliers at [from(j), from(j) + len(j))).  Taken only for an
// element whose smallest ratio is below the threshold, so that the notes per
// pivot need no count.
template <class From, class Len>
inline pos_t pivots_below(const double* col, pos_t npiv, pos_t stride, double inv_threshold, From from, Len len);

// Pivot `at` in its final column: x[0..len-1] its multipliers, not yet
// divided, x[len] the pivot.  Scales the multipliers by `inv` = 1/pivot in
// place, as the replay does, and notes the ratio and the pivot column's
// share of the growth on the way.
inline void scale_and_note_pivot(PivotNotes& s, double* x, pos_t len, double inv, pos_t at);

// A running maximum of magnitudes, two lanes with SSE2: the copies below
// take it while the values pass through registers.
struct AbsMax;

// Writes RINFO(9), RINFO(10), INFO(25), INFO(26) and adds warning 16 when
// the smallest ratio is below the threshold t and the growth above 1/(2t)
// (message at ICNTL(3) >= 2).
void report_pivot_stability(const PivotStability& s, CIVec icntl, IVec info, RVec rinfo);

// ---- inline part -------------------------------------------------------------

// Largest magnitude of x[0..len-1] (0 for none).  With SSE2 it
// takes two entries per instruction (sign bit masked off, packed maximum),
// eight per iteration.
[[gnu::always_inline]] inline double max_abs(const double* x, pos_t len) {
    pos_t i = 0;
    double m = 0.0;
#if defined(__SSE2__)
    if (len >= 4) {
        const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        __m128d v0 = _mm_setzero_pd(), v1 = _mm_setzero_pd(), v2 = _mm_setzero_pd(), v3 = _mm_setzero_pd();
        for (; i + 8 <= len; i += 8) {
            v0 = _mm_max_pd(v0, _mm_and_pd(_mm_loadu_pd(x + i), mask));
            v1 = _mm_max_pd(v1, _mm_and_pd(_mm_loadu_pd(x + i + 2), mask));
            v2 = _mm_max_pd(v2, _mm_and_pd(_mm_loadu_pd(x + i + 4), mask));
            v3 = _mm_max_pd(v3, _mm_and_pd(_mm_loadu_pd(x + i + 6), mask));
        }
        for (; i + 4 <= len; i += 4) {
            v0 = _mm_max_pd(v0, _mm_and_pd(_mm_loadu_pd(x + i), mask));
            v1 = _mm_max_pd(v1, _mm_and_pd(_mm_loadu_pd(x + i + 2), mask));
        }
        v0 = _mm_max_pd(_mm_max_pd(v0, v2), _mm_max_pd(v1, v3));
        v0 = _mm_max_sd(v0, _mm_unpackhi_pd(v0, v0));
        m = _mm_cvtsd_f64(v0);
    }
#endif
    for (; i < len; ++i) {
        const double a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    return m;
}

// The count and the maxima without branches; the smallest ratio's position
// with one that is rarely taken.
[[gnu::always_inline]] inline void note_pivot(PivotNotes& s, double p, double l, pos_t at) {
    const double lm = l > 1.0 ? l : 1.0;  // |pivot| / ratio
    if (lm > s.max_mult) {
        s.max_mult = lm;
        s.worst = at;
    }
    const double c = p * l;  // the column's largest entry before the division
    double fmax = s.factor_max;
    fmax = p > fmax ? p : fmax;
    fmax = c > fmax ? c : fmax;
    s.factor_max = fmax;
}

template <class From, class Len>
inline pos_t pivots_below(const double* col, pos_t npiv, pos_t stride, double inv_threshold, From from, Len len) {
    pos_t below = 0;
    for (pos_t j = 0; j < npiv; ++j, col += stride) {
        const double l = max_abs(col + from(j), len(j));
        below += (l > 1.0 ? l : 1.0) > inv_threshold;
    }
    return below;
}

[[gnu::always_inline]] inline void scale_and_note_pivot(PivotNotes& s, double* x, pos_t len, double inv, pos_t at) {
    // The same products as the plain scaling loop, two per instruction with
    // SSE2, and their magnitudes' maximum while they are in registers.
    pos_t i = 0;
    double l = 0.0;
#if defined(__SSE2__)
    if (len >= 2) {
        const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m128d f = _mm_set1_pd(inv);
        __m128d m = _mm_setzero_pd(), m1 = _mm_setzero_pd();
        for (; i + 4 <= len; i += 4) {
            const __m128d v = _mm_mul_pd(_mm_loadu_pd(x + i), f);
            const __m128d v1 = _mm_mul_pd(_mm_loadu_pd(x + i + 2), f);
            _mm_storeu_pd(x + i, v);
            _mm_storeu_pd(x + i + 2, v1);
            m = _mm_max_pd(m, _mm_and_pd(v, mask));
            m1 = _mm_max_pd(m1, _mm_and_pd(v1, mask));
        }
        for (; i + 2 <= len; i += 2) {
            const __m128d v = _mm_mul_pd(_mm_loadu_pd(x + i), f);
            _mm_storeu_pd(x + i, v);
            m = _mm_max_pd(m, _mm_and_pd(v, mask));
        }
        m = _mm_max_pd(m, m1);
        m = _mm_max_sd(m, _mm_unpackhi_pd(m, m));
        l = _mm_cvtsd_f64(m);
    }
#endif
    for (; i < len; ++i) {
        x[i] *= inv;
        l = max_of_abs(l, x[i]);
    }
    note_pivot(s, std::fabs(x[len]), l, at);
}

struct AbsMax {
#if defined(__SSE2__)
    __m128d m = _mm_setzero_pd();
    static __m128d mask() { return _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)); }
    [[gnu::always_inline]] void add(double v) { m = _mm_max_sd(m, _mm_and_pd(_mm_set_sd(v), mask())); }
    [[gnu::always_inline]] void add2(__m128d v) { m = _mm_max_pd(m, _mm_and_pd(v, mask())); }
    [[gnu::always_inline]] double value() const { return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m))); }
#else
    double m = 0.0;
    [[gnu::always_inline]] void add(double v) { m = max_of_abs(m, v); }
    [[gnu::always_inline]] double value() const { return m; }
#endif
};

// y[0..len-1] = x[0..len-1], their magnitudes into `m`.
[[gnu::always_inline]] inline void copy_noting(const double* x, double* y, pos_t len, AbsMax& m) {
    pos_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= len; i += 2) {
        const __m128d v = _mm_loadu_pd(x + i);
        _mm_storeu_pd(y + i, v);
        m.add2(v);
    }
#endif
    for (; i < len; ++i) {
        y[i] = x[i];
        m.add(x[i]);
    }
}

// y[a] = x[-a] for a = 0..len-1 (x the last value of a column read
// backwards), two values at a time with SSE2.
[[gnu::always_inline]] inline void copy_reversed(const double* x, double* y, pos_t len) {
    pos_t a = 0;
#if defined(__SSE2__)
    for (; a + 2 <= len; a += 2) {
        const __m128d v = _mm_loadu_pd(x - a - 1);
        _mm_storeu_pd(y + a, _mm_shuffle_pd(v, v, 1));
    }
#endif
    for (; a < len; ++a) y[a] = x[-a];
}

// The same, with the values' magnitudes into `m`.
[[gnu::always_inline]] inline void copy_reversed_noting(const double* x, double* y, pos_t len, AbsMax& m) {
    pos_t a = 0;
#if defined(__SSE2__)
    for (; a + 2 <= len; a += 2) {
        __m128d v = _mm_loadu_pd(x - a - 1);
        v = _mm_shuffle_pd(v, v, 1);
        _mm_storeu_pd(y + a, v);
        m.add2(v);
    }
#endif
    for (; a < len; ++a) {
        y[a] = x[-a];
        m.add(x[-a]);
    }
}

// The element's pivots in the order they came: a later ratio replaces the
// smallest so far only when it is smaller, the first pivot of a larger block
// always (max_mult >= 1 > 0 for any pivot; -1 for an element without one).
inline void PivotNotes::finish(PivotStability& s) const {
    if (max_mult > s.max_mult) {
        s.max_mult = max_mult;
        s.worst = worst;
    }
    s.below += below;
    s.factor_max = factor_max;
}

}  // namespace yb62
