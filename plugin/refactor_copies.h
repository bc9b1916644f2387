// What the refactorization path keeps so that a retry after a workspace
// enlargement (or a fault) finds its input as before: KEEP(1..20), the kept
// pattern INDEX(KEEP(4)..KEEP(5)) that YB62BD reads, and the loaded
// triplets INDEX(1..2NE), VALUE(1..NE).  A new, longer INDEX does not carry
// the pattern over, and a YB62BD call that fails in its numerical stage can
// leave it partly rewritten; putting the copy back at the same positions
// lets the retry really refactorize.  The copies live in arrays owned here
// and reused from call to call.
#pragma once

#include <cstdint>

#include "plugin/array_holder.h"
#include "sparse_lu/array1.h"

class RefactorCopies {
public:
    // Keeps KEEP and, when 1 <= KEEP(4) <= KEEP(5) <= size of `index`, the
    // pattern; forgets any earlier triplets.  Throws std::bad_alloc.
    void keep_pattern(yb62::IVec keep, yb62::IVec index);
    // Keeps INDEX(1..2NE) and VALUE(1..NE).  Throws std::bad_alloc.
    void keep_triplets(yb62::IVec index, yb62::RVec value, int32_t ne);
    // Puts KEEP and the pattern back (the pattern only if it fits `index`).
    void restore_pattern(yb62::IVec keep, yb62::IVec index) const;
    // Puts KEEP, the pattern and then the triplets back.
    void restore(yb62::IVec keep, yb62::IVec index, yb62::RVec value) const;

    bool pattern_kept() const { return m_kept && m_patternLength > 0; }

private:
    bool m_kept = false;
    ArrayHolder<int32_t> m_keep;
    ArrayHolder<int32_t> m_pattern;
    int64_t m_patternFirst = 0;
    int32_t m_patternLength = 0;
    ArrayHolder<int32_t> m_triplets;
    ArrayHolder<double> m_values;
    int32_t m_ne = 0;
};
