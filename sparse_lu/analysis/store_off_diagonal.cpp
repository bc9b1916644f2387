// The off-diagonal part of a block triangular matrix, stored by pivot row.
#include "sparse_lu/analysis/store_off_diagonal.h"

#include "sparse_lu/codes.h"
#include "sparse_lu/messages.h"

namespace yb62 {

// Two passes over the source: the first counts the entries of every pivot
// row, the second fills the rows from the back, visiting the columns from
// the last pivot position to the first so that each row's column positions
// come out increasing.  The counters are shifted by one (cnt(1) starts at 1)
// so that after the prefix sums cnt(k) is one past the last slot of row k;
// the fill leaves it at the first slot, and cnt is then copied to rp.  rp is
// written only at the very end, because it may be the array of column
// pointers being read.  Arguments: see the header.
void store_off_diagonal(IVec cnt, CIVec row_order, int n, CIVec col_order, int& nzoff, IVec rp, IVec ci, RVec cv,
                        IVec rpos, CIVec icntl, CIVec colptr, CIVec rowind, CRVec values, bool full_matrix, int nblks,
                        CIVec bs, int who, int& invalid) {
    invalid = 0;
    for (int k = 1; k <= n; ++k) rpos(row_order(k)) = k;
    cnt(1) = 1;
    for (int k = 2; k <= n; ++k) cnt(k) = 0;

    const bool check_below = who == 2;
    const bool per_entry = icntl(3) >= 3 && icntl(2) >= 0;

    if (full_matrix) {
        for (int b = 1; b <= nblks; ++b) {
            const int first = bs(b);
            const int next = bs(b + 1);
            for (int k = first; k < next; ++k) {
                const int j = col_order(k);
                for (int p = colptr(j); p < colptr(j + 1); ++p) {
                    const int r = rpos(rowind(p));
                    if (r < first) {
                        ++cnt(r);
                    } else if (r >= next && check_below) {
                        ++invalid;
                        if (per_entry)
                            report_message(who, codes::kMsgEntryBelowBlocks, rowind(p), k, values(p), icntl(2));
                    }
                }
            }
        }
    } else {
        for (int j = 1; j <= n; ++j)
            for (int p = colptr(j); p < colptr(j + 1); ++p) ++cnt(rpos(rowind(p)));
    }

    for (int k = 1; k < n; ++k) cnt(k + 1) += cnt(k);
    cnt(n + 1) = cnt(n);

    if (full_matrix) {
        for (int b = nblks; b >= 1; --b) {
            const int first = bs(b);
            for (int k = bs(b + 1) - 1; k >= first; --k) {
                const int j = col_order(k);
                for (int p = colptr(j); p < colptr(j + 1); ++p) {
                    const int r = rpos(rowind(p));
                    if (r < first) {
                        const int slot = --cnt(r);
                        ci(slot) = k;
                        cv(slot) = values(p);
                    }
                }
            }
        }
    } else {
        for (int k = n; k >= 1; --k) {
            const int j = col_order(k);
            for (int p = colptr(j); p < colptr(j + 1); ++p) {
                const int r = rpos(rowind(p));
                const int slot = --cnt(r);
                cv(slot) = values(p);
                ci(slot) = k;
            }
        }
    }

    for (int k = 1; k <= n + 1; ++k) rp(k) = cnt(k);
    nzoff = rp(n + 1) - 1;
}

}  // namespace yb62
