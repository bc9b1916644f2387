// How the interfaces size the package workspace.
//
// Measured on the shared collection (YB62ID defaults): the INDEX length a
// factorization needs is 3.6 to 14.5 x NE, the VALUE length 2.0 to 254 x NE
// (fill).  A shortage is reported with the need known at the point of
// failure, about 1.5 x the length given, so growing by the report alone
// takes 2 to 15 calls; a call that fails late costs nearly a whole
// factorization.  Hence:
//  - the first attempt is generous: the routines' own minimum plus
//    initial_index_factor x NE integers and initial_value_factor x NE
//    reals (defaults 12 and 64; pages the factorization never writes stay
//    reserved address space, not resident memory);
//  - after a real shortage the remaining m = N - INFO(17) pivots can at most
//    form a dense m x m block, so the next length is the report plus 2 m^2,
//    at least twice and at most sixteen times the report;
//  - after an integer shortage, the larger of twice the length and 1.5 x
//    the report.
// All lengths are computed in 64 bits and clamped to the 32-bit range.
#pragma once

#include <cstdint>

namespace yb62::api {

struct Lengths {
    int64_t index = 0;
    int64_t value = 0;
};

// The smallest lengths YB62AD accepts for n and ne (its conversion check).
Lengths minimum_lengths(int64_t n, int64_t ne);
// The first attempt.
Lengths initial_lengths(int64_t n, int64_t ne, double index_factor, double value_factor);
// The next attempt after YB62AD reported `status` (-3, -4 or -5) with
// INFO(17) = pivots, INFO(19) = index_need, INFO(21) = value_need.
Lengths grown_lengths(Lengths current, int status, int64_t n, int64_t pivots, int64_t index_need,
                      int64_t value_need);

inline constexpr int64_t kLargestLength = INT32_MAX;

}  // namespace yb62::api
