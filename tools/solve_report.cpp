// Summary and JSON output of yb62-solve: see solve_report.h.
#include "tools/solve_report.h"

#include <cinttypes>
#include <cmath>
#include <string>

namespace yb62::solve {
namespace {

// A number for the summary: "-" when not measured.
std::string num(double v, const char* format = "%.3g") {
    if (!std::isfinite(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string seconds(double v) {
    if (!std::isfinite(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, v < 0.01 ? "%.2g s" : "%.3f s", v);
    return text;
}

// A JSON string literal.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (ch < 0x20) {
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
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Writes "key": value pairs with commas between them.
class JsonObject {
public:
    JsonObject(std::FILE* out, int indent) : out_(out), indent_(indent) { std::fputs("{", out_); }
    void raw(const char* key, const std::string& value) {
        std::fprintf(out_, "%s\n%*s%s: %s", first_ ? "" : ",", indent_ + 2, "", quoted(key).c_str(), value.c_str());
        first_ = false;
    }
    void text(const char* key, const std::string& v) { raw(key, quoted(v)); }
    void number(const char* key, double v) { raw(key, jnum(v)); }
    void integer(const char* key, long long v) { raw(key, std::to_string(v)); }
    void boolean(const char* key, bool v) { raw(key, v ? "true" : "false"); }
    void null(const char* key) { raw(key, "null"); }
    // Starts a nested value: the caller writes it right after.
    void key(const char* key) {
        std::fprintf(out_, "%s\n%*s%s: ", first_ ? "" : ",", indent_ + 2, "", quoted(key).c_str());
        first_ = false;
    }
    void close() { std::fprintf(out_, "\n%*s}", indent_, ""); }

private:
    std::FILE* out_;
    int indent_;
    bool first_ = true;
};

}  // namespace

void print_summary(std::FILE* out, const SolveFigures& f) {
    std::fprintf(out, "Matrix          %s%s\n", f.source.c_str(), f.generated ? " (generated)" : "");
    std::fprintf(out, "                order %d, %" PRId64 " entries", f.order, f.entries);
    if (f.duplicates_summed > 0) std::fprintf(out, " (%" PRId64 " duplicates summed by the tool)", f.duplicates_summed);
    std::fprintf(out, "; right-hand side %s\n", f.rhs.c_str());
    std::fprintf(out, "Plug-in         %s \"%s\" version %s (%s)\n", f.plugin_identifier.c_str(),
                 f.plugin_description.c_str(), f.plugin_version.c_str(), f.plugin_path.c_str());
    if (!f.options_set.empty()) {
        std::fprintf(out, "Options set    ");
        for (const std::string& s : f.options_set) std::fprintf(out, " %s", s.c_str());
        std::fputc('\n', out);
    }

    const PackageRun* p = f.package_ok ? f.package : nullptr;
    if (p != nullptr) {
        std::fprintf(out, "Structure       %d diagonal blocks, %d singletons, largest block %d   [package run]\n",
                     p->info[8], p->info[7], f.largest_block);
        const double ratio = f.entries > 0 ? static_cast<double>(p->info[11]) / static_cast<double>(f.entries) : 0.0;
        std::fprintf(out,
                     "Fill            nnz(L+U) %d = %.2f x nnz(A): L %d, U %d, diagonal %d, off-diagonal part %d"
                     "   [package run]\n",
                     p->info[11], ratio, p->info[9], p->info[10], f.order, p->info[6]);
    } else if (f.package_requested) {
        std::fprintf(out, "Structure       not known: %s\n", f.package_error.c_str());
    }
    if (f.flops_known && f.flops == INT32_MIN && p != nullptr)
        std::fprintf(out, "Flops           beyond the 32-bit range of GetFlopCount; %.4g   [package run]\n",
                     p->rinfo[0]);
    else if (f.flops_known)
        std::fprintf(out, "Flops           %d (GetFlopCount)%s\n", f.flops,
                     f.flops == INT32_MIN ? ", beyond the 32-bit range" : "");
    else if (p != nullptr)
        std::fprintf(out, "Flops           %.0f   [package run]\n", p->rinfo[0]);
    if (f.rank >= 0)
        std::fprintf(out, "Rank            %d (GetRank)\n", f.rank);
    else if (p != nullptr)
        std::fprintf(out, "Rank            %d estimated   [package run]\n", p->info[16]);

    std::fprintf(out, "Times           read %s, analysis %s", seconds(f.read_seconds).c_str(),
                 seconds(f.analysis_seconds).c_str());
    if (f.refactor_done > 0)
        std::fprintf(out, ", refactorization %s (%d x %s)", seconds(f.refactor_seconds).c_str(), f.refactor_done,
                     seconds(f.refactor_seconds / f.refactor_done).c_str());
    if (f.solves > 0)
        std::fprintf(out, ", solve %s (mean of %d: %s)", seconds(f.first_solve_seconds).c_str(), f.solves,
                     seconds(f.solve_seconds / f.solves).c_str());
    std::fputc('\n', out);
    if (std::isfinite(f.backward_error) || std::isfinite(f.backward_error_transpose)) {
        std::fprintf(out, "Backward error  A x = b: %s", num(f.backward_error, "%.2e").c_str());
        if (f.transpose) std::fprintf(out, ";  A' x = b: %s", num(f.backward_error_transpose, "%.2e").c_str());
        if (f.refactor_done > 0)
            std::fprintf(out, ";  largest after refactorizations: %s", num(f.refactor_backward_error, "%.2e").c_str());
        std::fprintf(out, "   (||b-Ax||/(||A|| ||x||+||b||), inf-norms)\n");
    }
    if (std::isfinite(f.forward_error))
        std::fprintf(out, "Forward error   ||x-1||inf %s\n", num(f.forward_error, "%.2e").c_str());
    if (f.refinements == 0)
        std::fprintf(out, "Refinement      off (MaxIterRefinements=0; --refine K to turn it on)\n");
    else if (p != nullptr && p->solved)
        std::fprintf(out, "Refinement      %d steps, omega1 %s, omega2 %s   [package run]\n", p->refinement_steps,
                     num(p->omega1, "%.2e").c_str(), num(p->omega2, "%.2e").c_str());
    std::fprintf(out, "Counters        analyses %d, factorizations %d, package calls %d, solves %d (GetStatistics)\n",
                 f.statistics.analyses, f.statistics.factorizations, f.statistics.package_calls, f.statistics.solves);
    if (f.refactor_requested > 0 && f.refactor_done < f.refactor_requested)
        std::fprintf(out, "Refactorizations %d of %d done\n", f.refactor_done, f.refactor_requested);
    if (!f.spy_file.empty() && f.spy_blocks >= 0)
        std::fprintf(out, "Picture         %s (%d blocks outlined)\n", f.spy_file.c_str(), f.spy_blocks);
    if (!f.solution_file.empty()) std::fprintf(out, "Solution        %s\n", f.solution_file.c_str());
    std::fprintf(out, "Messages        %zu from the plug-in%s\n", f.messages.size(), f.messages.empty() ? "" : ":");
    for (const Message& m : f.messages) std::fprintf(out, "  [%s] %s\n", m.phase.c_str(), m.text.c_str());
    if (f.failure.empty())
        std::fprintf(out, "Result          success\n");
    else
        std::fprintf(out, "Result          failed: %s\n", f.failure.c_str());
}

void print_json(std::FILE* out, const SolveFigures& f) {
    JsonObject top(out, 0);
    top.key("input");
    {
        JsonObject o(out, 2);
        o.text("source", f.source);
        o.boolean("generated", f.generated);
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
    top.integer("factorize_result", f.factorize_result);
    top.boolean("factorized", f.factorized);
    if (f.rank >= 0) top.integer("rank", f.rank); else top.null("rank");
    if (f.flops_known) top.integer("flops", f.flops); else top.null("flops");
    top.key("statistics");
    {
        JsonObject o(out, 2);
        o.integer("analyses", f.statistics.analyses);
        o.integer("factorizations", f.statistics.factorizations);
        o.integer("package_calls", f.statistics.package_calls);
        o.integer("solves", f.statistics.solves);
        o.close();
    }
    top.key("times");
    {
        JsonObject o(out, 2);
        o.number("read", f.read_seconds);
        o.number("analysis", f.analysis_seconds);
        o.number("refactorization_total", f.refactor_done > 0 ? f.refactor_seconds : kUnknown);
        o.number("refactorization_per_call", f.refactor_done > 0 ? f.refactor_seconds / f.refactor_done : kUnknown);
        o.number("solve_first", f.first_solve_seconds);
        o.number("solve_mean", f.solves > 0 ? f.solve_seconds / f.solves : kUnknown);
        o.number("package_run", f.package_ok && f.package != nullptr ? f.package->seconds : kUnknown);
        o.close();
    }
    top.key("refactorizations");
    {
        JsonObject o(out, 2);
        o.integer("requested", f.refactor_requested);
        o.integer("done", f.refactor_done);
        o.number("backward_error_max", f.refactor_backward_error);
        o.close();
    }
    top.integer("solves", f.solves);
    top.boolean("transpose", f.transpose);
    top.number("backward_error", f.backward_error);
    top.number("backward_error_transpose", f.backward_error_transpose);
    top.number("forward_error", f.forward_error);
    top.key("package_run");
    if (f.package_ok && f.package != nullptr) {
        const PackageRun& p = *f.package;
        JsonObject o(out, 2);
        o.integer("info1", p.info[0]);
        o.integer("calls", p.calls);
        o.boolean("transposed", p.transposed);
        o.integer("blocks", p.info[8]);
        o.integer("singletons", p.info[7]);
        o.integer("largest_block", f.largest_block);
        o.integer("entries_diagonal_blocks", p.info[5]);
        o.integer("entries_off_diagonal", p.info[6]);
        o.integer("l_entries", p.info[9]);
        o.integer("u_entries", p.info[10]);
        o.integer("lu_entries", p.info[11]);
        o.integer("fronts", p.info[12]);
        o.integer("rank", p.info[16]);
        o.number("flops", p.rinfo[0]);
        o.boolean("solved", p.solved);
        if (p.solved) {
            o.integer("refinement_steps", p.refinement_steps);
            o.number("omega1", p.omega1);
            o.number("omega2", p.omega2);
        }
        o.close();
    } else {
        std::fputs("null", out);
    }
    if (!f.package_requested) top.text("package_run_skipped", "--plugin-only");
    else if (!f.package_ok) top.text("package_run_error", f.package_error);
    top.key("spy");
    if (!f.spy_file.empty()) {
        JsonObject o(out, 2);
        o.text("file", f.spy_file);
        o.integer("outlined_blocks", f.spy_blocks);
        o.close();
    } else {
        std::fputs("null", out);
    }
    if (!f.solution_file.empty()) top.text("solution_file", f.solution_file); else top.null("solution_file");
    top.key("messages");
    std::fputs("[", out);
    for (std::size_t k = 0; k < f.messages.size(); ++k)
        std::fprintf(out, "%s\n    {\"phase\": %s, \"text\": %s}", k == 0 ? "" : ",", quoted(f.messages[k].phase).c_str(),
                     quoted(f.messages[k].text).c_str());
    std::fputs(f.messages.empty() ? "]" : "\n  ]", out);
    top.text("result", f.failure.empty() ? "success" : "failed");
    if (f.failure.empty()) top.null("error"); else top.text("error", f.failure);
    top.integer("exit_code", f.exit_code);
    top.close();
    std::fputc('\n', out);
}

}  // namespace yb62::solve
