// Private temporary files on Windows: see private_files.h.  The folders
// tried are the user's own local application data folder (%LOCALAPPDATA%\Temp,
// then %LOCALAPPDATA%) and the temporary folder GetTempPath names; the file
// is created exclusively (CREATE_NEW: whatever stands at the name makes the
// attempt fail and another name is tried) and readable by its owner only.
#define _CRT_RAND_S
#include "platform/private_files.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

#include "output/private_file_windows.h"

namespace zek::platform {
namespace {

bool random_suffix(char* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int k = 0; k < 6; ++k) {
        unsigned int r = 0;
        if (rand_s(&r) != 0) return false;
        out[k] = kAlphabet[r % (sizeof kAlphabet - 1)];
    }
    out[6] = '\0';
    return true;
}

char* try_folder(std::string folder, const char* prefix) {
    if (folder.empty()) return nullptr;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return nullptr;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        if (!random_suffix(suffix)) return nullptr;
        const std::string path = folder + prefix + suffix;
        HANDLE file = yb62::windows::create_private_file(path.c_str(), GENERIC_WRITE);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return nullptr;
        }
        CloseHandle(file);
        char* name = static_cast<char*>(std::malloc(path.size() + 1));
        if (name == nullptr) {
            DeleteFileA(path.c_str());
            return nullptr;
        }
        std::memcpy(name, path.c_str(), path.size() + 1);
        return name;
    }
    return nullptr;
}

std::string temporary_folder() {
    char buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    return (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string();
}

}  // namespace

char* create_private_file(const char* prefix) {
    if (prefix == nullptr) prefix = "";
    if (std::strpbrk(prefix, "/\\:") != nullptr) return nullptr;
    const char* local = std::getenv("LOCALAPPDATA");
    const std::string base = local != nullptr ? std::string(local) : std::string();
    const std::string folders[] = {base.empty() ? base : base + "\\Temp", base, temporary_folder()};
    for (const std::string& folder : folders)
        if (char* name = try_folder(folder, prefix)) return name;
    return nullptr;
}

void release_private_file(char*& name) {
    if (name == nullptr) return;
    DeleteFileA(name);
    std::free(name);
    name = nullptr;
}

}  // namespace zek::platform
