/*
 * Param stores a name, a data type, a parameter type, a bound flag and a Variant value. Its value
 * setters make the data type follow the value's variant type, while AssignField takes the type
 * from the field instead. Params looks parameters up by name, ignoring case, and ParseSQL can
 * rebuild the collection from a statement's placeholders. Write and Read move the whole collection
 * through a Stream; Read checks each marker, enum byte and length before it builds each item.
 */
#include "components/Params.h"

#include <cmath>
#include <cstring>

#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/Stream.h"
#include "components/TextConversions.h"

namespace vdb {

Param::Param(Params* owner) : CollectionItem(owner) {}

void Param::SetName(const std::string& name) {
  name_ = name;
  Changed(false);
}

namespace {

// Empty, Null, Array and any unlisted variant type return `current`, so assigning Null leaves an
// earlier data type in place. LongWord maps to Integer, while Word keeps its own Word type.
FieldType TypeOfVariant(const Variant& value, FieldType current) {
  switch (value.Type()) {
    case VarType::SmallInt:
    case VarType::ShortInt:
    case VarType::Byte:
      return FieldType::SmallInt;
    case VarType::Integer:
    case VarType::LongWord:
      return FieldType::Integer;
    case VarType::Word:
      return FieldType::Word;
    case VarType::Int64:
      return FieldType::LargeInt;
    case VarType::Single:
    case VarType::Double:
      return FieldType::Float;
    case VarType::Currency:
      return FieldType::Currency;
    case VarType::Date:
      return FieldType::DateTime;
    case VarType::Boolean:
      return FieldType::Boolean;
    case VarType::String:
      return FieldType::String;
    default:
      return current;
  }
}

}  // namespace

// Bound depends only on IsEmpty, so assigning Null still marks the parameter bound, while
// assigning an unassigned Variant clears it.
void Param::SetValue(const Variant& value) {
  value_ = value;
  dataType_ = TypeOfVariant(value, dataType_);
  bound_ = !value.IsEmpty();
}

// Bound is left unchanged, so a cleared parameter can still report itself as bound.
void Param::Clear() { value_ = Variant::Null(); }

void Param::SetAsString(const std::string& value) { SetValue(Variant(value)); }
void Param::SetAsInteger(int32_t value) { SetValue(Variant(value)); }
void Param::SetAsFloat(double value) { SetValue(Variant(value)); }
void Param::SetAsBoolean(bool value) { SetValue(Variant(value)); }
void Param::SetAsDateTime(TDateTime value) { SetValue(Variant::Date(value)); }

// Unlike SetValue, the data type comes from the field rather than from the variant, and Bound is
// set even when the value is Null.
void Param::AssignField(const Field& field) {
  value_ = field.Value();
  dataType_ = field.DataType();
  bound_ = true;
}

// A source that is not a Param falls back to the base Assign. A Param source has all five fields
// copied directly, so the data type is not derived from the value again.
void Param::Assign(const CollectionItem& source) {
  const auto* param = dynamic_cast<const Param*>(&source);
  if (!param) return CollectionItem::Assign(source);
  name_ = param->name_;
  dataType_ = param->dataType_;
  paramType_ = param->paramType_;
  bound_ = param->bound_;
  value_ = param->value_;
  Changed(false);
}

// ---------------------------------------------------------------------------

Param* Params::CreateParam(FieldType type, const std::string& name, ParamType paramType) {
  Param* param = AddParam();
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(paramType);
  return param;
}

// This is a linear search, so if two names differ only in case, the earlier one in collection
// order wins.
Param* Params::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

Param* Params::ParamByName(const std::string& name) const {
  Param* param = FindParam(name);
  if (!param) throw DatabaseError("Parameter '" + name + "' not found");
  return param;
}

// SetValue runs first and derives a type and Bound from the value. SetDataType and SetBound then
// overwrite both with the source's own settings, so the order of these calls matters.
void Params::AssignValues(const Params& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const Param* from = source.Items(i);
    Param* to = FindParam(from->Name());
    if (!to) continue;
    to->SetValue(from->Value());
    to->SetDataType(from->DataType());
    to->SetBound(from->Bound());
  }
}

// Names are compared case-sensitively here, unlike in FindParam. The variant types must match as
// well as the values, so Integer 1 and Double 1 count as different. Bound is not compared.
bool Params::IsEqual(const Params& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const Param* a = Items(i);
    const Param* b = other.Items(i);
    if (a->Name() != b->Name() || a->DataType() != b->DataType() ||
        a->GetParamType() != b->GetParamType() || a->Value().Type() != b->Value().Type() ||
        !(a->Value() == b->Value()))
      return false;
  }
  return true;
}

namespace {

// Any byte of 0x80 or above counts as a name character, so names can hold non-ASCII bytes such as
// those of UTF-8 sequences.
bool IsNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 0x80;
}

}  // namespace

// For example, "where a = :A and b = :a and c = ':x'" returns "where a = ? and b = ? and c =
// ':x'". With `create`, only the single parameter A is made, because :a repeats it when case is
// ignored.
std::string Params::ParseSQL(const std::string& sql, bool create) {
  std::string out;
  std::vector<std::string> names;
  size_t i = 0;
  size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // A literal runs to its closing quote; a doubled quote stays inside.
      out += c;
      ++i;
      while (i < n) {
        out += sql[i];
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            out += sql[i + 1];
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    if (c != ':') {
      out += c;
      ++i;
      continue;
    }
    // Both colons are skipped, so "::a" turns into ":a" and creates no parameter.
    if (i + 1 < n && sql[i + 1] == ':') {
      out += ':';
      i += 2;
      continue;
    }
    std::string name;
    if (i + 1 < n && sql[i + 1] == '"') {
      size_t end = sql.find('"', i + 2);
      if (end == std::string::npos) end = n;
      name = sql.substr(i + 2, end - i - 2);
      i = end < n ? end + 1 : n;
    } else if (i + 1 < n && IsNameChar(sql[i + 1])) {
      size_t j = i + 1;
      while (j < n && IsNameChar(sql[j])) ++j;
      name = sql.substr(i + 1, j - i - 1);
      i = j;
    } else {
      out += ':';
      ++i;
      continue;
    }
    // Each occurrence becomes '?', repeats included. Only the name list is deduplicated, so a
    // repeated name gives more placeholders than created parameters.
    out += '?';
    bool seen = false;
    for (const std::string& known : names) seen = seen || SameText(known, name);
    if (!seen) names.push_back(name);
  }
  // Clear drops the existing parameters together with their values, so values set before parsing
  // are lost. The new parameters start with type Unknown.
  if (create) {
    UpdateScope scope(*this);
    Clear();
    for (const std::string& name : names) CreateParam(FieldType::Unknown, name, ParamType::Input);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Stored form.

namespace {

constexpr uint8_t kCollectionMarker = 0x0E;
constexpr uint8_t kItemMarker = 0x01;
constexpr uint8_t kEndMarker = 0x00;

void PutU8(Stream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

void PutLE(Stream& s, uint64_t v, int bytes) {
  uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  s.WriteBuffer(b, bytes);
}

uint8_t GetU8(Stream& s) {
  uint8_t v = 0;
  s.ReadBuffer(&v, 1);
  return v;
}

uint64_t GetLE(Stream& s, int bytes) {
  uint8_t b[8] = {};
  s.ReadBuffer(b, bytes);
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}

void PutText(Stream& s, const std::string& text, int lengthBytes) {
  PutLE(s, text.size(), lengthBytes);
  s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The length is checked against the bytes left in the stream before the string is allocated, so a
// corrupt length raises StreamError and causes no huge allocation.
std::string GetText(Stream& s, int lengthBytes) {
  uint64_t length = GetLE(s, lengthBytes);
  if (length > static_cast<uint64_t>(s.Size() - s.Position())) throw StreamError("Invalid stream format");
  std::string text(static_cast<size_t>(length), '\0');
  s.ReadBuffer(text.data(), static_cast<int64_t>(length));
  return text;
}

// The leading byte is the VarType's numeric code, and GetVariant rejects any code above that of
// Array.
void PutVariant(Stream& s, const Variant& v) {
  PutU8(s, static_cast<uint8_t>(v.Type()));
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return;
    case VarType::String:
      return PutText(s, v.AsString(), 4);
    case VarType::Single:
    case VarType::Double:
    case VarType::Date: {
      double d = v.AsFloat();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      return PutLE(s, bits, 8);
    }
    case VarType::Currency:
      // Currency is stored as a whole number of ten-thousandths, so 12.3456 becomes 123456.
      return PutLE(s, static_cast<uint64_t>(std::llround(v.AsFloat() * 10000.0)), 8);
    case VarType::Array:
      PutLE(s, v.Elements().size(), 4);
      for (const Variant& e : v.Elements()) PutVariant(s, e);
      return;
    default:
      return PutLE(s, static_cast<uint64_t>(v.AsInt64()), 8);
  }
}

// `depth` counts nested arrays. More than 16 levels raise StreamError, which bounds the recursion
// on malformed data.
Variant GetVariant(Stream& s, int depth) {
  if (depth > 16) throw StreamError("Invalid stream format");
  uint8_t type = GetU8(s);
  if (type > static_cast<uint8_t>(VarType::Array)) throw StreamError("Invalid stream format");
  auto t = static_cast<VarType>(type);
  auto asDouble = [&] {
    uint64_t bits = GetLE(s, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  };
  switch (t) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::Null();
    case VarType::String: return Variant(GetText(s, 4));
    case VarType::Single: return Variant::Single(static_cast<float>(asDouble()));
    case VarType::Double: return Variant(asDouble());
    case VarType::Date: return Variant::Date(asDouble());
    case VarType::Currency:
      return Variant::Currency(static_cast<double>(static_cast<int64_t>(GetLE(s, 8))) / 10000.0);
    case VarType::Array: {
      uint64_t count = GetLE(s, 4);
      // Each element needs at least its one type byte, so a count larger than the bytes left is
      // rejected before the loop runs.
      if (count > static_cast<uint64_t>(s.Size() - s.Position())) throw StreamError("Invalid stream format");
      std::vector<Variant> elements;
      for (uint64_t i = 0; i < count; ++i) elements.push_back(GetVariant(s, depth + 1));
      return Variant::ArrayOf(std::move(elements));
    }
    // Each remaining type stored its value as 8 bytes. The inner switch narrows the value back to
    // its own width, and an unlisted code becomes a 64-bit integer Variant.
    default: {
      auto v = static_cast<int64_t>(GetLE(s, 8));
      switch (t) {
        case VarType::SmallInt: return Variant::SmallInt(static_cast<int16_t>(v));
        case VarType::Integer: return Variant(static_cast<int32_t>(v));
        case VarType::Boolean: return Variant(v != 0);
        case VarType::ShortInt: return Variant::ShortInt(static_cast<int8_t>(v));
        case VarType::Byte: return Variant::Byte(static_cast<uint8_t>(v));
        case VarType::Word: return Variant::Word(static_cast<uint16_t>(v));
        case VarType::LongWord: return Variant::LongWord(static_cast<uint32_t>(v));
        default: return Variant(v);
      }
    }
  }
}

}  // namespace

void Params::Write(Stream& stream) const {
  PutU8(stream, kCollectionMarker);
  for (int i = 0; i < Count(); ++i) {
    const Param* p = Items(i);
    PutU8(stream, kItemMarker);
    PutText(stream, p->Name(), 2);
    PutU8(stream, static_cast<uint8_t>(p->DataType()));
    PutU8(stream, static_cast<uint8_t>(p->GetParamType()));
    PutU8(stream, p->Bound() ? 1 : 0);
    PutVariant(stream, p->Value());
  }
  PutU8(stream, kEndMarker);
}

// The collection is cleared only after the leading marker passes the check, so a stream with a
// wrong first byte leaves the parameters untouched. A later failure keeps the parameters read up
// to that point.
void Params::Read(Stream& stream) {
  if (GetU8(stream) != kCollectionMarker) throw StreamError("Invalid stream format");
  UpdateScope scope(*this);
  Clear();
  while (true) {
    uint8_t marker = GetU8(stream);
    if (marker == kEndMarker) return;
    if (marker != kItemMarker) throw StreamError("Invalid stream format");
    std::string name = GetText(stream, 2);
    uint8_t type = GetU8(stream);
    uint8_t paramType = GetU8(stream);
    uint8_t bound = GetU8(stream);
    if (type >= kFieldTypeCount || paramType > static_cast<uint8_t>(ParamType::Result) || bound > 1)
      throw StreamError("Invalid stream format");
    Variant value = GetVariant(stream, 0);
    Param* p = AddParam();
    p->SetName(name);
    // SetValue derives a type and Bound from the value, and the next calls restore the stored
    // FieldType and Bound, so these setters must run in this order.
    p->SetValue(value);
    p->SetDataType(static_cast<FieldType>(type));
    p->SetParamType(static_cast<ParamType>(paramType));
    p->SetBound(bound != 0);
  }
}

}  // namespace vdb
