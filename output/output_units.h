// Numbered output units.
//
// The package prints on units named by integers, as a Fortran program would.
// Unit 6 is the process's standard output and unit 0 its standard error.
// Any other unit prints only while it is connected to a file by
// open_output_unit, and only on the thread that connected it (connections
// belong to threads, so that calls on different threads can each capture
// the same unit); text for a unit that is not connected is discarded (a
// library must not scatter files or write to the host's streams unasked).
// A negative unit suppresses printing altogether.  Every line is written
// through at once, so a file is complete as soon as the call that printed
// it returns.
#pragma once

#include <string_view>

#include "output/line_format.h"

namespace yb62 {

// Writes `text` followed by a newline to `unit`.
void write_line(int unit, std::string_view text);
inline void write_line(int unit, const Line& line) { write_line(unit, line.view()); }

// Connects unit `icntl[0]` (ICNTL(1)) to the file named by the first
// `name_length` characters of `file_name`, creating it or replacing an
// existing file.  *status is 0 on success and -1 when the file cannot be
// opened (the unit is then left as it was).  Units 0 and 6 and negative
// units cannot be connected (status -1).
void open_output_unit(const int* icntl, const char* file_name, int name_length, int* status);

// Closes unit ICNTL(1), keeping its file.  Closing a unit that is not
// connected does nothing.
void close_output_unit(const int* icntl);

// True when `unit` currently prints somewhere.
bool output_unit_connected(int unit);

}  // namespace yb62
