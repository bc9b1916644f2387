// Maximum matching of yb62-solve: see solve_matching.h.
#include "tools/solve_matching.h"

#include <cstdint>
#include <limits>

namespace yb62::solve {

// Grows a matching from empty in phases. Each phase layers the columns by distance from the
// unmatched ones, then searches depth-first along those layers for free rows and flips the paths
// found, each flip adding one matched pair. It ends when no free row can be reached, which proves
// the matching maximum. Indices are 0-based inside and become 1-based again in the result.
StructuralMatching maximum_matching(const mm::Triplets& a) {
    const int nr = a.rows, nc = a.cols;
    const std::size_t ne = a.value.size();
    // Rows of every column, compressed.
    std::vector<std::int64_t> start(static_cast<std::size_t>(nc) + 1, 0);
    // Column numbers are 1-based, so the count of 0-based column j lands in start[j + 1] and the
    // running sum turns counts into offsets. Columns 1, 1, 2 give {0, 2, 1}, then {0, 2, 3}.
    for (std::size_t k = 0; k < ne; ++k) ++start[static_cast<std::size_t>(a.col[k])];
    for (int j = 0; j < nc; ++j) start[static_cast<std::size_t>(j) + 1] += start[static_cast<std::size_t>(j)];
    std::vector<int> rows(ne);
    {
        // A moving copy of the offsets, so start stays intact. Duplicate entries remain as
        // repeated rows, which cost time but cannot change the matching size.
        std::vector<std::int64_t> next(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < ne; ++k)
            rows[static_cast<std::size_t>(next[static_cast<std::size_t>(a.col[k] - 1)]++)] = a.row[k] - 1;
    }
    constexpr int kNone = -1;
    constexpr int kInfinite = std::numeric_limits<int>::max();
    // The two arrays mirror each other: row_of[j] == i exactly when col_of[i] == j. Both sides
    // must change together.
    std::vector<int> row_of(static_cast<std::size_t>(nc), kNone), col_of(static_cast<std::size_t>(nr), kNone);
    // One slot per column is enough for the queue, because a column enters only when its distance
    // changes from infinite, once per phase.
    std::vector<int> dist(static_cast<std::size_t>(nc)), queue(static_cast<std::size_t>(nc));
    std::vector<std::int64_t> cursor(static_cast<std::size_t>(nc));
    std::vector<int> stack;
    int matched = 0;
    for (;;) {
        // Breadth-first layers from the free columns along alternating paths.
        int head = 0, tail = 0;
        for (int j = 0; j < nc; ++j) {
            if (row_of[static_cast<std::size_t>(j)] == kNone) {
                dist[static_cast<std::size_t>(j)] = 0;
                queue[static_cast<std::size_t>(tail++)] = j;
            } else {
                dist[static_cast<std::size_t>(j)] = kInfinite;
            }
        }
        // Length of the shortest augmenting path, counted in columns: a free row next to an
        // unmatched column gives 1.
        int free_distance = kInfinite;
        while (head < tail) {
            const int j = queue[static_cast<std::size_t>(head++)];
            const int dj = dist[static_cast<std::size_t>(j)];
            // Columns this deep cannot lead to a path as short as the one already found.
            if (dj >= free_distance) continue;
            for (std::int64_t p = start[static_cast<std::size_t>(j)]; p < start[static_cast<std::size_t>(j) + 1]; ++p) {
                // From a matched row the only way on is the column it is matched to.
                const int c = col_of[static_cast<std::size_t>(rows[static_cast<std::size_t>(p)])];
                if (c == kNone) {
                    if (free_distance == kInfinite) free_distance = dj + 1;
                } else if (dist[static_cast<std::size_t>(c)] == kInfinite) {
                    dist[static_cast<std::size_t>(c)] = dj + 1;
                    queue[static_cast<std::size_t>(tail++)] = c;
                }
            }
        }
        if (free_distance == kInfinite) break;
        // Depth-first augmentations along the layers, without recursion.
        for (int j = 0; j < nc; ++j) cursor[static_cast<std::size_t>(j)] = start[static_cast<std::size_t>(j)];
        for (int root = 0; root < nc; ++root) {
            if (row_of[static_cast<std::size_t>(root)] != kNone || dist[static_cast<std::size_t>(root)] != 0) continue;
            stack.assign(1, root);
            while (!stack.empty()) {
                const int j = stack.back();
                bool advanced = false;
                while (cursor[static_cast<std::size_t>(j)] < start[static_cast<std::size_t>(j) + 1]) {
                    const int r = rows[static_cast<std::size_t>(cursor[static_cast<std::size_t>(j)])];
                    const int c = col_of[static_cast<std::size_t>(r)];
                    if (c == kNone) {
                        // A free row counts only at the depth found by the breadth-first pass, so
                        // this phase uses shortest paths only.
                        if (dist[static_cast<std::size_t>(j)] + 1 != free_distance) {
                            ++cursor[static_cast<std::size_t>(j)];
                            continue;
                        }
                        // A free row: flip the path held on the stack.
                        int row = r;
                        // Works from the top of the stack down: each column takes the offered row
                        // and passes its old one to the column below. With stack {0, 1}, column 1
                        // holding row 4 and row 7 free, column 1 takes 7 and column 0 takes 4. The
                        // root had no row, so its kNone is dropped.
                        for (std::size_t s = stack.size(); s-- > 0;) {
                            const int col = stack[s];
                            const int previous = row_of[static_cast<std::size_t>(col)];
                            row_of[static_cast<std::size_t>(col)] = row;
                            col_of[static_cast<std::size_t>(row)] = col;
                            row = previous;
                        }
                        ++matched;
                        stack.clear();
                        advanced = true;
                        break;
                    }
                    // Moving strictly one layer deeper keeps a column from appearing twice on the
                    // stack.
                    if (dist[static_cast<std::size_t>(c)] == dist[static_cast<std::size_t>(j)] + 1) {
                        stack.push_back(c);
                        advanced = true;
                        break;
                    }
                    ++cursor[static_cast<std::size_t>(j)];
                }
                if (!advanced) {
                    // A dead end: no later search of this phase passes here.
                    dist[static_cast<std::size_t>(j)] = kInfinite;
                    stack.pop_back();
                    // The parent's cursor still points at the row that led to the dead end, so
                    // step past it.
                    if (!stack.empty()) ++cursor[static_cast<std::size_t>(stack.back())];
                }
            }
        }
    }
    StructuralMatching m;
    m.rank = matched;
    // Scanning in index order is what makes both lists increasing.
    for (int i = 0; i < nr; ++i)
        if (col_of[static_cast<std::size_t>(i)] == kNone) m.unmatched_rows.push_back(i + 1);
    for (int j = 0; j < nc; ++j)
        if (row_of[static_cast<std::size_t>(j)] == kNone) m.unmatched_cols.push_back(j + 1);
    return m;
}

}  // namespace yb62::solve
