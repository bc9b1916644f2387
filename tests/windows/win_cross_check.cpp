// The Windows build against the Linux build: the same flows, refactorizations
// and bad input through zek_YB62.dll, and the same package calls through
// yb62.dll, give the same codes, statistics, messages, pivot counts and fill
// as the Linux build wrote (YB62_LINUX_REFERENCE), backward errors at
// rounding level, and solutions that agree to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "cross_check.h"

namespace yb62::crosscheck {
namespace {

std::map<std::string, Figure> linux_figures() {
    std::map<std::string, Figure> figures;
    const char* path = std::getenv("YB62_LINUX_REFERENCE");
    if (path == nullptr || path[0] == '\0') {
        ADD_FAILURE() << "YB62_LINUX_REFERENCE names no file of Linux figures";
        return figures;
    }
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::string line;
    while (std::getline(in, line)) {
        Figure f;
        if (parse(line, f)) figures[f.key] = f;
    }
    return figures;
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

std::vector<double> reals(const std::vector<std::string>& texts) {
    std::vector<double> v;
    for (const std::string& t : texts) v.push_back(std::strtod(t.c_str(), nullptr));
    return v;
}

// Compares the figures of this build with those of the Linux build.
void compare(const std::vector<Figure>& windows) {
    const std::map<std::string, Figure> expected = linux_figures();
    ASSERT_FALSE(expected.empty());
    std::size_t matched = 0;
    for (const Figure& w : windows) {
        SCOPED_TRACE(w.key);
        const auto it = expected.find(w.key);
        if (it == expected.end()) {
            ADD_FAILURE() << "no Linux figure " << w.key;
            continue;
        }
        ++matched;
        const Figure& l = it->second;
        ASSERT_EQ(static_cast<int>(w.kind), static_cast<int>(l.kind));
        switch (w.kind) {
            case Kind::exact: EXPECT_EQ(w.values, l.values); break;
            case Kind::rounding:
                ASSERT_EQ(w.values.size(), 1u);
                EXPECT_LE(std::strtod(w.values[0].c_str(), nullptr), kRoundingLevel) << "Windows";
                EXPECT_LE(std::strtod(l.values[0].c_str(), nullptr), kRoundingLevel) << "Linux";
                break;
            case Kind::solution: {
                const std::vector<double> x = reals(w.values), y = reals(l.values);
                ASSERT_EQ(x.size(), y.size());
                std::vector<double> d(x.size());
                for (std::size_t k = 0; k < x.size(); ++k) d[k] = x[k] - y[k];
                EXPECT_LE(max_abs(d), kSolutionTolerance * max_abs(y));
                break;
            }
        }
    }
    EXPECT_EQ(matched, windows.size());
}

TEST(CrossCheck, ThePluginGivesTheLinuxResults) {
    const std::vector<Figure> figures = plugin_figures(ZEK_YB62_PATH);
    compare(figures);
    // Every figure the Linux build wrote for the plug-in was made here too.
    std::size_t linux_plugin = 0;
    for (const auto& [key, f] : linux_figures())
        if (key.find(" YB62") == std::string::npos && key.rfind("package ", 0) != 0) ++linux_plugin;
    EXPECT_EQ(figures.size(), linux_plugin);
}

TEST(CrossCheck, ThePackageDllGivesTheLinuxResults) {
    const std::vector<Figure> figures = package_figures();
    compare(figures);
    std::size_t linux_package = 0;
    for (const auto& [key, f] : linux_figures())
        if (key.find(" YB62") != std::string::npos || key.rfind("package ", 0) == 0) ++linux_package;
    EXPECT_EQ(figures.size(), linux_package);
}

}  // namespace
}  // namespace yb62::crosscheck
