// Data sets without a table: TStringListSet presents the lines of a string
// list as read-only records, TVdbEnumValueSet the values of an enumeration
// column of another data set, each with a display alias, as records
// (ID, Value, Alias), and adds lookup fields that show the alias in place of
// the stored value.
//
// TStringListSet: the records are the lines of Lines(); the record count is
// taken when the data set opens (lines added while open are seen after a
// reopen). A record buffer holds the line's text (as many bytes as the first
// field definition's size, none without definitions) and then the 32-bit
// line index. No bookmarks, no editing.
//
// TVdbEnumValueSet: Values() holds one line "value=alias" per enumeration
// value. Setting EnumField, DataSource or Values, and the data link becoming
// active, reload the lines from the column's specification (the values as a
// comma list): existing aliases stay, missing or blank ones become the value
// itself (and then DatabaseError "Enumeration alias updated with default"
// is raised after the lines were written), lines beyond the values go.
// IDs number the lines from 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "components/DataLink.h"
#include "components/DataSet.h"
#include "components/StringList.h"

namespace vdb {

class TStringListSet : public DataSet {
 public:
  explicit TStringListSet(Component* owner = nullptr);
  ~TStringListSet() override;

  StringList& Lines() { return lines_; }
  bool ReadOnly() const { return readOnly_; }

  // The key value's text is looked up among the lines (the list's case
  // rule); key fields and options are not used.
  bool Locate(const std::string& keyFields, const Variant& keyValues,
              LocateOptions options) override;
  bool GetFieldData(Field* field, void* buffer) override;
  void SetFieldData(Field* field, const void* buffer) override { (void)field, (void)buffer; }
  void SetRecNo(int value) override;

 protected:
  bool IsCursorOpen() override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override {}
  size_t GetRecordSize() override;
  GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) override;
  void InternalFirst() override { position_ = -1; }
  void InternalLast() override { position_ = recordCount_; }
  void InternalSetToRecord(RecordBuffer buffer) override;
  void InternalInitRecord(RecordBuffer buffer) override { (void)buffer; }
  void InternalDelete() override {}
  void ClearCalcFields(RecordBuffer buffer) override { (void)buffer; }
  bool GetCanModify() override { return !readOnly_; }
  int GetRecordCount() override { return lines_.Count(); }
  int GetRecNo() override;

  // The buffer fields read: the active one while browsing a non-empty set
  // or editing; none otherwise.
  RecordBuffer GetActiveRecordBuffer();
  // The line index stored in a record buffer.
  int32_t LineIndexOf(RecordBuffer buffer);

 private:
  size_t TextSize();

  bool open_ = false;
  bool readOnly_ = true;
  int position_ = -1;    // 0-based line; -1 before the first
  int recordCount_ = 0;  // lines when the data set opened
  StringList lines_;
};

// The link of a value set to the data set that holds the enumeration
// column: follows that data set's field FieldName() while active.
class TVdbFieldDataLink : public DataLink {
 public:
  Field* GetField() const { return field_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;

 private:
  void UpdateField();

  Field* field_ = nullptr;
  std::string fieldName_;
};

class TVdbEnumValueSet : public TStringListSet {
 public:
  // Opens the value set (without lines until EnumField and DataSource are
  // set).
  explicit TVdbEnumValueSet(Component* owner = nullptr);
  ~TVdbEnumValueSet() override;

  const std::string& EnumField() const { return link_.FieldName(); }
  void SetEnumField(const std::string& name);
  DataSource* GetSource() const { return source_; }
  void SetSource(DataSource* source);
  const StringList& Values() { return Lines(); }
  void SetValues(const StringList& values);

  // "Value" finds the last line of that value, "Alias" the last line of
  // that alias, "ID" the line of that number.
  bool Locate(const std::string& keyFields, const Variant& keyValues,
              LocateOptions options) override;
  // The field `resultFields` of the located line; the empty text when none.
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  bool GetFieldData(Field* field, void* buffer) override;

  // Adds to `dataSet` (closed and reopened around it) a cached lookup
  // string field `fieldName` that shows the alias of its EnumField column.
  void AddEnumLookupField(DataSet* dataSet, const std::string& fieldName);

 protected:
  void InternalInitFieldDefs() override;
  void Notification(Component* component, Operation operation) override;

 private:
  // Rewrites the lines from the enumeration column's specification.
  void UpdateItems();

  TVdbFieldDataLink link_;
  DataSource* source_ = nullptr;
};

}  // namespace vdb
