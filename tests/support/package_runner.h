// Test helper: runs the package's user routines on a triplet matrix with
// workspace that grows as the package reports, the way a careful caller would.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/matrix_market.h"

namespace yb62::test {

struct PackageRun {
    int n = 0, ne = 0;
    std::vector<int> index;
    std::vector<double> value;
    int keep[20] = {};
    int icntl[20] = {};
    double cntl[10] = {};
    int info[40] = {};
    double rinfo[20] = {};
    int calls = 0;  // YB62AD/YB62BD calls including retries
    // A column preorder for ICNTL(9) = 1 or 2: when not empty, every load
    // for YB62AD writes it into the last n words of INDEX (ICNTL(11) = 0).
    std::vector<int> column_preorder;

    PackageRun();  // default controls, printing off
    int lindex() const { return static_cast<int>(index.size()); }
    int lvalue() const { return static_cast<int>(value.size()); }
};

// Loads the triplets into the front of the arrays (sized initial_factor x NE,
// at least what the argument checks need) and calls YB62AD, enlarging on
// -3/-4/-5 by what INFO(19)/INFO(21) report, up to `max_calls` calls.
// Returns INFO(1) of the last call.
int analyse_factorize(PackageRun& run, const mm::Triplets& a, int job = 1, int transa = 0,
                      double initial_factor = 3.0, int max_calls = 20);

// Loads new values of the same pattern and calls YB62BD with the kept
// pattern, enlarging on -3/-4/-5 by INFO(22)/INFO(23) and carrying the kept
// words over.  Returns INFO(1).
int refactorize(PackageRun& run, const mm::Triplets& a, int job = 1, int transa = 0, int max_calls = 20);

// Solves with YB62CD (JOB = job, TRANSC = transc) for b; returns INFO(1).
int solve(PackageRun& run, const std::vector<double>& b, std::vector<double>& x, int job = 0, int transc = 0);

}  // namespace yb62::test
