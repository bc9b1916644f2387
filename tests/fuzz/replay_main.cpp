// Replays inputs through a fuzz target without libFuzzer: every argument is
// a file, or a directory whose files are all replayed in name order.  A
// finding aborts the process (or makes a sanitizer end it); the input that
// was running is then named on stderr, as is an input after which the leak
// checker finds a leak or that runs longer than YB62_REPLAY_TIMEOUT seconds
// (default 300).  A replay that returns 0 found nothing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// Present when the program runs with a sanitizer or the leak checker.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

// The input being replayed, for the handlers below (written before each
// input, read only by them).
char current_input[4096] = "";
volatile sig_atomic_t named = 0;

// Names the current input on stderr, once; safe in a signal handler.
void name_current_input(const char* what) {
    if (named) return;
    named = 1;
    const char* parts[] = {"\nreplay: ", what, " while replaying ", current_input, "\n"};
    for (const char* p : parts) {
        ssize_t ignored = ::write(STDERR_FILENO, p, std::strlen(p));
        (void)ignored;
    }
}

void on_death() { name_current_input("sanitizer finding"); }

void on_signal(int sig) {
    name_current_input(sig == SIGALRM ? "timeout" : sig == SIGABRT ? "abort (finding)" : "fatal signal");
    ::signal(sig, SIG_DFL);
    ::raise(sig == SIGALRM ? SIGABRT : sig);
}

// Reports abnormal ends with the name of the input.  With a sanitizer its
// own handlers report faults, and its death callback names the input.
void install_handlers() {
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(on_death);
    std::vector<int> signals{SIGABRT, SIGALRM};
    if (__sanitizer_set_death_callback == nullptr) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
    for (int sig : signals) ::signal(sig, on_signal);
}

unsigned timeout_seconds() {
    const char* v = std::getenv("YB62_REPLAY_TIMEOUT");
    const long t = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    return t > 0 ? static_cast<unsigned>(t) : 300u;
}

// Runs the target on the bytes of `path`; false when it cannot be read.
bool replay(const std::filesystem::path& path, unsigned timeout) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::snprintf(current_input, sizeof current_input, "%s (%zu bytes)", path.c_str(), bytes.size());
    ::alarm(timeout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ::alarm(0);
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
        name_current_input("leak");
        std::_Exit(1);  // without the leak report at exit, which would repeat this one
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    install_handlers();
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    const unsigned timeout = timeout_seconds();
    int replayed = 0;
    for (int k = 1; k < argc; ++k) {
        const std::filesystem::path arg(argv[k]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(arg);
        }
        for (const auto& f : files) {
            if (!replay(f, timeout)) return 1;
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no input replayed\n");
        return 1;
    }
    std::printf("%d inputs replayed without a finding\n", replayed);
    return 0;
}
