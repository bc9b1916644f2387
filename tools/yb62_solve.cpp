// yb62-solve: solve your own sparse matrix with YB62.
//
// Reads a Matrix Market matrix (or generates one), takes the plug-in's
// options, factorizes once, solves A x = b (and A' x = b), optionally
// refactorizes with perturbed values of the same pattern as a Newton loop
// would, and reports what a user needs: structure, fill, workspace, times,
// memory, accuracy with a guard, and for a structurally singular matrix the
// unmatched rows and columns.  By default the tool calls the package's
// routines itself with the plug-in's controls and workspace policy, so the
// factorization that solves the system also gives the structure and the
// picture; --via-plugin goes through the plug-in's Factorize and Solve as
// the framework does, --compare does both.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "sparse_lu/workspace_needs.h"
#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"
#include "tools/solve_files.h"
#include "tools/solve_host.h"
#include "tools/solve_matching.h"
#include "tools/solve_options.h"
#include "tools/solve_package.h"
#include "tools/solve_progress.h"
#include "tools/solve_report.h"
#include "tools/solve_spy.h"
#include "tools/solve_threads.h"

#ifndef YB62_DEFAULT_PLUGIN
#define YB62_DEFAULT_PLUGIN "libzek_YB62.so"
#endif

namespace {

using namespace yb62::solve;
using yb62::mm::Triplets;

constexpr int kExitNumerical = 1;
constexpr int kExitInput = 2;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sums repeated (row, column) pairs so that the factorization sees a pattern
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

// Text of a failed factorization for the summary.
std::string factorize_failure(std::int32_t result, const char* what, int rank, int order) {
    if (result == 3) {
        std::string text = "singular matrix";
        if (rank >= 0) text += " (estimated rank " + std::to_string(rank) + " of " + std::to_string(order) + ")";
        return text + " in the " + what;
    }
    if (result == 15) return std::string("invalid or duplicate entries in the ") + what;
    return std::string(what) + " failed: Factorize returned " + std::to_string(result);
}

// What a path offers the Newton loop: a factorization of new values and a
// solve, each returning the plug-in's status codes.
struct PathCalls {
    std::function<std::int32_t(const std::vector<double>&)> factorize;
    std::function<std::int32_t(const std::vector<double>&, std::vector<double>&, bool)> solve;
    std::function<int()> rank;  // after a factorization; -1 when not known
};

struct Problem {
    const Triplets* a = nullptr;
    const std::vector<double>* b = nullptr;
    const std::vector<double>* bt = nullptr;
    bool rhs_given = false;
    bool transpose = false;
    int refactor = 0;
    double perturb = 0.01;
    double threshold = 1e-12;
};

// One solve, timed and checked by the backward error.
bool timed_solve(PathFigures& f, const PathCalls& calls, const Problem& p, const Triplets& a,
                 const std::vector<double>& b, bool transposed, std::vector<double>& x, const std::string& where,
                 double& be) {
    const double start = now_seconds();
    const std::int32_t result = calls.solve(b, x, transposed);
    const double took = now_seconds() - start;
    if (result != 0) {
        f.failure = (transposed ? "SolveTranspose returned " : "Solve returned ") + std::to_string(result) +
                    " (" + where + ")";
        return false;
    }
    if (!std::isfinite(f.first_solve)) f.first_solve = took;
    f.solve_total += took;
    ++f.solves;
    be = yb62::gen::backward_error(a, x, b, transposed);
    if (!std::isfinite(f.worst_backward_error) || be > f.worst_backward_error || !std::isfinite(be)) {
        f.worst_backward_error = be;
        f.worst_where = where;
    }
    if (!(be <= p.threshold)) ++f.solves_over_threshold;
    return true;
}

// The run of one path: factorize, solve, then the Newton loop.  The first
// factorization's time and workspace are filled in by the caller's
// `factorize` (it knows its calls); this function does the rest.
void run_path(PathFigures& f, const PathCalls& calls, const Problem& p, std::vector<double>& x_first,
              ProgressLine& progress, const std::function<void(int)>& after_factorize) {
    const Triplets& a = *p.a;
    f.ran = true;
    progress.show(("factorization (" + f.name + ")").c_str());
    f.factorize_result = calls.factorize(a.value);
    progress.clear();
    f.rank = calls.rank();
    f.rank_known = f.rank >= 0;
    if (after_factorize) after_factorize(0);
    if (f.factorize_result != 0) {
        f.failure = factorize_failure(f.factorize_result, "factorization", f.rank, a.rows);
        return;
    }
    f.factorized = true;
    std::vector<double> xt;
    double be = 0.0;
    if (!timed_solve(f, calls, p, a, *p.b, false, x_first, "first A x = b", be)) return;
    f.backward_error = be;
    if (!p.rhs_given) {
        double worst = 0.0;
        for (double v : x_first) worst = std::max(worst, std::fabs(v - 1.0));
        f.forward_error = worst;
    }
    if (p.transpose) {
        if (!timed_solve(f, calls, p, a, *p.bt, true, xt, "first A' x = b", be)) return;
        f.backward_error_transpose = be;
    }
    if (p.refactor <= 0) return;
    Triplets ak = a;
    std::vector<double> x;
    double worst = 0.0;
    for (int k = 1; k <= p.refactor; ++k) {
        progress.update(("refactorization (" + f.name + ")").c_str(), k - 1, p.refactor);
        perturbed_values(a.value, p.perturb, k, ak.value);
        const std::int32_t result = calls.factorize(ak.value);
        if (after_factorize) after_factorize(k);
        if (result != 0) {
            f.rank = calls.rank();
            f.failure = factorize_failure(result, "refactorization", f.rank, a.rows) + " (refactorization " +
                        std::to_string(k) + ")";
            f.factorized = false;
            progress.clear();
            return;
        }
        ++f.refactor_done;
        const std::string where = "after refactorization " + std::to_string(k);
        const std::vector<double> bk = p.rhs_given ? *p.b : yb62::gen::multiply(ak, std::vector<double>(a.rows, 1.0), false);
        if (!timed_solve(f, calls, p, ak, bk, false, x, "A x = b " + where, be)) return progress.clear();
        worst = std::max(worst, be);
        if (p.transpose) {
            const std::vector<double> bkt =
                p.rhs_given ? *p.b : yb62::gen::multiply(ak, std::vector<double>(a.rows, 1.0), true);
            if (!timed_solve(f, calls, p, ak, bkt, true, x, "A' x = b " + where, be)) return progress.clear();
            worst = std::max(worst, be);
        }
        f.refactor_backward_error = worst;
    }
    progress.update(("refactorization (" + f.name + ")").c_str(), p.refactor, p.refactor);
    progress.clear();
}

// The InitialFactor with which the first call of every factorization has
// room enough: the package's reported needs against the plug-in's sizes
// (VALUE = InitialFactor x NE, INDEX = 2N + 1 + NE + InitialFactor x NE),
// rounded up to a tenth.
double one_call_factor(std::int64_t lindex_need, std::int64_t lvalue_need, int n, std::int64_t ne) {
    if (ne <= 0) return kUnknown;
    const double dne = static_cast<double>(ne);
    const double f =
        std::max(static_cast<double>(lvalue_need) / dne,
                 (static_cast<double>(lindex_need) - static_cast<double>(yb62::conversion_work_words(n)) - dne) / dne);
    return std::ceil(std::max(f, 0.0) * 10.0 - 1e-9) / 10.0;
}

double peak_resident_bytes() {
    struct rusage u {};
    if (getrusage(RUSAGE_SELF, &u) != 0) return kUnknown;
    return static_cast<double>(u.ru_maxrss) * 1024.0;
}

// Remedies for a backward error above the threshold, in the order to try
// them, leaving out what is already in force.
std::vector<std::string> remedies(const Plugin& plugin, bool after_refactorization) {
    std::vector<std::string> r;
    if (plugin.integer_option("MaxIterRefinements") < 2) r.push_back("iterative refinement: --refine 2");
    const double tol = plugin.real_option("PivotTolerance");
    if (tol < 0.5)
        r.push_back("a larger pivot tolerance: --option PivotTolerance=0.5");
    else if (tol < 1.0)
        r.push_back("a larger pivot tolerance: --option PivotTolerance=1");
    if (!plugin.yes_option("ScaleMatrix")) r.push_back("scaling: --option ScaleMatrix=Yes");
    if (after_refactorization && plugin.integer_option("RePivot") != 1)
        r.push_back("a new pivot order more often: --option RePivot=1");
    return r;
}

class Tool {
public:
    int run(int argc, char** argv);
    SolveFigures f;
    bool json = false;

private:
    int finish(int code, const std::string& kind, const std::string& failure);
    int input_error(const std::string& what) { return finish(kExitInput, "input", what); }
    bool package_path(const Problem& p, std::vector<double>& x);
    void plugin_path(const Problem& p, PathFigures& out, std::vector<double>& x);
    bool write_outputs(std::string& error);

    Arguments args_;
    Plugin plugin_;
    MessageLog log_;
    Triplets a_;
    PackageSystem package_;
    std::vector<double> x_;
    ProgressLine* progress_ = nullptr;
    bool summary_printed_ = false;
};

// Ends the run: the summary or the JSON, then the exit status (2 when
// standard output could not be written).
int Tool::finish(int code, const std::string& kind, const std::string& failure) {
    if (progress_ != nullptr) progress_->clear();
    f.exit_code = code;
    if (f.error_kind.empty()) f.error_kind = kind;
    if (f.failure.empty()) f.failure = failure;
    f.messages = log_.messages();
    f.peak_resident_bytes = peak_resident_bytes();
    if (!failure.empty() && code == kExitInput) std::fprintf(stderr, "yb62-solve: %s\n", failure.c_str());
    if (json)
        print_json(stdout, f);
    else if (kind != "usage")
        print_summary(stdout, f);
    summary_printed_ = true;
    if (!flush_standard_output()) {
        std::fprintf(stderr, "yb62-solve: standard output: write failed (%s)\n", std::strerror(errno));
        return kExitInput;
    }
    return code;
}

// The package path: the tool's own workspace, sized and grown as the
// plug-in's options say.
bool Tool::package_path(const Problem& p, std::vector<double>& x) {
    PackageControls c;
    c.btf = plugin_.yes_option("Triangularization");
    c.pivot_search = plugin_.integer_option("PivotSearch");
    c.prefer_diagonal = plugin_.yes_option("PreferDiagonalPivots");
    c.full_factor = plugin_.integer_option("FullFactor");
    c.refinements = plugin_.integer_option("MaxIterRefinements");
    c.pivot_tolerance = plugin_.real_option("PivotTolerance");
    c.amalgamation = plugin_.real_option("FrontalAmalgamation");
    c.transpose = plugin_.yes_option("UseTranspose");
    c.scale = plugin_.yes_option("ScaleMatrix");
    c.initial_factor = plugin_.real_option("InitialFactor");
    c.growth_factor = plugin_.real_option("GrowthFactor");
    c.repivot = plugin_.integer_option("RePivot");
    c.column_order = args_.order == "spec" ? 0 : args_.order == "fill" ? 1 : 2;
    c.verbose = args_.verbose;
    std::string error;
    PathFigures& pf = f.primary;
    pf.name = "package";
    pf.initial_factor = c.initial_factor;
    if (!package_.create(a_, c, error)) {
        pf.failure = error;
        return false;
    }
    pf.initial_lindex = package_.initial_lindex();
    pf.initial_lvalue = package_.initial_lvalue();
    FactorizeOutcome last;
    PathCalls calls;
    calls.factorize = [&](const std::vector<double>& v) {
        last = package_.factorize(v);
        return last.result;
    };
    calls.solve = [&](const std::vector<double>& b, std::vector<double>& out, bool t) {
        const SolveOutcome s = package_.solve(b, out, t);
        if (!pf.refinement_known && s.info1 >= 0) {
            pf.refinement_known = true;
            pf.refinement_steps = s.refinement_steps;
            pf.omega1 = s.omega1;
            pf.omega2 = s.omega2;
        }
        return s.info1 >= 0 ? 0 : -15;
    };
    calls.rank = [&]() { return package_.info()[16]; };
    auto after = [&](int k) {
        if (k == 0) {
            pf.first_calls = static_cast<int>(last.calls.size());
            pf.analysis_final = last.final_seconds;
            pf.analysis_reruns = last.rerun_seconds;
            pf.flops = package_.rinfo()[0];
            set_refactorization_threads(f.threads, pf.flops);
            if (!last.failure.empty() && last.result == -15) pf.failure = last.failure;
            if (package_.layout_ok()) {
                const std::int32_t* info = package_.analysis_info();
                StructureFigures& s = f.structure;
                s.known = true;
                s.transposed = package_.transposed;
                s.blocks = info[8];
                s.singletons = info[7];
                s.fronts = info[12];
                s.entries_diagonal_blocks = info[5];
                s.entries_off_diagonal = info[6];
                s.l_entries = info[9];
                s.u_entries = info[10];
                s.lu_entries = info[11];
                for (std::size_t b = 0; b + 1 < package_.block_first.size(); ++b)
                    s.largest_block = std::max(s.largest_block, package_.block_first[b + 1] - package_.block_first[b]);
            }
        } else {
            pf.refactor_total += last.final_seconds + last.rerun_seconds;
            pf.refactor_reruns += last.rerun_seconds;
            pf.refactor_extra_calls += static_cast<int>(last.calls.size()) - 1;
            if (last.fallback) ++pf.fallbacks;
        }
        pf.lengths_known = true;
        pf.lindex = package_.lindex();
        pf.lvalue = package_.lvalue();
    };
    run_path(pf, calls, p, x, *progress_, after);
    pf.statistics.analyses = package_.analyses;
    pf.statistics.factorizations = package_.factorizations;
    pf.statistics.package_calls = package_.package_calls;
    pf.statistics.solves = package_.solves;
    pf.stale_reanalyses = package_.stale_reanalyses;
    pf.one_call_factor = one_call_factor(package_.lindex_needed(), package_.lvalue_needed(), a_.rows, a_.size());
    f.workspace_bytes = static_cast<double>(package_.lindex()) * 4.0 + static_cast<double>(package_.lvalue()) * 8.0;
    return true;
}

// The plug-in path: an LA system driven as the framework drives it.  The
// workspace lengths come from the plug-in's "resized ... to N" messages and
// the reruns' time from when they arrived.
void Tool::plugin_path(const Problem& p, PathFigures& pf, std::vector<double>& x) {
    pf.name = "plugin";
    pf.initial_factor = plugin_.real_option("InitialFactor");
    const double factor = pf.initial_factor;
    pf.initial_lvalue = static_cast<std::int64_t>(std::trunc(factor * static_cast<double>(a_.size())));
    pf.initial_lindex = 2 * static_cast<std::int64_t>(a_.rows) + 1 +
                        static_cast<std::int64_t>(std::trunc(static_cast<double>(a_.size()) * (1.0 + factor)));
    pf.lindex = pf.initial_lindex;
    pf.lvalue = pf.initial_lvalue;
    pf.lengths_known = plugin_.integer_option("PrintLevel") > 0;
    LASystem system;
    log_.set_phase(pf.name + ": create");
    const std::int32_t created = system.create(plugin_, a_, log_);
    if (created != 0) {
        pf.ran = true;
        pf.factorize_result = created;
        pf.failure = "CreateLASystem returned " + std::to_string(created);
        return;
    }
    int factorization = 0;
    double started = 0.0;
    PathCalls calls;
    calls.factorize = [&](const std::vector<double>& v) {
        log_.set_phase(pf.name + (factorization == 0 ? ": factorization" : ": refactorization " +
                                                                               std::to_string(factorization)));
        started = now_seconds();
        const std::int32_t r = system.factorize(v.data());
        const double ended = now_seconds();
        // The last enlargement message of this call marks the end of its reruns.
        double last_resize = started;
        bool seen = false;
        for (const Message& m : log_.messages()) {
            if (m.seconds < started) continue;
            for (const char* word : {"esized integer workspace to ", "esized real workspace to "}) {
                const std::size_t at = m.text.find(word);
                if (at == std::string::npos) continue;
                const long long length = std::atoll(m.text.c_str() + at + std::strlen(word));
                (std::strstr(word, "integer") ? pf.lindex : pf.lvalue) = length;
                last_resize = std::max(last_resize, m.seconds);
                seen = true;
            }
        }
        const Statistics s = system.statistics();
        if (factorization == 0) {
            pf.first_calls = s.package_calls;
            pf.analysis_final = ended - last_resize;
            pf.analysis_reruns = seen ? last_resize - started : 0.0;
            std::int32_t flops = 0;
            if (system.flops(flops) && r == 0) pf.flops = flops == INT32_MIN ? kUnknown : flops;
            // GetFlopCount saturates in 32 bits, far below where threads pay:
            // a saturated count says nothing, and the count stays.
            if (flops != INT32_MIN) set_refactorization_threads(f.threads, pf.flops);
        } else {
            pf.refactor_total += ended - started;
            pf.refactor_reruns += seen ? last_resize - started : 0.0;
            pf.refactor_extra_calls = s.package_calls - pf.first_calls - factorization;
        }
        ++factorization;
        return r;
    };
    calls.solve = [&](const std::vector<double>& b, std::vector<double>& out, bool t) {
        log_.set_phase(pf.name + (t ? ": transposed solve" : ": solve"));
        return system.solve(b, out, t);
    };
    calls.rank = [&]() {
        std::int32_t r = -1;
        return system.rank(r) ? r : -1;
    };
    run_path(pf, calls, p, x, *progress_, nullptr);
    pf.statistics = system.statistics();
    // A sufficient InitialFactor: the lengths the plug-in ended with.
    if (pf.lengths_known && pf.statistics.package_calls > pf.statistics.factorizations)
        pf.one_call_factor = one_call_factor(pf.lindex, pf.lvalue, a_.rows, a_.size());
    else if (pf.lengths_known)
        pf.one_call_factor = pf.initial_factor;
}

// The files asked for, each written whole or not at all.
bool Tool::write_outputs(std::string& error) {
    if (!args_.solution_file.empty() && !x_.empty()) {
        if (!write_vector_file(args_.solution_file, x_.data(), x_.size(), error)) return false;
        f.solution_file = args_.solution_file;
    }
    if (!args_.unmatched_file.empty() && f.matching_known) {
        AtomicFile file;
        if (!file.open(args_.unmatched_file, error)) return false;
        std::fprintf(file.stream(), "# yb62-solve: %s: structural rank %d of %d\n", f.source.c_str(),
                     f.structural_rank, f.order);
        std::fprintf(file.stream(), "# unmatched rows (equations), 1-based: %zu\n", f.unmatched_rows.size());
        for (int r : f.unmatched_rows) std::fprintf(file.stream(), "row %d\n", r);
        std::fprintf(file.stream(), "# unmatched columns (variables), 1-based: %zu\n", f.unmatched_cols.size());
        for (int c : f.unmatched_cols) std::fprintf(file.stream(), "column %d\n", c);
        if (!file.commit(error)) return false;
        f.unmatched_file = args_.unmatched_file;
    }
    if (!args_.spy_file.empty() && package_.layout_ok()) {
        SpyMarks marks;
        marks.unmatched_rows = f.unmatched_rows;
        marks.unmatched_cols = f.unmatched_cols;
        if (!write_spy(args_.spy_file, "yb62-solve: " + f.source, a_, package_, marks, f.spy_blocks, error))
            return false;
        f.spy_file = args_.spy_file;
    }
    return true;
}

int Tool::run(int argc, char** argv) {
    // progress_ points at a progress line local to this call; it is reset
    // on every way out, so that the tool never keeps a dangling pointer.
    struct ForgetProgress {
        ProgressLine*& line;
        ~ForgetProgress() { line = nullptr; }
    } forget{progress_};
    ProgressLine progress(false);
    progress_ = &progress;
    args_.plugin = YB62_DEFAULT_PLUGIN;
    std::string error;
    if (!parse_arguments(argc, argv, args_, error)) {
        std::fprintf(stderr, "yb62-solve: %s\n", error.c_str());
        if (json) {
            print_usage_error_json(stdout, error);
            if (!flush_standard_output()) return kExitInput;
        }
        return kExitInput;
    }
    if (args_.help) {
        print_usage(stdout, YB62_DEFAULT_PLUGIN);
        return flush_standard_output() ? 0 : kExitInput;
    }
    if (args_.version) {
        std::printf("yb62-solve %s (JSON schema %s)\n", kToolVersion, kJsonSchema);
        return flush_standard_output() ? 0 : kExitInput;
    }
    f.mode = args_.path == Path::Package ? "package" : args_.path == Path::Plugin ? "plugin" : "compare";
    f.verbose = args_.verbose;
    f.quiet = args_.quiet;
    f.accuracy_threshold = args_.accuracy;
    f.strict = args_.strict;
    f.plugin_path = args_.plugin;
    f.refactor_requested = args_.refactor;
    f.transpose = args_.transpose;
    f.source = args_.matrix_file.empty() ? "generated problem" : args_.matrix_file;
    ProgressLine shown(!args_.quiet && !args_.verbose && !args_.json);
    progress_ = &shown;

    // Output paths first: a run is not thrown away at its end.
    for (const std::string* path : {&args_.spy_file, &args_.solution_file, &args_.unmatched_file})
        if (!path->empty() && !check_output_path(*path, error)) return finish(kExitInput, "output", error);

    if (!plugin_.load(args_.plugin, error)) return finish(kExitInput, "usage", error);
    f.plugin_identifier = plugin_.identifier();
    f.plugin_description = plugin_.description();
    f.plugin_version = plugin_.version();
    std::vector<std::string> settings;
    // On the plug-in path PrintLevel 2 makes it announce its warnings and
    // workspace growth, which the summary condenses.
    if (!has_option(args_.options, "PrintLevel")) settings.push_back("PrintLevel=2");
    settings.insert(settings.end(), args_.options.begin(), args_.options.end());
    for (const std::string& s : settings)
        if (!plugin_.set_option(s, error)) return finish(kExitInput, "usage", error);
    f.options_set = settings;
    f.options = plugin_.options();
    f.refinements = plugin_.integer_option("MaxIterRefinements");
    if (args_.list_options) {
        list_options(plugin_);
        return flush_standard_output() ? 0 : kExitInput;
    }

    // The matrix.
    const double read_start = now_seconds();
    if (!args_.matrix_file.empty()) {
        yb62::mm::ReadResult r = yb62::mm::read_matrix_market(
            args_.matrix_file, [&](std::int64_t done, std::int64_t total) { shown.update("reading entries", done, total); });
        shown.clear();
        if (!r.ok) return input_error(r.error);
        a_ = std::move(r.matrix);
    } else {
        a_ = generate(args_, f.source);
        f.generated = true;
    }
    if (a_.rows != a_.cols)
        return input_error(f.source + ": the matrix is " + std::to_string(a_.rows) + " x " + std::to_string(a_.cols) +
                           "; it must be square");
    f.duplicates_summed = merge_duplicates(a_);
    if (a_.size() > INT32_MAX) return input_error(f.source + ": more than 2147483647 entries");
    f.order = a_.rows;
    f.entries = static_cast<std::int64_t>(a_.size());
    f.matrix_read = true;
    // Fewer entries than columns leaves a column empty: singular whatever
    // the values.  Said before anything of the matrix's order is allocated,
    // so that a size line announcing a huge order cannot exhaust the memory.
    if (a_.rows > 0 && a_.size() < a_.rows) {
        const std::string text = f.source + ": structurally singular: order " + std::to_string(a_.rows) +
                                 " but only " + std::to_string(a_.size()) + " entries";
        std::fprintf(stderr, "yb62-solve: %s\n", text.c_str());
        return finish(kExitNumerical, "numerical", text);
    }
    f.read_seconds = now_seconds() - read_start;

    // Threads, from the matrix (or as asked).
    f.threads = set_blas_threads(args_.threads);
    f.threads_known = true;

    // The right-hand side.
    std::vector<double> b, bt;
    const std::vector<double> ones(static_cast<std::size_t>(a_.rows), 1.0);
    if (!args_.rhs_file.empty()) {
        yb62::mm::VectorResult r = yb62::mm::read_vector(args_.rhs_file);
        if (!r.ok) return input_error(r.error);
        if (static_cast<std::int64_t>(r.values.size()) != a_.rows)
            return input_error(args_.rhs_file + ": expected " + std::to_string(a_.rows) +
                               " values for a matrix of order " + std::to_string(a_.rows) + ", found " +
                               std::to_string(r.values.size()));
        b = bt = std::move(r.values);
        f.rhs = args_.rhs_file;
    } else {
        b = yb62::gen::multiply(a_, ones, false);
        bt = yb62::gen::multiply(a_, ones, true);
    }

    Problem p;
    p.a = &a_;
    p.b = &b;
    p.bt = &bt;
    p.rhs_given = !args_.rhs_file.empty();
    p.transpose = args_.transpose;
    p.refactor = args_.refactor;
    p.perturb = args_.perturb;
    p.threshold = args_.accuracy;

    if (args_.path == Path::Plugin) {
        plugin_path(p, f.primary, x_);
    } else {
        package_path(p, x_);
        if (args_.path == Path::Compare) {
            std::vector<double> x2;
            plugin_path(p, f.comparison, x2);
        }
    }
    const PathFigures& pf = f.primary;

    // Structural diagnosis: the matching, computed here because the package
    // returns only the rank.  Done for every matrix the factorization finds
    // singular, and always when --unmatched asks for it.
    const bool singular = pf.factorize_result == 3 || (pf.rank_known && pf.rank < a_.rows) ||
                          !args_.unmatched_file.empty();
    if (singular) {
        shown.show("maximum matching");
        const StructuralMatching m = maximum_matching(a_);
        shown.clear();
        f.matching_known = true;
        f.structural_rank = m.rank;
        f.unmatched_rows = m.unmatched_rows;
        f.unmatched_cols = m.unmatched_cols;
    }

    // Accuracy guard over every solve of the answering path.
    if (pf.solves_over_threshold > 0) {
        f.accuracy_warning = true;
        f.remedies = remedies(plugin_, pf.worst_where.find("refactorization") != std::string::npos);
    }

    if (!write_outputs(error)) return finish(kExitInput, "output", error);
    if (!args_.spy_file.empty() && f.spy_file.empty() && pf.failure.empty())
        return finish(kExitNumerical, "numerical", "no picture: the factors cannot be read");
    if (!pf.failure.empty()) return finish(kExitNumerical, "numerical", pf.failure);
    if (args_.path == Path::Compare && !f.comparison.failure.empty())
        return finish(kExitNumerical, "numerical", "plug-in path: " + f.comparison.failure);
    if (f.accuracy_warning && args_.strict)
        return finish(kExitNumerical, "accuracy",
                      "backward error above " + std::to_string(args_.accuracy) + " (--strict)");
    return finish(0, "", "");
}

}  // namespace

int main(int argc, char** argv) {
    Tool tool;
    tool.json = wants_json(argc, argv);
    try {
        return tool.run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "yb62-solve: out of memory\n");
        return kExitNumerical;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yb62-solve: %s\n", e.what());
        return kExitInput;
    }
}
