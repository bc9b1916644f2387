// Child-process isolation of a measurement: see peer_isolate.h.
#include "bench/peer_isolate.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace bench {

namespace {
// Runs a measurement in a forked child and brings its result back as text through a pipe. The
// child calls the function, turns the result or a caught exception into text, writes it in full
// and leaves; the parent collects the text until end of file or the deadline, then reaps the child
// and decides whether the text counts. Reading comes before waiting, since a child blocked on a
// full pipe would not exit.
bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}
}  // namespace

SolverResult run_in_child(const std::string& solver, double timeout_seconds, const std::function<SolverResult()>& fn) {
    SolverResult failed;
    failed.solver = solver;
    int fds[2];
    if (::pipe(fds) != 0) {
        failed.note = std::string("pipe: ") + std::strerror(errno);
        return failed;
    }
    // Text still buffered at the fork would exist in both processes, and the child's own flush
    // would print it a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        failed.note = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return failed;
    }
    if (pid == 0) {
        ::close(fds[0]);
        SolverResult r;
        try {
            r = fn();
        } catch (const std::exception& e) {
            r = SolverResult{};
            r.solver = solver;
            r.note = std::string("exception: ") + e.what();
        }
        std::fflush(stdout);
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(write_all(fds[1], serialise(r)) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        // Waits at most about a second at a time: 0.25 s left gives 251 ms, 90 s gives 1001 ms.
        // The added 1 keeps a fraction of a millisecond from becoming a zero wait that spins.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min(left * 1000.0, 1000.0)) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of file: the child has finished writing
        text.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the signal, or the SIGKILL sent above would be reported as a crash.
    if (timed_out) {
        failed.note = "timed out after " + std::to_string(static_cast<int>(timeout_seconds)) + " s";
        return failed;
    }
    if (WIFSIGNALED(status)) {
        failed.note = "crashed with signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        return failed;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.find("\nend=1") == std::string::npos) {
        failed.note = "ended without a result (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return failed;
    }
    return deserialise(text);
}

}  // namespace bench
