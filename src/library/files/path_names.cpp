/*
 * Splits and joins path text, treating "\", "/" and ":" as cut points, without any disk access.
 * LastPathComponent, BaseNameOf and ExtensionOf all start from the last component after trailing
 * separators are trimmed. ParentFolderOf applies the same trim to the whole path and again to the
 * parent it cuts off. BuildPathText leaves the combining to PathObject and only chooses the
 * separator style and the root.
 */
#include "library/files/path_names.h"

#include "library/path_object.h"

namespace library {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path without trailing separators, unless nothing else would remain.
std::string_view WithoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && IsSeparator(path.back()) && path[path.size() - 2] != ':') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string LastPathComponent(std::string_view path) {
  // Trailing separators are trimmed first, so "C:\a\" yields "a". "C:\" keeps its backslash and so
  // yields empty text after the cut.
  path = WithoutTrailingSeparators(path);
  size_t cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string BaseNameOf(std::string_view path) {
  std::string name = LastPathComponent(path);
  // The last full stop splits the name: "archive.tar.gz" gives base "archive.tar" and extension
  // "gz", while ".profile" gives base "" and extension "profile".
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string ExtensionOf(std::string_view path) {
  std::string name = LastPathComponent(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ParentFolderOf(std::string_view path) {
  path = WithoutTrailingSeparators(path);
  size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {};
  if (path[cut] == ':') return std::string(path.substr(0, cut + 1));  // "C:file" lies in "C:"
  std::string_view parent = path.substr(0, cut);
  // The separator of a root stays: "/", "\", "C:\".
  if (parent.empty() || parent.back() == ':') return std::string(path.substr(0, cut + 1));
  while (parent.size() > 1 && IsSeparator(parent.back()) && parent[parent.size() - 2] != ':') parent.remove_suffix(1);
  // Repeated separators before the last component go too: "a//b" gives "a".
  return std::string(parent);
}

std::string BuildPathText(std::string_view path, std::string_view name) {
  // The first separator in path, or failing that in name, sets the style. For example, "a/b" with
  // "c" joins with "/".
  char style = '\\';
  for (std::string_view text : {path, name}) {
    size_t first = text.find_first_of("\\/");
    if (first != std::string_view::npos) {
      style = text[first];
      break;
    }
  }
  // One leading backslash is an application path: keep it as the root.
  const bool applicationPath = !path.empty() && path[0] == '\\' && (path.size() == 1 || path[1] != '\\');
  PathObject built = applicationPath ? PathObject::Root('\\') : PathObject(style);
  built.Combine(path);
  built.Combine(name);
  built.DropTrailingSeparator();
  return built.text();
}

}  // namespace library
