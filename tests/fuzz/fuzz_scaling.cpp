// Fuzz target: WT83AD on arbitrary arguments.
//
// The input chooses M, N, NE, the entries (indices in and out of range,
// values with zeros, NaN, infinities and denormals) and the print unit.  R,
// C and W are exactly as long as documented (M, N and 2M + 3N).  After the
// call: no guard word changed, A, IRN and ICN are unchanged, IFAIL is a
// documented code, R and C are untouched on an error, and when every taking
// part value is finite the factors are finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "sparse_lu/yb62.h"

using namespace yb62::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::int32_t m = in.byte() < 240 ? in.int_in(1, 30) : in.int_or_special(-2, 30);
    const std::int32_t n = in.byte() < 240 ? in.int_in(1, 30) : in.int_or_special(-2, 30);
    const std::int32_t ne = in.byte() < 240 ? in.int_in(0, 200) : in.int_or_special(-2, 200);
    // Arrays of the documented lengths; a huge order is only passed with a
    // count the call rejects before touching them (NE < 1), or skipped.
    const std::int64_t mm = std::max(m, 0), nn = std::max(n, 0), nne = std::max(ne, 0);
    const bool huge = mm > 100000 || nn > 100000;
    if (huge && ne >= 1) return 0;
    if (nne > 200) return 0;

    // With a huge order the call must stop at the NE check: R, C and W are
    // then given no entries at all, so any use of them is caught.
    GReal A(nne), R(huge ? 0 : mm, 3.5), C(huge ? 0 : nn, 3.5), W(huge ? 0 : 2 * mm + 3 * nn, -1.0);
    GInt IRN(nne), ICN(nne);
    bool finite_values = true;
    for (std::int64_t k = 1; k <= nne; ++k) {
        IRN(k) = in.byte() < 240 ? in.int_in(1, std::max(m, 1)) : in.int_or_special(-1, m + 1);
        ICN(k) = in.byte() < 240 ? in.int_in(1, std::max(n, 1)) : in.int_or_special(-1, n + 1);
        A(k) = in.byte() < 160 ? in.moderate() : in.real();
        const bool takes_part = A(k) != 0.0 && IRN(k) >= 1 && IRN(k) <= m && ICN(k) >= 1 && ICN(k) <= n;
        if (takes_part && !std::isfinite(A(k))) finite_values = false;
    }
    static constexpr std::int32_t kUnits[] = {0, -1, 38, 0};
    const std::int32_t lp = kUnits[in.byte() % 4];
    std::int32_t ifail = 12345;
    const std::vector<double> a_before = A.copy(), r_before = R.copy(), c_before = C.copy();
    const std::vector<std::int32_t> irn_before = IRN.copy(), icn_before = ICN.copy();

    WT83AD(&m, &n, &ne, A.data(), IRN.data(), ICN.data(), R.data(), C.data(), W.data(), &lp, &ifail);

    A.check("WT83AD wrote outside A");
    R.check("WT83AD wrote outside R");
    C.check("WT83AD wrote outside C");
    W.check("WT83AD wrote outside W");
    IRN.check("WT83AD wrote outside IRN");
    ICN.check("WT83AD wrote outside ICN");
    FUZZ_CHECK(A.same_as(a_before) && IRN.same_as(irn_before) && ICN.same_as(icn_before), "WT83AD changed its input");
    if (m < 1 || n < 1) {
        FUZZ_CHECK(ifail == -1, "WT83AD: M or N below one without IFAIL -1");
    } else if (ne < 1) {
        FUZZ_CHECK(ifail == -2, "WT83AD: NE below one without IFAIL -2");
    } else {
        FUZZ_CHECK(ifail == 0, "WT83AD failed on valid sizes");
    }
    if (ifail != 0) {
        FUZZ_CHECK(R.same_as(r_before) && C.same_as(c_before), "WT83AD set R or C on an error");
        return 0;
    }
    if (finite_values && !huge) {
        for (std::int64_t i = 1; i <= mm; ++i) FUZZ_CHECK(std::isfinite(R(i)), "WT83AD: row factor not finite");
        for (std::int64_t j = 1; j <= nn; ++j) FUZZ_CHECK(std::isfinite(C(j)), "WT83AD: column factor not finite");
    }
    return 0;
}
