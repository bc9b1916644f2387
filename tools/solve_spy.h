// The --spy picture of yb62-solve: P*A*Q with its diagonal blocks outlined,
// beside the pattern of L+U, as an SVG or a PNG file.
#pragma once

#include <string>
#include <vector>

#include "tools/matrix_market.h"
#include "tools/solve_package.h"

namespace yb62::solve {

// Largest number of cells per side; a larger matrix is aggregated so that
// the file stays small.
inline constexpr int kSpyMaxCells = 512;

// Rows and columns to mark, in the user's 1-based numbering.
struct SpyMarks {
    std::vector<int> unmatched_rows, unmatched_cols;
};

// Writes the picture of `a` under the permutations and blocks of `system`
// (whose factors must have a valid layout) to `path`: PNG when it ends in
// ".png", SVG otherwise.  Blocks of order
// 2 or more are outlined; `outlined` receives their number.  False with
// `error` set when the file cannot be written or the factors cannot be read.
bool write_spy(const std::string& path, const std::string& title, const mm::Triplets& a,
               const PackageSystem& system, const SpyMarks& marks, int& outlined, std::string& error);

}  // namespace yb62::solve
