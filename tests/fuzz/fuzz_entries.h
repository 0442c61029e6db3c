// The bodies of the fuzz targets, shared by the libFuzzer programs and the
// replay test that runs their seed corpus in every test run. Each entry runs
// one input and aborts on a broken promise of the code under test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/html_filter.h"
#include "library/request_dictionary.h"
#include "library/request_parsers.h"

namespace fuzz {

inline bool IsTagStart(std::string_view out, size_t at) {
  size_t i = at + 1;
  if (i < out.size() && out[i] == '/') ++i;
  return i < out.size() && ((out[i] >= 'a' && out[i] <= 'z'));
}

// The filter's output: every "<" starts a tag the filter wrote, every tag
// ends before the next "<", and no script or comment survives.
inline void FilterHtmlOnce(const uint8_t* data, size_t size) {
  std::string out = library::FilterHtml(std::string_view(reinterpret_cast<const char*>(data), size));
  bool inTag = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '<') {
      if (inTag || !IsTagStart(out, i)) std::abort();
      inTag = true;
    } else if (out[i] == '>') {
      inTag = false;
    }
  }
  if (inTag) std::abort();
  if (out.find("<script") != std::string::npos || out.find("<!--") != std::string::npos) std::abort();
}

inline void ParseMultipartOnce(const uint8_t* data, size_t size) {
  auto* dictionary = new library::RequestDictionary();
  library::ParseMultipart(dictionary, std::string_view(reinterpret_cast<const char*>(data), size), 65001);
  if (dictionary->size() > size) std::abort();  // every key costs input bytes
  dictionary->Release();
  dictionary = new library::RequestDictionary();
  library::ParseCookies(dictionary, std::string_view(reinterpret_cast<const char*>(data), size), 65001);
  dictionary->Release();
}

}  // namespace fuzz
