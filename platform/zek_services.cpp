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

// The system's temporary directory: $TMPDIR when set and not empty, else /tmp.
std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    std::string result = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

}  // namespace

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
