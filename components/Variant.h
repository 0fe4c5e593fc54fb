// Variant: one value of any type that fields, parameters, key searches and
// lookups pass around: unassigned (Empty), Null, an integer of one of the
// widths, a single, double or currency number, a date-time, a Boolean, a
// text, or an array of variants (several key values at once).
//
// Conversions (AsInteger, AsFloat, ...): Empty converts to 0, 0.0, False or
// the empty text; Null raises ConvertError ("Could not convert variant of
// type (Null) into type (...)"); a text converts through the readers of
// TextConversions.h under the given settings; an array converts to nothing
// (ConvertError). ToText is the forgiving text form (Null and Empty give the
// empty text) that searches and messages use.
//
// Currency is held scaled by 10000 in 64 bits, as a fixed-point number with
// four decimal places; a date-time is a TDateTime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/FormatSettings.h"
#include "engine/api/VdbDateTime.h"

namespace vdb {

enum class VarType : uint8_t {
  Empty,
  Null,
  SmallInt,  // 16-bit signed
  Integer,   // 32-bit signed
  Single,
  Double,
  Currency,
  Date,      // TDateTime
  Boolean,
  String,
  ShortInt,  // 8-bit signed
  Byte,      // 8-bit unsigned
  Word,      // 16-bit unsigned
  LongWord,  // 32-bit unsigned
  Int64,
  Array,
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(int32_t value) : type_(VarType::Integer), int_(value) {}
  Variant(int64_t value) : type_(VarType::Int64), int_(value) {}
  Variant(double value) : type_(VarType::Double), float_(value) {}
  Variant(bool value) : type_(VarType::Boolean), int_(value ? 1 : 0) {}
  Variant(const char* value) : type_(VarType::String), text_(value) {}
  Variant(std::string value) : type_(VarType::String), text_(std::move(value)) {}

  static Variant Null();
  static Variant SmallInt(int16_t value);
  static Variant ShortInt(int8_t value);
  static Variant Byte(uint8_t value);
  static Variant Word(uint16_t value);
  static Variant LongWord(uint32_t value);
  static Variant Single(float value);
  static Variant Currency(double value);  // rounded to four decimal places
  static Variant Date(TDateTime value);
  static Variant ArrayOf(std::vector<Variant> elements);

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsNullOrEmpty() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return type_ == VarType::Array; }
  bool IsOrdinal() const;  // an integer type or Boolean
  bool IsFloat() const;    // Single, Double, Currency
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }

  // Elements of an array (empty for any other value).
  const std::vector<Variant>& Elements() const { return elements_; }

  int32_t AsInteger(const FormatSettings& fs = DefaultFormatSettings()) const;
  int64_t AsInt64(const FormatSettings& fs = DefaultFormatSettings()) const;
  double AsFloat(const FormatSettings& fs = DefaultFormatSettings()) const;
  bool AsBoolean(const FormatSettings& fs = DefaultFormatSettings()) const;
  TDateTime AsDateTime(const FormatSettings& fs = DefaultFormatSettings()) const;
  std::string AsString(const FormatSettings& fs = DefaultFormatSettings()) const;
  // AsString, but Null and Empty give the empty text.
  std::string ToText(const FormatSettings& fs = DefaultFormatSettings()) const;

  // Value equality: Null equals only Null, Empty only Empty; numbers (and
  // date-times) compare by value across their types; texts compare exactly;
  // a text and a number compare as texts; arrays element by element.
  bool operator==(const Variant& other) const;

 private:
  [[noreturn]] void CannotConvert(const char* target) const;

  VarType type_ = VarType::Empty;
  int64_t int_ = 0;    // ordinal types, Boolean (0/1), Currency (scaled)
  double float_ = 0;   // Single, Double, Date
  std::string text_;
  std::vector<Variant> elements_;
};

// Name of a variant type ("Null", "Integer", "String", ...), as messages show it.
const char* VarTypeName(VarType type);

}  // namespace vdb
