// The command line of yb62-solve: what the user asked for, and its help text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace yb62::solve {

// Generated problems used when no matrix file is given.
enum class Generated { Flowsheet, ConvectionDiffusion, Circuit, Random };

// Package: the tool calls YB62AD/YB62BD/YB62CD itself with the controls,
// workspace sizes and growth the plug-in's options give, so one
// factorization yields the solution, the structure and the picture.
// Plugin: Factorize and Solve of an LA system, as the framework calls them.
// Compare: both, one after the other, with their figures side by side.
enum class Path { Package, Plugin, Compare };

struct Arguments {
    std::string plugin;                // plug-in library to load
    std::string matrix_file;           // empty: a generated problem
    std::string rhs_file;              // empty: b = A*1
    std::vector<std::string> options;  // "Name=Value", applied in order (--refine appends one)
    Generated generated = Generated::Flowsheet;
    int size = 0;                      // size parameter of the generated problem; 0 = its default
    int refactor = 0;                  // Factorize calls after the first one
    double perturb = 0.01;             // relative size of the value changes of a refactorization
    bool transpose = false;            // also solve A' x = b
    bool json = false;                 // one JSON object instead of the human summary
    Path path = Path::Package;         // which path factorizes and solves
    bool list_options = false;         // print the plug-in's options and stop
    bool help = false;
    bool version = false;
    bool verbose = false;              // -v: the raw messages of the package or the plug-in
    bool quiet = false;                // only the lines that need attention and the result
    int threads = 0;                   // BLAS threads; 0 = the default for the matrix
    double accuracy = 1e-12;           // backward error above which the summary warns
    bool strict = false;               // exit 1 when the accuracy guard warns
    std::string spy_file;              // picture of P*A*Q and L+U (.svg or .png)
    // Column order of the package run: "spec", "fill" or "auto" (ICNTL(9)).
    std::string order = "auto";
    std::string solution_file;         // x of the first A x = b, as a Matrix Market array
    std::string unmatched_file;        // unmatched rows and columns of a structurally singular matrix
};

// Parses argv.  Returns false with a one-line reason in `error` for an
// unknown argument, a missing or malformed value or a value out of range.
bool parse_arguments(int argc, char** argv, Arguments& args, std::string& error);

// The help text, with the default plug-in path filled in.
void print_usage(std::FILE* out, const std::string& default_plugin);

// True when argv asks for JSON output (looked for before parsing, so that
// even a malformed command line is answered in JSON).
bool wants_json(int argc, char** argv);

// Default size parameter and a short description of a generated problem.
int default_size(Generated kind);
const char* generated_name(Generated kind);

}  // namespace yb62::solve
