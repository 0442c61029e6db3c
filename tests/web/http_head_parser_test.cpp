// The request head parser and the chunked body decoder: tables of inputs,
// each parsed whole and again as it would arrive one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "web/chunked_decoder.h"
#include "web/http_date.h"
#include "web/http_head_parser.h"

namespace web {
namespace {

struct Parsed {
  HeadResult result;
  int32_t status = 0;
  size_t headLength = 0;
  HttpRequest request;
};

// Parses text as one piece, or growing by one byte per call.
Parsed ParseHead(const std::string& text, bool byteByByte) {
  Parsed parsed;
  HttpHeadParser parser;
  parsed.result = HeadResult::kNeedMore;
  if (byteByByte) {
    for (size_t n = 1; n <= text.size() && parsed.result == HeadResult::kNeedMore; ++n)
      parsed.result = parser.Parse(std::string_view(text).substr(0, n), &parsed.request);
  } else {
    parsed.result = parser.Parse(text, &parsed.request);
  }
  parsed.status = parser.status();
  parsed.headLength = parser.headLength();
  return parsed;
}

TEST(HttpHeadParser, RefusedHeadsGiveTheirStatus) {
  const std::string longTarget(4097, 'a');
  struct {
    const char* name;
    std::string head;
    int32_t status;  // 0: accepted
  } const cases[] = {
      {"plain", "GET /a?b=1 HTTP/1.1\r\nHost: x\r\n\r\n", 0},
      {"lf only", "GET / HTTP/1.0\nHost: x\n\n", 0},
      {"no path", "GET\r\n\r\n", 400},
      {"query only", "GET ?a HTTP/1.1\r\n\r\n", 400},
      {"http/2", "GET / HTTP/2\r\n\r\n", 400},
      {"not http", "GET / HTXP/1.1\r\n\r\n", 400},
      {"path too long", "GET /" + longTarget + " HTTP/1.1\r\n\r\n", 414},
      {"query too long", "GET /?" + longTarget + " HTTP/1.1\r\n\r\n", 414},
      {"line too long", "GET /" + std::string(9000, 'a') + "\r\n", 414},
      {"bare cr", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"blank before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"folded", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"second host", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"long host", "GET / HTTP/1.1\r\nHost: " + std::string(256, 'h') + "\r\n\r\n", 400},
      {"nul in value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26), 400},
      {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunked and length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400},
      {"chunked not last", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"gzip under chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
      {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", 400},
      {"length over 2^31-1", "POST / HTTP/1.1\r\nContent-Length: 2147483648\r\n\r\n", 413},
      {"header line too long", "GET / HTTP/1.1\r\nA: " + std::string(8200, 'v') + "\r\n\r\n", 431},
      {"too many lines", "GET / HTTP/1.1\r\n" + [] {
         std::string lines;
         for (int i = 0; i < 101; ++i) lines += "X" + std::to_string(i) + ": v\r\n";
         return lines;
       }() + "\r\n", 431},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? " (byte by byte)" : ""));
      Parsed parsed = ParseHead(c.head, split);
      if (c.status == 0) {
        EXPECT_EQ(parsed.result, HeadResult::kDone);
        EXPECT_EQ(parsed.headLength, c.head.size());
      } else {
        EXPECT_EQ(parsed.result, HeadResult::kFailed);
        EXPECT_EQ(parsed.status, c.status);
      }
    }
  }
}

TEST(HttpHeadParser, FillsTheRecord) {
  const std::string head =
      "\r\nget /p%20q?x=1&y HTTP/1.1\r\n"
      "Host: example.org:8080\r\n"
      "User-Agent: Tester/1.0  \r\n"
      "Range: bytes=-500\r\n"
      "Accept-Encoding: GZIP, deflate\r\n"
      "Cookie: a=1\r\n"
      "Cookie: b=2\r\n"
      "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "Empty:\r\n"
      "Content-Length: 12\r\n"
      "Expect: 100-continue\r\n"
      "\r\nbody follows";
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "byte by byte" : "whole");
    Parsed parsed = ParseHead(head, split);
    ASSERT_EQ(parsed.result, HeadResult::kDone);
    const HttpRequest& r = parsed.request;
    EXPECT_EQ(head.substr(parsed.headLength), "body follows");
    EXPECT_EQ(r.method, HttpMethod::kGet);
    EXPECT_EQ(r.methodText, "get");
    EXPECT_EQ(r.rawPath, "/p%20q");
    EXPECT_EQ(r.query, "x=1&y");
    EXPECT_EQ(r.protocol, "HTTP/1.1");
    EXPECT_TRUE(r.keepAlive);
    EXPECT_EQ(r.hostName, "example.org");
    EXPECT_EQ(r.hostPort, 8080);
    EXPECT_EQ(r.userAgent, "Tester/1.0");
    EXPECT_EQ(r.rangeStart, -500);
    EXPECT_EQ(r.rangeEnd, 500);
    EXPECT_EQ(r.acceptEncoding, "gzip, deflate");
    EXPECT_EQ(r.cookie, "b=2");
    EXPECT_EQ(r.ifModifiedSince.wYear, 1994);
    EXPECT_EQ(r.contentLength, 12);
    EXPECT_TRUE(r.expectContinue);
    // Every line with a value is kept, in order; the empty one is not.
    ASSERT_EQ(r.headerNames.size(), 9u);
    EXPECT_EQ(r.headerNames[6], "If-Modified-Since");
    EXPECT_EQ(r.FindHeader("cookie"), "a=1");
  }
}

TEST(HttpHeadParser, ConnectionsMethodsAndOldClients) {
  struct {
    const char* head;
    HttpMethod method;
    bool keepAlive;
    bool depthNotZero;
  } const cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", HttpMethod::kGet, false, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", HttpMethod::kGet, true, false},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", HttpMethod::kGet, false, false},
      {"GET / HTTP/1.1\r\nConnection: Keep-Alive, Upgrade\r\n\r\n", HttpMethod::kGet, false, false},
      {"PROPFIND / HTTP/1.1\r\nDepth: 1\r\n\r\n", HttpMethod::kPropfind, true, true},
      {"PROPFIND / HTTP/1.1\r\nDepth: 0\r\n\r\n", HttpMethod::kPropfind, true, false},
      {"GET / HTTP/1.1\r\nDepth: 1\r\n\r\n", HttpMethod::kGet, true, false},
      {"OPTIONS / HTTP/1.1\r\nUser-Agent: Microsoft-WebDAV-MiniRedir/10\r\n\r\n", HttpMethod::kUnknown, true, false},
      {"GET / HTTP/1.1\r\nUser-Agent: Microsoft-WebDAV-MiniRedir/10\r\n\r\n", HttpMethod::kGet, true, false},
      {"BREW /pot HTTP/1.1\r\n\r\n", HttpMethod::kUnknown, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    Parsed parsed = ParseHead(c.head, false);
    ASSERT_EQ(parsed.result, HeadResult::kDone);
    EXPECT_EQ(parsed.request.method, c.method);
    EXPECT_EQ(parsed.request.keepAlive, c.keepAlive);
    EXPECT_EQ(parsed.request.depthNotZero, c.depthNotZero);
  }
  // Method and path alone: the head ends with the request line.
  Parsed simple = ParseHead("GET /x\r\nHost: ignored\r\n\r\n", false);
  ASSERT_EQ(simple.result, HeadResult::kDone);
  EXPECT_EQ(simple.headLength, 8u);
  EXPECT_TRUE(simple.request.protocol.empty());
  EXPECT_TRUE(simple.request.headerNames.empty());
  // Nothing but empty lines yet: more is needed.
  EXPECT_EQ(ParseHead("\r\n\r\n", false).result, HeadResult::kNeedMore);
}

TEST(HttpDate, ThreeFormsOfOneInstantAndInvalidDays) {
  struct {
    const char* text;
    int year, month, day, hour, minute, second;  // year 0: invalid
  } const cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"Sun Nov  6 08:49:37 1994", 1994, 11, 6, 8, 49, 37},
      {"  Thu, 01-Jan-30 00:00:00 GMT", 2030, 1, 1, 0, 0, 0},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 2000, 2, 29, 12, 0, 0},
      {"Mon, 31 Nov 2021 10:00:00 GMT", 0, 0, 0, 0, 0, 0},
      {"Mon, 29 Feb 2100 10:00:00 GMT", 0, 0, 0, 0, 0, 0},
      {"Mon, 06 nov 1994 08:49:37 GMT", 0, 0, 0, 0, 0, 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", 0, 0, 0, 0, 0, 0},
      {"06 Nov 1994 08:49:37 GMT", 0, 0, 0, 0, 0, 0},  // no weekday: the date would start at "Nov"
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    com::SYSTEMTIME t = ParseHttpDate(c.text);
    EXPECT_EQ(t.wYear, c.year);
    if (c.year == 0) {
      EXPECT_EQ(t.wMonth + t.wDay + t.wHour + t.wMinute + t.wSecond, 0);
      continue;
    }
    EXPECT_EQ(t.wMonth, c.month);
    EXPECT_EQ(t.wDay, c.day);
    EXPECT_EQ(t.wHour, c.hour);
    EXPECT_EQ(t.wMinute, c.minute);
    EXPECT_EQ(t.wSecond, c.second);
  }
}

TEST(ChunkedDecoder, DecodesWholeAndByteByByte) {
  struct {
    const char* name;
    std::string body;
    ChunkedDecoder::Result result;
    std::string data;  // decoded data, or "" with the status below
    int32_t status;
    size_t rest;       // bytes after the body
  } const cases[] = {
      {"two chunks", "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\nNEXT", ChunkedDecoder::Result::kDone,
       "hello world", 0, 4},
      {"bare lf and trailers", "3\nabc\n0\nTrailer: x\n\n", ChunkedDecoder::Result::kDone, "abc", 0, 0},
      {"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", ChunkedDecoder::Result::kDone, "0123456789", 0, 0},
      {"no digits", "\r\n", ChunkedDecoder::Result::kFailed, "", 400, 0},
      {"bad size", "5x\r\nhello\r\n", ChunkedDecoder::Result::kFailed, "", 400, 0},
      {"data too long", "2\r\nabc\r\n", ChunkedDecoder::Result::kFailed, "ab", 400, 0},
      {"huge size", "80000000\r\n", ChunkedDecoder::Result::kFailed, "", 413, 0},
      {"cut off", "5\r\nhel", ChunkedDecoder::Result::kNeedMore, "hel", 0, 0},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? " (byte by byte)" : ""));
      ChunkedDecoder decoder;
      std::string out;
      size_t used = 0;
      ChunkedDecoder::Result result = ChunkedDecoder::Result::kNeedMore;
      if (split) {
        for (size_t i = 0; i < c.body.size() && result == ChunkedDecoder::Result::kNeedMore; ++i) {
          size_t consumed = 0;
          result = decoder.Decode(std::string_view(c.body).substr(i, 1), &consumed, &out);
          used += consumed;
        }
      } else {
        result = decoder.Decode(c.body, &used, &out);
      }
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(out, c.data);
      if (c.result == ChunkedDecoder::Result::kFailed) {
        EXPECT_EQ(decoder.status(), c.status);
      }
      if (c.result == ChunkedDecoder::Result::kDone) {
        EXPECT_EQ(c.body.size() - used, c.rest);
      }
    }
  }
}

}  // namespace
}  // namespace web
