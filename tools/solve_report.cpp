// Summary and JSON output of yb62-solve: see solve_report.h.
#include "tools/solve_report.h"

#include <cinttypes>
#include <cmath>
#include <string>

namespace yb62::solve {
namespace {

// A number for the summary: "-" when not measured.
std::string num(double v, const char* format = "%.3g") {
    // Besides NaN, the value behind kUnknown, this turns both infinities into "-", so no "nan" or
    // "inf" comes out of this helper. With the default format 0.000123456 gives "0.000123".
    if (!std::isfinite(v)) return "-";
    char text[64];
    // The format comes from the caller and must consume exactly one double. Output beyond 63
    // characters is cut off, not written past the buffer.
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Times under 0.01 s switch to two significant digits, because three decimals would flatten them:
// 0.00042 prints as "0.00042 s" instead of "0.000 s". From 0.01 upwards the form is fixed, so
// 12.3456 gives "12.346 s".
std::string seconds(double v) {
    if (!std::isfinite(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, v < 0.01 ? "%.2g s" : "%.3f s", v);
    return text;
}

// Decimal megabytes, 10^6 bytes and not 2^20: 20,000,000 bytes read "20.0 MB".
std::string megabytes(double bytes) {
    if (!std::isfinite(bytes)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// The singular is chosen for exactly 1, so zero takes the plural word: "1 call", "0 calls", "3
// calls".
std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// At most `limit` numbers, then how many more.
std::string number_list(const std::vector<int>& v, std::size_t limit) {
    std::string s;
    // The space goes before each number except the first, so the text neither starts nor ends with
    // one. With 25 numbers and a limit of 20, the loop stops after the twentieth and the next
    // statement adds " ... (5 more)".
    for (std::size_t k = 0; k < v.size() && k < limit; ++k) s += (k ? " " : "") + std::to_string(v[k]);
    if (v.size() > limit) s += " ... (" + std::to_string(v.size() - limit) + " more)";
    return s.empty() ? "none" : s;
}

// A JSON string literal.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Taking each byte as unsigned matters for the test against 0x20 below: where char is signed,
    // bytes from 0x80 up would be negative and would be escaped as control characters.
    for (unsigned char ch : s) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (ch < 0x20) {
                    // The escape takes six characters and the terminating zero a seventh, so eight
                    // bytes are enough.
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", ch);
                    out += esc;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

// A JSON number: null when not finite (JSON has no NaN).
std::string jnum(double v) {
    if (!std::isfinite(v)) return "null";
    char text[64];
    // Seventeen significant digits let a reader recover exactly the same double; the price is
    // longer text, such as 0.10000000000000001 for 0.1.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Builds the whole array as text on one line, ready for JsonObject::raw. An empty vector gives
// "[]", not null.
std::string jlist(const std::vector<int>& v) {
    std::string s = "[";
    for (std::size_t k = 0; k < v.size(); ++k) s += (k ? ", " : "") + std::to_string(v[k]);
    return s + "]";
}

// Writes "key": value pairs with commas between them.
class JsonObject {
public:
    // The opening brace is written on construction, so a nested object must be created right after
    // the parent's key() call, and the parent must not write again until the child is closed. All
    // of them share one stream and nothing is buffered here to reorder the pieces.
    JsonObject(std::FILE* out, int indent) : out_(out), indent_(indent) { std::fputs("{", out_); }
    // The value goes out as it stands, without quoting or checking, so it must already be valid
    // JSON. The typed methods below all convert their argument and then end here.
    void raw(const char* key, const std::string& value) {
        // The comma is written before a member rather than after it, so the last member needs no
        // special treatment. The "%*s" with an empty string pads to indent_ + 2 columns.
        std::fprintf(out_, "%s\n%*s%s: %s", first_ ? "" : ",", indent_ + 2, "", quoted(key).c_str(), value.c_str());
        first_ = false;
    }
    void text(const char* key, const std::string& v) { raw(key, quoted(v)); }
    // An empty string stands for "no value" here; use text() where an empty string should stay
    // visible as "".
    void text_or_null(const char* key, const std::string& v) { raw(key, v.empty() ? "null" : quoted(v)); }
    // A figure left at kUnknown becomes null through jnum, so callers need not test for it first.
    void number(const char* key, double v) { raw(key, jnum(v)); }
    void integer(const char* key, long long v) { raw(key, std::to_string(v)); }
    void boolean(const char* key, bool v) { raw(key, v ? "true" : "false"); }
    void null(const char* key) { raw(key, "null"); }
    // Starts a nested value: the caller writes it right after.
    void key(const char* key) {
        // Same separator and padding as raw(), but it stops after the colon. Clearing first_ here
        // already counts the coming value as a member, so the next key gets its comma.
        std::fprintf(out_, "%s\n%*s%s: ", first_ ? "" : ",", indent_ + 2, "", quoted(key).c_str());
        first_ = false;
    }
    // There is no destructor that does this, so each object needs one explicit call. No newline
    // follows the brace, because a parent may still have to put a comma there.
    void close() { std::fprintf(out_, "\n%*s}", indent_, ""); }

private:
    // Borrowed from the caller; this class never closes it.
    std::FILE* out_;
    // The column of this object's closing brace; its members stand two columns further in.
    int indent_;
    bool first_ = true;
};

// Any name other than "plugin", an empty one included, gets the package title.
const char* path_title(const std::string& name) {
    return name == "plugin" ? "plug-in Factorize/Solve" : "package routines YB62AD/BD/CD";
}

// The lines of one path that a comparison shows for both.
void path_lines(std::FILE* out, const SolveFigures& f, const PathFigures& p, const char* indent) {
    const double ne = static_cast<double>(f.entries);
    // Workspace: one line for all the growth of the first factorization.
    if (!p.ran) {
        // A path that did not run loses just its workspace text here. The lines below are still
        // printed, with "-" for each unmeasured time and error.
        std::fprintf(out, "%sWorkspace       -\n", indent);
    } else {
        std::string line = plural(p.first_calls, "call", "calls") + " for the first factorization";
        // The first call is the regular one, so the calls beyond it are counted as enlargements: 3
        // calls read "3 calls for the first factorization (2 to enlarge the workspace)".
        if (p.first_calls > 1) line += " (" + std::to_string(p.first_calls - 1) + " to enlarge the workspace)";
        if (p.refactor_extra_calls > 0)
            line += ", " + std::to_string(p.refactor_extra_calls) + " more in the refactorizations";
        // The size counts 4 bytes for each LINDEX element and 8 for each LVALUE element. With
        // 1,000,000 and 2,000,000 elements that is 4 + 16 million bytes, shown as "20.0 MB".
        if (p.lengths_known)
            line += "; LINDEX " + std::to_string(p.lindex) + ", LVALUE " + std::to_string(p.lvalue) + " (" +
                    megabytes(4.0 * static_cast<double>(p.lindex) + 8.0 * static_cast<double>(p.lvalue)) + ")";
        // The hint needs a known factor and at least one repeated call, either in the first
        // factorization or in a later one; otherwise there is nothing to save. A factor of exactly
        // 100 is still offered as an option setting, while anything above is reported as out of
        // range.
        if (std::isfinite(p.one_call_factor) && (p.first_calls > 1 || p.refactor_extra_calls > 0))
            line += p.one_call_factor <= 100.0
                        ? "; --option InitialFactor=" + num(p.one_call_factor, "%g") + " makes it one call"
                        : "; one call needs InitialFactor " + num(p.one_call_factor, "%g") +
                              ", beyond its range (100)";
        std::fprintf(out, "%sWorkspace       %s\n", indent, line.c_str());
    }
    (void)ne;
    std::string times = "analysis " + seconds(p.analysis_final);
    if (std::isfinite(p.analysis_reruns) && p.analysis_reruns > 0) times += " + reruns " + seconds(p.analysis_reruns);
    // The test also protects the division: no refactorization done means no mean. A total of 0.6 s
    // over 3 gives "refactorization 0.200 s each (3)".
    if (p.refactor_done > 0) {
        times += ", refactorization " + seconds(p.refactor_total / p.refactor_done) + " each (" +
                 std::to_string(p.refactor_done) + ")";
        if (p.refactor_reruns > 0) times += " + reruns " + seconds(p.refactor_reruns);
    }
    // Both the first solve and the mean are shown, and the mean includes that first solve. At
    // least one solve is needed, or the division would be by zero.
    if (p.solves > 0)
        times += ", solve " + seconds(p.first_solve) + " (mean of " + std::to_string(p.solves) + ": " +
                 seconds(p.solve_total / p.solves) + ")";
    std::fprintf(out, "%sTimes           read %s, %s\n", indent, seconds(f.read_seconds).c_str(), times.c_str());
    std::fprintf(out, "%sBackward error  A x = b: %s", indent, num(p.backward_error, "%.2e").c_str());
    // This depends on the request and not on the result, so a requested transposed solve that was
    // never reached still shows up, as "-".
    if (f.transpose) std::fprintf(out, "; A' x = b: %s", num(p.backward_error_transpose, "%.2e").c_str());
    if (f.refactor_requested > 0)
        std::fprintf(out, "; largest after refactorizations: %s", num(p.refactor_backward_error, "%.2e").c_str());
    std::fprintf(out, "   (||b-Ax||/(||A|| ||x||+||b||), inf-norms)\n");
    std::fprintf(out, "%sCounters        analyses %d, factorizations %d, package calls %d, solves %d", indent,
                 p.statistics.analyses, p.statistics.factorizations, p.statistics.package_calls,
                 p.statistics.solves);
    // These two counters belong to the package path, so the plug-in's line ends after the solves.
    if (p.name == "package")
        std::fprintf(out, ", stale-pivot re-analyses %d, failed refactorizations %d", p.stale_reanalyses,
                     p.fallbacks);
    std::fputc('\n', out);
}

std::string rank_text(const SolveFigures& f, const PathFigures& p) {
    // The rank starts at -1, so the flag has to be tested first; otherwise a run without a rank
    // would read as "-1 of n" and look rank deficient.
    if (!p.rank_known) return "-";
    std::string s = std::to_string(p.rank) + " of " + std::to_string(f.order);
    if (p.rank < f.order) s += " (estimated by the factorization)";
    return s;
}

}  // namespace

void print_summary(std::FILE* out, const SolveFigures& f) {
    const PathFigures& p = f.primary;
    // Quiet mode ends in this block: the result line comes out in all cases, preceded by the
    // accuracy and singularity lines when they apply.
    if (f.quiet) {
        // Only what needs attention.
        if (f.accuracy_warning)
            std::fprintf(out, "Accuracy        WARNING: backward error %s above %s (%s)\n",
                         num(p.worst_backward_error, "%.2e").c_str(), num(f.accuracy_threshold, "%.0e").c_str(),
                         p.worst_where.c_str());
        // matching_known guards the comparison, since an unset structural rank is -1 and would be
        // below any order.
        if (f.matching_known && f.structural_rank < f.order)
            std::fprintf(out, "Singularity     structurally singular: %zu unmatched rows, %zu unmatched columns\n",
                         f.unmatched_rows.size(), f.unmatched_cols.size());
        // The temporary string behind c_str() lives until the end of this full statement, so the
        // pointer is valid during the call. Storing it in a variable first would leave it
        // dangling.
        std::fprintf(out, "Result          %s\n", f.failure.empty() ? "success" : ("failed: " + f.failure).c_str());
        return;
    }
    std::fprintf(out, "yb62-solve      %s\n", kToolVersion);
    if (f.matrix_read) {
        std::fprintf(out, "Matrix          %s%s\n", f.source.c_str(), f.generated ? " (generated)" : "");
        std::fprintf(out, "                order %d, %" PRId64 " entries", f.order, f.entries);
        if (f.duplicates_summed > 0) std::fprintf(out, " (%" PRId64 " duplicates summed)", f.duplicates_summed);
        std::fprintf(out, "; right-hand side %s\n", f.rhs.c_str());
    } else {
        std::fprintf(out, "Matrix          %s (not read)\n", f.source.c_str());
    }
    // Comparison mode has its own wording. Otherwise the path's name decides, with the requested
    // mode standing in while that name is still empty.
    std::fprintf(out, "Path            %s", f.mode == "compare" ? "package routines, compared with the plug-in"
                                                                 : path_title(p.name.empty() ? f.mode : p.name));
    std::fprintf(out, "; plug-in %s version %s\n", f.plugin_identifier.empty() ? "-" : f.plugin_identifier.c_str(),
                 f.plugin_version.empty() ? "-" : f.plugin_version.c_str());
    // The label is padded to 15 columns, one fewer than the others, because each option and the
    // word "defaults" bring their own leading space.
    std::fprintf(out, "Options        ");
    if (f.options_set.empty()) std::fprintf(out, " defaults");
    for (const std::string& s : f.options_set) std::fprintf(out, " %s", s.c_str());
    std::fputc('\n', out);
    if (f.threads_known) {
        std::fprintf(out, "Threads         BLAS %d (%s, %s", f.threads.threads, f.threads.library.c_str(),
                     f.threads.source.c_str());
        // A second count appears just when the refactorizations use a different number of threads
        // from the one already printed.
        if (f.threads.later != f.threads.threads) std::fprintf(out, "; %d for the refactorizations", f.threads.later);
        std::fprintf(out, ")%s\n", f.threads.settable ? "" : "; --threads has no effect on this BLAS");
    } else {
        std::fprintf(out, "Threads         -\n");
    }

    const StructureFigures& s = f.structure;
    if (s.known) {
        std::fprintf(out, "Structure       %s, %s, largest block %d%s\n",
                     plural(s.blocks, "diagonal block", "diagonal blocks").c_str(),
                     plural(s.singletons, "singleton", "singletons").c_str(), s.largest_block,
                     s.transposed ? " (of A', UseTranspose)" : "");
        // How many times larger the factors are than the matrix: 12,000 factor entries for 4,000
        // matrix entries print as "3.00 x". A matrix without entries gives 0.00 instead of a
        // division by zero.
        const double ratio = f.entries > 0 ? static_cast<double>(s.lu_entries) / static_cast<double>(f.entries) : 0.0;
        std::fprintf(out,
                     "Fill            nnz(L+U) %" PRId64 " = %.2f x nnz(A): L %" PRId64 ", U %" PRId64
                     ", diagonal %d, off-diagonal part %" PRId64 "; %s\n",
                     s.lu_entries, ratio, s.l_entries, s.u_entries, f.order, s.entries_off_diagonal,
                     plural(s.fronts, "front", "fronts").c_str());
    } else {
        // Distinguishes a figure that a plug-in run does not provide from one that simply was not
        // reached, which reads "-".
        const char* why = p.name == "plugin" && f.mode != "compare" ? "not known on the plug-in path" : "-";
        std::fprintf(out, "Structure       %s\n", why);
        std::fprintf(out, "Fill            %s\n", why);
    }
    std::fprintf(out, "Flops           %s\n", num(p.flops, "%.4g").c_str());
    std::fprintf(out, "Rank            %s\n", rank_text(f, p).c_str());
    // Three cases follow: a structural rank below the order, a matching that covers every row, and
    // no matching computed at all.
    if (f.matching_known && f.structural_rank < f.order) {
        std::fprintf(out, "Singularity     structurally singular: structural rank %d of %d\n", f.structural_rank,
                     f.order);
        // Long lists are cut after 20 numbers to keep the summary readable; print_json writes them
        // in full.
        std::fprintf(out, "                unmatched rows (equations): %s\n", number_list(f.unmatched_rows, 20).c_str());
        std::fprintf(out, "                unmatched columns (variables): %s\n",
                     number_list(f.unmatched_cols, 20).c_str());
    } else if (f.matching_known) {
        // A full matching says nothing about the values, so the numerical rank can still be lower.
        // The 2 x 2 matrix with four ones has a full matching but rank 1, and with a known rank it
        // gets the "numerically singular" ending.
        std::fprintf(out, "Singularity     structurally nonsingular (a maximum matching covers every row)%s\n",
                     p.rank_known && p.rank < f.order ? "; numerically singular" : "");
    } else {
        std::fprintf(out, "Singularity     %s\n", p.factorized ? "none" : "-");
    }
    path_lines(out, f, p, "");
    // Zero allowed steps is tested first, so "off" wins even if a step count is known. When steps
    // are allowed but the path cannot tell how many it took, only the limit is printed.
    if (f.refinements == 0)
        std::fprintf(out, "Refinement      off (--refine K to turn it on)\n");
    else if (p.refinement_known)
        std::fprintf(out, "Refinement      %d of at most %d steps, omega1 %s, omega2 %s\n", p.refinement_steps,
                     f.refinements, num(p.omega1, "%.2e").c_str(), num(p.omega2, "%.2e").c_str());
    else
        std::fprintf(out, "Refinement      at most %d steps (steps taken not known on this path)\n", f.refinements);
    // The errors are not compared with the threshold here; the caller must have set
    // accuracy_warning, and the reassuring line in the other branch rests on that flag too.
    if (f.accuracy_warning) {
        std::fprintf(out, "Accuracy        WARNING: %d of %d solves above %s, worst %s (%s); try in order:\n",
                     p.solves_over_threshold, p.solves, num(f.accuracy_threshold, "%.0e").c_str(),
                     num(p.worst_backward_error, "%.2e").c_str(), p.worst_where.c_str());
        for (std::size_t k = 0; k < f.remedies.size(); ++k)
            std::fprintf(out, "                %zu. %s\n", k + 1, f.remedies[k].c_str());
    } else {
        std::fprintf(out, "Accuracy        %s\n",
                     p.solves > 0 ? ("every backward error at most " + num(f.accuracy_threshold, "%.0e")).c_str()
                                  : "-");
    }
    std::fprintf(out, "Memory          peak resident %s; workspace %s\n", megabytes(f.peak_resident_bytes).c_str(),
                 megabytes(f.workspace_bytes).c_str());
    // The second path goes through the same path_lines, indented by two columns, so both blocks
    // have the same lines in the same order and can be compared directly.
    if (f.mode == "compare") {
        const PathFigures& c = f.comparison;
        std::fprintf(out, "Compared with   the plug-in path (Factorize/Solve): rank %s, flops %s%s\n",
                     rank_text(f, c).c_str(), num(c.flops, "%.4g").c_str(),
                     c.failure.empty() ? "" : ("; failed: " + c.failure).c_str());
        path_lines(out, f, c, "  ");
    }
    // Collects the names so that "; " appears between parts and never in front. With no picture
    // but a solution file x and an unmatched file y, the result is "solution x; unmatched y".
    std::string files;
    if (!f.spy_file.empty()) files += "picture " + f.spy_file + " (" + std::to_string(f.spy_blocks) + " blocks outlined)";
    if (!f.solution_file.empty()) files += (files.empty() ? "" : "; ") + ("solution " + f.solution_file);
    if (!f.unmatched_file.empty()) files += (files.empty() ? "" : "; ") + ("unmatched " + f.unmatched_file);
    std::fprintf(out, "Files           %s\n", files.empty() ? "none written" : files.c_str());
    // Outside package mode the ending has three forms: nothing when there are no messages, a colon
    // in verbose mode because the list follows, and otherwise the hint to use -v.
    if (f.mode == "package")
        std::fprintf(out, "Messages        none from the plug-in (package path: -v prints the package's own on "
                          "standard error)\n");
    else
        std::fprintf(out, "Messages        %s from the plug-in%s\n",
                     plural(static_cast<long long>(f.messages.size()), "message", "messages").c_str(),
                     f.messages.empty() || f.verbose ? (f.messages.empty() ? "" : ":") : " (-v shows them)");
    if (f.verbose)
        for (const Message& m : f.messages) std::fprintf(out, "  [%s] %s\n", m.phase.c_str(), m.text.c_str());
    if (f.failure.empty())
        std::fprintf(out, "Result          success\n");
    else
        std::fprintf(out, "Result          failed: %s\n", f.failure.c_str());
}

namespace {

// Writes one path as an object that must follow a key() of the top-level object; the indent of 2
// fits that depth. It serves both "path" and "comparison", so the two have identical keys.
void json_path(std::FILE* out, const SolveFigures& f, const PathFigures& p) {
    JsonObject o(out, 2);
    o.text("name", p.name);
    o.boolean("ran", p.ran);
    // Zero is also the initial value, so it must be read together with "ran" and "factorized"
    // before it can count as a result.
    o.integer("factorize_result", p.factorize_result);
    o.boolean("factorized", p.factorized);
    if (p.rank_known) o.integer("rank", p.rank); else o.null("rank");
    o.number("flops", p.flops);
    o.key("statistics");
    {
        JsonObject s(out, 4);
        s.integer("analyses", p.statistics.analyses);
        s.integer("factorizations", p.statistics.factorizations);
        s.integer("package_calls", p.statistics.package_calls);
        s.integer("solves", p.statistics.solves);
        s.integer("stale_pivot_reanalyses", p.stale_reanalyses);
        s.integer("failed_refactorizations", p.fallbacks);
        s.close();
    }
    o.key("workspace");
    {
        JsonObject w(out, 4);
        w.integer("first_factorization_calls", p.first_calls);
        w.integer("refactorization_extra_calls", p.refactor_extra_calls);
        w.boolean("lengths_known", p.lengths_known);
        // Unlike the rank, the four lengths are written even when unknown, as their initial zeros;
        // readers have to check "lengths_known" before using them.
        w.integer("initial_lindex", p.initial_lindex);
        w.integer("initial_lvalue", p.initial_lvalue);
        w.integer("lindex", p.lindex);
        w.integer("lvalue", p.lvalue);
        w.number("initial_factor", p.initial_factor);
        w.number("one_call_initial_factor", p.one_call_factor);
        w.close();
    }
    o.key("times");
    {
        JsonObject t(out, 4);
        // The reading time belongs to the whole run, so a comparison repeats the same number in
        // both path objects.
        t.number("read", f.read_seconds);
        t.number("analysis", p.analysis_final);
        t.number("analysis_reruns", p.analysis_reruns);
        // The sums start at 0.0, which would look like a measured time of zero. Replacing them
        // with kUnknown when nothing was refactorized makes all three refactorization times null;
        // with 4 done in 2.0 s the time per call is 0.5.
        t.number("refactorization_total", p.refactor_done > 0 ? p.refactor_total : kUnknown);
        t.number("refactorization_per_call", p.refactor_done > 0 ? p.refactor_total / p.refactor_done : kUnknown);
        t.number("refactorization_reruns", p.refactor_done > 0 ? p.refactor_reruns : kUnknown);
        t.number("solve_first", p.first_solve);
        t.number("solve_mean", p.solves > 0 ? p.solve_total / p.solves : kUnknown);
        t.close();
    }
    o.key("refactorizations");
    {
        JsonObject r(out, 4);
        r.integer("requested", f.refactor_requested);
        r.integer("done", p.refactor_done);
        r.number("backward_error_max", p.refactor_backward_error);
        r.close();
    }
    o.integer("solves", p.solves);
    o.number("backward_error", p.backward_error);
    o.number("backward_error_transpose", p.backward_error_transpose);
    o.number("forward_error", p.forward_error);
    o.number("worst_backward_error", p.worst_backward_error);
    o.text_or_null("worst_solve", p.worst_where);
    o.integer("solves_over_threshold", p.solves_over_threshold);
    o.key("refinement");
    // After key() exactly one value must follow, so the branch without an object writes a bare
    // null. The same pattern is used for the optional sections of print_json.
    if (p.refinement_known) {
        JsonObject r(out, 4);
        r.integer("steps", p.refinement_steps);
        r.number("omega1", p.omega1);
        r.number("omega2", p.omega2);
        r.close();
    } else {
        std::fputs("null", out);
    }
    o.text_or_null("failure", p.failure);
    o.close();
}

}  // namespace

void print_json(std::FILE* out, const SolveFigures& f) {
    const PathFigures& p = f.primary;
    JsonObject top(out, 0);
    top.text("schema", kJsonSchema);
    top.key("tool");
    {
        JsonObject o(out, 2);
        o.text("name", "yb62-solve");
        o.text("version", kToolVersion);
        o.close();
    }
    top.text("mode", f.mode);
    top.key("input");
    {
        JsonObject o(out, 2);
        o.text("source", f.source);
        o.boolean("generated", f.generated);
        o.boolean("read", f.matrix_read);
        o.integer("order", f.order);
        o.integer("entries", f.entries);
        o.integer("duplicates_summed", f.duplicates_summed);
        o.text("rhs", f.rhs);
        o.close();
    }
    top.key("plugin");
    {
        JsonObject o(out, 2);
        o.text("path", f.plugin_path);
        o.text("identifier", f.plugin_identifier);
        o.text("description", f.plugin_description);
        o.text("version", f.plugin_version);
        o.close();
    }
    top.key("options");
    {
        JsonObject o(out, 2);
        // Integer and real options become JSON numbers, and any other kind is written as a string
        // from its textual value. The option's own name is the key, so this object has no fixed
        // set of members.
        for (const OptionState& s : f.options) {
            if (s.kind == ZEK_OPTION_INTEGER)
                o.integer(s.name.c_str(), s.integer);
            else if (s.kind == ZEK_OPTION_REAL)
                o.number(s.name.c_str(), s.real);
            else
                o.text(s.name.c_str(), s.value);
        }
        o.close();
    }
    top.key("threads");
    if (f.threads_known) {
        JsonObject o(out, 2);
        o.integer("blas", f.threads.threads);
        o.integer("refactorizations", f.threads.later);
        o.text("library", f.threads.library);
        o.boolean("settable", f.threads.settable);
        o.text("source", f.threads.source);
        o.close();
    } else {
        std::fputs("null", out);
    }
    // The answering path's headline figures at the top, every figure in "path".
    top.integer("factorize_result", p.factorize_result);
    top.boolean("factorized", p.factorized);
    if (p.rank_known) top.integer("rank", p.rank); else top.null("rank");
    top.number("flops", p.flops);
    top.number("backward_error", p.backward_error);
    top.number("backward_error_transpose", p.backward_error_transpose);
    top.number("forward_error", p.forward_error);
    top.boolean("transpose", f.transpose);
    top.key("path");
    json_path(out, f, p);
    top.key("comparison");
    // The key is present in every mode; outside comparison mode its value is null, so untouched
    // defaults are not mistaken for a second run.
    if (f.mode == "compare") json_path(out, f, f.comparison); else std::fputs("null", out);
    top.key("structure");
    if (f.structure.known) {
        const StructureFigures& s = f.structure;
        JsonObject o(out, 2);
        o.boolean("transposed", s.transposed);
        o.integer("blocks", s.blocks);
        o.integer("singletons", s.singletons);
        o.integer("largest_block", s.largest_block);
        o.integer("entries_diagonal_blocks", s.entries_diagonal_blocks);
        o.integer("entries_off_diagonal", s.entries_off_diagonal);
        o.integer("l_entries", s.l_entries);
        o.integer("u_entries", s.u_entries);
        o.integer("lu_entries", s.lu_entries);
        o.integer("fronts", s.fronts);
        o.close();
    } else {
        std::fputs("null", out);
    }
    top.key("singularity");
    // The comparison with the order sits inside this test because an unset rank of -1 would
    // otherwise be reported as structurally singular.
    if (f.matching_known) {
        JsonObject o(out, 2);
        o.boolean("structurally_singular", f.structural_rank < f.order);
        o.integer("structural_rank", f.structural_rank);
        o.raw("unmatched_rows", jlist(f.unmatched_rows));
        o.raw("unmatched_columns", jlist(f.unmatched_cols));
        o.close();
    } else {
        std::fputs("null", out);
    }
    top.key("accuracy");
    {
        JsonObject o(out, 2);
        o.number("threshold", f.accuracy_threshold);
        o.number("worst_backward_error", p.worst_backward_error);
        o.boolean("warning", f.accuracy_warning);
        o.boolean("strict", f.strict);
        std::string list = "[";
        // Each remedy is quoted separately and the finished array goes through raw(); passing it
        // to text() would turn the list into a single string.
        for (std::size_t k = 0; k < f.remedies.size(); ++k) list += (k ? ", " : "") + quoted(f.remedies[k]);
        o.raw("remedies", list + "]");
        o.close();
    }
    top.key("memory");
    {
        JsonObject o(out, 2);
        o.number("peak_resident_bytes", f.peak_resident_bytes);
        o.number("workspace_bytes", f.workspace_bytes);
        o.close();
    }
    top.key("files");
    {
        JsonObject o(out, 2);
        o.text_or_null("spy", f.spy_file);
        // The block count starts at -1, so both a count and a picture file are required before a
        // number is written.
        if (f.spy_blocks >= 0 && !f.spy_file.empty()) o.integer("spy_outlined_blocks", f.spy_blocks);
        else o.null("spy_outlined_blocks");
        o.text_or_null("solution", f.solution_file);
        o.text_or_null("unmatched", f.unmatched_file);
        o.close();
    }
    top.key("messages");
    std::fputs("[", out);
    // The array is written by hand, since JsonObject handles objects only. As there, the comma
    // comes before each element except the first.
    for (std::size_t k = 0; k < f.messages.size(); ++k)
        std::fprintf(out, "%s\n    {\"phase\": %s, \"text\": %s}", k == 0 ? "" : ",", quoted(f.messages[k].phase).c_str(),
                     quoted(f.messages[k].text).c_str());
    // An empty list closes directly as "[]"; otherwise the bracket goes on its own line, level
    // with the key.
    std::fputs(f.messages.empty() ? "]" : "\n  ]", out);
    // "result" and "error" both depend on the failure text alone, so "failed" comes with an error
    // object and "success" with null, whatever exit_code holds.
    top.text("result", f.failure.empty() ? "success" : "failed");
    top.key("error");
    if (f.failure.empty()) {
        std::fputs("null", out);
    } else {
        JsonObject o(out, 2);
        // A failure recorded without a kind counts as numerical, so the member is never an empty
        // string.
        o.text("kind", f.error_kind.empty() ? "numerical" : f.error_kind);
        o.text("message", f.failure);
        o.close();
    }
    top.integer("exit_code", f.exit_code);
    top.close();
    // close() leaves the line open, so the final newline is added here, once the outermost object
    // is complete.
    std::fputc('\n', out);
}

// Needs no SolveFigures, so it can report before any run exists. It writes a short form with the
// same schema name and the keys "tool", "result", "error" and "exit_code", which scripts can read
// as in a full report; the other sections are absent, not null.
void print_usage_error_json(std::FILE* out, const std::string& message) {
    JsonObject top(out, 0);
    top.text("schema", kJsonSchema);
    top.key("tool");
    {
        JsonObject o(out, 2);
        o.text("name", "yb62-solve");
        o.text("version", kToolVersion);
        o.close();
    }
    top.text("result", "failed");
    top.key("error");
    {
        JsonObject o(out, 2);
        o.text("kind", "usage");
        o.text("message", message);
        o.close();
    }
    // The code is fixed here rather than passed in, so it has to stay equal to the status the
    // program returns for a usage error.
    top.integer("exit_code", 2);
    top.close();
    std::fputc('\n', out);
}

}  // namespace yb62::solve
