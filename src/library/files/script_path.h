// Script paths and the disk: how the file-system object turns the text a
// script passes into a path, and that path into an existing file.
//
// Mapping (no disk access):
//  1. A path that begins with one "\" (after leading spaces), or with
//     "velmar:", is an application path: its segments are taken below the
//     application folder, which ".." never leaves ("\..\x" is the folder's x).
//  2. Any other path is combined with the application folder by the
//     path-object rule: relative paths are taken from it (and ".." may climb
//     above it), "/..." is an absolute disk path, and drive letters, network
//     names and URLs stand for themselves as text.
//  3. A trailing separator is removed unless it belongs to the root.
// Disk paths come out with "/"; only they reach the disk. Anything else
// (a drive letter, a network name, a URL) is "path not found" there.
//
// Lookups: a name that misses with its exact letter case is looked for with
// case ignored, folder level by folder level, and the stored names are used.
#pragma once

#include <string>
#include <string_view>

#include "com/hresult.h"

namespace library {

class ScriptPaths {
 public:
  // applicationFolder: an absolute disk path; a trailing "/" is added.
  explicit ScriptPaths(std::string applicationFolder);

  const std::string& applicationFolder() const { return applicationFolder_; }

  // The MapPath rule.
  std::string Map(std::string_view path) const;

 private:
  std::string applicationFolder_;  // ends in "/"
};

// The form a file object keeps as its Path: an application path combined
// under "\" ("\a\..\b" is "\b"), any other text as the script passed it.
std::string ScriptFormOf(std::string_view path);

// Whether a mapped path names something on this machine's disk.
inline bool IsDiskPath(std::string_view mapped) { return !mapped.empty() && mapped.front() == '/'; }

// The existing entry a mapped path names, with stored letter case.
// ERROR_FILE_NOT_FOUND when its folder exists but it does not,
// ERROR_PATH_NOT_FOUND when the folder is missing or the path is not a disk
// path; other failures as the system gives them.
com::HRESULT FindExisting(const std::string& mapped, std::string* disk);

// Where a new entry for a mapped path goes: its folder found as FindExisting
// does (which must be a folder), its own name as given unless an entry whose
// name differs only in letter case is there (then that one).
// ERROR_PATH_NOT_FOUND when the folder is missing.
com::HRESULT PlaceForNew(const std::string& mapped, std::string* disk);

}  // namespace library
