// The refactorization's real space inside one block: reservations with one
// compaction when they do not fit, the requirement figures, and the list of
// saved contribution blocks in address order.
//
// Part of the block replay (block_replay.h), included once, by
// refactor_block.cpp: the phases compile as one unit, so that the replay's
// state stays in registers across them.
#pragma once

#include <algorithm>

#include "sparse_lu/block_replay.h"

namespace yb62 {
namespace {

void BlockReplay::release_arrowheads() {
    if (!arrowheads_releasable) return;
    rw.base_used = std::min<pos_t>(rw.base_used, pos_t(ah.ptr(assembled + 1)) - 1);
}

void BlockReplay::flush_space() {
    if (peak_used < 0) return;
    info(20) = std::max(info(20), cap_int32(peak_used));
    info(21) = std::max(info(21), cap_int32(peak_need));
}

bool BlockReplay::make_room(pos_t request) {
    flush_space();
    release_arrowheads();
    compact_real_workspace(rw, bw, index, hdr.position(), info);
    if (rw.free_words() >= request) return true;
    const pos_t need = rw.outside + rw.base_used + rw.cb_live + rw.front_size + stored_words() + request;
    info(21) = std::max(info(21), cap_int32(need));
    record_status(kWhoRefactor, info, icntl, codes::kValueShort, info(21));
    return false;
}

inline pos_t BlockReplay::node_end(int node) const {
    if (node == head_node) return rw.base_used + 1;
    const LuElement el = element(node);
    return pos_t(bw.cb_pos(node)) + pos_t(el.ncols_u() - 1) * bw.cb_ld(node) + el.nrows_l();
}

pos_t BlockReplay::node_start(int node) const {
    if (node == tail_node) return rw.front_pos > 0 ? rw.front_pos : rw.head;
    return bw.cb_pos(node);
}

void BlockReplay::link_after(int a, int m) {
    const int b = bw.next(a);
    bw.next(a) = m;
    bw.prev(m) = a;
    bw.next(m) = b;
    bw.prev(b) = m;
}

void BlockReplay::release(int m, pos_t words) {
    const int a = bw.prev(m), b = bw.next(m);
    bw.next(a) = b;
    bw.prev(b) = a;
    bw.cb_ld(m) = 0;
    rw.cb_live -= words;
    const pos_t gap = node_start(b) - node_end(a);
    if (gap > rw.gap_size) {
        rw.gap_size = gap;
        rw.gap_after = a;
    }
}

void BlockReplay::drop_front_storage() {
    const int last_block = bw.prev(tail_node);
    rw.head = node_end(last_block);
    if (rw.gap_size > 0 && rw.gap_after == last_block) rw.gap_size = 0;
    rw.front_pos = 0;
    rw.front_size = 0;
}

}  // namespace
}  // namespace yb62
