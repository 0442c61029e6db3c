// The disk operations behind the file-system object, on disk paths that
// have already been mapped and looked up (script_path.h). Failures are
// returned as the Win32 statuses the scripts know.
//
// Attributes: read-only is "no owner write bit", hidden a name that begins
// with ".", directory for folders, archive for every file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "com/hresult.h"

namespace library {

constexpr uint16_t kAttributeReadOnly = 0x01;
constexpr uint16_t kAttributeHidden = 0x02;
constexpr uint16_t kAttributeDirectory = 0x10;
constexpr uint16_t kAttributeArchive = 0x20;

// The attribute bits of an entry with this (stored) name and status.
uint16_t AttributesOf(std::string_view name, const struct stat& status);

// Read-only (bit 1) clears every write bit; without it the owner's write bit
// comes back. Other bits have no meaning on this file system and are ignored.
com::HRESULT SetAttributesOnDisk(const std::string& path, uint16_t attributes);

// Copies one file with its mode and last-write time. The copy is made
// beside the destination and renamed into place, so a failed copy leaves no
// half file. ERROR_FILE_EXISTS when the destination exists and overwrite is
// false; ERROR_ACCESS_DENIED for a folder on either side or a read-only
// destination.
com::HRESULT CopyFileOnDisk(const std::string& from, const std::string& to, bool overwrite);

// Moves a file or folder; an existing destination is never replaced
// (ERROR_ALREADY_EXISTS). A file moved to another file system is copied and
// then deleted; a folder cannot be.
com::HRESULT MoveWithoutReplacing(const std::string& from, const std::string& to);

// Deletes one file. A read-only file is refused with ERROR_ACCESS_DENIED
// unless force is set; then it is made writable first. A folder is
// ERROR_ACCESS_DENIED.
com::HRESULT DeleteFileOnDisk(const std::string& path, bool force);

// Creates a new empty file "~XXXX.tmp" (four upper-case hex digits) in
// folder with O_EXCL and mode 0600, so that no other process can have it
// first or read it; its full path goes to *path.
com::HRESULT CreateTempFileIn(const std::string& folder, std::string* path);

}  // namespace library
