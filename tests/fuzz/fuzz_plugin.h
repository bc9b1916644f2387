// Helpers of the plug-in fuzz targets: the option names, a message handler
// that checks what it receives, the private temporary directory, and
// option values decoded from the input.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/zek_services.h"
#include "plugin/factory.h"
#include "plugin/host_interfaces.h"

namespace yb62::fuzz {

inline constexpr const char* kOptionNames[] = {
    "PrintLevel",    "ScaleMatrix",     "UseTranspose",        "Triangularization", "PivotSearch",
    "PreferDiagonalPivots", "FullFactor", "MaxIterRefinements", "PivotTolerance",    "FrontalAmalgamation",
    "InitialFactor", "GrowthFactor",    "RePivot"};
inline constexpr int kOptionCount = 13;

// Counts messages and checks that each is a terminated text followed by
// EndMessage (except where the plug-in documents a bare WriteMessage).
class CheckingHandler : public ZEKMessageHandler {
public:
    void WriteMessage(const char* text) override {
        FUZZ_CHECK(text != nullptr, "null message text");
        length += std::strlen(text);
        ++writes;
    }
    void EndMessage() override { ++ends; }
    std::size_t length = 0;
    int writes = 0, ends = 0;
};

// A private TMPDIR for the capture files, made once per process.
inline const std::string& private_tmpdir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/yb62fuzz.XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) finding("cannot make a temporary directory");
        ::setenv("TMPDIR", made, 1);
        return std::string(made);
    }();
    return dir;
}

// A new factory and its option component, as the framework gets them.
inline ZEKNumericSolverComponent* factory_options(ZEKNumericLASystemFactory*& factory) {
    factory = GetFactoryLASystem();
    FUZZ_CHECK(factory != nullptr, "no factory");
    void* out = nullptr;
    FUZZ_CHECK(factory->QueryInterface(IID_ZEKNumericSolverComponent, &out) == ZEK_OK, "no option component");
    return static_cast<ZEKNumericSolverComponent*>(out);
}

// Number of entries in the private TMPDIR.
inline int files_left() {
    int count = 0;
    DIR* d = ::opendir(private_tmpdir().c_str());
    if (d == nullptr) return -1;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++count;
    ::closedir(d);
    return count;
}

// A short text from the input (at most 40 characters, may be empty); `keep`
// holds the storage.
inline const char* read_text(Bytes& in, std::string& keep) {
    const int length = in.int_in(0, 40);
    keep.clear();
    for (int k = 0; k < length; ++k) {
        const char c = static_cast<char>(in.byte());
        if (c == '\0') break;
        keep.push_back(c);
    }
    return keep.c_str();
}

// An option name: a real one (sometimes with one character changed in
// case or value), a text from the input, or null.
inline const char* read_name(Bytes& in, std::string& keep) {
    const std::uint8_t mode = in.byte();
    if (mode < 200) {
        keep = kOptionNames[in.byte() % kOptionCount];
        if (mode >= 170 && !keep.empty()) {
            const std::size_t k = in.byte() % keep.size();
            keep[k] = in.flag() ? static_cast<char>(keep[k] ^ 0x20) : static_cast<char>(in.byte() | 1);
        }
        return keep.c_str();
    }
    if (mode < 250) return read_text(in, keep);
    return nullptr;
}

// A value cell for SetOptionValue: integer, real or text, chosen by `kind`.
inline ZEKOptionValue read_value(Bytes& in, int32_t kind, std::string& keep) {
    ZEKOptionValue v{};
    if (kind == ZEK_OPTION_INTEGER) {
        v.i = in.int_or_special(-3, 40);
    } else if (kind == ZEK_OPTION_REAL) {
        v.d = in.byte() < 128 ? in.int_in(-2, 120) / 4.0 : in.real();
    } else {
        static constexpr const char* kTexts[] = {"Yes", "No", "yes", "NO", "Y", "", "Yes;", "No;Yes", "yes "};
        const std::uint8_t mode = in.byte();
        if (mode < 160)
            keep = kTexts[mode % (sizeof kTexts / sizeof kTexts[0])];
        else if (mode < 250)
            read_text(in, keep);
        else
            return v;  // null text
        v.s = keep.data();
    }
    return v;
}

}  // namespace yb62::fuzz
