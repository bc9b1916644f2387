// The command line of yb62-solve: what the user asked for, and its help text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace yb62::solve {

// Generated problems used when no matrix file is given.
enum class Generated { Flowsheet, ConvectionDiffusion, Circuit, Random };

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
    bool package_run = true;           // call YB62AD directly for blocks, fill, permutations
    bool list_options = false;         // print the plug-in's options and stop
    bool help = false;
    std::string spy_file;              // SVG picture of P*A*Q and L+U
    std::string solution_file;         // x of the first A x = b, as a Matrix Market array
    // Column order of the package run: "spec", "fill" or "auto" (ICNTL(9)).
    std::string order = "auto";
};

// Parses argv.  Returns false with a one-line reason in `error` for an
// unknown argument, a missing or malformed value or a value out of range.
bool parse_arguments(int argc, char** argv, Arguments& args, std::string& error);

// The help text, with the default plug-in path filled in.
void print_usage(std::FILE* out, const std::string& default_plugin);

// Default size parameter and a short description of a generated problem.
int default_size(Generated kind);
const char* generated_name(Generated kind);

}  // namespace yb62::solve
