// Listing of the factors: where each part lies in VALUE and INDEX, the
// preserved matrix, the off-diagonal part, the LU elements block by block
// and the permutations.
//
// The factors are listed only after the layout module has found them
// consistent, both in their locating words and in their contents, so that
// the listing never reads outside the factor area whatever the arrays hold.
#include "sparse_lu/diagnostics_listing.h"

namespace yb62::diagnostics {
namespace {

// Lists the factors found through KEEP in VALUE and INDEX (`value` and
// `index` are already cut to the declared lengths).  `pattern` selects the
// refactorization input, where only INDEX(KEEP(4)..KEEP(5)) is valid: no
// values, no preserved matrix and no off-diagonal part are shown then.
class FactorListing {
public:
    FactorListing(const Listing& out, bool pattern, int n, CRVec value, CIVec index, CIVec keep)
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
        const bool blocks = L.other_data_read && L.stored_n == n_ && L.ne_prime >= 1 && L.nblks > 1 && L.nblks <= n_;
        const TrailingRegions t = trailing_regions(L.k5, n_, blocks ? L.nblks : 1);
        const pos_t x0 = L.x0();
        out_.text(pattern_ ? "Layout of LU factors in INDEX:" : "Layout of LU factors in VALUE and INDEX:");
        if (!pattern_) {
            if (L.preserved) {
                out_.text("   preserved copy of original matrix:");
                out_.text("      INDEX ( ", L.preserved_colptr(), " ... ", L.preserved_rowind() - 1,
                          " ): column pointers");
                out_.text("      INDEX ( ", L.preserved_rowind(), " ... ", L.preserved_rowind_last(),
                          " ): row indices");
                out_.text("      VALUE ( ", L.preserved_values(), " ... ", L.preserved_values_last(),
                          " ): numerical values");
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
            if (!pattern_ && x0 <= L.k2) out_.text("      VALUE ( ", x0, " ... ", L.k2, " ): numerical values");
            out_.text("   other block triangular data:");
            out_.text("      INDEX ( ", t.block_ptr, " ... ", t.block_range - 1, " ): pointers to block factors");
            out_.text("      INDEX ( ", t.block_range, " ... ", t.offdiag_rowptr - 1, " ): index range of blocks");
            if (!pattern_)
                out_.text("      INDEX ( ", t.offdiag_rowptr, " ... ", t.col_perm - 1, " ): off-diagonal row pointers");
        } else {
            out_.text("   collection of elements in LU factors:");
            out_.text("      INDEX ( ", L.k4, " ... ", t.lu_last, " ): integer data");
            if (!pattern_) out_.text("      VALUE ( ", x0, " ... ", L.k2, " ): numerical values");
        }
        out_.text("      INDEX ( ", t.col_perm, " ... ", t.row_perm - 1, " ): column permutations");
        out_.text("      INDEX ( ", t.row_perm, " ... ", t.other_data - 1, " ): row permutations");
        out_.text("   other data in INDEX: ");
        using namespace other_data;
        auto word = [&](int w) { return other_data_position(L.k5, w); };
        out_.text("      INDEX ( ", word(kTransa), " ): ", L.transa, " : TRANSA YB62AD/YB62BD argument");
        out_.text("      INDEX ( ", word(kNzoff), " ): ", L.nzoff, " : entries in off-diagonal part");
        out_.text("      INDEX ( ", word(kNblks), " ): ", L.nblks, " : number of diagonal blocks");
        out_.text("      INDEX ( ", word(kPreserved), " ): ", L.preserved, " : JOB YB62AD/YB62BD argument");
        out_.text("      INDEX ( ", word(kNePrime), " ): ", L.ne_prime, " : entries in original matrix");
        out_.text("      INDEX ( ", word(kN), " ): ", L.stored_n, " : N YB62AD/YB62BD argument");
        out_.text("      INDEX ( ", word(kNeGiven), " ): ", L.ne_given, " : NE YB62AD/YB62BD argument");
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
        for (pos_t b = 1; b <= L.nblks; ++b) {
            if (b > 1) out_.block_separator();
            const pos_t first = L.block_first(index_, b);
            const pos_t order = L.block_order(index_, b);
            const pos_t bp = L.block_pointer(index_, b);
            if (order > 1) {
                if (!print_block(b, first, order, L.block_header(bp))) return;
                continue;
            }
            if (!admit()) return;
            if (pattern_)
                out_.text("Block: ", b, " (singleton) at index : ", first);
            else
                out_.singleton(b, first, value_(L.singleton_value(bp)));
            // In pattern mode the values are not at hand; the stored position
            // relative to the start of the LU values is shown instead.
            if (out_.detailed()) out_.text("located in VALUE ( ", pattern_ ? bp : L.singleton_value(bp), " )");
        }
    }

    // Block b of the given order whose header is at INDEX(h), its first pivot
    // being `first`: its elements with their L columns, U rows and (level 5)
    // children.  Returns false when the level-3 limit ended the listing.
    bool print_block(pos_t b, pos_t first, pos_t order, pos_t h) {
        if (layout_.nblks > 1) out_.text("Block: ", b, " first index: ", first, " last index: ", first + order - 1);
        const CBlockHeader hdr(index_, h);
        const pos_t base = layout_.block_values(hdr.value_base());
        if (out_.detailed()) {
            out_.text("elements: ", hdr.num_elements(), " pivots: ", hdr.num_pivots());
            out_.text("largest contribution block: ", hdr.max_lrows(), " by ", hdr.max_ucols());
            out_.text("located in INDEX ( ", h, " ... )");
            if (!pattern_) out_.text("and in VALUE ( ", base, " ... )");
        }
        pos_t p0 = 0;  // pivots of the earlier elements of the block
        for (pos_t e = 1; e <= hdr.num_elements(); ++e) {
            const CLuElement el(index_, hdr.element_position(e));
            const pos_t npiv = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            if (out_.detailed()) {
                out_.text("   e: ", e, " pivots: ", npiv);
                out_.text("   children in dag: ", el.nchildren(), " frontal matrix: ", el.front_cols(), " by ",
                          el.front_rows());
            }
            // Pivot block and L block: (npiv+nl) x npiv by columns; U block:
            // npiv x nu by columns after it.
            const pos_t w = el.values_first(base);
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
    CRVec value_;
    CIVec index_;
    CIVec keep_;
    FactorLayout layout_;
    pos_t entries_ = 0;
};

}  // namespace

void print_factors(const Listing& out, bool pattern, int n, CRVec value, CIVec index, CIVec keep, int status) {
    FactorListing(out, pattern, n, value, index, keep).print(status);
}

}  // namespace yb62::diagnostics
