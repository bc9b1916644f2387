// A one-line progress indicator for long runs of yb62-solve.  It writes only
// when standard output is a terminal, at most ten times a second, and erases
// its line when the step is over, so that the summary stays clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace yb62::solve {

class ProgressLine {
public:
    // `enabled` is further restricted to a terminal on standard output.
    explicit ProgressLine(bool enabled) : enabled_(enabled && isatty(STDOUT_FILENO) == 1) {}
    ~ProgressLine() { clear(); }

    // Shows "what: done/total (percent)" when enough time has passed since
    // the last update.
    void update(const char* what, std::int64_t done, std::int64_t total) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        if (total > 0)
            std::printf("\r\033[K%s: %lld/%lld (%.0f%%)", what, static_cast<long long>(done),
                        static_cast<long long>(total), 100.0 * static_cast<double>(done) / static_cast<double>(total));
        else
            std::printf("\r\033[K%s: %lld", what, static_cast<long long>(done));
        std::fflush(stdout);
    }

    // Shows a label for a step whose length is not known ("analysis...").
    void show(const char* what) {
        if (!enabled_) return;
        last_ = std::chrono::steady_clock::now();
        shown_ = true;
        std::printf("\r\033[K%s...", what);
        std::fflush(stdout);
    }

    // Erases the line.
    void clear() {
        if (!shown_) return;
        std::printf("\r\033[K");
        std::fflush(stdout);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace yb62::solve
