/*
 * Converts column definitions between their in-memory form and the 54-byte (level 3) and 46-byte
 * (levels 1 and 2) stored forms, and reads and writes single fields of a record buffer. Field
 * access goes in two stages: CopyRecTemp/CopyFieldTemp and CopyTempRec move a raw field to or from
 * a 256-byte value buffer, handling level-1 six-byte reals, code page conversion and the trailing
 * null byte. GetData and PutData then turn that raw form into a typed value (short string, block
 * number or double) and back. The globals UnDef and CheckUnDef carry nullness from GetData to the
 * caller, and from the caller into PutData.
 */
#include "engine/storage/DeklaratColumns.h"

#include <cmath>
#include <cstring>

#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbString.h"

namespace vdb {

bool UnDef = false;
bool CheckUnDef = false;

// Indexed by type code; HasUndefFlag checks the index against the array size, so type codes of 18
// and above never count as numeric.
const std::array<uint8_t, 18> A_Norm = {1, 1, 3, 3, 3, 3, 3, 7, 3, 3, 3, 11, 12, 3, 3, 15, 3, 3};

namespace {

// A short string of capacity `cap` at p (length byte, then cap bytes): the
// text, its length cut to cap.
std::string LoadShort(const uint8_t* p, size_t cap) {
  // A damaged length byte is capped: a length of 50 with cap 40 reads 40 characters, never past
  // the cap + 1 bytes of the field.
  size_t len = p[0] < cap ? p[0] : cap;
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}
// Writes s (cut to cap) as a short string of capacity cap; unused bytes 0.
void StoreShort(uint8_t* p, const std::string& s, size_t cap) {
  size_t len = s.size() < cap ? s.size() : cap;
  // Zeroes the whole field first, so bytes past the text are 0 whatever the field held before.
  std::memset(p, 0, cap + 1);
  p[0] = static_cast<uint8_t>(len);
  std::memcpy(p + 1, s.data(), len);
}

bool IsLinkType(uint8_t type) { return type == kColLink || type == kColRelation; }

// Field bytes of a column without its null byte.
uint32_t ValueLength(const TColumnDefinition& def) {
  // For a nullable column with Size 4, the field is 5 bytes: 4 value bytes, then the null byte at
  // field[4].
  return static_cast<uint32_t>(def.Size) + 1 - (HasUndefFlag(def) ? 1 : 0);
}

const TColumnDefinition& ColumnAt(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  Check(colNo >= 1 && colNo <= colDefs.size(), "Column number out of range");
  return colDefs[colNo - 1];
}

}  // namespace

void StoreColumnDefinition(const TColumnDefinition& def, uint8_t* out) {
  // Name area is offsets 2..42 (length byte and 40 characters), then Size at 43, Width at 45 and
  // single bytes from 47; the link word fills 52..53.
  out[0] = def.FormX;
  out[1] = def.FormLine;
  StoreShort(out + 2, def.Name, kColumnNameMax);
  EncodeFixed16(out + 43, def.Size);
  EncodeFixed16(out + 45, def.Width);
  out[47] = def.DataType;
  out[48] = def.ColumnFlags;
  out[49] = def.LinkTable;
  out[50] = def.RelatedTable;
  out[51] = def.LinkIndex;
  EncodeFixed16(out + 52, def.LinkWord);
}

TColumnDefinition LoadColumnDefinition(const uint8_t* in) {
  TColumnDefinition def;
  def.FormX = in[0];
  def.FormLine = in[1];
  def.Name = LoadShort(in + 2, kColumnNameMax);
  def.Size = DecodeFixed16(in + 43);
  def.Width = DecodeFixed16(in + 45);
  def.DataType = in[47];
  def.ColumnFlags = in[48];
  def.LinkTable = in[49];
  def.RelatedTable = in[50];
  def.LinkIndex = in[51];
  def.LinkWord = DecodeFixed16(in + 52);
  return def;
}

void ColDef1ToNew(const TColumnDefinition1& old, TColumnDefinition& def) {
  const uint8_t* b = old.Bytes.data();
  def = TColumnDefinition();
  def.FormX = b[0];
  def.FormLine = b[1];
  // Byte 45 packs both fields: 0x3A gives DataType 10 and ColumnFlags 3.
  def.DataType = b[45] & 0x0F;
  def.ColumnFlags = static_cast<uint8_t>(b[45] >> 4);
  // The 46-byte form has one byte each for Size and Width, so both read as 0..255.
  def.Size = b[43];
  def.Width = b[44];
  // Link and relation columns share the name area with the link fields: a 35-character name in
  // bytes 2..37, the link fields in bytes 38..42.
  if (IsLinkType(def.DataType)) {
    def.Name = LoadShort(b + 2, kLinkColumnNameMax1);
    def.LinkTable = b[38];
    def.RelatedTable = b[39];
    def.LinkIndex = b[40];
    def.LinkWord = DecodeFixed16(b + 41);
  } else {
    def.Name = LoadShort(b + 2, kColumnNameMax);
  }
}

void ColDefNewTo1(const TColumnDefinition& def, TColumnDefinition1& old) {
  Check(def.DataType < 15, "Invalid data type for level 2 table");
  uint8_t* b = old.Bytes.data();
  old.Bytes.fill(0);
  b[0] = def.FormX;
  b[1] = def.FormLine;
  if (IsLinkType(def.DataType)) {
    StoreShort(b + 2, def.Name, kLinkColumnNameMax1);
    b[38] = def.LinkTable;
    b[39] = def.RelatedTable;
    b[40] = def.LinkIndex;
    EncodeFixed16(b + 41, def.LinkWord);
  } else {
    StoreShort(b + 2, def.Name, kColumnNameMax);
  }
  b[43] = static_cast<uint8_t>(def.Size);
  b[44] = static_cast<uint8_t>(def.Width);
  // Flags go to the high nibble; any flag bits 4..7 are shifted out of the byte.
  b[45] = static_cast<uint8_t>((def.ColumnFlags << 4) | def.DataType);
}

bool HasUndefFlag(const TColumnDefinition& def) {
  // Every condition must hold: numeric value class, the flag bit set, and neither the
  // auto-increment nor the link type.
  return def.DataType < A_Norm.size() && A_Norm[def.DataType] == 3 &&
         (def.ColumnFlags & kFlagByType) != 0 && def.DataType != kColAutoInc &&
         def.DataType != kColLink;
}

bool HasUndefFlag(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  return HasUndefFlag(ColumnAt(colDefs, colNo));
}

bool ShowLabel(const TColumnDefinition& def) {
  return !def.Name.empty() && (def.Width != 0 || def.DataType == kColRelation);
}

void RefuseColumnNumber() { throw EAssertionFailed("Column number out of range"); }

// Example: columns of Size 4/Width 10, Size 9/Width 0 and Size 20/Width 20 give 5 + 0 + 21 = 26
// bytes.
uint32_t RecordLayoutSize(std::span<const TColumnDefinition> colDefs) {
  uint32_t size = 0;
  for (const TColumnDefinition& def : colDefs)
    if (def.Width != 0) size += static_cast<uint32_t>(def.Size) + 1;
  return size;
}

void CopyRecTemp(uint16_t colNo, const uint8_t* rec, uint8_t* temp, bool& isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  if (def.Width == 0) return;
  CopyFieldTemp(rec + ColumnOffset(colDefs, colNo), def, temp, isNull, level);
}

void CopyFieldTemp(const uint8_t* field, const TColumnDefinition& def, uint8_t* temp,
                   bool& isNull, int16_t level) {
  if (def.Width == 0) return;
  uint32_t len = ValueLength(def);
  // A non-nullable column of Size 255 needs all 256 bytes; anything larger would overrun the value
  // buffer.
  Check(len <= kValueBufferSize, "Column too large for a value buffer");
  if (level < 2 && def.DataType == kColFloat) {
    uint8_t real[6] = {};
    // Copies at most six bytes of the stored real; a shorter field leaves the rest of `real` zero.
    std::memcpy(real, field, len < 6 ? len : 6);
    EncodeDouble(temp, Real48ToDouble(real));
  } else {
    std::memcpy(temp, field, len);
  }
  // The string is converted in place through its length byte and written back over the same
  // positions.
  if (level < 2 && def.DataType == kColString) {
    std::string s(reinterpret_cast<const char*>(temp + 1), temp[0]);
    ConvertToAnsiL(s);
    std::memcpy(temp + 1, s.data(), s.size());
  }
  // The null byte follows the value bytes, at field[len]; non-nullable columns always report
  // not-null.
  isNull = HasUndefFlag(def) && field[len] == 0;
}

void CopyTempRec(uint16_t colNo, uint8_t* rec, const uint8_t* temp, bool isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  if (def.Width == 0) return;
  uint32_t offset = ColumnOffset(colDefs, colNo);
  uint32_t len = ValueLength(def);
  Check(len <= kValueBufferSize, "Column too large for a value buffer");
  uint8_t* field = rec + offset;
  if (level < 2 && def.DataType == kColFloat) {
    uint8_t real[6];
    DoubleToReal48(DecodeDouble(temp), real);
    std::memcpy(field, real, len < 6 ? len : 6);
  } else {
    std::memcpy(field, temp, len);
  }
  if (level < 2 && def.DataType == kColString && len > 0) {
    // Only the characters inside the field: a length byte above the column's
    // Size must not carry the conversion past it.
    uint32_t n = field[0] < len - 1 ? field[0] : len - 1;
    std::string s(reinterpret_cast<const char*>(field + 1), n);
    ConvertToOemL(s);
    std::memcpy(field + 1, s.data(), s.size());
  }
  if (HasUndefFlag(def)) {
    // A null field keeps no value bytes: records that hold the same nulls
    // compare equal byte for byte, whatever the writer had in its buffer.
    if (isNull) std::memset(field, 0, len);
    field[len] = isNull ? 0 : 1;
  }
}

uint16_t GetData(uint16_t colNo, const uint8_t* rec, std::span<const TColumnDefinition> colDefs,
                 uint8_t* dest, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  // Pre-zeroed because CopyRecTemp writes nothing for a column with Width 0; such a memo column
  // then reads as block number 0.
  if (def.DataType == kColMemo) std::memset(dest, 0, 4);
  bool isNull = false;
  CopyRecTemp(colNo, rec, dest, isNull, colDefs, level);
  // Cleared before the switch so that text, memo and blob reads report a non-nullable, non-null
  // value.
  UnDef = false;
  CheckUnDef = false;
  switch (def.DataType) {
    case kColChar:
      // A stored byte 'x' becomes the short string {1, 'x'}; a stored 0 stays the empty string.
      if (dest[0] != 0) {
        dest[1] = dest[0];
        dest[0] = 1;
      }
      return 1;
    case kColString:
    case kColMemo:
    case kColBlob:
      // For these types the type code itself is the result.
      return def.DataType;
    default:
      break;
  }
  CheckUnDef = HasUndefFlag(def);
  // ValueNumber then turns the raw bytes now in dest into a double, overwriting them in place.
  UnDef = CheckUnDef && isNull;
  EncodeDouble(dest, ValueNumber(dest, def.DataType));
  return 3;
}

void PutData(uint16_t colNo, uint8_t* rec, std::span<const TColumnDefinition> colDefs,
             const uint8_t* src, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  // Zeroed so bytes a short value leaves unset go into the field as 0.
  uint8_t scratch[kValueBufferSize] = {};
  switch (def.DataType) {
    case kColChar:
      // The empty string stores 0; otherwise only the first character is kept.
      scratch[0] = src[0] == 0 ? 0 : src[1];
      break;
    case kColString: {
      // With Size 10 and a source length byte of 15, 11 bytes are copied and the length byte
      // becomes 10, so the stored text is the first 10 characters.
      size_t n = def.Size + 1u < kValueBufferSize ? def.Size + 1u : kValueBufferSize;
      std::memcpy(scratch, src, n);
      if (scratch[0] > def.Size) scratch[0] = static_cast<uint8_t>(def.Size);
      break;
    }
    case kColFloat:
      EncodeDouble(scratch, ColumnFloat(DecodeDouble(src)));
      break;
    case kColDate:
      // A time stamp's own day, not the day its time rounds to.
      EncodeInt32(scratch, TageInDatum(RROUND(DayOfNumber(DecodeDouble(src)))));
      break;
    case kColBoolean:
      // Any non-zero double stores 1.
      scratch[0] = DecodeDouble(src) != 0 ? 1 : 0;
      break;
    case kColDateTime: {
      // A date-time is stored as two 32-bit values, date first, then time.
      TVdbTimeStamp ts = VdbDateTimeToVdbTimeStamp(DecodeDouble(src));
      EncodeInt32(scratch, ts.Date);
      EncodeInt32(scratch + 4, ts.Time);
      break;
    }
    case kColAutoInc:
      return;  // a record id is never written through here
    default:
      // All remaining types store a 32-bit integer made from the double by ColumnInteger.
      EncodeInt32(scratch, ColumnInteger(DecodeDouble(src)));
      break;
  }
  // UnDef is global and still holds whatever the last GetData left, so a caller writing a nullable
  // column sets it before this call.
  CopyTempRec(colNo, rec, scratch, HasUndefFlag(def) && UnDef, colDefs, level);
}

}  // namespace vdb
