/*
 * YB62: sparse unsymmetric LU factorization with a multifrontal kernel.
 *
 * The user routines take every argument by pointer (callable from C, C++ and
 * Fortran).  Integers are 32-bit, reals IEEE double, a logical is a 32-bit
 * integer that counts as true when its lowest bit is set.  Arrays are 1-based
 * in meaning: INDEX[0] is INDEX(1).
 *
 *   YB62ID  set default controls in ICNTL(20), CNTL(10) and KEEP(6..20).
 *   YB62AD  analyse and factorize a matrix given as NE triplets
 *           (INDEX(k), INDEX(NE+k), VALUE(k)).
 *   YB62BD  factorize a matrix with the pattern of an earlier YB62AD call,
 *           reusing its pivot order.
 *   YB62CD  solve with the factors, optionally with iterative refinement.
 *   WT83AD  row and column scaling factors (natural logarithms) that bring
 *           the entries of a sparse matrix close to one in magnitude.
 *
 * Array sizes: ICNTL 20, CNTL 10, KEEP 20, INFO 40, RINFO 20.
 *
 * Stability check of YB62BD (off in YB62ID's defaults):
 *   ICNTL(10)  1: check the refactorization; any other value: no check, and
 *              YB62BD leaves INFO(25), INFO(26), RINFO(9), RINFO(10) at 0
 *              (as it does after an error).
 *   CNTL(4)    threshold t; a value <= 0 (the default) selects the built-in
 *              t = min(1e-2, CNTL(1)/10).
 *   RINFO(9)   smallest pivot ratio |pivot| / max |entry of its column in
 *              the front| over the refactorization (the quantity the
 *              threshold test of YB62AD compares with CNTL(1)); 1 when every
 *              diagonal block is 1-by-1.
 *   RINFO(10)  growth: largest entry of the factors (U, and the pivot
 *              columns before the division by the pivot) over the largest
 *              entry of the matrix, both in the diagonal blocks of order > 1
 *              (1 when there is none).
 *   INFO(25)   number of pivots whose ratio is below t.
 *   INFO(26)   pivot position (1..N) of the smallest ratio (0 when every
 *              diagonal block is 1-by-1).
 *   INFO(1)    warning bit 16 when RINFO(9) < t and RINFO(10) > 1/(2t): the
 *              factors are complete and usable, but the pivot order of the
 *              last YB62AD has gone stale; call YB62AD again for a new one.
 * The package allocates no memory and keeps nothing between calls; what a
 * later call needs lies in VALUE(KEEP(1)..KEEP(2)) and INDEX(KEEP(3)..KEEP(5)).
 * It is not reentrant with respect to its output units only.
 *
 * Column order (controls beyond the documented defaults; YB62ID sets 0):
 *   ICNTL(9)  0 = the degree-based pivot search (default);
 *             1 = every diagonal block of order two or more takes its pivot
 *                 columns in the order of a caller's column preorder (the
 *                 pivot row is still chosen by the threshold test, with a
 *                 preference for the diagonal, and fronts are not enlarged
 *                 beyond the pivot's row and column: CNTL(2) acts as 1);
 *             2 = per block: the preorder for blocks of order 2000 or
 *                 more with at least 6 entries per column on average and no
 *                 column longer than 4 times the average (evenly and richly
 *                 connected, mesh-like blocks), the pivot search for the
 *                 others;
 *             3, 4 = as 1, 2 for a column preorder (column minimum degree,
 *                 which bounds the fill whatever row a column pivots on):
 *                 the pivot row is the acceptable row of least degree, with
 *                 no preference for the diagonal;
 *             other values act as 0.
 *   ICNTL(11) with ICNTL(9) = 1 to 4: position in INDEX of the preorder,
 *             N words, word k the column of the factorized matrix (A, or A'
 *             with TRANSA) that comes k-th; <= 0 means the last N words
 *             INDEX(LINDEX-N+1..LINDEX).  The region must lie above the
 *             triplets (position > 2*NE).  YB62AD works only in the words of
 *             INDEX below it (KEEP(5) is then the word just below the region),
 *             restores it on return and leaves everything above it alone.
 *             INFO(18) and INFO(19) count the region and the words above it,
 *             so that an INDEX enlarged to INFO(19) with the region at the same
 *             distance from its end suffices.
 *   INFO(27)  with ICNTL(9) = 1 to 4: 1 preorder used; -1 the region is not a
 *             permutation of 1..N and -2 it does not lie between 2*NE and
 *             LINDEX (both: the pivot search is used for every block);
 *             0 with ICNTL(9) = 0.
 *   INFO(28)  diagonal blocks factorized along the preorder.
 * YB62BD and YB62CD work unchanged on factors made with either order; the
 * region is read by YB62AD only (YB62BD moves the kept words to the end of
 * INDEX as usual, over where the region was).
 */
#ifndef YB62_H
#define YB62_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A build that chooses the exports otherwise (the Windows DLLs list them
   in a module-definition file) defines YB62_API itself. */
#if !defined(YB62_API)
#if defined(_WIN32)
#define YB62_API __declspec(dllexport)
#else
#define YB62_API __attribute__((visibility("default")))
#endif
#endif

enum { YB62_ICNTL_SIZE = 20, YB62_CNTL_SIZE = 10, YB62_KEEP_SIZE = 20,
       YB62_INFO_SIZE = 40, YB62_RINFO_SIZE = 20 };

YB62_API void YB62ID(int32_t* KEEP, double* CNTL, int32_t* ICNTL);

YB62_API void YB62AD(const int32_t* N, const int32_t* NE, const int32_t* JOB,
                     const int32_t* TRANSA, const int32_t* LVALUE, const int32_t* LINDEX,
                     double* VALUE, int32_t* INDEX, int32_t* KEEP, const double* CNTL,
                     const int32_t* ICNTL, int32_t* INFO, double* RINFO);

YB62_API void YB62BD(const int32_t* N, const int32_t* NE, const int32_t* JOB,
                     const int32_t* TRANSA, const int32_t* LVALUE, const int32_t* LINDEX,
                     double* VALUE, int32_t* INDEX, int32_t* KEEP, const double* CNTL,
                     const int32_t* ICNTL, int32_t* INFO, double* RINFO);

/* W needs 2N entries, or 4N when ICNTL(8) > 0 and refinement is possible. */
YB62_API void YB62CD(const int32_t* N, const int32_t* JOB, const int32_t* TRANSC,
                     const int32_t* LVALUE, const int32_t* LINDEX, const double* VALUE,
                     const int32_t* INDEX, const int32_t* KEEP, const double* B, double* X,
                     double* W, const double* CNTL, const int32_t* ICNTL, int32_t* INFO,
                     double* RINFO);

/* W needs 2M + 3N entries. */
YB62_API void WT83AD(const int32_t* M, const int32_t* N, const int32_t* NE, const double* A,
                     const int32_t* IRN, const int32_t* ICN, double* R, double* C, double* W,
                     const int32_t* LP, int32_t* IFAIL);

#ifdef __cplusplus
}
#endif

#endif /* YB62_H */
