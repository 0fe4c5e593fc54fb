#include "viewer/SubTableCollection.h"

#include "components/FieldDefs.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbTable.h"

namespace vdb {

TSubTableCollection::~TSubTableCollection() { Clear(); }

TVdbTable& TSubTableCollection::Add() {
  tables_.push_back(std::make_unique<TVdbTable>());
  return *tables_.back();
}

void TSubTableCollection::Delete(int index) {
  tables_.erase(tables_.begin() + index);
}

void TSubTableCollection::Clear() {
  // Last first, as the tables were opened.
  while (!tables_.empty()) tables_.pop_back();
}

void TSubTableCollection::Load(TVdbTable& table) {
  // The definitions are read from the file now: those of a table shown
  // before (or none) would name the wrong targets.
  FieldDefs& base = table.GetFieldDefs();
  base.SetUpdated(false);
  base.Update();
  TVdbFieldDefs& defs = table.FieldDefsVdb();
  for (int i = 0; i < defs.Count(); ++i) {
    TVdbFieldDef* def = defs.Items(i);
    const TVdbDataType type = def->DataTypeVdb();
    if (type != TVdbDataType::dtLink && type != TVdbDataType::dtRelation) continue;
    TVdbTable& sub = Add();
    try {
      sub.SetDatabaseName(table.DatabaseName());
      sub.SetTableName(def->Specification());
      sub.Open();
    } catch (const std::exception&) {
      Delete(Count() - 1);
    }
  }
}

}  // namespace vdb
