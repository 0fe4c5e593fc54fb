/*
 * Implements the open-table descriptor TVdbRelation and the routines that reach an open table by
 * its number through Rel, which looks the descriptor up with TableInSlot. Columns are addressed
 * two ways: a column number counts every definition from 1, while a field number counts only the
 * columns ShowLabel admits. GetFieldIndex and VRecNr convert between the two. Values move between
 * record bytes and callers along two paths: CopyRecToString, CopyStringToRec and StoreColumnText
 * work with display text, and FieldToGeneric and GenericToField convert to and from the native,
 * integer, double, zero-terminated and short-string kinds. L_Nr finds names only in the buckets
 * InitTable fills, and reads that pass no record use the buffer AllocateRecordBuffer creates. The
 * rest finds open tables by file name, checks record counts and headers, serves enumeration and
 * range lists and keeps each table's mark list; some results are also left in the shared globals
 * StatStr and DatError.
 */
#include "engine/storage/VdbRelation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/api/VdbEng.h"
#include "engine/storage/MarkList.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbString.h"

namespace vdb {

std::string TheLanguageDriver = "*";

// The default checker accepts no description at all, so FindIndex answers -98 for every column
// list until another routine is stored in CheckIVHook.
bool RefuseIndexDescription(FNr, const std::string&, uint8_t*) { return false; }
TCheckIVHook CheckIVHook = RefuseIndexDescription;

namespace {

// Whether a and b are equal when the letters A-Z and a-z are taken without
// their case (every other byte as it is).
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  // Texts of different lengths never match, so the byte loop below can index both views with the
  // same i.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a-z are folded, by subtracting 32 to reach A-Z; bytes above 127 must match exactly, so
    // accented letters that differ in case do not compare equal here.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

constexpr const char* kAssertionFailure = "Assertion failure";

const TColumnDefinition& ColumnAt(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  // Column numbers are 1-based; Check guards the range before the definition is taken from colNo -
  // 1.
  Check(colNo >= 1 && colNo <= colDefs.size(), "Column number out of range");
  return colDefs[colNo - 1];
}

TVdbRelation& Rel(FNr fileNo) {
  // Every table-number routine below goes through Rel, so a slot without an open table is caught
  // by Check instead of being dereferenced.
  TVdbRelation* rel = TableInSlot(fileNo);
  Check(rel != nullptr, "Table is not open");
  return *rel;
}

std::string ShortAt(const uint8_t* p) {
  // A short string is a length byte followed by that many characters, so it holds at most 255
  // characters and the result never reads past p[p[0]].
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
void PutShortAt(uint8_t* p, std::string_view s) {
  // The text is clipped to kShortStringMax characters; the destination must have room for the
  // length byte plus that many bytes.
  size_t n = std::min<size_t>(s.size(), kShortStringMax);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}

uint8_t HashOf(std::string_view label) {
  // The bucket is the byte sum modulo kNameHashBuckets; for example "AB" sums to 65 + 66 = 131.
  // InitTable and L_Nr must hash the same label form, or a stored column is never found.
  unsigned sum = 0;
  for (unsigned char c : label) sum += c;
  return static_cast<uint8_t>(sum % kNameHashBuckets);
}

// The run-time library's number reading: optional sign, digits with an
// optional '.' and decimals, an optional exponent; the whole text must be
// taken. Result 0, or the 1-based position of the first character that does
// not fit (1 for the empty text); value 0 on an error.
uint16_t ValReal(const std::string& s, double& value) {
  // The value is cleared first, so every early return below leaves 0 in it as the contract says.
  value = 0.0;
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // digits counts the digits on both sides of the point, so ".5" and "5." are accepted while "",
  // "+" and "." are not. For "+", i is 1 after the sign, so the result is 2, the position just
  // past the end.
  if (digits == 0) return static_cast<uint16_t>(i + 1);
  // An exponent needs at least one digit. For "1e", e is 2 when the digit count is checked, so the
  // result is 3; for "1e+" it is 4.
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t e = i + 1;
    if (e < n && (s[e] == '+' || s[e] == '-')) ++e;
    size_t expDigits = 0;
    while (e < n && s[e] >= '0' && s[e] <= '9') ++e, ++expDigits;
    if (expDigits == 0) return static_cast<uint16_t>(e + 1);
    i = e;
  }
  // Any character left after the number is the error position; for "12x", i is 2 and the result is
  // 3.
  if (i < n) return static_cast<uint16_t>(i + 1);
  // The text is a well-formed decimal number: from_chars reads it exactly
  // as strtod does, whatever the locale; strtod settles what lies beyond
  // the double's range (overflow to infinity, underflow to zero or a
  // subnormal).
  const char* b = s.data();
  // std::from_chars takes a leading '-' but not a '+', so the plus sign is stepped over here;
  // strtod in the fallback takes both.
  if (*b == '+') ++b;
  if (std::from_chars(b, s.data() + n, value).ec != std::errc())
    value = std::strtod(s.c_str(), nullptr);
  // An overflow that strtod turns into infinity is reported as an error at position 1 with the
  // value 0, so no caller ever receives an infinite number.
  if (!std::isfinite(value)) {
    value = 0.0;
    return 1;
  }
  return 0;
}

// The run-time library's text-to-integer conversion: leading blanks, a sign
// and decimal digits, nothing after them, within 32 bits.
bool TextToInt(const std::string& s, int32_t& value) {
  // Only leading blanks are skipped; a trailing blank, a sign with no digits, or any other
  // character makes the conversion fail.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Accumulation stops once the magnitude passes 2147483648, so a long run of digits cannot
    // overflow the 64-bit sum. The bound itself is let through so that "-2147483648" converts,
    // while "2147483648" is rejected by the range test below.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// The run-time library's text-to-float conversion: blanks around the number
// are allowed, '.' is the point.
bool TextToFloat(const std::string& s, double& value) {
  // The text is trimmed of blanks at both ends before ValReal reads it; an empty or all-blank text
  // fails with the value 0.
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  if (b == std::string::npos) {
    value = 0.0;
    return false;
  }
  return ValReal(s.substr(b, e - b + 1), value) == 0;
}

// The raw field of a single column at `field`, as CopyRecTemp delivers it,
// as far as FieldToGeneric reads it: the value bytes, then zeros up to the
// 8 bytes of the widest number or, for a text, up to its length byte's
// count. Fields of the levels that convert their values go through
// CopyFieldTemp on a cleared buffer.
void RawField(const uint8_t* field, const TColumnDefinition& def, int16_t level, uint8_t* temp,
              bool& isNull) {
  isNull = false;
  const bool nullable = HasUndefFlag(def);
  // Size + 1 is the field's byte width, and in a nullable column that width includes the trailing
  // null byte. A level-2 float with Size 7 therefore gives len 8, and the same column made
  // nullable would keep 7 value bytes with its null byte at field[7].
  const uint32_t len = def.Width == 0 ? 0 : def.Size + 1u - (nullable ? 1u : 0u);
  // Levels below 2, and fields wider than the value buffer, go through CopyFieldTemp on a cleared
  // buffer instead of a plain byte copy.
  if (level < 2 || len > kValueBufferSize) {
    std::memset(temp, 0, kValueBufferSize);
    CopyFieldTemp(field, def, temp, isNull, level);
    return;
  }
  std::memcpy(temp, field, len);
  uint32_t reads = 16;
  // At least 16 bytes of the buffer are defined; for a text, everything up to its length byte's
  // count is defined as well, so bytes after the field never leak stale data into the decoded
  // value.
  if (def.DataType == kColString && len > 0) reads = std::max<uint32_t>(reads, temp[0] + 1u);
  if (reads > len) std::memset(temp + len, 0, reads - len);
  // The null byte follows the value bytes, and a 0 there marks a nullable field as holding no
  // value.
  isNull = nullable && def.Width != 0 && field[len] == 0;
}

// Writes a text result of FieldToGeneric: kind 3 zero-terminated, kind 4 and
// kind 0 as a short string; cut to destSize - 1 characters.
void PutText(void* dest, int32_t destSize, uint16_t kind, std::string_view text) {
  // At least one byte is needed for the terminator or the length byte.
  Check(destSize >= 1, kAssertionFailure);
  // The text is cut so it fits with its terminator or length byte. With destSize 4, "hello" is
  // stored as "hel"; as a short string it is additionally capped at kShortStringMax.
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(destSize - 1));
  uint8_t* d = static_cast<uint8_t*>(dest);
  if (kind == kKindText) {
    std::memcpy(d, text.data(), n);
    d[n] = 0;
  } else {
    n = std::min<size_t>(n, kShortStringMax);
    d[0] = static_cast<uint8_t>(n);
    std::memcpy(d + 1, text.data(), n);
  }
}

void PutBytes(void* dest, int32_t destSize, const void* src, size_t n) {
  // The destination must have room for all n bytes; PutInt writes 4 bytes and PutDbl 8.
  Check(destSize >= 0 && static_cast<size_t>(destSize) >= n, kAssertionFailure);
  std::memcpy(dest, src, n);
}
void PutInt(void* dest, int32_t destSize, int32_t v) { PutBytes(dest, destSize, &v, sizeof v); }
void PutDbl(void* dest, int32_t destSize, double v) { PutBytes(dest, destSize, &v, sizeof v); }

// The source text of GenericToField: kind 3 zero-terminated, kind 4 (and a
// string's kind 0) a short string.
// The text a caller hands in, where it lies: zero-terminated (kKindText) or
// a short string (length byte first).
std::string_view SourceView(const void* src, uint16_t kind) {
  const char* p = static_cast<const char*>(src);
  // A zero-terminated source is read up to its first 0 byte; a short string is read by its length
  // byte, so it may hold zero bytes.
  if (kind == kKindText) return std::string_view(p);
  return std::string_view(p + 1, static_cast<uint8_t>(p[0]));
}

std::string SourceText(const void* src, uint16_t kind) { return std::string(SourceView(src, kind)); }

// Type and kind pairs that have no conversion end here, raising EAssertionFailed with the generic
// assertion text.
void TextNo() { throw EAssertionFailed(kAssertionFailure); }

// Codes 14, 15 and everything above 17 belong to no column; FieldToGeneric and GenericToField
// refuse them before reading any field.
bool IsNoColumnType(uint8_t type) { return type == 14 || type == 15 || type > 17; }

void RecToString(const TVdbRelation& rel, uint16_t colNo, const uint8_t* rec, std::string& s,
                 std::span<const TColumnDefinition> colDefs);

}  // namespace

// ---------------------------------------------------------------------------
// The descriptor.

std::unique_ptr<TVdbRelation> TVdbRelation::CreateCopy(const TVdbRelation& source,
                                                       int16_t newLevel) {
  auto copy = std::make_unique<TVdbRelation>();
  // Assigning through the TVdbRelationFields base copies the plain descriptor fields. The mark
  // list and the two range bounds are members outside that base and are copied one by one below.
  static_cast<TVdbRelationFields&>(*copy) = static_cast<const TVdbRelationFields&>(source);
  copy->Level = newLevel;
  CopyMarkList(source.Marks, copy->Marks);
  if (source.RangeLow) copy->RangeLow = std::make_unique<Index>(*source.RangeLow);
  if (source.RangeHigh) copy->RangeHigh = std::make_unique<Index>(*source.RangeHigh);
  const bool fromOne = source.Level == 1;
  const bool toOne = newLevel == 1;
  // Only a copy that crosses level 1 changes the layout: a level-1 float has Size 5 (6 bytes),
  // every other level Size 7 (8 bytes), as GetColumnSize gives. Each float column moves RecordSize
  // by 2, so a table with three float columns copied from level 2 to level 1 shrinks by 6 bytes.
  if (fromOne != toOne) {
    for (TColumnDefinition& c : copy->Columns) {
      if (c.DataType != kColFloat) continue;
      if (toOne) {
        c.Size = 5;
        copy->RecordSize = static_cast<uint16_t>(copy->RecordSize - 2);
      } else {
        c.Size = 7;
        copy->RecordSize = static_cast<uint16_t>(copy->RecordSize + 2);
      }
    }
  }
  return copy;
}

std::string TVdbRelation::CalcRelTableName(const std::string& name) const {
  // Below level 2, only the first 8 characters of the name are kept: "customerdata" becomes
  // "customer" plus ".rel", and the whole result then passes through ToUpperL.
  std::string result = Level < 2 ? name.substr(0, 8) : name;
  result += ".rel";
  ToUpperL(result);
  return result;
}

uint16_t TVdbRelation::GetFieldIndex(int32_t fieldNo) const {
  // Field numbers count only the columns ShowLabel admits. With column 1 shown, column 2 not shown
  // and column 3 shown, field 2 is column 3. A field number below 1, or beyond the shown columns,
  // gives 0.
  if (fieldNo < 1) return 0;
  int32_t seen = 0;
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (ShowLabel(Columns[i]) && ++seen == fieldNo) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

const TColumnDefinition& TVdbRelation::FieldColumn(int32_t fieldNo) const {
  uint16_t colNo = GetFieldIndex(fieldNo);
  // A field number that maps to no column is caught by Check; GetFieldPos makes the same test.
  Check(colNo != 0, "Invalid field number");
  return Columns[colNo - 1];
}

void TVdbRelation::GetColumnDefinition(int32_t fieldNo, TColumnDefinition& colDef) const {
  colDef = FieldColumn(fieldNo);
}

uint16_t TVdbRelation::GetDataType(int32_t fieldNo) const {
  uint8_t type = FieldColumn(fieldNo).DataType;
  // A char column is reported as a string column here, and ColumnDefToFieldSpec does the same.
  return type == kColChar ? kColString : type;
}

std::string TVdbRelation::GetFieldName(int32_t fieldNo) const {
  return LabString(FieldColumn(fieldNo).Name);
}

uint16_t TVdbRelation::GetFieldSize(int32_t fieldNo) const {
  // The field's byte width in the record, Size + 1; for a nullable column this includes its null
  // byte.
  return static_cast<uint16_t>(FieldColumn(fieldNo).Size + 1);
}

uint32_t TVdbRelation::GetFieldPos(int32_t fieldNo) const {
  uint16_t colNo = GetFieldIndex(fieldNo);
  Check(colNo != 0, "Invalid field number");
  return ColumnOffset(Columns, colNo);
}

FNr TVdbRelation::GetRltnHdl() const {
  // The descriptor's table number is found by a linear search of DF. A descriptor that sits in no
  // slot, such as a CreateCopy result not yet placed there, gives 0.
  for (FNr i = 1; i <= kMaxTables; ++i)
    if (DF[i] == this) return i;
  return 0;
}

const SelRec* TVdbRelation::GetSelectionList(uint16_t colNo) const {
  for (const SelRec& sel : EnumList)
    if (sel.ColNo == colNo) return &sel;
  return nullptr;
}

std::string TVdbRelation::GetEnumString(int32_t fieldNo, int32_t value) const {
  const SelRec* sel = GetSelectionList(GetFieldIndex(fieldNo));
  Check(sel != nullptr, "Column has no value list");
  // Enumeration values are 1-based indexes into the list; 0, or a number beyond the list, gives
  // the empty text.
  if (value < 1 || value > sel->Count()) return std::string();
  return SelektDisplayText(sel->Values[value - 1]);
}

int32_t TVdbRelation::GetEnumValue(int32_t fieldNo, const std::string& text) const {
  const SelRec* sel = GetSelectionList(GetFieldIndex(fieldNo));
  Check(sel != nullptr, "Column has no value list");
  // The match against display texts is exact and case-sensitive; an empty text, or one no value
  // has, gives 0, the number for no value.
  if (text.empty()) return 0;
  for (uint16_t i = 0; i < sel->Count(); ++i)
    if (SelektDisplayText(sel->Values[i]) == text) return i + 1;
  return 0;
}

void TVdbRelation::GetFieldSpec(int32_t fieldNo, TFieldSpec& spec) const {
  const uint16_t colNo = GetFieldIndex(fieldNo);
  Check(colNo != 0, "Invalid field number");
  const TColumnDefinition& def = Columns[colNo - 1];
  // The common fields are filled first; each branch below only adds what its column type needs.
  ColumnDefToFieldSpec(def, spec);
  auto setText = [](char* field, size_t cap, const std::string& text) {
    size_t n = std::min(text.size(), cap - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
  };

  if (def.DataType == kColEnum) {
    std::string joined;
    if (const SelRec* sel = GetSelectionList(colNo)) {
      for (uint16_t i = 0; i < sel->Count(); ++i) {
        std::string text = SelektDisplayText(sel->Values[i]);
        // Blanks are removed from each display text, and the texts are joined with commas; setText
        // then cuts the joined list to the capacity of Specification.
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        if (i > 0) joined += ',';
        joined += text;
      }
    }
    setText(spec.Specification, sizeof spec.Specification, joined);
  } else if (def.DataType == kColAutoInc) {
    // For a record-id column, kFlagByType is set only when the index in slot 1 exists, is open and
    // is unique.
    spec.Size = 1;
    // The record-id index's description (the indication), as the index
    // routines write it; empty when that index cannot be opened.
    if (const FNr t = GetRltnHdl(); t != 0)
      setText(spec.Specification, sizeof spec.Specification, IndDefStr(t, 1, false, false));
    const IndexDescriptor* idIndex = Indexes[1];
    if (idIndex != nullptr && idIndex->Open && idIndex->Unique) spec.ColumnFlags |= kFlagByType;
  } else if (def.DataType == kColRelation) {
    setText(spec.Specification, sizeof spec.Specification, CalcRelTableName(LabString(def.Name)));
  }

  // The loop does not stop at the first match, so the last formula entry for the column is the one
  // used.
  if (def.ColumnFlags & kFlagFormula) {
    for (const ForRec& f : FormulaList)
      if (f.ColNo == colNo) setText(spec.Expression, sizeof spec.Expression, f.Text);
  }
  if (def.ColumnFlags & kFlagRange) {
    double low = 0, high = 0;
    // Here too the last range entry for the column wins, whereas GetRange takes the first.
    for (const BereichsRec& r : RangeList)
      if (r.ColNo == colNo) low = r.Low, high = r.High;
    // Each bound is formatted as the column shows it: stored into a scratch
    // record and read back as text.
    std::vector<uint8_t> scratch(std::max<uint32_t>(RecordSize, RecordLayoutSize(Columns)), 0);
    auto boundText = [&](double bound) {
      uint8_t value[kValueBufferSize] = {};
      EncodeDouble(value, bound);
      // UnDef is cleared only while the bound is stored and is restored afterwards, so the
      // caller's setting of the flag survives the call.
      const bool saved = UnDef;
      UnDef = false;
      PutData(colNo, scratch.data(), Columns, value, Level);
      UnDef = saved;
      std::string text;
      RecToString(*this, colNo, scratch.data(), text, Columns);
      // Each bound is cut to 15 characters, and the two are joined by CR LF. For bounds shown as
      // "1.50" and "99.00", Expression becomes "1.50\r\n99.00", with the whole text capped at 32
      // characters.
      return text.substr(0, 15);
    };
    std::string text = boundText(low) + "\r\n" + boundText(high);
    setText(spec.Expression, sizeof spec.Expression, text.substr(0, 32));
  }
}

bool TVdbRelation::ReadField(const uint8_t* field, int32_t fieldNo, uint16_t kind, void* dest,
                             int32_t destSize, int32_t& present) const {
  // Resolves the field number to its column definition and passes both on, since the enumeration
  // path needs the number.
  return ReadField(field, FieldColumn(fieldNo), fieldNo, kind, dest, destSize, present);
}

bool TVdbRelation::ReadField(const uint8_t* field, const TColumnDefinition& def, int32_t fieldNo,
                             uint16_t kind, void* dest, int32_t destSize,
                             int32_t& present) const {
  // An enumeration read as text turns the stored byte into its display text. present is 1 here
  // without the null byte being consulted.
  if (def.DataType == kColEnum && (kind == kKindText || kind == kKindShortString)) {
    PutText(dest, destSize, kind, GetEnumString(fieldNo, field[0]));
    present = 1;
    return true;
  }
  bool isNull = false;
  bool ok = FieldToGeneric(field, def, Level, dest, destSize, isNull, kind);
  // present becomes 0 whenever FieldToGeneric reports no value, which includes a null byte, an
  // empty string, the date 0 or a memo link of 0.
  present = isNull ? 0 : 1;
  return ok;
}

bool TVdbRelation::WriteField(uint8_t* field, int32_t fieldNo, uint16_t kind, const void* value,
                              bool isNull) const {
  return WriteField(field, FieldColumn(fieldNo), fieldNo, kind, value, isNull);
}

bool TVdbRelation::WriteField(uint8_t* field, const TColumnDefinition& def, int32_t fieldNo,
                              uint16_t kind, const void* value, bool isNull) const {
  if (def.DataType == kColEnum && (kind == kKindText || kind == kKindShortString)) {
    // The text names the value's number; it is stored like any other value
    // so that a nullable column's null byte follows isNull.
    const uint8_t number = static_cast<uint8_t>(GetEnumValue(fieldNo, SourceText(value, kind)));
    // A text that names no value stores the number 0.
    return GenericToField(&number, isNull, kKindNative, field, def, Level);
  }
  return GenericToField(value, isNull, kind, field, def, Level);
}

bool TVdbRelation::GetRecordField(const uint8_t* rec, int32_t fieldNo, uint16_t kind, void* dest,
                                  int32_t destSize, int32_t& present) const {
  // When no record is given, the table's own RecordBuffer is used, so AllocateRecordBuffer must
  // have run first.
  const uint8_t* base = rec != nullptr ? rec : RecordBuffer;
  Check(base != nullptr, "No record buffer");
  return ReadField(base + GetFieldPos(fieldNo), fieldNo, kind, dest, destSize, present);
}

bool TVdbRelation::SetRecordField(uint8_t* rec, int32_t fieldNo, uint16_t kind, const void* value,
                                  bool isNull) {
  uint8_t* base = rec != nullptr ? rec : RecordBuffer;
  Check(base != nullptr, "No record buffer");
  return WriteField(base + GetFieldPos(fieldNo), fieldNo, kind, value, isNull);
}

int16_t TVdbRelation::GetIndexNo(const std::string& indexName) const {
  auto sameText = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]);
      unsigned char y = static_cast<unsigned char>(b[i]);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
      if (x != y) return false;
    }
    return true;
  };
  // The scan starts at slot 1 when the table has a record id and otherwise at 0. It stops at
  // LastIndex or the last slot; a name matched without regard to a-z case gives its slot, and none
  // gives -1.
  for (int i = HasAutoInc ? 1 : 0; i <= LastIndex && i < kMaxIndexes; ++i) {
    const IndexDescriptor* ind = Indexes[i];
    if (ind != nullptr && sameText(ind->FileName, indexName)) return static_cast<int16_t>(i);
  }
  return -1;
}

// (index definitions) The description is read by the language's checker.
int16_t TVdbRelation::FindIndex(const std::string& columnList) const {
  const FNr t = GetRltnHdl();
  IndexDefinition want{};
  // A descriptor in no slot, or a column list the checker refuses, leaves the list in Missed and
  // gives -98.
  if (t == 0 || !CheckIVHook(t, columnList, want.data())) {
    Missed = columnList;
    return -98;
  }
  for (int i = HasAutoInc ? 1 : 0; i <= LastIndex && i < kMaxIndexes; ++i) {
    // Only slots that exist and that CheckIndexOpen accepts are compared.
    if (Indexes[i] == nullptr || !CheckIndexOpen(t, static_cast<uint8_t>(i), false)) continue;
    const uint8_t* have = Indexes[i]->Def();
    bool same = true;
    // Key parts are compared in order with bit 15 masked off, and the comparison stops after the
    // wanted list's 0 terminator. Wanted (3, 5, 0) matches an index with (3 | 0x8000, 5, 0), but
    // not one with (3, 5, 7), so both lists must have the same length.
    for (int k = 1; k <= kKeyParts && same; ++k) {
      const int16_t a = PartColumn(want.data(), k);
      const int16_t b = PartColumn(have, k);
      // A computed part matches only another computed part with an equal formula under
      // GleicheFormel, and it ends the comparison.
      if (a == kPartComputed || b == kPartComputed) {
        same = a == b && GleicheFormel(t, ComputedKeyText(want.data()), ComputedKeyText(have));
        break;
      }
      same = (static_cast<uint16_t>(a) & 0x7FFF) == (static_cast<uint16_t>(b) & 0x7FFF);
      if (a == 0) break;
    }
    if (same) return static_cast<int16_t>(i);
  }
  // When no slot matches, the result is 0, the same number slot 0 would give.
  return 0;
}
// (end of index definitions)

// ---------------------------------------------------------------------------
// The open tables.

void InitTable(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  // The name buckets are rebuilt from scratch; L_Nr finds only what this loop stores.
  for (auto& bucket : rel.NameHash) bucket.clear();
  for (size_t i = 0; i < rel.Columns.size(); ++i) {
    TColumnDefinition& def = rel.Columns[i];
    // Columns with width 0 are left out, except relation columns, so L_Nr cannot find such columns
    // by name.
    if (def.Width == 0 && def.DataType != kColRelation) continue;
    std::string name = def.Name.substr(0, kColumnNameMax);
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string label = LabString(name);
    // The label is written back over the start of the stored name, with blanks already turned into
    // '_', and the column number goes into the bucket of that label's hash.
    def.Name.replace(0, label.size(), label);
    rel.NameHash[HashOf(label)].push_back(static_cast<uint16_t>(i + 1));
  }
}

void ExitTable(FNr fileNo) {
  for (auto& bucket : Rel(fileNo).NameHash) {
    // shrink_to_fit after clear releases the buckets' memory, not just their contents.
    bucket.clear();
    bucket.shrink_to_fit();
  }
}

// Swapping with an empty vector frees the storage as well as the elements; the next two routines
// do the same.
void ForgetSelektList(std::vector<SelRec>& list) { std::vector<SelRec>().swap(list); }
void ForgetFormelList(std::vector<ForRec>& list) { std::vector<ForRec>().swap(list); }
void ForgetBereichsListe(std::vector<BereichsRec>& list) { std::vector<BereichsRec>().swap(list); }

int32_t GetFilePosRecordCount(FNr fileNo) {
  const int16_t level = Rel(fileNo).Level;
  // Only levels 1 to 3 have a known header position; DatRecordCountPos supplies the offset.
  Check(level >= 1 && level <= 3, "Unknown table level in GetFilePosRecordCount");
  return static_cast<int32_t>(DatRecordCountPos(level));
}

// The index names follow 8 bytes after the record count in the header.
int32_t GetFilePosIndexNames(FNr fileNo) { return GetFilePosRecordCount(fileNo) + 8; }

bool TakeRecordCount(FNr t, int32_t count) {
  TVdbRelation& rel = Rel(t);
  // An unchanged count is always accepted.
  if (count == rel.RecordCount) return true;
  // A negative count is accepted only if the current one is negative too. A count of 0 or more is
  // accepted when the file's size cannot be read at all.
  bool fits = count < 0 ? rel.RecordCount < 0 : true;
  int64_t size = 0;
  // The records must fit in the file. With HeaderSize 512, RecordSize 100 and a 1012-byte file, 5
  // records fit (1012 bytes) but 6 would need 1112 and are refused.
  if (count >= 0 && rel.DataFile != nullptr && SizeOfFile(*rel.DataFile, size).Ok())
    fits = static_cast<int64_t>(rel.HeaderSize) + static_cast<int64_t>(count) * rel.RecordSize <=
           size;
  if (fits) {
    rel.RecordCount = count;
    return true;
  }
  // Without a lock another station may be between the two writes of a
  // deletion (the file cut, the count not yet written); a table no other
  // process opens may have a count of this process's own not yet flushed.
  const TVdbRelation& base = Rel(NetBaseTable(t));
  // Error 117 is recorded only for a shared table whose base table holds read or write locks;
  // otherwise the refusal is silent and the count stays.
  if (rel.Shared && base.ReadLocks + base.WriteLocks > 0) SetLastError(117, rel.FileName);
  return false;
}

bool MapDataHead(TVdbRelation& rel) {
  // Once mapping has failed, HeadUnmapped stops later calls from trying again.
  if (rel.HeadUnmapped || rel.DataFile == nullptr) return false;
  // The header of a table no other process opens (which none can cut or
  // replace meanwhile) is also written through the mapping.
  if (!rel.Shared && (rel.FileMode & 2) != 0 && MapWritableHead(*rel.DataFile, rel.HeaderSize).Ok())
    return true;
  // A failed writable mapping falls through to the read mapping, and only that one's failure sets
  // HeadUnmapped.
  if (!MapHead(*rel.DataFile, rel.HeaderSize).Ok()) {
    rel.HeadUnmapped = true;
    return false;
  }
  return true;
}

uint8_t FileNumber(const std::string& name) {
  // The file name without directory and trailing blanks, in capitals, with
  // its extension, or with each table extension in turn when it has none.
  // One string is built per lookup: statements and conditions look up every
  // table name they hold.
  std::string_view path(name);
  while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
  // Only '/' separates directories. For "/data/cust.dat  ", the trailing blanks go, the file part
  // is "cust.dat", and the base "cust" passes through ToUpperL before the extension is added.
  const size_t slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find('.');
  // The base name is cut to kShortStringMax characters; the extension, dot included, is cut to
  // kFSplitExtMax.
  std::string candidate(file.substr(0, std::min<size_t>(dot, kShortStringMax)));
  ToUpperL(candidate);
  auto find = [&candidate]() -> uint8_t {
    // Only slots 1 to FilesOffen, and never past kMaxTables, are searched; the first open table
    // whose file name matches wins.
    for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      const TVdbRelation* rel = OpenTable(t);
      if (rel == nullptr) continue;
      // A name that equals the candidate but for the case of plain letters
      // is equal in the collation too, which is then not run.
      if (SameAsciiNoCase(rel->FileName, candidate) || StrCmpIAnsi(rel->FileName, candidate) == 0)
        return t;
    }
    return 0;
  };
  if (dot != std::string_view::npos) {
    std::string ext(file.substr(dot, kFSplitExtMax));
    ToUpperL(ext);
    candidate += ext;
    return find();
  }
  // A name given without an extension is tried first with DatExt and then with RelExt, and the
  // base is restored between the two tries.
  const size_t baseSize = candidate.size();
  candidate += DatExt;
  if (const uint8_t t = find(); t != 0) return t;
  candidate.resize(baseSize);
  candidate += RelExt;
  return find();
}

int32_t OpenTableRecordSize(const std::string& name) {
  // Only the low 7 bits of the lookup's result are used as the table number; a name no open table
  // has gives a record size of 0.
  const FNr t = FileNumber(name) & 127;
  const TVdbRelation* rel = OpenTable(t);
  return rel != nullptr ? rel->RecordSize : 0;
}

TableSet AllFiles(TableSet tables) {
  // The given tables always stay in the result; the loop adds the tables reached through
  // LinkParent.
  TableSet result = tables;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    if (!InSet(tables, static_cast<int8_t>(t))) continue;
    // A chain visits each table at most once; a damaged chain that loops
    // ends there.
    FNr cur = t;
    // A table is added only while its own LinkParent is nonzero. Starting from a, with a's parent
    // b, b's parent c and c's parent 0, a and b are added but c is not. A parent number above
    // kMaxTables stops the walk after adding the current table.
    for (int steps = 0; steps < kMaxTables && cur != 0 && DF[cur] != nullptr; ++steps) {
      FNr parent = DF[cur]->LinkParent;
      if (parent == 0) break;
      Include(result, static_cast<int8_t>(cur));
      if (parent > kMaxTables) break;
      cur = parent;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Record buffers and column lookup.

void AllocateRecordBuffer(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  // A buffer that already exists is kept as it is, contents included.
  if (rel.RecordBuffer != nullptr) return;
  // At least one byte is allocated, so even a zero-size record gets a pointer that is not null.
  // RecordBuffer points into recordStorage_, so any reassignment of that vector invalidates it.
  rel.recordStorage_.assign(std::max<size_t>(rel.RecordSize, 1), 0);
  rel.RecordBuffer = rel.recordStorage_.data();
}

void OldDat(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  // Frees the storage and clears the pointer together, so a later AllocateRecordBuffer builds a
  // new buffer.
  std::vector<uint8_t>().swap(rel.recordStorage_);
  rel.RecordBuffer = nullptr;
}

uint16_t L_Nr(FNr fileNo, const std::string& name) {
  TVdbRelation& rel = Rel(fileNo);
  // Only the first kColumnNameMax characters take part, matching the cut InitTable made before
  // hashing.
  const std::string_view wanted = std::string_view(name).substr(0, kColumnNameMax);
  for (uint16_t& node : rel.NameHash[HashOf(wanted)]) {
    // Entries set to 0 by an earlier lookup with DelHash, and numbers beyond the column count, are
    // skipped.
    if (node == 0 || node > rel.Columns.size()) continue;
    if (LabView(rel.Columns[node - 1].Name) != wanted) continue;
    uint16_t colNo = node;
    // With DelHash set, the found entry is zeroed, so columns that share a name are returned one
    // after another on successive calls, in column order, and then 0.
    if (DelHash) node = 0;
    return colNo;
  }
  return 0;
}

uint16_t RecNr(FNr fileNo, const std::string& name) {
  // A table number of 0 or above kMaxTables, an empty name, no open tables or an empty slot all
  // give 0.
  if (fileNo == 0 || name.empty() || FilesOffen == 0 || fileNo > kMaxTables ||
      DF[fileNo] == nullptr)
    return 0;
  // A text that starts with a digit and that LiesWord reads to the end is a field number: "3"
  // means the third shown column, while "3A" is looked up as a name.
  if (Digit(name[0])) {
    uint16_t pos = 1;
    uint16_t n = 0;
    LiesWord(name, pos, n);
    if (pos > name.size()) return RRecNr(fileNo, n);
  }
  return L_Nr(fileNo, LabString(name));
}

uint16_t RRecNr(FNr fileNo, int32_t n) { return Rel(fileNo).GetFieldIndex(n); }

uint16_t VRecNr(FNr fileNo, uint16_t colNo) {
  const TVdbRelation& rel = Rel(fileNo);
  uint16_t count = 0;
  // The inverse of GetFieldIndex: the number of shown columns among the first colNo. With columns
  // 1 and 3 shown and 2 not shown, column 3 is field 2; for a column that is not shown, the result
  // counts the shown columns before it.
  for (size_t i = 0; i < rel.Columns.size() && i < colNo; ++i)
    if (ShowLabel(rel.Columns[i])) ++count;
  return count;
}

std::string LabelString(FNr fileNo, uint16_t colNo, bool raw) {
  const TColumnDefinition& def = ColumnAt(Rel(fileNo).Columns, colNo);
  // In raw mode, a link column returns its stored name untouched; every other case returns the
  // label. The result is also left in StatStr.
  StatStr = (raw && def.DataType == kColLink) ? def.Name : LabString(def.Name);
  return StatStr;
}

std::string FieldType(FNr fileNo, uint16_t colNo, int16_t width) {
  const TColumnDefinition& def = ColumnAt(Rel(fileNo).Columns, colNo);
  static const char kLetters[] = "CSIFBJDMANLPRZ";
  std::string text;
  // Codes 0 to 13 each have one letter in kLetters; the long integer and the time stamp have their
  // own letters, and any other code gives '?'.
  if (def.DataType <= 13) {
    text = kLetters[def.DataType];
  } else if (def.DataType == kColLongInt) {
    text = "G";
  } else if (def.DataType == kColDateTime) {
    text = "T";
  } else {
    text = "?";
  }
  if (def.DataType == kColString) {
    char size[8];
    // A string column adds its Size right-aligned in three places, so Size 30 gives " 30" after
    // the letter.
    std::snprintf(size, sizeof size, "%3u", static_cast<unsigned>(def.Size));
    text += size;
  }
  // A width above 255 is capped at 255 before FormLinks is applied.
  if (width > 0) FormLinks(text, static_cast<uint8_t>(std::min<int16_t>(width, 255)), ' ');
  StatStr = text;
  return text;
}

uint16_t GetColumnSize(uint8_t dataType, int16_t level) {
  // The number of value bytes a column type takes in a record, without any null byte. Strings and
  // relations give 0 because their width comes from the definition; a float takes 6 bytes below
  // level 2 and 8 otherwise.
  switch (dataType) {
    case kColChar:
    case kColByte:
    case kColBoolean:
    case kColEnum:
      return 1;
    case kColString:
    case kColRelation:
      return 0;
    case kColSmallInt:
    case kColTime:
      return 2;
    case kColFloat:
      return level < 2 ? 6 : 8;
    case kColDate:
    case kColMemo:
    case kColAutoInc:
    case kColLink:
    case kColBlob:
    case kColLongInt:
      return 4;
    case kColDateTime:
      return 8;
    default:
      throw EAssertionFailed("Unknown data type in GetColumnSize.");
  }
}

// ---------------------------------------------------------------------------
// Enumerations and ranges.

std::string SelektDisplayText(const std::string& stored) {
  std::string text;
  for (char c : stored) {
    // '^' is dropped, blanks become '_' and trailing '_' are trimmed. "Red ^Car  " becomes
    // "Red_Car__" and then "Red_Car".
    if (c == '^') continue;
    text += c == ' ' ? '_' : c;
  }
  while (!text.empty() && text.back() == '_') text.pop_back();
  return text;
}

const SelRec* SelPtr(FNr fileNo, uint16_t colNo) { return Rel(fileNo).GetSelectionList(colNo); }

void SelektNrToString(uint16_t colNo, int32_t value, FNr fileNo, std::string& s) {
  s.clear();
  const SelRec* sel = SelPtr(fileNo, colNo);
  // Unlike the descriptor's GetEnumString, a column without a value list is not an error here; it
  // just gives the empty text.
  if (sel == nullptr || value < 1 || value > sel->Count()) return;
  s = SelektDisplayText(sel->Values[value - 1]);
}

int32_t StringToSelektNr(uint16_t colNo, FNr fileNo, const std::string& s) {
  const SelRec* sel = SelPtr(fileNo, colNo);
  // A missing list or an empty text gives 0; otherwise the first exact match of a display text
  // gives its 1-based number.
  if (sel == nullptr || s.empty()) return 0;
  for (uint16_t i = 0; i < sel->Count(); ++i)
    if (SelektDisplayText(sel->Values[i]) == s) return i + 1;
  return 0;
}

void GetRange(FNr fileNo, uint16_t colNo, double& low, double& high) {
  low = 0.0;
  high = 0.0;
  // The first entry for the column is used; a column without one gets 0 for both bounds.
  for (const BereichsRec& r : Rel(fileNo).RangeList) {
    if (r.ColNo == colNo) {
      low = r.Low;
      high = r.High;
      return;
    }
  }
}

void ClrFilter(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  // Both bounds are dropped together, so the table has no range filter afterwards.
  rel.RangeLow.reset();
  rel.RangeHigh.reset();
}

void DatHeaderToAnsi(TVdbRelation& rel) {
  // Column names, enumeration values and formula texts are converted in place; DatHeaderToOem
  // converts the same three lists the other way.
  for (TColumnDefinition& c : rel.Columns) ConvertToAnsiL(c.Name);
  for (SelRec& sel : rel.EnumList)
    for (std::string& v : sel.Values) ConvertToAnsiL(v);
  for (ForRec& f : rel.FormulaList) ConvertToAnsiL(f.Text);
}

void DatHeaderToOem(TVdbRelation& rel) {
  for (TColumnDefinition& c : rel.Columns) ConvertToOemL(c.Name);
  for (SelRec& sel : rel.EnumList)
    for (std::string& v : sel.Values) ConvertToOemL(v);
  for (ForRec& f : rel.FormulaList) ConvertToOemL(f.Text);
}

void ColumnDefToFieldSpec(const TColumnDefinition& colDef, TFieldSpec& spec) {
  auto setText = [](char* field, size_t cap, const std::string& text) {
    size_t n = std::min(text.size(), cap - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
  };
  setText(spec.Name, sizeof spec.Name, LabString(colDef.Name));
  spec.ColumnFlags = colDef.ColumnFlags;
  // Expression always starts empty; Specification holds the extracted name only for link columns.
  spec.Expression[0] = '\0';
  setText(spec.Specification, sizeof spec.Specification,
          colDef.DataType == kColLink ? NameExtrakt(colDef.Name) : std::string());
  spec.DataType = colDef.DataType == kColChar ? kColString : colDef.DataType;
  if (colDef.DataType == kColString) {
    spec.Size = colDef.Size;
  } else if (colDef.DataType == kColChar) {
    spec.Size = 1;
  } else if (colDef.DataType == kColFloat) {
    // A float reports the low 4 bits of Width as its size, the same digit count RecToString uses
    // for its decimals. Types without a branch keep whatever Size the spec already held.
    spec.Size = colDef.Width & 0x0F;
  }
}

// ---------------------------------------------------------------------------
// Text and typed values.

namespace {

// CopyRecToString for the descriptor rel (its level and enumeration lists).
void RecToString(const TVdbRelation& rel, uint16_t colNo, const uint8_t* rec, std::string& s,
                 std::span<const TColumnDefinition> colDefs) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  const int16_t level = rel.Level;
  // The value buffer starts zeroed, so bytes CopyRecTemp does not write decode as 0.
  uint8_t temp[kValueBufferSize] = {};
  bool isNull = false;
  CopyRecTemp(colNo, rec, temp, isNull, colDefs, level);
  switch (def.DataType) {
    case kColChar:
      s.assign(1, static_cast<char>(temp[0]));
      break;
    case kColString:
      s = ShortAt(temp);
      break;
    case kColSmallInt:
      s = std::to_string(DecodeInt16(temp));
      break;
    case kColByte:
      s = std::to_string(temp[0]);
      break;
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      s = std::to_string(DecodeInt32(temp));
      break;
    case kColFloat: {
      const int d = def.Width & 0x0F;
      // A float with decimal setting 1 is printed with 9 decimals and then trimmed: 2.5 gives
      // "2.500000000", then "2.5"; 3.0 gives "3.", then "3.0". Every other setting prints that
      // fixed number of decimals, with ties rounded to even.
      if (d == 1) {
        s = FixedTextTiesToEven(DecodeDouble(temp), 9);
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s += '0';
      } else {
        s = FixedTextTiesToEven(DecodeDouble(temp), d);
      }
      break;
    }
    case kColBoolean:
      s = temp[0] != 0 ? "Ja" : "Nein";
      break;
    case kColDate:
      s = DatumToString(DecodeInt32(temp));
      break;
    case kColTime:
      // A null time gives the empty text instead of the text for minute 0.
      s = isNull ? std::string() : ZeitToString(static_cast<uint16_t>(DecodeInt16(temp)));
      break;
    case kColDateTime:
      s = VdbTimeStampToString(TVdbTimeStamp{DecodeInt32(temp), DecodeInt32(temp + 4)});
      break;
    case kColMemo:
      s = DecodeInt32(temp) != 0 ? "Memo" : "";
      break;
    case kColBlob:
      s = DecodeInt32(temp) != 0 ? "Image" : "";
      break;
    case kColEnum: {
      const SelRec* sel = rel.GetSelectionList(colNo);
      s = (sel != nullptr && temp[0] >= 1 && temp[0] <= sel->Count())
              ? SelektDisplayText(sel->Values[temp[0] - 1])
              : std::string();
      break;
    }
    case kColRelation:
      s.clear();
      break;
    default:
      return;  // no column has this code: s stays as it was
  }
  // A null field keeps its text's length, but its first 15 characters at most become blanks, so
  // "123" becomes three blanks.
  if (HasUndefFlag(def) && isNull) {
    const size_t n = std::min<size_t>(s.size(), 15);
    s.replace(0, n, n, ' ');
  }
}

}  // namespace

void CopyRecToString(FNr fileNo, uint16_t colNo, const uint8_t* rec, std::string& s,
                     std::span<const TColumnDefinition> colDefs) {
  // Uses the level and enumeration lists of the open table's descriptor with the column
  // definitions the caller passes in.
  RecToString(Rel(fileNo), colNo, rec, s, colDefs);
}

uint16_t CopyStringToRec(FNr fileNo, uint16_t colNo, uint8_t* rec, std::string& s,
                         std::span<const TColumnDefinition> colDefs) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  const int16_t level = Rel(fileNo).Level;
  uint8_t scratch[kValueBufferSize] = {};
  uint16_t result = 0;
  // p is the first non-blank character. A text of nothing but blanks sets p to the text's length,
  // so every substr below yields the empty text.
  size_t p = s.find_first_not_of(' ');  // 0-based; npos: nothing but blanks
  const bool blank = p == std::string::npos;
  if (blank) p = s.size();
  // The text names no value of the column (no date, time, time stamp or
  // enumeration value).
  bool noValue = false;

  switch (def.DataType) {
    case kColChar:
      scratch[0] = s.empty() ? 0 : static_cast<uint8_t>(s[0]);
      break;
    case kColString: {
      const size_t width = std::min<size_t>(def.Size, kShortStringMax);
      PutShortAt(scratch, std::string_view(s).substr(0, width));
      break;
    }
    case kColSmallInt:
    case kColFloat:
    case kColByte:
    case kColAutoInc:
    case kColLink:
    case kColLongInt: {
      // The caller's text is edited in place: commas become points, and characters above '9' are
      // stripped from the end while more than one character remains after p. "12,5kg" becomes
      // "12.5"; "12,50 EUR" stops at the blank and then fails to parse.
      std::replace(s.begin(), s.end(), ',', '.');
      while (s.size() > p + 1 && static_cast<unsigned char>(s.back()) > '9') s.pop_back();
      double value = 0.0;
      // The whole number is read: a wide field (a dBase N(18,4), a long
      // text value) keeps its last digits.
      result = ValReal(s.substr(p), value);
      // A record id is a positive whole number: any other text leaves the
      // column with the id it holds (an append's drawn one).
      if (def.DataType == kColAutoInc && result != 0) return result;
      // A record id must be a whole number of 1 or more; 0, negative numbers and fractions return
      // kErrRangeOverflow without storing anything.
      if (def.DataType == kColAutoInc && (value < 1 || value != std::trunc(value)))
        return kErrRangeOverflow;
      // A number the column cannot hold is refused and the field kept, not
      // stored as another number (its low bytes, the type's bound).
      if (result == 0 && !ColumnHoldsNumber(value, def.DataType)) return kErrRangeOverflow;
      if (def.DataType == kColFloat) {
        EncodeDouble(scratch, ColumnFloat(value));
      } else {
        EncodeInt32(scratch, ColumnInteger(value));
      }
      break;
    }
    case kColBoolean:
      // An empty text returns 1 and stores false. Otherwise the first non-blank character decides:
      // N, n, F and f mean false, and anything else, including a text of blanks, means true.
      if (s.empty()) {
        result = 1;
      } else {
        char c = blank ? ' ' : s[p];
        scratch[0] = (c == 'N' || c == 'n' || c == 'F' || c == 'f') ? 0 : 1;
      }
      break;
    case kColDate: {
      PackedDate d = 0;
      // At most 10 characters after the blanks are read as a date; a failure returns 44 and marks
      // the field as holding no value.
      if (StringToDatum(s.substr(p, 10), d) != 0) result = 44;
      EncodeInt32(scratch, d);
      noValue = result != 0;
      break;
    }
    case kColTime: {
      int16_t minutes = 0;
      result = StringToZeit(s.substr(p, 5), minutes);
      EncodeInt16(scratch, minutes);
      noValue = result != 0;
      break;
    }
    case kColDateTime: {
      TVdbTimeStamp ts{0, 0};
      if (StringToVdbTimeStamp(s.substr(p, 23), ts) != 0) result = 44;
      EncodeInt32(scratch, ts.Date);
      EncodeInt32(scratch + 4, ts.Time);
      noValue = result != 0;
      break;
    }
    case kColEnum: {
      int32_t value;
      // A single byte below 16, or 255, is taken as the value number itself; any other text is
      // looked up among the display texts, and no match stores 0.
      if (s.size() == 1 && (static_cast<uint8_t>(s[0]) < 16 || static_cast<uint8_t>(s[0]) == 255))
        value = static_cast<uint8_t>(s[0]);
      else
        value = StringToSelektNr(colNo, fileNo, s);
      scratch[0] = static_cast<uint8_t>(value);
      noValue = value == 0;
      break;
    }
    default:  // memo, blob, relation and the codes no column has: 0
      break;
  }

  // A nullable field given nothing after the blanks is null, which is no
  // error. So is one whose text is no date, time or time stamp (the error
  // stays) or names no enumeration value: the field holds no value, and
  // every reader (conditions, SQL, the typed reads) must find it empty, as
  // it finds a blank one. A number or Boolean that did not convert holds 0.
  bool isNull = false;
  if (HasUndefFlag(def) && (blank || noValue)) {
    isNull = true;
    // For a nullable field, a blank text is an accepted null with result 0, while a bad date or
    // time keeps its error result.
    if (blank) result = 0;
  }
  CopyTempRec(colNo, rec, scratch, isNull, colDefs, level);
  return result;
}

uint16_t StoreColumnText(FNr fileNo, uint16_t colNo, uint8_t* rec, std::string text,
                         std::span<const TColumnDefinition> colDefs) {
  // A blank text is no value, which every column may hold (but a record
  // id, which names its record).
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  // The text is taken by value because CopyStringToRec edits it.
  const bool blank =
      text.find_first_not_of(' ') == std::string::npos && def.DataType != kColAutoInc;
  // A number column keeps its field when the text is no number: its bytes
  // (value and null byte) go back after the parse that cleared them.
  const bool number = !blank && def.Width != 0 && ReadsTextAsNumber(def.DataType);
  uint8_t kept[16];
  // Up to 16 bytes of the field are saved, covering the value and the null byte, so that a text
  // that is no number can restore them.
  const size_t width = number ? std::min<size_t>(def.Size + 1u, sizeof kept) : 0;
  uint8_t* const field = number ? rec + ColumnOffset(colDefs, colNo) : nullptr;
  if (number) std::memcpy(kept, field, width);
  // The caller's unedited text is kept for the refusal message, since CopyStringToRec strips and
  // replaces characters.
  const std::string given = number ? text : std::string();
  const uint16_t r = CopyStringToRec(fileNo, colNo, rec, text, colDefs);
  // Success, and any blank text, return 0 without a refusal.
  if (r == 0 || blank) return 0;
  if (r == kErrRangeOverflow) return RefuseOutOfRange(def);
  if (number) {
    // The parse has already cleared the field, so the saved bytes are copied back before the
    // number is refused.
    std::memcpy(field, kept, width);
    return RefuseNoNumber(def, given);
  }
  uint16_t refusal = 0;
  if (def.DataType == kColTime)
    refusal = kErrInvalidTime;
  else if (def.DataType == kColDate || def.DataType == kColDateTime)
    refusal = kErrInvalidDate;
  else if (def.DataType == kColAutoInc)
    return RefuseNoNumber(def, text);
  // CopyStringToRec edits number texts only: a date's or time's is as given.
  if (refusal != 0) SetLastError(refusal, text);
  return refusal;
}

bool FieldToGeneric(const uint8_t* field, const TColumnDefinition& def, int16_t level, void* dest,
                    int32_t destSize, bool& isNull, uint16_t kind) {
  const uint8_t type = def.DataType;
  // Codes no column has raise EAssertionFailed before any field byte is read.
  if (IsNoColumnType(type))
    throw EAssertionFailed("Unknown data type in TVdbRelation.TranslateField");
  Check(kind <= kKindShortString, kAssertionFailure);
  uint8_t raw[kValueBufferSize];
  bool nullByte = false;
  // RawField supplies the value bytes and whether the null byte marks the field as holding no
  // value.
  RawField(field, def, level, raw, nullByte);
  isNull = false;

  switch (type) {
    case kColChar: {
      char c = static_cast<char>(raw[0]);
      // Below level 2 the character passes through ConvertToAnsiL before it is delivered.
      if (level < 2) {
        std::string conv(1, c);
        ConvertToAnsiL(conv);
        c = conv[0];
      }
      if (kind == kKindNative)
        PutBytes(dest, destSize, &c, 1);
      else if (kind == kKindInteger)
        PutInt(dest, destSize, static_cast<uint8_t>(c));
      else if (kind == kKindDouble)
        PutDbl(dest, destSize, static_cast<uint8_t>(c));
      else if (kind == kKindText)
        PutText(dest, destSize, kind, c == 0 ? std::string() : std::string(1, c));
      else {
        Check(destSize >= 2, kAssertionFailure);
        PutText(dest, destSize, kind, std::string(1, c));
      }
      break;
    }
    case kColString: {
      if (kind == kKindInteger || kind == kKindDouble) TextNo();
      // Straight from the value buffer: no string is made per field.
      const std::string_view text(reinterpret_cast<const char*>(raw + 1), raw[0]);
      PutText(dest, destSize, kind, text);
      // An empty string counts as holding no value.
      isNull = text.empty();
      break;
    }
    case kColSmallInt:
    case kColByte:
    case kColBoolean:
    case kColTime: {
      const int32_t v = (type == kColSmallInt || type == kColTime) ? DecodeInt16(raw) : raw[0];
      if (kind == kKindNative) {
        // The native kind copies the column's own width: 2 bytes for small integers and times, 1
        // byte otherwise.
        PutBytes(dest, destSize, raw, GetColumnSize(type, level));
      } else if (kind == kKindInteger) {
        PutInt(dest, destSize, v);
      } else if (kind == kKindDouble) {
        // A time is minutes since midnight, and as a double it becomes a fraction of a day: 720
        // minutes gives 720 / 1440 = 0.5.
        PutDbl(dest, destSize, type == kColTime ? v / 1440.0 : v);
      } else if (type == kColBoolean) {
        PutText(dest, destSize, kind, v != 0 ? "True" : "False");
      } else if (type == kColTime) {
        PutText(dest, destSize, kind, ZeitToString(static_cast<uint16_t>(v)));
      } else {
        PutText(dest, destSize, kind, std::to_string(v));
      }
      break;
    }
    case kColFloat: {
      const double v = DecodeDouble(raw);
      if (kind == kKindNative || kind == kKindDouble)
        PutDbl(dest, destSize, v);
      else if (kind == kKindInteger)
        TextNo();
      else if (kind == kKindText) {
        Check(destSize >= 1, kAssertionFailure);
        // A zero-terminated float text is formatted into at most destSize - 1 characters.
        VdbFloatToPChar(static_cast<char*>(dest), destSize - 1, v);
      } else {
        PutText(dest, destSize, kind, VdbFloatToStr(v));
      }
      break;
    }
    case kColDate: {
      // The date 0 is no date, whatever form the caller asks for.
      const PackedDate d = DecodeInt32(raw);
      isNull = d == 0;
      if (kind == kKindNative || kind == kKindInteger) {
        PutInt(dest, destSize, d);
      } else if (kind == kKindDouble) {
        PutDbl(dest, destSize, d == 0 ? 0.0 : VdbTimeStampToDateTime(TVdbTimeStamp{d, 0}));
      } else {
        PutText(dest, destSize, kind, DatumToString(d));
      }
      break;
    }
    case kColMemo:
    case kColBlob: {
      // Memos and blobs deliver their first block number natively or as an integer; a block of 0
      // means no content and counts as holding no value.
      const int32_t block = DecodeInt32(raw);
      if (kind == kKindNative || kind == kKindInteger)
        PutInt(dest, destSize, block);
      else if (kind == kKindDouble)
        TextNo();
      else if (type == kColMemo)
        PutText(dest, destSize, kind, block != 0 ? "Memo" : "");
      else if (kind == kKindText)
        PutText(dest, destSize, kind, block == 0 ? "(Blob)" : "(BLOB)");
      else
        PutText(dest, destSize, kind, block == 0 ? "(Memo)" : "(MEMO)");
      isNull = block == 0;
      break;
    }
    // Enumerations offer only the native byte, the integer number and the number as a short
    // string. ReadField takes over the text kinds before this point.
    case kColEnum:
      if (kind == kKindNative)
        PutBytes(dest, destSize, raw, 1);
      else if (kind == kKindInteger)
        PutInt(dest, destSize, raw[0]);
      else if (kind == kKindShortString)
        PutText(dest, destSize, kind, std::to_string(raw[0]));
      else
        TextNo();
      break;
    case kColAutoInc:
    case kColLink:
    case kColLongInt: {
      const int32_t v = DecodeInt32(raw);
      // Record ids, links and long integers all deliver their 4-byte value natively or as an
      // integer. Only the record id has a double form, a link has no text, and a record id has no
      // zero-terminated text.
      if (kind == kKindNative || kind == kKindInteger)
        PutInt(dest, destSize, v);
      else if (kind == kKindDouble && type == kColAutoInc)
        PutDbl(dest, destSize, v);
      else if (type == kColLink)
        TextNo();
      else if (kind == kKindText && type == kColAutoInc)
        TextNo();
      else if (kind == kKindDouble)
        TextNo();
      else
        PutText(dest, destSize, kind, std::to_string(v));
      break;
    }
    case kColRelation:
      if (kind == kKindText || kind == kKindShortString)
        PutText(dest, destSize, kind, "");
      else
        TextNo();
      break;
    case kColDateTime: {
      // A time stamp without its date half holds no value.
      const TVdbTimeStamp ts{DecodeInt32(raw), DecodeInt32(raw + 4)};
      isNull = ts.Date == 0;
      if (kind == kKindNative) {
        PutBytes(dest, destSize, raw, 8);
      } else if (kind == kKindInteger) {
        TextNo();
      } else if (kind == kKindDouble) {
        PutDbl(dest, destSize, ts.Date == 0 ? 0.0 : VdbTimeStampToDateTime(ts));
      } else {
        PutText(dest, destSize, kind, VdbTimeStampToString(ts));
      }
      break;
    }
  }
  // A nullable field with its null byte at 0 reports no value whatever the value bytes decode to.
  if (HasUndefFlag(def) && nullByte) isNull = true;
  return true;
}

bool GenericToField(const void* src, bool isNull, uint16_t kind, uint8_t* field,
                    const TColumnDefinition& def, int16_t level) {
  const uint8_t type = def.DataType;
  if (IsNoColumnType(type)) TextNo();
  Check(kind <= kKindShortString, kAssertionFailure);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  const std::span<const TColumnDefinition> one(&def, 1);

  // The value bytes CopyTempRec stores are value[0, len): the field's
  // current bytes, so that a failed integer parse keeps the old value, or
  // for a string the new text with zeros after it. The first 8 bytes, the
  // widest number the cases below read back, start as zeros in a field
  // narrower than that.
  const uint32_t len =
      std::min<uint32_t>(def.Size + 1u - (HasUndefFlag(def) ? 1 : 0), kValueBufferSize);
  uint8_t value[kValueBufferSize];
  // Only the first 8 bytes are cleared, because the cases below decode at most 8 bytes from value.
  std::memset(value, 0, 8);
  if (def.Width != 0 && type != kColString) std::memcpy(value, field, len);
  bool ok = true;
  // A number the column cannot hold is refused: the field keeps what it
  // held and error 81 names the column. A null field holds no number.
  bool outOfRange = false;
  auto holds = [&](double x) {
    // A null value is never range-checked. The first value out of range sets outOfRange, and from
    // then on the caller keeps the old value.
    if (!isNull && !ColumnHoldsNumber(x, type)) outOfRange = true;
    return !outOfRange;
  };

  auto parsedInt = [&](int32_t& v) {
    // The text is read as a 32-bit integer first. A number that does not fit the column is
    // refused; a text that is no integer sets ok to false and leaves v as the field held it.
    const std::string text = SourceText(src, kind);
    int32_t parsed = 0;
    if (TextToInt(text, parsed)) {
      if (holds(parsed)) v = parsed;
      return !outOfRange;
    }
    // A whole number beyond 32 bits is out of every integer column's range.
    double x = 0;
    // "5000000000" fails TextToInt, but read as a float it is a whole number, so holds marks it
    // out of range and the call is refused. "12.5" is not whole, so the old value simply stays
    // with ok false.
    if (TextToFloat(text, x) && x == std::trunc(x)) holds(x);
    ok = false;
    return false;
  };

  switch (type) {
    case kColChar:
      if (kind == kKindNative)
        value[0] = s[0];
      else if (kind == kKindText)
        value[0] = s[0];
      else if (kind == kKindShortString)
        value[0] = s[0] == 0 ? 0 : s[1];
      else
        TextNo();
      // Below level 2, a nonzero character passes through ConvertToOemL before it is stored.
      if (level < 2 && value[0] != 0) {
        std::string conv(1, static_cast<char>(value[0]));
        ConvertToOemL(conv);
        value[0] = static_cast<uint8_t>(conv[0]);
      }
      break;
    case kColString: {
      if (kind == kKindInteger || kind == kKindDouble) TextNo();
      // Straight from the caller's text: no string is made per value.
      const std::string_view text =
          SourceView(src, kind).substr(0, std::min<size_t>(def.Size, kShortStringMax));
      PutShortAt(value, text);
      const size_t used = 1 + text.size();
      // The bytes after the new text, up to the field's value width, are zeroed, so no old
      // characters remain behind a shorter text.
      if (used < len) std::memset(value + used, 0, len - used);
      break;
    }
    case kColSmallInt:
    case kColTime: {
      // Starts from the field's current value, so refused inputs leave it unchanged.
      int32_t v = DecodeInt16(value);
      if (kind == kKindNative) {
        v = DecodeInt16(s);
      } else if (kind == kKindInteger) {
        if (holds(DecodeInt32(s))) v = DecodeInt32(s);
      } else if (kind == kKindDouble) {
        if (type == kColSmallInt) TextNo();
        // A double is taken as a date and time, and only its time part is stored, as minutes;
        // small integers refuse doubles.
        v = TimeStampTimeInZeit(DateTimeToVdbTimeStamp(DecodeDouble(s)).Time);
      } else if (type == kColTime) {
        int16_t minutes = 0;
        if (StringToZeit(SourceText(src, kind).substr(0, 5), minutes) != 0) ok = false;
        v = minutes;
      } else {
        parsedInt(v);
      }
      EncodeInt16(value, v);
      break;
    }
    case kColFloat: {
      double v;
      if (kind == kKindNative || kind == kKindDouble)
        v = DecodeDouble(s);
      else if (kind == kKindInteger)
        v = DecodeInt32(s);
      else if (!TextToFloat(SourceText(src, kind), v))
        ok = false;
      // A text TextToFloat cannot read has set v to 0, so 0 is stored and the call returns false.
      EncodeDouble(value, ColumnFloat(v));
      break;
    }
    case kColByte:
    case kColEnum: {
      int32_t v = value[0];
      if (kind == kKindNative)
        v = s[0];
      else if (kind == kKindInteger)
        v = holds(DecodeInt32(s)) ? DecodeInt32(s) : v;
      else if (kind == kKindDouble && type == kColByte)
        v = holds(DecodeDouble(s)) ? RROUND(DecodeDouble(s)) : v;
      else if (kind == kKindShortString || (kind == kKindText && type == kColByte))
        parsedInt(v);
      else
        TextNo();
      value[0] = static_cast<uint8_t>(v);
      break;
    }
    case kColBoolean:
      if (kind == kKindNative)
        value[0] = s[0];
      else if (kind == kKindInteger)
        value[0] = DecodeInt32(s) != 0 ? 1 : 0;
      else if (kind == kKindDouble)
        TextNo();
      else
        value[0] = StrCmpIAnsi(SourceText(src, kind), "True") == 0 ? 1 : 0;
      break;
    case kColDate: {
      PackedDate d = 0;
      if (kind == kKindNative) {
        d = DecodeInt32(s);
      } else if (kind == kKindDouble) {
        // A null double stores the date 0, the value that FieldToGeneric reports as no value.
        d = isNull ? 0 : DateTimeToVdbTimeStamp(DecodeDouble(s)).Date;
      } else if (kind == kKindInteger) {
        TextNo();
      } else {
        if (StringToDatum(SourceText(src, kind), d) != 0) ok = false;
      }
      EncodeInt32(value, d);
      break;
    }
    case kColMemo:
    case kColBlob:
      // Memo and blob links are accepted only natively, as 4 raw bytes.
      if (kind != kKindNative) TextNo();
      std::memcpy(value, s, 4);
      break;
    case kColAutoInc:
    case kColLink:
    case kColLongInt: {
      int32_t v = DecodeInt32(value);
      if (kind == kKindNative || kind == kKindInteger)
        v = DecodeInt32(s);
      else if (kind == kKindDouble && type != kColLink)
        v = holds(DecodeDouble(s)) ? ColumnInteger(DecodeDouble(s)) : v;
      else if (type == kColLongInt && kind != kKindDouble)
        parsedInt(v);
      else
        TextNo();
      EncodeInt32(value, v);
      break;
    }
    case kColRelation:
      TextNo();
      break;
    case kColDateTime: {
      TVdbTimeStamp ts{0, 0};
      if (kind == kKindNative) {
        ts = TVdbTimeStamp{DecodeInt32(s), DecodeInt32(s + 4)};
      } else if (kind == kKindDouble) {
        // A null double leaves both halves 0.
        if (!isNull) ts = DateTimeToVdbTimeStamp(DecodeDouble(s));
      } else if (kind == kKindInteger) {
        TextNo();
      } else if (StringToVdbTimeStamp(SourceText(src, kind), ts) != 0) {
        ok = false;
      }
      EncodeInt32(value, ts.Date);
      EncodeInt32(value + 4, ts.Time);
      break;
    }
  }
  if (outOfRange) {
    // Returns before CopyTempRec, so an out-of-range value never reaches the field.
    RefuseOutOfRange(def);
    return false;
  }
  // CopyTempRec stores the value bytes (a float as a 6-byte real and a
  // string in code page 850 below level 2) and sets the null byte of a
  // nullable column.
  CopyTempRec(1, field, value, isNull, one, level);
  // A failed text parse still stores the value bytes built above and only returns false. For
  // integers those are the old bytes, but a bad date stores whatever StringToDatum left in d.
  return ok;
}

// ---------------------------------------------------------------------------
// The marks of an open table.

int32_t AnzMarkiert(FNr fileNo) { return Rel(fileNo).Marks.Count(); }

bool IsMark(FNr fileNo, int32_t recNo) { return Rel(fileNo).Marks.Contains(recNo); }

// The 1-based place of the record in the mark list, taken from PositionOf.
int32_t MarkNr(FNr fileNo, int32_t recNo) { return Rel(fileNo).Marks.PositionOf(recNo) + 1; }

bool TableTestMark(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  // Tests whether the table's current record is marked.
  return rel.Marks.Contains(rel.CurrentRecord);
}

int16_t markiere(FNr fileNo, int32_t recNo) {
  // Record 0 cannot be marked and returns 19; any other number is appended to the list.
  if (recNo == 0) return 19;  // "Record not found"
  Rel(fileNo).Marks.Append(recNo);
  return 0;
}

void loeschmark(FNr fileNo, int32_t recNo) { Rel(fileNo).Marks.Remove(recNo); }

void killmark(FNr fileNo) { DeleteMarks(Rel(fileNo).Marks); }

void nomark(FNr fileNo) {
  // Unlike the other mark routines, this one does nothing for a table that is not open instead of
  // failing in Rel.
  if (TVdbRelation* rel = OpenTable(fileNo)) ClearMarks(rel->Marks);
}

void InitMarkList(FNr fileNo) { ClearMarks(Rel(fileNo).Marks); }

int32_t firstmark(FNr fileNo) {
  int32_t recNo = 0;
  // DatError is 0 when a mark exists and 1 when the list is empty; the result is then 0. lastmark,
  // nextmark and prevmark follow the same rule.
  DatError = Rel(fileNo).Marks.First(recNo) ? 0 : 1;
  return DatError == 0 ? recNo : 0;
}

int32_t lastmark(FNr fileNo) {
  int32_t recNo = 0;
  DatError = Rel(fileNo).Marks.Last(recNo) ? 0 : 1;
  return DatError == 0 ? recNo : 0;
}

int32_t nextmark(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  int32_t next = 0;
  // The next mark is searched from the table's current record, not from the last mark returned.
  DatError = rel.Marks.Next(rel.CurrentRecord, next) ? 0 : 1;
  return DatError == 0 ? next : 0;
}

int32_t prevmark(FNr fileNo) {
  TVdbRelation& rel = Rel(fileNo);
  int32_t prev = 0;
  DatError = rel.Marks.Prev(rel.CurrentRecord, prev) ? 0 : 1;
  return DatError == 0 ? prev : 0;
}

void TableReplaceMark(FNr fileNo, int32_t oldRecNo, int32_t newRecNo) {
  Rel(fileNo).Marks.Replace(oldRecNo, newRecNo);
}

// Drops every mark above maxRecNo, so no mark names a record past that number.
void CheckMarkList(FNr fileNo, int32_t maxRecNo) { Rel(fileNo).Marks.RemoveAbove(maxRecNo); }

}  // namespace vdb
