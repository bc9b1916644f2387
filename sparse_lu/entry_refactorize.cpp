// YB62BD: factorization of a matrix with the pattern of an earlier one,
// reusing its pivot order, block triangular form and LU element structure.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sparse_lu/analysis/convert_to_columns.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/controls.h"
#include "sparse_lu/diagnostics.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/messages.h"
#include "sparse_lu/pivot_stability.h"
#include "sparse_lu/refactor.h"
#include "sparse_lu/workspace_needs.h"
#include "sparse_lu/yb62.h"

namespace yb62 {
namespace {

// True when v(1..n), whose entries lie in 1..n, is a permutation: inv
// (n words of work) receives the inverse, inv(v(i)) = i, and a value taken
// twice is found at its first place, where inv holds the last.
bool is_permutation(const std::int32_t* v, std::int32_t* inv, int n) {
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < n; ++i) inv[v[i] - 1] = i + 1;
    std::int32_t differ = 0;
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < n; ++i) differ |= inv[v[i] - 1] ^ (i + 1);
    return differ == 0;
}

// True when both r(1..n) and c(1..n), whose entries lie in 1..n, are
// permutations.  With 2n words of work (`inverses`, or null) their
// inverses are stored there, c's first; otherwise one pass marks the values
// seen by negating the entry they index in the same vector, one pass
// removes the marks.
bool are_permutations(IVec r, IVec c, int n, std::int32_t* inverses) {
    if (inverses) return is_permutation(c.ptr(1), inverses, n) && is_permutation(r.ptr(1), inverses + n, n);
    bool ok = true;
    for (int i = 1; i <= n; ++i) {
        const int u = std::abs(r(i)), v = std::abs(c(i));
        if (r(u) < 0 || c(v) < 0) {
            ok = false;
            break;
        }
        r(u) = -r(u);
        c(v) = -c(v);
    }
    clear_signs(r.ptr(1), n);
    clear_signs(c.ptr(1), n);
    return ok;
}

// The conversion's speculation (convert_to_columns.h) for a column form
// distributed into its place: no entry repeats (the marks, positive on
// entry, set to -c in column c), the values moved to their place on the
// way.  `context` points to N.
bool distinct_entries(void* context, const DistributedForm& f) {
    const int n = *static_cast<const int*>(context);
    std::int32_t* const mark = f.marks - 1;  // mark[r] for row r
    const std::int32_t* const rows = f.rows;
    const std::int32_t* const pt = f.ptr;
    const double* const from = f.temp_values;
    double* const to = f.values;
    for (std::int32_t c = 1; c <= n; ++c) {
        const std::int64_t end = pt[c] - 1;
        for (std::int64_t p = pt[c - 1] - 1; p < end; ++p) {
            const std::int32_t r = rows[p];
            if (mark[r] == -c) return false;
            mark[r] = -c;
            to[p] = from[p];
        }
    }
    return true;
}

// Everything between the entry and the exit bookkeeping.  Returns true on
// success; ireq and rreq are the INDEX and VALUE lengths this call needed.
bool refactorize(int n, int ne, int job, bool transa, pos_t lvalue, pos_t lindex, RVec value, IVec index, IVec keep,
                 CIVec icntl, CRVec cntl, IVec info, RVec rinfo, pos_t& ireq, pos_t& rreq) {
    if (n < 1) {
        record_status(kWhoRefactor, info, icntl, codes::kOrderTooSmall, 0);
        return false;
    }
    if (ne < 1) {
        record_status(kWhoRefactor, info, icntl, codes::kEntriesInvalid, -1);
        return false;
    }
    // The kept pattern must at least be where KEEP says it is.
    pos_t k4 = keep(4), k5 = keep(5);
    if (!(k4 >= 1 && k4 <= other_data_position(k5, other_data::kTransa) && k5 <= lindex)) {
        record_status(kWhoRefactor, info, icntl, codes::kFactorsInvalid, 0);
        return false;
    }
    // The triplets must not reach into it (its first word is recomputed).
    if (triplet_index_words(ne) > k4) {
        record_status(kWhoRefactor, info, icntl, codes::kEntriesInvalid, static_cast<int>(k4 / 2));
        return false;
    }
    // A longer INDEX: the kept words move to its end.
    if (k5 < lindex) {
        std::memmove(index.ptr(k4 + lindex - k5), index.ptr(k4), sizeof(std::int32_t) * (k5 - k4 + 1));
        k4 += lindex - k5;
        k5 = lindex;
        keep(4) = static_cast<std::int32_t>(k4);
        keep(5) = static_cast<std::int32_t>(k5);
    }
    // The inverse permutations, when there is room for them above the
    // triplets: the row one is the pivot position of each row.
    const pos_t nn = n, nne = ne, twice = triplet_index_words(nne);
    std::int32_t* const inverses = k4 - 1 - twice >= 2 * nn ? index.ptr(twice + 1) : nullptr;
    FactorLayout layout;
    if (!read_factor_layout(index, keep, n, lvalue, lindex, LayoutScope::Pattern, layout) ||
        !validate_factor_contents(index, value, layout, LayoutScope::Pattern) ||
        !are_permutations(index.slice(layout.top.row_perm, n), index.slice(layout.top.col_perm, n), n, inverses)) {
        record_status(kWhoRefactor, info, icntl, codes::kFactorsInvalid, 0);
        return false;
    }

    // Space for the conversion below the kept pattern.
    ireq = conversion_index_words(nn, nne) + (k5 - k4 + 1);
    rreq = conversion_value_words(nne);
    info(21) = info(23) = cap_int32(rreq);
    bool short_space = false;
    if (lindex < ireq) {
        record_status(kWhoRefactor, info, icntl, codes::kIndexShort, cap_int32(ireq));
        short_space = true;
    }
    if (lvalue < rreq) {
        record_status(kWhoRefactor, info, icntl, codes::kValueShort, cap_int32(rreq));
        short_space = true;
    }
    if (short_space) return false;

    // A one-block matrix has its arrowhead list sizes counted by the
    // conversion, with the pivot positions of rows and columns, when there
    // is room for those 3N words above the conversion's temporary area (the
    // driver's top words then take the conversion's work arrays).  A
    // preserved one-block matrix is distributed straight into the place
    // where the preserved matrix stays, just below the kept pattern; the
    // 3N words and the counters then follow the triplets, and the driver's
    // top words under the column form cover all but the list sizes.
    const bool pres = job == 1, one_block = layout.nblks == 1;
    IVec cnt = index.slice(k4 - 2 * nn - 1, nn), ptr = index.slice(k4 - nn - 1, nn + 1);
    const pos_t lists = single_block_list_words(nn);
    const pos_t above_triplets = triplet_index_words(nne) + 1, above_temp = conversion_temp_end(nn, nne) + 1;
    const bool at_top = one_block && pres && k4 - above_triplets >= lists + nn + column_form_words(nn, nne);
    const bool count_lists = at_top || (one_block && !pres && k4 - above_temp >= lists + conversion_work_words(nn));
    ConversionExtras extras;
    SingleBlockFill fill;
    if (count_lists) {
        const pos_t at = at_top ? above_triplets : above_temp;
        IVec sizes = index.slice(at, nn), row_pos = index.slice(at + nn, nn), col_pos = index.slice(at + 2 * nn, nn);
        const CIVec row_order = index.slice(layout.top.row_perm, nn), col_order = index.slice(layout.top.col_perm, nn);
        for (int i = 1; i <= n; ++i) {
            row_pos(row_order(i)) = i;
            col_pos(col_order(i)) = i;
            sizes(i) = 0;
        }
        extras.row_pos = row_pos.ptr(1);
        extras.col_pos = col_pos.ptr(1);
        extras.list_count = sizes.ptr(1);
        if (at_top) {
            extras.form_end = k4 - 1;
            cnt = index.slice(at + lists, nn);
        }
        // With N+1 words more below the form for the list pointers, and the
        // temporary values above VALUE(2NE), the lists are filled by the
        // pass that checks for repeats (SingleBlockFill).
        if (at_top && lvalue >= conversion_value_words(nne) + nne &&
            k4 - above_triplets >= lists + nn + column_pointer_words(nn) + column_form_words(nn, nne)) {
            fill = SingleBlockFill{index, value, k4, col_order, row_pos.ptr(1), sizes.ptr(1)};
            extras.speculate = fill_single_block_arrowheads;
            extras.context = &fill;
            extras.value_temp = value.ptr(conversion_value_words(nne) + 1);
        }
    }

    // A preserved matrix of singletons only, with room above the
    // conversion's areas for the final places of everything: the factors
    // are placed by the pass that checks for repeats (SingletonPlacement)
    // as if every column met its diagonal entry, so that the NE' = NE
    // entries of the preserved matrix end below the NE - N of the
    // off-diagonal part, and its values below theirs and the N pivots at
    // the end of VALUE.  The conversion's counters follow the triplets (in
    // the place of the inverse column permutation), then the pivot
    // positions of the rows; its pointers (used only when no entry is
    // left, all of them 1 then) and the placement's work take the words of
    // the triplets, read by then.
    const bool per_entry = per_entry_messages(icntl);
    const bool place = pres && layout.nblks > 1 && layout.nblks == n && !per_entry && nne >= nn &&
                       k4 - 1 - twice > twice + 2 * nn && lvalue >= 2 * conversion_value_words(nne);
    SingletonPlacement placement;
    if (place) {
        const pos_t onz = nne - nn;
        cnt = index.slice(twice + 1, nn);
        ptr = index.slice(1, nn + 1);
        placement = SingletonPlacement{.col_order = index.slice(layout.top.col_perm, nn),
                                       .offdiag_rows = index.slice(layout.top.offdiag_rowptr, nn + 1),
                                       .block_ptr = index.slice(layout.top.block_ptr, nn),
                                       .pos = inverses + nn,
                                       .next = index.ptr(1),
                                       .ci = index.ptr(k4 - onz),
                                       .cv = value.ptr(lvalue + 1 - nne),
                                       .pivots = value.ptr(lvalue + 1 - nn),
                                       .expected = ne,
                                       .taken = {},
                                       .placed = false};
        extras.form_end = k4 - 1 - onz;
        extras.speculate = place_singletons;
        extras.context = &placement;
        extras.value_dest = value.ptr(lvalue + 1 - 2 * nne);
    }

    // A preserved matrix in several blocks (not all singletons) with room
    // above the triplets: its column form is distributed straight into its
    // final place, ending below the N' words of the off-diagonal part's
    // column positions, N' as the last call stored it (the pattern is the
    // same), the repeats looked for without a move (distinct_entries); the
    // driver works below it (DriverInput::form_from).  The counters follow
    // the triplets, the pointers (used only when no entry is left) take
    // their words.
    const pos_t kept_nzoff = index(other_data_position(k5, other_data::kNzoff));
    const bool top_form = pres && layout.nblks > 1 && layout.nblks < n && !per_entry && kept_nzoff >= 0 &&
                          kept_nzoff <= nne && k4 - 1 - kept_nzoff - nn - nne > twice + nn;
    int order = n;
    if (top_form) {
        cnt = index.slice(twice + 1, nn);
        ptr = index.slice(1, nn + 1);
        extras.form_end = k4 - 1 - kept_nzoff;
        extras.speculate = distinct_entries;
        extras.context = &order;
    }

    // Otherwise the conversion counts the entries of each row (above its
    // temporary area), with which the driver places the off-diagonal part
    // while it walks the singletons' columns.
    if (!place && pres && layout.nblks > 1 && layout.nblks == n && k4 - above_temp >= nn + conversion_work_words(nn)) {
        const IVec rows = index.slice(above_temp, nn);
        std::fill(rows.ptr(1), rows.ptr(nn + 1), 0);
        extras.row_count = rows.ptr(1);
    }

    int nz = ne;
    convert_to_columns(n, transa, nz, value, index, info, icntl, cnt, ptr, kWhoRefactor, extras);
    if (info(1) < 0) return false;

    // Partition for the driver.
    pos_t form = at_top ? k4 - column_form_words(nn, nz) : 1;  // first word of the column form
    pos_t form_values = 1;                                     // and of its values
    if (placement.placed) {
        form = extras.form_end - nn - nz;
        form_values = lvalue + 1 - 2 * pos_t(nz);
    } else if (top_form) {
        form = extras.form_end - nn - nz;
    } else if (place) {
        // Not placed: the column form (ending at form_end) to its usual place.
        std::memmove(index.ptr(1), index.ptr(extras.form_end - nn - nz),
                     sizeof(std::int32_t) * column_form_words(nn, nz));
        std::memmove(value.ptr(1), extras.value_dest, sizeof(double) * nz);
    }
    DriverInput in;
    in.n = n;
    in.nz = nz;
    in.ne = ne;
    in.preserve = pres;
    in.lindex = lindex;
    in.lvalue = lvalue;
    in.rowind = index.slice(form + nn + 1, nz);
    in.values = value.slice(form_values, nz);
    in.colptr = index.slice(form, nn + 1);
    in.list_count = extras.list_count;
    in.row_count = extras.row_count;
    in.lists_built = fill.built;
    if (placement.placed) in.placed_singletons = &placement.taken;
    PivotStability stability;
    if (start_pivot_stability(stability, icntl, cntl)) in.stability = &stability;
    if (at_top) {
        // The column form already lies where the preserved matrix stays;
        // the driver works below it.
        in.ibase = 0;
        in.iw = index.slice(1, form - 1);
        in.rbase = nz;
        in.rw = value.slice(pos_t(nz) + 1, lvalue - nz);
    } else if (pres) {
        // The column form stays in place as the preserved matrix; the
        // driver works above it (or below it, top_form).
        in.ibase = nn + 1 + nz;
        in.iw = index.slice(in.ibase + 1, k4 - 1 - in.ibase);
        if (top_form) in.form_from = form - in.ibase;
        in.rbase = nz;
        in.rw = value.slice(pos_t(nz) + 1, lvalue - nz);
    } else {
        // The column form opens the driver's areas and is consumed.
        in.input_words = column_form_words(nn, nz);
        in.ibase = 0;
        in.iw = index.slice(1, k4 - 1);
        in.rbase = 0;
        in.rw = value.slice(1, lvalue);
    }
    const DriverResult res = refactor_driver(in, index, layout, icntl, info, rinfo);
    if (info(1) < 0) {
        ireq = std::max(ireq, res.ineed);
        return false;
    }
    if (in.stability) report_pivot_stability(stability, icntl, info, rinfo);

    // Final layout: the preserved matrix just below the driver's data.
    pos_t k1 = res.xstart, k3 = res.istart;
    if (pres) {
        const pos_t words = column_form_words(nn, nz);
        if (top_form) form = res.form > 0 ? res.form : 1;  // the driver may have moved it to its usual place
        k3 = at_top ? form : res.istart - words;  // at_top: one block, nothing between the form and K4
        if (k3 != form) std::memmove(index.ptr(k3), index.ptr(form), sizeof(std::int32_t) * words);
        k1 = res.xstart - nz;
        if (k1 != form_values) std::memmove(value.ptr(k1), value.ptr(form_values), sizeof(double) * nz);
    }
    write_other_data(index, lindex,
                     {.transa = transa ? 1 : 0,
                      .nzoff = res.onz,
                      .nblks = layout.nblks,
                      .preserved = pres ? 1 : 0,
                      .ne_prime = nz,
                      .n = n,
                      .ne_given = ne});
    keep(1) = static_cast<std::int32_t>(k1);
    keep(2) = static_cast<std::int32_t>(lvalue);
    keep(3) = static_cast<std::int32_t>(k3);
    keep(4) = static_cast<std::int32_t>(k4);
    keep(5) = static_cast<std::int32_t>(lindex);
    ireq = lindex - k3 + 1;
    rreq = lvalue - k1 + 1;
    return true;
}

}  // namespace
}  // namespace yb62

// Refactorization entry: checks, conversion of the new entries, partition
// of the workspace, the driver, and the final layout of the factors.  The
// arguments are those of YB62AD; INDEX(KEEP(4)..KEEP(5)) must hold the kept
// pattern of the last factorizing call.
extern "C" YB62_API void YB62BD(const int32_t* N, const int32_t* NE, const int32_t* JOB, const int32_t* TRANSA,
                                const int32_t* LVALUE, const int32_t* LINDEX, double* VALUE, int32_t* INDEX,
                                int32_t* KEEP, const double* CNTL, const int32_t* ICNTL, int32_t* INFO,
                                double* RINFO) {
    using namespace yb62;
    const int n = *N, ne = *NE, job = *JOB;
    const bool transa = is_true(*TRANSA);
    const pos_t lvalue = *LVALUE, lindex = *LINDEX;
    IVec info = info_view(INFO);
    RVec rinfo = rinfo_view(RINFO);
    IVec keep = keep_view(KEEP);
    CIVec icntl = icntl_view(ICNTL);
    CRVec cntl = cntl_view(CNTL);
    RVec value(VALUE, std::max<pos_t>(lvalue, 0));
    IVec index(INDEX, std::max<pos_t>(lindex, 0));

    for (int k = 1; k <= kInfoSize; ++k) info(k) = 0;
    for (int k = 1; k <= kRinfoSize; ++k) rinfo(k) = 0.0;
    for (int k = 1; k <= 3; ++k) keep(k) = 0;
    DiagnosticArgs diag{.who = kWhoRefactor,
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

    pos_t ireq = 0, rreq = 0;
    if (!refactorize(n, ne, job, transa, lvalue, lindex, value, index, keep, icntl, cntl, info, rinfo, ireq, rreq))
        for (int k = 1; k <= 5; ++k) keep(k) = 0;

    info(22) = cap_int32(ireq);
    info(18) = info(19) = static_cast<std::int32_t>(std::min(std::max<pos_t>(info(18), ireq), lindex));
    info(20) = static_cast<std::int32_t>(std::min(std::max<pos_t>(info(20), rreq), lvalue));
    diag.where = kOutput;
    print_diagnostics(diag);
}
