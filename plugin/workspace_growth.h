// How far the LA system enlarges a package workspace array on a retry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

inline constexpr int64_t kWorkspaceStuck = -1;      // the array would not grow
inline constexpr int64_t kWorkspaceTooLarge = -2;   // beyond the 32-bit range

// The new length for an array of `current` entries when the package reports
// a need of `need`: max(current, need) + trunc(nnz x growth_factor), computed
// in 64 bits, and at least twice `current` (up to the largest 32-bit
// length), so that any sequence of shortages ends after a few retries
// (at most 31 per array, whatever the reported needs; on the real matrices
// of the collection 3 to 8 calls in all, from InitialFactor 2).
// kWorkspaceStuck when max(current, need) + trunc(nnz x growth_factor) is
// not longer than `current` (nothing asks for more: a retry would fail the
// same way for ever, as with GrowthFactor 0 and a need not above the
// present length); kWorkspaceTooLarge when that passes the 32-bit range.
inline int64_t grown_workspace_length(int32_t current, int32_t need, int32_t nnz, double growth_factor) {
    const double product = std::trunc(static_cast<double>(nnz) * growth_factor);
    const int64_t extra = product > 0 ? static_cast<int64_t>(std::min(product, 4.0e18)) : 0;
    const int64_t length = std::max<int64_t>(current, need) + extra;
    if (length <= current) return kWorkspaceStuck;
    if (length > INT32_MAX) return kWorkspaceTooLarge;
    const int64_t geometric = std::min<int64_t>(2 * int64_t{std::max<int32_t>(current, 0)}, INT32_MAX);
    return std::max(length, geometric);
}
