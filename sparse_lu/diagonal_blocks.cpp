// The statistics the two drivers share: see diagonal_blocks.h.
#include "sparse_lu/diagonal_blocks.h"

#include <cstdint>

#include "sparse_lu/codes.h"
#include "sparse_lu/int32_limits.h"
#include "sparse_lu/messages.h"

namespace yb62 {

void write_block_statistics(int who, int n, int nblks, int nzoff, const SingletonPivots& singletons, CIVec row_order,
                            CIVec col_order, bool count_diagonal, CIVec icntl, IVec info, RVec rinfo) {
    info(8) = singletons.count;
    info(9) = nblks;
    info(12) = clamp_int32(static_cast<std::int64_t>(info(10)) + info(11) + nzoff + n);
    int diagonal = 0;
    if (count_diagonal)
        for (int k = 1; k <= n; ++k)
            if (col_order(k) == row_order(k)) ++diagonal;
    info(16) = diagonal;
    info(17) = clamp_int32(static_cast<std::int64_t>(info(17)) + singletons.nonzero);
    rinfo(1) = rinfo(4) + rinfo(5) + rinfo(6);
    if (info(1) >= 0 && info(17) < n) record_status(who, info, icntl, codes::kWarnSingular, info(17));
}

}  // namespace yb62
