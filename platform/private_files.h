// A private temporary file when the framework's services cannot make one.
//
// The plug-in captures the package's printing in a temporary file named by
// the services.  When they cannot make one (TMPDIR names no usable folder,
// say), the plug-in falls back to a file of its own in another private
// place, so that the package's messages still reach the host.
#pragma once

namespace zek::platform {

// Creates a new empty file readable and writable by its owner only, named
// from `prefix` (no '/') and a random part, in the first folder of these
// that takes it: $XDG_RUNTIME_DIR (the user's own runtime folder), /tmp,
// /var/tmp (on Windows: %LOCALAPPDATA%\Temp, %LOCALAPPDATA%, the folder
// GetTempPath names).  Returns its path, to be given back with release_private_file,
// or null when none of them takes a file.
char* create_private_file(const char* prefix);

// Removes the file if it is still there, frees the name and nulls it.
void release_private_file(char*& name);

}  // namespace zek::platform
