// Workspace requirements: how many words of INDEX or VALUE a stage of the
// routines needs, in one place, so that the checks, the needs reported in
// INFO and the callers' sizing rules say the same.  All counts are in 64 bits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sparse_lu/layout.h"

namespace yb62 {

// ---- conversion of the triplets (YB62AD and YB62BD) -------------------------

// INDEX(1..2NE): the row and column indices of the triplets.
constexpr std::int64_t triplet_index_words(std::int64_t ne) { return 2 * ne; }

// The counters (N) and the column pointers (N+1) that the conversion keeps
// at the end of its area.
constexpr std::int64_t conversion_work_words(std::int64_t n) { return 2 * n + 1; }

// INDEX the conversion needs: the triplets, or the column pointers when they
// are longer (max(2NE, N+1)), the row indices of the temporary column form
// (NE) and the work words above.
constexpr std::int64_t conversion_index_words(std::int64_t n, std::int64_t ne) {
    return ne + conversion_work_words(n) + std::max(n + 1, triplet_index_words(ne));
}

// The last word of INDEX that the conversion's temporary column form may
// take (max(N+1, 2NE) + NE): the work arrays and anything else the caller
// keeps through the conversion lie above it.
constexpr std::int64_t conversion_temp_end(std::int64_t n, std::int64_t ne) {
    return std::max(n + 1, triplet_index_words(ne)) + ne;
}

// The row and column pivot positions and the arrowhead list sizes (N words
// each) with which the conversion of a one-block matrix counts the lists.
constexpr std::int64_t single_block_list_words(std::int64_t n) { return 3 * n; }

// VALUE the conversion needs: the triplets' values and those of the
// temporary column form.
constexpr std::int64_t conversion_value_words(std::int64_t ne) { return 2 * ne; }

// INDEX of a matrix in column form: N+1 column pointers and NE row indices.
constexpr std::int64_t column_pointer_words(std::int64_t n) { return n + 1; }
constexpr std::int64_t column_form_words(std::int64_t n, std::int64_t ne) { return column_pointer_words(n) + ne; }

// ---- the factorization driver (YB62AD) --------------------------------------

// The top of INDEX that outlives the call in any form: the row and column
// permutations and the other data.
constexpr std::int64_t permanent_top_words(std::int64_t n) { return 2 * n + other_data::kWords; }

// The block triangular form's work: five work arrays (4N, then N+1 for the
// block boundaries), btf_scratch_words, and the off-diagonal row pointers
// (N+1), which stay in place.
constexpr std::int64_t btf_scratch_words(std::int64_t n) { return 5 * n + 1; }
constexpr std::int64_t btf_work_words(std::int64_t n) { return btf_scratch_words(n) + column_pointer_words(n); }

// The block pointers and the block boundaries of nblks diagonal blocks,
// kept from the block triangular form's scratch words.
constexpr std::int64_t block_array_words(std::int64_t nblks) { return 2 * nblks + 1; }

// The kernel's fixed work arrays for a block of order n with nd dense
// columns: eight arrays of n (three of them n+nd long), and the block's
// pivot sequences (2n) when the block is not the whole matrix.
constexpr std::int64_t kernel_work_words(std::int64_t n, std::int64_t nd, bool whole) {
    return 3 * nd + (whole ? 8 : 10) * n;
}

// Column records of a block handed to the kernel: a header per column (the
// kernel's colrec::kHeader words) and the nz row indices.
inline constexpr int kColumnRecordHeaderWords = 9;
constexpr std::int64_t column_record_words(std::int64_t n, std::int64_t nz) {
    return kColumnRecordHeaderWords * n + nz;
}

// The row positions (N) and the arrowhead pointers (N+1) at the top of the
// driver's integer area, and likewise the pointers (N+1) and row positions
// (N) with which the off-diagonal part of a preserved matrix is stored.
constexpr std::int64_t arrowhead_top_words(std::int64_t n) { return 2 * n + 1; }
constexpr std::int64_t off_diagonal_work_words(std::int64_t n) { return 2 * n + 1; }

// The working part of the INDEX a later YB62BD needs (INFO(22) before the
// kept pattern is added): the largest of the conversion of the NE triplets
// as given and of the refactorization driver's stages.  Those hold the
// arrowheads of the NE' entries (ne_prime) with their pointers (N+1), beside
// the preserved matrix when there is one, and the work of refactor_block for
// a block as large as the matrix, bounded by the largest L-row and U-column
// counts and the number of LU elements, with 4 words to spare; without a
// preserved matrix the arrowheads are first built beside the column form.
constexpr std::int64_t refactor_work_index_words(std::int64_t n, std::int64_t ne_given, std::int64_t ne_prime,
                                                 bool preserve, std::int64_t max_lrows, std::int64_t max_ucols,
                                                 std::int64_t nlu_total) {
    const std::int64_t block_work = 2 * n + 4 * nlu_total + 3 * max_lrows + max_ucols + 8;
    const std::int64_t arrowheads = column_form_words(n, ne_prime);
    const std::int64_t conversion = conversion_index_words(n, ne_given);
    if (preserve) return std::max(column_form_words(n, ne_prime) + arrowheads + block_work, conversion);
    return std::max(
        {arrowheads + block_work, column_form_words(n, ne_prime) + ne_prime + arrowhead_top_words(n), conversion});
}

}  // namespace yb62
