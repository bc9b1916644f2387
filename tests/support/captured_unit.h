// Test helper: connects a package output unit to a fresh temporary file for
// the life of the object; text() returns everything printed on it so far.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "output/output_units.h"

namespace yb62::test {

class CapturedUnit {
public:
    explicit CapturedUnit(int unit = 38) : unit_(unit) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/yb62_unit_XXXXXX";
        int fd = mkstemp(pattern.data());
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        path_ = pattern;
        int icntl[20] = {unit_};
        int status = -1;
        open_output_unit(icntl, path_.c_str(), static_cast<int>(path_.size()), &status);
        EXPECT_EQ(status, 0);
    }
    ~CapturedUnit() {
        int icntl[20] = {unit_};
        close_output_unit(icntl);
        std::remove(path_.c_str());
    }
    CapturedUnit(const CapturedUnit&) = delete;
    CapturedUnit& operator=(const CapturedUnit&) = delete;

    std::string text() const {
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    int unit_;
    std::string path_;
};

}  // namespace yb62::test
