/*
 * Turns a status or warning code and one number into a message prefixed with the routine's name.
 * Solve codes are handled apart and first; analysis and refactorization share the switch, where
 * some codes have a text for refactorization alone. The sign of `value` can pick the wording, so
 * callers must pass it as the package reports it.
 */
#include "api/package_messages.h"

#include "sparse_lu/codes.h"

namespace yb62::api {

using namespace codes;

std::string package_message(Routine routine, int code, long long value) {
    const std::string who = routine == Routine::analyse ? "YB62AD: "
                            : routine == Routine::refactorize ? "YB62BD: "
                                                              : "YB62CD: ";
    const std::string number = std::to_string(value);
    if (routine == Routine::solve) {
        if (code == kFactorsInvalid) return who + "LU factors uncomputed or corrupted.";
        if (code == kWarnNoRefinement)
            return who + (value != 0 ? "no iterative refinement: only for Ax=b or A'x=b"
                                     : "no iterative refinement: original matrix not preserved");
        return {};
    }
    switch (code) {
        case kOrderTooSmall: return who + "N less than one.";
        case kEntriesInvalid:
            // For a refactorization, 500 gives "Must be less than 500", while a negative value
            // means there were too few entries.
            if (routine == Routine::refactorize && value >= 0) return who + "NE too large.  Must be less than " + number;
            return who + "NE less than one.";
        case kIndexShort: return who + "LINDEX too small.  Must be greater than " + number;
        case kValueShort: return who + "LVALUE too small.  Must be greater than " + number;
        case kZeroPivot:
            return routine == Routine::refactorize ? who + "pivot order from YB62AD failed." : std::string();
        case kFactorsInvalid:
            return routine == Routine::refactorize ? who + "LU factors uncomputed or corrupted." : std::string();
        case kWarnInvalidEntries:
            // The sign tells two causes apart in a refactorization: -3 reads as 3 entries not in
            // the prior pattern, +3 as 3 entries out of range.
            if (routine == Routine::refactorize && value <= 0)
                return who + std::to_string(-value) + " invalid entries ignored (not in prior pattern).";
            return who + number + " invalid entries ignored (out of range 1..N).";
        case kWarnDuplicates: return who + number + " duplicate entries summed.";
        case kWarnSingular: return who + "matrix is singular.  Only " + number + " pivots found.";
        case kWarnStalePivots:
            return routine == Routine::refactorize ? who + "pivot order stale.  " + number + " pivots fail the stability test."
                                                   : std::string();
        default: return {};
    }
}

}  // namespace yb62::api
