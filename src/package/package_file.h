// A package read from the end of a file: trailer, key, index, fingerprints.
//
// Opening reads the trailer; without the marker the file has no package and
// only its digest is known. With the marker, the key is built from the MD5
// digest of the first N bytes and the key material, and the index stream is
// decoded. Every number read from the file is checked against the file's
// size before it is used. Once open, a PackageFile never changes, so files
// can be decoded from several threads at once.
//
// The fingerprints are computed on first use: a start that never shows them
// does not read the whole program (only the image digest of a packaged file
// is needed at once, for its key).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "com/hresult.h"
#include "package/byte_source.h"
#include "package/package_format.h"
#include "package/package_index.h"

namespace pkg {

class PackageFile {
 public:
  // Reads the package at the end of source. S_OK also for a file without a
  // package (hasPackage() is then false). A damaged trailer or index is
  // ERROR_INVALID_DATA; read failures pass through.
  static com::HRESULT Open(std::shared_ptr<const ByteSource> source, std::unique_ptr<PackageFile>* out);
  // The same for a file on disk ("/proc/self/exe" for the running program).
  static com::HRESULT OpenPath(const std::string& path, std::unique_ptr<PackageFile>* out);

  bool hasPackage() const { return hasPackage_; }
  uint32_t imageSize() const { return imageSize_; }       // N
  uint32_t indexOffset() const { return indexOffset_; }   // I
  const PackageKey& key() const { return key_; }
  const PackageIndex& index() const { return index_; }
  int64_t modifiedTime() const { return source_->ModifiedTime(); }

  // MD5 of the first N bytes (the whole file without a package): "APP_Info".
  // Zero when the file cannot be read.
  Md5Digest imageDigest() const;
  // MD5 of everything after the key material, trailer included: "PROG_Info"
  // for the application, the fingerprint of a library. Zero without a package.
  Md5Digest dataDigest() const;

  // Decodes one file entry. ERROR_INVALID_DATA for a damaged stream or an
  // offset outside the package's data; E_INVALIDARG for a folder entry.
  com::HRESULT ReadFile(const IndexEntry& entry, std::vector<uint8_t>* out) const;

 private:
  explicit PackageFile(std::shared_ptr<const ByteSource> source) : source_(std::move(source)) {}
  com::HRESULT Load();

  std::shared_ptr<const ByteSource> source_;
  bool hasPackage_ = false;
  uint32_t imageSize_ = 0;
  uint32_t indexOffset_ = 0;
  uint64_t dataEnd_ = 0;  // where the trailer begins
  PackageKey key_{};
  mutable std::mutex digestLock_;
  mutable std::optional<Md5Digest> imageDigest_;  // guarded by digestLock_
  mutable std::optional<Md5Digest> dataDigest_;   // guarded by digestLock_
  PackageIndex index_;
};

}  // namespace pkg
