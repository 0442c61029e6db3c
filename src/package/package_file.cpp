#include "package/package_file.h"

#include <cstring>

#include "com/win32_error.h"
#include "package/md5_digest.h"
#include "package/stream_codec.h"

namespace pkg {

namespace {
const com::HRESULT kInvalidData = com::HRESULT_FROM_WIN32(com::ERROR_INVALID_DATA);
}

com::HRESULT PackageFile::Open(std::shared_ptr<const ByteSource> source, std::unique_ptr<PackageFile>* out) {
  out->reset();
  std::unique_ptr<PackageFile> file(new PackageFile(std::move(source)));
  com::HRESULT hr;
  try {
    hr = file->Load();
  } catch (const std::bad_alloc&) {
    hr = com::E_OUTOFMEMORY;
  }
  if (com::SUCCEEDED(hr)) *out = std::move(file);
  return hr;
}

com::HRESULT PackageFile::OpenPath(const std::string& path, std::unique_ptr<PackageFile>* out) {
  out->reset();
  com::HRESULT hr;
  std::shared_ptr<const ByteSource> source = FdByteSource::Open(path, &hr);
  if (!source) return hr;
  return Open(std::move(source), out);
}

com::HRESULT PackageFile::Load() {
  const uint64_t size = source_->Size();
  uint8_t trailer[kTrailerSize];
  hasPackage_ = size >= kTrailerSize && com::SUCCEEDED(source_->ReadAt(size - kTrailerSize, trailer, kTrailerSize)) &&
                std::memcmp(trailer + 8, kPackageMarker, 4) == 0;
  if (!hasPackage_) return com::S_OK;

  imageSize_ = ReadLe32(trailer);
  indexOffset_ = ReadLe32(trailer + 4);
  dataEnd_ = size - kTrailerSize;
  const uint64_t dataStart = uint64_t(imageSize_) + kKeySize;
  if (dataStart > dataEnd_ || indexOffset_ < dataStart || indexOffset_ >= dataEnd_) return kInvalidData;

  Md5Digest image{};
  com::HRESULT hr = Md5OfRange(*source_, 0, imageSize_, &image);
  if (com::FAILED(hr)) return hr;
  imageDigest_ = image;
  uint8_t material[kKeySize];
  hr = source_->ReadAt(imageSize_, material, kKeySize);
  if (com::FAILED(hr)) return hr;
  for (size_t n = 0; n < kKeySize; ++n) key_[n] = image[n] ^ material[n];

  std::vector<uint8_t> decoded;
  DecodeLimits limits;
  limits.end = dataEnd_;
  limits.maxOutput = kMaxDecodedIndexBytes;
  hr = DecodeStream(*source_, indexOffset_, key_, limits, &decoded);
  if (com::FAILED(hr)) return hr;
  return PackageIndex::Parse(decoded, &index_);
}

Md5Digest PackageFile::imageDigest() const {
  std::lock_guard<std::mutex> guard(digestLock_);
  if (!imageDigest_) {
    Md5Digest digest{};
    const uint64_t length = hasPackage_ ? imageSize_ : source_->Size();
    if (com::FAILED(Md5OfRange(*source_, 0, length, &digest))) digest = Md5Digest{};
    imageDigest_ = digest;
  }
  return *imageDigest_;
}

Md5Digest PackageFile::dataDigest() const {
  if (!hasPackage_) return Md5Digest{};
  std::lock_guard<std::mutex> guard(digestLock_);
  if (!dataDigest_) {
    Md5Digest digest{};
    const uint64_t dataStart = uint64_t(imageSize_) + kKeySize;
    if (com::FAILED(Md5OfRange(*source_, dataStart, source_->Size() - dataStart, &digest))) digest = Md5Digest{};
    dataDigest_ = digest;
  }
  return *dataDigest_;
}

com::HRESULT PackageFile::ReadFile(const IndexEntry& entry, std::vector<uint8_t>* out) const {
  out->clear();
  if (entry.folder) return com::E_INVALIDARG;
  if (entry.offset < uint64_t(imageSize_) + kKeySize || entry.offset >= dataEnd_) return kInvalidData;
  DecodeLimits limits;
  limits.end = dataEnd_;
  limits.maxOutput = kMaxDecodedFileBytes;
  limits.expected = entry.record;
  return DecodeStream(*source_, entry.offset, key_, limits, out);
}

}  // namespace pkg
