// Fuzz target: YB62AD on arbitrary arguments.
//
// The input chooses N, NE, the triplets (indices in and out of range,
// values with NaN, infinities and denormals), the workspace lengths from
// below the argument check to ample, JOB, TRANSA and the controls.  After
// the call: no guard word changed, the controls are unchanged, INFO(1) is a
// documented code, and on success KEEP locates factors inside the arrays
// with valid permutations, a solve with them stays inside its arrays and,
// for a well-scaled matrix factorized without warning, reaches a small
// backward error.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_package.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/layout.h"

namespace codes = yb62::codes;

using namespace yb62::fuzz;

namespace {

// A workspace length for a need of `need` words: below it, at it, or above.
std::int64_t choose_length(Bytes& in, std::int64_t need) {
    switch (in.byte() % 6) {
        case 0: return in.int_in(-2, 16);                          // tiny (or negative)
        case 1: return need + in.int_in(-3, 3);                    // at the argument check
        case 2: return need * in.int_in(1, 3) + in.int_in(0, 64);  // modest
        case 3: return need * in.int_in(4, 12) + 64;               // ample
        case 4: return in.int_in(0, 4096);
        default: return need * 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::int32_t n = in.byte() < 240 ? in.int_in(1, 40) : in.int_or_special(-2, 40);
    const std::int32_t ne = in.byte() < 240 ? in.int_in(1, 200) : in.int_or_special(-2, 200);
    const std::int64_t nn = std::max(n, 0), nne = std::max(ne, 0);
    const std::int64_t ineed = nne + 2 * nn + 1 + std::max(nn + 1, 2 * nne);
    const std::int64_t rneed = 2 * nne;
    std::int64_t lindex = std::min(choose_length(in, ineed), kMaxArray);
    std::int64_t lvalue = std::min(choose_length(in, rneed), kMaxArray);
    // A length the arrays cannot have is passed as it is, with no array behind
    // it beyond what was allocated; only lengths up to the allocation are sane.
    const std::int32_t LINDEX = static_cast<std::int32_t>(lindex), LVALUE = static_cast<std::int32_t>(lvalue);

    const std::int32_t junk_int = in.int_or_special(-5, 5);
    const double junk_real = in.real();
    GInt index(lindex, junk_int);
    GReal value(lvalue, junk_real);

    // Triplets, as far as the arrays hold them.
    const std::int32_t span = std::clamp<std::int32_t>(n, 1, 40);
    Matrix a;
    a.n = std::max<std::int32_t>(n, 1);
    for (std::int64_t k = 1; k <= std::min<std::int64_t>(nne, 200); ++k) {
        const std::int32_t i = in.byte() < 240 ? in.int_in(1, span) : in.int_or_special(-1, span + 1);
        const std::int32_t j = in.byte() < 240 ? in.int_in(1, span) : in.int_or_special(-1, span + 1);
        const double v = in.byte() < 200 ? in.moderate() : in.real();
        if (k <= lindex) index(k) = i;
        if (nne + k <= lindex) index(nne + k) = j;
        if (k <= lvalue) value(k) = v;
        a.row.push_back(i);
        a.col.push_back(j);
        a.value.push_back(v);
    }

    std::int32_t keep[20], icntl[20];
    double cntl[10];
    quiet_controls(keep, cntl, icntl);
    for (int k = 0; k < 5; ++k) keep[k] = in.int_or_special(-3, 100);
    if (in.flag()) {
        static constexpr std::int32_t kUnits[] = {-1, 38, 7, -5};
        icntl[0] = kUnits[in.byte() % 4];
        icntl[1] = kUnits[in.byte() % 4];
        icntl[2] = in.byte() < 200 ? in.int_in(-1, 2) : in.int_in(3, 6);
    }
    if (in.flag()) icntl[3] = in.int_or_special(-1, 2);
    if (in.flag()) icntl[4] = in.int_or_special(-1, 12);
    if (in.flag()) icntl[5] = in.int_or_special(-1, 2);
    if (in.flag()) icntl[6] = in.int_or_special(-2, 70);
    if (in.flag()) cntl[0] = in.real();
    if (in.flag()) cntl[1] = in.real();
    if (in.flag()) keep[6] = in.int_or_special(-2, 80);
    if (in.flag()) keep[7] = in.int_or_special(-2, 4);
    const std::int32_t job = in.int_or_special(-1, 2);
    const std::int32_t transa = static_cast<std::int32_t>(in.u32() & 0x80000003u);

    const std::vector<std::int32_t> icntl_before(icntl, icntl + 20);
    const std::vector<double> cntl_before(cntl, cntl + 10);
    const std::vector<std::int32_t> keep_tail_before(keep + 5, keep + 20);
    GInt KEEP(20), ICNTL(20), INFO(40);
    GReal CNTL(10), RINFO(20);
    std::copy(keep, keep + 20, KEEP.data());
    std::copy(icntl, icntl + 20, ICNTL.data());
    std::copy(cntl, cntl + 10, CNTL.data());

    YB62AD(&n, &ne, &job, &transa, &LVALUE, &LINDEX, value.data(), index.data(), KEEP.data(), CNTL.data(),
           ICNTL.data(), INFO.data(), RINFO.data());

    index.check("YB62AD wrote outside INDEX");
    value.check("YB62AD wrote outside VALUE");
    KEEP.check("YB62AD wrote outside KEEP");
    INFO.check("YB62AD wrote outside INFO");
    RINFO.check("YB62AD wrote outside RINFO");
    ICNTL.check("YB62AD wrote outside ICNTL");
    CNTL.check("YB62AD wrote outside CNTL");
    FUZZ_CHECK(ICNTL.same_as(icntl_before), "YB62AD changed ICNTL");
    FUZZ_CHECK(CNTL.same_as(cntl_before), "YB62AD changed CNTL");
    FUZZ_CHECK(std::equal(keep_tail_before.begin(), keep_tail_before.end(), KEEP.data() + 5),
               "YB62AD changed KEEP(6..20)");

    const int status = INFO(1);
    FUZZ_CHECK(documented_status(status, codes::kWorkspaceShort), "YB62AD returned an undocumented INFO(1)");
    if (status < 0) {
        for (int k = 1; k <= 5; ++k) FUZZ_CHECK(KEEP(k) == 0, "YB62AD left KEEP(1..5) set after an error");
        FUZZ_CHECK(INFO(18) <= std::max(LINDEX, 0) && INFO(20) <= std::max(LVALUE, 0),
                   "YB62AD reported more memory used than given");
        if (status == codes::kIndexShort || status == codes::kWorkspaceShort)
            FUZZ_CHECK(INFO(19) > LINDEX, "-3 without a larger INDEX need");
        if (status == codes::kValueShort || status == codes::kWorkspaceShort)
            FUZZ_CHECK(INFO(21) > LVALUE, "-4 without a larger VALUE need");
        return 0;
    }

    // Success: the factors lie inside the arrays, with valid permutations.
    const std::int64_t k1 = KEEP(1), k2 = KEEP(2), k3 = KEEP(3), k4 = KEEP(4), k5 = KEEP(5);
    FUZZ_CHECK(k1 >= 1 && k1 <= k2 && k2 == LVALUE, "KEEP(1..2) outside VALUE");
    using yb62::other_data_position;
    namespace od = yb62::other_data;
    FUZZ_CHECK(k3 >= 1 && k3 <= k4 && k4 <= other_data_position(k5, od::kTransa) && k5 == LINDEX,
               "KEEP(3..5) outside INDEX");
    FUZZ_CHECK(index(other_data_position(k5, od::kN)) == n && index(other_data_position(k5, od::kNeGiven)) == ne,
               "other data do not record N and NE");
    const yb62::TrailingRegions top = yb62::trailing_regions(k5, n, 1);
    FUZZ_CHECK(is_permutation(&index(top.col_perm), n), "column order is no permutation");
    FUZZ_CHECK(is_permutation(&index(top.row_perm), n), "row order is no permutation");

    // A solve with the factors stays inside its arrays and leaves the
    // factors alone.
    const std::vector<std::int32_t> index_after = index.copy();
    const std::vector<double> value_after = value.copy();
    std::int32_t icntl_solve[20];
    std::copy(ICNTL.data(), ICNTL.data() + 20, icntl_solve);
    icntl_solve[7] = in.int_in(0, 3);
    const std::int32_t solve_job = 0, transc = in.flag() ? 1 : 0;
    GReal b(n), x(n), w((icntl_solve[7] > 0 ? 4 : 2) * std::int64_t(n));
    for (int i = 1; i <= n; ++i) b(i) = in.moderate();
    YB62CD(&n, &solve_job, &transc, &LVALUE, &LINDEX, value.data(), index.data(), KEEP.data(), b.data(), x.data(),
           w.data(), CNTL.data(), icntl_solve, INFO.data(), RINFO.data());
    b.check("YB62CD wrote outside B");
    x.check("YB62CD wrote outside X");
    w.check("YB62CD wrote outside W");
    FUZZ_CHECK(index.same_as(index_after) && value.same_as(value_after), "YB62CD changed the factors");
    FUZZ_CHECK(INFO(1) == codes::kSuccess || INFO(1) == codes::kWarnNoRefinement,
               "YB62CD rejected the factors YB62AD made");

    // With no warning, moderate values and a sound pivot tolerance the
    // solution has a small normwise backward error.
    if (status == codes::kSuccess && INFO(1) == codes::kSuccess && well_scaled(a.value) && cntl[0] >= 0.01 &&
        cntl[0] <= 1.0) {
        const bool transposed = ((transa & 1) != 0) != (transc != 0);
        const double berr = backward_error(a, x.data(), b.data(), transposed);
        FUZZ_CHECK(berr < 1e-8, "solve with the factors of YB62AD has a large backward error");
    }
    return 0;
}
