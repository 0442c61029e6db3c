// The file stream object ("Velmar.File", IFileStream over IBaseStream): a
// stream over a disk file, a file of the application file space (read
// only) or a downloaded URL. stream_path.h tells which a path names.
//
// Open(path, mode, share): mode bits 1 and 2 are read and write access
// (0: neither, the file only described), 8 positions at the end, 16
// creates a missing file; share is accepted and has no effect here (no
// mandatory locks). Application paths and URLs take mode 1 only. A missing
// file is ERROR_FILE_NOT_FOUND, a missing folder on the way
// ERROR_PATH_NOT_FOUND, a folder ERROR_ACCESS_DENIED. Disk lookups that miss
// with the exact letter case try each folder level ignoring case.
//
// Create(path, overwrite): read and write access; an existing file is
// emptied, or with overwrite false is ERROR_FILE_EXISTS.
#pragma once

#include <string_view>

#include "library/base_stream.h"

namespace library {

class FileStream : public BaseStream {
 public:
  static const InterfaceRegistration& Interface();

  FileStream();

  com::HRESULT CreateMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT OpenMember(const CallArgs& args, com::VARIANT* result);

  com::HRESULT CreatePath(std::u16string_view path, bool overwrite);
  com::HRESULT OpenPath(std::u16string_view path, int mode, int share);
};

// Opens paths for StreamFromValue through a new file stream object: for
// reading Open(path, 1, 3), for writing Create(path, true).
com::HRESULT OpenFileStreamForValue(std::u16string_view path, bool forReading, com::ComPtr<com::IStream>* out);

}  // namespace library
