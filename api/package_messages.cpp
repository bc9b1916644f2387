#include "api/package_messages.h"

namespace yb62::api {

std::string package_message(Routine routine, int code, long long value) {
    const std::string who = routine == Routine::analyse ? "YB62AD: "
                            : routine == Routine::refactorize ? "YB62BD: "
                                                              : "YB62CD: ";
    const std::string number = std::to_string(value);
    if (routine == Routine::solve) {
        if (code == -7) return who + "LU factors uncomputed or corrupted.";
        if (code == 8)
            return who + (value != 0 ? "no iterative refinement: only for Ax=b or A'x=b"
                                     : "no iterative refinement: original matrix not preserved");
        return {};
    }
    switch (code) {
        case -1: return who + "N less than one.";
        case -2:
            if (routine == Routine::refactorize && value >= 0) return who + "NE too large.  Must be less than " + number;
            return who + "NE less than one.";
        case -3: return who + "LINDEX too small.  Must be greater than " + number;
        case -4: return who + "LVALUE too small.  Must be greater than " + number;
        case -6: return routine == Routine::refactorize ? who + "pivot order from YB62AD failed." : std::string();
        case -7: return routine == Routine::refactorize ? who + "LU factors uncomputed or corrupted." : std::string();
        case 1:
            if (routine == Routine::refactorize && value <= 0)
                return who + std::to_string(-value) + " invalid entries ignored (not in prior pattern).";
            return who + number + " invalid entries ignored (out of range 1..N).";
        case 2: return who + number + " duplicate entries summed.";
        case 4: return who + "matrix is singular.  Only " + number + " pivots found.";
        case 16:
            return routine == Routine::refactorize ? who + "pivot order stale.  " + number + " pivots fail the stability test."
                                                   : std::string();
        default: return {};
    }
}

}  // namespace yb62::api
