// TVdbDataSet: field data between record buffers and fields, link,
// relation and enumeration columns as text, the append and edit protocol
// behind insert, edit, post, cancel and delete, and memo and blob streams.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "components/Exceptions.h"
#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/Stream.h"
#include "components/TimeStamp.h"
#include "components/VdbDataSet.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "components/VdbFloatField.h"
#include "components/VdbMessages.h"
#include "components/VdbStreamStream.h"
#include "components/VdbStringField.h"
#include "engine/api/VdbEng.h"
#include "engine/api/VdbPlainWrites.h"

namespace vdb {

namespace {

// Memo and blob contents move in blocks of at most this many bytes.
constexpr int64_t kBlockSize = 4096;
// The type word of a blob stored through the data set; an odd one marks a
// blob that names a file.
constexpr uint16_t kBlobTypeWord = 2;
// A blob that names a file is read only from a regular file of at most this
// size.
constexpr uintmax_t kMaxBlobFileSize = uintmax_t{256} * 1024 * 1024;
// The buffer given to VdbTableGetLinkInfo2 holds this many characters of a link column's text,
// plus a terminating zero.
constexpr int16_t kLinkTextLen = 40;
// Only this many characters of that link text reach the field buffer: a link text of 30 characters
// shows as its first 20.
constexpr size_t kLinkTextShown = 20;
// The longest short string, whose length must fit its one length byte; a short-string buffer
// therefore takes kTextLen + 1 bytes. The same cap bounds relation texts, link infos of relation
// entries and compiled constraint code.
constexpr uint16_t kTextLen = 255;

// The characters of a short string (length byte first), where they lie.
std::string_view ShortStringText(const uint8_t* text) {
  // text[0] is the count and the characters follow it with no terminator; the view points into the
  // caller's array and is valid only while that array lives.
  return std::string_view(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Cuts the extension ExtractFileExt reports from the end of name and appends ext. ResolveLink uses
// it to name the ".ID" index beside a link target's table. When ExtractFileExt gives an empty
// text, ext is simply appended.
std::string ChangeExt(const std::string& name, const std::string& ext) {
  const std::string old = ExtractFileExt(name);
  return name.substr(0, name.size() - old.size()) + ext;
}

// Deletes a temporary table handle when it goes out of scope.
class HandleGuard {
 public:
  // A handle of 0 or below, as a failed VdbTableCreate returns, is kept but never deleted.
  explicit HandleGuard(int8_t handle) : handle_(handle) {}
  ~HandleGuard() {
    if (handle_ > 0) VdbTableDelete(handle_);
  }
  // Copying is deleted: two guards would delete the same handle twice.
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;

 private:
  int8_t handle_;
};

}  // namespace

// Field definitions are indexed by FieldNo - 1, so FieldNo 1 is Items(0); this is only meaningful
// for data fields (FieldNo above 0).
TVdbFieldDef* TVdbDataSet::DefOf(Field* field) { return fieldDefsVdb_.Items(field->FieldNo() - 1); }

TVdbDataType TVdbDataSet::TypeOf(Field* field) {
  const auto index = static_cast<size_t>(field->FieldNo() - 1);
  // columnTypes_ is filled while the data set is open; before that, or for a number past its end,
  // the field definition gives the type.
  return index < columnTypes_.size() ? columnTypes_[index] : DefOf(field)->DataTypeVdb();
}

void TVdbDataSet::LimitFieldRanges() {
  for (int i = 0; i < FieldCount(); ++i) {
    auto* field = dynamic_cast<IntegerField*>(Fields(i));
    // Non-integer fields and calculated or lookup fields (FieldNo 0 or below) show no engine
    // column and are skipped.
    if (field == nullptr || field->FieldNo() <= 0) continue;
    // A byte column is shown as a SmallInt field: a value beyond a byte
    // would be stored as another.
    const bool byte = TypeOf(field) == TVdbDataType::dtByte;
    // Called for every integer data field; the flag tells whether the 0 to 255 range applies to
    // it.
    field->LimitRange(byte, 0, UINT8_MAX);
  }
}

FieldClass TVdbDataSet::GetFieldClass(FieldType type) {
  // String and Float fields get this component's own field classes; every other type gets the
  // layer's default class.
  if (type == FieldType::String)
    return [](Component* owner, FieldType t) -> Field* { return new TVdbStringField(owner, t); };
  if (type == FieldType::Float)
    return [](Component* owner, FieldType t) -> Field* { return new TVdbFloatField(owner, t); };
  return DataSet::GetFieldClass(type);
}

void TVdbDataSet::FieldChanged(Field* field) {
  const DataSetState s = State();
  // Computing calculated fields, testing records for a filter and setting NewValue change field
  // values without raising FieldChange.
  if (s == DataSetState::CalcFields || s == DataSetState::Filter || s == DataSetState::NewValue)
    return;
  DataEvent(vdb::DataEvent::FieldChange, reinterpret_cast<intptr_t>(field));
}

// ---------------------------------------------------------------------------
// Reading values.

bool TVdbDataSet::GetFieldData(Field* field, void* buffer) {
  // A data field is read from the active buffer in any state. A calculated or lookup field only
  // has a value in the listed states; in any other state it reports no value.
  if (field->FieldNo() > 0) return GetFieldDataFromBuffer(field, buffer, GetInternalActiveBuffer());
  switch (State()) {
    case DataSetState::Browse:
    case DataSetState::Edit:
    case DataSetState::Insert:
    case DataSetState::CalcFields:
    case DataSetState::BlockRead:
      return GetFieldDataFromBuffer(field, buffer, GetInternalActiveBuffer());
    default:
      return false;
  }
}

void TVdbDataSet::TakePlainFields() {
  // plainHandle_ records which handle the layout belongs to, so PlainFieldOf takes it again once
  // the data set's handle changes.
  plainHandle_ = tableHandle_;
  VdbTableGetPlainFields(tableHandle_, plainFields_);
  // A record buffer holds recordSize_ bytes of the record: a field said to
  // lie past them is read and written through the engine.
  for (TPlainField& f : plainFields_)
    if (f.Offset + f.Bytes > recordSize_ || f.NullAt >= static_cast<int32_t>(recordSize_))
      f = TPlainField{};
}

void TVdbDataSet::ReadEngineField(const uint8_t* rec, int32_t fieldNo, uint16_t kind, void* dest,
                                  int32_t destSize, int32_t& hasValue) {
  // The engine converts field fieldNo of rec into a value of kind at dest, with at most destSize
  // bytes, and sets hasValue.
  VdbTableGetRecordField(tableHandle_, rec, fieldNo, kind, dest, destSize, hasValue);
}

void TVdbDataSet::WriteRecordField(uint8_t* rec, int32_t fieldNo, uint16_t kind, const void* src,
                                   bool isNull) {
  const TPlainField* plain = PlainFieldOf(fieldNo);
  // WritePlainField returns false when it cannot store this kind in place; the engine then stores
  // it.
  if (plain != nullptr && WritePlainField(*plain, rec, kind, src, isNull)) return;
  VdbTableSetRecordField(tableHandle_, rec, fieldNo, kind, src, isNull);
}

// Returns whether the field has a value; with a null buffer it only answers that. A calculated or
// lookup field keeps a "has value" byte at recordSize_ + Offset and its data right after it: with
// recordSize_ 120 and Offset 8, the flag is byte 128 and the data starts at 129.
bool TVdbDataSet::GetFieldDataFromBuffer(Field* field, void* buffer, RecordBuffer rec) {
  if (!rec) return false;
  if (field->FieldNo() <= 0) {
    const uint8_t* at = rec + recordSize_ + field->Offset();
    const bool has = at[0] != 0;
    if (has && buffer) std::memcpy(buffer, at + 1, static_cast<size_t>(field->DataSize()));
    return has;
  }
  const int32_t fieldNo = field->FieldNo();
  int32_t has = 0;
  auto readInt = [&]() {
    int32_t v = 0;
    ReadRecordField(rec, fieldNo, kKindInteger, &v, sizeof v, has);
    return v;
  };
  auto readDouble = [&]() {
    double v = 0;
    ReadRecordField(rec, fieldNo, kKindDouble, &v, sizeof v, has);
    return v;
  };
  auto putText = [&](std::string_view text) {
    if (buffer) {
      // At most Size characters and a terminating zero are written, so the buffer must hold Size +
      // 1 bytes; a negative Size counts as 0.
      const size_t n = std::min(text.size(), static_cast<size_t>(std::max(field->Size(), 0)));
      std::memcpy(buffer, text.data(), n);
      static_cast<char*>(buffer)[n] = '\0';
    }
  };
  // Copies the raw bytes of value; its type decides the count, e.g. 4 for an int32_t and 8 for a
  // double.
  auto put = [&](const auto& value) {
    if (buffer) std::memcpy(buffer, &value, sizeof value);
  };
  const TVdbDataType type = TypeOf(field);
  switch (type) {
    case TVdbDataType::dtString:
    case TVdbDataType::dtEnum: {
      // A text the record holds in plain form goes straight from the record
      // to the buffer: its first Size characters, as the short string read
      // below gives them.
      if (const TPlainField* plain = PlainFieldOf(fieldNo);
          plain != nullptr && plain->Form == kPlainText) {
        const uint8_t* at = rec + plain->Offset;
        if (buffer) {
          const auto size = static_cast<size_t>(std::max(field->Size(), 0));
          // The copy is the smallest of the stored length, kTextLen and Size: stored 30 and Size
          // 20 copy 20 characters.
          const size_t n = std::min<size_t>({at[0], kTextLen, size});
          CopyPlainText(*plain, at, buffer, n);
          static_cast<char*>(buffer)[n] = '\0';
        }
        // The result is the stored length, so a plain text that is not empty counts as a value
        // even when no buffer is given.
        return at[0] != 0;
      }
      // A short string: the engine writes its length byte and characters.
      uint8_t text[kTextLen + 1];
      // The array starts as an empty string, so ShortStringText never reads a stale length byte.
      text[0] = 0;
      ReadRecordField(rec, fieldNo, kKindShortString, text, sizeof text, has);
      const std::string_view value = ShortStringText(text);
      putText(value);
      // An enumeration counts as having a value by the engine's flag; a plain string counts by not
      // being empty, so an empty string reads as no value.
      if (type == TVdbDataType::dtEnum) return has != 0;
      return !value.empty();
    }
    case TVdbDataType::dtSmallInt:
    case TVdbDataType::dtInteger:
    case TVdbDataType::dtAutoInc: {
      const int32_t v = readInt();
      put(v);
      return has != 0;
    }
    case TVdbDataType::dtByte: {
      // Only the low byte counts: an engine value of 0x1FF reads as 255.
      const int32_t v = readInt() & 0xFF;
      put(v);
      return has != 0;
    }
    case TVdbDataType::dtFloat: {
      const double v = readDouble();
      put(v);
      return has != 0;
    }
    case TVdbDataType::dtBoolean: {
      // A boolean is a 16-bit word: any nonzero engine value becomes 0xFFFF, zero stays 0.
      const uint16_t v = readInt() != 0 ? 0xFFFF : 0;
      put(v);
      return has != 0;
    }
    case TVdbDataType::dtDate: {
      const double v = readDouble();
      if (!has) return false;
      // A date field holds only the day number of the converted date-time; the time of day is
      // dropped.
      const int32_t day = DateTimeToTimeStamp(v).Date;
      put(day);
      return true;
    }
    case TVdbDataType::dtTime: {
      uint8_t native[8] = {};
      ReadRecordField(rec, fieldNo, kKindNative, native, sizeof native, has);
      int16_t minutes = 0;
      // The first two native bytes are the time as a count of minutes: 90 minutes becomes
      // 5,400,000 ms.
      std::memcpy(&minutes, native, sizeof minutes);
      const int32_t ms = int32_t{minutes} * 60000;
      put(ms);
      return has != 0;
    }
    case TVdbDataType::dtDateTime: {
      const double v = readDouble();
      double ms = 0;
      try {
        // A date-time the conversion rejects becomes -1, so it reads as no value and 0 is written
        // to the buffer.
        ms = TimeStampToMSecs(DateTimeToTimeStamp(v));
      } catch (const std::exception&) {
        ms = -1;
      }
      const bool valid = has != 0 && ms >= 0;
      put(valid ? ms : 0.0);
      return valid;
    }
    case TVdbDataType::dtMemo: {
      const int32_t v = readInt();
      put(v);
      // A memo counts as having content only when its stored integer is positive, not by the
      // engine's flag.
      return v > 0;
    }
    case TVdbDataType::dtBlob: {
      const int32_t v = readInt();
      put(v);
      return has != 0;
    }
    case TVdbDataType::dtLink: {
      char text[kLinkTextLen + 1] = {};
      VdbTableGetLinkInfo2(tableHandle_, rec, static_cast<int16_t>(fieldNo), text, kLinkTextLen);
      // std::string(text) stops at the first zero byte; then only kLinkTextShown characters are
      // kept.
      const std::string value = std::string(text).substr(0, kLinkTextShown);
      putText(value);
      return !value.empty();
    }
    case TVdbDataType::dtRelation: {
      std::string value;
      const auto index = static_cast<size_t>(fieldNo - 1);
      // The record being edited shows its pending relation entries; any other record, or a column
      // not yet edited, reads its stored entries from the engine.
      if (rec == editBuffer_ && index < relationsList_.size() && relationsList_[index]) {
        value = relationsList_[index]->GetText();
      } else if (std::unique_ptr<TRelations> stored = CreateRelations(field, rec)) {
        value = stored->GetText();
      }
      // The relation text is capped at 255 characters before it is copied, and putText caps it
      // again at Size.
      value = value.substr(0, kTextLen);
      putText(value);
      return !value.empty();
    }
    default:
      throw EAssertionFailed("Unknown data type in TVdbDataSet.GetFieldData");
  }
}

std::unique_ptr<TRelations> TVdbDataSet::CreateRelations(Field* field, RecordBuffer rec) {
  const int8_t handle = VdbTableCreateRelTable(tableHandle_, rec, field->FieldName().c_str());
  // A negative handle raises; 0 means the record has no relation entries, so nullptr is returned.
  if (handle < 0) VdbDatabaseError(msg::SSeekingLinkedRecords, handle);
  if (handle == 0) return nullptr;
  HandleGuard guard(handle);
  auto relations = std::make_unique<TRelations>();
  // The second column of a relation table links to the target record.
  TFieldSpec target{};
  // Only the name of column 2 is needed here, to read the link text of each entry.
  VdbTableGetFieldSpec(handle, 2, target);
  // Every StartContinousRead is matched by an EndContinousRead, also when a read raises.
  VdbTableStartContinousRead(handle);
  try {
    // Walks from the first entry forward until a move gives a negative result.
    for (int32_t r = VdbTableFirst(handle); r >= 0; r = VdbTableMoveBy(handle, 1)) {
      int32_t id = 0;
      int32_t has = 0;
      char info[kTextLen + 1] = {};
      VdbTableGetRecordField(handle, nullptr, 2, kKindInteger, &id, sizeof id, has);
      VdbTableGetLinkInfo(handle, target.Name, info, kTextLen);
      // Each entry keeps the target record's id together with its link text.
      relations->AddStored(id, info);
    }
  } catch (...) {
    VdbTableEndContinousRead(handle);
    throw;
  }
  VdbTableEndContinousRead(handle);
  return relations;
}

int32_t TVdbDataSet::GetLinkData(Field* field) {
  if (field->FieldNo() <= 0 || TypeOf(field) != TVdbDataType::dtLink)
    throw DatabaseError(vdb::Format(msg::SNotALinkField, {field->FieldName()}));
  RecordBuffer rec = GetInternalActiveBuffer();
  // With no active buffer the link is 0; the has-value flag is ignored, so a null link also reads
  // 0.
  if (!rec) return 0;
  int32_t value = 0;
  int32_t has = 0;
  ReadRecordField(rec, field->FieldNo(), kKindInteger, &value, sizeof value, has);
  return value;
}

void TVdbDataSet::SetLinkData(Field* field, int32_t value) {
  if (field->FieldNo() <= 0 || TypeOf(field) != TVdbDataType::dtLink)
    throw DatabaseError(vdb::Format(msg::SNotALinkField, {field->FieldName()}));
  RecordBuffer rec = GetInternalActiveBuffer();
  if (!rec) throw EAssertionFailed(msg::SNoBufferActive);
  // 0 is stored as null, meaning no link; the value goes to the engine directly rather than
  // through WriteRecordField.
  VdbTableSetRecordField(tableHandle_, rec, field->FieldNo(), kKindInteger, &value, value == 0);
  FieldChanged(field);
}

int32_t TVdbDataSet::GetEnumValue(int16_t fieldNo, const std::string& value) {
  const int16_t result = VdbTableGetEnumValue(tableHandle_, fieldNo, value.c_str());
  // A negative engine result raises, naming the value text; otherwise the engine's number is
  // returned.
  if (result < 0) VdbDatabaseErrorFmt(msg::SRetrievingEnumValue, {value}, result);
  return result;
}

// ---------------------------------------------------------------------------
// Writing values.

void TVdbDataSet::SetFieldData(Field* field, const void* buffer) {
  RecordBuffer rec = GetInternalActiveBuffer();
  if (!rec) throw EAssertionFailed(msg::SNoBufferActive);
  // A calculated or lookup field: the flag byte becomes 1 with data copied after it, or 0 for
  // null.
  if (field->FieldNo() <= 0) {
    uint8_t* at = rec + recordSize_ + field->Offset();
    at[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(at + 1, buffer, static_cast<size_t>(field->DataSize()));
    FieldChanged(field);
    return;
  }
  const int32_t fieldNo = field->FieldNo();
  const bool isNull = buffer == nullptr;
  // The engine gets the address of value and reads it as the form kind names.
  auto write = [&](uint16_t kind, const auto& value, bool null) {
    WriteRecordField(rec, fieldNo, kind, &value, null);
  };
  auto int32Of = [&]() {
    int32_t v = 0;
    if (buffer) std::memcpy(&v, buffer, sizeof v);
    return v;
  };
  auto doubleOf = [&]() {
    double v = 0;
    if (buffer) std::memcpy(&v, buffer, sizeof v);
    return v;
  };
  switch (TypeOf(field)) {
    case TVdbDataType::dtString: {
      // The text up to its first zero byte, at most kTextLen characters.
      const char* text = buffer ? static_cast<const char*>(buffer) : "";
      uint8_t shortString[kTextLen + 1] = {};
      // strnlen stops at kTextLen: a 300-character text is stored as its first 255 characters.
      const size_t n = strnlen(text, kTextLen);
      shortString[0] = static_cast<uint8_t>(n);
      std::memcpy(shortString + 1, text, n);
      WriteRecordField(rec, fieldNo, kKindShortString, shortString, false);
      break;
    }
    case TVdbDataType::dtSmallInt:
      // A SmallInt column keeps the low 16 bits of the 32-bit field value.
      write(kKindNative, static_cast<int16_t>(int32Of()), isNull);
      break;
    case TVdbDataType::dtInteger:
    case TVdbDataType::dtAutoInc:
      write(kKindNative, int32Of(), isNull);
      break;
    case TVdbDataType::dtByte:
      // A byte column keeps the low 8 bits; LimitFieldRanges keeps the field's values within 0 to
      // 255.
      write(kKindNative, static_cast<uint8_t>(int32Of() & 0xFF), isNull);
      break;
    case TVdbDataType::dtFloat:
      write(kKindDouble, doubleOf(), isNull);
      break;
    case TVdbDataType::dtBoolean: {
      uint16_t v = 0;
      if (buffer) std::memcpy(&v, buffer, sizeof v);
      // The boolean word is stored as its low byte: true, 0xFFFF, becomes 0xFF.
      write(kKindNative, static_cast<uint8_t>(v & 0xFF), isNull);
      break;
    }
    case TVdbDataType::dtDate: {
      // The day number becomes a date-time with the time part 0; null writes 0.0 flagged null.
      const double v = buffer ? TimeStampToDateTime(TTimeStamp{0, int32Of()}) : 0.0;
      write(kKindDouble, v, isNull);
      break;
    }
    case TVdbDataType::dtTime:
      // Milliseconds become whole minutes: 5,430,000 ms is stored as 90, the remaining 30 seconds
      // dropped.
      write(kKindNative, static_cast<int16_t>(int32Of() / 60000), isNull);
      break;
    case TVdbDataType::dtDateTime: {
      const double v = buffer ? TimeStampToDateTime(MSecsToTimeStamp(doubleOf())) : 0.0;
      write(kKindDouble, v, isNull);
      break;
    }
    case TVdbDataType::dtEnum: {
      uint8_t number = 0;
      if (buffer) {
        const std::string text = static_cast<const char*>(buffer);
        const int16_t value = VdbTableGetEnumValue(tableHandle_, static_cast<int16_t>(fieldNo), text.c_str());
        // A text the engine maps to 0 or below cannot be stored and raises; a null value stores 0
        // as null.
        if (value <= 0) throw DatabaseError(vdb::Format(msg::SInvalidEnumValue, {text}));
        number = static_cast<uint8_t>(value);
      }
      write(kKindNative, number, isNull);
      break;
    }
    case TVdbDataType::dtMemo:
    case TVdbDataType::dtBlob:
      // A memo or blob column always holds 0 in the record; its content goes through the BlobList
      // and is written at posting.
      write(kKindNative, int32_t{0}, false);
      break;
    case TVdbDataType::dtLink: {
      const int32_t id =
          buffer ? LinkRecordId(field, DefOf(field), static_cast<const char*>(buffer)) : 0;
      write(kKindNative, id, isNull);
      break;
    }
    case TVdbDataType::dtRelation:
      // A null value leaves the relation entries as they are; changes are collected in the
      // RelationsList and written at posting.
      if (buffer) EditRelations(field, DefOf(field), static_cast<const char*>(buffer));
      break;
    default:
      throw EAssertionFailed("Unknown data type in TVdbDataSet.SetFieldData");
  }
  FieldChanged(field);
}

void TVdbDataSet::CheckLinkTableOpen(TVdbFieldDef* def) {
  // The table a column's Specification names must have a positive relation handle, or the
  // operation raises.
  if (VdbGetRltnHdl(def->Specification().c_str()) <= 0)
    throw DatabaseError(vdb::Format(msg::SLinkTableMustBeOpen, {def->Specification()}));
}

namespace {

// The table a link or relation column points to: a link column names it; a
// relation column names its relation table, whose second column links to
// the target.
std::string LinkTarget(TVdbFieldDef* def) {
  // A link column names its target table directly.
  if (def->DataTypeVdb() != TVdbDataType::dtRelation) return def->Specification();
  const int16_t rltn = VdbGetRltnHdl(def->Specification().c_str());
  // A temporary cursor on the relation table reads its column 2's specification. When no cursor or
  // spec can be had, the column's own Specification is used.
  const int8_t handle = VdbTableCreate(static_cast<int8_t>(rltn));
  if (handle <= 0) return def->Specification();
  HandleGuard guard(handle);
  TFieldSpec spec{};
  if (VdbTableGetFieldSpec(handle, 2, spec) < 0) return def->Specification();
  return spec.Specification;
}

}  // namespace

bool TVdbDataSet::ResolveLink(Field* field, TVdbFieldDef* def, int8_t target,
                              const std::string& text, int32_t& recNo) {
  const std::string targetName = LinkTarget(def);
  bool found = false;
  // The search runs through the index named after the target table with the extension ".ID", for
  // example "Orders.ID" beside "Orders.dat".
  recNo = VdbTableFindRec(target, ChangeExt(targetName, ".ID").c_str(), text.c_str(), found);
  // A negative result is an engine failure and raises.
  if (recNo < 0) VdbDatabaseError(msg::SFindingLinkedRecord, recNo);
  bool cancel = false;
  if (!found) {
    if (!OnResolveLink)
      // The record found is only the next one by key: linking it would
      // store another record than the text names.
      VdbDatabaseError(msg::SFindingLinkedRecord, VDB_RECORD_DOESNT_EXIST);
    // The handler may replace recNo or set cancel; when it does neither, the next record by key is
    // used.
    OnResolveLink(this, field->FieldNo(), text, recNo, cancel);
  }
  // False only when the handler cancelled.
  return !cancel;
}

int32_t TVdbDataSet::LinkRecordId(Field* field, TVdbFieldDef* def, const std::string& text) {
  CheckLinkTableOpen(def);
  // A temporary cursor on the target table finds the record; the guard deletes it on every return
  // and raise.
  const int8_t target = VdbTableCreate(static_cast<int8_t>(VdbGetRltnHdl(LinkTarget(def).c_str())));
  if (target <= 0) VdbDatabaseError(msg::SFindingLinkedRecord, target);
  HandleGuard guard(target);
  int32_t recNo = 0;
  // A cancelled lookup stores 0, which means no link.
  if (!ResolveLink(field, def, target, text, recNo)) return 0;
  VdbTableSetRecNo(target, recNo);
  // The target record's auto number is the id the link column stores; one of 0 or below raises.
  const int32_t id = VdbTableGetAutoNo(target);
  if (id <= 0) throw DatabaseError(msg::SNoRecordId);
  return id;
}

void TVdbDataSet::EditRelations(Field* field, TVdbFieldDef* def, const std::string& text) {
  const auto index = static_cast<size_t>(field->FieldNo() - 1);
  // The list is indexed by FieldNo - 1 and grows as needed.
  if (relationsList_.size() <= index) relationsList_.resize(index + 1);
  if (!relationsList_[index]) {
    // The first edit of a column starts from the record's stored entries, or from an empty list
    // when it has none.
    relationsList_[index] = CreateRelations(field, GetInternalActiveBuffer());
    if (!relationsList_[index]) relationsList_[index] = std::make_unique<TRelations>();
  }
  TRelations& relations = *relationsList_[index];
  CheckLinkTableOpen(def);
  const int16_t targetRltn = VdbGetRltnHdl(LinkTarget(def).c_str());
  if (targetRltn <= 0)
    throw DatabaseError(vdb::Format(msg::SLinkTableMustBeOpen, {LinkTarget(def)}));
  const int8_t target = VdbTableCreate(static_cast<int8_t>(targetRltn));
  if (target <= 0) VdbDatabaseError(msg::SFindingLinkedRecord, target);
  HandleGuard guard(target);
  if (text.empty()) {
    // Emptied: the stored entries are removed at posting.
    relations.RemoveAll();
    return;
  }
  int item = 0;
  size_t start = 0;
  // Parts are separated by '/': "Smith/Jones" sets item 0 to "Smith" and item 1 to "Jones". After
  // the last part, start passes the end and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    int32_t recNo = 0;
    // A cancelled lookup stops here; the items set before it stay.
    if (!ResolveLink(field, def, target, part, recNo)) break;
    VdbTableSetRecNo(target, recNo);
    // The entry at position item takes the found record's id and the part's text.
    relations.SetLink(item, VdbTableGetAutoNo(target), part);
    ++item;
    start = end + 1;
  }
}

// ---------------------------------------------------------------------------
// Blob streams.

std::unique_ptr<Stream> TVdbDataSet::CreateBlobStream(Field* field, BlobStreamMode mode) {
  RecordBuffer rec = GetInternalActiveBuffer();
  // With no active buffer, an empty stream is returned.
  if (!rec) return std::make_unique<MemoryStream>();
  // Only the record being edited or inserted keeps its streams: any other
  // buffer (a browsed record, a row another control reads while the data
  // set edits) is read afresh, so that no record ever shows or stores
  // another record's contents.
  const bool editing = State() == DataSetState::Edit || State() == DataSetState::Insert;
  if (!editing || rec != editBuffer_) {
    // A write is only allowed on the record being edited or inserted; any other buffer raises
    // here.
    if (mode == BlobStreamMode::Write) Error("Dataset not in edit or insert mode");
    std::unique_ptr<MemoryStream> read = ReadBlob(field, rec);
    read->SetPosition(0);
    return read;
  }
  // Calculated fields give index 0 rather than a negative one.
  const auto index = static_cast<size_t>(std::max(field->FieldNo() - 1, 0));
  MemoryStream* stream = index < blobList_.size() ? blobList_[index].get() : nullptr;
  if (!stream) {
    // The first access during an edit loads the current content into the cache; later streams
    // share it.
    std::unique_ptr<MemoryStream> read = ReadBlob(field, rec);
    if (blobList_.size() <= index) blobList_.resize(index + 1);
    blobList_[index] = std::move(read);
    stream = blobList_[index].get();
  }
  if (mode == BlobStreamMode::Write) {
    // Writing replaces the whole content. The returned stream gets the data set and field, and
    // FieldChange is sent at once.
    stream->Clear();
    auto result = std::make_unique<TStreamStream>(stream, this, field);
    FieldChanged(field);
    return result;
  }
  stream->SetPosition(0);
  // A read stream wraps the cached content with no data set or field, so reading sends no change.
  return std::make_unique<TStreamStream>(stream, nullptr, nullptr);
}

std::unique_ptr<MemoryStream> TVdbDataSet::ReadBlob(Field* field, RecordBuffer rec) {
  const int32_t saved = VdbTableGetRecNo(tableHandle_);
  const int32_t recNo = GetRecordInfo(rec).RecNo;
  // A record without an engine number, such as a new record, or the cursor's own record is read
  // where the cursor stands.
  if (recNo <= 0 || recNo == saved) return ReadBlobAt(tableHandle_, field);
  // Another record than the cursor's: while the data set edits or inserts,
  // the cursor must not move (it holds the pending record), so a cursor of
  // its own reads it; otherwise the cursor goes there and back.
  if (State() == DataSetState::Edit || State() == DataSetState::Insert) {
    const int16_t rltn = VdbTableGetRltnHdl(tableHandle_);
    const int8_t reader = rltn > 0 ? VdbTableCreate(static_cast<int8_t>(rltn)) : int8_t{0};
    if (reader <= 0) return std::make_unique<MemoryStream>();
    HandleGuard guard(reader);
    if (VdbTableSetRecNo(reader, recNo) != recNo) return std::make_unique<MemoryStream>();
    return ReadBlobAt(reader, field);
  }
  // Away and back: the cursor is restored whether the read succeeds or raises.
  VdbTableSetRecNo(tableHandle_, recNo);
  try {
    std::unique_ptr<MemoryStream> stream = ReadBlobAt(tableHandle_, field);
    VdbTableSetRecNo(tableHandle_, saved);
    return stream;
  } catch (...) {
    VdbTableSetRecNo(tableHandle_, saved);
    throw;
  }
}

std::unique_ptr<MemoryStream> TVdbDataSet::ReadBlobAt(int8_t handle, Field* field) {
  auto stream = std::make_unique<MemoryStream>();
  // The engine names a memo or blob column by "$" and the field name.
  const std::string column = "$" + field->FieldName();
  if (field->DataType() == FieldType::Memo) {
    const int32_t size = VdbTableInitGetMemo(handle, column.c_str());
    if (size < 0) VdbDatabaseError(msg::SReadingMemo, size);
    std::vector<char> block(kBlockSize);
    // Reads in blocks until the size is used up or the engine returns nothing: a 10,000-byte memo
    // comes as 4096, 4096 and 1808 bytes.
    for (int64_t left = size; left > 0;) {
      const auto n = static_cast<int16_t>(std::min(left, kBlockSize));
      const int16_t got = VdbTableGetMemoBlock(block.data(), n);
      if (got <= 0) break;
      stream->WriteBuffer(block.data(), got);
      left -= got;
    }
    VdbTableDoneGetMemo();
  } else if (field->DataType() == FieldType::Blob) {
    const int32_t size = VdbTableInitGetBlob(handle, column.c_str());
    if (size < 0) VdbDatabaseError(msg::SReadingBlob, size);
    try {
      // A blob shorter than its 2-byte type word gives an empty stream.
      if (size >= 2) {
        uint8_t word[2] = {};
        VdbTableGetBlobBlock(word, 2);
        // The type word is read low byte first.
        const uint16_t type = static_cast<uint16_t>(word[0] | (word[1] << 8));
        if (type % 2 == 0) {
          std::vector<uint8_t> block(kBlockSize);
          // An even type: the content follows the word, size - 2 bytes.
          for (int64_t left = size - 2; left > 0;) {
            const auto n = static_cast<int16_t>(std::min(left, kBlockSize));
            const int16_t got = VdbTableGetBlobBlock(block.data(), n);
            if (got <= 0) break;
            stream->WriteBuffer(block.data(), got);
            left -= got;
          }
        } else {
          // An odd type: a 2-byte length, low byte first, then a file name of at most 255
          // characters.
          uint8_t length[2] = {};
          VdbTableGetBlobBlock(length, 2);
          const int n = std::min(length[0] | (length[1] << 8), 255);
          std::string name(static_cast<size_t>(n), '\0');
          if (n > 0) VdbTableGetBlobBlock(name.data(), static_cast<int16_t>(n));
          // The name is expanded relative to the directory of databaseName_.
          const std::string path = ExpandRelativePath(ExtractFileDir(databaseName_), name);
          // Only a regular file of a bounded size is read.
          std::error_code error;
          const auto status = std::filesystem::status(path, error);
          if (error || !std::filesystem::is_regular_file(status) ||
              std::filesystem::file_size(path, error) > kMaxBlobFileSize || error)
            VdbDatabaseError(msg::SReadingBlob, VDB_READ_ERROR);
          try {
            FileStream file(path, FileStream::Mode::OpenRead);
            stream->CopyFrom(file, 0);
          } catch (const StreamError&) {
            // A stream failure while copying the file is raised as a blob read error.
            VdbDatabaseError(msg::SReadingBlob, VDB_READ_ERROR);
          }
        }
      }
    } catch (...) {
      // Every InitGetBlob is matched by a DoneGetBlob, also when reading raises.
      VdbTableDoneGetBlob();
      throw;
    }
    VdbTableDoneGetBlob();
  } else {
    throw EAssertionFailed("Unknown blob type in TVdbDataSet.CreateBlobStream");
  }
  return stream;
}

void TVdbDataSet::ClearBlobList() {
  // Clearing also ends the tie to editBuffer_, so no later buffer shares these streams.
  blobList_.clear();
  editBuffer_ = nullptr;
}

void TVdbDataSet::ClearRelationsList() { relationsList_.clear(); }

// ---------------------------------------------------------------------------
// New records, editing, posting, cancelling, deleting.

void TVdbDataSet::InternalInitRecord(RecordBuffer buffer) {
  // The engine fills the buffer with an initial record; its record info goes back to zeros.
  VdbTableInitRecord(tableHandle_, buffer, recordSize_);
  SetRecordInfo(buffer, TRecordInfo{});
  ClearBlobList();
  // Set after ClearBlobList, which resets editBuffer_.
  editBuffer_ = buffer;
  // One slot per field definition, indexed like FieldNo - 1.
  blobList_.resize(static_cast<size_t>(fieldDefsVdb_.Count()));
  // A new record writes empty memos and blobs. The column types were taken
  // at the opening: no field definition is looked up per new record.
  for (int i = 0; i < fieldDefsVdb_.Count(); ++i) {
    const auto index = static_cast<size_t>(i);
    const TVdbDataType type =
        index < columnTypes_.size() ? columnTypes_[index] : fieldDefsVdb_.Items(i)->DataTypeVdb();
    if (type == TVdbDataType::dtBlob || type == TVdbDataType::dtMemo)
      blobList_[index] = std::make_unique<MemoryStream>();
  }
}

void TVdbDataSet::InternalInsert() {
  // The engine starts an append; its new record is copied into the active buffer.
  const int16_t result = VdbTableAppend(tableHandle_);
  if (result < 0) VdbDatabaseErrorFmt(msg::SInsertingRecord, {Name()}, result);
  VdbTableGetRecord(tableHandle_, ActiveBuffer(), recordSize_);
}

// The append flag is ignored: the record is always appended.
void TVdbDataSet::InternalAddRecord(RecordBuffer buffer, bool) {
  int16_t result = VdbTableAppend(tableHandle_);
  if (result < 0) VdbDatabaseError(msg::SAddingRecord, result);
  // The auto number the engine gave the new record is kept, because copying the buffer into the
  // engine's record would replace it.
  const int32_t id = VdbTableGetAutoNo(tableHandle_);
  VdbTableSetRecord(tableHandle_, buffer, recordSize_);
  VdbTableSetAutoNo(tableHandle_, id);
  result = VdbTableAppendConfirm(tableHandle_);
  if (result < 0) VdbDatabaseError(msg::SAddingRecord, result);
  // The cursor stands on the new record.
  cursorEdge_ = 0;
}

void TVdbDataSet::InternalEdit() {
  // When the engine reports the record as changed since it was read, the active buffer is read
  // again before the edit starts.
  if (VdbTableIsDirty(tableHandle_) > 0) GetRecord(ActiveBuffer(), GetMode::Current, false);
  const int16_t result = VdbTableEdit(tableHandle_);
  if (result < 0) VdbDatabaseError(msg::SEnteringRecord, result);
  // The edit starts with an empty cache; streams are loaded on first access.
  ClearBlobList();
  editBuffer_ = ActiveBuffer();
}

void TVdbDataSet::CheckRecordConstraints() {
  CheckConstraints& constraints = Constraints();
  for (int i = 0; i < constraints.Count(); ++i) {
    CheckConstraint* constraint = constraints.Items(i);
    uint8_t code[kTextLen + 1] = {};
    // Each constraint is compiled to code of at most kTextLen bytes; a nonzero compile result
    // raises.
    const int16_t compiled =
        VdbTokenizeSelection(tableHandle_, code, kTextLen, constraint->CustomConstraint().c_str());
    if (compiled != 0) VdbDatabaseError(msg::SCheckingResults, compiled);
    const int16_t result = VdbEvalSelection(tableHandle_, code);
    if (result < 0) VdbDatabaseError(msg::SCheckingResults, result);
    // A positive result means the condition fails: the post stops with the constraint's message.
    if (result > 0) throw DatabaseError(constraint->ErrorMessage());
  }
}

// A failed write of a memo, blob or relation entry fails the post (the
// record is not confirmed): the record would otherwise be reported written
// without its contents.
void TVdbDataSet::WriteBlobs() {
  // The error text depends on whether an edit or an insert is being posted.
  const bool editing = State() == DataSetState::Edit;
  auto check = [&](int32_t result) {
    if (result < 0)
      VdbDatabaseErrorFmt(editing ? msg::SWritingRecord : msg::SAppendingRecord, {Name()}, result);
  };
  for (int i = 0; i < FieldCount(); ++i) {
    Field* field = Fields(i);
    if (field->FieldNo() <= 0) continue;
    const auto index = static_cast<size_t>(field->FieldNo() - 1);
    // Only fields with a cached stream are written; in an edit, a memo or blob never opened keeps
    // its stored content.
    if (index >= blobList_.size() || !blobList_[index]) continue;
    MemoryStream& stream = *blobList_[index];
    const std::string column = "$" + field->FieldName();
    const std::vector<uint8_t>& bytes = stream.Memory();
    const auto size = static_cast<int64_t>(bytes.size());
    if (field->DataType() == FieldType::Memo) {
      // InitPutMemo, the blocks and DonePutMemo; an empty memo writes only the two ends.
      check(VdbTableInitPutMemo(tableHandle_, column.c_str()));
      for (int64_t at = 0; at < size; at += kBlockSize) {
        const auto n = static_cast<int16_t>(std::min(size - at, kBlockSize));
        check(VdbTablePutMemoBlock(reinterpret_cast<const char*>(bytes.data() + at), n));
      }
      check(VdbTableDonePutMemo(tableHandle_, column.c_str()));
    } else if (field->DataType() == FieldType::Blob) {
      if (size > 0) {
        // The declared size includes the type word: 5000 bytes of content declare 5002, sent as
        // the word, then 4096 and 904.
        check(VdbTableInitPutBlob(tableHandle_, column.c_str(), static_cast<int32_t>(size + 2)));
        const uint8_t word[2] = {static_cast<uint8_t>(kBlobTypeWord & 0xFF),
                                 static_cast<uint8_t>(kBlobTypeWord >> 8)};
        check(VdbTablePutBlobBlock(word, 2));
        for (int64_t at = 0; at < size; at += kBlockSize) {
          const auto n = static_cast<int16_t>(std::min(size - at, kBlockSize));
          check(VdbTablePutBlobBlock(bytes.data() + at, n));
        }
      } else {
        // An empty blob is declared with size 0 and gets no type word.
        check(VdbTableInitPutBlob(tableHandle_, column.c_str(), 0));
      }
      check(VdbTableDonePutBlob(tableHandle_, column.c_str()));
    } else {
      throw EAssertionFailed("Unknown blob type in TVdbDataSet.InternalPost");
    }
  }
}

void TVdbDataSet::WriteRelations() {
  if (relationsList_.empty()) return;
  const bool editing = State() == DataSetState::Edit;
  // The auto number of the record being posted is the owner id of its relation entries.
  const int32_t id = VdbTableGetAutoNo(tableHandle_);
  for (size_t i = 0; i < relationsList_.size(); ++i) {
    if (!relationsList_[i]) continue;
    // Slot i belongs to the column of FieldNo i + 1, as EditRelations fills it.
    const std::string name = fieldDefsVdb_.Items(static_cast<int>(i))->Name();
    const int8_t handle = VdbTableCreateRelTable(tableHandle_, ActiveBuffer(), name.c_str());
    // A column whose relation table cannot be created is skipped.
    if (handle <= 0) continue;
    HandleGuard guard(handle);
    auto change = [&](const TRelation& entry) {
      // Nothing to store: an entry added and left unset.
      if (entry.RecordId < 1 && entry.NewRecordId < 1) return;
      const int16_t result = VdbTableChangeRelEntry(handle, id, entry.RecordId, entry.NewRecordId);
      if (result < 0)
        VdbDatabaseErrorFmt(editing ? msg::SWritingRecord : msg::SAppendingRecord, {Name()}, result);
    };
    const TRelations& relations = *relationsList_[i];
    // Removed entries are changed first, then the current ones; each passes its old and new record
    // id.
    for (const TRelation& removed : relations.Removed()) change(removed);
    for (int k = 0; k < relations.Count(); ++k)
      if (const TRelation* entry = relations.Items(k)) change(*entry);
  }
}

void TVdbDataSet::InternalPost() {
  // The buffer goes to the engine first, so constraints judge the edited values. Blobs and
  // relations follow; a raise before the confirm leaves the record unconfirmed.
  VdbTableSetRecord(tableHandle_, ActiveBuffer(), recordSize_);
  CheckRecordConstraints();
  WriteBlobs();
  WriteRelations();
  if (State() == DataSetState::Edit) {
    const int16_t result = VdbTableEditConfirm(tableHandle_);
    if (result < 0) VdbDatabaseErrorFmt(msg::SWritingRecord, {Name()}, result);
  } else {
    const int16_t result = VdbTableAppendConfirm(tableHandle_);
    if (result < 0) VdbDatabaseErrorFmt(msg::SAppendingRecord, {Name()}, result);
    cursorEdge_ = 0;
  }
  // The entries are stored now: a list kept would hand the engine stale
  // record ids at the next post.
  ClearBlobList();
  ClearRelationsList();
  // With a Filter set, the engine's filter data is marked out of date, since the posted values may
  // change which records pass.
  if (!Filter().empty()) filterDataValid_ = false;
}

void TVdbDataSet::InternalCancel() {
  // The caches are dropped before the engine cancels.
  ClearBlobList();
  ClearRelationsList();
  if (State() == DataSetState::Edit) {
    // Cancelling an edit leaves the cursor on the record.
    VdbTableEditCancel(tableHandle_);
    return;
  }
  VdbTableAppendCancel(tableHandle_);
  cursorEdge_ = 0;
  RecordBuffer buffer = ActiveBuffer();
  // After a cancelled insert the cursor returns to where the new record was opened. Bof goes to
  // the first record and Eof to the last; an empty table sets the before-first or after-last edge.
  // Any other flag goes back to the buffer's bookmark.
  switch (GetBookmarkFlag(buffer)) {
    case BookmarkFlag::Bof:
      if (VdbTableFirst(tableHandle_) < 0) cursorEdge_ = 1;
      break;
    case BookmarkFlag::Eof:
      if (VdbTableLast(tableHandle_) < 0) cursorEdge_ = 2;
      break;
    default: {
      int32_t bookmark = GetRecordInfo(buffer).Bookmark;
      InternalGotoBookmark(&bookmark);
      break;
    }
  }
}

void TVdbDataSet::InternalDelete() {
  const int16_t result = VdbTableDeleteRecord(tableHandle_);
  if (result < 0) VdbDatabaseError(msg::SDeletingRecord, result);
  // With the last record deleted, the cursor stands after the last.
  if (VdbTableRecordCount(tableHandle_) == 0) cursorEdge_ = 2;
}

}  // namespace vdb
