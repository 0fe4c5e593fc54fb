/*
 * Offers read-only data sets over a string list. In TStringListSet each line is a record, buffered
 * as TextSize bytes of text followed by a 4-byte line index. GetRecord writes that index, and
 * InternalSetToRecord and GetFieldData read it back. TVdbEnumValueSet shows lines of the form
 * value=alias as ID, Value and Alias, and keeps them in step with the enumeration field of a
 * linked TVdbDataSet. AddEnumLookupField gives another data set a field that turns a stored value
 * into its alias.
 */
#include "components/VdbEnumValueSet.h"

#include <algorithm>
#include <cstring>

#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/FieldDefs.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbDataSet.h"
#include "components/VdbFieldDefs.h"

namespace vdb {

namespace {

constexpr size_t kIndexSize = 4;

// Copies `text` as string field data of `size` bytes (text and a zero).
void PutText(void* buffer, int size, const std::string& text) {
  if (size <= 0) return;
  // With a size of 5, at most 4 bytes of text are copied and the zero goes at byte 4. Longer texts
  // are cut.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  static_cast<char*>(buffer)[n] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// TStringListSet

TStringListSet::TStringListSet(Component* owner) : DataSet(owner) {}

TStringListSet::~TStringListSet() { CloseQuietly(); }

// This is the width of the first field definition. TVdbEnumValueSet adds ID there with size 0, so
// its record is just the 4-byte index.
size_t TStringListSet::TextSize() {
  FieldDefs& defs = GetFieldDefs();
  return defs.Count() > 0 ? static_cast<size_t>(std::max(0, defs.Items(0)->Size())) : 0;
}

size_t TStringListSet::GetRecordSize() { return TextSize() + kIndexSize; }

int32_t TStringListSet::LineIndexOf(RecordBuffer buffer) {
  int32_t index;
  std::memcpy(&index, buffer + TextSize(), kIndexSize);
  return index;
}

// Field definitions are rebuilt before fields are created and bound. The line count is taken here,
// so lines added or removed later are not seen until the set reopens.
void TStringListSet::InternalOpen() {
  open_ = true;
  InternalInitFieldDefs();
  GetFieldDefs().SetUpdated(false);
  GetFieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(0);
  recordCount_ = lines_.Count();
  position_ = -1;
}

void TStringListSet::InternalClose() {
  open_ = false;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

GetResult TStringListSet::GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) {
  (void)doCheck;
  switch (mode) {
    case GetMode::Next:
      // With 3 lines and position_ 2, Next gives Eof. With no lines, position_ -1 meets the test
      // at once.
      if (position_ >= recordCount_ - 1) return GetResult::Eof;
      ++position_;
      break;
    case GetMode::Prior:
      if (position_ < 1) return GetResult::Bof;
      --position_;
      break;
    case GetMode::Current:
      break;
  }
  // These checks also catch a position that SetRecNo put out of range before a Current read.
  if (position_ >= recordCount_) return GetResult::Eof;
  if (position_ < 0) return GetResult::Bof;
  const size_t size = TextSize();
  std::memset(buffer, 0, size);
  // The record count is the one at opening: a line deleted since then reads
  // as an empty text.
  if (position_ < lines_.Count()) {
    const std::string& line = lines_[position_];
    std::memcpy(buffer, line.data(), std::min(line.size(), size));
  }
  const int32_t index = position_;
  std::memcpy(buffer + size, &index, kIndexSize);
  return GetResult::OK;
}

void TStringListSet::InternalSetToRecord(RecordBuffer buffer) {
  const int32_t index = LineIndexOf(buffer);
  // An index outside the lines counted at opening leaves the cursor where it was.
  if (index >= 0 && index < recordCount_) position_ = index;
}

int TStringListSet::GetRecNo() {
  UpdateCursorPos();
  // Before the first record, when position_ is -1, the number reported is 1.
  return position_ < 0 ? 1 : position_ + 1;
}

void TStringListSet::SetRecNo(int value) {
  CheckBrowseMode();
  // There is no range check here. Resync reads the record at this position, and GetRecord answers
  // Bof or Eof for a position outside 0 .. recordCount_ - 1.
  position_ = value - 1;
  Resync(0);
}

RecordBuffer TStringListSet::GetActiveRecordBuffer() { return BrowseOrEditBuffer(); }

bool TStringListSet::GetFieldData(Field* field, void* buffer) {
  RecordBuffer record = open_ ? GetActiveRecordBuffer() : nullptr;
  if (record == nullptr) return false;
  if (buffer != nullptr) {
    std::memset(buffer, 0, static_cast<size_t>(std::max(0, field->DataSize())));
    if (field->DataType() == FieldType::String) {
      const char* text = reinterpret_cast<const char*>(record);
      // strnlen bounds the read because a line as long as TextSize fills the text part with no
      // terminating zero. Fields of other types get zeros only.
      PutText(buffer, field->DataSize(), std::string(text, strnlen(text, TextSize())));
    }
  }
  return true;
}

bool TStringListSet::Locate(const std::string& keyFields, const Variant& keyValues,
                            LocateOptions options) {
  (void)keyFields, (void)options;
  // Key fields and options are ignored. The key's text must equal a whole line, and the first such
  // line becomes current.
  const int index = lines_.IndexOf(keyValues.ToText(Format()));
  if (index < 0) return false;
  SetRecNo(index + 1);
  return true;
}

// ---------------------------------------------------------------------------
// TVdbFieldDataLink

void TVdbFieldDataLink::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

void TVdbFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TVdbFieldDataLink::UpdateField() {
  // The field is looked up again on each change of name or activation. It is nullptr while the
  // data set is inactive or the name is empty.
  field_ = Active() && !fieldName_.empty() ? GetDataSet()->FieldByName(fieldName_) : nullptr;
}

// ---------------------------------------------------------------------------
// TVdbEnumValueSet

TVdbEnumValueSet::TVdbEnumValueSet(Component* owner) : TStringListSet(owner) {
  // Each change in the linked data set's activation reruns UpdateItems.
  link_.OnActiveChange = [this] { UpdateItems(); };
  Open();
}

TVdbEnumValueSet::~TVdbEnumValueSet() {
  CloseQuietly();
  // The callback is cleared before the link is detached, so detaching cannot run UpdateItems
  // during destruction.
  link_.OnActiveChange = nullptr;
  link_.SetDataSource(nullptr);
}

void TVdbEnumValueSet::InternalInitFieldDefs() {
  TStringListSet::InternalInitFieldDefs();
  FieldDefs& defs = GetFieldDefs();
  defs.Clear();
  defs.Add("ID", FieldType::Integer, 0, false);
  defs.Add("Value", FieldType::String, 20, false);
  defs.Add("Alias", FieldType::String, 20, false);
}

void TVdbEnumValueSet::SetEnumField(const std::string& name) {
  link_.SetFieldName(name);
  UpdateItems();
}

void TVdbEnumValueSet::SetSource(DataSource* source) {
  if (source_ == source) return;
  if (source_) RemoveFreeNotification(source_);
  source_ = source;
  link_.SetDataSource(source);
  // The free notification lets Notification clear source_ when the data source is destroyed.
  if (source_) FreeNotification(source_);
  UpdateItems();
}

void TVdbEnumValueSet::Notification(Component* component, Operation operation) {
  TStringListSet::Notification(component, operation);
  // The source's destructor has detached the link already.
  if (operation == Operation::Remove && component == source_) source_ = nullptr;
}

void TVdbEnumValueSet::SetValues(const StringList& values) {
  const bool wasActive = Active();
  Close();
  Lines().Assign(values);
  // UpdateItems may rewrite these lines at once from the enumeration's specification, keeping only
  // their aliases by position.
  UpdateItems();
  if (wasActive) Open();
}

void TVdbEnumValueSet::UpdateItems() {
  DataSet* source = source_ ? source_->GetDataSet() : nullptr;
  // The lines stay as they are when there is no source, no field name, no TVdbDataSet, or no
  // definition of that name. Errors from the definition lookup are swallowed.
  if (source == nullptr || EnumField().empty()) return;
  TVdbFieldDef* def = nullptr;
  try {
    if (auto* vdb = dynamic_cast<TVdbDataSet*>(source)) def = vdb->FieldDefsVdb().Find(EnumField());
  } catch (const std::exception&) {
    def = nullptr;
  }
  if (def == nullptr) return;
  Close();
  // The set stays closed when the field is not an enumeration.
  if (def->DataTypeVdb() != TVdbDataType::dtEnum)
    RaiseDatabaseError(vdb::Format("Field (%s) is not a VdbEnumeration", {EnumField()}));
  StringList values;
  values.SetCommaText(def->Specification());
  StringList& lines = Lines();
  bool defaults = false;
  {
    StringList::UpdateScope scope(lines);
    // Lines are matched by position, not by name. With specification "Red,Green,Blue" and lines
    // "Red=Rot" and "Gelb=Yellow", the result is "Red=Rot", "Green=Yellow" and "Blue=Blue", with
    // defaults set.
    for (int i = 0; i < values.Count(); ++i) {
      const std::string& value = values[i];
      if (lines.Count() <= i) {
        lines.Add(value + "=" + value);
        defaults = true;
        continue;
      }
      std::string alias = lines.ValueFromIndex(i);
      if (Trim(alias).empty()) {
        alias = value;
        defaults = true;
      }
      lines.Put(i, value + "=" + alias);
    }
    while (lines.Count() > values.Count()) lines.Delete(lines.Count() - 1);
  }
  Open();
  // The source is refreshed so that fields showing these aliases are read again. The default-alias
  // notice is raised only afterwards, once the lines are updated and the set is open again.
  if (source->Active()) source->Refresh();
  if (defaults) RaiseDatabaseError("Enumeration alias updated with default");
}

bool TVdbEnumValueSet::GetFieldData(Field* field, void* buffer) {
  RecordBuffer record = Active() ? GetActiveRecordBuffer() : nullptr;
  if (record == nullptr) return false;
  if (buffer == nullptr) return true;
  // The ID is the 1-based line number taken from the record's index. A line removed since opening
  // gives an empty Value and Alias.
  const int32_t id = LineIndexOf(record) + 1;
  std::string value, alias;
  StringList& lines = Lines();
  if (id >= 1 && id <= lines.Count()) {
    value = lines.Name(id - 1);
    alias = lines.ValueFromIndex(id - 1);
  }
  const std::string& name = field->FieldName();
  // ID is copied as 4 raw bytes. A field of any other name leaves the buffer untouched yet still
  // reports data.
  if (name == "ID")
    std::memcpy(buffer, &id, sizeof id);
  else if (name == "Alias")
    PutText(buffer, field->DataSize(), alias);
  else if (name == "Value")
    PutText(buffer, field->DataSize(), value);
  return true;
}

bool TVdbEnumValueSet::Locate(const std::string& keyFields, const Variant& keyValues,
                              LocateOptions options) {
  (void)options;
  StringList& lines = Lines();
  int found = -1;
  // Comparison is exact and the last matching line wins. Options are ignored, and any other key
  // field finds nothing.
  if (keyFields == "Value" || keyFields == "Alias") {
    const std::string key = keyValues.ToText(Format());
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string part = keyFields == "Value" ? lines.Name(i) : lines.ValueFromIndex(i);
      if (part == key) found = i;
    }
  } else if (keyFields == "ID") {
    // IDs number the lines from 1, as GetFieldData gives them.
    const int32_t id = keyValues.AsInteger(Format());
    if (id >= 1 && id <= lines.Count()) found = id - 1;
  }
  if (found < 0) return false;
  SetRecNo(found + 1);
  return true;
}

Variant TVdbEnumValueSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                                 const std::string& resultFields) {
  // A miss gives an empty string. resultFields is handed to FieldByName as a single field name.
  if (!Locate(keyFields, keyValues, 0)) return Variant(std::string());
  return FieldByName(resultFields)->Value();
}

void TVdbEnumValueSet::AddEnumLookupField(DataSet* dataSet, const std::string& fieldName) {
  if (dataSet == nullptr) RaiseDatabaseError("DataSet not valid");
  if (dataSet == this) RaiseDatabaseError("Circular lookup reference");
  // A closed data set has destroyed its default fields: what it still has
  // is a persistent field list.
  if (dataSet->FieldCount() == 0 || (dataSet->Active() && dataSet->DefaultFields()))
    RaiseDatabaseError("Can\xB4t create lookup field with empty fieldlist");
  if (dataSet->FindField(EnumField()) == nullptr)
    RaiseDatabaseError(vdb::Format("Wrong or empty field (%s)", {EnumField()}));
  if (dataSet->FindField(fieldName) != nullptr)
    RaiseDatabaseError(vdb::Format("Field (%s) already exists", {fieldName}));
  const bool wasActive = dataSet->Active();
  // The target data set is closed while the field is added, and it is reopened only if it was
  // active.
  dataSet->Close();
  auto* field = new StringField(dataSet);
  field->SetFieldName(fieldName);
  field->SetDisplayLabel(fieldName);
  field->SetName(dataSet->Name() + fieldName);
  field->SetFieldKind(FieldKind::Lookup);
  // The lookup takes the data set's enumeration field value, finds the line here whose Value
  // matches, and shows its Alias, caching the results.
  field->SetKeyFields(EnumField());
  field->SetDataSet(dataSet);
  field->SetLookupDataSet(this);
  field->SetLookupKeyFields("Value");
  field->SetLookupResultField("Alias");
  field->SetLookupCache(true);
  if (wasActive) dataSet->Open();
}

}  // namespace vdb
