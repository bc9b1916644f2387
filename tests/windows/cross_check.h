// The figures the Windows build must share with the Linux build, computed by
// the same code on both: the Linux build writes them to a file, the Windows
// suite computes them again under wine and compares.
//
// Each figure is one line "<case> <field> <kind> <values...>":
//   exact    integers or texts that must be equal (codes, statistics, INFO);
//   rounding backward errors, each at rounding level on its own system;
//   solution vectors, equal to a relative tolerance (the two builds use
//            different BLAS, so they differ by rounding).
#pragma once

#include <string>
#include <vector>

namespace yb62::crosscheck {

enum class Kind { exact, rounding, solution };

struct Figure {
    std::string key;  // "<case> <field>" (words without blanks)
    Kind kind = Kind::exact;
    std::vector<std::string> values;
};

// Backward errors above this are not at rounding level.
inline constexpr double kRoundingLevel = 1e-11;
// Largest relative difference ||x_windows - x_linux||_inf / ||x_linux||_inf.
inline constexpr double kSolutionTolerance = 1e-6;

// Figures of the plug-in driven through GetFactoryLASystem (loaded from
// `plugin_path`): flows on real matrices, refactorizations, bad input.
std::vector<Figure> plugin_figures(const std::string& plugin_path);
// Figures of the package's user routines called directly.
std::vector<Figure> package_figures();

std::string format(const Figure& f);
bool parse(const std::string& line, Figure& f);

// The real matrices both builds use (files of the matrix collection).
const std::vector<std::string>& cross_check_matrices();

}  // namespace yb62::crosscheck
