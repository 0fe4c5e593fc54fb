// Little-endian coding of fixed-width numbers in byte buffers.
//
// Every on-disk and in-memory byte form of the engine stores its integers
// little-endian and its reals as the 8 bytes of an IEEE double, low byte
// first. These helpers are the one place that knows how; they are
// independent of the host's byte order and need no alignment. Each reads or
// writes exactly the named number of bytes at p. Programs and the outer
// layers that write such forms use them too.
//
// Needs nothing but the standard library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vdb {

inline void EncodeFixed16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void EncodeFixed32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void EncodeFixed64(uint8_t* p, uint64_t v) {
  EncodeFixed32(p, static_cast<uint32_t>(v));
  EncodeFixed32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t DecodeFixed16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t DecodeFixed64(const uint8_t* p) {
  return static_cast<uint64_t>(DecodeFixed32(p)) |
         (static_cast<uint64_t>(DecodeFixed32(p + 4)) << 32);
}

// Signed forms: two's complement, as stored.
inline int16_t DecodeInt16(const uint8_t* p) { return static_cast<int16_t>(DecodeFixed16(p)); }
inline int32_t DecodeInt32(const uint8_t* p) { return static_cast<int32_t>(DecodeFixed32(p)); }
inline void EncodeInt16(uint8_t* p, int32_t v) { EncodeFixed16(p, static_cast<uint16_t>(v)); }
inline void EncodeInt32(uint8_t* p, int32_t v) { EncodeFixed32(p, static_cast<uint32_t>(v)); }

inline double DecodeDouble(const uint8_t* p) { return std::bit_cast<double>(DecodeFixed64(p)); }
inline void EncodeDouble(uint8_t* p, double d) { EncodeFixed64(p, std::bit_cast<uint64_t>(d)); }

// A block link of 2 or 4 bytes (width is the file's link size): 2-byte
// links are unsigned.
inline int32_t DecodeLink(const uint8_t* p, size_t width) {
  return width == 2 ? static_cast<int32_t>(DecodeFixed16(p)) : DecodeInt32(p);
}
inline void EncodeLink(uint8_t* p, size_t width, int32_t link) {
  if (width == 2)
    EncodeFixed16(p, static_cast<uint16_t>(link));
  else
    EncodeInt32(p, link);
}

// Appending forms for byte writers that grow a vector.
inline void PutFixed16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  EncodeFixed16(b, v);
  out.insert(out.end(), b, b + 2);
}
inline void PutFixed32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  EncodeFixed32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void PutFixed64(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[8];
  EncodeFixed64(b, v);
  out.insert(out.end(), b, b + 8);
}

}  // namespace vdb
