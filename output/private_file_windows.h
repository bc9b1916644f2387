// Creating a file that only its owner can open, on Windows.
//
// The file is created exclusively (CREATE_NEW: an existing file, link or
// another process's file at the name makes the creation fail instead of
// being opened) with a protected access list that grants the current user
// alone full access, so that nothing inherited from the folder widens it.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <vector>

namespace yb62::windows {

// The current user's security identifier, copied into `storage`.
inline PSID current_user(std::vector<unsigned char>& storage) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    storage.assign(length, 0);
    const bool ok = length != 0 && GetTokenInformation(token, TokenUser, storage.data(), length, &length);
    CloseHandle(token);
    return ok ? reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid : nullptr;
}

// Creates `path` as a new file for `access`, readable and writable by the
// current user only.  While the handle is open the file can still be opened
// for reading and deleted (the plug-in reads its capture file back before
// closing the unit).  Returns INVALID_HANDLE_VALUE when something stands at
// the name or the file cannot be created.
inline HANDLE create_private_file(const char* path, DWORD access) {
    std::vector<unsigned char> user_storage;
    PSID user = current_user(user_storage);
    if (user == nullptr) return INVALID_HANDLE_VALUE;
    const DWORD acl_length = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    std::vector<unsigned char> acl_storage(acl_length);
    PACL acl = reinterpret_cast<PACL>(acl_storage.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, acl_length, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, user, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace yb62::windows

#endif
