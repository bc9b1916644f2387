// Solves with the kept LU factors: the pieces of the factors a solve reads,
// the solve driver with its six paths, the full solves that iterative
// refinement repeats, and the four element kernels that apply the factors of
// one diagonal block.
#pragma once

#include "sparse_lu/array1.h"
#include "sparse_lu/layout.h"

namespace yb62 {

// The located pieces of the factors.  Pivot positions refer to P*M*Q, where
// M is the factorized matrix; (P v)(i) = v(row_order(i)) and
// (Q y)(col_order(i)) = y(i).
struct SolveFactors {
    int n = 0;
    int nblks = 0;
    CIVec row_order;  // n
    CIVec col_order;  // n
    CIVec lu;         // LU integer data, from KEEP(4) to its last possible word
    CRVec lu_values;  // LU numerical values, from X0 to KEEP(2)
    // Block form (nblks > 1): index range of blocks (nblks+1), pointers to
    // block factors (nblks), and the off-diagonal part by pivot row.
    CIVec block_first;
    CIVec block_ptr;
    CIVec offdiag_rowptr;  // n+1
    CIVec offdiag_col;     // nzoff pivot columns
    CRVec offdiag_val;     // nzoff values
    // Preserved copy of M in column form (empty views when not preserved).
    bool preserved = false;
    CIVec colptr;  // n+1
    CIVec rowind;  // NE'
    CRVec values;  // NE'
};

// Locates the pieces of factors that read_factor_layout accepted.
SolveFactors locate_solve_factors(CIVec index, CRVec value, const FactorLayout& layout);

// The four vectors of the solve's workspace W, N entries each: the main
// work vector, the gather space (and residual copy), the row sums of |M|
// and the saved previous solution.  The last two are used only with
// refinement.
struct SolveWork {
    RVec w, g, rowsum, saved;
};

// Solves with the factors: JOB = 1 x = L^-1 P b (TRANSC false) or
// x = P' L'^-1 b (true); JOB = 2 x = Q U^-1 b or x = U'^-1 Q' b, where U
// includes L^-1 times the off-diagonal part; any other JOB the full solve
// x = M^-1 b or M'^-1 b, refined up to `irstep` times against the preserved
// matrix.  B is only read; X receives the solution; with refinement INFO(24),
// RINFO(7) and RINFO(8) receive the steps taken and the two backward error
// estimates.  Allocates nothing.
//
// The LU element records of the blocks of order above 1 are checked as the
// walk reaches them (the rest of the factors must have passed
// validate_factor_contents without its element part), except on the path
// JOB = 2 with TRANSC, which needs them checked beforehand.  Returns false,
// with X untouched, when a record does not hold; INFO and RINFO are then not
// written either.
bool solve_driver(const SolveFactors& f, int job, bool transc, CRVec b, RVec x, const SolveWork& work, CRVec cntl,
                  IVec info, RVec rinfo, int irstep);
// Whether solve_driver checks the element records itself on this path.
inline bool solve_checks_elements(int job, bool transc) { return !(job == 2 && transc); }

// Where a full solve takes its right-hand side from and puts its solution:
// w(i) = rhs[into[i-1]-1] for every i first (rhs null: w holds it already),
// and x[from[i-1]-1] = w(i) at the end (x null: the solution stays in w).
// rhs must not lie in g.
struct FullSolveEnds {
    const double* rhs = nullptr;
    const std::int32_t* into = nullptr;
    double* x = nullptr;
    const std::int32_t* from = nullptr;
};

// Full solve on the permuted vector w: with transc false w holds P*rhs and
// becomes (P*M*Q)^-1 P*rhs; with transc true w holds Q'*rhs and becomes
// (P*M*Q)'^-1 Q'*rhs.  g is the gather space of the element kernels.  With
// `check` the element records are checked on the way (false: invalid, and
// x of `ends` not written).  The permutations of `ends` are applied in the
// same walk where the block form allows.
bool full_solve(const SolveFactors& f, bool transc, RVec w, RVec g, bool check = false, const FullSolveEnds& ends = {});

// Iterative refinement around the full solve: computes the first solution,
// then tests it with the omega1/omega2 estimates and corrects it from the
// residual of the preserved matrix, as the solve driver's full path does.
// The first solve checks the element records; false (nothing written) when
// they do not hold.
bool refine_solution(const SolveFactors& f, bool transc, CRVec b, RVec x, const SolveWork& work, CRVec cntl, IVec info,
                     RVec rinfo, int irstep);

// Element kernels on one diagonal block of order > 1 (or the whole matrix
// when there is one block).  `lu` is the LU integer data in which the block
// header lies at position `header`; `lu_values` the LU values (the block's
// value base is relative to their start); v the block's part of the vector,
// updated in place; g gather space of at least the block's order.  With
// `check` each record is checked before use, and false returned at the first
// that does not hold (v then partly updated).
bool lower_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check = false);            // v := L^-1 v
bool lower_transpose_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check = false);  // L'^-1
bool upper_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check = false);            // v := U^-1 v
bool upper_transpose_solve(CIVec lu, pos_t header, CRVec lu_values, RVec v, RVec g, bool check = false);  // U'^-1

}  // namespace yb62
