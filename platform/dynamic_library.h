// Loading a shared library and finding its symbols, for the host program
// and the tests (they load the plug-in the way the framework does).
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zek::platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary() { close(); }

    // Loads `path`.  With `resolve_now` every undefined symbol must resolve
    // at once (the load fails otherwise); without it functions are bound at
    // their first call.  Returns false with error() set on failure.
    bool open(const std::string& path, bool resolve_now = true) {
        close();
#if defined(_WIN32)
        (void)resolve_now;
        handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
        if (handle_ == nullptr) error_ = "cannot load " + path;
#else
        handle_ = dlopen(path.c_str(), (resolve_now ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            error_ = why != nullptr ? why : ("cannot load " + path);
        }
#endif
        return handle_ != nullptr;
    }

    // The address of `name`, or null (with error() set) when the library
    // does not export it.
    void* symbol(const char* name) {
        if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
        void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
        if (address == nullptr) error_ = std::string("no symbol ") + name;
#else
        dlerror();
        void* address = dlsym(handle_, name);
        if (address == nullptr) {
            const char* why = dlerror();
            error_ = why != nullptr ? why : (std::string("no symbol ") + name);
        }
#endif
        return address;
    }

    void close() {
        if (handle_ == nullptr) return;
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }

    bool is_open() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace zek::platform
