// The --spy picture: see solve_spy.h.
//
// Each panel is a grid of at most kSpyMaxCells x kSpyMaxCells cells; a cell
// counts the entries that fall into it and is shaded by how full it is (four
// levels).  Runs of equally shaded cells in a row become one path segment,
// so a banded or dense region costs a few bytes per row.
#include "tools/solve_spy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace yb62::solve {
namespace {

constexpr double kPanel = 512.0;  // pixels per panel side
constexpr double kMargin = 24.0;
constexpr double kTitle = 40.0;   // room above the panels
constexpr int kLevels = 4;

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// Entry counts of a cells x cells grid over an n x n matrix.
class CellGrid {
public:
    CellGrid(int n, int cells)
        : n_(n), cells_(cells), count_(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells), 0) {}
    int cell(int k) const { return static_cast<int>(static_cast<std::int64_t>(k - 1) * cells_ / n_); }
    void add(int k, int l) { ++count_[static_cast<std::size_t>(cell(k)) * cells_ + cell(l)]; }
    // Shading level 0 (empty) .. kLevels of cell (ci, cj): the fraction of
    // its positions that hold an entry, rounded up to a quarter.
    int level(int ci, int cj) const {
        const std::uint32_t c = count_[static_cast<std::size_t>(ci) * cells_ + cj];
        if (c == 0) return 0;
        const double capacity = static_cast<double>(span(ci)) * span(cj);
        const int lv = static_cast<int>(kLevels * (c / capacity) + 0.999999);
        return std::clamp(lv, 1, kLevels);
    }
    int cells() const { return cells_; }

private:
    // Number of matrix rows (or columns) in cell c.
    std::int64_t span(int c) const {
        // First index k with cell(k) == c is ceil(c * n / cells) + 1.
        auto first = [&](std::int64_t cc) { return (cc * n_ + cells_ - 1) / cells_ + 1; };
        return std::max<std::int64_t>(1, first(c + 1) - first(c));
    }
    int n_, cells_;
    std::vector<std::uint32_t> count_;
};

// Writes one layer: the cells of `grid` at shading level `lv` as one path.
void write_layer(std::FILE* f, const CellGrid& grid, int lv, const char* colour) {
    const double opacity = 0.25 + 0.75 * lv / kLevels;
    bool opened = false;
    for (int ci = 0; ci < grid.cells(); ++ci) {
        int cj = 0;
        while (cj < grid.cells()) {
            if (grid.level(ci, cj) != lv) {
                ++cj;
                continue;
            }
            int end = cj + 1;
            while (end < grid.cells() && grid.level(ci, end) == lv) ++end;
            if (!opened) {
                std::fprintf(f, "<path fill=\"%s\" fill-opacity=\"%.2f\" d=\"", colour, opacity);
                opened = true;
            }
            std::fprintf(f, "M%d %dh%dv1h-%dz", cj, ci, end - cj, end - cj);
            cj = end;
        }
    }
    if (opened) std::fputs("\"/>\n", f);
}

void write_grid(std::FILE* f, const CellGrid& grid, const char* colour) {
    for (int lv = 1; lv <= kLevels; ++lv) write_layer(f, grid, lv, colour);
}

}  // namespace

bool write_spy(const std::string& path, const std::string& title, const mm::Triplets& a, const PackageRun& run,
               int& outlined, std::string& error) {
    outlined = 0;
    const int n = run.n;
    if (!run.layout_ok || n < 1 || static_cast<int>(run.row_perm.size()) != n) {
        error = "the factors of the package run cannot be read, no picture";
        return false;
    }
    // Inverse permutations: row i of M is pivot row rinv[i].
    std::vector<int> rinv(static_cast<std::size_t>(n) + 1, 0), cinv(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 1; k <= n; ++k) {
        rinv[static_cast<std::size_t>(run.row_perm[static_cast<std::size_t>(k - 1)])] = k;
        cinv[static_cast<std::size_t>(run.col_perm[static_cast<std::size_t>(k - 1)])] = k;
    }
    const int cells = std::min(n, kSpyMaxCells);
    CellGrid pattern(n, cells), lower(n, cells), upper(n, cells), off(n, cells);
    long long lu_entries = 0;
    for (std::size_t e = 0; e < a.value.size(); ++e) {
        // The factorized matrix M is A, or A' when the transpose was factorized.
        const int i = run.transposed ? a.col[e] : a.row[e];
        const int j = run.transposed ? a.row[e] : a.col[e];
        pattern.add(rinv[static_cast<std::size_t>(i)], cinv[static_cast<std::size_t>(j)]);
    }
    const bool walked = visit_factor_pattern(run, [&](int k, int l, FactorEntry kind) {
        ++lu_entries;
        (kind == FactorEntry::L ? lower : kind == FactorEntry::U ? upper : off).add(k, l);
    });
    if (!walked) {
        error = "the factors of the package run cannot be read, no picture";
        return false;
    }

    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        error = path + ": cannot create file";
        return false;
    }
    const double width = 2 * kPanel + 3 * kMargin, height = kPanel + kTitle + kMargin;
    const double scale = kPanel / cells;  // pixels per cell
    const double pivot = kPanel / n;      // pixels per pivot
    const double left = kMargin, right = 2 * kMargin + kPanel, top = kTitle;
    const char* m = run.transposed ? "A'" : "A";
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                 "font-family=\"sans-serif\" font-size=\"13\">\n"
                 "<title>%s</title>\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 width, height, width, height, xml_escape(title).c_str());
    std::fprintf(f, "<text x=\"%.0f\" y=\"16\">%s</text>\n", left, xml_escape(title).c_str());
    std::fprintf(f,
                 "<text x=\"%.0f\" y=\"34\">P&#183;%s&#183;Q: order %d, %zu entries, %d diagonal blocks%s</text>\n",
                 left, m, n, a.value.size(), static_cast<int>(run.block_first.size()) - 1,
                 cells < n ? " (aggregated)" : "");
    std::fprintf(f,
                 "<text x=\"%.0f\" y=\"34\">L+U: %lld entries (<tspan fill=\"#2166ac\">L</tspan>, "
                 "<tspan fill=\"#b2182b\">U</tspan>, <tspan fill=\"#777777\">off-diagonal part</tspan>)</text>\n",
                 right, lu_entries);

    // Left panel: the permuted matrix.
    std::fprintf(f, "<g id=\"matrix\">\n<g transform=\"translate(%.2f %.2f) scale(%.6g)\">\n", left, top, scale);
    write_grid(f, pattern, "#202020");
    std::fputs("</g>\n", f);
    std::fprintf(f, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#999999\"/>\n",
                 left, top, kPanel, kPanel);
    // Block outlines in panel coordinates (pixels from the panel's corner).
    std::fprintf(f, "<g transform=\"translate(%.2f %.2f)\" fill=\"none\" stroke=\"#e08000\" stroke-width=\"1.2\">\n",
                 left, top);
    for (std::size_t b = 0; b + 1 < run.block_first.size(); ++b) {
        const int first = run.block_first[b], order = run.block_first[b + 1] - first;
        if (order < 2) continue;
        ++outlined;
        std::fprintf(f, "<rect class=\"block\" x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\"/>\n",
                     (first - 1) * pivot, (first - 1) * pivot, order * pivot, order * pivot);
    }
    std::fputs("</g>\n</g>\n", f);

    // Right panel: the factors.
    std::fprintf(f, "<g id=\"factors\">\n<g transform=\"translate(%.2f %.2f) scale(%.6g)\">\n", right, top, scale);
    write_grid(f, off, "#777777");
    write_grid(f, lower, "#2166ac");
    write_grid(f, upper, "#b2182b");
    std::fputs("</g>\n", f);
    std::fprintf(f, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#999999\"/>\n",
                 right, top, kPanel, kPanel);
    std::fprintf(f,
                 "<g transform=\"translate(%.2f %.2f)\" fill=\"none\" stroke=\"#e08000\" stroke-width=\"0.8\" "
                 "stroke-dasharray=\"3 2\">\n",
                 right, top);
    for (std::size_t b = 0; b + 1 < run.block_first.size(); ++b) {
        const int first = run.block_first[b], order = run.block_first[b + 1] - first;
        if (order < 2) continue;
        std::fprintf(f, "<rect class=\"block-lu\" x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\"/>\n",
                     (first - 1) * pivot, (first - 1) * pivot, order * pivot, order * pivot);
    }
    std::fputs("</g>\n</g>\n</svg>\n", f);
    if (std::fclose(f) != 0) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

}  // namespace yb62::solve
