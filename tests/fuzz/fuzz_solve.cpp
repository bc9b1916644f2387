// Fuzz target: YB62CD after a real YB62AD, with the factors damaged.
//
// The input chooses a small matrix, factorizes it with YB62AD, then damages
// some of KEEP(1..5), words of the kept integer area INDEX(K3..K5), values
// of VALUE(K1..K2), and passes a changed N, shorter or longer arrays, JOB,
// TRANSC and the refinement count.  After the call: no guard word changed
// (W is exactly as long as the documented need), VALUE, INDEX and B are
// unchanged, INFO and RINFO are written only at entries 1, 24, 7 and 8, X is
// untouched after error -7, and an undamaged full solve has a small backward
// error.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz_package.h"
#include "sparse_lu/codes.h"

namespace codes = yb62::codes;

using namespace yb62::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    Matrix a = read_matrix(in, 24, 60);
    Factors f;
    const int job = in.byte() < 192 ? 1 : 0;
    const int transa = in.flag() ? 1 : 0;
    const int btf = in.byte() < 192 ? 1 : 0;
    if (!factorize(f, a, job, transa, btf)) return 0;

    std::int64_t lindex = f.lindex(), lvalue = f.lvalue();
    switch (in.byte() % 6) {
        case 0: lindex += in.int_in(1, 100); break;
        case 1: lindex -= in.int_in(1, 20); break;
        case 2: lvalue += in.int_in(1, 100); break;
        case 3: lvalue -= in.int_in(1, 20); break;
        default: break;
    }
    lindex = std::max<std::int64_t>(lindex, 0);
    lvalue = std::max<std::int64_t>(lvalue, 0);
    GInt index(lindex, 0);
    GReal value(lvalue, 0.0);
    std::copy_n(f.index.begin(), std::min<std::int64_t>(lindex, f.lindex()), index.data());
    std::copy_n(f.value.begin(), std::min<std::int64_t>(lvalue, f.lvalue()), value.data());

    GInt KEEP(20), ICNTL(20), INFO(40);
    GReal CNTL(10), RINFO(20);
    std::copy(f.keep, f.keep + 20, KEEP.data());
    std::copy(f.icntl, f.icntl + 20, ICNTL.data());
    std::copy(f.cntl, f.cntl + 10, CNTL.data());
    for (int k = 1; k <= 40; ++k) INFO(k) = 1000 + k;
    for (int k = 1; k <= 20; ++k) RINFO(k) = 1000.0 + k;
    std::int32_t n = f.n, solve_job = in.byte() < 160 ? 0 : in.int_or_special(-1, 3);
    std::int32_t transc = in.flag() ? 1 : 0;
    // The refinement count is the caller's budget of steps (a NaN keeps the
    // loop going to the end of it), so it stays small here.
    ICNTL(8) = in.byte() < 128 ? 0 : (in.byte() < 250 ? in.int_in(-1, 8) : std::numeric_limits<std::int32_t>::min());
    bool damaged = lindex < f.lindex() || lvalue < f.lvalue();
    const int mutations = in.byte() < 64 ? 0 : in.int_in(1, 6);
    for (int m = 0; m < mutations; ++m) {
        damaged = true;
        const std::uint8_t what = in.byte();
        if (what < 110) {
            const std::int64_t k3 = f.keep[2], k5 = f.keep[4];
            const std::int64_t p = k3 - 1 + in.int_in(0, static_cast<std::int32_t>(k5 - k3 + 2));
            if (p >= 1 && p <= lindex) {
                mutate_word(index(p), in, f.n);
            }
        } else if (what < 140) {
            const std::int64_t k1 = f.keep[0], k2 = f.keep[1];
            const std::int64_t p = k1 + in.int_in(0, static_cast<std::int32_t>(k2 - k1));
            if (p >= 1 && p <= lvalue) value(p) = in.real();
        } else if (what < 200) {
            const int k = in.int_in(1, 5);
            KEEP(k) = in.flag() ? wrapped(std::int64_t(KEEP(k)) + in.int_in(-3, 3))
                                : in.int_or_special(-1, static_cast<std::int32_t>(std::max(lindex, lvalue)) + 2);
        } else if (what < 230) {
            n = in.flag() ? wrapped(std::int64_t(n) + in.int_in(-2, 2)) : in.int_or_special(-1, 2 * f.n + 2);
            if (n > 4 * f.n + 8) n = f.n + 1;  // B, X and W must really hold N entries
        } else {
            ICNTL(3) = in.int_in(-1, 6);
            ICNTL(1) = in.flag() ? 38 : -1;
            ICNTL(2) = in.flag() ? 38 : -1;
        }
    }

    const std::int32_t LINDEX = static_cast<std::int32_t>(lindex), LVALUE = static_cast<std::int32_t>(lvalue);
    const std::int64_t nn = std::max(n, 0);
    const std::int64_t lw = (ICNTL(8) > 0 ? 4 : 2) * nn;
    GReal b(nn), x(nn), w(lw);
    for (std::int64_t i = 1; i <= nn; ++i) b(i) = in.byte() < 240 ? in.moderate() : in.real();
    for (std::int64_t i = 1; i <= nn; ++i) x(i) = -7.25;
    const std::vector<std::int32_t> index_before = index.copy(), keep_before = KEEP.copy();
    const std::vector<double> value_before = value.copy(), b_before = b.copy(), x_before = x.copy();
    const std::vector<std::int32_t> info_before = INFO.copy();
    const std::vector<double> rinfo_before = RINFO.copy();

    YB62CD(&n, &solve_job, &transc, &LVALUE, &LINDEX, value.data(), index.data(), KEEP.data(), b.data(), x.data(),
           w.data(), CNTL.data(), ICNTL.data(), INFO.data(), RINFO.data());

    index.check("YB62CD wrote outside INDEX");
    value.check("YB62CD wrote outside VALUE");
    KEEP.check("YB62CD wrote outside KEEP");
    INFO.check("YB62CD wrote outside INFO");
    RINFO.check("YB62CD wrote outside RINFO");
    b.check("YB62CD wrote outside B");
    x.check("YB62CD wrote outside X");
    w.check("YB62CD wrote outside W");
    FUZZ_CHECK(index.same_as(index_before), "YB62CD changed INDEX");
    FUZZ_CHECK(value.same_as(value_before), "YB62CD changed VALUE");
    FUZZ_CHECK(KEEP.same_as(keep_before), "YB62CD changed KEEP");
    FUZZ_CHECK(b.same_as(b_before), "YB62CD changed B");
    for (int k = 1; k <= 40; ++k)
        if (k != 1 && k != 24) FUZZ_CHECK(INFO(k) == info_before[k - 1], "YB62CD wrote an INFO entry not its own");
    for (int k = 1; k <= 20; ++k)
        if (k != 7 && k != 8) FUZZ_CHECK(RINFO(k) == rinfo_before[k - 1], "YB62CD wrote a RINFO entry not its own");

    const int status = INFO(1);
    FUZZ_CHECK(status == codes::kSuccess || status == codes::kWarnNoRefinement || status == codes::kFactorsInvalid,
               "YB62CD returned an undocumented INFO(1)");
    if (status == codes::kFactorsInvalid) {
        FUZZ_CHECK(x.same_as(x_before), "YB62CD wrote X after rejecting the factors");
        FUZZ_CHECK(damaged || n != f.n, "YB62CD rejected undamaged factors");
        return 0;
    }
    if (!damaged) {
        if (ICNTL(8) > 0 && (solve_job == 1 || solve_job == 2 || job != 1))
            FUZZ_CHECK(status == codes::kWarnNoRefinement, "refinement impossible without warning 8");
        if (solve_job != 1 && solve_job != 2 && f.info[0] == codes::kSuccess && well_scaled(a.value) &&
            well_scaled(b_before) && f.cntl[0] >= 0.01) {
            const bool transposed = (transa != 0) != (transc != 0);
            const double berr = backward_error(a, x.data(), b.data(), transposed);
            FUZZ_CHECK(berr < 1e-8, "solve with undamaged factors has a large backward error");
        }
    }
    return 0;
}
