// The package's error, warning and per-entry messages.
#pragma once

#include "sparse_lu/array1.h"
#include "sparse_lu/codes.h"

namespace yb62 {

// Who is calling, as the messages name it.
enum Who : int {
    kWhoAnalyse = codes::kWhoAnalyse,
    kWhoRefactor = codes::kWhoRefactorize,
    kWhoSolve = codes::kWhoSolve
};

// Prints the message for `error` as user routine `who` words it, on `unit`.
// I, J and X are the integer(s) and value the message shows (which ones
// depends on the code).  Prints nothing for a negative unit, an unknown WHO
// or a code that WHO does not have.  Changes nothing.
void report_message(int who, int error, int i, int j, double x, int unit);

// Merges `code` into INFO(1) (errors replace it, -3 and -4 combine into -5;
// a warning bit is added once and never to a negative INFO(1)) and prints its
// message on ICNTL(1) when ICNTL(3) asks for it (errors from level 1,
// warnings from level 2).  `value` is the integer shown with the message.
void record_status(int who, IVec info, CIVec icntl, int code, int value);

// Whether every invalid entry is reported on its own: diagnostic level
// ICNTL(3) of 3 or more, with a unit ICNTL(2) to print on.
inline bool per_entry_messages(CIVec icntl) { return icntl(3) >= 3 && icntl(2) >= 0; }

}  // namespace yb62
