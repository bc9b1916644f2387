// The figures of one yb62-solve run and their two forms: a human summary
// whose lines are always present (a figure not reached reads "-") and one
// JSON object for scripts (tools/yb62-solve.schema.json).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/solve_host.h"
#include "tools/solve_threads.h"

namespace yb62::solve {

inline constexpr double kUnknown = NAN;  // a figure that was not measured
inline constexpr const char* kToolVersion = "2.0.0";
inline constexpr const char* kJsonSchema = "yb62-solve/2";

// What one path (the package routines, or the plug-in) did and found.
struct PathFigures {
    std::string name;  // "package" or "plugin"
    bool ran = false;
    std::int32_t factorize_result = 0;  // of the first factorization, as Factorize returns it
    bool factorized = false;
    bool rank_known = false;
    std::int32_t rank = -1;
    double flops = kUnknown;            // of the first factorization
    Statistics statistics;              // analyses, factorizations, package calls, solves
    int stale_reanalyses = 0;           // refactorizations whose pivot order was found stale
    int fallbacks = 0;                  // refactorizations that failed and were analysed again

    // Workspace of the first factorization.
    int first_calls = 0;                // package calls it took
    bool lengths_known = false;
    std::int64_t initial_lindex = 0, initial_lvalue = 0, lindex = 0, lvalue = 0;
    double one_call_factor = kUnknown;  // InitialFactor with which every factorization takes one call
    double initial_factor = kUnknown;   // InitialFactor in force

    // Times in seconds.
    double analysis_final = kUnknown, analysis_reruns = kUnknown;
    int refactor_done = 0, refactor_extra_calls = 0;
    double refactor_total = 0.0, refactor_reruns = 0.0;
    double first_solve = kUnknown, solve_total = 0.0;
    int solves = 0;

    // Accuracy, computed by the tool from the solutions.
    double backward_error = kUnknown, backward_error_transpose = kUnknown, forward_error = kUnknown;
    double refactor_backward_error = kUnknown;  // largest over the refactorizations' solves
    double worst_backward_error = kUnknown;     // largest over every solve
    std::string worst_where;                    // the solve that gave it
    int solves_over_threshold = 0;
    bool refinement_known = false;
    std::int32_t refinement_steps = 0;
    double omega1 = kUnknown, omega2 = kUnknown;

    std::string failure;  // numerical failure of this path, empty when none
};

// Block structure and fill of the first factorization (package path).
struct StructureFigures {
    bool known = false;
    bool transposed = false;
    int blocks = 0, singletons = 0, largest_block = 0, fronts = 0;
    std::int64_t entries_diagonal_blocks = 0, entries_off_diagonal = 0;
    std::int64_t l_entries = 0, u_entries = 0, lu_entries = 0;
};

struct SolveFigures {
    std::string mode = "package";  // "package", "plugin" or "compare"

    // Input.
    std::string source;  // file name, or the generated problem's description
    bool generated = false;
    bool matrix_read = false;
    int order = 0;
    std::int64_t entries = 0;            // entries factorized
    std::int64_t duplicates_summed = 0;  // entries merged by the tool before that
    std::string rhs = "A*1";             // "A*1" or the right-hand side's file

    // Plug-in and options.
    std::string plugin_path, plugin_identifier, plugin_description, plugin_version;
    std::vector<OptionState> options;
    std::vector<std::string> options_set;  // as given on the command line, in order
    int refinements = 0;                   // MaxIterRefinements in force
    BlasThreads threads;
    bool threads_known = false;

    int refactor_requested = 0;
    bool transpose = false;
    double read_seconds = kUnknown;

    PathFigures primary;     // the path that answers (package, or plug-in with --via-plugin)
    PathFigures comparison;  // the plug-in path under --compare
    StructureFigures structure;

    // Structural diagnosis.
    bool matching_known = false;
    int structural_rank = -1;
    std::vector<int> unmatched_rows, unmatched_cols;  // 1-based

    // Accuracy guard.
    double accuracy_threshold = 1e-12;
    bool strict = false;
    bool accuracy_warning = false;
    std::vector<std::string> remedies;

    // Memory.
    double peak_resident_bytes = kUnknown;
    double workspace_bytes = kUnknown;

    // Files written.
    std::string spy_file, solution_file, unmatched_file;
    int spy_blocks = -1;

    std::vector<Message> messages;
    bool verbose = false, quiet = false;
    int exit_code = 0;
    std::string error_kind;  // "", "usage", "input", "output", "numerical", "accuracy"
    std::string failure;     // empty on success
};

void print_summary(std::FILE* out, const SolveFigures& f);
void print_json(std::FILE* out, const SolveFigures& f);
// The JSON object for a command line that could not be parsed.
void print_usage_error_json(std::FILE* out, const std::string& message);

}  // namespace yb62::solve
