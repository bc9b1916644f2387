// Listings of the user routines' arguments and results.
#pragma once

#include "sparse_lu/array1.h"
#include "sparse_lu/layout.h"

namespace yb62 {

enum Where : int { kInput = 1, kOutput = 2 };

// What a listing shows: the user routine, the side of the call and the
// routine's arguments as it holds them.
struct DiagnosticArgs {
    int who = 0;         // kWhoAnalyse, kWhoRefactor or kWhoSolve
    int where = kInput;  // kInput on entry, kOutput before returning
    int n = 0, ne = 0, job = 0;
    bool trans = false;  // TRANSA for who = 1, 2 and TRANSC for who = 3
    pos_t lvalue = 0, lindex = 0;
    CRVec value{};
    CIVec index{}, keep{};
    CRVec cntl{};
    CIVec icntl{};
    CIVec info{};
    CRVec rinfo{};
    CRVec b{}, x{}, w{};  // the solve only, as is lw
    pos_t lw = 0;
};

// Prints, on unit ICNTL(2) when ICNTL(3) >= 3, the scalar arguments and
// controls (where = kInput) or the output information (where = kOutput) of
// user routine `who`, with the factors and permutations where they are
// valid.  Reads only inside the views it is given; changes nothing.
void print_diagnostics(const DiagnosticArgs& a);

}  // namespace yb62
