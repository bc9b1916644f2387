// Triplet to column-form conversion, in place inside VALUE and INDEX.
#include "sparse_lu/analysis/convert_to_columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/codes.h"
#include "sparse_lu/messages.h"

namespace yb62 {

namespace {

// True when every rows[k] and cols[k] (k < count) lies in 1..n: the bit 31
// of (x - 1) | (n - x), taken as unsigned, is clear for those x alone
// (n < 2^31), and the OR of all of them is taken four at a time with SSE2.
bool all_in_range(const std::int32_t* rows, const std::int32_t* cols, std::int64_t count, int n) {
    const std::uint32_t un = std::uint32_t(n);
    std::uint32_t acc = 0;
    std::int64_t k = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1), vn = _mm_set1_epi32(n);
    __m128i v = _mm_setzero_si128();
    for (; k + 4 <= count; k += 4) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + k));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + k));
        v = _mm_or_si128(v, _mm_or_si128(_mm_sub_epi32(r, one), _mm_sub_epi32(vn, r)));
        v = _mm_or_si128(v, _mm_or_si128(_mm_sub_epi32(c, one), _mm_sub_epi32(vn, c)));
    }
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0xB1));
    acc = std::uint32_t(_mm_cvtsi128_si32(v));
#endif
    for (; k < count; ++k) {
        const std::uint32_t r = std::uint32_t(rows[k]), c = std::uint32_t(cols[k]);
        acc |= (r - 1u) | (un - r) | (c - 1u) | (un - c);
    }
    return (acc & 0x80000000u) == 0;
}

// The per-entry messages of the conversion.
struct EntryMessages {
    bool per_entry;
    int unit;
    int who;
};

// Counts the entries of each column into count[0..n-1] and drops the
// triplets outside 1..N (rows/cols/vals of ne entries, 0-based), scanning
// from the last so that a hole is filled with the last live triplet, which
// is already known to be valid; invalid entries are thus reported last
// first.  Returns the number of live triplets.  With Lists the live
// triplets also count for their arrowhead lists (see ConversionExtras).
template <bool Transa, bool Lists>
int count_columns(std::int32_t* rows, std::int32_t* cols, double* vals, std::int32_t* count, int ne, int n,
                  const EntryMessages& msg, const ConversionExtras& x) {
    const std::uint64_t un = std::uint64_t(n);
    int m = ne;
    auto list = [&](std::int64_t i, std::int64_t j) {
        const std::int32_t ir = x.row_pos[(Transa ? j : i) - 1], jc = x.col_pos[(Transa ? i : j) - 1];
        ++x.list_count[(ir < jc ? ir : jc) - 1];
    };
    if (all_in_range(rows, cols, ne, n)) {
        // The usual case: nothing to drop, only the counts.
        const std::int32_t* const key = Transa ? rows : cols;
        if (Lists) {
            for (std::int64_t k = 0; k < ne; ++k) {
                ++count[std::int64_t(key[k]) - 1];
                list(rows[k], cols[k]);
            }
        } else {
#pragma GCC unroll 4
            for (std::int64_t k = 0; k < ne; ++k) ++count[std::int64_t(key[k]) - 1];
        }
    } else {
        for (std::int64_t k = ne; k >= 1; --k) {
            const std::int64_t i = rows[k - 1];
            const std::int64_t j = cols[k - 1];
            // i and j in 1..n, in one unsigned comparison each and one branch.
            if ((std::uint64_t(i - 1) >= un) | (std::uint64_t(j - 1) >= un)) {
                if (msg.per_entry) report_message(msg.who, codes::kMsgEntryOutOfRange, int(i), int(j), vals[k - 1], msg.unit);
                rows[k - 1] = rows[m - 1];
                cols[k - 1] = cols[m - 1];
                vals[k - 1] = vals[m - 1];
                --m;
            } else {
                ++count[(Transa ? i : j) - 1];
                if (Lists) list(i, j);
            }
        }
    }
    return m;
}

// Sums duplicates column by column while moving the column form (rows and
// values of column c at itemp0/vtemp0[ptr(c)-1 .. ptr(c+1)-2]) down to its
// final place, ifinal and vals.  count[r-1] (zero on entry) holds the slot of
// row r's first occurrence; a slot below the column's first output slot
// belongs to an earlier column.  Writes the final column pointers to
// colptr[0..n] (ptr keeps the temporary ones) and returns one past the last
// slot.  With Lists each distinct entry also counts one for the arrowhead
// list of its pivot, with Rows one for its row (see ConversionExtras).
template <bool Transa, bool Lists, bool Rows = false>
std::int64_t sum_duplicates(std::int32_t* colptr, std::int32_t* ifinal, double* vals, const std::int32_t* itemp0,
                            const double* vtemp0, std::int32_t* count, CIVec ptr, int n, const EntryMessages& msg,
                            const ConversionExtras& x) {
    std::int64_t w = 1;
    const std::int32_t* const pt = ptr.ptr(1);  // pt[c-1] = ptr(c)
    for (int c = 1; c <= n; ++c) {
        const std::int64_t start = w;
        const std::int64_t first = pt[c - 1];
        const std::int64_t last = pt[c] - 1;
        const std::int32_t jc = Lists ? x.col_pos[c - 1] : 0;
        for (std::int64_t p = first; p <= last; ++p) {
            const std::int32_t r = itemp0[p - 1];
            const std::int64_t seen = count[r - 1];
            if (seen < start) [[likely]] {
                count[r - 1] = static_cast<std::int32_t>(w);
                ifinal[w - 1] = r;
                vals[w - 1] = vtemp0[p - 1];
                ++w;
                if (Lists) {
                    const std::int32_t ir = x.row_pos[r - 1];
                    ++x.list_count[(ir < jc ? ir : jc) - 1];
                }
                if (Rows) ++x.row_count[r - 1];
            } else {
                vals[seen - 1] += vtemp0[p - 1];
                if (msg.per_entry) {
                    if (Transa)
                        report_message(msg.who, codes::kMsgDuplicateEntry, c, r, vtemp0[p - 1], msg.unit);
                    else
                        report_message(msg.who, codes::kMsgDuplicateEntry, r, c, vtemp0[p - 1], msg.unit);
                }
            }
        }
        colptr[c - 1] = static_cast<std::int32_t>(start);
    }
    colptr[n] = static_cast<std::int32_t>(w);
    return w;
}

// Converts the NE triplets held in INDEX(1..2NE) / VALUE(1..NE) into column
// form at the front of the same arrays (see the header).  The column form is
// first built in a temporary area, INDEX(b+1..b+NE') with b = max(2NE, N+1)
// and VALUE(NE+1..NE+NE'), so that no triplet is overwritten before it has
// been read; the final pass sums duplicates and moves the entries down.  cnt
// and ptr are the caller's work arrays (N and N+1 words).  The orientation
// (Transa: the transpose is stored) is fixed at compile time.
template <bool Transa>
void convert(int n, int& ne, RVec value, IVec index, IVec info, CIVec icntl, IVec cnt, IVec ptr, int who,
             const ConversionExtras& x) {
    const int ne_old = ne;
    for (int c = 1; c <= n; ++c) cnt(c) = 0;

    // Counts, and the entries outside 1..N dropped.  The passes walk the
    // arrays by plain pointers (0-based: rows[k-1] is INDEX(k)).
    std::int32_t* const rows = index.ptr(1);
    std::int32_t* const cols = index.ptr(static_cast<std::int64_t>(ne_old) + 1);
    double* const vals = value.ptr(1);
    std::int32_t* const count = cnt.ptr(1);
    const EntryMessages msg{per_entry_messages(icntl), icntl(2), who};
    const bool speculate = x.speculate != nullptr && x.form_end > 0;
    const bool lists = speculate && x.list_count != nullptr;  // list sizes counted from the triplets
    const int m = lists ? count_columns<Transa, true>(rows, cols, vals, count, ne_old, n, msg, x)
                        : count_columns<Transa, false>(rows, cols, vals, count, ne_old, n, msg, x);

    const int invalid = ne_old - m;
    if (invalid > 0) record_status(who, info, icntl, codes::kWarnInvalidEntries, invalid);

    // With a form_end the row indices are distributed straight into the
    // stretch that ends there, the pointers kept in front of them, placed as
    // if no entry repeated (the triplets lie below it, cnt outside it).
    const bool at_end = x.form_end > 0 && m > 0;
    const std::int64_t form_start = at_end ? x.form_end - n - m : 1;
    if (at_end) ptr = index.slice(form_start, static_cast<std::int64_t>(n) + 1);

    // Column pointers; cnt becomes the next free slot of each column.
    {
        std::int32_t* const pt = ptr.ptr(1);
        std::int32_t s = 1;
        pt[0] = 1;
        for (std::int64_t c = 0; c < n; ++c) {
            const std::int32_t next = s + count[c];
            count[c] = s;
            pt[c + 1] = next;
            s = next;
        }
    }

    // Distribute the live triplets into the temporary area, in list order.
    const std::int64_t two_ne = 2 * static_cast<std::int64_t>(ne_old);
    const std::int64_t b = two_ne > n + 1 ? two_ne : static_cast<std::int64_t>(n) + 1;
    std::int32_t* const itemp0 = at_end ? ptr.ptr(1) + (n + 1) : index.ptr(b + 1);  // INDEX(b+1+p') at [p']
    // With value_dest and a speculation without lists the values go
    // straight to value_dest, where the duplicates are summed in place if
    // need be (no slot is written before it is read).
    double* const vtemp0 = speculate && !lists && x.value_dest ? x.value_dest
                           : x.value_temp                      ? x.value_temp
                                                               : value.ptr(static_cast<std::int64_t>(ne_old) + 1);
#pragma GCC unroll 4
    for (std::int64_t k = 0; k < m; ++k) {
        const std::int32_t i = rows[k];
        const std::int32_t j = cols[k];
        const std::int64_t c = Transa ? i : j;
        const std::int64_t p = count[c - 1];
        itemp0[p - 1] = Transa ? j : i;
        vtemp0[p - 1] = vals[k];
        count[c - 1] = static_cast<std::int32_t>(p + 1);
    }

    // Duplicates summed while the column form moves down to its final place,
    // INDEX(N+2..) and VALUE(1..), the pointers into INDEX(1..N+1) (the
    // triplets there are all read).  Output slot w never passes input slot p,
    // and the final places lie at or below the temporary ones, so every word
    // is read before it is overwritten.  With a form_end the row indices and
    // the pointers are compacted where they are (pointer c is read before
    // it is rewritten) and then move up over the words the duplicates left.
    std::int32_t* const colptr = index.ptr(form_start);
    std::int32_t* const ifinal = colptr + (n + 1);
    double* const vfinal = x.value_dest ? x.value_dest : vals;
    std::int64_t w = 0;
    if (speculate && at_end && x.speculate(x.context, DistributedForm{m, ptr.ptr(1), itemp0, vtemp0, vfinal, count})) {
        w = static_cast<std::int64_t>(m) + 1;  // no repeats: the form is complete where it is
    } else {
        if (lists) std::fill(x.list_count, x.list_count + n, 0);  // counted again, repeats summed
        std::fill(count, count + n, 0);
        if (x.list_count)
            w = sum_duplicates<Transa, true>(colptr, ifinal, vfinal, itemp0, vtemp0, count, ptr, n, msg, x);
        else if (x.row_count)
            w = sum_duplicates<Transa, false, true>(colptr, ifinal, vfinal, itemp0, vtemp0, count, ptr, n, msg, x);
        else
            w = sum_duplicates<Transa, false>(colptr, ifinal, vfinal, itemp0, vtemp0, count, ptr, n, msg, x);
    }

    const int ne_new = static_cast<int>(w - 1);
    const int dups = m - ne_new;
    if (at_end && dups > 0)
        std::memmove(colptr + dups, colptr, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1 + ne_new));
    if (dups > 0) record_status(who, info, icntl, codes::kWarnDuplicates, dups);

    ne = ne_new;

    info(2) = dups;
    info(3) = invalid;
    info(5) = ne_new;
    info(6) = ne_new;
    info(7) = 0;

    if (ne_new == 0) record_status(who, info, icntl, codes::kEntriesInvalid, -1);
}

}  // namespace

void convert_to_columns(int n, bool transa, int& ne, RVec value, IVec index, IVec info, CIVec icntl, IVec cnt, IVec ptr,
                        int who, const ConversionExtras& extras) {
    if (transa)
        convert<true>(n, ne, value, index, info, icntl, cnt, ptr, who, extras);
    else
        convert<false>(n, ne, value, index, info, icntl, cnt, ptr, who, extras);
}

}  // namespace yb62
