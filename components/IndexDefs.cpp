/*
 * Holds index definitions and searches them for an index over given key fields. Setters and Assign
 * notify the collection as FieldDefs does. Add stores the key text as an expression or as fields
 * depending on the options. FindIndexForFields wraps GetIndexForFields and raises when nothing is
 * found. Update refills the collection through DataSet::UpdateIndexDefs.
 */
#include "components/IndexDefs.h"

#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/TextConversions.h"

namespace vdb {

IndexDef::IndexDef(IndexDefs* owner) : NamedItem(owner) {}

void IndexDef::SetFields(const std::string& value) {
  fields_ = value;
  Changed(false);
}
void IndexDef::SetDescFields(const std::string& value) {
  descFields_ = value;
  Changed(false);
}
void IndexDef::SetCaseInsFields(const std::string& value) {
  caseInsFields_ = value;
  Changed(false);
}
void IndexDef::SetExpression(const std::string& value) {
  expression_ = value;
  Changed(false);
}
void IndexDef::SetOptions(IndexOptions value) {
  options_ = value;
  Changed(false);
}

void IndexDef::Assign(const CollectionItem& source) {
  const auto* def = dynamic_cast<const IndexDef*>(&source);
  if (!def) return CollectionItem::Assign(source);
  Collection* owner = GetCollection();
  if (owner) owner->BeginUpdate();
  SetName(def->Name());
  fields_ = def->fields_;
  descFields_ = def->descFields_;
  caseInsFields_ = def->caseInsFields_;
  expression_ = def->expression_;
  options_ = def->options_;
  Changed(false);
  if (owner) owner->EndUpdate();
}

IndexDef* IndexDefs::AddIndexDef() { return new IndexDef(this); }

IndexDef* IndexDefs::Add(const std::string& name, const std::string& fields, IndexOptions options) {
  UpdateScope scope(*this);
  IndexDef* def = AddIndexDef();
  def->SetName(name);
  // With kIndexExpression, the text given as fields becomes the expression, and Fields stays
  // empty.
  if (options & kIndexExpression)
    def->SetExpression(fields);
  else
    def->SetFields(fields);
  def->SetOptions(options);
  return def;
}

IndexDef* IndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
  // Pass 0 looks for an exact match of the field list and pass 1 for a prefix match, so an exact
  // index beats an earlier prefix one.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < Count(); ++i) {
      IndexDef* def = Items(i);
      if (def->Options() & (kIndexDescending | kIndexExpression)) continue;
      if (caseInsensitive && !(def->Options() & kIndexCaseInsensitive)) continue;
      const std::string& own = def->Fields();
      if (pass == 0) {
        // SameText compares ignoring case, so "custno" finds an index on "CustNo".
        if (SameText(own, fields)) return def;
      } else if (own.size() > fields.size() && own[fields.size()] == ';' &&
                 SameText(own.substr(0, fields.size()), fields)) {
        return def;
      }
    }
  }
  return nullptr;
}

IndexDef* IndexDefs::FindIndexForFields(const std::string& fields) const {
  IndexDef* def = GetIndexForFields(fields, false);
  if (!def) throw DatabaseError("No index for fields '" + fields + "'");
  return def;
}

void IndexDefs::Update() {
  DataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Without a data set the definitions are left untouched.
  UpdateDefs([dataSet] { dataSet->UpdateIndexDefs(); });
}

}  // namespace vdb
