// libFuzzer target: the HTML filter.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FilterHtmlOnce(data, size);
  return 0;
}
