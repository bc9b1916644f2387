// The figures of one yb62-solve run and their two forms: a short human
// summary and one JSON object for scripts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/solve_host.h"
#include "tools/solve_package.h"

namespace yb62::solve {

inline constexpr double kUnknown = NAN;  // a figure that was not measured

struct SolveFigures {
    // Input.
    std::string source;  // file name, or the generated problem's description
    bool generated = false;
    int order = 0;
    std::int64_t entries = 0;            // entries handed to the plug-in
    std::int64_t duplicates_summed = 0;  // entries merged by the tool before that
    std::string rhs = "A*1";             // "A*1" or the right-hand side's file

    // Plug-in and its options.
    std::string plugin_path, plugin_identifier, plugin_description, plugin_version;
    std::vector<OptionState> options;
    std::vector<std::string> options_set;  // as given on the command line, in order

    // Factorizations and solves through the plug-in.
    std::int32_t factorize_result = 0;  // of the first Factorize
    bool factorized = false;
    std::int32_t rank = -1;             // GetRank, -1 when not answered
    bool flops_known = false;
    std::int32_t flops = 0;             // GetFlopCount
    Statistics statistics;
    int refactor_requested = 0, refactor_done = 0;
    std::int32_t refactor_failed_result = 0;  // Factorize result of a failed refactorization
    bool transpose = false;                   // A' x = b solved too
    int solves = 0;
    int refinements = 0;                      // MaxIterRefinements in force

    // Times in seconds.
    double read_seconds = kUnknown, analysis_seconds = kUnknown, refactor_seconds = 0.0;
    double first_solve_seconds = kUnknown, solve_seconds = 0.0;

    // Accuracy, computed by the tool from the plug-in's solutions.
    double backward_error = kUnknown;            // first A x = b
    double backward_error_transpose = kUnknown;  // first A' x = b
    double forward_error = kUnknown;             // ||x - 1||inf when b = A*1
    double refactor_backward_error = kUnknown;   // largest over the refactorizations' solves

    // The package run.
    bool package_requested = true;
    bool package_ok = false;
    std::string package_error;
    const PackageRun* package = nullptr;
    int largest_block = 0;

    // Files written.
    std::string spy_file, solution_file;
    int spy_blocks = -1;

    std::vector<Message> messages;
    int exit_code = 0;
    std::string failure;  // empty on success
};

void print_summary(std::FILE* out, const SolveFigures& f);
void print_json(std::FILE* out, const SolveFigures& f);

}  // namespace yb62::solve
