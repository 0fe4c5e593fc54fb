/*
 * Implements the field classes, which convert between typed values and the raw field data a data
 * set keeps for one column. Each typed getter or setter turns its value into its class's buffer
 * format and passes it through GetData or SetData, which go to the attached data set; SetData
 * checks the data set's state first. The base class raises ConvertError for any accessor a
 * subclass does not override, and SetAsVariant sends a variant to the matching typed setter.
 * Lookup fields get their value in CalcLookupValue, from the LookupList that RefreshLookupList
 * fills or from a direct Lookup on the other data set.
 */
#include "components/Field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/Stream.h"
#include "components/TextConversions.h"
#include "components/TimeStamp.h"

namespace vdb {

Variant LookupList::ValueOfKey(const Variant& key) const {
  // An empty or Null key matches nothing, even when a pair with such a key was added.
  if (key.IsNullOrEmpty()) return Variant::Null();
  for (const auto& entry : entries_)
    if (entry.first == key) return entry.second;
  return Variant::Null();
}

// ---------------------------------------------------------------------------

Field::Field(Component* owner, FieldType type) : Component(owner), dataType_(type) {}

Field::~Field() {
  // The field leaves its data set before it is destroyed, and dataSet_ is reset afterwards.
  Destroying();
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = nullptr;
}

void Field::SetFieldName(const std::string& name) {
  if (dataSet_) {
    dataSet_->CheckInactive();
    // Finding this very field, as when the same name is set again, is not a duplicate; a field
    // with no data set is renamed without any check.
    Field* other = dataSet_->FindField(name);
    if (other && other != this) throw DatabaseError("Duplicate field name '" + name + "'");
  }
  fieldName_ = name;
}

void Field::SetFieldKind(FieldKind kind) {
  if (dataSet_) dataSet_->CheckInactive();
  kind_ = kind;
}

void Field::SetSize(int size) {
  if (dataSet_) dataSet_->CheckInactive();
  size_ = size;
}

void Field::SetDataSet(DataSet* dataSet) {
  // Both data sets are checked as closed before anything changes. The new one adds the field
  // before the old one removes it, so if a check or AddField throws, the field stays in its old
  // data set and dataSet_ is unchanged.
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (dataSet) {
    dataSet->CheckInactive();
    dataSet->AddField(this);
  }
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = dataSet;
}

void Field::SetLookupDataSet(DataSet* value) {
  if (lookupDataSet_ == value) return;
  // Free notification moves to the new lookup data set, so that its removal reaches Notification,
  // which drops the pointer and the cached pairs.
  if (lookupDataSet_) RemoveFreeNotification(lookupDataSet_);
  lookupDataSet_ = value;
  if (value) FreeNotification(value);
}

void Field::SetLookupCache(bool value) {
  if (lookupCache_ == value) return;
  lookupCache_ = value;
  // Turning the cache on fills it at once only for a lookup field of an open data set; otherwise
  // Bind fills it. Turning it off discards the pairs.
  if (value && dataSet_ && dataSet_->Active() && kind_ == FieldKind::Lookup) RefreshLookupList();
  if (!value) lookupList_.Clear();
}

void Field::Notification(Component* component, Operation operation) {
  Component::Notification(component, operation);
  if (operation == Operation::Remove && component == lookupDataSet_) {
    lookupDataSet_ = nullptr;
    lookupList_.Clear();
  }
}

void Field::RefreshLookupList() {
  // The definition is checked even when the lookup data set is closed; a closed one leaves the
  // list empty.
  if (!lookupDataSet_ || keyFields_.empty() || lookupKeyFields_.empty() || lookupResultField_.empty())
    throw DatabaseError("Lookup information for field '" + fieldName_ + "' is incomplete");
  lookupList_.Clear();
  DataSet& lookup = *lookupDataSet_;
  if (!lookup.Active()) return;
  // Controls stay disabled during the whole scan, and the saved bookmark puts the cursor back
  // afterwards, so the lookup data set ends where it was.
  DataSet::ControlsDisabledScope disabled(lookup);
  Bookmark position = lookup.GetBookmark();
  lookup.First();
  while (!lookup.Eof()) {
    lookupList_.Add(lookup.GetFieldValue(lookupKeyFields_), lookup.GetFieldValue(lookupResultField_));
    lookup.Next();
  }
  // With no bookmark the cursor stays at Eof after the scan.
  if (!position.empty()) lookup.GotoBookmark(position);
}

void Field::Bind(bool binding) {
  if (binding && kind_ == FieldKind::Lookup && lookupCache_) RefreshLookupList();
}

void Field::CalcLookupValue() {
  Variant key = dataSet_->GetFieldValue(keyFields_);
  bool nullKey = key.IsNullOrEmpty();
  // A key counts as Null when it is Null or Empty itself or when any element is: a two-field key
  // {5, Null} gives Null without a search.
  for (const Variant& part : key.Elements()) nullKey = nullKey || part.IsNullOrEmpty();
  Variant value = Variant::Null();
  if (!nullKey) {
    // Without the cache, a missing or closed lookup data set also gives Null.
    if (lookupCache_)
      value = lookupList_.ValueOfKey(key);
    else if (lookupDataSet_ && lookupDataSet_->Active())
      value = lookupDataSet_->Lookup(lookupKeyFields_, key, lookupResultField_);
  }
  // The value goes through SetAsVariant and so through SetData, which for a lookup field only
  // succeeds in the CalcFields state.
  SetAsVariant(value);
}

const FormatSettings& Field::Settings() const {
  // A field with no data set formats with the defaults, so conversions still work on a detached
  // field.
  return dataSet_ ? dataSet_->Format() : DefaultFormatSettings();
}

bool Field::GetData(void* buffer) const {
  // A detached field raises DatabaseError; the result is false when the field has no value.
  if (!dataSet_) throw DatabaseError("Field '" + fieldName_ + "' has no dataset");
  return dataSet_->GetFieldData(const_cast<Field*>(this), buffer);
}

void Field::SetData(const void* buffer) {
  if (!dataSet_) throw DatabaseError("Field '" + fieldName_ + "' has no dataset");
  DataSetState state = dataSet_->State();
  // Calculated and lookup fields can be written only while the data set computes them, and their
  // ReadOnly flag is never consulted.
  if (Calculated()) {
    if (state != DataSetState::CalcFields)
      throw DatabaseError("Field '" + fieldName_ + "' cannot be modified");
  } else {
    if (state != DataSetState::Edit && state != DataSetState::Insert &&
        state != DataSetState::SetKey && state != DataSetState::Filter &&
        state != DataSetState::NewValue)
      dataSet_->Error("Dataset not in edit or insert mode");
    // SetKey is exempt, so a read-only field can still take a search key.
    if (readOnly_ && state != DataSetState::SetKey)
      throw DatabaseError("Field '" + fieldName_ + "' cannot be modified");
  }
  // A null buffer is passed on unchanged; this is how Clear makes the field null.
  dataSet_->SetFieldData(this, buffer);
}

void Field::AccessError(const char* typeName) const {
  throw ConvertError("Cannot access field '" + fieldName_ + "' as type " + typeName);
}

void Field::SetAsVariant(const Variant& value) {
  // Null and Empty clear the field instead of being converted.
  if (value.IsNullOrEmpty()) return Clear();
  switch (value.Type()) {
    case VarType::String:
      // A text variant is first rendered with the field's format settings.
      return SetAsString(value.AsString(Settings()));
    case VarType::Boolean:
      return SetAsBoolean(value.AsBoolean());
    case VarType::Date:
      return SetAsDateTime(value.AsDateTime());
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
      return SetAsFloat(value.AsFloat());
    case VarType::Array:
      throw ConvertError("Cannot assign an array to field '" + fieldName_ + "'");
    // Any type not listed above, the integer variants among them, goes through AsInteger: a
    // variant holding 7 ends as SetAsInteger(7).
    default:
      return SetAsInteger(value.AsInteger());
  }
}

void Field::AssignValue(const Variant& value) { SetAsVariant(value); }

// The base text is the variant value rendered with the field's settings.
std::string Field::GetAsString() const { return Value().ToText(Settings()); }
// Accessors a class does not override raise ConvertError naming the type: GetAsInteger on a
// BooleanField throws "Cannot access field 'X' as type Integer".
void Field::SetAsString(const std::string&) { AccessError("String"); }
int32_t Field::GetAsInteger() const { AccessError("Integer"); }
void Field::SetAsInteger(int32_t) { AccessError("Integer"); }
double Field::GetAsFloat() const { AccessError("Float"); }
void Field::SetAsFloat(double) { AccessError("Float"); }
bool Field::GetAsBoolean() const { AccessError("Boolean"); }
void Field::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime Field::GetAsDateTime() const { AccessError("DateTime"); }
void Field::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

// ---------------------------------------------------------------------------

StringField::StringField(Component* owner, FieldType type) : Field(owner, type) {
  // Default size 20 gives 21 bytes of field data, because DataSize adds the terminator.
  Field::SetSize(20);
}

std::string StringField::GetAsString() const {
  // A field of a short-string column fits the buffer on the stack; a longer
  // one gets a buffer of its own. Either way the text ends at the first zero.
  constexpr size_t kStackText = 256;
  // DataSize is clamped to 0 and one byte is added so the text can always be terminated. Size 20
  // gives size 22 and uses the stack; Size 255 gives 257, above kStackText, and uses the heap.
  const size_t size = static_cast<size_t>(std::max(0, DataSize())) + 1;
  char onStack[kStackText + 1];
  std::vector<char> onHeap;
  char* buffer = onStack;
  if (size > kStackText) {
    onHeap.resize(size);
    buffer = onHeap.data();
  }
  // Zeroing first keeps the text terminated when the data set writes fewer bytes than the buffer
  // holds.
  std::memset(buffer, 0, size);
  // A field with no value reads as the empty string.
  if (!GetData(buffer)) return "";
  // The last byte is forced to zero, so the text ends inside the buffer even when the data fills
  // it.
  buffer[size - 1] = '\0';
  return std::string(buffer);
}

void StringField::SetAsString(const std::string& value) {
  // The zero-filled buffer has DataSize bytes and the text is cut to Size characters, so the byte
  // at index Size stays zero: "abcdef" in a field of Size 4 is stored as "abcd" plus a zero.
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), n);
  SetData(buffer.data());
}

Variant StringField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

// The other typed accessors go through the text: SetAsInteger(42) stores "42", and GetAsInteger
// parses it back with StrToInt.
int32_t StringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void StringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
double StringField::GetAsFloat() const { return StrToFloat(GetAsString(), Settings()); }
void StringField::SetAsFloat(double value) { SetAsString(FloatToStr(value, Settings())); }
bool StringField::GetAsBoolean() const { return Variant(GetAsString()).AsBoolean(Settings()); }
void StringField::SetAsBoolean(bool value) {
  // Booleans are stored as the format settings' TrueText or FalseText.
  SetAsString(value ? Settings().TrueText : Settings().FalseText);
}
TDateTime StringField::GetAsDateTime() const { return StrToDateTime(GetAsString(), Settings()); }
void StringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value, Settings())); }

// ---------------------------------------------------------------------------

IntegerField::IntegerField(Component* owner, FieldType type) : Field(owner, type) {}

void IntegerField::LimitRange(bool limited, int32_t min, int32_t max) {
  // With limited false, MinValue and MaxValue ignore the stored bounds and fall back to the type's
  // range.
  limited_ = limited;
  limitMin_ = min;
  limitMax_ = max;
}

int32_t IntegerField::MinValue() const {
  if (limited_) return limitMin_;
  // Word covers 0 to 65535 and SmallInt -32768 to 32767; Integer, AutoInc and any other type take
  // the full int32 range.
  switch (DataType()) {
    case FieldType::SmallInt: return -32768;
    case FieldType::Word: return 0;
    default: return INT32_MIN;
  }
}

int32_t IntegerField::MaxValue() const {
  if (limited_) return limitMax_;
  switch (DataType()) {
    case FieldType::SmallInt: return 32767;
    case FieldType::Word: return 65535;
    default: return INT32_MAX;
  }
}

int32_t IntegerField::GetAsInteger() const {
  int32_t v = 0;
  // A null field reads as 0; only IsNull tells it from a stored zero.
  return GetData(&v) ? v : 0;
}

void IntegerField::SetAsInteger(int32_t value) {
  // 70000 into a Word field fails because MaxValue is 65535, and a byte column limited to 0..255
  // rejects 300.
  if (value < MinValue() || value > MaxValue())
    throw DatabaseError(Format("%d is not a valid value for field '%s'. The allowed range is %d to %d",
                               {value, FieldName(), MinValue(), MaxValue()}));
  SetData(&value);
}

Variant IntegerField::GetAsVariant() const {
  int32_t v = 0;
  if (!GetData(&v)) return Variant::Null();
  // The variant's subtype follows the field type, so a SmallInt field gives a 16-bit variant.
  switch (DataType()) {
    case FieldType::SmallInt: return Variant::SmallInt(static_cast<int16_t>(v));
    case FieldType::Word: return Variant::Word(static_cast<uint16_t>(v));
    default: return Variant(v);
  }
}

std::string IntegerField::GetAsString() const {
  int32_t v = 0;
  return GetData(&v) ? IntToStr(v) : "";
}

void IntegerField::SetAsString(const std::string& value) {
  // Blank or whitespace-only text clears the field. Other text goes to StrToInt untrimmed, and the
  // result still passes through the range check.
  if (Trim(value).empty()) return Clear();
  SetAsInteger(StrToInt(value));
}

double IntegerField::GetAsFloat() const { return GetAsInteger(); }

void IntegerField::SetAsFloat(double value) {
  // Non-finite and out-of-int32 values raise ConvertError before rounding. llround rounds halves
  // away from zero, so 2.5 stores 3 and -2.5 stores -3, and then SetAsInteger applies the type's
  // range.
  if (!std::isfinite(value) || value < INT32_MIN || value > INT32_MAX)
    throw ConvertError(Format("%g is not a valid integer value", {value}));
  SetAsInteger(static_cast<int32_t>(std::llround(value)));
}

// ---------------------------------------------------------------------------

FloatField::FloatField(Component* owner, FieldType type) : Field(owner, type) {
  SetPrecision(15);
}

double FloatField::GetAsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void FloatField::SetAsFloat(double value) {
  // Currency is rounded to four decimals before storing: 1.23456 becomes 1.2346.
  if (DataType() == FieldType::Currency) value = std::round(value * 10000.0) / 10000.0;
  SetData(&value);
}

Variant FloatField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v)) return Variant::Null();
  // A Currency field gives a Currency variant; the other types give a plain double.
  return DataType() == FieldType::Currency ? Variant::Currency(v) : Variant(v);
}

std::string FloatField::GetAsString() const {
  double v = 0;
  return GetData(&v) ? FloatToStr(v, Settings()) : "";
}

void FloatField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) return Clear();
  SetAsFloat(StrToFloat(value, Settings()));
}

int32_t FloatField::GetAsInteger() const {
  // A null field reads as 0.0 and so gives 0, and 3.7 gives 4. The same range check as
  // IntegerField::SetAsFloat applies.
  double v = GetAsFloat();
  if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX)
    throw ConvertError(Format("%g is not a valid integer value", {v}));
  return static_cast<int32_t>(std::llround(v));
}

void FloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

// ---------------------------------------------------------------------------

BooleanField::BooleanField(Component* owner, FieldType type) : Field(owner, type) {}

bool BooleanField::GetAsBoolean() const {
  uint16_t v = 0;
  // A null field and a stored 0 both read as false.
  return GetData(&v) && v != 0;
}

void BooleanField::SetAsBoolean(bool value) {
  uint16_t v = value ? 0xFFFF : 0;
  SetData(&v);
}

Variant BooleanField::GetAsVariant() const {
  uint16_t v = 0;
  if (!GetData(&v)) return Variant::Null();
  return Variant(v != 0);
}

std::string BooleanField::GetAsString() const {
  uint16_t v = 0;
  if (!GetData(&v)) return "";
  return v ? Settings().TrueText : Settings().FalseText;
}

void BooleanField::SetAsString(const std::string& value) {
  std::string t = Trim(value);
  if (t.empty()) return Clear();
  // The trimmed text is compared with TrueText and FalseText ignoring case; any other text raises
  // ConvertError quoting the text as it was given.
  if (SameText(t, Settings().TrueText)) return SetAsBoolean(true);
  if (SameText(t, Settings().FalseText)) return SetAsBoolean(false);
  throw ConvertError("'" + value + "' is not a valid boolean value for field '" + FieldName() + "'");
}

// ---------------------------------------------------------------------------

DateTimeField::DateTimeField(Component* owner, FieldType type) : Field(owner, type) {}

TDateTime DateTimeField::GetAsDateTime() const {
  // A null field reads as 0 for every type.
  switch (DataType()) {
    case FieldType::Date: {
      int32_t day = 0;
      if (!GetData(&day)) return 0;
      return TimeStampToDateTime(TTimeStamp{0, day});
    }
    case FieldType::Time: {
      int32_t msecs = 0;
      if (!GetData(&msecs)) return 0;
      // Time stores milliseconds since midnight, divided into a fraction of a day: noon, half of
      // kMSecsPerDay, gives 0.5.
      return static_cast<double>(msecs) / kMSecsPerDay;
    }
    default: {
      double msecs = 0;
      if (!GetData(&msecs)) return 0;
      return TimeStampToDateTime(MSecsToTimeStamp(msecs));
    }
  }
}

void DateTimeField::SetAsDateTime(TDateTime value) {
  // The value is split into a time stamp once. A Date field keeps only the day and drops the time,
  // and a Time field keeps only the time and drops the day.
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  switch (DataType()) {
    case FieldType::Date: {
      int32_t day = stamp.Date;
      return SetData(&day);
    }
    case FieldType::Time: {
      int32_t msecs = stamp.Time;
      return SetData(&msecs);
    }
    default: {
      double msecs = TimeStampToMSecs(stamp);
      return SetData(&msecs);
    }
  }
}

Variant DateTimeField::GetAsVariant() const {
  // Null is checked first because GetAsDateTime returns 0 for a null field, and 0 is itself a
  // valid date-time.
  if (IsNull()) return Variant::Null();
  return Variant::Date(GetAsDateTime());
}

std::string DateTimeField::GetAsString() const {
  if (IsNull()) return "";
  TDateTime v = GetAsDateTime();
  switch (DataType()) {
    case FieldType::Date: return DateToStr(v, Settings());
    case FieldType::Time: return TimeToStr(v, Settings());
    default: return DateTimeToStr(v, Settings());
  }
}

void DateTimeField::SetAsString(const std::string& value) {
  // Blank text clears the field, and each type parses with its own routine and the field's
  // settings.
  if (Trim(value).empty()) return Clear();
  switch (DataType()) {
    case FieldType::Date: return SetAsDateTime(StrToDate(value, Settings()));
    case FieldType::Time: return SetAsDateTime(StrToTime(value, Settings()));
    default: return SetAsDateTime(StrToDateTime(value, Settings()));
  }
}

// As a float, the field is the TDateTime day count itself.
double DateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void DateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }

// ---------------------------------------------------------------------------

BlobField::BlobField(Component* owner, FieldType type) : Field(owner, type) {}

bool BlobField::HasValue() const {
  uint8_t scratch[8] = {};
  return GetData(scratch);
}

void BlobField::SaveToStream(Stream& target) const {
  if (!GetDataSet()) throw DatabaseError("Field '" + FieldName() + "' has no dataset");
  std::unique_ptr<Stream> blob =
      GetDataSet()->CreateBlobStream(const_cast<BlobField*>(this), BlobStreamMode::Read);
  // When the data set gives no read stream, target is left as it was.
  if (blob) target.CopyFrom(*blob, 0);
}

void BlobField::LoadFromStream(Stream& source) {
  if (!GetDataSet()) throw DatabaseError("Field '" + FieldName() + "' has no dataset");
  std::unique_ptr<Stream> blob = GetDataSet()->CreateBlobStream(this, BlobStreamMode::Write);
  // Unlike saving, a missing write stream is an error, reported as the field not being modifiable.
  if (!blob) throw DatabaseError("Field '" + FieldName() + "' cannot be modified");
  blob->CopyFrom(source, 0);
}

void BlobField::LoadFromFile(const std::string& fileName) {
  FileStream file(fileName, FileStream::Mode::OpenRead);
  LoadFromStream(file);
}

void BlobField::SaveToFile(const std::string& fileName) const {
  FileStream file(fileName, FileStream::Mode::Create);
  SaveToStream(file);
}

std::string BlobField::GetAsString() const {
  MemoryStream content;
  SaveToStream(content);
  // The read starts from position 0 again because writing the content left the position at its
  // end.
  content.SetPosition(0);
  return content.ReadRest();
}

void BlobField::SetAsString(const std::string& value) {
  MemoryStream content;
  // The string's bytes are written as they are, zero bytes included.
  content.WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  LoadFromStream(content);
}

Variant BlobField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

// ---------------------------------------------------------------------------

namespace {

// Make<T> gives each field class a plain function that matches FieldClass, so the switch below can
// hand out function pointers.
template <class T>
Field* Make(Component* owner, FieldType type) {
  return new T(owner, type);
}

}  // namespace

// Callers must check for nullptr before calling the result. A Word column, for example, gets an
// IntegerField, whose MinValue and MaxValue then give 0 to 65535.
FieldClass DefaultFieldClass(FieldType type) {
  switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
      return &Make<StringField>;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
      return &Make<IntegerField>;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FMTBcd:
      return &Make<FloatField>;
    case FieldType::Boolean:
      return &Make<BooleanField>;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
    case FieldType::TimeStamp:
      return &Make<DateTimeField>;
    case FieldType::Blob:
    case FieldType::Memo:
    case FieldType::Graphic:
    case FieldType::FmtMemo:
    case FieldType::TypedBinary:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::OraBlob:
    case FieldType::OraClob:
      return &Make<BlobField>;
    default:
      return nullptr;
  }
}

}  // namespace vdb
