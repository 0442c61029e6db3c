// The System object's virtual folders: application folder names mapped to
// disk folders, and the translation the disk provider asks for.
//
// Rules:
//  1. A folder name is an application path (JoinPath form, no trailing
//     backslash, never the root); names compare without regard to case.
//  2. A disk path is absolute and always ends in "/": a relative one is
//     taken from the application folder, "/..." stands for itself.
//  3. Translation maps only paths below a folder, by whole segments:
//     \data\a.txt is under \data, \database\a.txt and \data itself are not.
//     The deepest folder wins.
//
// The table is the folders dictionary scripts see (Velmar.Folders); its
// own lock guards it, so translation may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "com/com_ptr.h"
#include "com/hresult.h"
#include "library/simple_dictionary.h"

namespace core {

class VirtualFolders {
 public:
  // applicationFolder: absolute, ending in "/".
  explicit VirtualFolders(std::string applicationFolder);

  // E_INVALIDARG for a name that is no folder (empty, the root, too long).
  com::HRESULT Add(std::string_view name, std::string_view diskPath);
  // A name that is not there is ignored.
  com::HRESULT Remove(std::string_view name);

  // The disk path of an application path, or nullopt when no folder applies.
  std::optional<std::string> Translate(const std::string& appPath) const;

  library::SimpleDictionary* dictionary() const { return dictionary_.get(); }

  // The folder name and disk path Add stores (for tests and error texts).
  static std::optional<std::string> FolderName(std::string_view name);
  static std::string DiskFolder(std::string_view path, const std::string& applicationFolder);

 private:
  const std::string applicationFolder_;
  com::ComPtr<library::SimpleDictionary> dictionary_;
};

}  // namespace core
