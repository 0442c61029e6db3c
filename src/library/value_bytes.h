// Script values as bytes and as streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "com/com_ptr.h"
#include "com/interfaces.h"

namespace library {

// The binary view of a value: a string's UTF-16 code units; an array of 1-,
// 2-, 4- or 8-byte elements its element memory; VT_EMPTY nothing; an object
// its default value's bytes (a null object DISP_E_UNKNOWNINTERFACE); any
// other type TYPE_E_TYPEMISMATCH.
com::HRESULT BytesOf(const com::VARIANT& value, std::vector<uint8_t>* out);

// A one-dimensional VT_UI1 array, lower bound 0, holding the bytes.
com::HRESULT ByteArray(const void* data, size_t size, com::VARIANT* out);

// Whether a string is taken as a file path by StreamFromValue: 1 to 260
// characters, no leading space, nothing below U+0020, none of "#%&*<>| and
// not ending in U+FFFF.
bool LooksLikePath(std::u16string_view text);

// A stream for a value: a path string opens (for reading) or replaces (for
// writing) a file, except that a URL of any scheme but "velmar:" is refused
// with E_ACCESSDENIED; an object that answers IStream is used as it is; when
// reading, anything else is read as the raw bytes of BytesOf.
com::HRESULT StreamFromValue(const com::VARIANT& value, bool forReading, com::ComPtr<com::IStream>* out);

// Reads the whole stream from position 0 into a byte array.
com::HRESULT BytesFromStream(com::IStream* stream, com::VARIANT* out);

// How StreamFromValue opens paths. The file stream object installs its own
// opener; until then plain files of the local file system are used.
using PathStreamOpener = std::function<com::HRESULT(std::u16string_view path, bool forReading,
                                                    com::ComPtr<com::IStream>* out)>;
void SetPathStreamOpener(PathStreamOpener opener);

}  // namespace library
