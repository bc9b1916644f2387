// The problems of the side-by-side benchmark: the real matrices of the
// shared collection and the generated families, each held once in
// compressed-column form with the values of the first factorization, two
// sets of new values on the same pattern for the refactorizations, and the
// right-hand sides b = A * ones for each set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/matrix_market.h"

namespace bench {

struct Problem {
    std::string name;
    std::string family;  // "real" for the shared collection, else the generator's name
    bool real = false;
    int n = 0;
    // Compressed columns, 0-based, rows ascending within a column, duplicates
    // summed and explicitly stored zeros kept (they belong to the pattern).
    std::vector<int> colptr, rowind;
    std::vector<double> values;
    std::vector<double> new_values[2];  // perturbed values, same pattern
    std::vector<double> b;              // A * ones
    std::vector<double> new_b[2];       // A_k * ones for the new values
    std::int64_t nnz() const { return static_cast<std::int64_t>(rowind.size()); }
};

// Builds a problem from triplets (1-based; entries outside the matrix are
// dropped, duplicates summed).  The perturbed values multiply every entry by
// 1 + delta * u with u uniform in [-1, 1], from a seed derived from the name.
Problem make_problem(const std::string& name, const std::string& family, bool real,
                     const yb62::mm::Triplets& t, double delta = 0.02);

// Normwise backward error ||b - A x||_inf / (||A||_inf ||x||_inf + ||b||_inf)
// of x for the problem's pattern with the given values.
double backward_error(const Problem& p, const std::vector<double>& values, const std::vector<double>& x,
                      const std::vector<double>& b);

struct ProblemEntry {
    std::string name;
    std::string family;
    bool real = false;
    std::string path;  // for real matrices
    int size[3] = {0, 0, 0};  // generator parameters
};

// The real matrices listed in MANIFEST.csv of `dir` (all .mtx / .mtx.gz files
// when there is no manifest), then the generated families; `quick` chooses
// small generated sizes.
std::vector<ProblemEntry> problem_list(const std::string& dir, bool quick);
// Reads or generates one problem; returns false with `error` set on failure.
bool load_problem(const ProblemEntry& entry, Problem& out, std::string& error);

}  // namespace bench
