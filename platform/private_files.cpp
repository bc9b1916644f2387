// Private temporary files: see private_files.h.
#include "platform/private_files.h"

#if defined(_WIN32)
#error "private_files: this file creates temporary files with POSIX calls only"
#else

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek::platform {
namespace {

// mkstemp in `folder`: the random part is chosen and the file created
// exclusively with mode 0600 (fchmod keeps that whatever the umask).
char* try_folder(const char* folder, const char* prefix) {
    // getenv gives null for an unset variable, and an empty value fails the '/' test too, so both
    // simply move the search to the next folder. A relative path is refused because its meaning
    // would change with the working directory.
    if (folder == nullptr || folder[0] != '/') return nullptr;
    struct stat st {};
    if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += "/";
    path += prefix;
    path += "XXXXXX";
    // mkstemp overwrites the six X's in place, so from here on `path` holds the real file name,
    // which the copy and the unlink below rely on.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return nullptr;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    // The name comes from malloc because release_private_file hands it to free.
    char* name = static_cast<char*>(std::malloc(path.size() + 1));
    if (name == nullptr) {
        ::unlink(path.c_str());
        return nullptr;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    return name;
}

}  // namespace

char* create_private_file(const char* prefix) {
    if (prefix == nullptr) prefix = "";
    if (std::strchr(prefix, '/') != nullptr) return nullptr;
    const char* const folders[] = {std::getenv("XDG_RUNTIME_DIR"), "/tmp", "/var/tmp"};
    // Any failure in one folder, even a failed name allocation, just leads to the next.
    for (const char* folder : folders)
        if (char* name = try_folder(folder, prefix)) return name;
    return nullptr;
}

void release_private_file(char*& name) {
    if (name == nullptr) return;
    ::unlink(name);
    std::free(name);
    name = nullptr;
}

}  // namespace zek::platform

#endif
