// Field definitions: the columns a data set's cursor offers, from which the
// data set creates its default fields and binds its fields. A FieldDef holds
// the name, the FieldType, the size (characters of a string), the precision
// (decimal places of a float), Required, the attributes, whether the column
// is calculated by the cursor itself (InternalCalcField), and its field
// number (1-based; by default its index + 1).
//
// FieldDefs belongs to one data set. Update() fills it from the data set
// (DataSet::InitFieldDefs, which reads an open cursor or opens one for the
// purpose) unless it is updated already.
#pragma once

#include <cstdint>
#include <string>

#include "components/DefCollection.h"
#include "components/FieldType.h"

namespace vdb {

class Component;
class Field;

using FieldAttributes = uint8_t;
constexpr FieldAttributes kFieldHiddenCol = 1;
constexpr FieldAttributes kFieldReadonly = 2;
constexpr FieldAttributes kFieldRequired = 4;
constexpr FieldAttributes kFieldLink = 8;
constexpr FieldAttributes kFieldUnNamed = 16;
constexpr FieldAttributes kFieldFixed = 32;

class FieldDefs;

class FieldDef : public NamedItem {
 public:
  explicit FieldDef(FieldDefs* owner);

  FieldType DataType() const { return dataType_; }
  void SetDataType(FieldType type);
  int Size() const { return size_; }
  void SetSize(int size);
  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  bool Required() const { return (attributes_ & kFieldRequired) != 0; }
  void SetRequired(bool required);
  FieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(FieldAttributes attributes);
  bool InternalCalcField() const { return internalCalcField_; }
  void SetInternalCalcField(bool value);
  int FieldNo() const;
  void SetFieldNo(int fieldNo);

  // A field of the data set's field class for the type, named and sized
  // after the definition, owned by `owner`, attached to the data set.
  // Raises DatabaseError for a type without a field class.
  Field* CreateField(Component* owner);

  void Assign(const CollectionItem& source) override;

 private:
  FieldType dataType_ = FieldType::Unknown;
  int size_ = 0;
  int precision_ = 0;
  FieldAttributes attributes_ = 0;
  bool internalCalcField_ = false;
  int fieldNo_ = 0;
};

class FieldDefs : public DefCollection {
 public:
  explicit FieldDefs(DataSet* dataSet) : DefCollection(dataSet) {}

  FieldDef* Items(int index) const { return static_cast<FieldDef*>(Item(index)); }
  FieldDef* AddFieldDef();
  FieldDef* Add(const std::string& name, FieldType type, int size = 0, bool required = false);
  // nullptr when there is none.
  FieldDef* Find(const std::string& name) const { return static_cast<FieldDef*>(FindNamed(name)); }
  void Update();

 protected:
  CollectionItem* NewItem() override { return new FieldDef(this); }
};

}  // namespace vdb
