// Status texts, the head of an answer in each of its forms, the header
// changes that are refused, and compressed bodies read back through zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "web/content_coding.h"
#include "web/http_response.h"
#include "web/http_status.h"

namespace web {
namespace {

TEST(HttpStatus, TextsByCode) {
  struct {
    int32_t code;
    const char* text;
  } const cases[] = {
      {200, "200 OK"}, {302, "302 Object moved"}, {404, "404 File Not Found"}, {418, "418 Host Not Found"},
      {424, "424 Failed Dependency"}, {510, "510 Not Extended"}, {431, "431 Request Header Fields Too Large"},
      {299, "500 Internal Server Error"}, {450, "500 Internal Server Error"}, {0, "500 Internal Server Error"},
      {600, "500 Internal Server Error"}, {-1, "500 Internal Server Error"}, {103, "500 Internal Server Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusText(c.code), c.text) << c.code;
}

TEST(HttpResponse, HeadTails) {
  const std::string page404 = ErrorPage("404 File Not Found", "V 1");
  struct {
    const char* name;
    int32_t status;
    const char* custom;
    struct {
      bool headRequest = false;
      bool hasBody = false;
      int64_t bodyLength = 0;
      bool chunked = false;
    } body;
    bool buffering;
    std::string expectedTail;  // what follows the status line and the raw "Server: v" line
    bool pageFollows;
  } const cases[] = {
      {"buffered body", 200, "", {false, true, 12}, true, "Content-Length: 12\r\n\r\n", false},
      {"chunked body", 200, "", {false, true, 0, true}, false, "Transfer-Encoding: chunked\r\n\r\n", false},
      {"unbuffered to 1.0", 200, "", {false, true}, false, "\r\n", false},
      {"empty 200", 200, "", {}, true, "Content-Length: 0\r\n\r\n", false},
      {"not modified", 304, "", {}, true, "Content-Length: 0\r\n\r\n", false},
      {"no content", 204, "", {}, true, "\r\n", false},
      {"continue", 100, "", {}, true, "\r\n", false},
      {"custom 204", 200, "204 Nothing here", {}, true, "\r\n", false},
      {"missing file", 404, "", {}, true,
       "Content-Length: " + std::to_string(page404.size()) + "\r\nContent-Type: text/html\r\n\r\n", true},
      {"missing file, HEAD", 404, "", {true}, true,
       "Content-Length: " + std::to_string(page404.size()) + "\r\nContent-Type: text/html\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse response;
    response.status = c.status;
    response.buffering = c.buffering;
    ASSERT_EQ(response.SetStatusText(c.custom), HeaderChange::kDone);
    if (!*c.custom) response.customStatus.clear();
    ASSERT_EQ(response.AppendHeader("Server", "v"), HeaderChange::kDone);
    HeadFacts facts;
    facts.headRequest = c.body.headRequest;
    facts.hasBody = c.body.hasBody;
    facts.bodyLength = c.body.bodyLength;
    facts.chunked = c.body.chunked;
    facts.serverVersion = "V 1";
    std::string page;
    std::string head = ComposeHead(response, facts, &page);
    std::string status = "HTTP/1.1 " + std::string(response.StatusLineText()) + "\r\nServer: v\r\n";
    EXPECT_EQ(head, status + c.expectedTail);
    EXPECT_EQ(page, c.pageFollows ? page404 : "");
  }

  // A Content-Type already set is not sent twice.
  HttpResponse bad;
  bad.status = 400;
  bad.AppendHeader("Content-Type", "text/html");
  std::string page;
  std::string head = ComposeHead(bad, HeadFacts{}, &page);
  EXPECT_EQ(head.find("Content-Type"), head.rfind("Content-Type")) << head;
}

TEST(HttpResponse, HeaderChangesThatAreRefused) {
  HttpResponse response;
  EXPECT_EQ(response.AppendHeader("X-A", "one\r\nSet-Cookie: evil=1"), HeaderChange::kInvalidHeader);
  EXPECT_EQ(response.AppendHeader("X-A\n", "v"), HeaderChange::kInvalidHeader);
  EXPECT_EQ(response.SetNamedHeader("Content-Type", std::string("text/html\0x", 11)), HeaderChange::kInvalidHeader);
  EXPECT_EQ(response.SetStatusText("200 OK\r\nX: y"), HeaderChange::kInvalidHeader);
  EXPECT_EQ(response.AppendHeaderText("Set-Cookie: a=1\nX: y\r\n"), HeaderChange::kInvalidHeader);
  EXPECT_EQ(response.AppendHeaderText("Set-Cookie: a=1"), HeaderChange::kInvalidHeader);
  EXPECT_TRUE(response.rawHeaders.empty());
  EXPECT_TRUE(response.customStatus.empty());

  // Three hundred lines of 20 bytes: whole lines only, never past the limit.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(response.AppendHeader("X-Line", "0123456789"), HeaderChange::kDone);
  EXPECT_LE(response.rawHeaders.size(), kMaxRawHeaders);
  EXPECT_GT(response.rawHeaders.size(), kMaxRawHeaders - 20);
  EXPECT_EQ(response.rawHeaders.size() % 20, 0u);

  EXPECT_EQ(response.SetNamedHeader("Content-Type", "text/plain"), HeaderChange::kDone);
  EXPECT_EQ(response.SetNamedHeader("content-type", "text/xml"), HeaderChange::kDone);
  EXPECT_EQ(response.NamedHeader("Content-Type"), "text/xml");
  EXPECT_EQ(response.SetNamedHeader("Content-Type", ""), HeaderChange::kDone);
  EXPECT_TRUE(response.namedHeaders.empty());

  response.headersSent = true;
  EXPECT_EQ(response.SetNamedHeader("X", "y"), HeaderChange::kHeadersSent);
  EXPECT_EQ(response.AppendHeader("X", "y"), HeaderChange::kHeadersSent);
  EXPECT_EQ(response.SetStatusText("404 x"), HeaderChange::kHeadersSent);
}

std::string Inflate(const std::string& data) {
  z_stream z{};
  inflateInit2(&z, 15 + 32);  // zlib or gzip, by their headers
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[4096];
  int result;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);  // nothing after the stream's end
  inflateEnd(&z);
  return out;
}

TEST(ContentCoding, CompressedBodiesAreCompleteStreams) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of a page\n";
  for (ContentCoding coding : {ContentCoding::kGzip, ContentCoding::kDeflate}) {
    BodyCompressor compressor(coding);
    ASSERT_TRUE(compressor.ok());
    std::string out;
    ASSERT_TRUE(compressor.Write(std::string_view(text).substr(0, 1000), &out));
    ASSERT_TRUE(compressor.Write(std::string_view(text).substr(1000), &out));
    ASSERT_TRUE(compressor.Finish(&out));
    EXPECT_LT(out.size(), text.size() / 4);
    if (coding == ContentCoding::kGzip) {
      EXPECT_EQ(out.substr(0, 2), "\x1f\x8b");
    }
    EXPECT_EQ(Inflate(out), text);
  }
}

TEST(ContentCoding, AcceptEncodingTokensAndQualities) {
  struct {
    const char* header;
    bool gzip;
  } const cases[] = {
      {"gzip, deflate", true}, {"GZIP", true}, {"deflate", false}, {"", false},
      {"gzip;q=0", false}, {"gzip; q=0.5", true}, {"*", true}, {"*;q=0, deflate", false},
      {"x-gzip-not", false}, {"*, gzip;q=0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsCoding(c.header, "gzip"), c.gzip) << c.header;
}

}  // namespace
}  // namespace web
