// TVdbFieldDefs and TVdbFieldDef: the components' field definitions. Each
// TVdbFieldDef mirrors one FieldDef (its base definition, found by the base
// item's id in BaseFieldDefs, normally the data set's FieldDefs) and adds
// what the engine knows of a column: its TVdbDataType, formula
// (Expression), specification (enumeration values, target table of a link
// or relation, the record-id indication) and engine column number.
//
// The mirror is lazy: Items(i) finds the item of base definition i or
// creates it, so Count() is the number of base definitions. Name, Size,
// Precision, Required, FieldNo and the attributes live in the base
// definition. A stored TVdbDataType that no longer maps to the base's
// FieldType is re-derived from it when read. Destroying an item destroys its
// base definition too.
//
// Reading an open cursor's columns into definitions (ReadVdbFieldDefs) and
// writing definitions into the engine's column descriptions (FillFieldSpec)
// are the two crossings between definitions and the engine.
#pragma once

#include <cstdint>
#include <string>

#include "components/Collection.h"
#include "components/FieldDefs.h"
#include "components/VdbDataType.h"

namespace vdb {

class DataSet;
struct TFieldSpec;
class TVdbFieldDefs;

class TVdbFieldDef : public CollectionItem {
 public:
  // Refers to base definition `baseId` of the collection's BaseFieldDefs, or,
  // with a negative id, adds a new base definition and refers to that.
  explicit TVdbFieldDef(TVdbFieldDefs* collection, int baseId = -1);
  ~TVdbFieldDef() override;

  // Raises DatabaseError "FieldDef does not exist." when the base is gone.
  FieldDef* BaseFieldDef() const;
  FieldDefs* BaseFieldDefs() const;

  std::string Name() const { return BaseFieldDef()->Name(); }
  void SetName(const std::string& name) { BaseFieldDef()->SetName(name); }
  int Size() const { return BaseFieldDef()->Size(); }
  void SetSize(int size) { BaseFieldDef()->SetSize(size); }
  int Precision() const { return BaseFieldDef()->Precision(); }
  void SetPrecision(int precision) { BaseFieldDef()->SetPrecision(precision); }
  bool Required() const { return BaseFieldDef()->Required(); }
  void SetRequired(bool value) { BaseFieldDef()->SetRequired(value); }
  bool Nullable() const { return !Required(); }
  FieldType DataType() const { return BaseFieldDef()->DataType(); }
  int FieldNo() const { return BaseFieldDef()->FieldNo(); }
  FieldAttributes Attributes() const { return BaseFieldDef()->Attributes(); }
  void SetAttributes(FieldAttributes value) { BaseFieldDef()->SetAttributes(value); }
  bool InternalCalcField() const { return BaseFieldDef()->InternalCalcField(); }
  void SetInternalCalcField(bool value) { BaseFieldDef()->SetInternalCalcField(value); }

  int BaseId() const { return baseId_; }
  TVdbDataType DataTypeVdb();
  // Stores the type and sets the base definition's FieldType to its mapping.
  void SetDataTypeVdb(TVdbDataType type);
  uint16_t EngineFieldNo() const { return engineFieldNo_; }
  void SetEngineFieldNo(uint16_t value) { engineFieldNo_ = value; }
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& value) { expression_ = value; }
  const std::string& Specification() const { return specification_; }
  void SetSpecification(const std::string& value) { specification_ = value; }

  // From a FieldDef: its name, type (DataTypeVdb derived; an AutoInc gets the
  // specification "$1"), size, precision, attributes and InternalCalcField.
  // From a TVdbFieldDef: all of that plus the engine information.
  void Assign(const CollectionItem& source) override;
  std::string DisplayName() const override;
  void SetDisplayName(const std::string& name) override;
  // Moves the item and its base definition to `index`.
  void SetIndex(int index) override;

 private:
  FieldDef* FindBase() const;

  uint16_t engineFieldNo_ = 0;
  TVdbDataType dataTypeVdb_ = TVdbDataType::dtUnknown;
  std::string expression_;
  std::string specification_;
  int baseId_ = -1;
};

class TVdbFieldDefs : public Collection {
 public:
  // `owner` is the data set the definitions belong to; `base` the FieldDefs
  // they mirror (not owned).
  TVdbFieldDefs(DataSet* owner, FieldDefs* base);
  ~TVdbFieldDefs() override;

  FieldDefs* BaseFieldDefs() const { return base_; }
  void SetBaseFieldDefs(FieldDefs* base) { base_ = base; }

  // The number of base definitions.
  int Count() const { return base_->Count(); }
  TVdbFieldDef* Add(const std::string& name, TVdbDataType type, int size = 0,
                    bool required = false);
  // The item of base definition `index` (created when missing).
  TVdbFieldDef* Items(int index);
  void SetFieldDef(int index, const TVdbFieldDef& value) { Items(index)->Assign(value); }
  TVdbFieldDef* FindForId(int baseId) const;
  // nullptr when there is none.
  TVdbFieldDef* Find(const std::string& name);
  // Raises DatabaseError "Field %s not found." when there is none.
  TVdbFieldDef* FieldByName(const std::string& name);
  int IndexOf(const std::string& name) const { return base_->IndexOf(name); }
  void MoveFieldDef(int curIndex, int newIndex) { Items(curIndex)->SetIndex(newIndex); }

  // From a TVdbFieldDefs or a FieldDefs (both replace the contents).
  void Assign(const Collection& source) override;

 protected:
  CollectionItem* NewItem() override { return new TVdbFieldDef(this); }

 private:
  FieldDefs* base_;
};

// Fills `defs` (and its base) from the columns of the open cursor `table`.
// Raises EAssertionFailed for a column type the components do not know.
void ReadVdbFieldDefs(TVdbFieldDefs& defs, int8_t table);
// The engine's description of column `fieldNo` (1-based) from definition
// fieldNo - 1, as table creation and restructuring take it.
void FillFieldSpec(TVdbFieldDefs& defs, uint16_t fieldNo, TFieldSpec& spec);
// A record-id indication as a comma list of columns, each starting with '$'
// ("Name,City" -> "$Name,$City"); a text starting with '(' is returned as it
// is.
std::string FormatAutoIncSpecification(const std::string& text);

}  // namespace vdb
