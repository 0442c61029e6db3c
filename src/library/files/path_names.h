// The string members of the file-system object: they take paths apart and
// put them together as text and never look at the disk, so drive letters,
// network names and URLs are kept as they are.
//
// "\" and "/" both separate; a ":" also ends a drive or scheme prefix. A
// trailing separator does not make an empty last component ("C:\a\" names
// "a"), except where the whole path is a root.
#pragma once

#include <string>
#include <string_view>

namespace library {

// The last component: the text after the last "\", "/" or ":".
std::string LastPathComponent(std::string_view path);
// The last component without the text from its last full stop on.
std::string BaseNameOf(std::string_view path);
// The text after the last full stop of the last component; "" without one.
std::string ExtensionOf(std::string_view path);
// The path without its last component and the separator before it; a root
// ("/", "C:\", "\") keeps its separator, so the parent of "/x" is "/".
std::string ParentFolderOf(std::string_view path);
// path and name combined by the path-object rule, "." and ".." resolved,
// a trailing separator removed unless it is the root. The style is the
// first separator the texts use ("\" when they use none).
std::string BuildPathText(std::string_view path, std::string_view name);

}  // namespace library
