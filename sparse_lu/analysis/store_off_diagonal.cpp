// The off-diagonal part of a block triangular matrix, stored by pivot row.
#include "sparse_lu/analysis/store_off_diagonal.h"

#include <cstdint>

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
    const bool per_entry = per_entry_messages(icntl);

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

// Prefix sums turn counts[k-1] into one past the last slot of row k, the
// fill (as above, columns from the last pivot position down) leaves it at
// the row's first slot.  Plain pointers, 0-based.
void store_counted_off_diagonal(CIVec counts, IVec work, CIVec rpos, int n, CIVec col_order, int& nzoff, IVec rp,
                                IVec ci, RVec cv, CIVec colptr, CIVec rowind, CRVec values, int nblks, CIVec bs) {
    const std::int32_t* const c = counts.ptr(1);
    std::int32_t* const cnt = work.ptr(1);
    std::int32_t s = 1;
    for (int k = 0; k < n; ++k) {
        s += c[k];
        cnt[k] = s;
    }
    const std::int32_t* const cp = colptr.ptr(1);
    const std::int32_t* const ri = rowind.ptr(1);
    const double* const v = values.ptr(1);
    const std::int32_t* const ps = rpos.ptr(1);
    std::int32_t* const cix = ci.ptr(1);
    double* const cvx = cv.ptr(1);
    // One loop over the pivot positions, `first` that of the current block.
    const std::int32_t* const co = col_order.ptr(1);
    int b = nblks;
    std::int32_t first = bs(b);
    for (std::int32_t k = n; k >= 1; --k) {
        if (k < first) first = bs(--b);
        const std::int64_t j = co[k - 1];
        const std::int64_t end = cp[j] - 1;
        for (std::int64_t p = cp[j - 1] - 1; p < end; ++p) {
            const std::int32_t r = ps[ri[p] - 1];
            if (r < first) {
                const std::int64_t slot = --cnt[r - 1];
                cix[slot - 1] = k;
                cvx[slot - 1] = v[p];
            }
        }
    }
    for (int k = 1; k <= n; ++k) rp(k) = cnt[k - 1];
    rp(std::int64_t(n) + 1) = s;
    nzoff = s - 1;
}

}  // namespace yb62
