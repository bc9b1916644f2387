// Stability check of a refactorization (YB62BD with ICNTL(10) = 1).
//
// The refactorization reuses the pivot order of the last analysis without
// any pivot test.  While the values drift, a pivot that passed the relative
// threshold test then may become tiny against its column, and the factors
// grow.  The check looks at every stored LU element right after the replay
// wrote it and keeps:
//   - per pivot the ratio |pivot| / max |entry of its column in the front|
//     (pivot included), the quantity the threshold test of the analysis
//     compared with CNTL(1); read from the stored multipliers as
//     1 / max(1, max |l|);
//   - the largest entry of the factors (U, pivots included, and the pivot
//     columns before their division by the pivot) and the largest entry of
//     the matrix, both over the diagonal blocks of order > 1 (a 1-by-1
//     block has ratio 1 and stores a matrix entry).
// Reported in RINFO(9) (smallest ratio), RINFO(10) (growth), INFO(25)
// (pivots whose ratio is below the threshold t) and INFO(26) (pivot position
// of the smallest ratio).  Warning 16 when the smallest ratio is below t and
// the growth above 1/t: a tiny pivot whose multipliers have spread into the
// factors.  t is CNTL(4) when positive, else min(1e-2, CNTL(1)/10).  With
// ICNTL(10) != 1 nothing of this runs.
//
// Cost: one more read of every stored value.  Measured in instructions it
// adds 1.4 to 2.8 % to a refactorization on most matrices, up to 4.3 % on
// circuit matrices whose elements hold one or two pivots (there the replay
// itself spends few instructions per value).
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
    double max_mult = 1.0;    // reciprocal of the smallest pivot ratio so far
    pos_t worst = 0;          // its pivot position (0: no pivot of a larger block)
    pos_t below = 0;          // pivots whose ratio is below the threshold
    double factor_max = 0.0;  // largest |entry| of the factors seen
    double matrix_max = 0.0;  // largest |entry| of the matrix seen
};

// The check as ICNTL(10) and CNTL(4) ask for it: true when it is on, with
// `s` reset and its threshold set.
bool start_pivot_stability(PivotStability& s, IVec icntl, RVec cntl);

// The entries of one diagonal block (its arrowhead values).
void note_block_entries(PivotStability& s, const double* values, pos_t count);

// One stored LU element: `w` its values in the stored layout (pivot block
// and L block by columns with leading dimension npiv+nl, then the U block),
// `first_pivot` the pivot position of its first pivot in the whole matrix.
// Inline: it runs once per element, and most elements are small.
inline void note_element_stability(PivotStability& s, const double* w, int npiv, int nl, int nu,
                                   pos_t first_pivot);

// Writes RINFO(9), RINFO(10), INFO(25), INFO(26) and adds warning 16 when
// the smallest ratio is below the threshold t and the growth above 1/t
// (message at ICNTL(3) >= 2).
void report_pivot_stability(const PivotStability& s, IVec icntl, IVec info, RVec rinfo);

// ---- inline part -------------------------------------------------------------

// Largest magnitude of x[0..len-1] (0 for none) in IDAMAX, for long stretches.
double max_abs_long(const double* x, pos_t len);

// Largest magnitude of x[0..len-1] (0 for none).  The stretches of sparse
// factors are mostly short, so this stays inline; with SSE2 it takes two
// entries per instruction (sign bit masked off, packed maximum).
[[gnu::always_inline]] inline double max_abs(const double* x, pos_t len) {
    constexpr pos_t kLong = 256;
    if (len >= kLong) return max_abs_long(x, len);
    pos_t i = 0;
    double m = 0.0;
#if defined(__SSE2__)
    if (len >= 4) {
        const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        __m128d v0 = _mm_setzero_pd(), v1 = _mm_setzero_pd();
        for (; i + 4 <= len; i += 4) {
            v0 = _mm_max_pd(v0, _mm_and_pd(_mm_loadu_pd(x + i), mask));
            v1 = _mm_max_pd(v1, _mm_and_pd(_mm_loadu_pd(x + i + 2), mask));
        }
        v0 = _mm_max_pd(v0, v1);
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

// Pivot k (position `at`) with |pivot| p and largest multiplier l.
[[gnu::always_inline]] inline void note_pivot(PivotStability& s, double p, double l, pos_t at, double& fmax) {
    const double lm = l > 1.0 ? l : 1.0;  // |pivot| / ratio
    if (lm > s.inv_threshold) ++s.below;
    if (lm > s.max_mult || s.worst == 0) {
        s.max_mult = lm;
        s.worst = at;
    }
    const double c = p * l;  // the column's largest entry before the division
    if (p > fmax) fmax = p;
    if (c > fmax) fmax = c;
}

inline void note_element_stability(PivotStability& s, const double* w, int npiv, int nl, int nu,
                                   pos_t first_pivot) {
    double fmax = s.factor_max;
    if (npiv == 1) {
        // Pivot, multipliers and U row lie one after the other.
        note_pivot(s, std::fabs(w[0]), max_abs(w + 1, nl), first_pivot, fmax);
        const double u = max_abs(w + 1 + nl, nu);
        s.factor_max = u > fmax ? u : fmax;
        return;
    }
    const pos_t ld = pos_t(npiv) + nl;
    for (int j = 1; j <= npiv; ++j) {
        const double* col = w + (j - 1) * ld;
        // U above the pivot: mostly a few entries, for which the plain loop
        // is cheaper than the packed one.
        if (j <= 8) {
            for (int i = 0; i < j - 1; ++i) {
                const double u = std::fabs(col[i]);
                fmax = u > fmax ? u : fmax;
            }
        } else {
            const double u = max_abs(col, j - 1);
            fmax = u > fmax ? u : fmax;
        }
        note_pivot(s, std::fabs(col[j - 1]), max_abs(col + j, ld - j), first_pivot + j - 1, fmax);
    }
    const double u = max_abs(w + pos_t(npiv) * ld, pos_t(npiv) * nu);
    s.factor_max = u > fmax ? u : fmax;
}

}  // namespace yb62
