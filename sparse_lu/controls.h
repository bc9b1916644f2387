// Control and information arrays of the package: sizes, named entries and
// the machine constants behind the defaults that YB62ID sets.
#pragma once

#include "sparse_lu/array1.h"

namespace yb62 {

inline constexpr int kIcntlSize = 20;
inline constexpr int kCntlSize = 10;
inline constexpr int kKeepSize = 20;
inline constexpr int kInfoSize = 40;
inline constexpr int kRinfoSize = 20;

// Returns the i-th double-precision machine constant: 1 the relative
// precision 2^-52, 2 the unit roundoff 2^-53, 3 and 4 the smallest positive
// normalised number, 5 the largest finite number.  Any other i prints a
// one-line diagnostic on unit 6 and returns 0.
double machine_constants(int i);

// Views of the five arrays, built once at the top of each user routine and
// handed down together.
struct RoutineArrays {
    CIVec icntl;
    CRVec cntl;
    IVec keep;
    IVec info;
    RVec rinfo;
};

// KEEP of YB62AD and YB62BD, which write KEEP(1..5).
inline IVec keep_view(int* p) { return IVec(p, kKeepSize); }
// ICNTL, CNTL and YB62CD's KEEP are only read.
inline CIVec icntl_view(const int* p) { return CIVec(p, kIcntlSize); }
inline CRVec cntl_view(const double* p) { return CRVec(p, kCntlSize); }
inline CIVec keep_view(const int* p) { return CIVec(p, kKeepSize); }
inline IVec info_view(int* p) { return IVec(p, kInfoSize); }
inline RVec rinfo_view(double* p) { return RVec(p, kRinfoSize); }

// A logical argument counts as true when its lowest bit is set.
inline bool is_true(int logical) { return (logical & 1) != 0; }

}  // namespace yb62
