/*
 * Implements the in-memory data set. Each row is kept as a byte image of the record area, with a
 * flag byte and field data per column at offsets fixed by the constructor. A parallel vector of
 * ids serves as the bookmarks. GetRecord copies a row into the layer's buffer and writes the id
 * and bookmark flag after the calculated-fields area. Field access goes through the buffer that
 * FieldBuffer picks by state, and InternalPost copies the record area back into rows_. Locate and
 * Lookup scan the rows in order through Matches.
 */
#include "ArrayDataSet.h"

#include <cstring>

#include "components/Exceptions.h"
#include "components/TextConversions.h"

namespace vdb::test {

namespace {

// The bytes of field data after the flag byte. A string takes one more byte than its size for the
// terminating NUL, so Name of size 10 uses 11 bytes, or 12 with its flag.
int DataSizeOf(const ArrayColumn& c) {
  switch (c.type) {
    case FieldType::String: return c.size + 1;
    case FieldType::Float:
    case FieldType::DateTime: return 8;
    case FieldType::Boolean: return 2;
    default: return 4;
  }
}

// 4 bytes of row id, then 1 byte of bookmark flag.
constexpr int kInfoSize = 5;  // row id, bookmark flag

}  // namespace

ArrayDataSet::ArrayDataSet(std::vector<ArrayColumn> columns, Component* owner)
    : DataSet(owner), columns_(std::move(columns)) {
  // Offsets accumulate. For MakeNumbers, N is at 0 and takes 1+4 bytes, Name is at 5 and takes
  // 1+11, so recordSize_ is 17.
  for (const ArrayColumn& c : columns_) {
    offsets_.push_back(recordSize_);
    recordSize_ += 1 + DataSizeOf(c);
  }
}

ArrayDataSet::~ArrayDataSet() { Close(); }

std::unique_ptr<ArrayDataSet> MakeNumbers(int rows) {
  auto ds = std::make_unique<ArrayDataSet>(
      std::vector<ArrayColumn>{{"N", FieldType::Integer}, {"Name", FieldType::String, 10}});
  for (int i = 1; i <= rows; ++i) ds->AddRow({Variant(i), Variant("r" + std::to_string(i))});
  return ds;
}

void ArrayDataSet::AddRow(const std::vector<Variant>& values) {
  // Zero-filled, so a column without a value has flag 0 and a string shorter than the size ends in
  // NUL. Values past the column count are ignored, and missing values leave their columns null.
  std::vector<uint8_t> row(static_cast<size_t>(recordSize_), 0);
  for (size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
    const Variant& v = values[i];
    if (v.IsNullOrEmpty()) continue;
    uint8_t* at = row.data() + offsets_[i];
    at[0] = 1;
    switch (columns_[i].type) {
      case FieldType::String: {
        std::string s = v.AsString();
        // At most size characters are copied into size+1 bytes, so the last byte always stays 0.
        std::memcpy(at + 1, s.data(), std::min<size_t>(s.size(), columns_[i].size));
        break;
      }
      case FieldType::Float: {
        double d = v.AsFloat();
        std::memcpy(at + 1, &d, 8);
        break;
      }
      case FieldType::Boolean: {
        // True is stored as all bits set; RowValue and readers treat any nonzero value as true.
        uint16_t b = v.AsBoolean() ? 0xFFFF : 0;
        std::memcpy(at + 1, &b, 2);
        break;
      }
      default: {
        int32_t n = v.AsInteger();
        std::memcpy(at + 1, &n, 4);
      }
    }
  }
  rows_.push_back(std::move(row));
  // Ids only grow and are never reused, so the bookmark of a deleted row is no longer found by
  // IndexOfId.
  ids_.push_back(nextId_++);
}

Variant ArrayDataSet::RowValue(int row, int column) const {
  const uint8_t* at = rows_.at(static_cast<size_t>(row)).data() + offsets_[static_cast<size_t>(column)];
  if (!at[0]) return Variant::Null();
  switch (columns_[static_cast<size_t>(column)].type) {
    case FieldType::String: return Variant(std::string(reinterpret_cast<const char*>(at + 1)));
    case FieldType::Float: {
      double d;
      std::memcpy(&d, at + 1, 8);
      return Variant(d);
    }
    case FieldType::Boolean: {
      uint16_t b;
      std::memcpy(&b, at + 1, 2);
      return Variant(b != 0);
    }
    default: {
      int32_t n;
      std::memcpy(&n, at + 1, 4);
      return Variant(n);
    }
  }
}

// The id sits after the record area and the calculated-fields area; SetIdOf, FlagOf and the
// bookmark accessors use the same base, with the flag 4 bytes further on.
int32_t ArrayDataSet::IdOf(RecordBuffer buffer) const {
  int32_t id;
  std::memcpy(&id, buffer + recordSize_ + CalcFieldsSize(), 4);
  return id;
}

void ArrayDataSet::SetIdOf(RecordBuffer buffer, int32_t id) const {
  std::memcpy(buffer + recordSize_ + CalcFieldsSize(), &id, 4);
}

uint8_t& ArrayDataSet::FlagOf(RecordBuffer buffer) const {
  return buffer[recordSize_ + CalcFieldsSize() + 4];
}

// A linear search; -1 when no row carries the id.
int ArrayDataSet::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == id) return static_cast<int>(i);
  return -1;
}

void ArrayDataSet::InternalOpen() {
  log.push_back("InternalOpen");
  open_ = true;
  // The field definitions are brought up to date before default fields are created from them; the
  // 4-byte bookmark size matches the id.
  GetFieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(4);
  pos_ = -1;
}

void ArrayDataSet::InternalClose() {
  log.push_back("InternalClose");
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

void ArrayDataSet::InternalInitFieldDefs() {
  GetFieldDefs().Clear();
  for (const ArrayColumn& c : columns_) GetFieldDefs().Add(c.name, c.type, c.size);
}

size_t ArrayDataSet::GetRecordSize() {
  return static_cast<size_t>(recordSize_ + CalcFieldsSize() + kInfoSize);
}

// The loop repeats only when the filter rejects a record; each pass moves pos_ one more step, so
// rejected rows are skipped. With 3 rows and pos_ 2, Next sets pos_ to 3 and returns Eof. Current
// neither moves nor filters.
GetResult ArrayDataSet::GetRecord(RecordBuffer buffer, GetMode mode, bool) {
  ++getRecordCalls;
  int count = Rows();
  while (true) {
    switch (mode) {
      case GetMode::Next:
        if (pos_ >= count - 1) {
          pos_ = count;
          return GetResult::Eof;
        }
        ++pos_;
        break;
      case GetMode::Prior:
        if (pos_ <= 0) {
          pos_ = -1;
          return GetResult::Bof;
        }
        --pos_;
        break;
      case GetMode::Current:
        if (pos_ < 0) return GetResult::Bof;
        if (pos_ >= count) return GetResult::Eof;
        break;
    }
    std::memcpy(buffer, rows_[static_cast<size_t>(pos_)].data(), static_cast<size_t>(recordSize_));
    SetIdOf(buffer, ids_[static_cast<size_t>(pos_)]);
    FlagOf(buffer) = static_cast<uint8_t>(BookmarkFlag::Current);
    // Calculated fields are filled before filtering, so the handler can read them.
    GetCalcFields(buffer);
    if (mode == GetMode::Current || !Filtered() || !OnFilterRecord()) return GetResult::OK;
    bool accept = true;
    {
      // In Filter state FieldBuffer returns filterBuffer_, so the handler's field reads see the
      // candidate record; TempState puts the state back at the end of the block.
      TempState filtering(*this, DataSetState::Filter);
      filterBuffer_ = buffer;
      OnFilterRecord()(*this, accept);
      filterBuffer_ = nullptr;
    }
    if (accept) return GetResult::OK;
  }
}

void ArrayDataSet::InternalFirst() {
  log.push_back("InternalFirst");
  // -1 sits before the first row, so the next Next lands on row 0; InternalLast uses Rows() so
  // that Prior lands on the last row.
  pos_ = -1;
}

void ArrayDataSet::InternalLast() {
  log.push_back("InternalLast");
  pos_ = Rows();
}

void ArrayDataSet::InternalSetToRecord(RecordBuffer buffer) {
  int i = IndexOfId(IdOf(buffer));
  // An unknown id leaves the cursor where it is.
  if (i >= 0) pos_ = i;
}

void ArrayDataSet::InternalGotoBookmark(const void* bookmark) {
  int32_t id;
  std::memcpy(&id, bookmark, 4);
  int i = IndexOfId(id);
  if (i < 0) throw DatabaseError("Bookmark not found");
  pos_ = i;
}

void ArrayDataSet::GetBookmarkData(RecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + recordSize_ + CalcFieldsSize(), 4);
}

void ArrayDataSet::SetBookmarkData(RecordBuffer buffer, const void* data) {
  std::memcpy(buffer + recordSize_ + CalcFieldsSize(), data, 4);
}

BookmarkFlag ArrayDataSet::GetBookmarkFlag(RecordBuffer buffer) {
  return static_cast<BookmarkFlag>(FlagOf(buffer));
}

void ArrayDataSet::SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) {
  FlagOf(buffer) = static_cast<uint8_t>(flag);
}

void ArrayDataSet::InternalInitRecord(RecordBuffer buffer) {
  log.push_back("InternalInitRecord");
  // Every flag is cleared, so all fields start null, and the id reads 0, which nextId_ (starting
  // at 1) never issues.
  std::memset(buffer, 0, GetRecordSize());
}

void ArrayDataSet::InternalInsert() { log.push_back("InternalInsert"); }

void ArrayDataSet::InternalEdit() { log.push_back("InternalEdit"); }

void ArrayDataSet::InternalPost() {
  log.push_back("InternalPost");
  // The refusal comes before any row changes.
  if (failPost) throw DatabaseError("Post refused");
  RecordBuffer buffer = ActiveBuffer();
  // Only the record area is kept; calculated fields and the id are rebuilt on each GetRecord.
  std::vector<uint8_t> row(buffer, buffer + recordSize_);
  if (State() == DataSetState::Edit) {
    rows_[static_cast<size_t>(pos_)] = row;
    return;
  }
  // A new record goes before the record whose bookmark it carries, or at
  // the end when appended (or inserted into an empty set).
  int at = Rows();
  if (GetBookmarkFlag(buffer) == BookmarkFlag::Inserted) {
    int i = IndexOfId(IdOf(buffer));
    if (i >= 0) at = i;
  }
  rows_.insert(rows_.begin() + at, row);
  ids_.insert(ids_.begin() + at, nextId_++);
  pos_ = at;
}

void ArrayDataSet::InternalCancel() { log.push_back("InternalCancel"); }

void ArrayDataSet::InternalDelete() {
  log.push_back("InternalDelete");
  // pos_ stays put, so deleting the last row leaves it equal to Rows(), past the end.
  if (pos_ < 0 || pos_ >= Rows()) throw DatabaseError("No current record");
  rows_.erase(rows_.begin() + pos_);
  ids_.erase(ids_.begin() + pos_);
}

void ArrayDataSet::InternalRefresh() { log.push_back("InternalRefresh"); }

void ArrayDataSet::DoBeforeScroll() {
  log.push_back("BeforeScroll");
  DataSet::DoBeforeScroll();
}

void ArrayDataSet::DoAfterScroll() {
  log.push_back("AfterScroll");
  DataSet::DoAfterScroll();
}

int ArrayDataSet::GetRecNo() {
  if (IsEmpty()) return 0;
  // A 1-based index found from the active buffer's id; an id that is not found gives 0.
  return IndexOfId(IdOf(ActiveBuffer())) + 1;
}

int ArrayDataSet::CompareBookmarks(const void* a, const void* b) {
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  // Reversed on purpose: the layer must not rely on the sign.
  return y - x;
}

bool ArrayDataSet::BookmarkValid(const void* bookmark) {
  int32_t id;
  std::memcpy(&id, bookmark, 4);
  return IndexOfId(id) >= 0;
}

// Browse on an empty set gives null, so GetFieldData reports no value; states not listed also give
// null.
RecordBuffer ArrayDataSet::FieldBuffer() const {
  switch (State()) {
    case DataSetState::Browse: return IsEmpty() ? nullptr : ActiveBuffer();
    case DataSetState::Edit:
    case DataSetState::Insert: return ActiveBuffer();
    case DataSetState::CalcFields: return CalcBuffer();
    case DataSetState::Filter: return filterBuffer_;
    default: return nullptr;
  }
}

bool ArrayDataSet::GetFieldData(Field* field, void* buffer) {
  RecordBuffer record = FieldBuffer();
  if (!record) return false;
  // Data fields (FieldNo > 0) are at their column's offset; the others are at their Offset inside
  // the calculated-fields area.
  const uint8_t* at = field->FieldNo() > 0
                          ? record + offsets_[static_cast<size_t>(field->FieldNo() - 1)]
                          : record + recordSize_ + field->Offset();
  if (!at[0]) return false;
  // A null buffer only asks whether the field has a value.
  if (buffer) std::memcpy(buffer, at + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void ArrayDataSet::SetFieldData(Field* field, const void* buffer) {
  RecordBuffer record = FieldBuffer();
  Assert(record != nullptr, "No buffer active");
  uint8_t* at = field->FieldNo() > 0 ? record + offsets_[static_cast<size_t>(field->FieldNo() - 1)]
                                     : record + recordSize_ + field->Offset();
  // A null buffer makes the field null and zeroes its data.
  at[0] = buffer ? 1 : 0;
  if (buffer)
    std::memcpy(at + 1, buffer, static_cast<size_t>(field->DataSize()));
  else
    std::memset(at + 1, 0, static_cast<size_t>(field->DataSize()));
  DataSetState s = State();
  // No FieldChange event is sent while calculating, filtering or setting a new value.
  if (s != DataSetState::CalcFields && s != DataSetState::Filter && s != DataSetState::NewValue)
    DataEvent(vdb::DataEvent::FieldChange, reinterpret_cast<intptr_t>(field));
}

std::vector<int> ArrayDataSet::ColumnsOf(const std::string& names) const {
  std::vector<int> out;
  // Field numbers are 1-based, column indices 0-based.
  for (Field* f : GetFieldList(names)) out.push_back(f->FieldNo() - 1);
  return out;
}

bool ArrayDataSet::Matches(int row, const std::vector<int>& columns,
                           const std::vector<Variant>& values, LocateOptions options) const {
  for (size_t k = 0; k < columns.size(); ++k) {
    Variant have = RowValue(row, columns[k]);
    // A missing key value counts as Null; on either side, null matches only null or empty.
    const Variant& want = k < values.size() ? values[k] : Variant::Null();
    if (have.IsNull() || want.IsNullOrEmpty()) {
      if (have.IsNull() != want.IsNullOrEmpty()) return false;
      continue;
    }
    if (have.Type() == VarType::String) {
      std::string a = have.AsString(), b = want.ToText();
      if (options & kLocateCaseInsensitive) a = UpperCase(a), b = UpperCase(b);
      // A partial key cuts the row value to the key's length, so "Bo" matches "Bob".
      if (options & kLocatePartialKey) a = a.substr(0, b.size());
      if (a != b) return false;
    } else if (!(have == want)) {
      return false;
    }
  }
  return true;
}

bool ArrayDataSet::Locate(const std::string& keyFields, const Variant& keyValues,
                          LocateOptions options) {
  CheckBrowseMode();
  std::vector<int> columns = ColumnsOf(keyFields);
  std::vector<Variant> values = keyValues.IsArray() ? keyValues.Elements() : std::vector<Variant>{keyValues};
  for (int row = 0; row < Rows(); ++row) {
    if (!Matches(row, columns, values, options)) continue;
    // The scroll events surround the move, and Resync reloads the buffers around the new pos_.
    // When no row matches, nothing moves and no event is sent.
    DoBeforeScroll();
    pos_ = row;
    Resync(kResyncExact | kResyncCenter);
    DoAfterScroll();
    return true;
  }
  return false;
}

Variant ArrayDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                             const std::string& resultFields) {
  std::vector<int> columns = ColumnsOf(keyFields);
  std::vector<Variant> values = keyValues.IsArray() ? keyValues.Elements() : std::vector<Variant>{keyValues};
  std::vector<int> results = ColumnsOf(resultFields);
  for (int row = 0; row < Rows(); ++row) {
    // The match is exact and case-sensitive, and the cursor does not move. One result column gives
    // a plain value, several give an array, and no match gives Null.
    if (!Matches(row, columns, values, 0)) continue;
    if (results.size() == 1) return RowValue(row, results[0]);
    std::vector<Variant> out;
    for (int c : results) out.push_back(RowValue(row, c));
    return Variant::ArrayOf(std::move(out));
  }
  return Variant::Null();
}

}  // namespace vdb::test
