/*
 * Turns script text into disk paths, and disk paths into existing entries. Map and ScriptFormOf
 * share ApplicationPart to recognise application paths. FindExisting and PlaceForNew take the
 * mapped result and refuse text that is not a disk path. When the exact letter case misses, they
 * fall back to pkg::FindPathIgnoringCase, so the names returned are the stored ones.
 */
#include "library/files/script_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/path_object.h"
#include "package/case_insensitive_path.h"

namespace library {
namespace {

constexpr std::string_view kVelmarScheme = "velmar:";

bool StartsWithVelmarScheme(std::string_view text) {
  // The scheme is matched without regard to case, so "VELMAR:" also counts.
  return text.size() >= kVelmarScheme.size() && com::EqualsIgnoreCaseAscii(text.substr(0, kVelmarScheme.size()), kVelmarScheme);
}

std::string_view WithoutLeadingSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Whether path is an application path; *rest is the text after its marker.
bool ApplicationPart(std::string_view path, std::string_view* rest) {
  // Leading spaces are skipped only for this test, so "  \a" is an application path.
  path = WithoutLeadingSpaces(path);
  if (!path.empty() && path[0] == '\\' && (path.size() == 1 || path[1] != '\\')) {
    *rest = path.substr(1);
    return true;
  }
  if (StartsWithVelmarScheme(path)) {
    *rest = path.substr(kVelmarScheme.size());
    return true;
  }
  return false;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a disk path ("/" for "/x") and its last name.
void SplitLast(const std::string& path, std::string* folder, std::string* name) {
  // Assumes a "/" is present; both callers have checked IsDiskPath first. For example, "/a/b"
  // splits into "/a" and "b".
  size_t slash = path.find_last_of('/');
  *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

}  // namespace

ScriptPaths::ScriptPaths(std::string applicationFolder) : applicationFolder_(std::move(applicationFolder)) {
  // An empty folder becomes "/".
  if (applicationFolder_.empty() || applicationFolder_.back() != '/') applicationFolder_ += '/';
}

std::string ScriptPaths::Map(std::string_view path) const {
  std::string_view rest;
  if (ApplicationPart(path, &rest)) {
    PathObject mapped = PathObject::Rooted(applicationFolder_, '/');
    mapped.AppendRelative(rest);
    // The application folder itself is named without its trailing "/".
    std::string text = mapped.text();
    // "\" maps to the application folder itself, written "/app" rather than "/app/".
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }
  // A relative path is appended to the application folder. An absolute "/..." path replaces it
  // inside the path object.
  PathObject mapped = PathObject::Root('/');
  mapped.Combine(applicationFolder_);
  mapped.Combine(path);
  mapped.DropTrailingSeparator();
  return mapped.text();
}

std::string ScriptFormOf(std::string_view path) {
  std::string_view rest;
  if (!ApplicationPart(path, &rest)) return std::string(path);
  PathObject combined = PathObject::Root('\\');
  combined.AppendRelative(rest);
  combined.DropTrailingSeparator();
  return combined.text();
}

com::HRESULT FindExisting(const std::string& mapped, std::string* disk) {
  if (!IsDiskPath(mapped)) return com::HRESULT_FROM_WIN32(com::ERROR_PATH_NOT_FOUND);
  struct stat st;
  // lstat names the link itself, so a symbolic link counts as existing even when its target is
  // missing.
  if (::lstat(mapped.c_str(), &st) == 0) {
    *disk = mapped;
    return com::S_OK;
  }
  const int error = errno;
  // Errors other than a missing entry, such as EACCES, are returned as they are, without a
  // case-insensitive search.
  if (error != ENOENT && error != ENOTDIR) return com::HresultFromErrno(error);
  if (std::optional<std::string> found = pkg::FindPathIgnoringCase(mapped)) {
    *disk = std::move(*found);
    return com::S_OK;
  }
  std::string folder, name;
  SplitLast(mapped, &folder, &name);
  // Looking the folder up with case ignored decides between "file not found" and "path not found".
  std::optional<std::string> foundFolder = pkg::FindPathIgnoringCase(folder);
  return com::HRESULT_FROM_WIN32(foundFolder && IsFolder(*foundFolder) ? com::ERROR_FILE_NOT_FOUND
                                                                        : com::ERROR_PATH_NOT_FOUND);
}

com::HRESULT PlaceForNew(const std::string& mapped, std::string* disk) {
  // "/" has no folder and name to split into, so it cannot be a place for a new entry.
  if (!IsDiskPath(mapped) || mapped == "/") return com::HRESULT_FROM_WIN32(com::ERROR_PATH_NOT_FOUND);
  std::string folder, name;
  SplitLast(mapped, &folder, &name);
  // The folder is found with case ignored, so "/App/new" with a stored "/app" gives "/app/new".
  std::optional<std::string> foundFolder = pkg::FindPathIgnoringCase(folder);
  if (!foundFolder || !IsFolder(*foundFolder)) return com::HRESULT_FROM_WIN32(com::ERROR_PATH_NOT_FOUND);
  *disk = *foundFolder == "/" ? "/" + name : *foundFolder + "/" + name;
  // An entry that differs only in letter case is the same name to the
  // applications: it is the one that is there.
  if (std::optional<std::string> existing = pkg::FindPathIgnoringCase(*disk)) *disk = std::move(*existing);
  return com::S_OK;
}

}  // namespace library
