// Internal routines of the refactorization (YB62BD): the driver that
// spreads the new entries over the kept block structure, the arrowhead
// builder, the replay of one block's recorded eliminations and the
// compaction of its real work area.
//
// All work happens inside the caller's VALUE and INDEX arrays; the views
// below are stretches of them.  Nothing is allocated.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sparse_lu/analysis/convert_to_columns.h"
#include "sparse_lu/array1.h"
#include "sparse_lu/diagonal_blocks.h"
#include "sparse_lu/layout.h"

namespace yb62 {

// p[k] = |p[k]| for k < n (no p[k] is INT32_MIN): the marks of negated
// indices removed.  Four at a time where SSE2 is at hand, the last four
// overlapping (taking |.| twice changes nothing).
inline void clear_signs(std::int32_t* p, pos_t n) {
#if defined(__SSE2__)
    if (n >= 4) {
        auto abs4 = [](std::int32_t* q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i s = _mm_srai_epi32(v, 31);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_sub_epi32(_mm_xor_si128(v, s), s));
        };
        for (pos_t k = 0; k + 4 <= n; k += 4) abs4(p + k);
        abs4(p + n - 4);
        return;
    }
#endif
    for (pos_t k = 0; k < n; ++k) p[k] = p[k] < 0 ? -p[k] : p[k];
}

struct PivotStability;

// The new entries of a set of pivots, keyed by pivot.  The list of pivot k
// is idx/val(ptr(k+1) .. ptr(k)-1), so the lists of later pivots lie lower.
// An entry with a positive index i is (i, k) of the pivot's column part
// (diagonal included); a negative index -j stands for (k, j) of its row part.
// Indices are local to the block.
struct Arrowheads {
    IVec ptr;
    IVec idx;
    RVec val;
};

// Builds the arrowheads of the diagonal blocks bs(first_block..last_block)
// from a matrix in column form with original indices (colptr, rowind,
// values; rowind(p) and values(p) for p = colptr(c) .. colptr(c+1)-1).
// pos(r) is the pivot position of original row r, col_order(j) the original
// column at pivot position j.  With `local` the pointers are numbered from
// the first pivot of the (single) block, otherwise by global pivot position
// (ptr then needs N+1 words).  Entries whose row lies outside its column's
// block are skipped.  Counts first; when the lists need more than `capacity`
// words nothing is filled and false is returned.  `count` receives the
// number of arrowhead entries; `above`, when given, that of the entries
// whose row lies in an earlier block than their column.  `list_count`, for
// the one block of a matrix that is a single block, gives the list sizes
// (list_count[k-1] for pivot k) counted beforehand; the counting pass is
// then left out.  `outside`, when given (with `above`, for blocks other
// than a whole-matrix one), counts the entries outside the blocks while the
// lists are counted: see OutsideEntries.
struct OutsideEntries {
    std::int32_t* rows = nullptr;  // rows[k-1] gains one for each entry in pivot row k of an earlier block
    pos_t below = 0;               // entries whose row lies in a later block
    // The entries above the blocks are to be stored after the lists, inside
    // the same `capacity`.
    bool stored_after = false;
    // Instead of rows: the entries of earlier blocks' rows placed straight
    // into the off-diagonal part (RowPlacement), the columns walked from the
    // block's last pivot to its first.
    struct RowPlacement* place = nullptr;
};

// The off-diagonal part of a preserved matrix placed while the columns are
// walked from the last pivot to the first, rows sized by the row pointers
// the last call left (interleave_row_bounds): slot q receives the column
// position (ci[q-1]) and the position in the column form of the value
// (src[q-1], 0-based).  `failed` once a row is given more than it was
// sized for.
struct RowPlacement {
    std::int32_t* bounds = nullptr;
    std::int32_t* ci = nullptr;
    std::int32_t* src = nullptr;
    bool failed = false;
};

// Places entry (row, k) of value position p; false (nothing stored) when
// the row is full.  The callers keep the pointers in locals.
inline bool put_row_entry(std::int32_t* bounds, std::int32_t* ci, std::int32_t* src, pos_t row, pos_t k, pos_t p) {
    std::int32_t* const b = bounds + 2 * (row - 1);
    const std::int32_t slot = b[0] - 1;
    if (slot < b[1]) return false;
    b[0] = slot;
    ci[slot - 1] = static_cast<std::int32_t>(k);
    src[slot - 1] = static_cast<std::int32_t>(p);
    return true;
}

// Row bounds from row pointers orp[0..n] (orp[k-1] the first slot of row
// k): bounds[2(k-1)] = orp[k] (one past the row's last slot),
// bounds[2k-1] = orp[k-1].  True when every orp[k] lies in 1..limit, so
// that no slot between the bounds falls outside 1..limit-1.
bool interleave_row_bounds(const std::int32_t* orp, std::int32_t* bounds, pos_t n, std::int32_t limit);
bool build_arrowheads(int first_block, int last_block, CIVec bs, CIVec colptr, CIVec rowind, CRVec values, CIVec pos,
                      CIVec col_order, bool local, const Arrowheads& out, pos_t capacity, pos_t& count,
                      pos_t* above = nullptr, const std::int32_t* list_count = nullptr,
                      OutsideEntries* outside = nullptr);

// The arrowheads of a preserved one-block matrix, filled by the conversion's
// speculation (convert_to_columns.h) from the entries just distributed into
// the place where the preserved matrix stays, ending at INDEX(k4-1): the
// pass over the columns in pivot order that makes sure no entry repeats
// also stores the values and fills the lists where the driver takes them
// (pointers in the N+1 words below the column form, lists from INDEX(1),
// their values after the matrix's in VALUE), as build_arrowheads would from
// the finished column form.  row_pos gives the pivot position of each row,
// sizes the list sizes counted from the triplets.  `built` tells whether it
// went through.
struct SingleBlockFill {
    IVec index;
    RVec value;
    pos_t k4 = 0;
    CIVec col_order;
    const std::int32_t* row_pos = nullptr;
    const std::int32_t* sizes = nullptr;
    bool built = false;
};
bool fill_single_block_arrowheads(void* fill, const DistributedForm& form);

// The factors of a preserved matrix of singletons only, placed by the
// conversion's speculation (convert_to_columns.h) while it checks the
// distributed entries (values already in their final place) for repeats,
// the columns walked from the last pivot to the first: each pivot (the
// column's diagonal entry, 1 when it is zero) at pivots[k-1], and the
// entries above the diagonal straight into the off-diagonal part, rows in
// pivot order sized by the row pointers the last call left (the pattern
// is the same; taken only when all of them lie in 1..NE-N+1).  It goes
// through (`placed`) when the NE' entries are the `expected` ones of the
// sizes (NE, no repeat, no entry out of range), no row takes more than it
// was sized for and every column holds its diagonal entry (so nothing lies
// below and the rows come out exactly as sized): then the off-diagonal
// part is the one the usual passes store (ci, cv with the row pointers
// unchanged), and the singletons' pointers are final.  pos gives the pivot
// position of each row, next is 2N words of work.
struct SingletonPlacement {
    CIVec col_order;
    CIVec offdiag_rows;  // the off-diagonal row pointers (N+1), read only
    IVec block_ptr;      // the singletons' pointers, block_ptr(k) = k
    const std::int32_t* pos = nullptr;
    std::int32_t* next = nullptr;
    std::int32_t* ci = nullptr;  // NE - N column positions
    double* cv = nullptr;        // and values
    double* pivots = nullptr;    // N
    int expected = 0;
    SingletonPivots taken;
    bool placed = false;
};
bool place_singletons(void* placement, const DistributedForm& form);

// The real work area shared by the blocks of one refactorization.  New LU
// values are stored downward from `tail`; frontal matrices and saved
// contribution blocks live upward from `base_used`+1 to `head`-1.
struct RealWork {
    RVec x;                 // the area
    pos_t head = 1;         // first free word above fronts and contribution blocks
    pos_t tail = 1;         // lowest LU value stored (x.size()+1 when none)
    pos_t base_used = 0;    // words at the low end owned by the driver (arrowheads, ...)
    pos_t outside = 0;      // words of VALUE in use outside the area
    pos_t lvalue = 0;       // length of VALUE, for the requirements
    // Inside one block:
    pos_t front_pos = 0;    // current frontal matrix (0 when none)
    pos_t front_size = 0;
    pos_t cb_live = 0;      // reals the saved contribution blocks need when compacted
    pos_t gap_size = 0;     // largest known gap between contribution blocks (0: none)
    int gap_after = 0;      // the list node the gap follows

    pos_t free_words() const { return tail - head; }
};

// Per-block integer work of refactor_block, carved from one stretch of
// INDEX.  Row and column maps give the position of a block row or column in
// the current front (0 when absent); the contribution-block table holds each
// element's saved block (leading dimension 0 when there is none) and a
// doubly linked list in address order with head node nlu+1 and tail node
// nlu+2; frow and fcol list the front's leading rows and columns by
// position; gsrc/gdst gather a child's rows for assembly.
struct BlockWork {
    IVec rmap, cmap;
    IVec cb_ld, cb_pos, next, prev;
    IVec frow, fcol;
    IVec gsrc, gdst;
    int nlu = 0;
};

// Integer words refactor_block needs for a block of order n whose header
// records nlu elements, largest L-row count maxl and U-column count maxu.
pos_t block_work_words(int n, int nlu, int maxl, int maxu);
BlockWork carve_block_work(IVec w, int n, int nlu, int maxl, int maxu);

// Numbers of the factorized matrix for block-local indices, for messages:
// local row i is row row_order(first+i-1), local column j column
// col_order(first+j-1).
struct BlockNumbering {
    IVec row_order;
    IVec col_order;
    pos_t first = 1;
};

// Recomputes the LU factors of one diagonal block of order n by replaying
// the elimination recorded in its LU elements (header at INDEX(header_pos))
// with the new entries `ah`.  `entries` is the block's entry count (for the
// assembly statistics).  The new values are stored downward from rw.tail;
// element value positions become relative to the block's value base, which
// is rw.tail on return.  Entries outside the recorded structure are dropped
// and added to `invalid` (codes 95 and 97 at print level 3).  Status in
// INFO(1): -6 for an exactly zero pivot, -4 when the real area is exhausted,
// -7 when the records contradict themselves.  With `stability` the block's
// entries and every stored element are handed to the stability check
// (pivot_stability.h).
void refactor_block(int n, pos_t entries, const Arrowheads& ah, IVec index, pos_t header_pos, RealWork& rw,
                    const BlockWork& bw, const BlockNumbering& num, CIVec icntl, IVec info, RVec rinfo, int& invalid,
                    PivotStability* stability = nullptr);

// Compacts the contribution blocks of rw in address order (dropping nothing
// that is still linked), storing each with its leading dimension reduced to
// its row count, then moves the current frontal matrix down after them.
// Element row and column counts are read from the records of the block whose
// header is at INDEX(header_pos).  Counts the call in INFO(15).
void compact_real_workspace(RealWork& rw, const BlockWork& bw, IVec index, pos_t header_pos, IVec info);

// What refactor_driver hands back.
struct DriverResult {
    pos_t istart = 0;  // absolute INDEX position of the first word of the integer results
    pos_t xstart = 0;  // absolute VALUE position of the first word of the real results
    int onz = 0;       // entries of the off-diagonal part
    pos_t ineed = 0;   // largest INDEX length needed so far
    pos_t form = 0;    // INDEX position of a column form left at the top of iw (DriverInput::form_from), else 0
};

// The input matrix in column form (original numbering) and the work areas
// that YB62BD hands to the driver.  ibase/rbase are the absolute positions
// just before iw(1) and rw(1); the areas end at INDEX(KEEP(4)-1) and
// VALUE(LVALUE).
struct DriverInput {
    int n = 0;
    int nz = 0;
    int ne = 0;  // NE as the caller passed it
    CIVec colptr;
    CIVec rowind;
    CRVec values;
    bool preserve = false;
    // Without a preserved copy the input opens the areas: colptr and rowind
    // are the first input_words words of iw, values the first nz of rw.
    pos_t input_words = 0;
    IVec iw;
    pos_t ibase = 0;
    RVec rw;
    pos_t rbase = 0;
    pos_t lindex = 0;
    pos_t lvalue = 0;
    PivotStability* stability = nullptr;  // the stability check, when on
    // The arrowhead list sizes of a one-block matrix, when the conversion
    // counted them (list_count[k-1] for pivot k; outside iw's top 2N+1 words).
    const std::int32_t* list_count = nullptr;
    // A preserved one-block matrix whose arrowheads the conversion filled
    // (SingleBlockFill): lists from iw(1) and rw(1), pointers at iw's top.
    bool lists_built = false;
    // A preserved matrix of singletons only: the distinct entries of each
    // row of the column form (row_count[r-1] for original row r), counted by
    // the conversion inside iw, above the column form, when there was room.
    const std::int32_t* row_count = nullptr;
    // A preserved matrix of singletons only whose factors the conversion
    // placed (SingletonPlacement): the pivots taken, nothing left to do
    // but the requirements and the statistics.
    const SingletonPivots* placed_singletons = nullptr;
    // A preserved matrix in several blocks whose column form (colptr,
    // rowind) lies at the top of iw from iw(form_from) (0: below iw, as
    // usual), ending where the off-diagonal part's column positions would
    // start if it had as many entries as the last call's: the driver keeps
    // its work below it, or moves it to its usual place.
    pos_t form_from = 0;
};

// Computes the new factors over the kept pattern `layout` inside `index`:
// off-diagonal part, singletons, and refactor_block for every larger block;
// then relocates the block pointers, places the off-diagonal part below the
// LU data and removes the assembly marks.  Writes the statistics and the
// warnings 1 and 4; status in INFO(1).
DriverResult refactor_driver(const DriverInput& in, IVec index, const FactorLayout& layout, CIVec icntl, IVec info,
                             RVec rinfo);

}  // namespace yb62
