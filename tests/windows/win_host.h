// What the Windows tests share: a temporary folder of the test's own (the
// services read %TMP% through GetTempPath), the files in it, the access list
// of a file, and the process's live heap blocks.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace zek::test {

// The files (not "." and "..") in `dir`.
inline std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

inline std::string read_file(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

inline bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Deletes `dir` and the files in it.
inline void remove_folder(const std::string& dir) {
    for (const std::string& name : files_in(dir)) {
        const std::string path = dir + "\\" + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(dir.c_str());
}

// A fresh folder that %TMP% and %TEMP% name while the object lives.
class PrivateTemp {
public:
    explicit PrivateTemp(const std::string& tag) {
        char base[MAX_PATH + 1];
        GetTempPathA(sizeof base, base);
        save("TMP", saved_tmp_, had_tmp_);
        save("TEMP", saved_temp_, had_temp_);
        dir_ = std::string(base) + "yb62_windows_test." + std::to_string(GetCurrentProcessId()) + "." + tag;
        remove_folder(dir_);
        CreateDirectoryA(dir_.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", dir_.c_str());
        SetEnvironmentVariableA("TEMP", dir_.c_str());
    }
    ~PrivateTemp() {
        SetEnvironmentVariableA("TMP", had_tmp_ ? saved_tmp_.c_str() : nullptr);
        SetEnvironmentVariableA("TEMP", had_temp_ ? saved_temp_.c_str() : nullptr);
        remove_folder(dir_);
    }
    const std::string& dir() const { return dir_; }
    std::vector<std::string> entries() const { return files_in(dir_); }

private:
    static void save(const char* name, std::string& value, bool& had) {
        char buffer[32768];
        const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
        had = length > 0 && length < sizeof buffer;
        if (had) value.assign(buffer, length);
    }
    std::string dir_, saved_tmp_, saved_temp_;
    bool had_tmp_ = false, had_temp_ = false;
};

// The current user's security identifier.
inline std::vector<unsigned char> current_user_sid() {
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<unsigned char> user(length);
    if (length != 0 && GetTokenInformation(token, TokenUser, user.data(), length, &length)) {
        PSID s = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        sid.assign(static_cast<unsigned char*>(s), static_cast<unsigned char*>(s) + GetLengthSid(s));
    }
    CloseHandle(token);
    return sid;
}

// How a file's security descriptor reads: its owner and for whom its access
// list allows access.  The local system account counts with the user: it
// can open every file anyway, and wine lists it for every file.
struct FileAccess {
    bool read = false;
    bool owner_is_user = false;
    int entries = 0;
    int entries_for_others = 0;  // allowing entries for anyone else (or no list at all)
};

inline FileAccess file_access(const std::string& path) {
    FileAccess result;
    DWORD length = 0;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetFileSecurityA(path.c_str(), what, nullptr, 0, &length);
    if (length == 0) return result;
    std::vector<unsigned char> storage(length);
    auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(storage.data());
    if (!GetFileSecurityA(path.c_str(), what, descriptor, length, &length)) return result;
    const std::vector<unsigned char> user = current_user_sid();
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted))
        return result;
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID local_system = nullptr;
    AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &local_system);
    result.read = true;
    result.owner_is_user = owner != nullptr && !user.empty() && EqualSid(owner, const_cast<unsigned char*>(user.data()));
    if (!present || acl == nullptr) {
        result.entries_for_others = 1;  // no list: everyone has access
        if (local_system != nullptr) FreeSid(local_system);
        return result;
    }
    for (DWORD k = 0; k < acl->AceCount; ++k) {
        void* ace = nullptr;
        if (!GetAce(acl, k, &ace)) continue;
        ++result.entries;
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        const bool for_user = !user.empty() && EqualSid(sid, const_cast<unsigned char*>(user.data()));
        const bool for_system = local_system != nullptr && EqualSid(sid, local_system);
        if (!for_user && !for_system) ++result.entries_for_others;
    }
    if (local_system != nullptr) FreeSid(local_system);
    return result;
}

// Busy blocks in all heaps of the process.
inline long long live_heap_blocks() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    long long blocks = 0;
    for (DWORD h = 0; h < count && h < 64; ++h) {
        if (!HeapLock(heaps[h])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++blocks;
        HeapUnlock(heaps[h]);
    }
    return blocks;
}

}  // namespace zek::test
