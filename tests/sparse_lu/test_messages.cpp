// Wording and layout of the package's messages, and the merging of status
// codes into INFO(1).
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_units.h"
#include "sparse_lu/messages.h"
#include "support/captured_unit.h"

namespace {

// Passed to the package as the output unit. The capture objects below are built without a number,
// so their default must be this same unit for the expected texts to reach them; a change here has
// to be made there too.
constexpr int kUnit = 38;

using yb62::test::CapturedUnit;

// One call of report_message and the exact text it must print. WHO selects the name in the
// message: 1 is YB62AD, 2 is YB62BD, 3 is YB62CD, and other values must print nothing.
struct MessageCase {
    int who;
    int error;
    // Its meaning depends on the code: a limit for -3 and -4, a count for 1, 2 and 4, the row in
    // layout B. In some cases it picks the wording instead: for YB62BD code -2, I = -1 gives "less
    // than one" while 0 and 50 give "too large".
    int i;
    // Column of the entry in layout B; the one-line messages do not show it.
    int j;
    // Printed with four digits after "0.", so 0.99995 rounds up to 0.1000E+01. A three-digit
    // exponent pushes out the E: 1e100 appears as 0.1000+101, whereas 1e-100 is 0.1000E-99 and
    // keeps it.
    double x;
    const char* expected;  // "" for no output
};

const MessageCase kMessages[] = {
    // YB62AD, layout A.
    {1, -1, 0, 0, 0.0, " YB62AD: N less than one.\n"},
    {1, -2, -1, 0, 0.0, " YB62AD: NE less than one.\n"},
    {1, -3, 1234, 0, 0.0, " YB62AD: LINDEX too small.  Must be greater than         1234\n"},
    {1, -4, 56, 0, 0.0, " YB62AD: LVALUE too small.  Must be greater than           56\n"},
    {1, 1, 3, 0, 0.0, " YB62AD:            3 invalid entries ignored (out of range 1..N).\n"},
    {1, 2, 17, 0, 0.0, " YB62AD:           17 duplicate entries summed.\n"},
    {1, 4, 41, 0, 0.0, " YB62AD: matrix is singular.  Only           41 pivots found.\n"},
    // YB62AD, layout B.
    {1, 98, 1, 1, 3.0,
     " YB62AD: duplicate entry summed:\n"
     "    row:            1 col:            1 value:  0.3000E+01\n"},
    {1, 99, 7, 12, -2.5,
     " YB62AD: invalid entry (out of range 1..N):\n"
     "    row:            7 col:           12 value: -0.2500E+01\n"},
    {1, 99, 0, -2147483647 - 1, 1e100,
     " YB62AD: invalid entry (out of range 1..N):\n"
     "    row:            0 col:  -2147483648 value:  0.1000+101\n"},
    // Codes YB62AD does not have.
    {1, -5, 9, 0, 0.0, ""},
    {1, -6, 0, 0, 0.0, ""},
    {1, -7, 0, 0, 0.0, ""},
    {1, 0, 0, 0, 0.0, ""},
    {1, 8, 1, 0, 0.0, ""},
    {1, 95, 1, 1, 1.0, ""},
    {1, 96, 1, 1, 1.0, ""},
    {1, 97, 1, 1, 1.0, ""},

    // YB62BD, layout A.
    {2, -1, 0, 0, 0.0, " YB62BD: N less than one.\n"},
    {2, -2, -1, 0, 0.0, " YB62BD: NE less than one.\n"},
    {2, -2, 50, 0, 0.0, " YB62BD: NE too large.  Must be less than           50\n"},
    {2, -2, 0, 0, 0.0, " YB62BD: NE too large.  Must be less than            0\n"},
    {2, -3, 99999, 0, 0.0, " YB62BD: LINDEX too small.  Must be greater than        99999\n"},
    {2, -4, 8, 0, 0.0, " YB62BD: LVALUE too small.  Must be greater than            8\n"},
    {2, -6, 0, 0, 0.0, " YB62BD: pivot order from YB62AD failed.\n"},
    {2, -7, 0, 0, 0.0, " YB62BD: LU factors uncomputed or corrupted.\n"},
    {2, 1, 4, 0, 0.0, " YB62BD:            4 invalid entries ignored (out of range 1..N).\n"},
    {2, 1, -5, 0, 0.0, " YB62BD:            5 invalid entries ignored (not in prior pattern).\n"},
    {2, 1, 0, 0, 0.0, " YB62BD:            0 invalid entries ignored (not in prior pattern).\n"},
    {2, 1, INT_MIN, 0, 0.0, " YB62BD:   2147483648 invalid entries ignored (not in prior pattern).\n"},
    {2, 2, 2, 0, 0.0, " YB62BD:            2 duplicate entries summed.\n"},
    {2, 4, 9, 0, 0.0, " YB62BD: matrix is singular.  Only            9 pivots found.\n"},
    {2, 16, 3, 0, 0.0, " YB62BD: pivot order stale.             3 pivots fail the stability test.\n"},
    {1, 16, 3, 0, 0.0, ""},
    {3, 16, 3, 0, 0.0, ""},
    // YB62BD, layout B.
    {2, 95, 3, 4, 0.0,
     " YB62BD: invalid entry (prior matrix singular):\n"
     "    row:            3 col:            4 value:  0.0000E+00\n"},
    {2, 96, 10, 2, 0.99995,
     " YB62BD: invalid entry (below diagonal blocks):\n"
     "    row:           10 col:            2 value:  0.1000E+01\n"},
    {2, 97, 123456789, 5, -1e-101,
     " YB62BD: invalid entry (not in pattern of prior factors)\n"
     "    row:    123456789 col:            5 value: -0.1000-100\n"},
    {2, 98, 2, 1, 1e-100,
     " YB62BD: duplicate entry summed:\n"
     "    row:            2 col:            1 value:  0.1000E-99\n"},
    {2, 99, -3, 6, 123456.0,
     " YB62BD: invalid entry (out of range 1..N):\n"
     "    row:           -3 col:            6 value:  0.1235E+06\n"},
    // Codes YB62BD does not have.
    {2, -5, 9, 0, 0.0, ""},
    {2, 8, 1, 0, 0.0, ""},
    {2, 0, 0, 0, 0.0, ""},
    {2, 3, 0, 0, 0.0, ""},

    // YB62CD.
    {3, -7, 0, 0, 0.0, " YB62CD: LU factors uncomputed or corrupted.\n"},
    {3, 8, 1, 0, 0.0, " YB62CD: no iterative refinement: only for Ax=b or A'x=b\n"},
    {3, 8, -1, 0, 0.0, " YB62CD: no iterative refinement: only for Ax=b or A'x=b\n"},
    {3, 8, 0, 0, 0.0, " YB62CD: no iterative refinement: original matrix not preserved\n"},
    {3, 4, 5, 0, 0.0, ""},
    {3, 1, 5, 0, 0.0, ""},
    {3, 2, 5, 0, 0.0, ""},
    {3, -1, 0, 0, 0.0, ""},
    {3, -3, 5, 0, 0.0, ""},
    {3, 99, 1, 1, 1.0, ""},

    // No such routine.
    {0, -1, 0, 0, 0.0, ""},
    {4, -1, 0, 0, 0.0, ""},
    {-1, 1, 3, 0, 0.0, ""},
};

TEST(ReportMessage, EveryCodeOfEveryRoutineInItsLayout) {
    for (const MessageCase& c : kMessages) {
        // A new capture for each row, so the text compared is that row's message alone and an
        // expected "" demands silence.
        CapturedUnit unit;
        yb62::report_message(c.who, c.error, c.i, c.j, c.x, kUnit);
        EXPECT_EQ(unit.text(), c.expected) << "WHO " << c.who << " ERROR " << c.error << " I " << c.i;
    }
}

// Runs the whole table, including the rows that do print on a valid unit, so silence here can only
// come from the sign of the unit.
TEST(ReportMessage, NegativeUnitPrintsNothingAnywhere) {
    CapturedUnit unit;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const MessageCase& c : kMessages) {
        yb62::report_message(c.who, c.error, c.i, c.j, c.x, -1);
        // The negated unit catches code that drops the sign: its text would then land on the
        // captured unit.
        yb62::report_message(c.who, c.error, c.i, c.j, c.x, -kUnit);
    }
    // Fetching the text also ends the capture, so each stream is read exactly once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(unit.text(), "");
}

// One record_status call made for YB62AD, with INFO(1) before and after it.
struct StatusCase {
    int info_before;
    // Negative for an error, 1, 2 or 4 for a warning bit, 0 for nothing to record.
    int code;
    // Becomes the number in the message, such as the limit or the count; it has no part in the new
    // INFO(1).
    int value;
    int level;  // ICNTL(3)
    int info_after;
    const char* printed;
};

// Warnings merge as bits, not as sums: 4 with code 1 gives 5, but 6 (2 + 4) with code 4 stays 6.
// Only the pair -3 and -4 combines among the errors here; -2 followed by -4 simply becomes -4.
const StatusCase kStatus[] = {
    // Errors replace INFO(1); -3 and -4 combine into -5 in either order.
    {0, -3, 1234, 1, -3, " YB62AD: LINDEX too small.  Must be greater than         1234\n"},
    {-3, -4, 56, 1, -5, " YB62AD: LVALUE too small.  Must be greater than           56\n"},
    {-4, -3, 77, 1, -5, " YB62AD: LINDEX too small.  Must be greater than           77\n"},
    {-4, -4, 56, 1, -4, " YB62AD: LVALUE too small.  Must be greater than           56\n"},
    {-3, -3, 5, 1, -3, " YB62AD: LINDEX too small.  Must be greater than            5\n"},
    {7, -2, -1, 1, -2, " YB62AD: NE less than one.\n"},
    {-2, -4, 56, 1, -4, " YB62AD: LVALUE too small.  Must be greater than           56\n"},
    // Errors print from level 1 on.
    {0, -3, 1234, 0, -3, ""},
    {0, -4, 1234, -1, -4, ""},
    // A warning bit is added once, only while INFO(1) is not negative.
    {0, 1, 3, 2, 1, " YB62AD:            3 invalid entries ignored (out of range 1..N).\n"},
    {1, 1, 3, 2, 1, " YB62AD:            3 invalid entries ignored (out of range 1..N).\n"},
    {4, 1, 3, 2, 5, " YB62AD:            3 invalid entries ignored (out of range 1..N).\n"},
    {5, 2, 6, 2, 7, " YB62AD:            6 duplicate entries summed.\n"},
    {7, 2, 6, 2, 7, " YB62AD:            6 duplicate entries summed.\n"},
    {3, 4, 9, 2, 7, " YB62AD: matrix is singular.  Only            9 pivots found.\n"},
    {6, 4, 9, 2, 6, " YB62AD: matrix is singular.  Only            9 pivots found.\n"},
    {0, 4, 9, 2, 4, " YB62AD: matrix is singular.  Only            9 pivots found.\n"},
    // A warning never changes a negative INFO(1), but is still printed.
    {-3, 1, 3, 2, -3, " YB62AD:            3 invalid entries ignored (out of range 1..N).\n"},
    {-5, 4, 2, 2, -5, " YB62AD: matrix is singular.  Only            2 pivots found.\n"},
    // Warnings print from level 2 on.
    {0, 2, 6, 1, 2, ""},
    {2, 1, 3, 3, 3, " YB62AD:            3 invalid entries ignored (out of range 1..N).\n"},
    // Code 0 does nothing.
    {5, 0, 0, 3, 5, ""},
    {-3, 0, 0, 3, -3, ""},
};

TEST(RecordStatus, MergesCodesIntoInfoAndPrintsByLevel) {
    for (const StatusCase& c : kStatus) {
        CapturedUnit unit;
        // Fresh zeroed arrays for each row, which the last loop relies on to detect a stray write.
        // The C++ index is one below the documented one: ICNTL(3) is icntl[2].
        std::vector<int> info(40, 0), icntl(20, 0);
        info[0] = c.info_before;
        icntl[0] = kUnit;
        // Both units lead to the capture, so this test cannot tell which one is used; the next
        // test separates them.
        icntl[1] = kUnit;
        icntl[2] = c.level;
        yb62::record_status(1, yb62::IVec(info.data(), 40), yb62::IVec(icntl.data(), 20), c.code, c.value);
        EXPECT_EQ(info[0], c.info_after) << "INFO(1) " << c.info_before << " code " << c.code;
        EXPECT_EQ(unit.text(), c.printed) << "INFO(1) " << c.info_before << " code " << c.code;
        for (int k = 1; k < 40; ++k) EXPECT_EQ(info[k], 0);  // nothing but INFO(1) changes
    }
}

// Three calls share one INFO, so INFO(1) passes through 1, -4 and -5 while each call still prints
// its own line in order.
TEST(RecordStatus, SpeaksForTheCallingRoutineOnItsErrorUnit) {
    CapturedUnit unit;
    std::vector<int> info(40, 0), icntl(20, 0);
    icntl[0] = kUnit;
    icntl[1] = -1;  // the per-entry unit is not used
    // The lowest level at which the warning prints; at 1 only the two errors would appear.
    icntl[2] = 2;
    // These views refer to the vectors' storage, so the later direct changes to icntl[0] and
    // info[0] are seen by the calls that reuse them.
    yb62::IVec inf(info.data(), 40), ic(icntl.data(), 20);
    // The negative count selects the "not in prior pattern" wording and prints as 4.
    yb62::record_status(2, inf, ic, 1, -4);
    yb62::record_status(2, inf, ic, -4, 300);
    yb62::record_status(2, inf, ic, -3, 200);
    EXPECT_EQ(info[0], -5);
    EXPECT_EQ(unit.text(),
              " YB62BD:            4 invalid entries ignored (not in prior pattern).\n"
              " YB62BD: LVALUE too small.  Must be greater than          300\n"
              " YB62BD: LINDEX too small.  Must be greater than          200\n");

    // A negative error unit silences everything but still records.
    const std::string before = unit.text();
    icntl[0] = -1;
    // INFO(1) is still -5 from the calls above; from 0, the two calls below take it to 1 and then
    // to -3.
    info[0] = 0;
    testing::internal::CaptureStdout();
    yb62::record_status(1, inf, ic, 1, 5);
    yb62::record_status(1, inf, ic, -3, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The captured text accumulates over calls, so silence means it has not grown since the copy
    // was taken.
    EXPECT_EQ(unit.text(), before);
    EXPECT_EQ(info[0], -3);
}

}  // namespace
