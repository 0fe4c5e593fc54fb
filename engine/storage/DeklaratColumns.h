// Column definitions and the field codec: the in-memory and stored forms of
// a column definition, the record layout (field offsets, null bytes) and the
// typed reading and writing of one field of a record buffer. The column type
// codes and flags are the API's (engine/api/VdbColumnTypes.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/api/VdbColumnTypes.h"

namespace vdb {

// Value class of each type code (the type code of the typed value): 1 text,
// 3 number, 7 memo, 11 blob, 12 relation.
extern const std::array<uint8_t, 18> A_Norm;

// A column definition as held in memory (the level-3 stored form is 54
// bytes; levels 1 and 2 store the 46-byte TColumnDefinition1). All columns of
// an open table lie in one array; column numbers are 1-based.
struct TColumnDefinition {
  uint8_t FormX = 0;     // place on the default input form; copied, not read
  uint8_t FormLine = 0;  // line and page on that form; copied, not read
  // The stored name: the label, ":" and a blank, for a link column then
  // "(", the linked table and ")". At most 40 bytes.
  std::string Name;
  uint16_t Size = 0;     // bytes in the record minus 1 (string: max length)
  uint16_t Width = 0;    // display width; 0 = no room in the record; float and
                         // enumeration: 0xF0 | decimals / value count
  uint8_t DataType = 0;  // kCol...
  uint8_t ColumnFlags = 0;  // kFlag...; bits 4..7 are 0
  uint8_t LinkTable = 0;     // link / relation column: table number, 0 = none
  uint8_t RelatedTable = 0;  // relation column: the table linked to
  uint8_t LinkIndex = 0;     // link column: its link index; relation: 1
  uint16_t LinkWord = 0;     // not read

  bool operator==(const TColumnDefinition&) const = default;
};

// The stored 46-byte form of levels 1 and 2, kept as its bytes: the name area
// (offsets 2..42) holds a 40-character name, or for link and relation columns
// a 35-character name followed by the link fields.
struct TColumnDefinition1 {
  std::array<uint8_t, 46> Bytes{};
};

constexpr size_t kColumnDefinitionSize = 54;   // level 3
constexpr size_t kColumnDefinition1Size = 46;  // levels 1 and 2
constexpr size_t kColumnNameMax = 40;
constexpr size_t kLinkColumnNameMax1 = 35;  // link/relation name, 46-byte form

// The 54-byte stored form, little-endian, field by field. The unused bytes
// after the name are written as 0. Reading cuts a name whose length byte
// exceeds 40 to 40 characters.
void StoreColumnDefinition(const TColumnDefinition& def, uint8_t* out54);
TColumnDefinition LoadColumnDefinition(const uint8_t* in54);

// Stored 46-byte form to memory: Size and Width zero-extended, DataType = low
// nibble of byte 45, ColumnFlags = its high nibble; the name cut to 40 (35 for
// types 10 and 12, whose link fields are taken too; other types get 0 there).
void ColDef1ToNew(const TColumnDefinition1& old, TColumnDefinition& def);
// The reverse: name cut to 40 (35), Size and Width cut to their low bytes.
// A DataType of 15 or above raises EAssertionFailed("Invalid data type for
// level 2 table").
void ColDefNewTo1(const TColumnDefinition& def, TColumnDefinition1& old);

// The column carries a null byte: value class 3, flag bit 3, type neither 9
// nor 10. Its field is Size + 1 bytes: the value, then 1 (value) or 0 (null).
bool HasUndefFlag(const TColumnDefinition& def);
bool HasUndefFlag(std::span<const TColumnDefinition> colDefs, uint16_t colNo);
// The column is shown: it has a name and takes room in the record or is a
// relation column.
bool ShowLabel(const TColumnDefinition& def);

// Offset of column colNo in a record: the sum of Size + 1 over the columns
// before it whose Width is not 0. Raises EAssertionFailed for a column number
// outside 1..colDefs.size(). Inline: every field read or written asks it,
// most often of a column near the start.
[[noreturn]] void RefuseColumnNumber();
inline uint32_t ColumnOffset(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  if (colNo < 1 || colNo > colDefs.size()) [[unlikely]]
    RefuseColumnNumber();
  uint32_t offset = 0;
  for (uint16_t i = 0; i + 1 < colNo; ++i)
    if (colDefs[i].Width != 0) offset += static_cast<uint32_t>(colDefs[i].Size) + 1;
  return offset;
}
// Bytes of a record laid out by colDefs (ColumnOffset past the last column).
uint32_t RecordLayoutSize(std::span<const TColumnDefinition> colDefs);

// Value buffers of the typed column access hold 256 bytes: a short string
// (length byte and up to 255 characters), a double or an integer (machine
// byte order), or a raw field.
constexpr size_t kValueBufferSize = 256;

// Nullness of the last GetData (UnDef: the value is null; CheckUnDef: the
// column is nullable); PutData stores null when UnDef is true.
extern bool UnDef;
extern bool CheckUnDef;

// Copies the raw field of column colNo from rec into temp (kValueBufferSize
// bytes); a level-1 float becomes a double, a level-1 string is converted
// from code page 850. isNull := the column is nullable and its null byte is
// 0. A column with Width 0 touches neither temp nor isNull.
void CopyRecTemp(uint16_t colNo, const uint8_t* rec, uint8_t* temp, bool& isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level);
// The same for the field of column def that starts at `field`.
void CopyFieldTemp(const uint8_t* field, const TColumnDefinition& def, uint8_t* temp,
                   bool& isNull, int16_t level);
// The reverse; the null byte of a nullable column := isNull ? 0 : 1, and a
// null field's value bytes are zeros.
void CopyTempRec(uint16_t colNo, uint8_t* rec, const uint8_t* temp, bool isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level);
// Reads column colNo as a typed value into dest (kValueBufferSize bytes):
// result 1 (a short string; a character column gives a string of 0 or 1
// characters), 7 or 11 (the 4-byte block number) or 3 (a double: numbers,
// dates as day numbers, date-times as VdbDateTime). Sets UnDef, CheckUnDef.
uint16_t GetData(uint16_t colNo, const uint8_t* rec, std::span<const TColumnDefinition> colDefs,
                 uint8_t* dest, int16_t level);
// Stores the typed value at src (a short string for types 0 and 1, else a
// double) into column colNo; a string is cut to Size characters; a record-id
// column is never written. Null when the column is nullable and UnDef is set.
void PutData(uint16_t colNo, uint8_t* rec, std::span<const TColumnDefinition> colDefs,
             const uint8_t* src, int16_t level);

}  // namespace vdb
