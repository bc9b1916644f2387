// The --spy picture, as SVG or PNG: see solve_spy.h.
//
// Each panel is a grid of at most kSpyMaxCells x kSpyMaxCells cells; a cell
// counts the entries that fall into it and is shaded by how full it is (four
// levels, the faintest still well visible on white).  Runs of equally shaded
// cells in a row become one path segment, so a banded or dense region costs
// a few bytes per row.  Axes carry pivot positions at a few round ticks; a
// legend names the colours; unmatched rows and columns of a structurally
// singular matrix are marked beside the axes.
#include "tools/solve_spy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/solve_files.h"
#include "tools/solve_png.h"

namespace yb62::solve {
namespace {

// At the cell limit of 512 a panel gives each cell exactly one pixel, and with fewer cells each
// gets more. With the margins below, the picture is 64 + 2 * 512 + 72 + 24 = 1184 pixels wide and
// 84 + 512 + 96 = 692 high, in both formats.
constexpr double kPanel = 512.0;  // pixels per panel side
constexpr double kLeft = 64.0;    // room for the row ticks
// Also holds the row ticks and row numbers of the right panel, which are drawn to the left of its
// edge.
constexpr double kGap = 72.0;     // between the panels
constexpr double kTop = 84.0;     // title, figures and column ticks
constexpr double kBottom = 96.0;  // legend and notes
constexpr int kLevels = 4;
// Indexed by shading level. Entry 0 only fills the slot of the empty cell: write_grid starts at
// level 1 and raster_grid skips level 0.
constexpr double kOpacity[kLevels + 1] = {0.0, 0.7, 0.8, 0.9, 1.0};

// Kept as strings because the SVG writer prints them as they are; the raster converts them with
// rgb(), so both formats share one palette.
const char* const kMatrixColour = "#1a1a1a";
const char* const kLColour = "#1f5fa8";
const char* const kUColour = "#c0282d";
const char* const kOffColour = "#6e6e6e";
const char* const kBlockColour = "#e08000";
const char* const kMarkColour = "#d000d0";

// Works character by character on the input, so the & of a replacement is not escaped again. Meant
// for outside text such as the title; the legend labels and the note already contain character
// references and must not pass through here.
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
    // The counters form one row-major array, all zero at first. With 512 cells per side that is
    // 262144 counters of 4 bytes, 1 MiB per grid. Needs n >= 1, since cell() divides by it, and
    // cells <= n so that each cell covers at least one position.
    CellGrid(int n, int cells)
        : n_(n), cells_(cells), count_(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells), 0) {}
    // Maps a 1-based position to a 0-based cell. With n = 1000 and 512 cells, positions 1 and 2
    // give 0, position 3 gives 1024 / 1000 = 1 and position 1000 gives 511. The product needs 64
    // bits: with 512 cells it passes the int range once k exceeds about 4.19 million.
    int cell(int k) const { return static_cast<int>(static_cast<std::int64_t>(k - 1) * cells_ / n_); }
    // Takes 1-based pivot positions, row first, without a range check. A position added twice
    // counts twice.
    void add(int k, int l) { ++count_[static_cast<std::size_t>(cell(k)) * cells_ + cell(l)]; }
    // Shading level 0 (empty) .. kLevels of cell (ci, cj): the fraction of
    // its positions that hold an entry, rounded up to a quarter.
    int level(int ci, int cj) const {
        const std::uint32_t c = count_[static_cast<std::size_t>(ci) * cells_ + cj];
        // Must come before the clamp below, whose lower bound of 1 would otherwise shade empty
        // cells.
        if (c == 0) return 0;
        const double capacity = static_cast<double>(span(ci)) * static_cast<double>(span(cj));
        // Adding just under 1 before truncating rounds up yet leaves exact quarters alone: in a 2
        // x 2 cell one entry gives 1.999999, level 1, and three give level 3. The clamp keeps a
        // lone entry in a huge cell at level 1, and keeps the index into kOpacity in range if
        // counts exceed the capacity.
        const int lv = static_cast<int>(kLevels * (c / capacity) + 0.999999);
        return std::clamp(lv, 1, kLevels);
    }
    int cells() const { return cells_; }
    // Largest number of matrix rows (or columns) in one cell.
    std::int64_t widest() const { return (static_cast<std::int64_t>(n_) + cells_ - 1) / cells_; }

private:
    // Number of matrix rows (or columns) in cell c.
    std::int64_t span(int c) const {
        // First index k with cell(k) == c is ceil(c * n / cells) + 1.
        auto first = [&](std::int64_t cc) { return (cc * n_ + cells_ - 1) / cells_ + 1; };
        // The widths differ when cells does not divide n. With n = 1000 and 512 cells, cell 0 runs
        // from position 1 to 2 (first(1) is 3), while cell 21 holds position 43 alone. The lower
        // bound of 1 keeps the capacity in level() from being zero.
        return std::max<std::int64_t>(1, first(c + 1) - first(c));
    }
    int n_, cells_;
    std::vector<std::uint32_t> count_;
};

// Writes one layer: the cells of `grid` at shading level `lv` as one path.
void write_layer(std::FILE* f, const CellGrid& grid, int lv, const char* colour) {
    // The path element is started only at the first matching cell, so a level that does not occur
    // writes nothing at all.
    bool opened = false;
    for (int ci = 0; ci < grid.cells(); ++ci) {
        int cj = 0;
        while (cj < grid.cells()) {
            if (grid.level(ci, cj) != lv) {
                ++cj;
                continue;
            }
            // Extends the run to the first cell of another level; end is exclusive.
            int end = cj + 1;
            while (end < grid.cells() && grid.level(ci, end) == lv) ++end;
            if (!opened) {
                std::fprintf(f, "<path fill=\"%s\" fill-opacity=\"%.2f\" d=\"", colour, kOpacity[lv]);
                opened = true;
            }
            // Draws a rectangle one cell high in cell units, column as x and row as y; the
            // enclosing group scales it to pixels. Columns 5 to 8 of row 3 become "M5 3h4v1h-4z".
            std::fprintf(f, "M%d %dh%dv1h-%dz", cj, ci, end - cj, end - cj);
            cj = end;
        }
    }
    if (opened) std::fputs("\"/>\n", f);
}

// The opacity belongs to the whole path, hence one path per level. A cell has exactly one level,
// so the layers of one grid do not overlap and their opacities do not add up.
void write_grid(std::FILE* f, const CellGrid& grid, const char* colour) {
    for (int lv = 1; lv <= kLevels; ++lv) write_layer(f, grid, lv, colour);
}

// Round tick positions 1, s, 2s, ... up to n, s one of 1, 2, 5 times a
// power of ten giving about five intervals.
std::vector<int> ticks(int n) {
    // The floor of 1 keeps the logarithm from going negative and the step at 1 or more, even for n
    // below 5.
    const double raw = std::max(1.0, n / 5.0);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // Keeps the largest candidate not above n / 5. For n = 1000 the target is 200 and the step
    // 200; for n = 95 the target is 19 and the step only 10, so there can be clearly more than
    // five intervals.
    for (double m : {2.0, 5.0, 10.0})
        if (m * power <= raw) step = m * power;
    const int s = static_cast<int>(step);
    std::vector<int> t = {1};
    // Position 1 is already in the list; the test avoids a second one when the step is 1.
    for (int k = s; k <= n; k += s)
        if (k > 1) t.push_back(k);
    // The last position gets its own tick unless it would crowd the one before. With step 200, n =
    // 1100 is added after 1000, but n = 1050 is not, as 50 is below a third of the step.
    if (t.back() != n && n - t.back() > s / 3) t.push_back(n);
    return t;
}

// Tick marks and numbers along the top and the left side of a panel at
// (x0, y0); `pivot` pixels per position.
void write_axes(std::FILE* f, double x0, double y0, int n, double pivot, bool row_numbers) {
    // Lines and numbers go into separate groups because they inherit different attributes: a
    // stroke for the marks, a fill and font size for the text.
    std::fputs("<g stroke=\"#444444\" stroke-width=\"1\">\n", f);
    const std::vector<int> t = ticks(n);
    for (int k : t) {
        // The centre of position k, in pixels from the panel's corner. For n = 4 a position is 128
        // pixels wide, so k = 1 sits at 64. Pivots and not cells are used, so ticks stay exact in
        // an aggregated picture.
        const double at = (k - 0.5) * pivot;
        std::fprintf(f, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", x0 + at, y0 - 5, x0 + at, y0);
        std::fprintf(f, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", x0 - 5, y0 + at, x0, y0 + at);
    }
    std::fputs("</g>\n<g fill=\"#222222\" font-size=\"11\">\n", f);
    for (int k : t) {
        const double at = (k - 0.5) * pivot;
        std::fprintf(f, "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%d</text>\n", x0 + at, y0 - 8, k);
        if (row_numbers)
            std::fprintf(f, "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%d</text>\n", x0 - 8, y0 + at + 4, k);
    }
    std::fputs("</g>\n", f);
}

// y is the text baseline; the box reaches from 10 pixels above it to 2 below. The label is written
// unescaped, so it must already be valid XML text.
void swatch(std::FILE* f, double x, double y, const char* colour, const char* label, bool outline = false) {
    if (outline)
        std::fprintf(f, "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"none\" stroke=\"%s\" "
                     "stroke-width=\"2\"/>\n", x, y - 10, colour);
    else
        std::fprintf(f, "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"%s\"/>\n", x, y - 10, colour);
    std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", x + 17, y, label);
}


// The same picture as a raster for PNG: cells, outlines, ticks, marks,
// legend and note in the built-in pixel font.
struct Scene {
    // The pointers are borrowed: the grids and the block list must outlive the scene. All of them
    // must be set, since write_png_picture dereferences them without a test.
    int n = 0, cells = 0;
    const CellGrid *pattern = nullptr, *lower = nullptr, *upper = nullptr, *off = nullptr;
    const std::vector<int>* block_first = nullptr;
    std::vector<int> row_marks, col_marks;  // pivot positions
    std::string title, left_caption, right_caption, note;
    bool marked = false;
};

void raster_grid(Raster& r, double x0, double y0, const CellGrid& g, Rgb colour) {
    // Not a whole number when cells does not divide 512, for example 1.71 pixels for 300 cells.
    // Neighbouring cells compute their common edge from the same expression, so they meet at the
    // same coordinate.
    const double scale = kPanel / g.cells();
    for (int ci = 0; ci < g.cells(); ++ci)
        for (int cj = 0; cj < g.cells(); ++cj)
            if (const int lv = g.level(ci, cj))
                r.fill(x0 + cj * scale, y0 + ci * scale, x0 + (cj + 1) * scale, y0 + (ci + 1) * scale, colour,
                       kOpacity[lv]);
}

bool write_png_picture(std::FILE* out, const Scene& s, std::string& error) {
    const double width = kLeft + 2 * kPanel + kGap + 24, height = kTop + kPanel + kBottom;
    Raster r(static_cast<int>(width), static_cast<int>(height));
    // The panel corners and the pivot width are the ones the SVG branch uses. The division relies
    // on n >= 1, which write_spy checks before it fills the scene.
    const double left = kLeft, right = kLeft + kPanel + kGap, top = kTop, pivot = kPanel / s.n;
    const Rgb ink = rgb("#222222"), grey = rgb("#999999"), block = rgb(kBlockColour), mark = rgb(kMarkColour);
    r.text(left, 18, s.title, ink);
    r.text(left, 40, s.left_caption, ink);
    r.text(right, 40, s.right_caption, ink);
    for (double x0 : {left, right}) {
        for (int k : ticks(s.n)) {
            const double at = (k - 0.5) * pivot;
            r.fill(x0 + at - 0.5, top - 5, x0 + at + 0.5, top, ink);
            r.fill(x0 - 5, top + at - 0.5, x0, top + at + 0.5, ink);
            r.text(x0 + at, top - 9, std::to_string(k), ink, 1);
            r.text(x0 - 8, top + at + 4, std::to_string(k), ink, 2);
        }
    }
    raster_grid(r, left, top, *s.pattern, rgb(kMatrixColour));
    // Three grids share the right panel, and in an aggregated picture one cell can hold entries of
    // several kinds. The later layer then lies on top: U over L over the off-diagonal part.
    raster_grid(r, right, top, *s.off, rgb(kOffColour));
    raster_grid(r, right, top, *s.lower, rgb(kLColour));
    raster_grid(r, right, top, *s.upper, rgb(kUColour));
    r.frame(left, top, left + kPanel, top + kPanel, grey);
    r.frame(right, top, right + kPanel, top + kPanel, grey);
    const std::vector<int>& bf = *s.block_first;
    // The list holds the first pivot of each block and one past the last, so block b ends where b
    // + 1 begins. Writing b + 1 < size() also copes with an empty list, where size() - 1 would
    // wrap around.
    for (std::size_t b = 0; b + 1 < bf.size(); ++b) {
        const int first = bf[b], order = bf[b + 1] - first;
        if (order < 2) continue;
        for (double x0 : {left, right}) {
            // From the left edge of the block's first position to the right edge of its last. With
            // n = 8 a position is 64 pixels wide, and a block of order 3 starting at 3 spans 128
            // to 320.
            const double a = (first - 1) * pivot, e = (first - 1 + order) * pivot;
            r.frame(x0 + a, top + a, x0 + e, top + e, block);
            // A second frame one pixel further in thickens the outline in the matrix panel only.
            // The exact comparison is sound because x0 is a copy of left.
            if (x0 == left) r.frame(x0 + a + 1, top + a + 1, x0 + e - 1, top + e - 1, block);
        }
    }
    // Each mark is a solid box outside the panel and a translucent line across it, so the entries
    // beneath stay visible.
    for (int k : s.row_marks) {
        const double at = top + (k - 0.5) * pivot;
        r.fill(left, at - 0.5, left + kPanel, at + 0.5, mark, 0.35);
        r.fill(left - 10, at - 3, left - 2, at + 3, mark);
    }
    for (int k : s.col_marks) {
        const double at = left + (k - 0.5) * pivot;
        r.fill(at - 0.5, top, at + 0.5, top + kPanel, mark, 0.35);
        r.fill(at - 3, top + kPanel + 2, at + 3, top + kPanel + 10, mark);
    }
    const double ly = top + kPanel + 30;
    auto swatch_px = [&](double x, double y, Rgb c, const std::string& label, bool outline) {
        // Two nested frames give a line two pixels thick, like the block outlines of the left
        // panel.
        if (outline) {
            r.frame(x, y - 10, x + 12, y + 2, c);
            r.frame(x + 1, y - 9, x + 11, y + 1, c);
        } else {
            r.fill(x, y - 10, x + 12, y + 2, c);
        }
        r.text(x + 17, y, label, ink);
    };
    swatch_px(left, ly, rgb(kMatrixColour), "entry of P*A*Q", false);
    swatch_px(left + 170, ly, block, "diagonal block", true);
    if (s.marked) swatch_px(left, ly + 22, mark, "unmatched row (left) or column (below)", false);
    swatch_px(right, ly, rgb(kLColour), "L", false);
    swatch_px(right + 50, ly, rgb(kUColour), "U (with the diagonal)", false);
    swatch_px(right + 230, ly, rgb(kOffColour), "off-diagonal part", false);
    r.text(left, ly + 46, s.note, ink);
    return r.write_png(out, error);
}

}  // namespace

bool write_spy(const std::string& path, const std::string& title, const mm::Triplets& a,
               const PackageSystem& system, const SpyMarks& marks, int& outlined, std::string& error) {
    // Reset before the checks, so that a refusal does not leave the caller's old number in place.
    outlined = 0;
    const int n = system.n;
    // The test of n also protects the divisions by n in CellGrid and in the pixel scales. The size
    // test covers the reads of row_perm below.
    if (!system.layout_ok() || n < 1 || static_cast<int>(system.row_perm.size()) != n) {
        error = "the factors cannot be read, no picture";
        return false;
    }
    // Inverse permutations: row i of M is pivot row rinv[i].
    std::vector<int> rinv(static_cast<std::size_t>(n) + 1, 0), cinv(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 1; k <= n; ++k) {
        // The permutations list the row or column taken at each pivot, both 1-based; slot 0 of the
        // inverses stays unused. A row_perm of 3, 1, 2 gives rinv[3] = 1, rinv[1] = 2 and rinv[2]
        // = 3.
        rinv[static_cast<std::size_t>(system.row_perm[static_cast<std::size_t>(k - 1)])] = k;
        cinv[static_cast<std::size_t>(system.col_perm[static_cast<std::size_t>(k - 1)])] = k;
    }
    // Up to the limit every position has its own cell and the picture is exact; beyond it, cells
    // share positions.
    const int cells = std::min(n, kSpyMaxCells);
    CellGrid pattern(n, cells), lower(n, cells), upper(n, cells), off(n, cells);
    long long lu_entries = 0;
    const bool t = system.transposed;
    for (std::size_t e = 0; e < a.value.size(); ++e) {
        // The factorized matrix M is A, or A' when the transpose was factorized.
        const int i = t ? a.col[e] : a.row[e];
        // Indices are swapped before the inverse permutations apply, because those refer to M.
        // With the transpose factorized, entry (2, 5) of A is looked up as rinv[5] and cinv[2].
        const int j = t ? a.row[e] : a.col[e];
        pattern.add(rinv[static_cast<std::size_t>(i)], cinv[static_cast<std::size_t>(j)]);
    }
    // The walk delivers pivot positions already, so they go into the grids without rinv or cinv.
    // The total covers all three kinds, off-diagonal entries included.
    const bool walked = system.visit_factor_pattern([&](int k, int l, PackageSystem::Entry kind) {
        ++lu_entries;
        (kind == PackageSystem::Entry::L ? lower : kind == PackageSystem::Entry::U ? upper : off).add(k, l);
    });
    if (!walked) {
        error = "the factors cannot be read, no picture";
        return false;
    }

    // Opened only once the factors have been walked, so unreadable factors end the call before the
    // output is touched. Returning without commit() is the failure path from here on.
    AtomicFile file;
    if (!file.open(path, error)) return false;
    std::FILE* f = file.stream();
    // Case matters: a name ending in ".PNG" gets an SVG. The length test comes first because
    // size() - 4 would wrap for a shorter path and compare() would throw.
    const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    // This branch fills the scene, writes it and returns; everything after it is for SVG.
    if (png) {
        Scene scene;
        scene.n = n;
        scene.cells = cells;
        scene.pattern = &pattern;
        scene.lower = &lower;
        scene.upper = &upper;
        scene.off = &off;
        scene.block_first = &system.block_first;
        const bool t = system.transposed;
        // Marks arrive in the numbering of A. When A' was factorized, a row of A is a column of M,
        // so it takes its position from cinv and goes below the panel. Numbers outside 1..n are
        // dropped before they can index the inverses.
        for (int r : marks.unmatched_rows)
            if (r >= 1 && r <= n)
                (t ? scene.col_marks : scene.row_marks)
                    .push_back(t ? cinv[static_cast<std::size_t>(r)] : rinv[static_cast<std::size_t>(r)]);
        for (int c : marks.unmatched_cols)
            if (c >= 1 && c <= n)
                (t ? scene.row_marks : scene.col_marks)
                    .push_back(t ? rinv[static_cast<std::size_t>(c)] : cinv[static_cast<std::size_t>(c)]);
        scene.marked = !scene.row_marks.empty() || !scene.col_marks.empty();
        scene.title = title;
        const int blocks = static_cast<int>(system.block_first.size()) - 1;
        scene.left_caption = std::string("P*") + (t ? "A'" : "A") + "*Q: order " + std::to_string(n) + ", " +
                             std::to_string(a.value.size()) + " entries, " + std::to_string(blocks) +
                             (blocks == 1 ? " diagonal block" : " diagonal blocks");
        scene.right_caption = "L+U: " + std::to_string(lu_entries) + " entries";
        // For n = 1000 and 512 cells this is 1511 / 512 = 2, and the note says 2 x 2. At 1 nothing
        // is aggregated and the sentence is left out.
        const std::int64_t k = pattern.widest();
        scene.note = "Axes: pivot positions.";
        if (k > 1)
            scene.note += " Each cell covers up to " + std::to_string(k) + " x " + std::to_string(k) +
                          " positions; darker = fuller.";
        // Counted here because write_png_picture does not report how many blocks it outlined; the
        // limit of 2 must match the one there.
        for (std::size_t b = 0; b + 1 < system.block_first.size(); ++b)
            outlined += system.block_first[b + 1] - system.block_first[b] >= 2;
        if (!write_png_picture(f, scene, error)) {
            error = path + ": " + error;
            return false;
        }
        return file.commit(error);
    }
    const double width = kLeft + 2 * kPanel + kGap + 24, height = kTop + kPanel + kBottom;
    // The two scales agree only without aggregation. For n = 1000 a cell is 1 pixel and a pivot
    // 0.512, so the grids use the first, and ticks, blocks and marks the second.
    const double scale = kPanel / cells;  // pixels per cell
    const double pivot = kPanel / n;      // pixels per pivot
    const double left = kLeft, right = kLeft + kPanel + kGap, top = kTop;
    const char* m = t ? "A'" : "A";
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                 "font-family=\"sans-serif\" font-size=\"13\">\n"
                 "<title>%s</title>\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 width, height, width, height, xml_escape(title).c_str());
    std::fprintf(f, "<text x=\"%.0f\" y=\"18\" font-size=\"15\">%s</text>\n", left, xml_escape(title).c_str());
    std::fprintf(f,
                 "<text x=\"%.0f\" y=\"40\">P&#183;%s&#183;Q: order %d, %zu entries, %d diagonal block%s</text>\n",
                 left, m, n, a.value.size(), static_cast<int>(system.block_first.size()) - 1,
                 system.block_first.size() == 2 ? "" : "s");
    std::fprintf(f, "<text x=\"%.0f\" y=\"40\">L+U: %lld entries</text>\n", right, lu_entries);

    // Left panel: the permuted matrix.
    write_axes(f, left, top, n, pivot, true);
    // Only the inner group is scaled, and it closes right after the grid; otherwise the line
    // widths of the frame and outlines would grow with the cell size.
    std::fprintf(f, "<g id=\"matrix\">\n<g transform=\"translate(%.2f %.2f) scale(%.6g)\">\n", left, top, scale);
    write_grid(f, pattern, kMatrixColour);
    std::fputs("</g>\n", f);
    std::fprintf(f, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#999999\"/>\n",
                 left, top, kPanel, kPanel);
    // Block outlines in panel coordinates (pixels from the panel's corner).
    std::fprintf(f, "<g transform=\"translate(%.2f %.2f)\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\">\n",
                 left, top, kBlockColour);
    for (std::size_t b = 0; b + 1 < system.block_first.size(); ++b) {
        const int first = system.block_first[b], order = system.block_first[b + 1] - first;
        if (order < 2) continue;
        // Counted in this panel only; the loop over the same blocks in the right panel must not
        // count them again.
        ++outlined;
        std::fprintf(f, "<rect class=\"block\" x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\"/>\n",
                     (first - 1) * pivot, (first - 1) * pivot, order * pivot, order * pivot);
    }
    std::fputs("</g>\n", f);
    // Unmatched rows (left of the panel) and columns (below it), at their
    // pivot positions, with a faint line across.
    std::fprintf(f, "<g transform=\"translate(%.2f %.2f)\" fill=\"%s\" stroke=\"%s\">\n", left, top, kMarkColour,
                 kMarkColour);
    // A row of A is a row of M, or a column of M when A' was factorized.
    auto row_mark = [&](int k, const char* cls) {
        const double at = (k - 0.5) * pivot;
        // A triangle with its tip 2 pixels left of the panel and its base at -10, then a faint
        // line over the full width at the same height.
        std::fprintf(f, "<path class=\"%s\" d=\"M-2 %.2fl-8 -4v8z\"/><line x1=\"0\" y1=\"%.2f\" x2=\"%.2f\" "
                     "y2=\"%.2f\" stroke-opacity=\"0.35\"/>\n", cls, at, at, kPanel, at);
    };
    auto col_mark = [&](int k, const char* cls) {
        const double at = (k - 0.5) * pivot;
        // The same turned upwards: the tip is 2 pixels below the panel and the base 8 pixels
        // lower.
        std::fprintf(f, "<path class=\"%s\" d=\"M%.2f %.2fl-4 8h8z\"/><line x1=\"%.2f\" y1=\"0\" x2=\"%.2f\" "
                     "y2=\"%.2f\" stroke-opacity=\"0.35\"/>\n", cls, at, kPanel + 2, at, at, kPanel);
    };
    // The class names what the mark is in A, while the shape follows M: with A' factorized, an
    // unmatched row is drawn as a column mark but keeps the class "unmatched-row".
    for (int r : marks.unmatched_rows) {
        if (r < 1 || r > n) continue;
        if (t)
            col_mark(cinv[static_cast<std::size_t>(r)], "unmatched-row");
        else
            row_mark(rinv[static_cast<std::size_t>(r)], "unmatched-row");
    }
    for (int c : marks.unmatched_cols) {
        if (c < 1 || c > n) continue;
        if (t)
            row_mark(rinv[static_cast<std::size_t>(c)], "unmatched-col");
        else
            col_mark(cinv[static_cast<std::size_t>(c)], "unmatched-col");
    }
    // Closes the group of marks and then the outer "matrix" group opened before the grid.
    std::fputs("</g>\n</g>\n", f);

    // Right panel: the factors.
    write_axes(f, right, top, n, pivot, true);
    std::fprintf(f, "<g id=\"factors\">\n<g transform=\"translate(%.2f %.2f) scale(%.6g)\">\n", right, top, scale);
    // SVG paints in document order, so this sequence puts U on top, as in the raster.
    write_grid(f, off, kOffColour);
    write_grid(f, lower, kLColour);
    write_grid(f, upper, kUColour);
    std::fputs("</g>\n", f);
    std::fprintf(f, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#999999\"/>\n",
                 right, top, kPanel, kPanel);
    std::fprintf(f,
                 "<g transform=\"translate(%.2f %.2f)\" fill=\"none\" stroke=\"%s\" stroke-width=\"1\" "
                 "stroke-dasharray=\"3 2\">\n",
                 right, top, kBlockColour);
    for (std::size_t b = 0; b + 1 < system.block_first.size(); ++b) {
        const int first = system.block_first[b], order = system.block_first[b + 1] - first;
        if (order < 2) continue;
        std::fprintf(f, "<rect class=\"block-lu\" x=\"%.3f\" y=\"%.3f\" width=\"%.3f\" height=\"%.3f\"/>\n",
                     (first - 1) * pivot, (first - 1) * pivot, order * pivot, order * pivot);
    }
    std::fputs("</g>\n</g>\n", f);

    // Legend and notes.
    const double ly = top + kPanel + 30;
    std::fputs("<g id=\"legend\">\n", f);
    swatch(f, left, ly, kMatrixColour, "entry of P&#183;A&#183;Q");
    swatch(f, left + 170, ly, kBlockColour, "diagonal block (order 2 or more)", true);
    if (!marks.unmatched_rows.empty() || !marks.unmatched_cols.empty())
        swatch(f, left, ly + 22, kMarkColour, "unmatched row (left) or column (below): structurally singular");
    swatch(f, right, ly, kLColour, "L");
    swatch(f, right + 50, ly, kUColour, "U (with the diagonal)");
    swatch(f, right + 230, ly, kOffColour, "off-diagonal part");
    std::fputs("</g>\n", f);
    const std::int64_t k = pattern.widest();
    // Holds character references for the middle dots, so it is printed as it stands; xml_escape
    // would turn them into visible text.
    std::string note = "Axes: pivot positions (rows and columns of P&#183;" + std::string(m) + "&#183;Q).";
    if (k > 1)
        note += " Aggregated: each cell covers up to " + std::to_string(k) + " x " + std::to_string(k) +
                " positions; darker = fuller (any entry shows).";
    std::fprintf(f, "<text x=\"%.0f\" y=\"%.0f\" font-size=\"12\" fill=\"#333333\">%s</text>\n", left, ly + 46,
                 note.c_str());
    std::fputs("</svg>\n", f);
    // The result of commit() is the result of the call, so a failure at this last step still
    // reaches the caller through error.
    return file.commit(error);
}

}  // namespace yb62::solve
