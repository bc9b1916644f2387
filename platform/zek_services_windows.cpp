// Stand-in for the framework's services library on Windows: see
// zek_services.h.  Temporary files go to the user's temporary folder
// (GetTempPath: %TMP%, %TEMP% or the profile's folder), created exclusively
// and readable by their owner only, like the POSIX stand-in's.
#define _CRT_RAND_S
#include "platform/zek_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

#include "output/private_file_windows.h"

#ifndef ZEK_SERVICES_VERSION
#define ZEK_SERVICES_VERSION "0.0.0"
#endif

namespace {

// The user's temporary folder, with a trailing separator.
std::string temporary_directory() {
    char buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    std::string result = (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string(".\\");
    if (result.back() != '\\' && result.back() != '/') result += '\\';
    return result;
}

// Six characters from a cryptographic source, as in the POSIX names.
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

}  // namespace

int32_t ZEKServices::CreateTemporaryFileName(char*& name, const char* prefix) {
    name = nullptr;
    if (prefix == nullptr) prefix = "";
    if (std::strpbrk(prefix, "/\\:") != nullptr) return -1;
    const std::string base = temporary_directory() + prefix;
    // A name taken by anything (a file, a link, another process's file)
    // makes the exclusive creation fail: try further names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        if (!random_suffix(suffix)) return -1;
        const std::string path = base + suffix;
        HANDLE file = yb62::windows::create_private_file(path.c_str(), GENERIC_WRITE);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return -1;
        }
        CloseHandle(file);
        name = DuplicateString(path.c_str());
        if (name == nullptr) {
            DeleteFileA(path.c_str());
            return -1;
        }
        return 0;
    }
    return -1;
}

int32_t ZEKServices::DeleteTemporaryFileName(char*& name) {
    if (name == nullptr) return -1;
    DeleteFileA(name);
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
