// Triplet to column-form conversion, in place inside VALUE and INDEX.
#include "sparse_lu/analysis/convert_to_columns.h"

#include <cstdint>

#include "sparse_lu/messages.h"

namespace yb62 {

// Converts the NE triplets held in INDEX(1..2NE) / VALUE(1..NE) into column
// form at the front of the same arrays (see the header).  The column form is
// first built in a temporary area, INDEX(b+1..b+NE') with b = max(2NE, N+1)
// and VALUE(NE+1..NE+NE'), so that no triplet is overwritten before it has
// been read; the final pass sums duplicates and moves the entries down.  cnt and ptr are the caller's work arrays (N and N+1 words).
void convert_to_columns(int n, bool transa, int& ne, RVec value, IVec index, IVec info, IVec icntl,
                        IVec cnt, IVec ptr, int who) {
    const int ne_old = ne;
    const bool per_entry = icntl(3) >= 3 && icntl(2) >= 0;
    const int entry_unit = icntl(2);

    for (int c = 1; c <= n; ++c) cnt(c) = 0;

    // Drop entries outside 1..N, scanning from the last triplet so that a
    // hole is filled with the last live triplet, which is already known to be
    // valid.  Invalid entries are thus reported last first.
    int m = ne_old;
    for (int k = ne_old; k >= 1; --k) {
        const int i = index(k);
        const int j = index(static_cast<std::int64_t>(ne_old) + k);
        // i and j in 1..n, in one unsigned comparison each and one branch.
        if ((std::uint32_t(i) - 1u >= std::uint32_t(n)) | (std::uint32_t(j) - 1u >= std::uint32_t(n))) {
            if (per_entry) report_message(who, 99, i, j, value(k), entry_unit);
            index(k) = index(m);
            index(static_cast<std::int64_t>(ne_old) + k) = index(static_cast<std::int64_t>(ne_old) + m);
            value(k) = value(m);
            --m;
        } else {
            ++cnt(transa ? i : j);
        }
    }
    const int invalid = ne_old - m;
    if (invalid > 0) record_status(who, info, icntl, 1, invalid);

    // Column pointers; cnt becomes the next free slot of each column.
    ptr(1) = 1;
    for (int c = 1; c <= n; ++c) {
        ptr(c + 1) = ptr(c) + cnt(c);
        cnt(c) = ptr(c);
    }

    // Distribute the live triplets into the temporary area, in list order.
    const std::int64_t two_ne = 2 * static_cast<std::int64_t>(ne_old);
    const std::int64_t b = two_ne > n + 1 ? two_ne : static_cast<std::int64_t>(n) + 1;
    for (int k = 1; k <= m; ++k) {
        const int i = index(k);
        const int j = index(static_cast<std::int64_t>(ne_old) + k);
        const int c = transa ? i : j;
        const int s = transa ? j : i;
        const int p = cnt(c);
        index(b + p) = s;
        value(static_cast<std::int64_t>(ne_old) + p) = value(k);
        cnt(c) = p + 1;
    }

    // Sum duplicates column by column while moving the column form down to
    // its final place, INDEX(N+2..) and VALUE(1..).  Output slot w never
    // passes input slot p, and the final places lie at or below the
    // temporary ones, so every word is read before it is overwritten.
    // cnt(r) holds the slot of row r's first occurrence; a slot below the
    // column's first output slot belongs to an earlier column.
    for (int r = 1; r <= n; ++r) cnt(r) = 0;
    const RVec vtemp = value.from(static_cast<std::int64_t>(ne_old) + 1);
    const IVec itemp = index.from(b + 1);
    const IVec ifinal = index.from(static_cast<std::int64_t>(n) + 2);
    int w = 1;
    for (int c = 1; c <= n; ++c) {
        const int start = w;
        const int first = ptr(c);
        const int last = ptr(c + 1) - 1;
        for (int p = first; p <= last; ++p) {
            const int r = itemp(p);
            if (cnt(r) < start) {
                cnt(r) = w;
                ifinal(w) = r;
                value(w) = vtemp(p);
                ++w;
            } else {
                value(cnt(r)) += vtemp(p);
                if (per_entry) {
                    if (transa)
                        report_message(who, 98, c, r, vtemp(p), entry_unit);
                    else
                        report_message(who, 98, r, c, vtemp(p), entry_unit);
                }
            }
        }
        ptr(c) = start;
    }
    ptr(n + 1) = w;

    const int ne_new = w - 1;
    const int dups = m - ne_new;
    if (dups > 0) record_status(who, info, icntl, 2, dups);

    ne = ne_new;
    for (int c = 1; c <= n + 1; ++c) index(c) = ptr(c);

    info(2) = dups;
    info(3) = invalid;
    info(5) = ne_new;
    info(6) = ne_new;
    info(7) = 0;

    if (ne_new == 0) record_status(who, info, icntl, -2, -1);
}

}  // namespace yb62
