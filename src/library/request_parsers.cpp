#include "library/request_parsers.h"

#include <cstring>
#include <new>

#include "library/request_cookie.h"
#include "library/upload_objects.h"
#include "library/url_text.h"
#include "library/value_bytes.h"

namespace library {
namespace {

// RFC 2046: a boundary is 1 to 70 bytes, so its line with "--" at most 72.
constexpr size_t kMaxBoundaryLine = 72;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEndByte(char c) { return c == '\r' || c == '\n'; }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (com::AsciiLower(text[i]) != com::AsciiLower(prefix[i])) return false;
  return true;
}

// Skips a line end (CR, LF, or a CR LF / LF CR pair); false when none is there.
bool SkipLineEnd(std::string_view data, size_t* pos) {
  if (*pos >= data.size() || !IsLineEndByte(data[*pos])) return false;
  char first = data[(*pos)++];
  if (*pos < data.size() && IsLineEndByte(data[*pos]) && data[*pos] != first) ++*pos;
  return true;
}

void SkipBlanks(std::string_view line, size_t* pos) {
  while (*pos < line.size() && IsBlank(line[*pos])) ++*pos;
}

// A parameter value inside one header line: quoted up to the next quote, or
// up to the next ";". False for an unterminated quote.
bool ReadParameterValue(std::string_view line, size_t* pos, std::string_view* value) {
  SkipBlanks(line, pos);
  if (*pos < line.size() && line[*pos] == '"') {
    size_t close = line.find('"', *pos + 1);
    if (close == std::string_view::npos) return false;
    *value = line.substr(*pos + 1, close - *pos - 1);
    *pos = close + 1;
  } else {
    size_t end = line.find(';', *pos);
    if (end == std::string_view::npos) end = line.size();
    *value = line.substr(*pos, end - *pos);
    *pos = end;
  }
  // After the value: a closing quote, a ";" and blanks.
  if (*pos < line.size() && line[*pos] == '"') ++*pos;
  if (*pos < line.size() && line[*pos] == ';') ++*pos;
  SkipBlanks(line, pos);
  return true;
}

// `keyword`, blanks and "=" at *pos; false when not there.
bool ReadKeywordEquals(std::string_view line, size_t* pos, std::string_view keyword) {
  if (!StartsWithIgnoreCase(line.substr(*pos), keyword)) return false;
  size_t p = *pos + keyword.size();
  SkipBlanks(line, &p);
  if (p >= line.size() || line[p] != '=') return false;
  *pos = p + 1;
  return true;
}

struct PartHeaders {
  std::string_view name, fileName, contentType;
};

// False when the Content-Disposition line cannot be read: the parse ends.
bool ReadDisposition(std::string_view line, PartHeaders* part) {
  size_t pos = std::strlen("Content-Disposition:");
  SkipBlanks(line, &pos);
  if (!StartsWithIgnoreCase(line.substr(pos), "form-data;")) return false;
  pos += std::strlen("form-data;");
  SkipBlanks(line, &pos);
  if (!ReadKeywordEquals(line, &pos, "name")) return false;
  if (!ReadParameterValue(line, &pos, &part->name)) return false;
  if (StartsWithIgnoreCase(line.substr(pos), "filename")) {
    if (!ReadKeywordEquals(line, &pos, "filename")) return false;
    if (!ReadParameterValue(line, &pos, &part->fileName)) return false;
  }
  return true;
}

// Reads a part's header lines from *pos (at the line end after the
// boundary) to the start of its content. False ends the parse.
bool ReadPartHeaders(std::string_view data, size_t* pos, PartHeaders* part) {
  for (;;) {
    if (!SkipLineEnd(data, pos)) return false;
    size_t start = *pos;
    while (*pos < data.size() && static_cast<unsigned char>(data[*pos]) >= 32) ++*pos;
    std::string_view line = data.substr(start, *pos - start);
    if (line.empty()) return SkipLineEnd(data, pos);
    if (line.size() > 20 && StartsWithIgnoreCase(line, "Content-Disposition:")) {
      if (!ReadDisposition(line, part)) return false;
    } else if (line.size() > 13 && StartsWithIgnoreCase(line, "Content-Type:")) {
      size_t p = std::strlen("Content-Type:");
      SkipBlanks(line, &p);
      part->contentType = line.substr(p);
    }
  }
}

// The next boundary line at or after `from` that starts a line; npos when none.
size_t FindBoundary(std::string_view data, size_t from, std::string_view boundary) {
  while (from < data.size()) {
    const void* hit = memmem(data.data() + from, data.size() - from, boundary.data(), boundary.size());
    if (!hit) return std::string_view::npos;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data.data());
    if (at > 0 && IsLineEndByte(data[at - 1])) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

com::HRESULT AddUploadItem(RequestDictionary* dictionary, const PartHeaders& part, std::string_view content,
                           uint32_t codePage) {
  try {
    std::u16string name = DecodeBytes(part.name, codePage);
    com::Variant value;
    int32_t size = 0;
    std::u16string fileName, contentType;
    if (!part.fileName.empty()) {
      com::HRESULT hr = ByteArray(content.data(), content.size(), value.ptr());
      if (com::FAILED(hr)) return hr;
      size = content.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(content.size());
      fileName = DecodeBytes(part.fileName, codePage);
      contentType = DecodeBytes(part.contentType, codePage);
    } else {
      value = com::Variant::Str(DecodeBytes(content, codePage));
    }
    com::ComPtr<LibraryObject> listObject = dictionary->FindOrAdd(name);
    auto* list = dynamic_cast<UploadList*>(listObject.get());
    if (!list) return com::S_OK;  // filled earlier as another kind: nothing to add to
    auto* item = new UploadData(std::move(value), std::move(fileName), size, std::move(contentType));
    com::HRESULT hr = list->AppendItem(item);
    item->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

}  // namespace

void ParseUrlEncoded(RequestDictionary* dictionary, std::string_view bytes, uint32_t codePage) {
  dictionary->SetRawText(DecodeBytes(bytes, codePage));
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t eq = bytes.find('=', pos);
    if (eq == std::string_view::npos) {
      std::u16string name = UrlDecodeBytes(bytes.substr(pos), codePage);
      if (!name.empty()) dictionary->AddValue(name, u"");
      return;
    }
    size_t amp = bytes.find('&', eq + 1);
    size_t end = amp == std::string_view::npos ? bytes.size() : amp;
    std::u16string name = UrlDecodeBytes(bytes.substr(pos, eq - pos), codePage);
    if (!name.empty()) dictionary->AddValue(name, UrlDecodeBytes(bytes.substr(eq + 1, end - eq - 1), codePage));
    if (amp == std::string_view::npos) return;
    pos = amp + 1;
  }
}

com::HRESULT ParseMultipart(RequestDictionary* dictionary, std::string_view data, uint32_t codePage) {
  dictionary->SetKind(RequestKind::Multipart);
  if (data.size() < 2 || data[0] != '-' || data[1] != '-') return com::S_OK;
  size_t lineEnd = 0;
  while (lineEnd < data.size() && static_cast<unsigned char>(data[lineEnd]) >= 32) ++lineEnd;
  if (lineEnd < 3 || lineEnd > kMaxBoundaryLine) return com::S_OK;
  const std::string_view boundary = data.substr(0, lineEnd);
  size_t pos = lineEnd;
  for (;;) {
    PartHeaders part;
    if (!ReadPartHeaders(data, &pos, &part)) return com::S_OK;
    const size_t contentStart = pos;
    const size_t found = FindBoundary(data, contentStart, boundary);
    if (found == std::string_view::npos || found + boundary.size() >= data.size()) return com::S_OK;
    size_t contentEnd = found - 1;
    if (contentEnd > 0 && IsLineEndByte(data[contentEnd - 1]) && data[contentEnd - 1] != data[contentEnd])
      --contentEnd;
    if (contentEnd < contentStart) contentEnd = contentStart;
    if (!part.name.empty()) {
      com::HRESULT hr =
          AddUploadItem(dictionary, part, data.substr(contentStart, contentEnd - contentStart), codePage);
      if (com::FAILED(hr)) return hr;
    }
    pos = found + boundary.size();
  }
}

void ParseCookies(RequestDictionary* dictionary, std::string_view bytes, uint32_t codePage) {
  dictionary->SetKind(RequestKind::Cookies);
  dictionary->SetRawText(DecodeBytes(bytes, codePage));
  size_t pos = 0;
  while (pos < bytes.size()) {
    while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t' || IsLineEndByte(bytes[pos]))) ++pos;
    size_t stop = bytes.find_first_of("=;", pos);
    if (stop == std::string_view::npos) return;
    if (bytes[stop] == ';') {
      pos = stop + 1;
      continue;
    }
    std::u16string name = UrlDecodeBytes(bytes.substr(pos, stop - pos), codePage);
    size_t semicolon = bytes.find(';', stop + 1);
    size_t end = semicolon == std::string_view::npos ? bytes.size() : semicolon;
    if (!name.empty()) {
      com::ComPtr<LibraryObject> object = dictionary->FindOrAdd(name);
      if (auto* cookie = dynamic_cast<RequestCookie*>(object.get()))
        cookie->SetFromRequest(bytes.substr(stop + 1, end - stop - 1), codePage);
    }
    if (semicolon == std::string_view::npos) return;
    pos = semicolon + 1;
  }
}

com::HRESULT ResponseCookie(RequestDictionary* cookies, std::u16string_view name, com::IDispatch** out) {
  *out = nullptr;
  if (cookies->kind() != RequestKind::Cookies) return com::TYPE_E_TYPEMISMATCH;
  com::ComPtr<LibraryObject> object = cookies->FindOrAdd(name);
  auto* cookie = dynamic_cast<RequestCookie*>(object.get());
  if (!cookie) return com::TYPE_E_TYPEMISMATCH;
  auto* writer = new (std::nothrow) WriteCookie(cookie);
  if (!writer) return com::E_OUTOFMEMORY;
  *out = writer;
  return com::S_OK;
}

std::string SetCookieText(const RequestDictionary& cookies, uint32_t codePage) {
  std::string text;
  for (const auto& [name, object] : cookies.Snapshot()) {
    auto* cookie = dynamic_cast<RequestCookie*>(object.get());
    if (!cookie || !cookie->changed()) continue;
    text += "Set-Cookie: ";
    text += UrlEncodeBytes(EncodeText(name, codePage), codePage);
    text += '=';
    text += cookie->SetCookieValue(codePage);
    text += "\r\n";
  }
  return text;
}

}  // namespace library
