// Copies kept by the refactorization path: see refactor_copies.h.
#include "plugin/refactor_copies.h"

#include <cstring>

#include "sparse_lu/workspace_needs.h"
#include "sparse_lu/yb62.h"

// Both marks are cleared before any copying, so if a reserve throws, a later restore finds nothing
// kept and writes nothing. Earlier triplets are dropped too, since they went with an older
// pattern.
void RefactorCopies::keep_pattern(yb62::IVec keep, yb62::IVec index) {
    m_kept = false;
    m_patternLength = 0;
    m_ne = 0;
    m_keep.reserve(YB62_KEEP_SIZE, "kept KEEP");
    std::memcpy(m_keep.data(), keep.ptr(1), YB62_KEEP_SIZE * sizeof(int32_t));
    const int64_t first = keep(4), last = keep(5);
    // KEEP(4) and KEEP(5) are 1-based and inclusive: 11 and 15 give a length of 5. When they do
    // not describe a range inside INDEX, KEEP alone is kept and pattern_kept() answers false.
    if (1 <= first && first <= last && last <= index.size()) {
        const int32_t length = static_cast<int32_t>(last - first + 1);
        m_pattern.reserve(length, "kept pattern");
        std::memcpy(m_pattern.data(), index.ptr(first), static_cast<std::size_t>(length) * sizeof(int32_t));
        m_patternFirst = first;
        m_patternLength = length;
    }
    m_kept = true;
}

// m_ne stays 0 until both copies are complete, so a refused size or a throwing reserve leaves
// restore with KEEP and the pattern only.
void RefactorCopies::keep_triplets(yb62::IVec index, yb62::RVec value, int32_t ne) {
    m_ne = 0;
    if (ne < 1 || yb62::triplet_index_words(ne) > index.size() || ne > value.size()) return;
    m_triplets.reserve(yb62::triplet_index_words(ne), "kept triplets");
    m_values.reserve(ne, "kept values");
    std::memcpy(m_triplets.data(), index.ptr(1),
                static_cast<std::size_t>(yb62::triplet_index_words(ne)) * sizeof(int32_t));
    std::memcpy(m_values.data(), value.ptr(1), static_cast<std::size_t>(ne) * sizeof(double));
    m_ne = ne;
}

void RefactorCopies::restore_pattern(yb62::IVec keep, yb62::IVec index) const {
    if (!m_kept) return;
    std::memcpy(keep.ptr(1), m_keep.data(), YB62_KEEP_SIZE * sizeof(int32_t));
    // A pattern of 5 words starting at 11 needs an INDEX of at least 15.
    if (m_patternLength > 0 && m_patternFirst - 1 + m_patternLength <= index.size())
        std::memcpy(index.ptr(m_patternFirst), m_pattern.data(),
                    static_cast<std::size_t>(m_patternLength) * sizeof(int32_t));
}

void RefactorCopies::restore(yb62::IVec keep, yb62::IVec index, yb62::RVec value) const {
    restore_pattern(keep, index);
    if (m_ne < 1 || 2 * int64_t{m_ne} > index.size() || m_ne > value.size()) return;
    std::memcpy(index.ptr(1), m_triplets.data(), 2 * static_cast<std::size_t>(m_ne) * sizeof(int32_t));
    std::memcpy(value.ptr(1), m_values.data(), static_cast<std::size_t>(m_ne) * sizeof(double));
}
