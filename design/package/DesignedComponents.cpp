/*
 * Implements the designer adapters, each of which owns one component created in the designing
 * state. Each adapter answers string and object property requests by comparing the property name
 * against a fixed set, returning false for any name it does not know. The table and query adapters
 * try their own names first and then fall back to the shared data-set adapter, which handles
 * DatabaseName and Active. The enum value set keeps a private data source that it rebinds whenever
 * the host assigns DataSource. AsVdbDataSet lets other code reach a data set through a host
 * object.
 */
#include "design/package/DesignedComponents.h"

#include "components/Component.h"
#include "components/StringList.h"
#include "components/VdbBatchMove.h"
#include "components/VdbDatabase.h"
#include "components/VdbEnumValueSet.h"
#include "components/VdbQuery.h"
#include "components/VdbStringField.h"
#include "components/VdbTable.h"

namespace vdb {

namespace {

// Sets the Designing flag before the adapter stores the component, so the component is in design
// state for the adapter's whole life.
std::unique_ptr<Component> Designing(std::unique_ptr<Component> component) {
  component->SetFlag(ComponentFlag::Designing, true);
  return component;
}

// Spelled to match the set side, where only the exact text "True" turns Active on.
const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

DesignedComponent::DesignedComponent(std::string className, std::unique_ptr<Component> component)
    : className_(std::move(className)), component_(Designing(std::move(component))) {}
DesignedComponent::~DesignedComponent() = default;
std::string DesignedComponent::Name() const { return component_->Name(); }
void DesignedComponent::SetName(const std::string& name) { component_->SetName(name); }

DesignedDatabase::DesignedDatabase()
    : DesignedComponent("TVdbDatabase", std::make_unique<TVdbDatabase>()) {}
// The static_cast holds because the constructor always stores a TVdbDatabase; each typed accessor
// below relies on its own constructor in the same way.
TVdbDatabase& DesignedDatabase::Database() const { return static_cast<TVdbDatabase&>(Get()); }

// An unknown name returns false with value left untouched, telling the caller the property is not
// published here.
bool DesignedDatabase::GetStrProp(const std::string& prop, std::string& value) const {
  if (prop == "DatabaseName") value = Database().DatabaseName();
  else if (prop == "Directory") value = Database().Directory();
  else if (prop == "PrivateDir") value = Database().PrivateDir();
  else return false;
  return true;
}

bool DesignedDatabase::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop == "DatabaseName") Database().SetDatabaseName(value);
  else if (prop == "Directory") Database().SetDirectory(value);
  else if (prop == "PrivateDir") Database().SetPrivateDir(value);
  else return false;
  return true;
}

TVdbDataSet& DesignedDataSet::DataSet() const { return static_cast<TVdbDataSet&>(Get()); }

bool DesignedDataSet::InheritsFrom(const std::string& className) const {
  // Answers true for TVdbDataSet so tables and queries match that shared class; any other name
  // goes to the base's check.
  return className == "TVdbDataSet" || DesignedComponent::InheritsFrom(className);
}

bool DesignedDataSet::GetStrProp(const std::string& prop, std::string& value) const {
  if (prop == "DatabaseName") value = DataSet().DatabaseName();
  else if (prop == "Active") value = BoolText(DataSet().Active());
  else return false;
  return true;
}

bool DesignedDataSet::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop == "DatabaseName") DataSet().SetDatabaseName(value);
  else if (prop == "Active") DataSet().SetActive(value == "True");
  else return false;
  return true;
}

DesignedTable::DesignedTable() : DesignedDataSet("TVdbTable", std::make_unique<TVdbTable>()) {}
TVdbTable& DesignedTable::Table() const { return static_cast<TVdbTable&>(Get()); }

bool DesignedTable::GetStrProp(const std::string& prop, std::string& value) const {
  if (prop == "TableName") value = Table().TableName();
  else if (prop == "IndexName") value = Table().IndexName();
  else return DesignedDataSet::GetStrProp(prop, value);
  return true;
}

bool DesignedTable::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop == "TableName") Table().SetTableName(value);
  else if (prop == "IndexName") Table().SetIndexName(value);
  else return DesignedDataSet::SetStrProp(prop, value);
  return true;
}

DesignedQuery::DesignedQuery() : DesignedDataSet("TVdbQuery", std::make_unique<TVdbQuery>()) {}
TVdbQuery& DesignedQuery::Query() const { return static_cast<TVdbQuery&>(Get()); }

bool DesignedQuery::GetStrProp(const std::string& prop, std::string& value) const {
  // SQL is read as the whole text of the query's lines and written back as one string through
  // SetSQLText.
  if (prop == "SQL") value = Query().SQL().Text();
  else return DesignedDataSet::GetStrProp(prop, value);
  return true;
}

bool DesignedQuery::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop == "SQL") Query().SetSQLText(value);
  else return DesignedDataSet::SetStrProp(prop, value);
  return true;
}

DesignedEnumValueSet::DesignedEnumValueSet()
    : DesignedComponent("TVdbEnumValueSet", std::make_unique<TVdbEnumValueSet>()) {}

// The body runs before the member source_ is destroyed, so the value set is detached and never
// keeps a pointer to a destroyed source.
DesignedEnumValueSet::~DesignedEnumValueSet() { ValueSet().SetSource(nullptr); }

TVdbEnumValueSet& DesignedEnumValueSet::ValueSet() const {
  return static_cast<TVdbEnumValueSet&>(Get());
}

bool DesignedEnumValueSet::GetStrProp(const std::string& prop, std::string& value) const {
  if (prop != "EnumField") return false;
  value = ValueSet().EnumField();
  return true;
}

bool DesignedEnumValueSet::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop != "EnumField") return false;
  ValueSet().SetEnumField(value);
  return true;
}

bool DesignedEnumValueSet::GetObjectProp(const std::string& prop,
                                         design::DesignObject*& value) const {
  if (prop != "DataSource") return false;
  // Returns the host object last assigned, not the bound data set, and may be nullptr.
  value = dataSource_;
  return true;
}

bool DesignedEnumValueSet::SetObjectProp(const std::string& prop, design::DesignObject* value) {
  if (prop != "DataSource") return false;
  design::DesignObject* dataSet = nullptr;
  // dataSet stays nullptr when value is null or gives no DataSet, so bound is then null too.
  if (value != nullptr) value->GetObjectProp("DataSet", dataSet);
  TVdbDataSet* bound = AsVdbDataSet(dataSet);
  // The value set is detached while source_ changes its data set. It is reattached only when the
  // data set is one of ours, so a foreign data source leaves it without a source while dataSource_
  // still records the host object.
  ValueSet().SetSource(nullptr);
  source_.SetDataSet(bound);
  dataSource_ = value;
  if (bound != nullptr) ValueSet().SetSource(&source_);
  return true;
}

DesignedBatchMove::DesignedBatchMove()
    : DesignedComponent("TVdbBatchMove", std::make_unique<TVdbBatchMove>()) {}
TVdbBatchMove& DesignedBatchMove::BatchMove() const { return static_cast<TVdbBatchMove&>(Get()); }

bool DesignedBatchMove::GetStrProp(const std::string& prop, std::string& value) const {
  if (prop != "FileName") return false;
  value = BatchMove().FileName;
  return true;
}

bool DesignedBatchMove::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop != "FileName") return false;
  BatchMove().FileName = value;
  return true;
}

DesignedStringField::DesignedStringField()
    : DesignedComponent("TVdbStringField", std::make_unique<TVdbStringField>(nullptr)) {}

bool DesignedStringField::GetStrProp(const std::string& prop, std::string& value) const {
  if (prop != "FieldName") return false;
  value = static_cast<TVdbStringField&>(Get()).FieldName();
  return true;
}

bool DesignedStringField::SetStrProp(const std::string& prop, const std::string& value) {
  if (prop != "FieldName") return false;
  static_cast<TVdbStringField&>(Get()).SetFieldName(value);
  return true;
}

TVdbDataSet* AsVdbDataSet(design::DesignObject* object) {
  // Objects that are not data-set adapters, and nullptr, both come back as nullptr.
  auto* designed = dynamic_cast<DesignedDataSet*>(object);
  return designed != nullptr ? &designed->DataSet() : nullptr;
}

}  // namespace vdb
