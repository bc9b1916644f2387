// The two ways a 64-bit count or length becomes a 32-bit INFO entry.
//
// Requirements and statistics are computed in 64 bits; INFO holds 32-bit
// integers.  A quantity that may be negative (a running difference) is
// clamped at both ends; a length or count, which is never negative, is
// capped at the largest 32-bit value.
#pragma once

#include <cstdint>

namespace yb62 {

// v limited to INT32_MIN .. INT32_MAX.
constexpr std::int32_t clamp_int32(std::int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v));
}

// v limited to at most INT32_MAX; for the non-negative lengths and counts.
constexpr std::int32_t cap_int32(std::int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v); }

}  // namespace yb62
