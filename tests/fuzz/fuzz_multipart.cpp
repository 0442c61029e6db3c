// libFuzzer target: the multipart and cookie parsers.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ParseMultipartOnce(data, size);
  return 0;
}
