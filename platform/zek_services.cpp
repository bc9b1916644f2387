// Stand-in for the framework's services library: see zek_services.h.
#include "platform/zek_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#error "zek_services: this stand-in creates temporary files with POSIX calls only"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef ZEK_SERVICES_VERSION
#define ZEK_SERVICES_VERSION "0.0.0"
#endif

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the `length` characters at `entry` equal `value` (all of it),
// ignoring ASCII case.
bool equals_ignoring_case(const char* entry, std::size_t length, const char* value) {
    for (std::size_t k = 0; k < length; ++k) {
        if (value[k] == '\0' || ascii_lower(entry[k]) != ascii_lower(value[k])) return false;
    }
    return value[length] == '\0';
}

// The system's temporary directory: $TMPDIR when set and not empty, else /tmp.
std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    std::string result = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

}  // namespace

char* ZEKServices::DuplicateString(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

void ZEKServices::FreeString(char* text) { std::free(text); }

int32_t ZEKServices::CheckValidStringOption(const char* allowed, const char* value) {
    if (allowed == nullptr || value == nullptr) return kInvalidStringOption;
    const char* entry = allowed;
    while (*entry != '\0') {
        const char* end = std::strchr(entry, ';');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (equals_ignoring_case(entry, length, value)) return 0;
        if (end == nullptr) break;
        entry = end + 1;
    }
    return kInvalidStringOption;
}

int32_t ZEKServices::CreateTemporaryFileName(char*& name, const char* prefix) {
    name = nullptr;
    if (prefix == nullptr) prefix = "";
    if (std::strchr(prefix, '/') != nullptr) return -1;
    std::string path = temporary_directory() + "/" + prefix + "XXXXXX";
    // mkstemp picks the random suffix and creates the file exclusively with
    // mode 0600; the explicit fchmod keeps that true whatever the umask.
    int fd = ::mkstemp(path.data());
    if (fd < 0) return -1;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    name = DuplicateString(path.c_str());
    if (name == nullptr) {
        ::unlink(path.c_str());
        return -1;
    }
    return 0;
}

int32_t ZEKServices::DeleteTemporaryFileName(char*& name) {
    if (name == nullptr) return -1;
    ::unlink(name);
    FreeString(name);
    name = nullptr;
    return 0;
}

char* ZEKServices::GetDLLVersionNumber(const char* library, char* buffer) {
    if (buffer == nullptr) return nullptr;
    // Every library of this build carries the project's version.
    (void)library;
    std::snprintf(buffer, kVersionBufferLength, "%s", ZEK_SERVICES_VERSION);
    return buffer;
}
