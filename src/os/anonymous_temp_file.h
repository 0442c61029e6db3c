// Temporary files that have no name: the stand-in for a file that is
// deleted when its handle closes. Nothing outlives the descriptor, not even
// after a crash, because the name is gone before the caller sees the file.
#pragma once

#include <string>

namespace os {

// The folder temporary files go to: $TMPDIR when it names a folder, else /tmp.
std::string TemporaryFolder();

// Opens a new, empty, unnamed file for reading and writing (O_CLOEXEC) in
// folder (TemporaryFolder() when empty): O_TMPFILE where the file system has
// it, else a file created with O_EXCL and mode 0600 and unlinked at once.
// Returns the descriptor, or -1 with errno set.
int OpenAnonymousTempFile(const std::string& folder = {});

}  // namespace os
