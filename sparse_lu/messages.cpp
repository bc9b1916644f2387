// report_message: the wording and layout of every error, warning and
// per-entry message of the user routines.
//
// Layout A is one line: a blank, text 1, optionally an integer in 12
// columns, optionally text 2.  Layout B is two lines: a blank and text 1,
// then the entry's row, column and value.
#include <string_view>

#include "output/output_units.h"
#include "sparse_lu/messages.h"

namespace yb62 {
namespace {

// Form for messages that carry no number; layout_b also prints its first line through it.
void layout_a(int unit, std::string_view text1) {
    Line line;
    line.text(" ").text(text1);
    write_line(unit, line);
}

// The integer is taken as long long so that refactor_message can pass a negated 32-bit count
// without narrowing it. Nothing is put between the fields here, so text1 and text2 must bring
// their own spacing.
void layout_a(int unit, std::string_view text1, long long i, std::string_view text2 = {}) {
    Line line;
    line.text(" ").text(text1).int_field(i, 12).text(text2);
    write_line(unit, line);
}

// Issues two separate write_line calls, the heading first, so the pair reads correctly only if
// nothing else writes to the unit in between.
void layout_b(int unit, std::string_view text1, int i, int j, double x) {
    layout_a(unit, text1);
    Line line;
    line.text("    row: ").int_field(i, 12).text(" col: ").int_field(j, 12).text(" value: ").real_field(x, 11);
    write_line(unit, line);
}

// The meaning of i follows the code: a bound for the two length errors, a count for the warnings,
// a row index for the per-entry messages. Only the per-entry messages use j and x.
void analyse_message(int error, int i, int j, double x, int unit) {
    switch (error) {
        case codes::kOrderTooSmall: layout_a(unit, "YB62AD: N less than one."); break;
        case codes::kEntriesInvalid: layout_a(unit, "YB62AD: NE less than one."); break;
        case codes::kIndexShort: layout_a(unit, "YB62AD: LINDEX too small.  Must be greater than ", i); break;
        case codes::kValueShort: layout_a(unit, "YB62AD: LVALUE too small.  Must be greater than ", i); break;
        case codes::kWarnInvalidEntries:
            layout_a(unit, "YB62AD: ", i, " invalid entries ignored (out of range 1..N).");
            break;
        case codes::kWarnDuplicates: layout_a(unit, "YB62AD: ", i, " duplicate entries summed."); break;
        case codes::kWarnSingular: layout_a(unit, "YB62AD: matrix is singular.  Only ", i, " pivots found."); break;
        case codes::kMsgDuplicateEntry: layout_b(unit, "YB62AD: duplicate entry summed:", i, j, x); break;
        case codes::kMsgEntryOutOfRange: layout_b(unit, "YB62AD: invalid entry (out of range 1..N):", i, j, x); break;
        default: break;
    }
}

// Same scheme as analyse_message, except that for two codes the sign of i also selects the
// wording.
void refactor_message(int error, int i, int j, double x, int unit) {
    switch (error) {
        case codes::kOrderTooSmall: layout_a(unit, "YB62BD: N less than one."); break;
        case codes::kEntriesInvalid:
            // The sign tells two errors apart under one code: a negative i means NE was below one,
            // while zero or more is itself printed as the bound NE must stay under.
            if (i < 0)
                layout_a(unit, "YB62BD: NE less than one.");
            else
                layout_a(unit, "YB62BD: NE too large.  Must be less than ", i);
            break;
        case codes::kIndexShort: layout_a(unit, "YB62BD: LINDEX too small.  Must be greater than ", i); break;
        case codes::kValueShort: layout_a(unit, "YB62BD: LVALUE too small.  Must be greater than ", i); break;
        case codes::kZeroPivot: layout_a(unit, "YB62BD: pivot order from YB62AD failed."); break;
        case codes::kFactorsInvalid: layout_a(unit, "YB62BD: LU factors uncomputed or corrupted."); break;
        // With i = 3 this reports 3 entries out of range, with i = -3 it reports 3 entries outside
        // the prior pattern; zero takes the second wording.
        case codes::kWarnInvalidEntries:
            // A negative count selects the "not in prior pattern" wording; the
            // number printed is then its negation (in 64 bits, so that even
            // the most negative count prints correctly).
            if (i > 0)
                layout_a(unit, "YB62BD: ", i, " invalid entries ignored (out of range 1..N).");
            else
                layout_a(unit, "YB62BD: ", -static_cast<long long>(i),
                         " invalid entries ignored (not in prior pattern).");
            break;
        case codes::kWarnDuplicates: layout_a(unit, "YB62BD: ", i, " duplicate entries summed."); break;
        case codes::kWarnSingular: layout_a(unit, "YB62BD: matrix is singular.  Only ", i, " pivots found."); break;
        // The count comes from report_pivot_stability, which passes the INFO(25) value it has just
        // stored.
        case codes::kWarnStalePivots:
            layout_a(unit, "YB62BD: pivot order stale.  ", i, " pivots fail the stability test.");
            break;
        case codes::kMsgEntrySingularPrior:
            layout_b(unit, "YB62BD: invalid entry (prior matrix singular):", i, j, x);
            break;
        case codes::kMsgEntryBelowBlocks:
            layout_b(unit, "YB62BD: invalid entry (below diagonal blocks):", i, j, x);
            break;
        case codes::kMsgEntryNotInPattern:
            layout_b(unit, "YB62BD: invalid entry (not in pattern of prior factors)", i, j, x);
            break;
        case codes::kMsgDuplicateEntry: layout_b(unit, "YB62BD: duplicate entry summed:", i, j, x); break;
        case codes::kMsgEntryOutOfRange: layout_b(unit, "YB62BD: invalid entry (out of range 1..N):", i, j, x); break;
        default: break;
    }
}

void solve_message(int error, int i, int unit) {
    switch (error) {
        case codes::kFactorsInvalid: layout_a(unit, "YB62CD: LU factors uncomputed or corrupted."); break;
        case codes::kWarnNoRefinement:
            // Here i is a flag that picks the reason and is never printed.
            if (i != 0)
                layout_a(unit, "YB62CD: no iterative refinement: only for Ax=b or A'x=b");
            else
                layout_a(unit, "YB62CD: no iterative refinement: original matrix not preserved");
            break;
        default: break;
    }
}

}  // namespace

void report_message(int who, int error, int i, int j, double x, int unit) {
    if (unit < 0) return;
    switch (who) {
        case kWhoAnalyse: analyse_message(error, i, j, x, unit); break;
        case kWhoRefactor: refactor_message(error, i, j, x, unit); break;
        case kWhoSolve: solve_message(error, i, unit); break;
        default: break;
    }
}

// INFO(1) is updated before the print level is looked at, so the status is the same whether or not
// messages are wanted.
void record_status(int who, IVec info, CIVec icntl, int code, int value) {
    if (code == 0) return;
    if (code < 0) {
        // The two shortages combine in either order, but only when the other one is what INFO(1)
        // holds at this moment.
        if ((info(1) == codes::kIndexShort && code == codes::kValueShort) ||
            (info(1) == codes::kValueShort && code == codes::kIndexShort))
            info(1) = codes::kWorkspaceShort;
        else
            info(1) = code;
        // Prints the code passed in, not the merged one, so when both arrays are too short each
        // message still shows its own bound.
        if (icntl(3) >= 1) report_message(who, code, value, 0, 0.0, icntl(1));
        return;
    }
    // The division and parity test whether the warning's bit is already set, which works only if
    // each warning code is a power of two. With INFO(1) = 5 and code 2, 5 / 2 = 2 is even, so it
    // becomes 7; a second call finds 7 / 2 = 3, odd, and adds nothing.
    if (info(1) >= 0 && (info(1) / code) % 2 == 0) info(1) += code;
    // Does not depend on the merge above: a repeated warning, or one that follows an error, is
    // still printed.
    if (icntl(3) >= 2) report_message(who, code, value, 0, 0.0, icntl(1));
}

}  // namespace yb62
