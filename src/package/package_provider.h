// The middle provider: the application package's index and key.
//
// A path in the index opens as the folder marker or as a memory file decoded
// afresh from the package; every other path goes on to the inner provider.
// The package never changes once open and is read with positional reads, so
// Open needs no lock and several files may be decoded at once.
#pragma once

#include <memory>

#include "package/file_provider.h"
#include "package/package_file.h"

namespace pkg {

class PackageProvider final : public FileProvider {
 public:
  // package may be null or hold no package: then every path goes inward.
  PackageProvider(std::unique_ptr<PackageFile> package, FileProvider& inner);

  com::HRESULT Open(std::string_view path, std::shared_ptr<File>* file) override;

  // Null when the executable carries no package.
  const PackageFile* package() const { return package_ && package_->hasPackage() ? package_.get() : nullptr; }
  // The file that was read, package or not (its fingerprint is "APP_Info").
  const PackageFile* file() const { return package_.get(); }

 private:
  const std::unique_ptr<PackageFile> package_;
  FileProvider& inner_;
};

}  // namespace pkg
