/*
 * A FieldDef records one column's type, size, precision, attributes and number, and turns it into
 * a Field through CreateField. Every setter stores its value and calls Changed(false), so the
 * owning collection is told of each edit. CreateField takes its field class from the owning
 * collection's data set, or from DefaultFieldClass when there is none. Assign copies a whole
 * definition inside one BeginUpdate/EndUpdate pair. FieldDefs::Update refills the collection
 * through the data set's InitFieldDefs.
 */
#include "components/FieldDefs.h"

#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/Field.h"

namespace vdb {

FieldDef::FieldDef(FieldDefs* owner) : NamedItem(owner) {}

void FieldDef::SetDataType(FieldType type) {
  dataType_ = type;
  Changed(false);
}

void FieldDef::SetSize(int size) {
  size_ = size;
  Changed(false);
}

void FieldDef::SetPrecision(int precision) {
  precision_ = precision;
  Changed(false);
}

void FieldDef::SetRequired(bool required) {
  attributes_ = static_cast<FieldAttributes>(required ? attributes_ | kFieldRequired
                                                      : attributes_ & ~kFieldRequired);
  Changed(false);
}

void FieldDef::SetAttributes(FieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

void FieldDef::SetInternalCalcField(bool value) {
  internalCalcField_ = value;
  Changed(false);
}

// A field number of 0 or less counts as unset and falls back to position, so the third definition
// (index 2) reports 3.
int FieldDef::FieldNo() const { return fieldNo_ > 0 ? fieldNo_ : Index() + 1; }

void FieldDef::SetFieldNo(int fieldNo) {
  fieldNo_ = fieldNo;
  Changed(false);
}

Field* FieldDef::CreateField(Component* owner) {
  auto* defs = static_cast<FieldDefs*>(GetCollection());
  DataSet* dataSet = defs ? defs->GetDataSet() : nullptr;
  // A definition outside a collection, or in one without a data set, still gets a field from the
  // default class for its type.
  FieldClass make = dataSet ? dataSet->GetFieldClass(dataType_) : DefaultFieldClass(dataType_);
  if (!make)
    throw DatabaseError("Field '" + Name() + "' is of an unsupported type (" +
                        FieldTypeName(dataType_) + ")");
  Field* field = make(owner, dataType_);
  try {
    field->SetFieldName(Name());
    // Only the character types take the definition's size; for the other types the field keeps its
    // own.
    if (field->DataType() == FieldType::String || field->DataType() == FieldType::FixedChar ||
        field->DataType() == FieldType::WideString)
      field->SetSize(size_);
    field->SetRequired(Required());
    field->SetReadOnly((attributes_ & kFieldReadonly) != 0);
    if (internalCalcField_) field->SetFieldKind(FieldKind::InternalCalc);
    field->SetPrecision(precision_);
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

void FieldDef::Assign(const CollectionItem& source) {
  const auto* def = dynamic_cast<const FieldDef*>(&source);
  if (!def) return CollectionItem::Assign(source);
  Collection* owner = GetCollection();
  // The members are copied directly rather than through the setters, so the owner sees one change
  // instead of six. The field number is not copied.
  if (owner) owner->BeginUpdate();
  SetName(def->Name());
  dataType_ = def->dataType_;
  size_ = def->size_;
  precision_ = def->precision_;
  attributes_ = def->attributes_;
  internalCalcField_ = def->internalCalcField_;
  Changed(false);
  if (owner) owner->EndUpdate();
}

FieldDef* FieldDefs::AddFieldDef() { return new FieldDef(this); }

FieldDef* FieldDefs::Add(const std::string& name, FieldType type, int size, bool required) {
  // The scope holds the collection in update while the four setters each call Changed.
  UpdateScope scope(*this);
  FieldDef* def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(size);
  def->SetRequired(required);
  return def;
}

void FieldDefs::Update() {
  DataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Without a data set there is nothing to read the columns from, so the collection is left as it
  // is.
  UpdateDefs([dataSet] { dataSet->InitFieldDefs(); });
}

}  // namespace vdb
