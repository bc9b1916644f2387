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
#pragma once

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
    double min_ratio = 1.0;   // smallest pivot ratio so far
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
void note_element_stability(PivotStability& s, const double* w, int npiv, int nl, int nu, pos_t first_pivot);

// Writes RINFO(9), RINFO(10), INFO(25), INFO(26) and adds warning 16 when
// the smallest ratio is below the threshold t and the growth above 1/t
// (message at ICNTL(3) >= 2).
void report_pivot_stability(const PivotStability& s, IVec icntl, IVec info, RVec rinfo);

}  // namespace yb62
