// Parameters of a statement: Param holds a name, a FieldType, a ParamType,
// a Variant value and whether it is bound (has been given a value); Params
// is the collection of them.
//
// ParseSQL(sql, create) finds the parameters of a statement text: a colon
// followed by a letter, digit, '_' or a byte of 0x80 and above starts a
// name that runs over those characters; a colon followed by a double quote
// starts a quoted name up to the next double quote. The name is replaced by
// '?' in the returned text. Nothing inside '...' or "..." literals (a doubled
// quote stays inside) is a parameter; "::" stands for one literal colon; a
// colon followed by anything else stays as it is. With `create`, the
// collection is cleared and receives one input parameter per distinct name
// (names compare ignoring case) in order of first appearance.
//
// Stored form (Write / Read), little-endian, field by field:
//   u8 0x0E (a collection follows)
//   per parameter: u8 0x01, u16 name length, the name, u8 FieldType,
//                  u8 ParamType, u8 Bound, then the value: u8 VarType and
//                  by type: nothing (Empty, Null), i64 (integers, Boolean,
//                  Currency scaled by 10000), f64 (Single, Double, Date),
//                  u32 length and bytes (String), u32 count and the elements
//                  (Array)
//   u8 0x00 (end of the list)
// Read raises StreamError for anything else.
#pragma once

#include <cstdint>
#include <string>

#include "components/Collection.h"
#include "components/FieldType.h"
#include "components/Variant.h"

namespace vdb {

class Component;
class Field;
class Stream;

enum class ParamType : uint8_t { Unknown, Input, Output, InputOutput, Result };

class Params;

class Param : public CollectionItem {
 public:
  explicit Param(Params* owner);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }
  FieldType DataType() const { return dataType_; }
  void SetDataType(FieldType type) { dataType_ = type; }
  ParamType GetParamType() const { return paramType_; }
  void SetParamType(ParamType type) { paramType_ = type; }
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  const Variant& Value() const { return value_; }
  // Sets the value, the data type the value's type stands for (when it has
  // one) and Bound.
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsNullOrEmpty(); }
  void Clear();  // Null; the data type stays

  std::string AsString() const { return value_.ToText(); }
  void SetAsString(const std::string& value);
  int32_t AsInteger() const { return value_.IsNullOrEmpty() ? 0 : value_.AsInteger(); }
  void SetAsInteger(int32_t value);
  double AsFloat() const { return value_.IsNullOrEmpty() ? 0 : value_.AsFloat(); }
  void SetAsFloat(double value);
  bool AsBoolean() const { return value_.IsNullOrEmpty() ? false : value_.AsBoolean(); }
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const { return value_.IsNullOrEmpty() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime value);

  // The field's data type and value (Null when the field has none); Bound.
  void AssignField(const Field& field);
  void AssignValue(const Variant& value) { SetValue(value); }
  void Assign(const CollectionItem& source) override;

 private:
  std::string name_;
  FieldType dataType_ = FieldType::Unknown;
  ParamType paramType_ = ParamType::Unknown;
  bool bound_ = false;
  Variant value_;
};

class Params : public Collection {
 public:
  explicit Params(Component* owner = nullptr) : Collection(owner) {}

  Param* Items(int index) const { return static_cast<Param*>(Item(index)); }
  Param* AddParam() { return new Param(this); }
  Param* CreateParam(FieldType type, const std::string& name, ParamType paramType);
  Param* FindParam(const std::string& name) const;
  // Raises DatabaseError ("Parameter '%s' not found").
  Param* ParamByName(const std::string& name) const;
  // For every parameter of `source`, the parameter of the same name here
  // (when there is one) takes its value, data type and Bound.
  void AssignValues(const Params& source);
  // Same names, types, parameter types and values, in the same order.
  bool IsEqual(const Params& other) const;
  std::string ParseSQL(const std::string& sql, bool create);

  void Write(Stream& stream) const;
  void Read(Stream& stream);

 protected:
  CollectionItem* NewItem() override { return new Param(this); }
};

}  // namespace vdb
