// Reports of the side-by-side benchmark: see peer_report.h.
#include "bench/peer_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// Turns the benchmark's rows of results into a Markdown report, a CSV table and an SVG chart. The
// solver pairs are chosen once from the solvers that were available, and the same list goes to the
// three writers, so their ratios agree. Ratios and geometric means are computed on demand from the
// rows, through one function that decides whether a result has a usable figure for a metric. A
// figure that is absent travels as an empty optional and ends as a dash, an empty CSV field or a
// mark left out of the chart.
constexpr double kUnitRoundoff = 1.1102230246251565e-16;
// The order matters: ratio_pairs refers to these solvers by position, and the CSV columns follow
// it, including the widths written out for the summary lines.
const char* const kSolvers[] = {"yb62", "superlu", "eigen"};

// The format must consume exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string printf_text(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}
std::string ratio_text(std::optional<double> r) { return r ? printf_text("%.3g", *r) : "-"; }
// Medians are held in seconds, so 0.0123 is shown as 12.3.
std::string ms_text(const Phase& p) { return p.ok ? printf_text("%.4g", 1e3 * p.median()) : "-"; }
// A negative value means that nothing was measured and gives a dash. NaN fails the comparison with
// 0 and is let through separately, so that a broken solution stays visible in the table.
std::string sci_text(double v) { return v >= 0 || std::isnan(v) ? printf_text("%.1e", v) : "-"; }

// Decides whether a result may enter a ratio. The phase behind the metric must have succeeded, and
// fill, memory and backward error must also hold a meaningful number; an unknown metric gives
// nothing.
std::optional<double> value(const SolverResult& r, int metric) {
    switch (metric) {
        case kFactor: return r.factor.ok ? std::optional<double>(r.factor.median()) : std::nullopt;
        case kRefactor: return r.refactor.ok ? std::optional<double>(r.refactor.median()) : std::nullopt;
        case kSolve: return r.solve.ok ? std::optional<double>(r.solve.median()) : std::nullopt;
        case kFill:
            return r.factor.ok && r.nnz_lu > 0 ? std::optional<double>(static_cast<double>(r.nnz_lu)) : std::nullopt;
        // Errors below the unit roundoff 2^-53 are raised to it, so that rounding luck does not
        // dominate a ratio: 0 against 2.2e-16 counts as 1.1e-16 / 2.2e-16 = 0.5. Infinite and NaN
        // errors drop out of the ratios here.
        case kBerr:
            return r.solve.ok && r.berr >= 0 && std::isfinite(r.berr)
                       ? std::optional<double>(std::max(r.berr, kUnitRoundoff))
                       : std::nullopt;
        case kMemory:
            return r.factor.ok && r.peak_bytes > 0 ? std::optional<double>(static_cast<double>(r.peak_bytes))
                                                   : std::nullopt;
    }
    return std::nullopt;
}

// The one-word status of a result: "ok" or the first failed phase.
std::string status(const SolverResult* r) {
    // The tests follow the order in which the phases run, so an early failure hides the later ones
    // that result from it.
    if (!r) return "not run";
    if (!r->available) return "not available";
    if (!r->factor.ok) return "factorization failed";
    if (!r->solve.ok) return "solve failed";
    if (!r->refactor.ok) return "refactorization failed";
    // A negative error is finite and passes; this catches NaN and infinity, from a solve that
    // reported success but gave useless numbers.
    if (!std::isfinite(r->berr) || !std::isfinite(r->berr_refactor)) return "solution not finite";
    return "ok";
}

// Quotes a field when it holds a comma, a quote or a line break, and doubles inner quotes: a "b",
// c becomes "a ""b"", c". Other text is returned unchanged.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string pair_label(const Pair& p) { return p.a + " / " + p.b; }
// The selector is the one geometric_mean takes: 1 for real matrices, 0 for generated ones, and -1
// for both together.
const char* set_name(int which) { return which == 1 ? "real" : which == 0 ? "generated" : "all"; }

// Worst (largest) ratio over the real matrices, with the matrix it belongs to.
std::pair<double, std::string> worst(const std::vector<Row>& rows, const Pair& pair, int metric) {
    // Ratios are positive, so -1 loses to the first one found and remains when there is none;
    // callers test for it before printing.
    std::pair<double, std::string> w{-1, ""};
    for (const Row& row : rows)
        if (row.real)
            if (auto r = ratio(row, pair, metric); r && *r > w.first) w = {*r, row.name};
    return w;
}

void markdown_targets(std::ostream& o, const std::vector<Row>& rows, const std::vector<Pair>& pairs) {
    // ratio_pairs puts yb62 first in its pairs whenever it was available, so looking at the first
    // pair is enough.
    if (pairs.empty() || pairs.front().a != "yb62") {
        o << "This package's routines were not available in this run; the targets are not evaluated.\n\n";
        return;
    }
    auto verdict = [](bool met) { return met ? "met" : "**missed**"; };
    o << "On the real matrices (geometric means unless said otherwise):\n\n";
    for (const Pair& p : pairs) {
        int count = 0;
        auto line = [&](const char* what, int metric, double bound) {
            // The mean is taken in its own statement because it also fills count, which the output
            // below prints.
            auto g = geometric_mean(rows, p, metric, 1, &count);
            o << "- " << what << " against " << p.b << ": " << ratio_text(g) << " over " << count << " matrices (target <= "
              << printf_text("%.3g", bound) << ") - " << (g ? verdict(*g <= bound) : "not measured") << "\n";
        };
        line("refactorization", kRefactor, 0.5);
        // A good mean can hide a slow matrix: ratios 0.25, 0.25 and 1.2 have a mean of about 0.42,
        // which meets 0.5, while the worst of 1.2 misses the bound of 1.
        const auto w = worst(rows, p, kRefactor);
        if (w.first >= 0)
            o << "- refactorization against " << p.b << " on every matrix below 1: worst " << ratio_text(w.first)
              << " (" << w.second << ") - " << verdict(w.first < 1) << "\n";
        line("analysis + factorization", kFactor, 1.0);
        line("solve", kSolve, 1.0);
        // The fill target exists against superlu alone; write_svg draws its mark under the same
        // condition.
        if (p.b == "superlu") line("fill nnz(L+U)", kFill, 1.1);
        const auto wb = worst(rows, p, kBerr);
        if (wb.first >= 0)
            o << "- backward error against " << p.b << " on every matrix at most 10 times the peer's: worst "
              << ratio_text(wb.first) << " (" << wb.second << ") - " << verdict(wb.first <= 10) << "\n";
    }
    // Stays at -1, printed as a dash, when no real matrix was solved.
    double worst_berr = -1;
    std::string worst_name;
    int above = 0, measured = 0;
    std::vector<std::string> failed;
    for (const Row& row : rows) {
        if (!row.real) continue;
        const SolverResult* me = row.get("yb62");
        bool peer_ok = false;
        for (const Pair& p : pairs)
            if (const SolverResult* peer = row.get(p.b)) peer_ok = peer_ok || status(peer) == "ok";
        // One fully successful peer is enough to count the matrix against this package. A missing
        // yb62 result has the status "not run" and counts as a failure too.
        if (peer_ok && status(me) != "ok") failed.push_back(row.name);
        if (!me || !me->solve.ok) continue;
        ++measured;
        // Written as a negation so that a NaN error, for which the comparison is false, is counted
        // as above the limit.
        if (!(me->berr < 1e-14)) ++above;
        if (!(me->berr <= worst_berr)) {
            worst_berr = me->berr;
            worst_name = row.name;
        }
    }
    o << "- backward error of this package's solve below 1e-14: " << measured - above << " of " << measured
      << " matrices; largest " << sci_text(worst_berr) << " (" << worst_name << ")\n";
    o << "- matrices where a peer succeeded and this package did not: " << failed.size();
    // Builds the list with its brackets, such as " (a, b)" for two names, and prints nothing after
    // the number when there are none.
    for (std::size_t k = 0; k < failed.size(); ++k) o << (k ? ", " : " (") << failed[k] << (k + 1 == failed.size() ? ")" : "");
    o << "\n\n";
}

bool write_markdown(const std::string& path, const std::vector<Row>& rows, const RunInfo& info,
                    const std::vector<Pair>& pairs) {
    std::ofstream o(path);
    if (!o) return false;
    o << "# Side-by-side benchmark: YB62 against SuperLU and Eigen's SparseLU\n\n";
    if (!info.label.empty()) o << info.label << ". ";
    o << info.date << ", " << info.host << ", " << info.cpu << "; OPENBLAS_NUM_THREADS=" << info.blas_threads << "; "
      << info.mode << " run; every time is the median of at least " << info.policy.min_runs
      << " runs (more until " << printf_text("%.2g", info.policy.min_seconds) << " s are spent, at most "
      << info.policy.max_runs << ").\n\n";
    o << "Ratios are solver / peer, so below 1 means faster, sparser, more accurate or smaller. Phases: "
         "analysis + factorization (YB62AD with JOB = 1; COLAMD, sp_preorder and dgstrf; analyzePattern and "
         "factorize), refactorization with new values on the same pattern (every entry scaled by 1 + 0.02u, u "
         "uniform in [-1, 1]; YB62BD; dgstrf with SamePattern_SameRowPerm; factorize), one solve with the first "
         "factors (YB62CD with JOB = 0 and no refinement; dgstrs; solve). Fill is nnz(L+U) with the diagonal "
         "counted once; for YB62 it includes the off-diagonal blocks of the block triangular form (INFO(12)). "
         "Backward error: ||b - Ax||inf / (||A||inf ||x||inf + ||b||inf) with b = A * ones; values below the "
         "unit roundoff count as 1.1e-16 in ratios. Memory: for the peers the heap peak of the analysis + "
         "factorization; for YB62 the VALUE and INDEX lengths YB62AD reports as needed (INFO(21), INFO(19)), "
         "capped at the lengths it succeeded with, plus any heap used inside its calls. Copying input values into the solvers' arrays is not timed.\n\n";
    // Collects the problems on which the package's calls used the heap. Results with a negative
    // figure, where allocations were not counted, are left out, so the sentence below is written
    // only if some run really measured this.
    std::vector<std::string> heap_users;
    bool package_measured = false;
    for (const Row& row : rows)
        if (const SolverResult* r = row.get("yb62"); r && r->available && r->call_alloc_bytes >= 0) {
            package_measured = true;
            if (r->call_alloc_bytes > 0) heap_users.push_back(row.name);
        }
    int retried = 0, most = 0;
    std::string most_name;
    for (const Row& row : rows)
        if (const SolverResult* r = row.get("yb62"); r && r->available && r->retries_factor > 0) {
            ++retried;
            // The strict comparison keeps the first matrix that reached the highest number of
            // retries.
            if (r->retries_factor > most) {
                most = r->retries_factor;
                most_name = row.name;
            }
        }
    if (retried > 0)
        o << "Workspace growth: starting from the plug-in's sizes (5 NE reals, 2N + 1 + 6 NE integers) and "
             "growing to the reported need plus NE, YB62AD was repeated on "
          << retried << " problems, at most " << most << " times (" << most_name
          << "); the timed runs use the final lengths.\n\n";
    if (package_measured) {
        o << "Heap allocated inside YB62's calls: ";
        if (heap_users.empty()) o << "none, on every problem.";
        for (std::size_t k = 0; k < heap_users.size(); ++k) o << (k ? ", " : "on ") << heap_users[k];
        o << "\n\n";
    }

    o << "## Geometric means\n\n| matrices | ratio | factorization | refactorization | solve | fill | backward error | "
         "memory |\n|---|---|---|---|---|---|---|---|\n";
    // Real matrices come first, then generated ones, then both together, with one table line per
    // solver pair.
    for (int which : {1, 0, -1})
        for (const Pair& p : pairs) {
            o << "| " << set_name(which) << " | " << pair_label(p);
            for (int m = 0; m < kMetricCount; ++m) {
                // Set again for each cell. The number in brackets can differ between metrics of
                // the same pair, because a matrix counts only where both solvers have a figure.
                int count = 0;
                auto g = geometric_mean(rows, p, m, which, &count);
                o << " | " << ratio_text(g) << (g ? " (" + std::to_string(count) + ")" : "");
            }
            o << " |\n";
        }
    o << "\nIn brackets: the number of matrices where both solvers completed the phase.\n\n## Targets\n\n";
    markdown_targets(o, rows, pairs);

    o << "## Ratios per matrix\n\n| matrix | n | nnz |";
    for (const Pair& p : pairs)
        for (int m = 0; m < kMetricCount; ++m) o << " " << metric_key(m) << " " << p.b << " |";
    o << "\n|---|---:|---:|";
    // Must give as many separators as the heading has ratio columns, or the table breaks: two
    // pairs with six metrics need twelve.
    for (std::size_t k = 0; k < pairs.size() * kMetricCount; ++k) o << "---:|";
    o << "\n";
    for (const Row& row : rows) {
        o << "| " << row.name << " | " << row.n << " | " << row.nnz << " |";
        for (const Pair& p : pairs)
            for (int m = 0; m < kMetricCount; ++m) o << " " << ratio_text(ratio(row, p, m)) << " |";
        o << "\n";
    }
    if (!pairs.empty()) o << "\nColumns name the divisor: " << pairs.front().a << " / the solver named.\n";

    o << "\n## Measured figures\n\n| matrix | solver | factorization ms | refactorization ms | solve ms | nnz(L+U) | "
         "backward error | after refactorization | memory MB | status |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const Row& row : rows) {
        // A problem that failed to load gets a single line in place of its solvers' lines; the
        // reason follows under the remarks.
        if (!row.load_error.empty()) {
            o << "| " << row.name << " | - | | | | | | | | could not be read |\n";
            continue;
        }
        for (const char* s : kSolvers) {
            const SolverResult* r = row.get(s);
            // Unavailable solvers get no line here.
            if (!r || !r->available) continue;
            o << "| " << row.name << " | " << s << " | " << ms_text(r->factor) << " | " << ms_text(r->refactor) << " | "
              << ms_text(r->solve) << " | " << (r->nnz_lu >= 0 ? std::to_string(r->nnz_lu) : "-") << " | "
              << sci_text(r->berr) << " | " << sci_text(r->berr_refactor) << " | "
              << (r->peak_bytes > 0 ? printf_text("%.3g", static_cast<double>(r->peak_bytes) / 1048576.0) : "-")
              << " | " << status(r) << " |\n";
        }
    }
    o << "\n## Failures and remarks\n\n";
    bool any = false;
    for (const Row& row : rows) {
        if (!row.load_error.empty()) {
            o << "- " << row.name << ": " << row.load_error << "\n";
            any = true;
        }
        // Notes of unavailable solvers are skipped, since the same reason would be repeated for
        // each problem.
        for (const auto& [name, r] : row.results)
            if (!r.note.empty() && r.available) {
                o << "- " << row.name << ", " << name << ": " << r.note << "\n";
                any = true;
            }
    }
    // Gives the reason why yb62 was unavailable once, from the first row that has it.
    for (const Row& row : rows) {
        const SolverResult* r = row.get("yb62");
        if (r && !r->available) {
            o << "- yb62 not available: " << r->note << "\n";
            any = true;
            break;
        }
    }
    if (!any) o << "None.\n";
    // The stream remembers a failed write, so one test at the end covers the output made so far.
    return static_cast<bool>(o);
}

// The heading, the lines for problems and the summary lines must keep the same columns. There are
// 4 leading fields, 15 for yb62, 9 for each of the other two solvers, and then one ratio per pair
// and metric, so a new column has to be added in several places below.
bool write_csv(const std::string& path, const std::vector<Row>& rows, const std::vector<Pair>& pairs) {
    std::ofstream o(path);
    if (!o) return false;
    o << "matrix,family,n,nnz";
    for (const char* s : kSolvers) {
        const std::string p = std::string(s) + "_";
        o << "," << p << "status," << p << "factor_s," << p << "refactor_s," << p << "solve_s," << p << "runs," << p
          << "nnz_lu," << p << "berr," << p << "berr_refactor," << p << "peak_bytes";
        // These six extra fields raise yb62 from 9 columns to 15.
        if (std::string(s) == "yb62")
            o << "," << p << "array_bytes," << p << "call_alloc_bytes," << p << "retries_factor," << p
              << "retries_refactor," << p << "flops," << p << "blocks";
    }
    for (const Pair& p : pairs)
        for (int m = 0; m < kMetricCount; ++m) o << ",ratio_" << metric_key(m) << "_" << p.a << "_" << p.b;
    o << "\n";
    // Six significant digits: 0.0123456789 becomes 0.0123457.
    auto num = [](double v) { return printf_text("%.6g", v); };
    for (const Row& row : rows) {
        o << csv_field(row.name) << "," << row.family << "," << row.n << "," << row.nnz;
        for (const char* s : kSolvers) {
            const SolverResult* r = row.get(s);
            if (!r) {
                // Each field is written with its comma in front, so 15 or 9 commas stand for
                // exactly that many empty fields and keep the ratio columns aligned.
                o << (std::string(s) == "yb62" ? std::string(15, ',') : std::string(9, ','));
                continue;
            }
            std::string st = status(r);
            // The note joins the status only on failure; a remark on a successful result stays out
            // of the CSV, so that "ok" can be matched exactly.
            if (st != "ok" && !r->note.empty()) st += ": " + r->note;
            // A load error takes the place of the solver's status. The runs column counts the
            // timings of the factorization, and figures of failed phases are left empty rather
            // than zero.
            o << "," << csv_field(row.load_error.empty() ? st : row.load_error) << ","
              << (r->factor.ok ? num(r->factor.median()) : "") << "," << (r->refactor.ok ? num(r->refactor.median()) : "")
              << "," << (r->solve.ok ? num(r->solve.median()) : "") << "," << r->factor.seconds.size() << ","
              << (r->nnz_lu >= 0 ? std::to_string(r->nnz_lu) : "") << "," << (r->berr >= 0 ? num(r->berr) : "") << ","
              << (r->berr_refactor >= 0 ? num(r->berr_refactor) : "") << ","
              << (r->peak_bytes >= 0 ? std::to_string(r->peak_bytes) : "");
            if (std::string(s) == "yb62")
                o << "," << (r->array_bytes >= 0 ? std::to_string(r->array_bytes) : "") << ","
                  << (r->call_alloc_bytes >= 0 ? std::to_string(r->call_alloc_bytes) : "") << "," << r->retries_factor
                  << "," << r->retries_refactor << "," << (r->flops >= 0 ? num(r->flops) : "") << ","
                  << (r->blocks >= 0 ? std::to_string(r->blocks) : "");
        }
        // Loops over pairs and metrics in the same order as the heading.
        for (const Pair& p : pairs)
            for (int m = 0; m < kMetricCount; ++m) {
                auto q = ratio(row, p, m);
                o << "," << (q ? num(*q) : "");
            }
        o << "\n";
    }
    for (int which : {1, 0, -1}) {
        o << "geomean_" << set_name(which) << ",,,";
        // Skips the solver columns: 15 + 9 + 9 = 33 empty fields after the empty family, n and
        // nnz, so that the means stand under their ratio columns.
        o << std::string(15 + 9 + 9, ',');
        for (const Pair& p : pairs)
            for (int m = 0; m < kMetricCount; ++m) {
                auto g = geometric_mean(rows, p, m, which);
                o << "," << (g ? num(*g) : "");
            }
        o << "\n";
    }
    return static_cast<bool>(o);
}

// The chart: one panel per ratio pair; for every metric a strip of points
// (one per problem, real ones blue, generated ones orange) on a logarithmic
// axis from 1/100 to 100, the geometric means as bars, the targets as red marks.
bool write_svg(const std::string& path, const std::vector<Row>& rows, const std::vector<Pair>& pairs,
               const RunInfo& info) {
    std::ofstream o(path);
    if (!o) return false;
    const int panel_w = 560, left = 60, top = 80, plot_w = 480, plot_h = 300;
    // At least one panel is counted, which leaves room for the message shown when there are no
    // pairs.
    const int panels = std::max<int>(1, static_cast<int>(pairs.size()));
    // Every point carries its problem's number; the key below names them.
    const int key_columns = 6, key_rows = (static_cast<int>(rows.size()) + key_columns - 1) / key_columns;
    // One panel alone would need 580 units, less than the legend and the six key columns take,
    // hence the minimum of 1000. Thirteen problems need three key rows, which gives a height of 80
    // + 300 + 120 + 48 = 548.
    const int width = std::max(panels * panel_w + 20, 1000), height = top + plot_h + 120 + 16 * key_rows;
    const double lo = -2, hi = 2;  // log10 range
    // Maps a ratio to a height on the logarithmic axis, larger ratios higher up: 1 gives 80 + 300
    // * 2 / 4 = 230 and 0.1 gives 305. The ratio must be positive, which ratio() ensures; values
    // beyond the axis are held at its edge.
    auto y_of = [&](double r) {
        const double l = std::clamp(std::log10(r), lo, hi);
        return top + plot_h * (hi - l) / (hi - lo);
    };
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"20\" y=\"24\" font-size=\"16\">Ratio per problem, " << info.mode << " run of " << info.date
      << "</text>\n<text x=\"20\" y=\"42\">Below 1 the first solver is faster, sparser, more accurate or smaller; "
         "logarithmic axis.</text>\n";
    if (pairs.empty())
        o << "<text x=\"20\" y=\"100\">No ratios: fewer than two solvers completed.</text>\n";
    for (std::size_t pi = 0; pi < pairs.size(); ++pi) {
        const Pair& p = pairs[pi];
        // The left edge of the plot area in this panel: 70 for the first and 630 for the second.
        const int x0 = static_cast<int>(pi) * panel_w + 10 + left;
        o << "<g>\n<text x=\"" << x0 + plot_w / 2 << "\" y=\"" << top - 10 << "\" text-anchor=\"middle\" font-size=\"14\">"
          << pair_label(p) << "</text>\n";
        // One grid line per power of ten, labelled from 1/100 to 100. The line at 1, where both
        // solvers are equal, is darker.
        for (int d = -2; d <= 2; ++d) {
            const double y = y_of(std::pow(10.0, d));
            o << "<line x1=\"" << x0 << "\" x2=\"" << x0 + plot_w << "\" y1=\"" << y << "\" y2=\"" << y
              << "\" stroke=\"" << (d == 0 ? "#444" : "#ddd") << "\"/>\n<text x=\"" << x0 - 6 << "\" y=\"" << y + 4
              << "\" text-anchor=\"end\">" << (d < 0 ? "1/" + std::to_string(static_cast<int>(std::pow(10, -d)))
                                                     : std::to_string(static_cast<int>(std::pow(10, d))))
              << "</text>\n";
        }
        o << "<rect x=\"" << x0 << "\" y=\"" << top << "\" width=\"" << plot_w << "\" height=\"" << plot_h
          << "\" fill=\"none\" stroke=\"#888\"/>\n";
        const double col_w = static_cast<double>(plot_w) / static_cast<int>(kMetricCount);
        for (int m = 0; m < kMetricCount; ++m) {
            const double cx = x0 + col_w * (m + 0.5);
            o << "<text x=\"" << cx << "\" y=\"" << top + plot_h + 18 << "\" text-anchor=\"middle\">" << metric_key(m)
              << "</text>\n";
            // Counts rows even when they have no ratio for this metric, because the number beside
            // a point must match the row's position in the key.
            int k = 0;
            for (const Row& row : rows) {
                ++k;
                auto r = ratio(row, p, m);
                if (!r) continue;
                // Spreads the points sideways by up to 0.3 of a column so that equal ratios do not
                // cover each other. Stepping by the golden ratio's fraction keeps neighbouring
                // numbers apart, and a problem has the same offset in every strip; in a column 80
                // wide, problem 1 moves right by about 5.7.
                const double jitter = col_w * 0.3 * (std::fmod(k * 0.6180339887, 1.0) - 0.5) * 2;
                const double y = y_of(*r);
                const char* colour = row.real ? "#1f77b4" : "#ff7f0e";
                // Taken again without the clamp, since y no longer shows whether the ratio was
                // beyond the axis.
                const double l = std::log10(*r);
                if (l > hi || l < lo) {
                    // SVG heights grow downwards, so a smaller y points the triangle up. A ratio
                    // of 250 has a logarithm of about 2.4 and sits at the top edge, 80, with its
                    // tip at 75.
                    const double tip = l > hi ? y - 5 : y + 5;
                    o << "<path d=\"M" << cx + jitter - 4 << "," << y << " L" << cx + jitter + 4 << "," << y << " L"
                      << cx + jitter << "," << tip << " Z\" fill=\"" << colour << "\"><title>" << row.name << ": "
                      << ratio_text(r) << "</title></path>\n";
                    o << "<text x=\"" << cx + jitter + 5 << "\" y=\"" << y + 3 << "\" font-size=\"8\" fill=\"" << colour
                      << "\">" << k << "</text>\n";
                } else {
                    o << "<circle cx=\"" << cx + jitter << "\" cy=\"" << y << "\" r=\"3\" fill=\"" << colour
                      << "\" fill-opacity=\"0.7\"><title>" << row.name << ": " << ratio_text(r) << "</title></circle>\n";
                    o << "<text x=\"" << cx + jitter + 4 << "\" y=\"" << y + 3 << "\" font-size=\"8\" fill=\"" << colour
                      << "\">" << k << "</text>\n";
                }
            }
            // Drawn after the points so that the bars lie on top of them. The mean over both sets
            // together is left to the tables.
            for (int which : {1, 0}) {
                auto g = geometric_mean(rows, p, m, which);
                if (!g) continue;
                const double y = y_of(*g);
                o << "<line x1=\"" << cx - col_w * 0.4 << "\" x2=\"" << cx + col_w * 0.4 << "\" y1=\"" << y << "\" y2=\""
                  << y << "\" stroke=\"" << (which ? "#000" : "#999") << "\" stroke-width=\"3\"><title>geometric mean ("
                  << set_name(which) << "): " << ratio_text(g) << "</title></line>\n";
            }
            // These bounds repeat the ones in markdown_targets, so a changed target must be
            // changed in both places. Memory has no target and keeps -1, which draws nothing. The
            // mark at 10 for the backward error is a limit for single matrices, not for the mean
            // bar.
            double target = -1;
            if (p.a == "yb62") {
                if (m == kRefactor) target = 0.5;
                if (m == kFactor || m == kSolve) target = 1.0;
                if (m == kFill && p.b == "superlu") target = 1.1;
                if (m == kBerr) target = 10;
            }
            if (target > 0) {
                // A target of 0.5 lies at about 252.6, a little below the line for 1.
                const double y = y_of(target);
                o << "<line x1=\"" << cx - col_w * 0.45 << "\" x2=\"" << cx + col_w * 0.45 << "\" y1=\"" << y << "\" y2=\""
                  << y << "\" stroke=\"#d62728\" stroke-dasharray=\"4,3\"/>\n";
            }
        }
        o << "</g>\n";
    }
    // The baseline of the legend, 430 with the sizes above; the key is placed relative to it.
    const int ly = top + plot_h + 50;
    o << "<circle cx=\"30\" cy=\"" << ly << "\" r=\"4\" fill=\"#1f77b4\"/><text x=\"40\" y=\"" << ly + 4
      << "\">real matrix</text>\n<circle cx=\"140\" cy=\"" << ly << "\" r=\"4\" fill=\"#ff7f0e\"/><text x=\"150\" y=\""
      << ly + 4 << "\">generated</text>\n<line x1=\"250\" x2=\"275\" y1=\"" << ly << "\" y2=\"" << ly
      << "\" stroke=\"#000\" stroke-width=\"3\"/><text x=\"282\" y=\"" << ly + 4
      << "\">geometric mean, real</text>\n<line x1=\"430\" x2=\"455\" y1=\"" << ly << "\" y2=\"" << ly
      << "\" stroke=\"#999\" stroke-width=\"3\"/><text x=\"462\" y=\"" << ly + 4
      << "\">geometric mean, generated</text>\n<line x1=\"640\" x2=\"665\" y1=\"" << ly << "\" y2=\"" << ly
      << "\" stroke=\"#d62728\" stroke-dasharray=\"4,3\"/><text x=\"672\" y=\"" << ly + 4
      << "\">target</text>\n<text x=\"30\" y=\"" << ly + 24
      << "\">Triangles: beyond the axis. The number beside a point is its problem:</text>\n";
    // Fills the key row by row with six names each. Index 7 goes to the second column of the
    // second row, at x 190 and y 490, and shows the number 8, in step with the numbers beside the
    // points.
    for (std::size_t k = 0; k < rows.size(); ++k)
        o << "<text x=\"" << 30 + 160 * static_cast<int>(k % key_columns) << "\" y=\""
          << ly + 44 + 16 * static_cast<int>(k / key_columns) << "\" fill=\"" << (rows[k].real ? "#1f77b4" : "#ff7f0e")
          << "\">" << k + 1 << " " << rows[k].name << "</text>\n";
    o << "</svg>\n";
    return static_cast<bool>(o);
}

}  // namespace

// The pointer leads into this row's own results and is valid as long as that entry exists. Null
// means that the solver has no result here, which status() reports as "not run".
const SolverResult* Row::get(const std::string& solver) const {
    auto it = results.find(solver);
    return it == results.end() ? nullptr : &it->second;
}

const char* metric_name(int metric) {
    static const char* const names[] = {"factorization", "refactorization", "solve", "fill", "backward error",
                                        "memory"};
    return metric >= 0 && metric < kMetricCount ? names[metric] : "?";
}

const char* metric_key(int metric) {
    // The entries must stand in the order of the metric constants, like the names above. They
    // become parts of CSV column names, so changing one changes the table's heading.
    static const char* const keys[] = {"factor", "refactor", "solve", "fill", "berr", "memory"};
    return metric >= 0 && metric < kMetricCount ? keys[metric] : "?";
}

// A solver takes part as soon as one row shows it as available; failures on single problems do not
// remove it, they just yield no ratio.
std::vector<Pair> ratio_pairs(const std::vector<Row>& rows) {
    bool have[3] = {false, false, false};
    for (const Row& row : rows)
        for (int s = 0; s < 3; ++s)
            if (const SolverResult* r = row.get(kSolvers[s]); r && r->available) have[s] = true;
    std::vector<Pair> pairs;
    if (have[0]) {
        if (have[1]) pairs.push_back({"yb62", "superlu"});
        if (have[2]) pairs.push_back({"yb62", "eigen"});
    } else if (have[1] && have[2]) {
        // The peers are compared with each other only when yb62 is absent. With fewer than two
        // solvers the list stays empty, a case the writers handle.
        pairs.push_back({"eigen", "superlu"});
    }
    return pairs;
}

std::optional<double> ratio(const Row& row, const Pair& pair, int metric) {
    const SolverResult* a = row.get(pair.a);
    const SolverResult* b = row.get(pair.b);
    if (!a || !b || !a->available || !b->available) return std::nullopt;
    auto va = value(*a, metric), vb = value(*b, metric);
    // Zero and negative figures are refused, because the quotient is later passed to a logarithm
    // and the divisor must not be zero. A phase whose median is 0 therefore has no ratio.
    if (!va || !vb || *vb <= 0 || *va <= 0) return std::nullopt;
    return *va / *vb;
}

std::optional<double> geometric_mean(const std::vector<Row>& rows, const Pair& pair, int metric, int which, int* count) {
    double sum = 0;
    int k = 0;
    for (const Row& row : rows) {
        // A negative selector switches the filter off and takes in both real and generated
        // matrices.
        if (which >= 0 && row.real != (which == 1)) continue;
        if (auto r = ratio(row, pair, metric)) {
            // Summing logarithms avoids the overflow or underflow a long product could reach, and
            // treats gains and losses alike: 0.5 and 2 add up to 0 and give a mean of 1.
            sum += std::log(*r);
            ++k;
        }
    }
    // Written before the early return, so the caller reads 0 when there is no mean.
    if (count) *count = k;
    if (k == 0) return std::nullopt;
    return std::exp(sum / k);
}

bool write_reports(const std::string& dir, const std::vector<Row>& rows, const RunInfo& info, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // This form reports through ec instead of throwing. A directory that could not be made shows
    // up when the first file fails to open.
    fs::create_directories(dir, ec);
    const std::vector<Pair> pairs = ratio_pairs(rows);
    const fs::path d(dir);
    // The chain stops at the first writer that fails, and reports written before it stay on disk.
    if (!write_markdown((d / "latest.md").string(), rows, info, pairs)) error = "cannot write latest.md in " + dir;
    else if (!write_csv((d / "latest.csv").string(), rows, pairs)) error = "cannot write latest.csv in " + dir;
    else if (!write_svg((d / "latest.svg").string(), rows, pairs, info)) error = "cannot write latest.svg in " + dir;
    // Success is read from the message itself, so the caller must pass in an empty string; old
    // text in it would turn a good run into a failure.
    return error.empty();
}

}  // namespace bench
