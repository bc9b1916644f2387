// YB62AD: analyse and factorize a sparse matrix given as triplets.
//
// Checks the arguments, converts the triplets to column form in place,
// optionally keeps a copy of the matrix for iterative refinement, runs the
// block driver and leaves the factors, the pivot order and seven words of
// other data in VALUE and INDEX, located by KEEP(1..5).
#include <algorithm>
#include <cstring>

#include "sparse_lu/analysis/analyse_factorize.h"
#include "sparse_lu/analysis/convert_to_columns.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/column_preorder.h"
#include "sparse_lu/controls.h"
#include "sparse_lu/diagnostics.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/workspace_needs.h"
#include "sparse_lu/yb62.h"

extern "C" YB62_API void YB62AD(const int32_t* N, const int32_t* NE, const int32_t* JOB, const int32_t* TRANSA,
                                const int32_t* LVALUE, const int32_t* LINDEX, double* VALUE, int32_t* INDEX,
                                int32_t* KEEP, const double* CNTL, const int32_t* ICNTL, int32_t* INFO,
                                double* RINFO) {
    using namespace yb62;
    const int n = *N;
    const int ne = *NE;
    const int job = *JOB;
    const bool transa = is_true(*TRANSA);
    const int lvalue = *LVALUE;
    int lindex = *LINDEX;
    RVec value(VALUE, std::max(lvalue, 0));
    IVec index(INDEX, std::max(lindex, 0));
    IVec keep = keep_view(KEEP);
    CRVec cntl = cntl_view(CNTL);
    CIVec icntl = icntl_view(ICNTL);
    IVec info = info_view(INFO);
    RVec rinfo = rinfo_view(RINFO);

    // 1. Clear the outputs.
    for (int k = 1; k <= kInfoSize; ++k) info(k) = 0;
    for (int k = 1; k <= kRinfoSize; ++k) rinfo(k) = 0.0;
    for (int k = 1; k <= 5; ++k) keep(k) = 0;

    // 2-3.
    DiagnosticArgs diag{.who = kWhoAnalyse,
                        .where = kInput,
                        .n = n,
                        .ne = ne,
                        .job = job,
                        .trans = transa,
                        .lvalue = lvalue,
                        .lindex = lindex,
                        .value = value,
                        .index = index,
                        .keep = keep,
                        .cntl = cntl,
                        .icntl = icntl,
                        .info = info,
                        .rinfo = rinfo};
    print_diagnostics(diag);
    info(5) = info(6) = ne;

    // A column preorder (ICNTL(9) = 1 to 4) lies in a region of INDEX that
    // the rest of this call leaves alone: the routine works in the words
    // below it.  While the call runs the region holds the place of every
    // column; its contents are restored on the way out.
    const int lindex_given = lindex;
    IVec column_rank;
    if (icntl(9) >= 1 && icntl(9) <= 4) {
        const pos_t start = column_preorder_start(lindex, n, ne, icntl(11));
        if (start == 0) {
            info(27) = codes::kPreorderNoRegion;
        } else {
            IVec region = index.slice(start, n);
            lindex = static_cast<int>(start - 1);
            index = index.slice(1, lindex);
            if (preorder_to_ranks(region)) {
                info(27) = codes::kPreorderUsed;
                column_rank = region;
            } else {
                info(27) = codes::kPreorderNotPermutation;
            }
        }
    }

    Requirements req;
    bool ok = true;
    // 4. Argument checks (both space checks are made: -3 and -4 give -5).
    if (n < 1) {
        record_status(kWhoAnalyse, info, icntl, codes::kOrderTooSmall, 0);
        ok = false;
    } else if (ne < 1) {
        record_status(kWhoAnalyse, info, icntl, codes::kEntriesInvalid, 0);
        ok = false;
    } else {
        req.ireq = conversion_index_words(n, ne);
        req.rreq = conversion_value_words(ne);
        info(19) = info(18) = clamp_int32(req.ireq);
        info(21) = info(20) = clamp_int32(req.rreq);
        if (lindex < req.ireq) {
            record_status(kWhoAnalyse, info, icntl, codes::kIndexShort, clamp_int32(req.ireq));
            ok = false;
        }
        if (lvalue < req.rreq) {
            record_status(kWhoAnalyse, info, icntl, codes::kValueShort, clamp_int32(req.rreq));
            ok = false;
        }
    }

    int ne_prime = ne;
    if (ok) {
        // 5. Column form, with the counters and pointers at the end of INDEX.
        convert_to_columns(n, transa, ne_prime, value, index, info, icntl, index.slice(lindex - 2 * n, n),
                           index.slice(lindex - n, n + 1), kWhoAnalyse);
        if (info(1) < 0) ok = false;
    }

    if (ok) {
        // 6. Windows for the driver.
        req.ireq = column_form_words(n, ne_prime);
        req.rreq = ne_prime;
        const bool preserve = job == 1;
        PreservedMatrix pm;
        RVec xw;
        IVec iw, cp;
        int xl, il;
        if (preserve) {
            req.ireq += column_pointer_words(n);
            std::memmove(index.ptr(n + ne_prime + 2), index.ptr(1), static_cast<std::size_t>(n + 1) * sizeof(int));
            xl = lvalue - ne_prime;
            il = lindex - 2 * n - ne_prime - 2;
            xw = value.slice(ne_prime + 1, xl);
            iw = index.slice(2 * n + ne_prime + 3, il);
            cp = index.slice(n + ne_prime + 2, n + 1);
            pm.colptr = index.slice(1, n + 1);
            pm.rows = index.slice(n + 2, ne_prime);
            pm.values = value.slice(1, ne_prime);
            pm.present = true;
        } else {
            xl = lvalue;
            il = lindex - n - 1;
            xw = value.slice(1, xl);
            iw = index.slice(n + 2, il);
            cp = index.slice(1, n + 1);
        }

        // 7. The driver.
        const BlockFactors f =
            analyse_factorize({n, ne_prime, ne, cp, pm, column_rank}, xw, iw, req, {icntl, cntl, keep, info, rinfo});
        const int xstart = f.xstart, istart = f.istart, nzoff = f.nzoff, nblks = f.nblks;
        if (info(1) < 0) ok = false;

        if (ok) {
            // 8. Final placement.
            int k3;
            if (preserve) {
                const int words = n + ne_prime + 1;
                const int end = istart + 2 * n + ne_prime + 1;
                std::memmove(index.ptr(end - words + 1), index.ptr(1), static_cast<std::size_t>(words) * sizeof(int));
                k3 = istart + n + 1;
                std::memmove(value.ptr(xstart), value.ptr(1), static_cast<std::size_t>(ne_prime) * sizeof(double));
            } else {
                k3 = istart + n + 1;
            }
            write_other_data(index, lindex,
                             {.transa = transa ? 1 : 0,
                              .nzoff = nzoff,
                              .nblks = nblks,
                              .preserved = preserve ? 1 : 0,
                              .ne_prime = ne_prime,
                              .n = n,
                              .ne_given = ne});
            keep(1) = xstart;
            keep(2) = lvalue;
            keep(3) = k3;
            keep(4) = static_cast<int>(lu_pattern_start(k3, n, preserve, ne_prime, nblks, nzoff));
            keep(5) = lindex;
            req.ireq = static_cast<std::int64_t>(lindex) - keep(3) + 1;
            req.rreq = static_cast<std::int64_t>(lvalue) - keep(1) + 1;
            info(22) = clamp_int32(static_cast<std::int64_t>(info(22)) + lindex - keep(4) + 1);
        }
    }

    // 10. On an error no factors are located.
    if (!ok)
        for (int k = 1; k <= 5; ++k) keep(k) = 0;

    // 11. Memory statistics and the output listing.
    info(18) = clamp_int32(std::min<std::int64_t>(std::max<std::int64_t>(info(18), req.ireq), lindex));
    info(20) = clamp_int32(std::min<std::int64_t>(std::max<std::int64_t>(info(20), req.rreq), lvalue));
    // The needs the kernel records include the worst case of moves that
    // never happened; a call that succeeded proves its lengths suffice.
    if (info(1) >= 0) {
        info(19) = std::min(info(19), lindex);
        info(21) = std::min(info(21), lvalue);
    }
    if (lindex != lindex_given) {
        // The preorder region and the words above it count as used and needed.
        const std::int64_t reserved = static_cast<std::int64_t>(lindex_given) - lindex;
        info(18) = clamp_int32(info(18) + reserved);
        info(19) = clamp_int32(info(19) + reserved);
        index = IVec(INDEX, lindex_given);
    }
    if (column_rank.size() > 0) invert_permutation(column_rank);
    diag.where = kOutput;
    print_diagnostics(diag);
}
