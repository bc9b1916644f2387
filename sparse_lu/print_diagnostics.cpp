// Listings of the user routines' arguments and results.
//
// YB62AD, YB62BD and YB62CD call print_diagnostics on entry and before they
// return.  The listing shows the scalar arguments and controls, the input
// matrix or the right-hand side, the output information, and the factors
// (print_factor_listing.cpp).  Every read is confined to the first LVALUE
// and LINDEX entries of the views handed in.  Nothing is ever written.
#include "sparse_lu/diagnostics.h"
#include "sparse_lu/diagnostics_listing.h"
#include "sparse_lu/messages.h"

namespace yb62 {
namespace diagnostics {
namespace {

// The `who` codes index this table directly, so their values and the order of the names must stay
// in step. print_diagnostics rejects a code outside kWhoAnalyse..kWhoSolve before any lookup here.
constexpr std::string_view kName[] = {"", "YB62AD", "YB62BD", "YB62CD"};

// The order in which the solve's JOB and TRANSC combine with the
// transposition of the factors, as the JOB line explains it.
std::string_view solve_meaning(int job, bool transc, bool factors_of_transpose) {
    // JOB 1 and 2 name a single triangular factor, which is described the same way whichever
    // matrix was factorized, so `factors_of_transpose` plays no part. Any JOB other than 1 or 2
    // falls through to the full solve below.
    if (job == 1) return transc ? " : solve L'Px=b" : " : solve P'Lx=b";
    if (job == 2) return transc ? " : solve QU'x=b" : " : solve UQ'x=b";
    // For a full solve the two transpositions cancel: the system involves A' when exactly one flag
    // is set. With TRANSC true and factors of A', the transpose of A' is A again, so the text
    // reads Ax=b.
    if (!transc)
        return factors_of_transpose ? " : solve A'x=b (PA'Q=LU was factorized)"
                                    : " : solve Ax=b (PAQ=LU was factorized)";
    return factors_of_transpose ? " : solve Ax=b (PA'Q=LU was factorized)"
                                : " : solve A'x=b (PAQ=LU was factorized)";
}

// The scalar arguments, the controls the routine reads and, for the
// factorizations, the input matrix; for the refactorization the kept
// pattern, for the solve the factors and the right-hand side.
void print_input(const Listing& out, const DiagnosticArgs& a, CRVec value, CIVec index) {
    // The matrix and factors are read through the `value` and `index` parameters, which the caller
    // has already cut to the declared lengths. a.value and a.index are the uncut views and must
    // not be used here.
    const int who = a.who, n = a.n, ne = a.ne, job = a.job;
    const bool trans = a.trans;
    const CIVec keep = a.keep, icntl = a.icntl;
    const CRVec cntl = a.cntl;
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
        const pos_t word = other_data_position(keep(5), other_data::kTransa);
        // KEEP(5) may hold anything on entry, so both bounds are tested before the read, and the
        // order of the && terms matters. A position outside INDEX counts as "not transposed",
        // which affects the wording of the JOB line only.
        const bool transposed = word >= 1 && word <= index.size() && index(word) != 0;
        out.text("   JOB:       ", job, solve_meaning(job, trans, transposed));
        out.text(trans ? "   TRANSC:          .true. : see JOB above "
                       : "   TRANSC:         .false. : see JOB above ");
    }
    out.text("   LVALUE:    ", a.lvalue, " : size of VALUE array");
    out.text("   LINDEX:    ", a.lindex, " : size of INDEX array");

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
    // Both factorizations show this control; the analysis-only ones are grouped under kWhoAnalyse
    // above and below it.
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
        // Widened before it is doubled or offset: 2 * NE in 32-bit int would overflow from NE =
        // 2^30 on. For NE = 10 the second index range is printed as 11 ... 20.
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
        // The smaller of what the printing level allows and what the arrays hold. With NE = 10, 8
        // values and 15 indices, `inside` is min(10, 8, 15 - 10) = 5, since triplet k needs
        // INDEX(10 + k). An INDEX shorter than NE makes the difference negative, and the clamp to
        // 0 then shows no triplet.
        const pos_t count = std::min(out.shown(ne64), inside);
        for (pos_t k = 1; k <= count; ++k) {
            // INDEX(1..NE) holds column indices when TRANSA is set, so the pair is swapped below
            // to keep the printed order row, column, value.
            const long long i = index(k), j = index(ne64 + k);
            if (trans)
                out.entry(k, j, i, value(k));
            else
                out.entry(k, i, j, value(k));
        }
        // The ellipsis marks a shortened list, whether the printing level or the array lengths cut
        // it.
        if (count < ne64) out.ellipsis();
    }
    // `true` selects pattern mode: before a refactorization only the integer part of the old
    // factors is listed, without values. INFO(1) as it stands on entry is passed along, and a
    // negative value replaces the listing by a message.
    if (who == kWhoRefactor) print_factors(out, true, n, value, index, keep, a.info(1));
    if (who == kWhoSolve) {
        print_factors(out, false, n, value, index, keep, a.info(1));
        out.separator();
        out.text("W (1 ... ", a.lw, " ), work vector: not printed");
        out.text("B (1 ... ", n, " ), right-hand side: ");
        print_vector(out, a.b, n);
    }
    Line end;
    end.text("end of ").text(kName[who]).text(" input ");
    out.title(end.view());
}

// One output line is the label, the number, then the meaning. Both views refer to string literals,
// so they stay valid for the whole run.
struct InfoLabel {
    std::string_view label;
    std::string_view meaning;
};

// Entry k - 2 describes INFO(k) for k = 2..23. The loop in print_factor_output has these bounds
// written out, so a new row needs a matching change there. INFO(1) goes through print_status
// instead.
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

// Entry k - 1 describes RINFO(k) for k = 1..6; RINFO(7) and RINFO(8) belong to the solve and are
// printed by print_solve_output.
constexpr InfoLabel kFlopInfo[] = {
    {"   RINFO (1):", " : total BLAS flop count"},  {"   RINFO (2):", " : assembly flop count"},
    {"   RINFO (3):", " : pivot search flop count"}, {"   RINFO (4):", " : Level-1 BLAS flop count"},
    {"   RINFO (5):", " : Level-2 BLAS flop count"}, {"   RINFO (6):", " : Level-3 BLAS flop count"},
};

// The output information of a factorization and the factors it left.
void print_factor_output(const Listing& out, int who, int n, CRVec value, CIVec index, CIVec keep, CIVec info,
                         CRVec rinfo) {
    Line title;
    title.text(kName[who]).text(" output:");
    out.title(title.view());
    out.text("Output information:");
    print_status(out, info(1));
    for (int k = 2; k <= 23; ++k) {
        const InfoLabel& l = kFactorInfo[k - 2];
        out.text(l.label, info(k), l.meaning);
        // INFO(5) has a meaning too long for one line, so its second half follows before INFO(6).
        if (k == 5) out.text("                             and removing invalid entries");
    }
    for (int k = 1; k <= 6; ++k) out.real(kFlopInfo[k - 1].label, rinfo(k), kFlopInfo[k - 1].meaning);
    // Full mode for both factorizations, since each leaves values as well as a pattern. After a
    // failure print_factors prints only the error message.
    print_factors(out, false, n, value, index, keep, info(1));
    Line end;
    end.text("end of ").text(kName[who]).text(" output");
    out.title(end.view());
}

// The output information of a solve, the residual when refinement used the
// long work vector, and the solution.
void print_solve_output(const Listing& out, int n, CIVec info, CRVec rinfo, CRVec x, CRVec w, pos_t lw) {
    out.title("YB62CD output:");
    out.text("Output information:");
    print_status(out, info(1));
    out.text("   INFO (24): ", info(24), " : steps of iterative refinement taken");
    const pos_t n64 = n;
    // Refinement is recognized by the length of W alone: for N = 100 only LW = 400 counts. The
    // product is formed in pos_t so that it cannot overflow int for large N. The two error
    // estimates below depend on this test, not on INFO(1).
    const bool refined = lw == 4 * n64;
    if (refined) {
        out.real("   RINFO (7):", rinfo(7), " : sparse error estimate omega1");
        out.real("   RINFO (8):", rinfo(8), " : sparse error estimate omega2");
    }
    out.separator();
    // After an error neither W nor X is read; their ranges are only named.
    if (info(1) < 0) {
        out.text("W (1 ... ", lw, " ), work vector, and");
        out.text("X (1 ... ", n, " ), solution,");
        out.text("   not printed because of error flag, INFO (1) = ", info(1));
    } else {
        // With refinement the first N entries of W are the residual and the rest is scratch: for N
        // = 100, W(1..100) is listed and W(101..400) only mentioned.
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

}  // namespace diagnostics

// Filters the request, cuts the arrays and hands over to one of the three listings. It returns
// silently when there is nothing to print, so callers need no test of their own.
void print_diagnostics(const DiagnosticArgs& a) {
    using namespace diagnostics;
    const int unit = a.icntl(2);
    const int level = a.icntl(3);
    // Levels below 3 and a negative unit switch the listing off before any other argument is
    // looked at.
    if (level < 3 || unit < 0) return;
    if (a.who < kWhoAnalyse || a.who > kWhoSolve || (a.where != kInput && a.where != kOutput)) return;
    const Listing out(unit, level);
    // Nothing beyond the declared lengths is read.
    const CRVec val = a.value.slice(1, std::clamp<pos_t>(a.lvalue, 0, a.value.size()));
    // The clamp handles both bad directions: with a view of 300 entries, LINDEX = 500 gives 300
    // and LINDEX = -5 gives an empty view.
    const CIVec idx = a.index.slice(1, std::clamp<pos_t>(a.lindex, 0, a.index.size()));
    // Input is tested first because all three routines share print_input. On output the solve is
    // separate: it lists the solution and not the factors, so it does not take the cut views.
    if (a.where == kInput)
        print_input(out, a, val, idx);
    else if (a.who == kWhoSolve)
        print_solve_output(out, a.n, a.info, a.rinfo, a.x, a.w, a.lw);
    else
        print_factor_output(out, a.who, a.n, val, idx, a.keep, a.info, a.rinfo);
}

}  // namespace yb62
