// The stored factors read out as sparse triplets for inspection.
#pragma once

#include <cstdint>

#include "yb62/sparse_lu.hpp"

namespace yb62::api {

// Fills `f` from the factors YB62AD/YB62BD left in VALUE and INDEX (0-based
// positions, permutations and block starts).  False when the layout fails
// its checks.
bool export_factors(int32_t n, const int32_t* keep, const int32_t* index, int64_t lindex, const double* value,
                    int64_t lvalue, SparseLU::Factors& f);

}  // namespace yb62::api
