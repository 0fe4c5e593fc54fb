/*
 * Keeps each TVdbFieldDef as a shadow of one base FieldDef, tied to it only by the base item's id,
 * so every forwarded property goes through FindBase and the collection's BaseFieldDefs. Only the
 * engine side (stored engine type, formula, specification, column number) lives on the item
 * itself. The collection materializes items on demand from base indexes, ReadVdbFieldDefs rebuilds
 * both collections from an open cursor's column specs, and FillFieldSpec writes one item back into
 * a TFieldSpec, using FormatAutoIncSpecification for the record-id indication.
 */
#include "components/VdbFieldDefs.h"

#include <cstring>

#include "components/ApiText.h"
#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/StringList.h"
#include "components/VdbErrors.h"
#include "components/VdbMessages.h"
#include "engine/api/VdbEng.h"

namespace vdb {

// ---------------------------------------------------------------------------
// TVdbFieldDef

TVdbFieldDef::TVdbFieldDef(TVdbFieldDefs* collection, int baseId) : CollectionItem(collection) {
  // An id of 0 or more is taken as given and no base definition is created; with a negative id but
  // no collection or no base collection, baseId_ stays -1.
  if (baseId >= 0) {
    baseId_ = baseId;
  } else if (collection && collection->BaseFieldDefs()) {
    baseId_ = collection->BaseFieldDefs()->AddFieldDef()->Id();
  }
}

// The base is deleted whether this item created it or was attached to an existing id, as Items
// does, so an item owns its base definition either way.
TVdbFieldDef::~TVdbFieldDef() { delete FindBase(); }

FieldDefs* TVdbFieldDef::BaseFieldDefs() const {
  auto* defs = static_cast<TVdbFieldDefs*>(GetCollection());
  return defs ? defs->BaseFieldDefs() : nullptr;
}

FieldDef* TVdbFieldDef::FindBase() const {
  FieldDefs* base = BaseFieldDefs();
  return base ? static_cast<FieldDef*>(base->FindItemId(baseId_)) : nullptr;
}

FieldDef* TVdbFieldDef::BaseFieldDef() const {
  FieldDef* def = FindBase();
  if (!def) throw DatabaseError(msg::SFieldDefMissing);
  return def;
}

// The cached engine type is kept while it still maps to the base FieldType, even if the reverse
// mapping would give another type; it is re-derived only when the base's type was changed behind
// the item's back.
TVdbDataType TVdbFieldDef::DataTypeVdb() {
  const FieldType base = DataType();
  if (GetFieldTypeFromVdbDataType(dataTypeVdb_) != base)
    dataTypeVdb_ = GetVdbDataTypeFromFieldType(base);
  return dataTypeVdb_;
}

void TVdbFieldDef::SetDataTypeVdb(TVdbDataType type) {
  dataTypeVdb_ = type;
  // dataTypeVdb_ is already stored when BaseFieldDef raises for a missing base.
  BaseFieldDef()->SetDataType(GetFieldTypeFromVdbDataType(type));
}

void TVdbFieldDef::Assign(const CollectionItem& source) {
  const auto* vdbDef = dynamic_cast<const TVdbFieldDef*>(&source);
  // A TVdbFieldDef source contributes its base definition's values; a source that is neither kind
  // falls back to the generic assignment.
  const FieldDef* plainDef = vdbDef ? vdbDef->BaseFieldDef() : dynamic_cast<const FieldDef*>(&source);
  if (!plainDef) return CollectionItem::Assign(source);
  Collection* owner = GetCollection();
  // Keeps an update scope on this collection around the series of base property changes.
  Collection::UpdateScope scope(*owner);
  FieldDef* base = BaseFieldDef();
  base->SetName(plainDef->Name());
  base->SetDataType(plainDef->DataType());
  // A TVdbFieldDef source passes its own engine type; a plain FieldDef only yields the default
  // mapping of its FieldType.
  dataTypeVdb_ = vdbDef ? vdbDef->dataTypeVdb_ : GetVdbDataTypeFromFieldType(plainDef->DataType());
  base->SetSize(plainDef->Size());
  base->SetPrecision(plainDef->Precision());
  base->SetAttributes(plainDef->Attributes());
  base->SetInternalCalcField(plainDef->InternalCalcField());
  // Engine column number, formula and specification are copied only from another TVdbFieldDef.
  if (vdbDef) {
    engineFieldNo_ = vdbDef->engineFieldNo_;
    expression_ = vdbDef->expression_;
    specification_ = vdbDef->specification_;
  } else if (dataTypeVdb_ == TVdbDataType::dtAutoInc) {
    // The first column indicates the linked record.
    specification_ = "$1";
  }
}

std::string TVdbFieldDef::DisplayName() const {
  FieldDef* base = FindBase();
  // Without a base the generic collection name is returned instead of raising.
  return base ? base->DisplayName() : CollectionItem::DisplayName();
}

void TVdbFieldDef::SetDisplayName(const std::string& name) {
  if (FieldDef* base = FindBase())
    base->SetName(name);
  else
    CollectionItem::SetDisplayName(name);
}

void TVdbFieldDef::SetIndex(int index) {
  // Item and base move to the same index, keeping the two orders in step.
  CollectionItem::SetIndex(index);
  if (FieldDef* base = FindBase()) base->SetIndex(index);
}

// ---------------------------------------------------------------------------
// TVdbFieldDefs

TVdbFieldDefs::TVdbFieldDefs(DataSet* owner, FieldDefs* base) : Collection(owner), base_(base) {}

// The items reach their base definitions through this collection: they go
// while it still knows them.
TVdbFieldDefs::~TVdbFieldDefs() { Clear(); }

TVdbFieldDef* TVdbFieldDefs::Add(const std::string& name, TVdbDataType type, int size,
                                 bool required) {
  // Creating the item adds a new base definition, which then receives name, type, size and
  // required; a size of 0 or less leaves the base's default size.
  UpdateScope scope(*this);
  auto* def = new TVdbFieldDef(this);
  def->SetName(name);
  def->SetDataTypeVdb(type);
  if (size > 0) def->SetSize(size);
  def->SetRequired(required);
  return def;
}

TVdbFieldDef* TVdbFieldDefs::Items(int index) {
  // The index counts base definitions, not this collection's own items, which may be fewer or
  // ordered differently.
  FieldDef* base = base_->Items(index);
  TVdbFieldDef* def = FindForId(base->Id());
  // A created item is given the existing base id, so no second base definition is added.
  if (!def) def = new TVdbFieldDef(this, base->Id());
  // Re-derives the stored type when the base's type was changed.
  def->DataTypeVdb();
  return def;
}

TVdbFieldDef* TVdbFieldDefs::FindForId(int baseId) const {
  // Searches only the items already created, hence Collection::Count rather than the base count.
  for (int i = 0; i < Collection::Count(); ++i) {
    auto* def = static_cast<TVdbFieldDef*>(Item(i));
    if (def->BaseId() == baseId) return def;
  }
  return nullptr;
}

TVdbFieldDef* TVdbFieldDefs::Find(const std::string& name) {
  // Name matching follows the base collection's IndexOf; the item is then found or created through
  // Items.
  const int index = base_->IndexOf(name);
  return index < 0 ? nullptr : Items(index);
}

TVdbFieldDef* TVdbFieldDefs::FieldByName(const std::string& name) {
  TVdbFieldDef* def = Find(name);
  if (!def) throw DatabaseError(vdb::Format(msg::SFieldNotFound, {name}));
  return def;
}

void TVdbFieldDefs::Assign(const Collection& source) {
  // Assigning to itself would clear the source before copying.
  if (&source == this) return;
  if (const auto* vdbDefs = dynamic_cast<const TVdbFieldDefs*>(&source)) {
    UpdateScope scope(*this);
    Clear();
    // Items may create mirror items on the source, so it needs a non-const reference.
    auto& from = const_cast<TVdbFieldDefs&>(*vdbDefs);
    for (int i = 0; i < from.Count(); ++i) {
      TVdbFieldDef* item = from.Items(i);
      // Each copy starts as a new unnamed item of the source's engine type and then takes over
      // everything through the item's Assign.
      Add("", item->DataTypeVdb())->Assign(*item);
    }
    return;
  }
  if (const auto* plainDefs = dynamic_cast<const FieldDefs*>(&source)) {
    UpdateScope scope(*this);
    Clear();
    for (int i = 0; i < plainDefs->Count(); ++i) {
      FieldDef* item = plainDefs->Items(i);
      Add("", GetVdbDataTypeFromFieldType(item->DataType()))->Assign(*item);
    }
    return;
  }
  // Any other collection kind goes to the generic assignment.
  Collection::Assign(source);
}

// ---------------------------------------------------------------------------
// Crossing to the engine.

void ReadVdbFieldDefs(TVdbFieldDefs& defs, int8_t table) {
  // Clearing the items first lets their destructors still find and delete their base definitions;
  // the base Clear then removes any base definition that had no item.
  defs.Clear();
  defs.BaseFieldDefs()->Clear();
  // A negative count is an engine error code and is raised with that code.
  const int16_t count = VdbTableGetNumFields(table);
  if (count < 0) VdbDatabaseError(msg::SReadingFieldDefs, count);
  // Engine columns are numbered from 1; the same number becomes the base FieldNo and the engine
  // column number.
  for (int16_t i = 1; i <= count; ++i) {
    TFieldSpec spec{};
    if (const int16_t r = VdbTableGetFieldSpec(table, i, spec); r < 0)
      VdbDatabaseError(msg::SReadingFieldDefs, r);
    const TVdbDataType type = GetVdbDataTypeFromEngDataType(spec.DataType);
    TVdbFieldDef* def = defs.Add(spec.Name, type, 0, false);
    def->BaseFieldDef()->SetFieldNo(i);
    def->SetName(spec.Name);
    def->SetInternalCalcField((spec.ColumnFlags & kFlagFormula) != 0);
    def->SetEngineFieldNo(static_cast<uint16_t>(i));
    // Required by default when the flag bit is clear; the type cases below override this.
    def->SetRequired((spec.ColumnFlags & kFlagByType) == 0);
    switch (type) {
      case TVdbDataType::dtString:
        def->SetSize(spec.Size);
        def->SetRequired(false);
        break;
      case TVdbDataType::dtFloat:
        def->SetPrecision(spec.Size);
        break;
      case TVdbDataType::dtEnum:
        def->SetSpecification(spec.Specification);
        def->SetSize(40);
        def->SetRequired(false);
        break;
      case TVdbDataType::dtAutoInc:
        def->SetSpecification(spec.Specification);
        def->SetAttributes(def->Attributes() | kFieldReadonly);
        // For a record-id column the bit says that its index is unique.
        def->SetRequired((spec.ColumnFlags & kFlagByType) != 0);
        break;
      case TVdbDataType::dtLink:
      case TVdbDataType::dtRelation:
        def->SetSpecification(spec.Specification);
        def->SetSize(255);
        def->SetRequired(false);
        break;
      case TVdbDataType::dtBoolean:
      case TVdbDataType::dtDate:
      case TVdbDataType::dtMemo:
      case TVdbDataType::dtBlob:
      case TVdbDataType::dtDateTime:
        def->SetRequired(false);
        break;
      default:
        break;
    }
    // A formula column keeps its expression and, being an internal calculated field, is made
    // read-only.
    if (spec.ColumnFlags & kFlagFormula) def->SetExpression(spec.Expression);
    if (def->InternalCalcField()) def->SetAttributes(def->Attributes() | kFieldReadonly);
  }
}

void FillFieldSpec(TVdbFieldDefs& defs, uint16_t fieldNo, TFieldSpec& spec) {
  // fieldNo is 1-based; FieldNo in the spec is the stored engine column number, which stays 0
  // unless it was read from the engine or assigned.
  TVdbFieldDef* def = defs.Items(fieldNo - 1);
  spec.FieldNo = def->EngineFieldNo();
  CopyApiText(spec.Name, sizeof spec.Name, def->Name());
  spec.DataType = GetEngDataTypeFromVdbDataType(def->DataTypeVdb());
  spec.ColumnFlags = 0;
  // Both texts are zeroed so that types which write neither leave nothing behind in the spec.
  std::memset(spec.Expression, 0, sizeof spec.Expression);
  std::memset(spec.Specification, 0, sizeof spec.Specification);
  if (!def->Expression().empty()) {
    spec.ColumnFlags |= kFlagFormula;
    CopyApiText(spec.Expression, sizeof spec.Expression, def->Expression());
  }
  // Where the flag bit is set only for a definition that is not Required, it matches
  // ReadVdbFieldDefs, which reads Required as the bit being clear; the case that sets it when
  // Required matches the inverted reading there.
  switch (spec.DataType) {
    case 1:
      spec.Size = static_cast<uint16_t>(def->Size());
      break;
    case 2:
    case 4:
    case 13:
    case 16:
    case 17:
      if (!def->Required()) spec.ColumnFlags |= kFlagByType;
      break;
    case 3:
      spec.Size = static_cast<uint16_t>(def->Precision());
      if (!def->Required()) spec.ColumnFlags |= kFlagByType;
      break;
    case 8:
      CopyApiText(spec.Specification, sizeof spec.Specification, def->Specification());
      break;
    case 9:
      CopyApiText(spec.Specification, sizeof spec.Specification,
               FormatAutoIncSpecification(def->Specification()));
      // The initial record-id value 1, as 32 bits over Size and SizeHigh.
      spec.Size = 1;
      spec.SizeHigh = 0;
      if (def->Required()) spec.ColumnFlags |= kFlagByType;
      break;
    case 10:
    case 12:
      CopyApiText(spec.Specification, sizeof spec.Specification, def->Specification());
      break;
    default:
      break;
  }
}

std::string FormatAutoIncSpecification(const std::string& text) {
  if (!text.empty() && text[0] == '(') return text;
  StringList list;
  list.SetCommaText(text);
  // Items already starting with '$' are kept; any other item, an empty one included, gets '$'
  // prefixed, e.g. "$Name,City" becomes "$Name,$City".
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].empty() || list[i][0] != '$') list.Put(i, "$" + list[i]);
  return list.CommaText();
}

}  // namespace vdb
