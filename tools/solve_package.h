// The package run of yb62-solve: YB62ID, WT83AD, YB62AD and YB62CD called
// directly on the matrix the plug-in factorizes, with the controls the
// plug-in would set, because the plug-in's interfaces give no blocks,
// permutations or factor pattern.  The run keeps its workspace so that the
// picture can be drawn from the factor layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/matrix_market.h"

namespace yb62::solve {

// The controls the plug-in derives from its options.
struct PackageControls {
    bool btf = true;               // Triangularization
    int pivot_search = 4;          // PivotSearch
    bool prefer_diagonal = false;  // PreferDiagonalPivots
    int full_factor = 32;          // FullFactor
    int refinements = 0;           // MaxIterRefinements
    double pivot_tolerance = 0.1;  // PivotTolerance
    double amalgamation = 2.0;     // FrontalAmalgamation
    bool transpose = false;        // UseTranspose: the transpose is factorized
    bool scale = false;            // ScaleMatrix: WT83AD factors applied first
    int column_order = 2;          // ICNTL(9): 0 pivot search, 1 preorder, 2 per block
};

// What the run found and the factors it left.
struct PackageRun {
    int n = 0, ne = 0;
    std::vector<std::int32_t> index;
    std::vector<double> value;
    std::int32_t keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};
    int calls = 0;                  // YB62AD calls, retries included
    double seconds = 0.0;           // time of the successful YB62AD call
    bool factorized = false;        // INFO(1) >= 0 after YB62AD
    // The solve of A x = b with the factors (refinement as controlled).
    bool solved = false;
    std::int32_t solve_info = 0;    // INFO(1) of YB62CD
    std::int32_t refinement_steps = 0;
    double omega1 = 0.0, omega2 = 0.0;
    // Factor layout read back from the workspace.
    bool layout_ok = false;
    bool transposed = false;             // the factors are those of A'
    std::vector<int> row_perm, col_perm;  // pivot k is row row_perm[k-1], column col_perm[k-1]
    std::vector<int> block_first;        // first pivot of every diagonal block, then n+1
};

// Analyses and factorizes `a` (square, no duplicates) with `controls`,
// enlarging the workspace as the package reports, and solves A x = b when
// `b` is not empty.  Returns false with `error` set when the package could
// not factorize at all (an error code); warnings (singular) still return true.
bool run_package(const mm::Triplets& a, const PackageControls& controls, const std::vector<double>& b,
                 PackageRun& run, std::string& error);

// Kinds of pattern entries of the factors, in pivot positions.
enum class FactorEntry { L, U, OffDiagonal };

// Calls `visit(k, l, kind)` for every entry stored in the factors: the
// strictly lower L and the upper U (diagonal included) of every diagonal
// block, and the off-diagonal part above the blocks; k and l are pivot
// positions 1..n.  Returns false when the factor layout does not check.
bool visit_factor_pattern(const PackageRun& run, const std::function<void(int, int, FactorEntry)>& visit);

}  // namespace yb62::solve
