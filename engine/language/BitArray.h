// Sets of record numbers in bit form: bit n stands for record n. Bit i lies
// in byte i / 8 under the mask 1 << (i % 8). Full-text searches deliver their
// results as bit arrays, the language keeps bit-array variables and combines
// them with and, or and and-not, and sixteen process-wide system bit arrays
// (slots 0..15) hold the language's intermediate results.
//
// Every operation stays inside the array: bits outside it (i < 0 or
// i / 8 >= Size) are not stored, setting them does nothing and they test as
// clear; the combining operations touch only the bytes both arrays hold.
// A TBitArray whose Bits is nullptr (or whose Size is not positive) is empty.
//
// Module state: the 16 system arrays, emptied by StartBitArray; the module
// end does not free them. Used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vdb {

// Size bytes at Bits (Size x 8 bits). A plain record: it owns its buffer only
// between NewBitArray and DisposeBitArray; callers may also describe a buffer
// they own elsewhere (a bit-array variable's element buffer) by filling the
// two fields, and then must not dispose it here. Operations that take a
// TBitArray as const change only the bytes of the buffer, never Size or Bits.
struct TBitArray {
  int32_t Size = 0;         // bytes
  uint8_t* Bits = nullptr;  // Size bytes, or nullptr when empty
};

constexpr int kSysBitArrays = 16;

// B := a new array of size bytes, all bits clear (size 0 gives the empty
// array). B's previous buffer is not freed. A negative size raises
// EAssertionFailed and leaves B alone; when the memory cannot be had, engine
// error 99 is recorded and B is left empty.
void NewBitArray(TBitArray& b, int32_t size);
// Frees B's buffer and leaves B empty; an empty B is left as it is.
void DisposeBitArray(TBitArray& b);
// Clears every bit.
void ClearBitArray(const TBitArray& b);

// Set / clear / toggle bit `bit` when it lies inside the array.
void SetBit(const TBitArray& b, int32_t bit);
void ResetBit(const TBitArray& b, int32_t bit);
void TogBit(const TBitArray& b, int32_t bit);
// True when bit `bit` lies inside the array and is set.
bool TestBit(const TBitArray& b, int32_t bit);

// A := A op B byte by byte over the first min(A.Size, B.Size) bytes; A's
// bytes beyond them keep their bits. A and B may be the same array.
void AndBitArray(const TBitArray& a, const TBitArray& b);
void OrBitArray(const TBitArray& a, const TBitArray& b);
void AndNotBitArray(const TBitArray& a, const TBitArray& b);
// Copies the first min(A.Size, B.Size) bytes of B into A.
void AssignBitArray(const TBitArray& a, const TBitArray& b);

// Number of set bits in all Size bytes (saturates at 2147483647).
int32_t nBits(const TBitArray& b);

// Saves a copy of B in system slot (slot & 15): the slot's old buffer is
// freed and the slot made anew with B's size. When the memory cannot be had,
// engine error 99 is recorded and the slot is left empty.
void ToSysBits(const TBitArray& b, int32_t slot);
// Copies into B as many bytes as both B and system slot (slot & 15) hold.
void FromSysBits(const TBitArray& b, int32_t slot);

// Module start: frees whatever the system arrays hold and leaves all 16
// empty (Size 0, Bits nullptr).
void StartBitArray();

// ---------------------------------------------------------------------------
// Full-text marking hook: evaluates a full-text condition over a keyword
// table and leaves the matching records of the source table as set bits in
// `bits` (whose size the caller chooses). Arguments: source table number,
// keyword table number, condition, extra word characters, a three-character
// replacement of the AND/OR/NOT operators (else empty), ten relation table
// numbers (0 = none), a flags mask. Result: the number of set bits, or a
// negative error. Filled by the full-text module when it starts; until then
// it holds DefaultMarkBits.
using TMarkBitsProc = int32_t (*)(int8_t source, int8_t keywords,
                                  const std::string& condition,
                                  const std::string& extraChars,
                                  const std::string& operators,
                                  const std::array<int8_t, 10>& relTables,
                                  int32_t mask, TBitArray& bits);
extern TMarkBitsProc MarkBits;

// Without a full-text module: marks nothing, leaves `bits` as it is and
// returns 0.
int32_t DefaultMarkBits(int8_t source, int8_t keywords, const std::string& condition,
                        const std::string& extraChars, const std::string& operators,
                        const std::array<int8_t, 10>& relTables, int32_t mask,
                        TBitArray& bits);

}  // namespace vdb
