// The package's status codes by name: the values of INFO(1), its warning
// bits and the numbers of the messages report_message prints.
//
// INFO(1) is 0 after a clean call, negative after an error (the routine
// stopped) and otherwise the sum of the warning bits that apply.  A caller
// tests a warning with `(info1 & bit) != 0`, never with equality, since
// several warnings add up.  The message numbers are the INFO(1) codes
// themselves (an INFO(1) of -5 is reported as -3 followed by -4) and the
// per-entry numbers 95 to 99.
#pragma once

#include <cstdint>

namespace yb62::codes {

// ---- INFO(1): success and errors ------------------------------------------
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kOrderTooSmall = -1;   // N < 1
inline constexpr int32_t kEntriesInvalid = -2;  // NE < 1, no valid entry left, or (YB62BD) NE too large
inline constexpr int32_t kIndexShort = -3;      // LINDEX too small: INFO(19) / INFO(22) say how much
inline constexpr int32_t kValueShort = -4;      // LVALUE too small: INFO(21) / INFO(23)
inline constexpr int32_t kWorkspaceShort = -5;  // both too small
inline constexpr int32_t kZeroPivot = -6;       // YB62BD: the kept pivot order failed on the new values
inline constexpr int32_t kFactorsInvalid = -7;  // YB62BD, YB62CD: factors uncomputed or corrupted

// ---- INFO(1): warning bits (added while INFO(1) is not negative) ----------
inline constexpr int32_t kWarnInvalidEntries =
    1;  // entries ignored: INFO(3) outside 1..N, INFO(4) outside the kept pattern
inline constexpr int32_t kWarnDuplicates = 2;    // duplicates summed: INFO(2)
inline constexpr int32_t kWarnSingular = 4;      // singular: INFO(17) pivots found
inline constexpr int32_t kWarnNoRefinement = 8;  // YB62CD: the refinement asked for could not be done
inline constexpr int32_t kWarnStalePivots = 16;  // YB62BD with ICNTL(10) = 1: the kept pivot order is no longer stable

// ---- Per-entry message numbers of report_message --------------------------
inline constexpr int32_t kMsgEntrySingularPrior = 95;  // YB62BD: entry in a part the prior matrix left singular
inline constexpr int32_t kMsgEntryBelowBlocks = 96;    // YB62BD: entry below the diagonal blocks
inline constexpr int32_t kMsgEntryNotInPattern = 97;   // YB62BD: entry not in the pattern of the prior factors
inline constexpr int32_t kMsgDuplicateEntry = 98;      // YB62AD, YB62BD: one duplicate summed
inline constexpr int32_t kMsgEntryOutOfRange = 99;     // YB62AD, YB62BD: one entry outside 1..N

// ---- INFO(27): the caller's column preorder (ICNTL(9) = 1 to 4) -------------
inline constexpr int32_t kPreorderUsed = 1;
inline constexpr int32_t kPreorderNotPermutation = -1;  // the region is not a permutation of 1..N
inline constexpr int32_t kPreorderNoRegion = -2;        // the region does not lie between 2*NE and LINDEX

// ---- WT83AD's IFAIL ----------------------------------------------------------
inline constexpr int32_t kScalingDone = 0;
inline constexpr int32_t kScalingOrderTooSmall = -1;  // M < 1 or N < 1
inline constexpr int32_t kScalingNoEntries = -2;      // NE < 1

// ---- report_message's WHO ---------------------------------------------------
inline constexpr int32_t kWhoAnalyse = 1;      // YB62AD
inline constexpr int32_t kWhoRefactorize = 2;  // YB62BD
inline constexpr int32_t kWhoSolve = 3;        // YB62CD

// True for the three workspace shortages a caller answers by enlarging and
// calling again.
constexpr bool is_workspace_shortage(int32_t info1) {
    return info1 == kIndexShort || info1 == kValueShort || info1 == kWorkspaceShort;
}

// True when INFO(1) carries the warning `bit` (and is not an error).
constexpr bool has_warning(int32_t info1, int32_t bit) { return info1 > 0 && (info1 & bit) != 0; }

}  // namespace yb62::codes
