/*
 * Implements Variant's named constructors, type tests, conversions and equality. Each factory
 * builds the value through a plain constructor and then overwrites type_, so the payload sits in
 * int_ (integers, Boolean, scaled Currency) or float_ (Single, Double, Date) according to the tag.
 * The As* conversions switch on type_, and several route through AsFloat or AsInt64; texts go
 * through the TextConversions readers and writers under the caller's settings. operator== chooses
 * an integer, float or text comparison from the two types.
 */
#include "components/Variant.h"

#include <cmath>
#include <limits>

#include "components/Exceptions.h"
#include "components/TextConversions.h"

namespace vdb {

const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::SmallInt: return "SmallInt";
    case VarType::Integer: return "Integer";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::Boolean: return "Boolean";
    case VarType::String: return "String";
    case VarType::ShortInt: return "ShortInt";
    case VarType::Byte: return "Byte";
    case VarType::Word: return "Word";
    case VarType::LongWord: return "LongWord";
    case VarType::Int64: return "Int64";
    case VarType::Array: return "Array";
  }
  // Each enumerator has a case, so "Unknown" is reached only for a value outside the enumeration.
  return "Unknown";
}

Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}


Variant Variant::SmallInt(int16_t value) {
  // The narrow value is widened into int_ by the Int64 constructor and only the tag changes;
  // ShortInt, Byte, Word and LongWord below work the same way.
  Variant v(static_cast<int64_t>(value));
  v.type_ = VarType::SmallInt;
  return v;
}
Variant Variant::ShortInt(int8_t value) {
  Variant v(static_cast<int64_t>(value));
  v.type_ = VarType::ShortInt;
  return v;
}
Variant Variant::Byte(uint8_t value) {
  Variant v(static_cast<int64_t>(value));
  v.type_ = VarType::Byte;
  return v;
}
Variant Variant::Word(uint16_t value) {
  Variant v(static_cast<int64_t>(value));
  v.type_ = VarType::Word;
  return v;
}
Variant Variant::LongWord(uint32_t value) {
  Variant v(static_cast<int64_t>(value));
  v.type_ = VarType::LongWord;
  return v;
}
Variant Variant::Single(float value) {
  // The float is widened to double and held in float_.
  Variant v(static_cast<double>(value));
  v.type_ = VarType::Single;
  return v;
}
Variant Variant::Currency(double value) {
  Variant v;
  v.type_ = VarType::Currency;
  // The value is scaled by 10000 and rounded half away from zero: 1.23456 becomes 12346, which
  // reads back as 1.2346.
  v.int_ = std::llround(value * 10000.0);
  return v;
}
Variant Variant::Date(TDateTime value) {
  Variant v(value);
  v.type_ = VarType::Date;
  return v;
}
Variant Variant::ArrayOf(std::vector<Variant> elements) {
  Variant v;
  v.type_ = VarType::Array;
  v.elements_ = std::move(elements);
  return v;
}

bool Variant::IsOrdinal() const {
  switch (type_) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::Int64:
    // Boolean counts as ordinal, so operator== compares it with integers through int_.
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

bool Variant::IsFloat() const {
  return type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency;
}

void Variant::CannotConvert(const char* target) const {
  throw ConvertError(std::string("Could not convert variant of type (") + VarTypeName(type_) +
                     ") into type (" + target + ")");
}

int64_t Variant::AsInt64(const FormatSettings& fs) const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
    case VarType::Array:
      // CannotConvert never returns, so Null and Array do not fall into the String case; the same
      // holds in the other conversions.
      CannotConvert("Int64");
    case VarType::String:
      // StrToInt accepts only 32-bit values, so a text yields at most the Integer range here.
      return StrToInt(text_);
    case VarType::Currency:
      // A scaled 25000 is 2.5, which rounds to 3.
      return std::llround(static_cast<double>(int_) / 10000.0);
    case VarType::Single:
    case VarType::Double:
    case VarType::Date: {
      // 9.2e18 stays below the int64 limit of about 9.22e18, so llround cannot overflow.
      if (!std::isfinite(float_) || std::fabs(float_) > 9.2e18) CannotConvert("Int64");
      return std::llround(float_);
    }
    default:
      (void)fs;
      // Integer widths and Boolean reach this branch, and int_ already holds their value.
      return int_;
  }
}

int32_t Variant::AsInteger(const FormatSettings& fs) const {
  int64_t v = AsInt64(fs);
  // A Double of 3e9 converts in AsInt64 but raises here.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    CannotConvert("Integer");
  return static_cast<int32_t>(v);
}

double Variant::AsFloat(const FormatSettings& fs) const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
    case VarType::Array:
      CannotConvert("Double");
    case VarType::String:
      return StrToFloat(text_, fs);
    case VarType::Currency:
      return static_cast<double>(int_) / 10000.0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return float_;
    default:
      return static_cast<double>(int_);
  }
}

bool Variant::AsBoolean(const FormatSettings& fs) const {
  switch (type_) {
    case VarType::Empty:
      return false;
    case VarType::Null:
    case VarType::Array:
      CannotConvert("Boolean");
    case VarType::String:
      // The text is compared ignoring case, first with the settings' texts and then with the fixed
      // words. Any other text must parse as a number, or StrToFloat raises.
      if (SameText(text_, fs.TrueText) || SameText(text_, "True")) return true;
      if (SameText(text_, fs.FalseText) || SameText(text_, "False")) return false;
      return StrToFloat(text_, fs) != 0;
    default:
      // Numbers, dates and Boolean are true when nonzero; a Currency of 0.0001 (int_ 1) is true.
      return AsFloat(fs) != 0;
  }
}

TDateTime Variant::AsDateTime(const FormatSettings& fs) const {
  switch (type_) {
    case VarType::String:
      return StrToDateTime(text_, fs);
    case VarType::Null:
    case VarType::Array:
      CannotConvert("Date");
    // Boolean is refused even though AsFloat could read it. Empty reaches the default and gives 0,
    // which is 30 December 1899.
    case VarType::Boolean:
      CannotConvert("Date");
    default:
      return AsFloat(fs);
  }
}

std::string Variant::AsString(const FormatSettings& fs) const {
  switch (type_) {
    case VarType::Empty:
      return "";
    case VarType::Null:
    case VarType::Array:
      CannotConvert("String");
    case VarType::String:
      return text_;
    case VarType::Boolean:
      return int_ ? fs.TrueText : fs.FalseText;
    case VarType::Date:
      return DateTimeToStr(float_, fs);
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
      // Currency is unscaled by AsFloat first and then written in the general float form.
      return FloatToStr(AsFloat(fs), fs);
    default:
      // Every integer width prints its int_ in decimal.
      return IntToStr(int_);
  }
}

std::string Variant::ToText(const FormatSettings& fs) const {
  if (IsNullOrEmpty()) return "";
  return AsString(fs);
}

bool Variant::operator==(const Variant& other) const {
  // An array equals only an array whose elements are equal one by one, compared again by this
  // operator; an array never equals a non-array.
  if (IsArray() || other.IsArray()) return type_ == other.type_ && elements_ == other.elements_;
  if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
  if (IsEmpty() || other.IsEmpty()) return IsEmpty() && other.IsEmpty();
  // A Date counts as a number here, so Date 1.0 equals Integer 1 through AsFloat.
  bool numeric = IsNumeric() || type_ == VarType::Date;
  bool otherNumeric = other.IsNumeric() || other.type_ == VarType::Date;
  if (numeric && otherNumeric) {
    // Two ordinals, Boolean included, compare exactly on int_, so Boolean True equals Integer 1
    // without going through a double.
    if (IsOrdinal() && other.IsOrdinal()) return int_ == other.int_;
    return AsFloat() == other.AsFloat();
  }
  // A text against anything else compares the text forms under the default settings: text "1"
  // equals Integer 1, and a Boolean compares as TrueText or FalseText.
  return AsString() == other.AsString();
}

}  // namespace vdb
