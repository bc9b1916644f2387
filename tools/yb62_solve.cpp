// yb62-solve: a command-line host for the YB62 plug-in.
//
// Loads libzek_YB62.so the way the solver framework does (dlopen, then
// GetFactoryLASystem, then interfaces only), applies the options given on
// the command line, creates an LA system on a Matrix Market matrix or a
// generated one, factorizes, optionally refactorizes with perturbed values
// of the same pattern as a Newton loop would, solves A x = b (and A' x = b),
// and reports the figures a user evaluating the solver wants: structure,
// fill, flops, rank, times, backward errors, the plug-in's counters and
// every message it sent.  The structure and the --spy picture come from a
// direct run of the package's routines on the same matrix.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"
#include "tools/solve_host.h"
#include "tools/solve_options.h"
#include "tools/solve_package.h"
#include "tools/solve_progress.h"
#include "tools/solve_report.h"
#include "tools/solve_spy.h"

#ifndef YB62_DEFAULT_PLUGIN
#define YB62_DEFAULT_PLUGIN "libzek_YB62.so"
#endif

namespace {

using namespace yb62::solve;
using yb62::mm::Triplets;

constexpr int kExitNumerical = 1;
constexpr int kExitInput = 2;

int input_error(const std::string& what) {
    std::fprintf(stderr, "yb62-solve: %s\n", what.c_str());
    return kExitInput;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sums repeated (row, column) pairs so that the plug-in sees a pattern
// without duplicates, as the framework gives it; the entries end up sorted
// by column, then row.  Returns the number of entries merged away.
std::int64_t merge_duplicates(Triplets& a) {
    const std::size_t ne = a.value.size();
    std::vector<std::size_t> order(ne);
    for (std::size_t k = 0; k < ne; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return a.col[x] != a.col[y] ? a.col[x] < a.col[y] : a.row[x] < a.row[y];
    });
    Triplets merged;
    merged.rows = a.rows;
    merged.cols = a.cols;
    merged.row.reserve(ne);
    merged.col.reserve(ne);
    merged.value.reserve(ne);
    for (std::size_t k : order) {
        if (!merged.value.empty() && merged.row.back() == a.row[k] && merged.col.back() == a.col[k]) {
            merged.value.back() += a.value[k];
        } else {
            merged.row.push_back(a.row[k]);
            merged.col.push_back(a.col[k]);
            merged.value.push_back(a.value[k]);
        }
    }
    const std::int64_t removed = static_cast<std::int64_t>(ne - merged.value.size());
    a = std::move(merged);
    return removed;
}

// The generated problem and its description.
Triplets generate(const Arguments& args, std::string& description) {
    const int s = args.size > 0 ? args.size : default_size(args.generated);
    char text[160];
    switch (args.generated) {
        case Generated::Flowsheet:
            std::snprintf(text, sizeof text, "process-flowsheet-like matrix, %d units of 12 variables", s);
            description = text;
            return yb62::gen::flowsheet(s, 12, std::max(1, s / 20), 1);
        case Generated::ConvectionDiffusion:
            std::snprintf(text, sizeof text, "2-D convection-diffusion, 5-point, %d x %d grid", s, s);
            description = text;
            return yb62::gen::convection_diffusion_2d(s, s);
        case Generated::Circuit:
            std::snprintf(text, sizeof text, "circuit-like nodal analysis matrix, %d nodes, %d sources", s,
                          std::max(1, s / 50));
            description = text;
            return yb62::gen::circuit_network(s, std::max(1, s / 50), 1);
        case Generated::Random:
            std::snprintf(text, sizeof text, "random sparse matrix of order %d, 4 entries per column", s);
            description = text;
            return yb62::gen::random_sparse(s, 4, 1);
    }
    return Triplets{};
}

// Values of the k-th refactorization: every entry scaled by an independent
// factor in [1 - perturb, 1 + perturb], the same for every run.
void perturbed_values(const std::vector<double>& base, double perturb, int k, std::vector<double>& out) {
    std::mt19937_64 rng(0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(k));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    out.resize(base.size());
    for (std::size_t e = 0; e < base.size(); ++e) out[e] = base[e] * (1.0 + perturb * u(rng));
}

void list_options(const Plugin& plugin) {
    const std::vector<OptionState> options = plugin.options();
    std::printf("Options of %s (%zu):\n", plugin.identifier().c_str(), options.size());
    for (const OptionState& s : options) {
        const char* kind = s.kind == ZEK_OPTION_INTEGER ? "integer" : s.kind == ZEK_OPTION_REAL ? "real" : "text";
        std::printf("  %-21s %-7s %-8s [%s]  %s\n", s.name.c_str(), kind, s.value.c_str(), s.bounds.c_str(),
                    s.description.c_str());
    }
}

bool has_option(const std::vector<std::string>& settings, const std::string& name) {
    for (const std::string& s : settings)
        if (s.compare(0, name.size() + 1, name + "=") == 0) return true;
    return false;
}

// Text of a failed Factorize for the summary.
std::string factorize_failure(std::int32_t result, const char* what, const SolveFigures& f) {
    if (result == 3) {
        std::string text = "singular matrix";
        if (f.package_ok && f.package != nullptr)
            text += " (estimated rank " + std::to_string(f.package->info[16]) + " of " + std::to_string(f.order) + ")";
        return text + " in the " + what;
    }
    if (result == 15) return std::string("invalid or duplicate entries in the ") + what;
    return std::string(what) + " failed: Factorize returned " + std::to_string(result);
}

// One solve through the plug-in, timed and checked by the backward error.
struct SolveStep {
    std::int32_t result = 0;
    double seconds = 0.0;
    double backward_error = kUnknown;
};

SolveStep solve_once(LASystem& system, const Triplets& a, const std::vector<double>& b, bool transposed,
                     std::vector<double>& x) {
    SolveStep s;
    const auto start = std::chrono::steady_clock::now();
    s.result = system.solve(b, x, transposed);
    s.seconds = seconds_since(start);
    if (s.result == 0) s.backward_error = yb62::gen::backward_error(a, x, b, transposed);
    return s;
}

int run(int argc, char** argv) {
    Arguments args;
    args.plugin = YB62_DEFAULT_PLUGIN;
    std::string error;
    if (!parse_arguments(argc, argv, args, error)) return input_error(error);
    if (args.help) {
        print_usage(stdout, YB62_DEFAULT_PLUGIN);
        return 0;
    }
    if (!args.spy_file.empty() && !args.package_run) return input_error("--spy needs the package run (drop --plugin-only)");

    SolveFigures f;
    f.plugin_path = args.plugin;
    f.refactor_requested = args.refactor;
    f.transpose = args.transpose;
    f.package_requested = args.package_run;

    Plugin plugin;
    if (!plugin.load(args.plugin, error)) return input_error(error);
    f.plugin_identifier = plugin.identifier();
    f.plugin_description = plugin.description();
    f.plugin_version = plugin.version();
    std::vector<std::string> settings;
    if (!has_option(args.options, "PrintLevel")) settings.push_back("PrintLevel=2");
    settings.insert(settings.end(), args.options.begin(), args.options.end());
    for (const std::string& s : settings)
        if (!plugin.set_option(s, error)) return input_error(error);
    f.options_set = settings;
    f.options = plugin.options();
    f.refinements = plugin.integer_option("MaxIterRefinements");
    if (args.list_options) {
        list_options(plugin);
        return 0;
    }

    // The matrix.
    ProgressLine progress(!args.json);
    Triplets a;
    const auto read_start = std::chrono::steady_clock::now();
    if (!args.matrix_file.empty()) {
        yb62::mm::ReadResult r = yb62::mm::read_matrix_market(
            args.matrix_file, [&](std::int64_t done, std::int64_t total) { progress.update("reading", done, total); });
        progress.clear();
        if (!r.ok) return input_error(r.error);
        a = std::move(r.matrix);
        f.source = args.matrix_file;
    } else {
        a = generate(args, f.source);
        f.generated = true;
    }
    if (a.rows != a.cols)
        return input_error((f.source + ": the matrix is " + std::to_string(a.rows) + " x " + std::to_string(a.cols) +
                            "; the plug-in needs a square matrix"));
    f.duplicates_summed = merge_duplicates(a);
    if (a.size() > INT32_MAX) return input_error(f.source + ": more than 2147483647 entries");
    // Fewer entries than columns leaves a column empty: singular whatever
    // the values.  Said before anything of the matrix's order is allocated,
    // so that a size line announcing a huge order cannot exhaust the memory.
    if (a.rows > 0 && a.size() < a.rows) {
        std::fprintf(stderr, "yb62-solve: %s: structurally singular: order %d but only %lld entries\n",
                     f.source.c_str(), a.rows, static_cast<long long>(a.size()));
        return kExitNumerical;
    }
    f.read_seconds = seconds_since(read_start);
    f.order = a.rows;
    f.entries = a.size();

    // The right-hand side.
    std::vector<double> b, bt;
    const std::vector<double> ones(static_cast<std::size_t>(a.rows), 1.0);
    if (!args.rhs_file.empty()) {
        yb62::mm::VectorResult r = yb62::mm::read_vector(args.rhs_file);
        if (!r.ok) return input_error(r.error);
        if (static_cast<std::int64_t>(r.values.size()) != a.rows)
            return input_error(args.rhs_file + ": expected " + std::to_string(a.rows) + " values for a matrix of order " +
                               std::to_string(a.rows) + ", found " + std::to_string(r.values.size()));
        b = bt = std::move(r.values);
        f.rhs = args.rhs_file;
    } else {
        b = yb62::gen::multiply(a, ones, false);
        bt = yb62::gen::multiply(a, ones, true);
    }

    // The package run, with the controls the plug-in will use.
    PackageRun package;
    if (args.package_run) {
        PackageControls c;
        c.btf = plugin.yes_option("Triangularization");
        c.pivot_search = plugin.integer_option("PivotSearch");
        c.prefer_diagonal = plugin.yes_option("PreferDiagonalPivots");
        c.full_factor = plugin.integer_option("FullFactor");
        c.refinements = plugin.integer_option("MaxIterRefinements");
        c.pivot_tolerance = plugin.real_option("PivotTolerance");
        c.amalgamation = plugin.real_option("FrontalAmalgamation");
        c.transpose = plugin.yes_option("UseTranspose");
        c.scale = plugin.yes_option("ScaleMatrix");
        c.column_order = args.order == "spec" ? 0 : args.order == "fill" ? 1 : 2;
        progress.show("package run (YB62AD)");
        f.package_ok = run_package(a, c, b, package, f.package_error);
        f.package = &package;
        for (std::size_t k = 0; k + 1 < package.block_first.size(); ++k)
            f.largest_block = std::max(f.largest_block, package.block_first[k + 1] - package.block_first[k]);
        progress.clear();
    }

    // The plug-in, step by step as the framework drives it.
    MessageLog log;
    LASystem system;
    log.set_phase("create");
    const std::int32_t created = system.create(plugin, a, log);
    // Ends the run: the picture (also after a numerical failure, when the
    // package run has factors to show), then the summary or the JSON.
    auto finish = [&](int code, const std::string& failure) {
        progress.clear();
        if (!args.spy_file.empty() && f.package_ok) {
            if (!write_spy(args.spy_file, "yb62-solve: " + f.source, a, package, f.spy_blocks, error))
                return input_error(error);
            f.spy_file = args.spy_file;
        }
        f.exit_code = code;
        f.failure = failure;
        f.messages = log.messages();
        if (created == 0) f.statistics = system.statistics();
        if (args.json)
            print_json(stdout, f);
        else
            print_summary(stdout, f);
        return code;
    };
    if (created != 0) return finish(kExitNumerical, "CreateLASystem returned " + std::to_string(created));

    log.set_phase("analysis");
    progress.show("analysis (Factorize)");
    auto start = std::chrono::steady_clock::now();
    f.factorize_result = system.factorize(a.value.data());
    f.analysis_seconds = seconds_since(start);
    progress.clear();
    if (f.factorize_result != 0) return finish(kExitNumerical, factorize_failure(f.factorize_result, "analysis", f));
    f.factorized = true;
    system.rank(f.rank);
    f.flops_known = system.flops(f.flops);

    std::vector<double> x, xt;
    log.set_phase("solve");
    SolveStep s = solve_once(system, a, b, false, x);
    if (s.result != 0) return finish(kExitNumerical, "Solve returned " + std::to_string(s.result));
    f.first_solve_seconds = s.seconds;
    f.solve_seconds += s.seconds;
    ++f.solves;
    f.backward_error = s.backward_error;
    if (args.rhs_file.empty()) {
        double worst = 0.0;
        for (double v : x) worst = std::max(worst, std::fabs(v - 1.0));
        f.forward_error = worst;
    }
    if (args.transpose) {
        s = solve_once(system, a, bt, true, xt);
        if (s.result != 0) return finish(kExitNumerical, "SolveTranspose returned " + std::to_string(s.result));
        f.solve_seconds += s.seconds;
        ++f.solves;
        f.backward_error_transpose = s.backward_error;
    }
    if (!args.solution_file.empty()) {
        if (!yb62::mm::write_vector(args.solution_file, x, &error)) return input_error(error);
        f.solution_file = args.solution_file;
    }

    // The Newton loop: new values of the same pattern, factorize, solve.
    if (args.refactor > 0) {
        Triplets ak = a;
        double worst = 0.0;
        for (int k = 1; k <= args.refactor; ++k) {
            progress.update("refactorization", k, args.refactor);
            perturbed_values(a.value, args.perturb, k, ak.value);
            log.set_phase("refactorization " + std::to_string(k));
            start = std::chrono::steady_clock::now();
            const std::int32_t result = system.factorize(ak.value.data());
            f.refactor_seconds += seconds_since(start);
            if (result != 0) {
                f.refactor_failed_result = result;
                return finish(kExitNumerical, factorize_failure(result, "refactorization", f) + " (refactorization " +
                                                  std::to_string(k) + ")");
            }
            ++f.refactor_done;
            const std::vector<double> bk = args.rhs_file.empty() ? yb62::gen::multiply(ak, ones, false) : b;
            log.set_phase("solve after refactorization " + std::to_string(k));
            s = solve_once(system, ak, bk, false, x);
            if (s.result != 0) return finish(kExitNumerical, "Solve returned " + std::to_string(s.result));
            f.solve_seconds += s.seconds;
            ++f.solves;
            worst = std::max(worst, s.backward_error);
            if (args.transpose) {
                const std::vector<double> bkt = args.rhs_file.empty() ? yb62::gen::multiply(ak, ones, true) : b;
                s = solve_once(system, ak, bkt, true, xt);
                if (s.result != 0) return finish(kExitNumerical, "SolveTranspose returned " + std::to_string(s.result));
                f.solve_seconds += s.seconds;
                ++f.solves;
                worst = std::max(worst, s.backward_error);
            }
        }
        f.refactor_backward_error = worst;
        progress.clear();
    }

    if (!args.spy_file.empty() && !f.package_ok) return finish(kExitNumerical, "no picture: " + f.package_error);
    return finish(0, "");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "yb62-solve: out of memory\n");
        return kExitNumerical;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yb62-solve: %s\n", e.what());
        return kExitInput;
    }
}
