// The texts of the package's error and warning messages, for the errors the
// interfaces raise: the same words the routines print, with the number
// written without its fixed-width field.
#pragma once

#include <string>

namespace yb62::api {

// The values are report_message's WHO (codes::kWhoAnalyse ...).
enum class Routine { analyse = 1, refactorize = 2, solve = 3 };

// The message of `code` (an INFO(1) error code, or one warning bit) for
// `routine`; `value` is the number the message shows (a length, a count, the
// rank), ignored when it shows none.  Empty for codes without a message.
std::string package_message(Routine routine, int code, long long value);

}  // namespace yb62::api
