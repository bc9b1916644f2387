// A one-line progress indicator for long runs of yb62-solve, on standard
// error and only when standard error is a terminal.  It shows the phase, the
// time since the run started and, for repeated steps, how many have
// finished (never the one under way); it writes at most ten times a second
// and erases its line before anything else is printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace yb62::solve {

class ProgressLine {
public:
    explicit ProgressLine(bool enabled)
        : enabled_(enabled && isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}
    ~ProgressLine() { clear(); }

    // "phase: done of total finished, 12.3 s" when enough time has passed
    // since the last update (always for the first and the last).
    void update(const char* phase, std::int64_t done, std::int64_t total) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && done != total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        if (total > 0)
            std::fprintf(stderr, "\r\033[K%s: %lld of %lld finished, %.1f s", phase, static_cast<long long>(done),
                         static_cast<long long>(total), elapsed(now));
        else
            std::fprintf(stderr, "\r\033[K%s: %lld, %.1f s", phase, static_cast<long long>(done), elapsed(now));
        std::fflush(stderr);
    }

    // Shows a phase whose length is not known ("analysis (YB62AD)...").
    void show(const char* phase) {
        if (!enabled_) return;
        last_ = std::chrono::steady_clock::now();
        shown_ = true;
        std::fprintf(stderr, "\r\033[K%s..., %.1f s", phase, elapsed(last_));
        std::fflush(stderr);
    }

    // Erases the line.
    void clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    double elapsed(std::chrono::steady_clock::time_point now) const {
        return std::chrono::duration<double>(now - start_).count();
    }
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_{};
};

}  // namespace yb62::solve
