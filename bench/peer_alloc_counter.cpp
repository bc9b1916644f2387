// Replacement of the C allocation functions (glibc allows a program to
// define them) that forwards to the C library's own allocator and counts
// the usable size of every block.  Every allocation entry point is replaced,
// so that blocks taken through memalign or reallocarray are also given back
// through a counted free.
#include "bench/peer_alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if !defined(YB62_BENCH_NO_ALLOC_HOOK) && defined(__GLIBC__)
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
}

namespace {
std::atomic<std::int64_t> g_current{0};
std::atomic<std::int64_t> g_peak{0};

// Adds `bytes` (possibly negative) to the amount in use and raises the peak.
void note(std::int64_t bytes) {
    const std::int64_t now = g_current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t seen = g_peak.load(std::memory_order_relaxed);
    while (now > seen && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
std::int64_t usable(void* p) { return p ? static_cast<std::int64_t>(malloc_usable_size(p)) : 0; }
void* counted(void* p) {
    if (p) note(usable(p));
    return p;
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) { return counted(__libc_malloc(n)); }
void free(void* p) {
    if (!p) return;
    note(-usable(p));
    __libc_free(p);
}
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t n) {
    const std::int64_t before = usable(p);
    void* q = __libc_realloc(p, n);
    if (q)
        note(usable(q) - before);
    else if (p && n == 0)
        note(-before);  // realloc(p, 0) freed p
    return q;
}
void* reallocarray(void* p, std::size_t count, std::size_t size) {
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, count * size);
}
void* memalign(std::size_t alignment, std::size_t n) { return counted(__libc_memalign(alignment, n)); }
void* aligned_alloc(std::size_t alignment, std::size_t n) { return counted(__libc_memalign(alignment, n)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = counted(p);
    return 0;
}
void* valloc(std::size_t n) { return counted(__libc_valloc(n)); }
void* pvalloc(std::size_t n) { return counted(__libc_pvalloc(n)); }
}

namespace bench::alloc {
bool counting() { return true; }
std::int64_t current() { return g_current.load(std::memory_order_relaxed); }
void reset_peak() { g_peak.store(current(), std::memory_order_relaxed); }
std::int64_t peak() { return g_peak.load(std::memory_order_relaxed); }
}  // namespace bench::alloc

#else

namespace bench::alloc {
bool counting() { return false; }
std::int64_t current() { return 0; }
void reset_peak() {}
std::int64_t peak() { return 0; }
}  // namespace bench::alloc

#endif
