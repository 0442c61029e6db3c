#include "library/stream_path.h"

#include <unistd.h>

#include <optional>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/path_object.h"
#include "package/file_space.h"
#include "package/path_rule.h"
#include "package/velmar_url.h"

namespace library {

namespace {

constexpr com::HRESULT kPathNotFound = com::HRESULT_FROM_WIN32(com::ERROR_PATH_NOT_FOUND);

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

bool HasUrlScheme(std::u16string_view text) {
  size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = text[i];
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!IsAsciiLetter(c) && (i == 0 || !other)) return false;
  }
  return true;
}

bool HasVelmarScheme(std::u16string_view text) {
  return text.size() >= 7 && com::EqualsIgnoreCaseAscii(text.substr(0, 7), u"velmar:");
}

com::HRESULT ClassifyStreamPath(std::u16string_view path, const std::string& applicationFolder, StreamPath* out) {
  if (path.empty()) return kPathNotFound;
  std::string text = com::Utf16ToUtf8(path);
  if (path[0] == u'\\' && (path.size() == 1 || (path[1] != u'\\' && path[1] != u'/'))) {
    std::optional<std::string> joined = pkg::JoinPath("\\", text);
    if (!joined) return kPathNotFound;
    *out = {StreamPathKind::Application, *joined};
    return com::S_OK;
  }
  if (HasUrlScheme(path)) {
    if (HasVelmarScheme(path)) {
      std::optional<std::string> joined = pkg::VelmarUrlPath(text);
      if (!joined) return kPathNotFound;
      *out = {StreamPathKind::Application, *joined};
    } else {
      *out = {StreamPathKind::Url, text};
    }
    return com::S_OK;
  }
  if (path[0] == u'/') {
    PathObject disk = PathObject::Root('/');
    disk.Combine(text);
    *out = {StreamPathKind::Disk, disk.text()};
    return com::S_OK;
  }
  if (path.size() >= 2 && path[1] == u':' && IsAsciiLetter(path[0])) return kPathNotFound;
  std::optional<std::string> joined = pkg::JoinPath("", text);
  if (!joined) return kPathNotFound;
  std::string disk = applicationFolder;
  for (size_t i = joined->empty() ? 0 : 1; i < joined->size(); ++i) disk += (*joined)[i] == '\\' ? '/' : (*joined)[i];
  *out = {StreamPathKind::Disk, disk};
  return com::S_OK;
}

std::string CurrentApplicationFolder() {
  if (pkg::FileSpace* space = pkg::ProcessFileSpace()) return space->applicationFolder();
  char buffer[4096];
  std::string folder = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace library
