// Garbage collection of the refactorization's real work area.
#include <cstdlib>
#include <cstring>

#include "sparse_lu/refactor.h"

namespace yb62 {

// Walks the saved contribution blocks in address order and moves each one
// down to the next free word, with its leading dimension reduced to its row
// count (column by column when that changes it, as one move otherwise);
// released blocks are no longer linked and simply vanish.  The current front
// follows last, whole.  The gap record is cleared.  Arguments: see refactor.h.
void compact_real_workspace(RealWork& rw, const BlockWork& bw, IVec index, pos_t header_pos, IVec info) {
    ++info(15);
    BlockHeader hdr(index, header_pos);
    const int head_node = bw.nlu + 1, tail_node = bw.nlu + 2;
    pos_t t = rw.base_used + 1;
    for (int m = bw.next(head_node); m != tail_node; m = bw.next(m)) {
        LuElement el(index, hdr.element_position(m));
        const pos_t nl = std::abs(el.nrows_l()), nu = std::abs(el.ncols_u());
        const pos_t ld = bw.cb_ld(m), p = bw.cb_pos(m);
        if (ld == nl) {
            if (p != t) std::memmove(rw.x.ptr(t), rw.x.ptr(p), sizeof(double) * nl * nu);
        } else {
            for (pos_t c = 0; c < nu; ++c)
                std::memmove(rw.x.ptr(t + c * nl), rw.x.ptr(p + c * ld), sizeof(double) * nl);
        }
        bw.cb_pos(m) = static_cast<std::int32_t>(t);
        bw.cb_ld(m) = static_cast<std::int32_t>(nl);
        t += nl * nu;
    }
    if (rw.front_pos > 0) {
        if (rw.front_pos != t)
            std::memmove(rw.x.ptr(t), rw.x.ptr(rw.front_pos), sizeof(double) * rw.front_size);
        rw.front_pos = t;
        t += rw.front_size;
    }
    rw.head = t;
    rw.gap_size = 0;
    rw.gap_after = 0;
}

}  // namespace yb62
