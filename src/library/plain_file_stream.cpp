#include "library/plain_file_stream.h"

#include <fcntl.h>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/descriptor_stream.h"

namespace library {

com::HRESULT OpenPlainFileStream(std::u16string_view path, bool forReading, com::ComPtr<com::IStream>* out) {
  std::string name = com::Utf16ToUtf8(path);
  int fd = forReading ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC)
                      : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return com::HresultFromLastErrno();
  *out = StreamOverDescriptor(fd, com::STGTY_STREAM);
  return com::S_OK;
}

}  // namespace library
