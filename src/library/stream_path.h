// What a path handed to the file stream object names: a file of the
// application file space, a URL, or a file on disk.
//
//   "\x\y" (one leading backslash)   application path \x\y, never above the
//   "velmar:/x/y" (any case)          application folder ("\..\x" is \x)
//   "http://...", "https://...",     a URL (any other scheme too: the opener
//     "file:..."                      refuses what it does not fetch)
//   "/x/y"                           the absolute disk path /x/y
//   "C:\x" (a drive letter)          nothing here: ERROR_PATH_NOT_FOUND
//   anything else                    taken from the application folder, as
//                                     MapPath does ("a\b" is <folder>/a/b)
#pragma once

#include <string>
#include <string_view>

#include "com/hresult.h"

namespace library {

enum class StreamPathKind { Application, Url, Disk };

struct StreamPath {
  StreamPathKind kind = StreamPathKind::Disk;
  std::string text;  // backslash application path, the URL, or an absolute disk path
};

// Whether text begins with a URL scheme: two or more letters, digits, "+",
// "-" or "." (the first a letter) and then ":". A one-letter prefix is a
// drive, not a scheme.
bool HasUrlScheme(std::u16string_view text);
// Whether the scheme is "velmar:" (any case).
bool HasVelmarScheme(std::u16string_view text);

// applicationFolder: absolute, ending in "/". ERROR_PATH_NOT_FOUND for a
// drive path, an empty path and a path longer than the path rule allows.
com::HRESULT ClassifyStreamPath(std::u16string_view path, const std::string& applicationFolder, StreamPath* out);

// The process's application folder (the file space's), or the working
// folder before start-up; absolute, ending in "/".
std::string CurrentApplicationFolder();

}  // namespace library
