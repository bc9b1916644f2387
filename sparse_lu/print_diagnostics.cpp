// Listings of the user routines' arguments and results.
//
// YB62AD, YB62BD and YB62CD call print_diagnostics on entry and before they
// return.  The listing shows the scalar arguments and controls, the input
// matrix or the right-hand side, the output information, and the factors:
// where each part lies in VALUE and INDEX, the preserved matrix, the
// off-diagonal part, the LU elements block by block and the permutations.
//
// The factors are listed only after the layout module has found them
// consistent, both in their locating words and in their contents, so that
// the listing never reads outside the factor area whatever the arrays hold.
// Every read is confined to the first LVALUE and LINDEX entries of the views
// handed in.  Nothing is ever written.
#include <algorithm>
#include <string_view>
#include <type_traits>

#include "output/output_units.h"
#include "sparse_lu/diagnostics.h"
#include "sparse_lu/messages.h"

namespace yb62 {
namespace {

// Length of the lists printed at level 3.
constexpr pos_t kShortList = 10;

// One item of a text line: a text as it is, an integer in 12 columns.
void add_item(Line& line, std::string_view s) { line.text(s); }

template <class T>
    requires std::is_integral_v<T>
void add_item(Line& line, T value) {
    line.int_field(static_cast<long long>(value), 12);
}

// The output unit and print level of one call, and the line kinds of the
// listings.  Every line begins with one blank; integers take 12 columns,
// reals 11 (13 in the labelled real lines).
class Listing {
public:
    Listing(int unit, int level) : unit_(unit), level_(level) {}

    // Level 5 and above adds positions, block and element details, children.
    bool detailed() const { return level_ >= 5; }
    // Level 4 and above prints every list complete.
    bool complete() const { return level_ >= 4; }
    // How many of the first `count` entries of a list are shown.
    pos_t shown(pos_t count) const { return complete() ? count : std::min(count, kShortList); }

    // Text line: texts as they are, integers in 12 columns.
    template <class... Items>
    void text(const Items&... items) const {
        Line line;
        line.text(" ");
        (add_item(line, items), ...);
        write_line(unit_, line);
    }
    void title(std::string_view t) const {
        Line line;
        line.text(" ").repeat('=', 59).text(t);
        write_line(unit_, line);
    }
    void separator() const { rule('-'); }
    void block_separator() const { rule('.'); }
    void ellipsis() const { text("    ..."); }
    // Labelled real: label, the real in 13 columns, meaning.
    void real(std::string_view label, double x, std::string_view meaning) const {
        Line line;
        line.text(" ").text(label).real_field(x, 13).text(meaning);
        write_line(unit_, line);
    }
    // A triplet of the input matrix: its number, row, column and value.
    void entry(pos_t k, long long row, long long col, double v) const {
        Line line;
        line.text(" ").int_field(k, 12).text(": ").int_field(row, 12).text(" ").int_field(col, 12);
        line.text(" ").real_field(v, 11);
        write_line(unit_, line);
    }
    // An index with its value.
    void pair(long long i, double v) const {
        Line line;
        line.text(" ").int_field(i, 12).text(": ").real_field(v, 11);
        write_line(unit_, line);
    }
    // A 1-by-1 diagonal block: its number, pivot position and value.
    void singleton(long long block, long long pivot, double v) const {
        Line line;
        line.text(" Block: ").int_field(block, 12).text(" (singleton) at index : ").int_field(pivot, 12);
        line.text(" value: ").real_field(v, 11);
        write_line(unit_, line);
    }

private:
    void rule(char c) const {
        Line line;
        line.text(" ").repeat(c, 79);
        write_line(unit_, line);
    }

    int unit_;
    int level_;
};

// Prints entries 1..count of `v` as (index, value) pairs, the first ten at
// level 3, and an ellipsis when the list is cut short (by the level or by
// the end of the view).
void print_vector(const Listing& out, RVec v, pos_t count) {
    const pos_t n = std::min(out.shown(count), v.size());
    for (pos_t i = 1; i <= n; ++i) out.pair(i, v(i));
    if (n < count) out.ellipsis();
}

// Prints entries first..first+count-1 of `index` one per line, the first ten
// at level 3 followed by an ellipsis when there are more.
void print_integer_list(const Listing& out, IVec index, pos_t first, pos_t count) {
    const pos_t n = out.shown(count);
    for (pos_t k = 0; k < n; ++k) out.text(index(first + k));
    if (n < count) out.ellipsis();
}

// Prints the INFO(1) line with its verdict.
void print_status(const Listing& out, int status) {
    out.text("   INFO (1):  ", status,
             status < 0    ? " : error occurred."
             : status == 0 ? " : no error or warning occurred"
                           : " : warning occurred");
}

// ---------------------------------------------------------------------------
// The factors

// Lists the factors found through KEEP in VALUE and INDEX (`value` and
// `index` are already cut to the declared lengths).  `pattern` selects the
// refactorization input, where only INDEX(KEEP(4)..KEEP(5)) is valid: no
// values, no preserved matrix and no off-diagonal part are shown then.
class FactorListing {
public:
    FactorListing(const Listing& out, bool pattern, int n, RVec value, IVec index, IVec keep)
        : out_(out), pattern_(pattern), n_(n), value_(value), index_(index), keep_(keep) {}

    // The whole section: INFO(1) < 0 suppresses it; otherwise the location
    // words, the consistency verdict, the layout (level 5) and the listings.
    void print(int status) {
        if (status < 0) {
            out_.text("LU factors not printed because of error flag, INFO (1) =", status);
            return;
        }
        if (out_.detailed()) print_keep();
        const LayoutScope scope = pattern_ ? LayoutScope::Pattern : LayoutScope::Full;
        bool ok = read_factor_layout(index_, keep_, n_, value_.size(), index_.size(), scope, layout_);
        if (ok) ok = validate_factor_contents(index_, value_, layout_, scope);
        if (out_.detailed()) print_layout();
        if (!ok) {
            out_.text("LU factors uncomputed or corrupted.");
            out_.separator();
            return;
        }
        if (!pattern_ && layout_.preserved) print_preserved();
        if (!pattern_ && layout_.block_form()) print_off_diagonal();
        print_lu();
        const TrailingRegions& t = layout_.top;
        out_.separator();
        out_.text("Column permutations");
        print_integer_list(out_, index_, t.col_perm, n_);
        out_.separator();
        out_.text("Row permutations");
        print_integer_list(out_, index_, t.row_perm, n_);
    }

private:
    // KEEP(1..5) (or KEEP(4..5) in pattern mode) and what they delimit.
    void print_keep() const {
        if (pattern_) {
            out_.text("KEEP (4...5) gives the location of LU factors");
            out_.text("   which must be preserved for calls to YB62BD: ");
        } else {
            out_.text("KEEP (1...5) gives the location of LU factors");
            out_.text("   which must be preserved for calls to YB62CD: ");
            out_.text("      VALUE ( KEEP (1): ", keep_(1), " ... KEEP (2): ", keep_(2), " )");
            out_.text("      INDEX ( KEEP (3): ", keep_(3), " ... KEEP (5): ", keep_(5), " )");
            out_.text("   and for calls to YB62BD: ");
        }
        out_.text("      INDEX ( KEEP (4): ", keep_(4), " ... KEEP (5): ", keep_(5), " )");
    }

    // Where each part lies, from the words found whatever the verdict (the
    // trailing words count as 0 when KEEP itself is implausible).  The block
    // form is shown only when the block count could be trusted.
    void print_layout() const {
        const FactorLayout& L = layout_;
        const pos_t n = n_;
        const bool blocks = L.other_data_read && L.stored_n == n_ && L.ne_prime >= 1 && L.nblks > 1 &&
                            L.nblks <= n_;
        const TrailingRegions t = trailing_regions(L.k5, n_, blocks ? L.nblks : 1);
        const pos_t x0 = L.x0();
        out_.text(pattern_ ? "Layout of LU factors in INDEX:" : "Layout of LU factors in VALUE and INDEX:");
        if (!pattern_) {
            if (L.preserved) {
                out_.text("   preserved copy of original matrix:");
                out_.text("      INDEX ( ", L.k3, " ... ", L.k3 + n, " ): column pointers");
                out_.text("      INDEX ( ", L.k3 + n + 1, " ... ", L.k3 + n + L.ne_prime, " ): row indices");
                out_.text("      VALUE ( ", L.k1, " ... ", L.k1 + L.ne_prime - 1, " ): numerical values");
            } else {
                out_.text("   original matrix not preserved.");
            }
        }
        if (blocks) {
            out_.text("   matrix permuted to upper block triangular form.");
            if (L.nzoff > 0 && !pattern_) {
                out_.text("   entries not in diagonal blocks:");
                out_.text("      INDEX ( ", L.offdiag_colind(), " ... ", L.k4 - 1, " ): column indices");
                out_.text("      VALUE ( ", L.offdiag_values(), " ... ", x0 - 1, " ): numerical values");
            }
            out_.text("   collection of elements in LU factors of diagonal blocks:");
            if (L.k4 <= t.block_ptr - 1)
                out_.text("      INDEX ( ", L.k4, " ... ", t.block_ptr - 1, " ): integer data");
            if (!pattern_ && x0 <= L.k2)
                out_.text("      VALUE ( ", x0, " ... ", L.k2, " ): numerical values");
            out_.text("   other block triangular data:");
            out_.text("      INDEX ( ", t.block_ptr, " ... ", t.block_range - 1, " ): pointers to block factors");
            out_.text("      INDEX ( ", t.block_range, " ... ", t.offdiag_rowptr - 1, " ): index range of blocks");
            if (!pattern_)
                out_.text("      INDEX ( ", t.offdiag_rowptr, " ... ", t.col_perm - 1,
                          " ): off-diagonal row pointers");
        } else {
            out_.text("   collection of elements in LU factors:");
            out_.text("      INDEX ( ", L.k4, " ... ", t.lu_last, " ): integer data");
            if (!pattern_) out_.text("      VALUE ( ", x0, " ... ", L.k2, " ): numerical values");
        }
        out_.text("      INDEX ( ", t.col_perm, " ... ", t.row_perm - 1, " ): column permutations");
        out_.text("      INDEX ( ", t.row_perm, " ... ", t.other_data - 1, " ): row permutations");
        out_.text("   other data in INDEX: ");
        const pos_t k5 = L.k5;
        out_.text("      INDEX ( ", k5 - 6, " ): ", L.transa, " : TRANSA YB62AD/YB62BD argument");
        out_.text("      INDEX ( ", k5 - 5, " ): ", L.nzoff, " : entries in off-diagonal part");
        out_.text("      INDEX ( ", k5 - 4, " ): ", L.nblks, " : number of diagonal blocks");
        out_.text("      INDEX ( ", k5 - 3, " ): ", L.preserved, " : JOB YB62AD/YB62BD argument");
        out_.text("      INDEX ( ", k5 - 2, " ): ", L.ne_prime, " : entries in original matrix");
        out_.text("      INDEX ( ", k5 - 1, " ): ", L.stored_n, " : N YB62AD/YB62BD argument");
        out_.text("      INDEX ( ", k5, " ): ", L.ne_given, " : NE YB62AD/YB62BD argument");
    }

    // The preserved matrix column by column.  At level 3 no further column
    // is started once ten entries have been shown.
    void print_preserved() const {
        out_.separator();
        out_.text("Preserved copy of original matrix (stored by column),");
        out_.text("one entry per line (row index, value):");
        const pos_t cp = layout_.preserved_colptr();
        const pos_t ri = layout_.preserved_rowind();
        const pos_t pv = layout_.preserved_values();
        pos_t shown = 0;
        for (pos_t j = 1; j <= n_; ++j) {
            if (!out_.complete() && shown >= kShortList) {
                out_.ellipsis();
                return;
            }
            out_.text("   col: ", j);
            for (pos_t p = index_(cp + j - 1); p < index_(cp + j); ++p)
                out_.pair(index_(ri + p - 1), value_(pv + p - 1));
            shown = index_(cp + j) - 1;
        }
    }

    // The entries above the diagonal blocks, pivot row by pivot row (rows
    // without entries are skipped).  Level 3 cuts as for the preserved matrix.
    void print_off_diagonal() const {
        out_.separator();
        out_.text("Entries not in diagonal blocks (stored by row):");
        out_.text("one entry per line (column index, value):");
        if (layout_.nzoff == 0) out_.text("   (none)");
        const pos_t op = layout_.top.offdiag_rowptr;
        const pos_t ci = layout_.offdiag_colind();
        const pos_t ov = layout_.offdiag_values();
        pos_t shown = 0;
        for (pos_t k = 1; k <= n_; ++k) {
            const pos_t first = index_(op + k - 1), next = index_(op + k);
            if (first >= next) continue;
            if (!out_.complete() && shown >= kShortList) {
                out_.ellipsis();
                return;
            }
            out_.text("   row: ", k);
            for (pos_t p = first; p < next; ++p) out_.pair(index_(ci + p - 1), value_(ov + p - 1));
            shown = next - 1;
        }
    }

    // Counts one more entry line of the LU listing.  At level 3 the listing
    // ends, with an ellipsis, when an eleventh would be printed.
    bool admit() {
        if (!out_.complete() && entries_ >= kShortList) {
            out_.ellipsis();
            return false;
        }
        ++entries_;
        return true;
    }
    // One L or U entry: index `i`, value at VALUE(pos) (index only in pattern mode).
    bool entry(long long i, pos_t pos) {
        if (!admit()) return false;
        if (pattern_)
            out_.text(i);
        else
            out_.pair(i, value_(pos));
        return true;
    }
    // The unit diagonal of L.
    bool unit_diagonal(long long p) {
        if (!admit()) return false;
        if (pattern_)
            out_.text(p);
        else
            out_.pair(p, 1.0);
        return true;
    }

    // The LU factors of every diagonal block.
    void print_lu() {
        out_.separator();
        out_.text(pattern_ ? "Nonzero pattern of prior LU factors:" : "LU factors:");
        entries_ = 0;
        const FactorLayout& L = layout_;
        if (L.nblks == 1) {
            print_block(1, 1, n_, L.k4);
            return;
        }
        const TrailingRegions& t = L.top;
        for (pos_t b = 1; b <= L.nblks; ++b) {
            if (b > 1) out_.block_separator();
            const pos_t first = index_(t.block_range + b - 1);
            const pos_t order = index_(t.block_range + b) - first;
            const pos_t bp = index_(t.block_ptr + b - 1);
            if (order > 1) {
                if (!print_block(b, first, order, L.k4 + bp - 1)) return;
                continue;
            }
            if (!admit()) return;
            if (pattern_)
                out_.text("Block: ", b, " (singleton) at index : ", first);
            else
                out_.singleton(b, first, value_(L.x0() + bp - 1));
            // In pattern mode the values are not at hand; the stored position
            // relative to the start of the LU values is shown instead.
            if (out_.detailed()) out_.text("located in VALUE ( ", pattern_ ? bp : L.x0() + bp - 1, " )");
        }
    }

    // Block b of the given order whose header is at INDEX(h), its first pivot
    // being `first`: its elements with their L columns, U rows and (level 5)
    // children.  Returns false when the level-3 limit ended the listing.
    bool print_block(pos_t b, pos_t first, pos_t order, pos_t h) {
        if (layout_.nblks > 1) out_.text("Block: ", b, " first index: ", first, " last index: ", first + order - 1);
        const BlockHeader hdr(index_, h);
        const pos_t base = layout_.x0() + hdr.value_base() - 1;
        if (out_.detailed()) {
            out_.text("elements: ", hdr.num_elements(), " pivots: ", hdr.num_pivots());
            out_.text("largest contribution block: ", hdr.max_lrows(), " by ", hdr.max_ucols());
            out_.text("located in INDEX ( ", h, " ... )");
            if (!pattern_) out_.text("and in VALUE ( ", base, " ... )");
        }
        pos_t p0 = 0;  // pivots of the earlier elements of the block
        for (pos_t e = 1; e <= hdr.num_elements(); ++e) {
            const LuElement el(index_, hdr.element_position(e));
            const pos_t npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            if (out_.detailed()) {
                out_.text("   e: ", e, " pivots: ", npiv);
                out_.text("   children in dag: ", el.nchildren(), " frontal matrix: ", el.front_cols(), " by ",
                          el.front_rows());
            }
            // Pivot block and L block: (npiv+nl) x npiv by columns; U block:
            // npiv x nu by columns after it.
            const pos_t w = base + el.value_pos() - 1;
            const pos_t ld = npiv + nl;
            const pos_t u = w + lu_element_u_offset(npiv, nl);
            for (pos_t i = 1; i <= npiv; ++i) {
                out_.text("      L, col: ", p0 + i);
                if (!unit_diagonal(p0 + i)) return false;
                for (pos_t q = i + 1; q <= npiv; ++q)
                    if (!entry(p0 + q, w + (i - 1) * ld + q - 1)) return false;
                for (pos_t k = 1; k <= nl; ++k)
                    if (!entry(el.row(k), w + (i - 1) * ld + npiv + k - 1)) return false;
            }
            for (pos_t i = 1; i <= npiv; ++i) {
                out_.text("      U, row: ", p0 + i);
                for (pos_t q = i; q <= npiv; ++q)
                    if (!entry(p0 + q, w + (q - 1) * ld + i - 1)) return false;
                for (pos_t k = 1; k <= nu; ++k)
                    if (!entry(el.col(k), u + (k - 1) * npiv + i - 1)) return false;
            }
            if (out_.detailed()) {
                const int nb = static_cast<int>(order);
                for (pos_t k = 1; k <= el.nchildren(); ++k) {
                    const std::int32_t c = el.child(k);
                    const std::int32_t m = child_element(c, nb);
                    switch (child_kind(c, nb)) {
                        case ChildKind::LUson: out_.text("      LUson: ", m); break;
                        case ChildKind::Uson: out_.text("      Uson:  ", m); break;
                        case ChildKind::Lson: out_.text("      Lson:  ", m); break;
                    }
                    ++entries_;
                }
            }
            p0 += npiv;
        }
        return true;
    }

    const Listing& out_;
    bool pattern_;
    int n_;
    RVec value_;
    IVec index_;
    IVec keep_;
    FactorLayout layout_;
    pos_t entries_ = 0;
};

// ---------------------------------------------------------------------------
// Entry and exit listings

constexpr std::string_view kName[] = {"", "YB62AD", "YB62BD", "YB62CD"};

// The order in which the solve's JOB and TRANSC combine with the
// transposition of the factors, as the JOB line explains it.
std::string_view solve_meaning(int job, bool transc, bool factors_of_transpose) {
    if (job == 1) return transc ? " : solve L'Px=b" : " : solve P'Lx=b";
    if (job == 2) return transc ? " : solve QU'x=b" : " : solve UQ'x=b";
    if (!transc)
        return factors_of_transpose ? " : solve A'x=b (PA'Q=LU was factorized)"
                                    : " : solve Ax=b (PAQ=LU was factorized)";
    return factors_of_transpose ? " : solve Ax=b (PA'Q=LU was factorized)"
                                : " : solve A'x=b (PAQ=LU was factorized)";
}

// The scalar arguments, the controls the routine reads and, for the
// factorizations, the input matrix; for the refactorization the kept
// pattern, for the solve the factors and the right-hand side.
void print_input(const Listing& out, int who, int n, int ne, int job, bool trans, pos_t lvalue, pos_t lindex,
                 RVec value, IVec index, IVec keep, RVec cntl, IVec icntl, IVec info, RVec b, pos_t lw) {
    Line title;
    title.text(kName[who]).text(" input:");
    out.title(title.view());
    out.text("Scalar arguments:");
    out.text("   N:         ", n, " : order of matrix A");
    if (who != kWhoSolve) {
        out.text("   NE:        ", ne, " : entries in matrix A");
        out.text("   JOB:       ", job, job == 1 ? " : matrix A preserved" : " : matrix A not preserved");
        out.text(trans ? "   TRANSA:          .true. : factorize A transpose"
                       : "   TRANSA:         .false. : factorize A");
    } else {
        // The transposition flag of the factors, when KEEP(5) points inside INDEX.
        const pos_t k5 = keep(5);
        const bool transposed = k5 >= 7 && k5 - 6 <= index.size() && index(k5 - 6) != 0;
        out.text("   JOB:       ", job, solve_meaning(job, trans, transposed));
        out.text(trans ? "   TRANSC:          .true. : see JOB above "
                       : "   TRANSC:         .false. : see JOB above ");
    }
    out.text("   LVALUE:    ", lvalue, " : size of VALUE array");
    out.text("   LINDEX:    ", lindex, " : size of INDEX array");

    out.text("Control parameters, normally initialized by YB62ID:");
    out.text("   ICNTL (1): ", icntl(1), " : I/O unit for error and warning messages");
    out.text("   ICNTL (2): ", icntl(2), " : I/O unit for diagnostics");
    out.text("   ICNTL (3): ", icntl(3), " : printing control");
    if (who == kWhoAnalyse) {
        out.text("   ICNTL (4): ", icntl(4),
                 icntl(4) == 1 ? " : use block triangular form (BTF)"
                               : " : do not permute to block triangular form (BTF)");
        out.text("   ICNTL (5): ", icntl(5), " : columns examined during pivot search");
        out.text("   ICNTL (6): ", icntl(6), icntl(6) != 0 ? " : preserve symmetry" : " : do not preserve symmetry");
    }
    if (who != kWhoSolve) out.text("   ICNTL (7): ", icntl(7), " : block size for dense matrix multiply");
    if (who == kWhoSolve) out.text("   ICNTL (8): ", icntl(8), " : maximum number of iterative refinement steps");
    if (who == kWhoAnalyse) {
        out.real("   CNTL (1): ", cntl(1), " : relative pivot tolerance");
        out.real("   CNTL (2): ", cntl(2), " : frontal matrix growth factor");
        out.text("   KEEP (7):  ", keep(7), " : dense row/col control, d1");
        out.text("   KEEP (8):  ", keep(8), " : dense row/col control, d2");
    }
    if (who == kWhoSolve) out.real("   CNTL (3): ", cntl(3), " : machine epsilon");

    if (who != kWhoSolve) {
        const pos_t ne64 = ne;
        if (out.detailed()) {
            out.text(trans ? "The input matrix A transpose:" : "The input matrix A:");
            out.text("   VALUE (1 ... ", ne64, " ): numerical values");
            out.text("   INDEX (1 ... ", ne64, trans ? " ): column indices" : " ): row indices");
            out.text("   INDEX (", ne64 + 1, " ... ", 2 * ne64, trans ? " ): row indices" : " ): column indices");
        }
        out.text(trans ? "Input matrix A transpose (entry: row, column, value):"
                       : "Input matrix A (entry: row, column, value):");
        // Only triplets that lie wholly inside the arrays can be shown.
        const pos_t inside = std::max<pos_t>(0, std::min({ne64, value.size(), index.size() - ne64}));
        const pos_t count = std::min(out.shown(ne64), inside);
        for (pos_t k = 1; k <= count; ++k) {
            const long long i = index(k), j = index(ne64 + k);
            if (trans)
                out.entry(k, j, i, value(k));
            else
                out.entry(k, i, j, value(k));
        }
        if (count < ne64) out.ellipsis();
    }
    if (who == kWhoRefactor) FactorListing(out, true, n, value, index, keep).print(info(1));
    if (who == kWhoSolve) {
        FactorListing(out, false, n, value, index, keep).print(info(1));
        out.separator();
        out.text("W (1 ... ", lw, " ), work vector: not printed");
        out.text("B (1 ... ", n, " ), right-hand side: ");
        print_vector(out, b, n);
    }
    Line end;
    end.text("end of ").text(kName[who]).text(" input ");
    out.title(end.view());
}

struct InfoLabel {
    std::string_view label;
    std::string_view meaning;
};

constexpr InfoLabel kFactorInfo[] = {
    {"   INFO (2):  ", " : duplicate entries in A"},
    {"   INFO (3):  ", " : invalid entries in A (indices not in 1..N)"},
    {"   INFO (4):  ", " : invalid entries in A (not in prior pattern)"},
    {"   INFO (5):  ", " : entries in A after summing duplicates"},
    {"   INFO (6):  ", " : entries in diagonal blocks of A"},
    {"   INFO (7):  ", " : entries in off-diagonal blocks of A"},
    {"   INFO (8):  ", " : 1-by-1 diagonal blocks in A"},
    {"   INFO (9):  ", " : diagonal blocks in A (>1 only if BTF used)"},
    {"   INFO (10): ", " : entries below diagonal in L"},
    {"   INFO (11): ", " : entries above diagonal in U"},
    {"   INFO (12): ", " : entries in L + U + offdiagonal blocks of A"},
    {"   INFO (13): ", " : frontal matrices"},
    {"   INFO (14): ", " : integer garbage collections"},
    {"   INFO (15): ", " : real garbage collections"},
    {"   INFO (16): ", " : diagonal pivots chosen"},
    {"   INFO (17): ", " : numerically valid pivots found in A"},
    {"   INFO (18): ", " : memory used in INDEX"},
    {"   INFO (19): ", " : minimum memory needed in INDEX"},
    {"   INFO (20): ", " : memory used in VALUE"},
    {"   INFO (21): ", " : minimum memory needed in VALUE"},
    {"   INFO (22): ", " : memory needed in INDEX for next call to YB62BD"},
    {"   INFO (23): ", " : memory needed in VALUE for next call to YB62BD"},
};

constexpr InfoLabel kFlopInfo[] = {
    {"   RINFO (1):", " : total BLAS flop count"},  {"   RINFO (2):", " : assembly flop count"},
    {"   RINFO (3):", " : pivot search flop count"}, {"   RINFO (4):", " : Level-1 BLAS flop count"},
    {"   RINFO (5):", " : Level-2 BLAS flop count"}, {"   RINFO (6):", " : Level-3 BLAS flop count"},
};

// The output information of a factorization and the factors it left.
void print_factor_output(const Listing& out, int who, int n, RVec value, IVec index, IVec keep, IVec info,
                         RVec rinfo) {
    Line title;
    title.text(kName[who]).text(" output:");
    out.title(title.view());
    out.text("Output information:");
    print_status(out, info(1));
    for (int k = 2; k <= 23; ++k) {
        const InfoLabel& l = kFactorInfo[k - 2];
        out.text(l.label, info(k), l.meaning);
        if (k == 5) out.text("                             and removing invalid entries");
    }
    for (int k = 1; k <= 6; ++k) out.real(kFlopInfo[k - 1].label, rinfo(k), kFlopInfo[k - 1].meaning);
    FactorListing(out, false, n, value, index, keep).print(info(1));
    Line end;
    end.text("end of ").text(kName[who]).text(" output");
    out.title(end.view());
}

// The output information of a solve, the residual when refinement used the
// long work vector, and the solution.
void print_solve_output(const Listing& out, int n, IVec info, RVec rinfo, RVec x, RVec w, pos_t lw) {
    out.title("YB62CD output:");
    out.text("Output information:");
    print_status(out, info(1));
    out.text("   INFO (24): ", info(24), " : steps of iterative refinement taken");
    const pos_t n64 = n;
    const bool refined = lw == 4 * n64;
    if (refined) {
        out.real("   RINFO (7):", rinfo(7), " : sparse error estimate omega1");
        out.real("   RINFO (8):", rinfo(8), " : sparse error estimate omega2");
    }
    out.separator();
    if (info(1) < 0) {
        out.text("W (1 ... ", lw, " ), work vector, and");
        out.text("X (1 ... ", n, " ), solution,");
        out.text("   not printed because of error flag, INFO (1) = ", info(1));
    } else {
        if (refined) {
            out.text("W (1 ... ", n, " ), residual: ");
            print_vector(out, w, n64);
            out.text("W (", n64 + 1, " ... ", lw, " ), work vector: not printed");
        } else {
            out.text("W (1 ... ", lw, " ), work vector: not printed");
        }
        out.text("X (1 ... ", n, " ), solution: ");
        print_vector(out, x, n64);
    }
    out.title("end of YB62CD output");
}

}  // namespace

void print_diagnostics(int who, int n, int where, int ne, int job, bool trans, pos_t lvalue, pos_t lindex,
                       RVec value, IVec index, IVec keep, RVec cntl, IVec icntl, IVec info, RVec rinfo, RVec b,
                       RVec x, RVec w, pos_t lw) {
    const int unit = icntl(2);
    const int level = icntl(3);
    if (level < 3 || unit < 0) return;
    if (who < kWhoAnalyse || who > kWhoSolve || (where != kInput && where != kOutput)) return;
    const Listing out(unit, level);
    // Nothing beyond the declared lengths is read.
    const RVec val = value.slice(1, std::clamp<pos_t>(lvalue, 0, value.size()));
    const IVec idx = index.slice(1, std::clamp<pos_t>(lindex, 0, index.size()));
    if (where == kInput)
        print_input(out, who, n, ne, job, trans, lvalue, lindex, val, idx, keep, cntl, icntl, info, b, lw);
    else if (who == kWhoSolve)
        print_solve_output(out, n, info, rinfo, x, w, lw);
    else
        print_factor_output(out, who, n, val, idx, keep, info, rinfo);
}

}  // namespace yb62
