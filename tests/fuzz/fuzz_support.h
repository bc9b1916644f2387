// What the fuzz targets share: a reader that turns the fuzzer's bytes into
// arguments, arrays surrounded by guard words, and the report of a finding.
//
// Every array a target hands to the package or the plug-in is a Guarded
// array: its entries sit between two stretches of guard words with a known
// pattern.  Under AddressSanitizer the guard stretches are also poisoned, so
// a read or write into them stops the run at the faulty access; without it
// the guard words are compared after each call.  Any difference is a write
// outside what the callee was given, reported as a finding (abort), which
// both libFuzzer and the corpus replay treat as a failure.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YB62_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define YB62_FUZZ_ASAN 1
#endif
#ifdef YB62_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace yb62::fuzz {

// Reports a finding and stops the process.
[[noreturn]] inline void finding(const char* what, long long detail = 0) {
    std::fprintf(stderr, "FUZZ FINDING: %s (%lld)\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                          \
    do {                                                     \
        if (!(condition)) ::yb62::fuzz::finding(what, __LINE__); \
    } while (0)

// Consumes the fuzzer's bytes from the front; reads past the end give 0, so
// every input, however short, decodes to some argument list.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    std::uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t(byte()) << (8 * k);
        return v;
    }
    bool flag() { return (byte() & 1) != 0; }
    // A value in lo..hi (lo <= hi), spread over the range.
    std::int32_t int_in(std::int32_t lo, std::int32_t hi) {
        const std::uint64_t span = std::uint64_t(std::int64_t(hi) - lo) + 1;
        const std::uint64_t raw = span <= 256 ? byte() : u32();
        return static_cast<std::int32_t>(lo + std::int64_t(raw % span));
    }
    // Mostly a value in lo..hi, sometimes one of the values that break
    // careless size arithmetic.
    std::int32_t int_or_special(std::int32_t lo, std::int32_t hi) {
        const std::uint8_t mode = byte();
        if (mode < 224) return int_in(lo, hi);
        static constexpr std::int32_t kSpecial[] = {0, -1, 1, 2, -2, 7, std::numeric_limits<std::int32_t>::max(),
                                                    std::numeric_limits<std::int32_t>::min(), 1 << 30, -(1 << 30),
                                                    65536, 1000003};
        return kSpecial[mode % (sizeof kSpecial / sizeof kSpecial[0])];
    }
    // A real: mostly of moderate size, often one of the IEEE specials
    // (NaN, infinities, denormals, signed zeros, extremes) or raw bits.
    double real() {
        const std::uint8_t mode = byte();
        if (mode < 128) {
            const std::int32_t m = int_in(-1000, 1000);
            return m == 0 ? 1.0 : m / 16.0;
        }
        if (mode < 224) {
            static constexpr double kSpecial[] = {0.0,
                                                  -0.0,
                                                  1.0,
                                                  -1.0,
                                                  std::numeric_limits<double>::quiet_NaN(),
                                                  std::numeric_limits<double>::infinity(),
                                                  -std::numeric_limits<double>::infinity(),
                                                  std::numeric_limits<double>::denorm_min(),
                                                  -std::numeric_limits<double>::denorm_min(),
                                                  std::numeric_limits<double>::min(),
                                                  std::numeric_limits<double>::max(),
                                                  -std::numeric_limits<double>::max(),
                                                  std::numeric_limits<double>::epsilon(),
                                                  1e-300,
                                                  1e300,
                                                  1e-160,
                                                  1e160,
                                                  0.5,
                                                  2.0};
            return kSpecial[mode % (sizeof kSpecial / sizeof kSpecial[0])];
        }
        std::uint64_t bits = std::uint64_t(u32()) | (std::uint64_t(u32()) << 32);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A nonzero real of moderate size, for values meant to factorize.
    double moderate() {
        const std::int32_t m = int_in(-4000, 4000);
        return m == 0 ? 1.0 : m / 64.0;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// The guard word at distance k from the array, as raw bytes of T.
template <class T>
T guard_word(std::size_t k) {
    T v;
    if constexpr (sizeof(T) == 8) {
        const std::uint64_t bits = 0x7FF4DEADBEEF0000ull ^ k;  // a signalling NaN pattern
        std::memcpy(&v, &bits, sizeof v);
    } else {
        const std::uint32_t bits = 0x5EED0000u ^ static_cast<std::uint32_t>(k);
        std::memcpy(&v, &bits, sizeof v);
    }
    return v;
}

// An array of `size` entries with guard words on both sides.
template <class T>
class Guarded {
public:
    static constexpr std::size_t kGuard = 32;

    explicit Guarded(std::int64_t size = 0, T fill = T{}) { reset(size, fill); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    ~Guarded() { unpoison(); }

    void reset(std::int64_t size, T fill = T{}) {
        unpoison();
        size_ = size > 0 ? static_cast<std::size_t>(size) : 0;
        store_.assign(size_ + 2 * kGuard, fill);
        for (std::size_t k = 0; k < kGuard; ++k) {
            store_[kGuard - 1 - k] = guard_word<T>(k);
            store_[kGuard + size_ + k] = guard_word<T>(k + 1000);
        }
        poison();
    }
    T* data() { return store_.data() + kGuard; }
    const T* data() const { return store_.data() + kGuard; }
    std::size_t size() const { return size_; }
    int32_t length() const { return static_cast<int32_t>(size_); }
    // Entry k, 1-based.
    T& operator()(std::int64_t k) { return data()[k - 1]; }
    const T& operator()(std::int64_t k) const { return data()[k - 1]; }
    std::vector<T> copy() const { return std::vector<T>(data(), data() + size_); }
    bool same_as(const std::vector<T>& v) const {
        return v.size() == size_ && (size_ == 0 || std::memcmp(v.data(), data(), size_ * sizeof(T)) == 0);
    }

    // Reports a finding when a guard word changed.
    void check(const char* what) {
        unpoison();
        for (std::size_t k = 0; k < kGuard; ++k) {
            const T below = guard_word<T>(k), above = guard_word<T>(k + 1000);
            // The guard words are compared bit for bit (NaN patterns included).
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
            if (std::memcmp(&store_[kGuard - 1 - k], &below, sizeof(T)) != 0) finding(what, -1 - static_cast<long long>(k));
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
            if (std::memcmp(&store_[kGuard + size_ + k], &above, sizeof(T)) != 0) finding(what, static_cast<long long>(k));
        }
        poison();
    }

private:
    void poison() {
#ifdef YB62_FUZZ_ASAN
        ASAN_POISON_MEMORY_REGION(store_.data(), kGuard * sizeof(T));
        ASAN_POISON_MEMORY_REGION(store_.data() + kGuard + size_, kGuard * sizeof(T));
#endif
    }
    void unpoison() {
#ifdef YB62_FUZZ_ASAN
        if (!store_.empty()) ASAN_UNPOISON_MEMORY_REGION(store_.data(), store_.size() * sizeof(T));
#endif
    }

    std::vector<T> store_;
    std::size_t size_ = 0;
};

using GInt = Guarded<std::int32_t>;
using GReal = Guarded<double>;

// Lengths the targets allocate for arrays whose size the input chooses.
inline constexpr std::int64_t kMaxArray = 1 << 20;

// The 32-bit value of v modulo 2^32, as a damaged word would hold it.
inline std::int32_t wrapped(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

inline bool finite_moderate(double v) { return std::isfinite(v) && v != 0.0 && std::fabs(v) >= 1e-100 && std::fabs(v) <= 1e100; }

}  // namespace yb62::fuzz
