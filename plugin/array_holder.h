// A small owning holder for the LA system's arrays: the element pointer
// (null when unallocated), the element count and a label that tells what
// the array holds, for inspection in a debugger.
#pragma once

#include <cstdint>

#include "sparse_lu/array1.h"

template <class T>
class ArrayHolder {
public:
    ArrayHolder() = default;
    ArrayHolder(const ArrayHolder&) = delete;
    ArrayHolder& operator=(const ArrayHolder&) = delete;
    ~ArrayHolder() { release(); }

    // Replaces the array by a new one of `count` elements (none when count
    // is not positive); the contents are not carried over and not set.
    // Throws std::bad_alloc, leaving the old array in place.
    void allocate(int32_t count, const char* label) {
        T* fresh = count > 0 ? new T[static_cast<std::size_t>(count)] : nullptr;
        delete[] m_data;
        m_data = fresh;
        m_count = count > 0 ? count : 0;
        m_label = label;
    }
    // As allocate, with every element set to `fill`.
    void allocate_filled(int32_t count, const char* label, T fill) {
        allocate(count, label);
        for (int32_t k = 0; k < m_count; ++k) m_data[k] = fill;
    }
    // Makes sure the array has at least `count` elements, replacing it (contents
    // not carried over) when it is shorter.
    void reserve(int32_t count, const char* label) {
        if (m_data == nullptr || m_count < count) allocate(count, label);
    }
    void release() {
        delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_label = "Unallocated";
    }

    T* data() const { return m_data; }
    int32_t size() const { return m_count; }
    bool allocated() const { return m_data != nullptr; }
    const char* label() const { return m_label; }
    // The 1-based view of the array.
    yb62::Array1<T> view() const { return yb62::Array1<T>(m_data, m_count); }
    // Entry k, 1 <= k <= size().
    T& operator()(int64_t k) const { return view()(k); }

private:
    T* m_data = nullptr;
    int32_t m_count = 0;
    const char* m_label = "Unallocated";
};
