// Structural diagnosis of yb62-solve: a maximum matching of the rows and
// columns of the pattern, and the rows and columns it leaves unmatched.  For
// a structurally singular matrix these are where a model has an
// over-specified equation (an unmatched row) or a variable no equation
// determines (an unmatched column), such as a floating node of a circuit.
#pragma once

#include <vector>

#include "tools/matrix_market.h"

namespace yb62::solve {

struct StructuralMatching {
    int rank = 0;                      // size of a maximum matching: the structural rank
    std::vector<int> unmatched_rows;   // 1-based, increasing
    std::vector<int> unmatched_cols;   // 1-based, increasing
};

// Hopcroft and Karp's algorithm on the pattern of `a` (square or not;
// duplicates allowed).  Which rows and columns stay unmatched depends on the
// matching chosen when several are maximum; their numbers do not.
StructuralMatching maximum_matching(const mm::Triplets& a);

}  // namespace yb62::solve
