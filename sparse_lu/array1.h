// One-based views of the caller's arrays.
//
// The package works inside arrays that its callers own and numbers their
// entries from 1, the way its documentation does.  Array1 is the single place
// where that numbering meets C++: a view holds a pointer to the first entry
// and a length, a(k) is entry k (1 <= k <= length), and from(k) is the view
// that starts at entry k, so that a.from(k)(1) is a(k).  A view never owns
// memory.  Array1<const T> (CIVec, CRVec) is the read-only view of an
// input; a writable view converts to it.  With YB62_CHECKED defined every
// access is bounds-checked, which the test configurations use to catch a
// stray position at the point it is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace yb62 {

[[noreturn]] inline void array1_out_of_range(std::int64_t k, std::int64_t n) {
    std::fprintf(stderr, "yb62: 1-based index %lld outside 1..%lld\n",
                 static_cast<long long>(k), static_cast<long long>(n));
    std::abort();
}

template <class T>
class Array1 {
public:
    Array1() = default;
    Array1(T* first, std::int64_t length) : data_(first), size_(length < 0 ? 0 : length) {}
    // The read-only view of the entries of a writable one.
    template <class U, class = std::enable_if_t<std::is_same_v<T, const U>>>
    Array1(const Array1<U>& v) : data_(v.data()), size_(v.size()) {}

    // Entry k, 1 <= k <= size().
    T& operator()(std::int64_t k) const {
#ifdef YB62_CHECKED
        if (k < 1 || k > size_) array1_out_of_range(k, size_);
#endif
        return data_[k - 1];
    }

    // Address of entry k; k = size()+1 gives the one-past-the-end address.
    // Used to hand contiguous stretches to BLAS and to memmove.
    T* ptr(std::int64_t k) const {
#ifdef YB62_CHECKED
        if (k < 1 || k > size_ + 1) array1_out_of_range(k, size_);
#endif
        return data_ + (k - 1);
    }

    // The view that begins at entry k and runs to the end of this one.
    Array1 from(std::int64_t k) const {
#ifdef YB62_CHECKED
        if (k < 1 || k > size_ + 1) array1_out_of_range(k, size_);
#endif
        return Array1(data_ + (k - 1), size_ - (k - 1));
    }

    // The view of entries k .. k+length-1.
    Array1 slice(std::int64_t k, std::int64_t length) const {
#ifdef YB62_CHECKED
        if (length < 0 || k < 1 || k - 1 + length > size_) array1_out_of_range(k + length - 1, size_);
#endif
        return Array1(data_ + (k - 1), length);
    }

    std::int64_t size() const { return size_; }
    T* data() const { return data_; }

private:
    T* data_ = nullptr;
    std::int64_t size_ = 0;
};

using IVec = Array1<std::int32_t>;
using RVec = Array1<double>;
using CIVec = Array1<const std::int32_t>;
using CRVec = Array1<const double>;
static_assert(std::is_convertible_v<IVec, CIVec> && !std::is_convertible_v<CIVec, IVec>);

}  // namespace yb62
