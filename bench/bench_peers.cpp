// Side-by-side benchmark of this package against SuperLU and Eigen's
// SparseLU on the shared real matrices and on generated families.  For each
// problem and solver: analysis + factorization, one solve, refactorization
// with new values of the same pattern, each timed as the median of repeated
// runs, with fill, backward errors and memory.  Every measurement runs in a
// child process, so that a failing solver is reported, not crashed on.
// Writes latest.md, latest.csv and latest.svg.
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/peer_isolate.h"
#include "bench/peer_report.h"

#ifndef YB62_LIBRARY_PATH
// Used when the build defines no path. It has to stay a string literal, because usage() joins it
// with the neighbouring literals at compile time.
#define YB62_LIBRARY_PATH "libyb62.so"
#endif
#ifndef YB62_MATRIX_DIR
#define YB62_MATRIX_DIR "/work/shared/matrices"
#endif

namespace {

struct Options {
    bool quick = false;
    bool real = true, generated = true, list = false;
    std::vector<std::string> filter, solvers{"yb62", "superlu", "eigen"};
    std::string out = "bench-results", matrices = YB62_MATRIX_DIR, library = YB62_LIBRARY_PATH, label;
    double timeout = 900;
    // Negative means not given, here and for min_seconds, so main() keeps the policy's own value.
    // For min_seconds this leaves 0 free as a real request.
    int runs = -1;
    double min_seconds = -1;
    int order = 0;  // the package's column order, ICNTL(9)
};

void usage() {
    std::cout <<
        "usage: bench_peers [options]\n"
        "  --quick             3 runs per phase and small generated problems (smoke run)\n"
        "  --filter A,B,...    only problems whose name contains one of the texts\n"
        "  --solvers S,...     solvers to run among yb62, superlu, eigen (default all)\n"
        "  --order spec|fill|auto  the package's column order (ICNTL(9); default spec, the\n"
        "                      YB62ID default; fill and auto time a METIS preorder in every\n"
        "                      first factorization)\n"
        "  --out DIR           where latest.md, latest.csv and latest.svg go (default ./bench-results)\n"
        "  --matrices DIR      real matrices with MANIFEST.csv (default " YB62_MATRIX_DIR ")\n"
        "  --library PATH      the package's shared library (default " YB62_LIBRARY_PATH ")\n"
        "  --runs N            at least N runs per phase (default 5, quick 3)\n"
        "  --min-seconds S     keep repeating a phase until S seconds are spent (default 0.3, quick 0)\n"
        "  --timeout S         give up on one solver and problem after S seconds (default 900)\n"
        "  --no-real, --no-generated   leave out one kind of problem\n"
        "  --label TEXT        text placed at the top of the report (e.g. the commit)\n"
        "  --list              print the problem names and stop\n";
}

// Empty items are dropped: "a,,b" gives a and b, and an empty string gives an empty list. An empty
// filter list selects every problem in main().
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Returns false on the first bad argument, which main() turns into exit code 2. Asking for help
// does not return at all but exits with 0 from here.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as the value and moves i onto it, so that the loop's own
        // increment then steps past it. It captures i by reference for this reason. The value is
        // taken as it stands, even when it begins with dashes.
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--quick") o.quick = true;
        else if (a == "--no-real") o.real = false;
        else if (a == "--no-generated") o.generated = false;
        else if (a == "--list") o.list = true;
        else if (a == "--filter") { if (!next(v)) return false; o.filter = split(v); }
        else if (a == "--solvers") { if (!next(v)) return false; o.solvers = split(v); }
        else if (a == "--order") {
            if (!next(v)) return false;
            if (v == "spec") o.order = 0;
            else if (v == "fill") o.order = 1;
            else if (v == "auto") o.order = 2;
            else return false;
        }
        else if (a == "--out") { if (!next(o.out)) return false; }
        else if (a == "--matrices") { if (!next(o.matrices)) return false; }
        else if (a == "--library") { if (!next(o.library)) return false; }
        else if (a == "--label") { if (!next(o.label)) return false; }
        else if (a == "--runs") { if (!next(v)) return false; o.runs = std::atoi(v.c_str()); }
        else if (a == "--min-seconds") { if (!next(v)) return false; o.min_seconds = std::atof(v.c_str()); }
        else if (a == "--timeout") { if (!next(v)) return false; o.timeout = std::atof(v.c_str()); }
        else if (a == "--help" || a == "-h") { usage(); std::exit(0); }
        else {
            std::cerr << "unknown option " << a << "\n";
            usage();
            return false;
        }
    }
    // Checked once all arguments are read. The names must be limited to these three, because the
    // dispatch in main() runs Eigen for any name that is neither yb62 nor superlu.
    for (const std::string& s : o.solvers)
        if (s != "yb62" && s != "superlu" && s != "eigen") {
            std::cerr << "unknown solver " << s << "\n";
            return false;
        }
    return true;
}

// Returns the text of the first "model name" line, since the file repeats it for each logical
// processor. Where the file or such a line is absent, the fallback text is returned, so the report
// still has an entry.
std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const std::size_t c = line.find(':');
            // The value follows a colon and one space, hence the offset of 2: "model name : X"
            // gives "X".
            return c == std::string::npos ? line : line.substr(c + 2);
        }
    return "unknown CPU";
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) return 2;
    bench::RunPolicy policy;
    // The quick settings come first so that --runs and --min-seconds, applied below, override them
    // whatever their order on the command line.
    if (opt.quick) {
        policy.min_runs = policy.max_runs = 3;
        policy.min_seconds = 0;
    }
    if (opt.runs > 0) {
        policy.min_runs = opt.runs;
        // The maximum is only ever raised, which keeps min_runs <= max_runs. With --quick, --runs
        // 10 gives 10 and 10, while --runs 2 gives 2 and 3.
        policy.max_runs = std::max(policy.max_runs, opt.runs);
    }
    if (opt.min_seconds >= 0) policy.min_seconds = opt.min_seconds;

    std::vector<bench::ProblemEntry> entries;
    for (const bench::ProblemEntry& s : bench::problem_list(opt.matrices, opt.quick)) {
        // Each entry is tested against the switch of its own kind: a real one is dropped by
        // --no-real, a generated one by --no-generated.
        if (s.real ? !opt.real : !opt.generated) continue;
        // Starts true only without a filter. Otherwise one matching text is enough, and the match
        // is a plain substring search that respects case.
        bool keep = opt.filter.empty();
        for (const std::string& f : opt.filter) keep = keep || s.name.find(f) != std::string::npos;
        if (keep) entries.push_back(s);
    }
    // Comes after the selection, so the listing shows what the same options would run, and before
    // any matrix is loaded. An empty selection prints nothing here and still exits with 0.
    if (opt.list) {
        for (const auto& s : entries) std::cout << s.name << " (" << s.family << ")\n";
        return 0;
    }
    if (entries.empty()) {
        std::cerr << "no problem selected\n";
        return 2;
    }
    // The variable is only read, never set, so a different thread count draws a warning and the
    // run goes on. The pointer is used again below to record the setting in the report.
    const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
    if (!threads || std::string(threads) != "1")
        std::cerr << "warning: OPENBLAS_NUM_THREADS is not 1; the comparison is meant single-threaded\n";

    std::vector<bench::Row> rows;
    for (const bench::ProblemEntry& entry : entries) {
        bench::Row row;
        row.name = entry.name;
        row.family = entry.family;
        row.real = entry.real;
        bench::Problem problem;
        std::string error;
        // A problem that cannot be loaded still gets a row, carrying the error text, so that it is
        // passed on to the report instead of vanishing. The remaining problems are run as usual.
        if (!bench::load_problem(entry, problem, error)) {
            row.load_error = error;
            std::cerr << entry.name << ": " << error << "\n";
            rows.push_back(row);
            continue;
        }
        row.n = problem.n;
        row.nnz = problem.nnz();
        std::cerr << entry.name << " (n " << row.n << ", nnz " << row.nnz << "), factor/refactor/solve:";
        for (const std::string& solver : opt.solvers) {
            // The matrix is loaded once in this process and every solver's callback refers to that
            // same problem. The timeout applies to each solver and problem separately, not to the
            // whole benchmark.
            bench::SolverResult r = bench::run_in_child(solver, opt.timeout, [&]() {
                if (solver == "yb62") return bench::run_package(problem, policy, opt.library, opt.order);
                if (solver == "superlu") return bench::run_superlu(problem, policy);
                return bench::run_eigen(problem, policy);
            });
            r.solver = solver;
            std::cerr << " " << solver << " ";
            // Phase times are in seconds and shown in milliseconds with three significant digits:
            // a median of 0.01234 prints as 12.3. A phase that is not ok has no usable median, so
            // it prints as a word instead.
            auto ms = [](const bench::Phase& ph) {
                char t[32];
                if (ph.ok)
                    std::snprintf(t, sizeof t, "%.3g", 1e3 * ph.median());
                else
                    std::snprintf(t, sizeof t, "failed");
                return std::string(t);
            };
            // The order of the tests matters: an unavailable solver is reported as such before its
            // factor phase is looked at. If only a later phase failed, the line keeps the others,
            // as in "12.3/failed/0.5 ms".
            const std::string line = !r.available ? std::string("n/a")
                                     : !r.factor.ok ? std::string("failed")
                                                    : ms(r.factor) + "/" + ms(r.refactor) + "/" + ms(r.solve) + " ms";
            std::cerr << line;
            // Keyed by solver name, so a name given twice in --solvers is run twice and the later
            // result replaces the earlier one.
            row.results[solver] = r;
        }
        std::cerr << "\n";
        rows.push_back(row);
    }

    bench::RunInfo info;
    info.mode = opt.quick ? "quick" : "full";
    info.label = opt.label;
    info.policy = policy;
    info.blas_threads = threads ? threads : "unset";
    info.cpu = cpu_model();
    utsname u{};
    // uname returns 0 on success; on any other result the fields of u are not used.
    info.host = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " + u.machine : "unknown host";
    const std::time_t now = std::time(nullptr);
    char date[64];
    // gmtime converts to UTC, which is what lets the format carry the fixed text "UTC".
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    info.date = date;
    std::string error;
    // The reports are written once, after all problems are done, so an interrupted run leaves no
    // new report. Failure to write them gives exit code 1, apart from the 2 used for bad options
    // or an empty selection.
    if (!bench::write_reports(opt.out, rows, info, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cerr << "wrote " << opt.out << "/latest.md, latest.csv, latest.svg\n";
    return 0;
}
