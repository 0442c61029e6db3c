// Compressed response bodies: which coding a client accepts, and the
// compressor that writes one.
//
// gzip bodies are complete gzip members (header, raw deflate data, CRC-32
// and length); deflate bodies are zlib streams, which is what clients
// decode under that name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace web {

enum class ContentCoding { kIdentity, kGzip, kDeflate };

// Whether an Accept-Encoding value accepts coding: listed by name (any
// case) or by "*", with a q value above 0.
bool AcceptsCoding(std::string_view acceptEncoding, std::string_view coding);

// The coding named by text ("gzip", "deflate", any case), kIdentity for others.
ContentCoding CodingFromName(std::string_view name);

class BodyCompressor {
 public:
  explicit BodyCompressor(ContentCoding coding);
  ~BodyCompressor();
  BodyCompressor(const BodyCompressor&) = delete;
  BodyCompressor& operator=(const BodyCompressor&) = delete;

  // False when the compressor could not be made (out of memory).
  bool ok() const;
  // Compresses bytes, appending output to *out.
  bool Write(std::string_view bytes, std::string* out);
  // Ends the stream (trailer included), appending the rest to *out.
  bool Finish(std::string* out);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace web
