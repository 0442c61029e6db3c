/*
 * Decides from an Accept-Encoding list whether a coding is acceptable, and wraps a zlib deflate
 * stream that turns a response body into gzip or zlib output. BodyCompressor keeps the z_stream
 * behind a pointer. Write feeds bytes without flushing and Finish ends the stream; both append
 * whatever zlib produced to the caller's string.
 */
#include "web/content_coding.h"

#include <zlib.h>

#include <cstdlib>

#include "com/codepage.h"

namespace web {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The q value of one list element's parameters (1 when absent).
double QualityOf(std::string_view parameters) {
  while (!parameters.empty()) {
    size_t semicolon = parameters.find(';');
    std::string_view parameter = Trim(parameters.substr(0, semicolon));
    // Only a parameter starting with q= counts; strtod gives 0 for text that is not a number, so
    // "q=x" refuses the coding.
    if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=')
      return std::strtod(std::string(parameter.substr(2)).c_str(), nullptr);
    if (semicolon == std::string_view::npos) break;
    parameters.remove_prefix(semicolon + 1);
  }
  return 1.0;
}

}  // namespace

bool AcceptsCoding(std::string_view acceptEncoding, std::string_view coding) {
  double named = -1, any = -1;
  while (!acceptEncoding.empty()) {
    size_t comma = acceptEncoding.find(',');
    std::string_view element = acceptEncoding.substr(0, comma);
    size_t semicolon = element.find(';');
    std::string_view name = Trim(element.substr(0, semicolon));
    double q = semicolon == std::string_view::npos ? 1.0 : QualityOf(element.substr(semicolon + 1));
    if (com::EqualsIgnoreCaseAscii(name, coding)) named = q;
    else if (name == "*") any = q;
    if (comma == std::string_view::npos) break;
    acceptEncoding.remove_prefix(comma + 1);
  }
  // A named entry overrides "*", and the last of repeated entries wins: "gzip;q=0, *" refuses
  // gzip, "*;q=0.5" accepts it, and an empty list accepts nothing.
  return named >= 0 ? named > 0 : any > 0;
}

ContentCoding CodingFromName(std::string_view name) {
  if (com::EqualsIgnoreCaseAscii(name, "gzip")) return ContentCoding::kGzip;
  if (com::EqualsIgnoreCaseAscii(name, "deflate")) return ContentCoding::kDeflate;
  return ContentCoding::kIdentity;
}

struct BodyCompressor::Stream {
  z_stream z{};
  bool ready = false;
};

BodyCompressor::BodyCompressor(ContentCoding coding) : stream_(std::make_unique<Stream>()) {
  // 15 window bits make a zlib stream; 16 more make zlib write a gzip member.
  int windowBits = coding == ContentCoding::kGzip ? 15 + 16 : 15;
  // ready stays false when deflateInit2 fails; ok, Write, Finish and the destructor all check it
  // before touching the stream.
  stream_->ready = deflateInit2(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

BodyCompressor::~BodyCompressor() {
  if (stream_->ready) deflateEnd(&stream_->z);
}

bool BodyCompressor::ok() const { return stream_->ready; }

namespace {

bool Pump(z_stream& z, std::string_view bytes, int flush, std::string* out) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  char buffer[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) return false;
    out->append(buffer, sizeof buffer - z.avail_out);
    // Without Z_FINISH the loop ends once all input is taken and deflate left room in the buffer,
    // so no output is pending; with Z_FINISH it runs until deflate reports the stream's end.
    if (flush == Z_FINISH ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
  }
}

}  // namespace

bool BodyCompressor::Write(std::string_view bytes, std::string* out) {
  if (!stream_->ready) return false;
  // zlib counts input in 32 bits: feed large bodies in pieces.
  constexpr size_t kPiece = 1u << 30;
  // A 2.5 GiB body, for example, goes as two 1 GiB pieces and then the 0.5 GiB rest.
  while (bytes.size() > kPiece) {
    if (!Pump(stream_->z, bytes.substr(0, kPiece), Z_NO_FLUSH, out)) return false;
    bytes.remove_prefix(kPiece);
  }
  return Pump(stream_->z, bytes, Z_NO_FLUSH, out);
}

bool BodyCompressor::Finish(std::string* out) {
  if (!stream_->ready) return false;
  return Pump(stream_->z, {}, Z_FINISH, out);
}

}  // namespace web
