/*
 * Implements the bit arrays declared in BitArray.h. Every bit and byte access goes through Extent
 * and ByteOf, so an empty record, a negative bit or a bit past the last byte touches no memory.
 * The combining routines work only on the bytes both arrays hold. The sixteen system slots own
 * heap copies: ToSysBits replaces a slot's copy, FromSysBits reads from it and StartBitArray frees
 * them all.
 */
#include "engine/language/BitArray.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/storage/Deklarat.h"

namespace vdb {

TMarkBitsProc MarkBits = DefaultMarkBits;

namespace {

// The 16 system arrays; each owns its buffer (made by ToSysBits).
TBitArray sysBits[kSysBitArrays];

// Bytes that may be touched: 0 for an empty or malformed record.
size_t Extent(const TBitArray& b) {
  // Both a null buffer and a non-positive Size count as no bytes, so the loops and memset calls
  // that use this extent run zero times.
  if (b.Bits == nullptr || b.Size <= 0) return 0;
  return static_cast<size_t>(b.Size);
}

// Byte holding bit `bit`, or nullptr when the bit lies outside the array.
uint8_t* ByteOf(const TBitArray& b, int32_t bit) {
  // Example: bit 13 lies in byte 1 under mask 0x20. With Size 1, byte 1 is not below 1, so the
  // result is nullptr and the caller does nothing.
  if (bit < 0) return nullptr;
  size_t byte = static_cast<size_t>(bit) / 8;
  if (byte >= Extent(b)) return nullptr;
  return b.Bits + byte;
}

uint8_t MaskOf(int32_t bit) { return static_cast<uint8_t>(1u << (bit % 8)); }

size_t Common(const TBitArray& a, const TBitArray& b) {
  return std::min(Extent(a), Extent(b));
}

// Allocates `size` cleared bytes into b; on failure records error 99 and
// leaves b empty. Returns whether b has the buffer.
bool Allocate(TBitArray& b, int32_t size) {
  // Clearing b first means a failed allocation leaves it empty. Size 0 then returns true with no
  // buffer.
  b = TBitArray{};
  if (size == 0) return true;
  void* p = std::calloc(static_cast<size_t>(size), 1);
  if (p == nullptr) {
    Error_99();
    return false;
  }
  b.Size = size;
  b.Bits = static_cast<uint8_t*>(p);
  return true;
}

}  // namespace

void NewBitArray(TBitArray& b, int32_t size) {
  Check(size >= 0, "NewBitArray with a negative size.");
  Allocate(b, size);
}

void DisposeBitArray(TBitArray& b) {
  std::free(b.Bits);
  b = TBitArray{};
}

void ClearBitArray(const TBitArray& b) {
  size_t n = Extent(b);
  if (n > 0) std::memset(b.Bits, 0, n);
}

void SetBit(const TBitArray& b, int32_t bit) {
  if (uint8_t* p = ByteOf(b, bit)) *p |= MaskOf(bit);
}

void ResetBit(const TBitArray& b, int32_t bit) {
  if (uint8_t* p = ByteOf(b, bit)) *p &= static_cast<uint8_t>(~MaskOf(bit));
}

void TogBit(const TBitArray& b, int32_t bit) {
  if (uint8_t* p = ByteOf(b, bit)) *p ^= MaskOf(bit);
}

bool TestBit(const TBitArray& b, int32_t bit) {
  const uint8_t* p = ByteOf(b, bit);
  return p != nullptr && (*p & MaskOf(bit)) != 0;
}

void AndBitArray(const TBitArray& a, const TBitArray& b) {
  size_t n = Common(a, b);
  for (size_t i = 0; i < n; ++i) a.Bits[i] &= b.Bits[i];
}

void OrBitArray(const TBitArray& a, const TBitArray& b) {
  size_t n = Common(a, b);
  for (size_t i = 0; i < n; ++i) a.Bits[i] |= b.Bits[i];
}

void AndNotBitArray(const TBitArray& a, const TBitArray& b) {
  size_t n = Common(a, b);
  for (size_t i = 0; i < n; ++i) a.Bits[i] &= static_cast<uint8_t>(~b.Bits[i]);
}

void AssignBitArray(const TBitArray& a, const TBitArray& b) {
  size_t n = Common(a, b);
  if (n > 0) std::memmove(a.Bits, b.Bits, n);
}

int32_t nBits(const TBitArray& b) {
  // An array of up to 2 GB holds more bits than an Integer counts.
  size_t n = Extent(b);
  // The count is kept in 64 bits because an array of 2^31-1 bytes holds about 1.7e10 bits. memcpy
  // reads each 8-byte word whatever the buffer's alignment.
  int64_t total = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, b.Bits + i, 8);
    total += std::popcount(word);
  }
  for (; i < n; ++i) total += std::popcount(static_cast<unsigned>(b.Bits[i]));
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::min(total, kMax));
}

void ToSysBits(const TBitArray& b, int32_t slot) {
  // The mask maps any slot number into 0..15: 17 goes to 1, and -1 goes to 15.
  TBitArray& sys = sysBits[slot & 15];
  TBitArray fresh;
  int32_t size = static_cast<int32_t>(Extent(b));
  // The copy is made before the slot is freed, so b may be the slot's own array.
  if (Allocate(fresh, size) && size > 0)
    std::memcpy(fresh.Bits, b.Bits, static_cast<size_t>(size));
  DisposeBitArray(sys);
  sys = fresh;
}

void FromSysBits(const TBitArray& b, int32_t slot) {
  // An empty slot gives zero common bytes and leaves b unchanged.
  AssignBitArray(b, sysBits[slot & 15]);
}

void StartBitArray() {
  for (TBitArray& sys : sysBits) DisposeBitArray(sys);
}

int32_t DefaultMarkBits(int8_t, int8_t, const std::string&, const std::string&,
                        const std::string&, const std::array<int8_t, 10>&, int32_t,
                        TBitArray&) {
  return 0;
}

}  // namespace vdb
