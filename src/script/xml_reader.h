// The reader of component files: a small, forgiving XML reader.
//
// It is deliberately not a conforming XML parser: character and entity
// references stay as written, elements may be left open at the end, a node
// keeps only its last text run and last CDATA section, and the text encoding is
// decided by its own rule:
//  1. FF FE at the start: the rest is UTF-16LE.
//  2. Else, with utf8Default set, the bytes up to the first markup are kept;
//     markup other than an XML declaration makes the rest UTF-8.
//  3. An XML declaration decides at its end: no encoding or "utf-8" means
//     UTF-8; any other encoding iconv knows is converted from; an unknown name
//     keeps the bytes.
// Open elements are bounded (kMaxXmlDepth), so no tree is deeper than that.
#pragma once

#include <cstddef>

#include "script/xml_node.h"

namespace script {

constexpr size_t kMaxXmlDepth = 256;

// Fills the empty `root` from the document. 0 on success; -1 on failure, with
// root.errorText and root.line naming it. Nodes read before a failure stay.
int ParseXml(XmlNode& root, const char* bytes, size_t length, bool utf8Default);

}  // namespace script
