#include "package/file_space.h"

#include <atomic>

#include "package/path_rule.h"

namespace pkg {

namespace {

std::unique_ptr<FileSpace> g_processSpace;
std::atomic<FileSpace*> g_processSpacePointer{nullptr};
std::mutex g_processSpaceLock;

// A ByteSource over a file the chain opened (a library on disk or inside
// the application package).
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(std::shared_ptr<File> file)
      : file_(std::move(file)), size_(file_->Length()), modified_(UnixFromFileTime(file_->FileTime())) {}
  uint64_t Size() const override { return size_; }
  com::HRESULT ReadAt(uint64_t offset, void* buffer, size_t length) const override {
    return file_->ReadAt(offset, buffer, length);
  }
  int64_t ModifiedTime() const override { return modified_; }

 private:
  std::shared_ptr<File> file_;
  uint64_t size_;
  int64_t modified_;
};

}  // namespace

FileSpace::FileSpace(std::string executablePath, std::string applicationFolder, std::unique_ptr<PackageFile> package)
    : executablePath_(std::move(executablePath)),
      disk_(std::move(applicationFolder)),
      package_(std::move(package), disk_),
      cache_(package_) {}

com::HRESULT FileSpace::Create(const FileSpaceOptions& options, std::unique_ptr<FileSpace>* out) {
  out->reset();
  std::unique_ptr<PackageFile> package;
  com::HRESULT hr = PackageFile::OpenPath(options.executablePath, &package);
  if (com::FAILED(hr)) return hr;
  std::string firstEntry;
  if (package->hasPackage() && !package->index().entries().empty()) {
    firstEntry = package->index().entries().front().name;
  }

  std::unique_ptr<FileSpace> space(new FileSpace(options.executablePath, options.applicationFolder, std::move(package)));
  space->mainScriptName_ = options.mainScriptName.empty() ? firstEntry : options.mainScriptName;
  *out = std::move(space);
  return com::S_OK;
}

Md5Digest FileSpace::appInfo() const {
  const PackageFile* file = package_.file();
  return file ? file->imageDigest() : Md5Digest{};
}

Md5Digest FileSpace::progInfo() const {
  const PackageFile* file = package_.package();
  return file ? file->dataDigest() : Md5Digest{};
}

com::HRESULT FileSpace::MountLibrary(std::string_view libraryFile, std::string_view libraryPath, bool* hasMainScript) {
  *hasMainScript = false;
  std::shared_ptr<File> file;
  com::HRESULT hr = chain().Open(libraryFile, &file);
  if (com::FAILED(hr) || file->isFolder()) return com::REGDB_E_CLASSNOTREG;

  std::unique_ptr<PackageFile> library;
  hr = PackageFile::Open(std::make_shared<FileByteSource>(file), &library);
  if (com::FAILED(hr)) return hr;
  if (!library->hasPackage()) return com::REGDB_E_CLASSNOTREG;

  std::string prefix;
  if (!libraryPath.empty()) {
    std::optional<std::string> joined = JoinPath("", libraryPath);
    if (!joined) return kFileNotFound;
    prefix = LowerAscii(*joined);
    if (prefix.size() > 1 && prefix.back() == '\\') prefix.pop_back();
    if (prefix == "\\") prefix.clear();
  }

  const int64_t time = library->modifiedTime();
  std::vector<std::pair<std::string, std::shared_ptr<const FileContent>>> decoded;
  try {
    decoded.reserve(library->index().entries().size() + 1);
    decoded.emplace_back(prefix.empty() ? std::string("\\") : prefix, FileContent::Make({}, true, time));
    for (const IndexEntry& entry : library->index().entries()) {
      std::vector<uint8_t> bytes;
      if (!entry.folder) {
        hr = library->ReadFile(entry, &bytes);
        if (com::FAILED(hr)) {
          *hasMainScript = false;
          return hr;
        }
      }
      if (entry.name == "\\main.kel") *hasMainScript = true;
      decoded.emplace_back(prefix + entry.name, FileContent::Make(std::move(bytes), entry.folder, time));
    }
  } catch (const std::bad_alloc&) {
    *hasMainScript = false;
    return com::E_OUTOFMEMORY;
  }
  for (auto& [key, content] : decoded) cache_.Remember(key, std::move(content));

  std::lock_guard<std::mutex> lock(librariesLock_);
  libraries_.emplace_back("LIB_" + std::to_string(libraries_.size()), library->dataDigest());
  return com::S_OK;
}

std::vector<std::pair<std::string, Md5Digest>> FileSpace::LibraryFingerprints() const {
  std::lock_guard<std::mutex> lock(librariesLock_);
  return libraries_;
}

void SetProcessFileSpace(std::unique_ptr<FileSpace> space) {
  std::unique_ptr<FileSpace> previous;
  std::lock_guard<std::mutex> lock(g_processSpaceLock);
  previous = std::move(g_processSpace);
  g_processSpace = std::move(space);
  g_processSpacePointer.store(g_processSpace.get(), std::memory_order_release);
}

FileSpace* ProcessFileSpace() { return g_processSpacePointer.load(std::memory_order_acquire); }

}  // namespace pkg
