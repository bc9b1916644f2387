// Heap accounting for the benchmark: the program replaces malloc and its
// relatives with thin wrappers around the C library's allocator that keep
// the bytes in use and their peak, so that the allocations made inside a
// solver (SuperLU's factor storage, Eigen's vectors, anything a library
// does behind our back) can be measured around a call.
#pragma once

#include <cstdint>

namespace bench::alloc {

// False when the program was built without the replacement (for example
// under AddressSanitizer, which brings its own allocator).
bool counting();
// Bytes currently allocated (usable sizes of live blocks).
std::int64_t current();
// Makes the peak equal to the current amount, so that peak() - current()
// taken now measures the high-water mark of whatever runs next.
void reset_peak();
std::int64_t peak();

// The growth of the heap over a piece of code: construct before it, read
// peak_growth() after it.
class Watch {
public:
    Watch() : base_(current()) { reset_peak(); }
    std::int64_t peak_growth() const { return peak() - base_; }

private:
    std::int64_t base_;
};

}  // namespace bench::alloc
