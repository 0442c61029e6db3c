/*
 * Maps virtual folder names, written as "\"-separated application paths, to disk folders kept in a
 * SimpleDictionary. Add normalises the name by joining it onto the root and resolves the disk path
 * against the application folder. Translate looks up each parent of an application path, nearest
 * first, and rewrites the rest of the path with "/" separators.
 */
#include "app/virtual_folders.h"

#include "com/codepage.h"
#include "library/path_object.h"
#include "package/path_rule.h"

namespace core {

VirtualFolders::VirtualFolders(std::string applicationFolder)
    : applicationFolder_(std::move(applicationFolder)),
      dictionary_(com::ComPtr<library::SimpleDictionary>::Attach(new library::SimpleDictionary)) {}

std::optional<std::string> VirtualFolders::FolderName(std::string_view name) {
  std::optional<std::string> joined = pkg::JoinPath("\\", name);
  // A name that cannot be joined is rejected; after a trailing "\" is dropped, the root alone
  // (size 1 or less) is also rejected.
  if (!joined) return std::nullopt;
  if (joined->size() > 1 && joined->back() == '\\') joined->pop_back();
  if (joined->size() <= 1) return std::nullopt;
  return joined;
}

std::string VirtualFolders::DiskFolder(std::string_view path, const std::string& applicationFolder) {
  library::PathObject disk = library::PathObject::Root('/');
  disk.Combine(applicationFolder);
  disk.Combine(path);
  std::string text = disk.text();
  // Disk folders always end in a separator, so Translate can append the rest of the path directly.
  if (!disk.endsWithSeparator()) text += disk.separator();
  return text;
}

com::HRESULT VirtualFolders::Add(std::string_view name, std::string_view diskPath) {
  std::optional<std::string> folder = FolderName(name);
  if (!folder) return com::E_INVALIDARG;
  com::Variant value = com::Variant::Utf8(DiskFolder(diskPath, applicationFolder_));
  // The dictionary keeps the first spelling of a name; a new spelling of an
  // existing folder replaces it, so remove first.
  std::u16string key = com::Utf8ToUtf16(*folder);
  dictionary_->Remove(key);
  return dictionary_->Set(key, value);
}

com::HRESULT VirtualFolders::Remove(std::string_view name) {
  std::optional<std::string> folder = FolderName(name);
  if (folder) dictionary_->Remove(com::Utf8ToUtf16(*folder));
  return com::S_OK;
}

std::optional<std::string> VirtualFolders::Translate(const std::string& appPath) const {
  // With no folders defined, every path is left to the caller's own mapping.
  if (dictionary_->size() == 0) return std::nullopt;
  std::string_view path = appPath;
  // A trailing "\" is ignored for the lookup and restored as "/" further on.
  if (path.size() > 1 && path.back() == '\\') path.remove_suffix(1);
  // Only the parents of the path are folders it can lie in; the root never is.
  for (size_t cut = path.find_last_of('\\'); cut != std::string_view::npos && cut > 0;
       cut = path.find_last_of('\\', cut - 1)) {
    com::Variant disk;
    // Entries that are not strings are skipped.
    if (!dictionary_->Find(com::Utf8ToUtf16(path.substr(0, cut)), &disk) || disk.vt != com::VT_BSTR) continue;
    std::string translated = com::Utf16ToUtf8(com::BstrView(disk.bstrVal));
    for (char c : path.substr(cut + 1)) translated += c == '\\' ? '/' : c;
    if (appPath.size() > path.size()) translated += '/';
    return translated;
  }
  return std::nullopt;
}

}  // namespace core
