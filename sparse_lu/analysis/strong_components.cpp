// Strongly connected components of a directed graph, ordered so that the
// matrix whose columns are the node lists becomes block upper triangular.
#include "sparse_lu/analysis/btf.h"

namespace yb62 {

// One depth-first search with a node stack and low links, written without
// recursion.  Roots are taken in increasing node order and each node's list
// is scanned in list order.  While a node is on the stack, num(node) is its
// stack position and low(node) the lowest stack position known to be
// reachable from it; a node placed in a component gets its final position in
// num and low = N+1, so it no longer lowers anyone's link.  The stack grows
// downward from the last word of block_start while the component starts
// grow upward from its first (the two never meet: every component start
// belongs to a node already placed, every stack word to one not yet placed).
// order serves as the parent links of the search until the end, when it
// receives the inverse of num.  scan(node) is the node's scan position,
// "entries left to scan minus one", -1 when done.  Arguments: see btf.h.
void strong_components(int n, IVec adj, int /*nadj*/, IVec start, IVec len, IVec order, IVec block_start,
                       int& nblks, IVec num, IVec low, IVec scan) {
    IVec parent = order;
    for (int v = 1; v <= n; ++v) {
        scan(v) = len(v) - 1;
        num(v) = 0;
    }
    const int placed_low = n + 1;
    int placed = 0;  // final positions given so far
    int nb = 0;
    int depth = 0;  // stack depth; stack word d is block_start(n - d + 1)

    for (int root = 1; root <= n && placed < n; ++root) {
        if (num(root) != 0) continue;
        depth = 1;
        block_start(n) = root;
        num(root) = low(root) = 1;
        parent(root) = 0;
        int e = root;
        while (e != 0) {
            // Continue e's scan: descend into the first neighbour not yet
            // met; neighbours already met lower e's link.
            // (e's scan position and link are kept in registers meanwhile; a
            // self-loop reads e's stored link, never below the running one.)
            const int last = start(e) + len(e) - 1;
            int t_new = 0;
            int s = scan(e), lo = low(e);
            while (s >= 0) {
                const int t = adj(last - s);
                --s;
                if (num(t) == 0) {
                    t_new = t;
                    break;
                }
                if (low(t) < lo) lo = low(t);
            }
            scan(e) = s;
            low(e) = lo;
            if (t_new != 0) {
                ++depth;
                block_start(n - depth + 1) = t_new;
                num(t_new) = low(t_new) = depth;
                parent(t_new) = e;
                e = t_new;
                continue;
            }
            // e is finished.  If nothing below it on the stack is reachable
            // from it, it roots a component: pop down to and including e.
            if (low(e) >= num(e)) {
                const int first = placed + 1;
                const int root_depth = num(e);
                while (depth >= root_depth) {
                    const int v = block_start(n - depth + 1);
                    --depth;
                    ++placed;
                    num(v) = placed;
                    low(v) = placed_low;
                }
                ++nb;
                block_start(nb) = first;
                if (placed == n) break;
            }
            const int up = parent(e);
            if (up != 0 && low(e) < low(up)) low(up) = low(e);
            e = up;
        }
    }

    nblks = nb;
    for (int v = 1; v <= n; ++v) order(num(v)) = v;
}

}  // namespace yb62
