// Index definitions: the orders a data set can present its records in. An
// IndexDef holds the name, the key fields ("A;B"), the descending fields and
// case-insensitive fields (subsets of Fields, also ';'-separated), the
// expression of an expression index, and the options.
//
// Finding an index for fields (GetIndexForFields / FindIndexForFields) looks
// only at indexes without the Descending and Expression options (and, when
// asked for case-insensitivity, only at CaseInsensitive ones): first for an
// index whose Fields equal the given list ignoring case, then for one whose
// Fields begin with the list followed by ';'. The first such index in
// collection order wins.
#pragma once

#include <cstdint>
#include <string>

#include "components/DefCollection.h"

namespace vdb {

using IndexOptions = uint8_t;
constexpr IndexOptions kIndexPrimary = 1;
constexpr IndexOptions kIndexUnique = 2;
constexpr IndexOptions kIndexDescending = 4;
constexpr IndexOptions kIndexCaseInsensitive = 8;
constexpr IndexOptions kIndexExpression = 16;
constexpr IndexOptions kIndexNonMaintained = 32;

class IndexDefs;

class IndexDef : public NamedItem {
 public:
  explicit IndexDef(IndexDefs* owner);

  const std::string& Fields() const { return fields_; }
  void SetFields(const std::string& value);
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(const std::string& value);
  const std::string& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(const std::string& value);
  // The expression of an expression index (kept in Fields for others).
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& value);
  IndexOptions Options() const { return options_; }
  void SetOptions(IndexOptions value);

  void Assign(const CollectionItem& source) override;

 private:
  std::string fields_;
  std::string descFields_;
  std::string caseInsFields_;
  std::string expression_;
  IndexOptions options_ = 0;
};

class IndexDefs : public DefCollection {
 public:
  explicit IndexDefs(DataSet* dataSet) : DefCollection(dataSet) {}

  IndexDef* Items(int index) const { return static_cast<IndexDef*>(Item(index)); }
  IndexDef* AddIndexDef();
  IndexDef* Add(const std::string& name, const std::string& fields, IndexOptions options);
  IndexDef* Find(const std::string& name) const { return static_cast<IndexDef*>(FindNamed(name)); }
  IndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
  // As GetIndexForFields (case-sensitive keys); raises DatabaseError "No
  // index for fields '...'" when there is none.
  IndexDef* FindIndexForFields(const std::string& fields) const;
  // Fills the definitions from the data set (DataSet::UpdateIndexDefs) unless
  // they are updated already.
  void Update();

 protected:
  CollectionItem* NewItem() override { return new IndexDef(this); }
};

}  // namespace vdb
