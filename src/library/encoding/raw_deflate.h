// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper) with zlib: default level,
// window bits -15, memory level 8, default strategy.
//
// Inflate accepts exactly one complete stream (bytes after its end are
// ignored). Corrupt data and data that ends before the stream does are
// E_INVALIDARG: a short result would look like a whole one. Output larger
// than maxOutput is E_OUTOFMEMORY, found while inflating, before it is all
// held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "com/hresult.h"
#include "library/encoding/byte_output.h"

namespace library {

// Both write into output and give the number of bytes written in *size.
com::HRESULT DeflateRaw(std::span<const uint8_t> input, ByteOutput& output, uint64_t* size);
com::HRESULT InflateRaw(std::span<const uint8_t> input, ByteOutput& output, uint64_t* size,
                        uint64_t maxOutput = kMaxByteArraySize);

// The same into a vector (sized to the result).
com::HRESULT DeflateRaw(std::span<const uint8_t> input, std::vector<uint8_t>* output);
com::HRESULT InflateRaw(std::span<const uint8_t> input, std::vector<uint8_t>* output,
                        uint64_t maxOutput = kMaxByteArraySize);

}  // namespace library
