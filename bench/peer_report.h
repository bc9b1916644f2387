// The benchmark's output: ratios this package / peer per problem and their
// geometric means, as a Markdown report, a CSV table and an SVG chart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/peer_solvers.h"

namespace bench {

// One problem with the results of every solver run on it.
struct Row {
    std::string name;
    std::string family;
    bool real = false;
    int n = 0;
    std::int64_t nnz = 0;
    std::string load_error;  // set when the problem could not be read
    std::map<std::string, SolverResult> results;
    const SolverResult* get(const std::string& solver) const;
};

struct RunInfo {
    std::string mode;   // "full" or "quick"
    std::string label;  // free text, e.g. the commit measured
    std::string date, host, cpu, blas_threads;
    RunPolicy policy;
};

// The ratios compared: metric of solver `a` divided by that of solver `b`.
struct Pair {
    std::string a, b;
};
enum Metric { kFactor, kRefactor, kSolve, kFill, kBerr, kMemory, kMetricCount };
const char* metric_name(int metric);
const char* metric_key(int metric);  // one word, for CSV columns and the chart

// The pairs reported: this package against each peer when its results
// exist, otherwise the peers against each other (to check the harness).
std::vector<Pair> ratio_pairs(const std::vector<Row>& rows);
// The ratio for one problem, when both solvers completed that phase.
// Backward errors below the unit roundoff count as the unit roundoff.
std::optional<double> ratio(const Row& row, const Pair& pair, int metric);
// Geometric mean of the defined ratios over the rows selected (real, generated
// or all: `which` is 1, 0 or -1), with the number of ratios in `count`.
std::optional<double> geometric_mean(const std::vector<Row>& rows, const Pair& pair, int metric, int which,
                                     int* count = nullptr);

// Writes latest.md, latest.csv and latest.svg into `dir`.
bool write_reports(const std::string& dir, const std::vector<Row>& rows, const RunInfo& info, std::string& error);

}  // namespace bench
