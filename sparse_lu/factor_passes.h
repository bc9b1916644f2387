// The long branch-free passes of validate_factor_contents over the integer
// regions above the LU pattern: the permutations, the off-diagonal part and
// the block ranges.  Each takes eight words a compare where the processor
// has AVX2, four where SSE2 is at hand; `wide` false keeps to the baseline
// instruction set (for the tests of both).
#pragma once

#include <cstdint>

#include "sparse_lu/layout.h"

namespace yb62::factor_passes {

// lo <= p[k] <= hi for every k < n.
bool words_in_range(const std::int32_t* p, pos_t n, std::int32_t lo, std::int32_t hi, bool wide = true);
// p[k+1] >= p[k] for every k < m (m + 1 words).
bool non_decreasing(const std::int32_t* p, pos_t m, bool wide = true);
// Whether the block ranges br[0..nblks] strictly increase and, for the
// blocks b of order br[b+1]-br[b] = 1, the pointer bptr[b] lies in
// 1..room+1 (0 <= room < 2^31 - 1).
bool block_ranges_and_singletons(const std::int32_t* br, const std::int32_t* bptr, pos_t nblks, pos_t room,
                                 bool wide = true);

}  // namespace yb62::factor_passes
