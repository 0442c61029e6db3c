// An IStream over an open file descriptor that the stream owns and closes:
// files of the file stream objects and of StreamFromValue's plain opener.
#pragma once

#include <cstdint>

#include "com/com_ptr.h"
#include "com/interfaces.h"

namespace library {

// Takes over fd (closed with the stream). storageType is what Stat reports
// as the type (1 for the file stream objects' files). Stat gives the size
// and the modification time of the file.
com::ComPtr<com::IStream> StreamOverDescriptor(int fd, uint32_t storageType);

}  // namespace library
