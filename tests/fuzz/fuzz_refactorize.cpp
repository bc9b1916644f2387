// Fuzz target: YB62BD after a real YB62AD, with the kept data damaged.
//
// The input chooses a small matrix, factorizes it with YB62AD, then builds
// the YB62BD call: new values (and sometimes changed or extra entries), the
// arrays carried over to new lengths (shorter, equal or longer), and a few
// mutations of KEEP, of words in the kept integer area, of N, NE, JOB and
// TRANSA.  After the call: no guard word changed, INFO(1) is a documented
// code, KEEP is zero after an error, and after a success YB62CD's solve
// with the new factors stays inside its arrays; when nothing was damaged
// YB62CD accepts them, and with unchanged values the solve also has a small
// backward error.
#include <algorithm>
#include <cstdint>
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

    // The new matrix: the same pattern with new values, sometimes changed.
    Matrix b = a;
    bool pattern_changed = false;
    // Sometimes the same values: the prior pivot order then passed the
    // threshold test on exactly these numbers.
    const bool same_values = in.byte() < 64;
    if (!same_values)
        for (double& v : b.value) v = in.byte() < 224 ? in.moderate() : in.real();
    const int edits = in.byte() < 200 ? 0 : in.int_in(1, 4);
    for (int e = 0; e < edits; ++e) {
        pattern_changed = true;
        const int k = in.int_in(0, b.ne() - 1);
        switch (in.byte() % 4) {
            case 0: b.row[k] = in.int_or_special(0, b.n + 1); break;
            case 1: b.col[k] = in.int_or_special(0, b.n + 1); break;
            case 2:
                b.row.push_back(in.int_in(1, b.n));
                b.col.push_back(in.int_in(1, b.n));
                b.value.push_back(in.moderate());
                break;
            default:
                if (b.ne() > 1) {
                    b.row.pop_back();
                    b.col.pop_back();
                    b.value.pop_back();
                }
        }
    }

    // The arrays carried over to new lengths, kept words at the same positions.
    std::int64_t lindex = f.lindex(), lvalue = f.lvalue();
    switch (in.byte() % 5) {
        case 0: lindex += in.int_in(1, 200); break;
        case 1: lindex -= in.int_in(1, 40); break;
        case 2: lvalue += in.int_in(1, 200); break;
        case 3: lvalue = in.int_in(0, 2 * b.ne() + 8); break;
        default: break;
    }
    lindex = std::max<std::int64_t>(lindex, 0);
    lvalue = std::max<std::int64_t>(lvalue, 0);
    GInt index(lindex, 0);
    GReal value(lvalue, 0.0);
    std::copy_n(f.index.begin(), std::min<std::int64_t>(lindex, f.lindex()), index.data());
    std::copy_n(f.value.begin(), std::min<std::int64_t>(lvalue, f.lvalue()), value.data());
    std::int32_t ne = b.ne();
    for (std::int64_t k = 1; k <= ne; ++k) {
        if (2 * std::int64_t(ne) > lindex || k > lvalue) break;
        index(k) = b.row[k - 1];
        index(ne + k) = b.col[k - 1];
        value(k) = b.value[k - 1];
    }

    // Damage to the kept data and the arguments.
    GInt KEEP(20), ICNTL(20), INFO(40);
    GReal CNTL(10), RINFO(20);
    std::copy(f.keep, f.keep + 20, KEEP.data());
    std::copy(f.icntl, f.icntl + 20, ICNTL.data());
    std::copy(f.cntl, f.cntl + 10, CNTL.data());
    std::int32_t n = f.n, bd_job = job, bd_transa = transa;
    bool damaged = false;
    const int mutations = in.byte() < 64 ? 0 : in.int_in(1, 6);
    for (int m = 0; m < mutations; ++m) {
        damaged = true;
        const std::uint8_t what = in.byte();
        if (what < 100) {
            // A word of the kept integer area (or just below it).
            const std::int64_t k4 = f.keep[3], k5 = f.keep[4];
            const std::int64_t p = k4 - 2 + in.int_in(0, static_cast<std::int32_t>(k5 - k4 + 2));
            if (p >= 1 && p <= lindex) {
                mutate_word(index(p), in, f.n);
            }
        } else if (what < 160) {
            const int k = in.int_in(1, 5);
            KEEP(k) = in.flag() ? wrapped(std::int64_t(KEEP(k)) + in.int_in(-3, 3)) : in.int_or_special(-1, static_cast<std::int32_t>(lindex) + 2);
        } else if (what < 180) {
            n = in.flag() ? wrapped(std::int64_t(n) + in.int_in(-2, 2)) : in.int_or_special(-1, 2 * f.n + 2);
        } else if (what < 200) {
            ne = in.flag() ? wrapped(std::int64_t(ne) + in.int_in(-3, 3)) : in.int_or_special(-1, 4 * f.ne);
        } else if (what < 215) {
            bd_job = in.int_or_special(-1, 2);
        } else if (what < 230) {
            bd_transa = static_cast<std::int32_t>(in.u32());
        } else {
            ICNTL(7) = in.int_or_special(-2, 70);
        }
    }
    if (in.byte() >= 224) {
        static constexpr std::int32_t kUnits[] = {-1, 38, 7};
        ICNTL(1) = kUnits[in.byte() % 3];
        ICNTL(2) = kUnits[in.byte() % 3];
        ICNTL(3) = in.int_in(-1, 6);
    }
    // NE beyond what the arrays hold cannot be loaded; it must be refused
    // before any triplet is read.
    const std::int32_t LINDEX = static_cast<std::int32_t>(lindex), LVALUE = static_cast<std::int32_t>(lvalue);
    const std::vector<std::int32_t> icntl_before = ICNTL.copy();

    YB62BD(&n, &ne, &bd_job, &bd_transa, &LVALUE, &LINDEX, value.data(), index.data(), KEEP.data(), CNTL.data(),
           ICNTL.data(), INFO.data(), RINFO.data());

    index.check("YB62BD wrote outside INDEX");
    value.check("YB62BD wrote outside VALUE");
    KEEP.check("YB62BD wrote outside KEEP");
    INFO.check("YB62BD wrote outside INFO");
    RINFO.check("YB62BD wrote outside RINFO");
    FUZZ_CHECK(ICNTL.same_as(icntl_before), "YB62BD changed ICNTL");

    const int status = INFO(1);
    FUZZ_CHECK(documented_status(status, codes::kFactorsInvalid), "YB62BD returned an undocumented INFO(1)");
    if (status < 0) {
        for (int k = 1; k <= 5; ++k) FUZZ_CHECK(KEEP(k) == 0, "YB62BD left KEEP(1..5) set after an error");
        FUZZ_CHECK(INFO(18) <= std::max(LINDEX, 0) && INFO(20) <= std::max(LVALUE, 0),
                   "YB62BD reported more memory used than given");
        return 0;
    }
    FUZZ_CHECK(KEEP(1) >= 1 && KEEP(1) <= KEEP(2) && KEEP(2) == LVALUE, "KEEP(1..2) outside VALUE");
    FUZZ_CHECK(KEEP(3) >= 1 && KEEP(3) <= KEEP(4) && KEEP(4) + 6 <= KEEP(5) && KEEP(5) == LINDEX,
               "KEEP(3..5) outside INDEX");

    // The new factors are accepted by YB62CD, and its solve stays inside.
    const std::vector<std::int32_t> index_after = index.copy();
    const std::vector<double> value_after = value.copy();
    const std::int32_t solve_job = 0, transc = in.flag() ? 1 : 0;
    ICNTL(8) = in.int_in(0, 2);
    GReal rhs(n), x(n), w((ICNTL(8) > 0 ? 4 : 2) * std::int64_t(n));
    for (int i = 1; i <= n; ++i) rhs(i) = in.moderate();
    YB62CD(&n, &solve_job, &transc, &LVALUE, &LINDEX, value.data(), index.data(), KEEP.data(), rhs.data(), x.data(),
           w.data(), CNTL.data(), ICNTL.data(), INFO.data(), RINFO.data());
    rhs.check("YB62CD wrote outside B");
    x.check("YB62CD wrote outside X");
    w.check("YB62CD wrote outside W");
    FUZZ_CHECK(index.same_as(index_after) && value.same_as(value_after), "YB62CD changed the factors");
    // Damaged kept data can pass YB62BD's checks and still give factors that
    // YB62CD's fuller checks reject (two element pointers naming one record,
    // for instance): that is a safe outcome.  Undamaged data must solve.
    FUZZ_CHECK(INFO(1) == codes::kSuccess || INFO(1) == codes::kWarnNoRefinement ||
                   (damaged && INFO(1) == codes::kFactorsInvalid),
               "YB62CD rejected the factors YB62BD made");

    // Undamaged, same values: the refactorization repeats the eliminations
    // of the analysis, so its solve is as accurate.
    if (!damaged && !pattern_changed && same_values && status == codes::kSuccess && INFO(1) == codes::kSuccess &&
        f.info[0] == codes::kSuccess && well_scaled(b.value) && f.cntl[0] >= 0.01) {
        const bool transposed = (transa != 0) != (transc != 0);
        const double berr = backward_error(b, x.data(), rhs.data(), transposed);
        FUZZ_CHECK(berr < 1e-8, "refactorization with unchanged values has a large backward error");
    }
    return 0;
}
