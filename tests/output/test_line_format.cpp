// Fixed-layout fields of the package's printed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "output/line_format.h"
#include "output/output_units.h"

namespace {

// The expected text is the whole field, leading blanks included, so its length equals the width
// whenever the value fits.
struct RealCase {
    double value;
    int width;
    const char* expected;
};

TEST(LineFormat, RealsInExponentForm) {
    // The mantissa lies between 0.1 and 1 with four digits, so 123456 is 0.123456 times ten to the
    // 6th and prints as 0.1235E+06. By the same scaling 1e-100 has exponent -99 and keeps its E,
    // while 1e-101 has exponent -100 and loses it.
    const RealCase cases[] = {
        {-2.5, 11, "-0.2500E+01"},
        {2.5, 11, " 0.2500E+01"},
        {0.0, 11, " 0.0000E+00"},
        {1.0, 11, " 0.1000E+01"},
        {0.99995, 11, " 0.1000E+01"},   // rounds up into the next decade
        {123456.0, 11, " 0.1235E+06"},
        {1e-5, 11, " 0.1000E-04"},
        {1e100, 11, " 0.1000+101"},     // three exponent digits replace the E
        {-1e-100, 11, "-0.1000E-99"},
        {-1e-101, 11, "-0.1000-100"},
        {3.0, 13, "   0.3000E+01"},
        {std::numeric_limits<double>::quiet_NaN(), 11, "        NaN"},
        {-std::numeric_limits<double>::infinity(), 11, "  -Infinity"},
    };
    for (const RealCase& c : cases) {
        // Each case gets its own Line because fields append to what is already there.
        yb62::Line line;
        line.real_field(c.value, c.width);
        EXPECT_EQ(line.view(), c.expected) << c.value;
    }
}

TEST(LineFormat, IntegersRightAligned) {
    yb62::Line line;
    line.text(" YB62AD: ").int_field(3).text(" x");
    EXPECT_EQ(line.view(), " YB62AD:            3 x");
    line.clear();
    // The literal 2147483648 does not fit an int, hence the subtraction. The value needs 11
    // characters in a field of 3: the field grows and no digit is cut.
    line.int_field(-2147483647 - 1, 3);
    EXPECT_EQ(line.view(), "-2147483648");
}

TEST(OutputUnits, FileUnitIsCompleteAfterEachLineAndReplacedOnReopen) {
    char path[] = "/tmp/yb62_unit_XXXXXX";
    // mkstemp writes the chosen name over the X characters, so path has to be a writable array.
    // The file stays after the close, so the unit is opened on an existing name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The first entry holds the unit number that write_line is given below.
    int icntl[20] = {38};
    // 99 is neither result code, so a 0 afterwards must have been stored by the open.
    int status = 99;
    yb62::open_output_unit(icntl, path, static_cast<int>(std::string(path).size()), &status);
    EXPECT_EQ(status, 0);
    yb62::write_line(38, " first");
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), " first\n");  // written through, unit still open
    }
    yb62::close_output_unit(icntl);
    yb62::write_line(38, " discarded");  // unit no longer connected
    // Reopening starts from an empty file: the earlier " first" must be gone, not followed by the
    // new line.
    yb62::open_output_unit(icntl, path, static_cast<int>(std::string(path).size()), &status);
    yb62::write_line(38, " second");
    yb62::close_output_unit(icntl);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), " second\n");
    std::remove(path);
}

// A hard link planted at the name: the unit gets a new owner-only file and
// the linked file keeps its content and permissions.
TEST(OutputUnits, OpenReplacesALinkInsteadOfWritingThroughIt) {
    char other[] = "/tmp/yb62_unit_other_XXXXXX";
    int fd = mkstemp(other);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "kept\n", 5), 5);
    // mkstemp creates files as 0600. Widening this one to 0644 lets the checks below tell the two
    // files' permissions apart.
    fchmod(fd, 0644);
    close(fd);
    const std::string path = std::string(other) + ".unit";
    // Both names now lead to the same file, so an open that merely truncated it would destroy
    // "kept".
    ASSERT_EQ(link(other, path.c_str()), 0);
    int icntl[20] = {38};
    int status = 99;
    yb62::open_output_unit(icntl, path.c_str(), static_cast<int>(path.size()), &status);
    EXPECT_EQ(status, 0);
    yb62::write_line(38, " new");
    yb62::close_output_unit(icntl);
    std::ifstream kept(other), unit(path);
    std::stringstream a, b;
    a << kept.rdbuf();
    b << unit.rdbuf();
    EXPECT_EQ(a.str(), "kept\n");
    EXPECT_EQ(b.str(), " new\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link count of 1 shows that the name no longer shares its file with the other one.
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(stat(other, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::remove(path.c_str());
    std::remove(other);
}

TEST(OutputUnits, OpenFailureReportsMinusOne) {
    int icntl[20] = {38};
    int status = 0;
    const char* bad = "/nonexistent-dir/x/y";
    yb62::open_output_unit(icntl, bad, static_cast<int>(std::string(bad).size()), &status);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(yb62::output_unit_connected(38));
}

}  // namespace
