// Maximum transversal: a matching of rows to columns that puts as many
// entries as possible on the diagonal.
#include <cstdint>

#include "sparse_lu/analysis/btf.h"

namespace yb62 {

namespace {

// The position of the first row among rows(from..last) that the current
// pass c may enter: not entered in this pass yet and, when SkipFailed, not
// left marked by a pass that failed (parent(v) == failed of the pass v that
// entered it).  0 when there is none.  Until a pass fails, no row carries
// such a mark, and the scan tests visited(i) only.
template <bool SkipFailed>
inline int first_open_row(CIVec rows, int from, int last, int c, CIVec visited, CIVec parent, int failed) {
    if constexpr (!SkipFailed) {
        // Four rows a round: the search spends most of its time here.
        int p = from;
        for (; p + 3 <= last; p += 4) {
            if (visited(rows(p)) != c) return p;
            if (visited(rows(p + 1)) != c) return p + 1;
            if (visited(rows(p + 2)) != c) return p + 2;
            if (visited(rows(p + 3)) != c) return p + 3;
        }
        for (; p <= last; ++p)
            if (visited(rows(p)) != c) return p;
        return 0;
    } else {
        for (int p = from; p <= last; ++p) {
            const int v = visited(rows(p));
            if (v == c) continue;
            if (v != 0 && parent(v) == failed) continue;
            return p;
        }
        return 0;
    }
}

}  // namespace

// Matches rows to columns one column at a time (columns in increasing
// order).  For each column a cheap assignment to an unmatched row of its own
// list is tried first (the look-ahead); failing that, a depth-first search
// for an augmenting path runs over matched rows, and the path found is
// flipped.  The search is iterative: parent(j) links the columns of the
// current path and remaining(j) / lookahead(j) keep each column's scan
// position: the position in `rows` of the next entry to scan, one past the
// column's last entry once it is exhausted.  visited(i) holds the pass that
// last entered row i, so no row is entered twice in one pass.  A pass that
// finds no path leaves its rows marked for good (see below), which keeps
// structurally singular matrices from repeating whole searches.  Arguments:
// see btf.h.
void max_transversal(int n, IVec rows, int /*nrows*/, IVec start, IVec len, IVec match, int& rank,
                     IVec lookahead, IVec visited, IVec parent, IVec remaining) {
    // parent(c) of a column whose own pass failed: such a column is never
    // matched later, so its parent word is free to carry the mark.
    constexpr int kFailed = -2;
    for (int j = 1; j <= n; ++j) {
        lookahead(j) = start(j);
        visited(j) = 0;
        match(j) = 0;
    }
    rank = 0;
    bool any_failed = false;  // some pass has failed: its rows are skipped from now on

    for (int c = 1; c <= n; ++c) {
        int j = c;
        parent(j) = -1;
        int found_row = 0;
        bool arrived = true;  // j was just entered (not reached by backtracking)
        while (true) {
            const int end = start(j) + len(j);
            if (arrived) {
                // Look-ahead: an unmatched row in j's own list ends the search.
                int p = lookahead(j);
                while (p < end && match(rows(p)) != 0) ++p;
                if (p < end) {
                    found_row = rows(p);
                    lookahead(j) = p + 1;
                    break;
                }
                lookahead(j) = end;
                remaining(j) = start(j);
                arrived = false;
            }
            // Depth-first step: continue j's scan to a row not yet entered in
            // this pass, nor in a pass that failed, and move on to the column
            // matched to it.
            int next = 0;
            const int from = remaining(j);
            const int p = any_failed ? first_open_row<true>(rows, from, end - 1, c, visited, parent, kFailed)
                                     : first_open_row<false>(rows, from, end - 1, c, visited, parent, kFailed);
            if (p != 0) {
                const int i = rows(p);
                visited(i) = c;
                next = match(i);
                remaining(j) = p + 1;
            }
            if (next != 0) {
                parent(next) = j;
                j = next;
                arrived = true;
                continue;
            }
            remaining(j) = end;
            j = parent(j);  // backtrack
            if (j == -1) break;
        }
        if (found_row == 0) {
            // Column c stays unmatched.  Every row that its search entered
            // is matched, and so is every row reachable from them; later
            // augmenting paths never pass through them, so later searches
            // skip them (this changes no result, it only saves the same
            // fruitless search being repeated).
            parent(c) = kFailed;
            any_failed = true;
            continue;
        }

        // Flip the augmenting path: the end column takes the free row, every
        // earlier column on the path takes the row before its scan position.
        match(found_row) = j;
        ++rank;
        for (j = parent(j); j != -1; j = parent(j)) match(rows(remaining(j) - 1)) = j;
    }

    if (rank == n) return;
    // Structurally singular: pair the unmatched rows with the unmatched
    // columns, both in increasing order.  parent marks matched columns.
    for (int j = 1; j <= n; ++j) parent(j) = 0;
    for (int i = 1; i <= n; ++i)
        if (match(i) != 0) parent(match(i)) = 1;
    int col = 1;
    for (int i = 1; i <= n; ++i) {
        if (match(i) != 0) continue;
        while (parent(col) != 0) ++col;
        match(i) = col;
        ++col;
    }
}

}  // namespace yb62
