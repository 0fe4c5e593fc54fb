// Fields: the typed access to one column (or one calculated or lookup value)
// of a data set's current record.
//
// A field does not hold its value. Reading asks the data set for the field
// data (DataSet::GetFieldData, which picks the record buffer by the state:
// the active record, the key buffer in SetKey, the buffer being calculated in
// CalcFields, the filter buffer in Filter); writing hands field data to
// DataSet::SetFieldData. Field data, by field class (DataSize bytes):
//   StringField          Size + 1: the text, zero-terminated
//   SmallInt/Integer/Word/AutoIncField
//                        4: a 32-bit signed integer
//   FloatField, CurrencyField
//                        8: a double
//   BooleanField         2: a 16-bit value, 0 False, any other True; True is
//                        written as 0xFFFF
//   DateField            4: the day number of the time stamp (TimeStamp.h)
//   TimeField            4: milliseconds since midnight
//   DateTimeField        8: a double of time-stamp milliseconds
//   BlobField, MemoField 0: contents travel through the data set's blob
//                        streams (CreateBlobStream); GetData with a buffer of
//                        8 bytes tells whether there is a value
// GetData(nullptr) only asks whether the field has a value.
//
// Writing checks, in order: the field has a data set; for a data field the
// state is Edit, Insert, SetKey, Filter or NewValue ("Dataset not in edit or
// insert mode"), and the field is not ReadOnly outside SetKey ("Field '%s'
// cannot be modified"); a calculated or lookup field is written only in the
// CalcFields state.
//
// Calculated and lookup fields live in the data set's calculated-fields area:
// binding gives each an Offset into it and reserves 1 + DataSize bytes there
// (the data set decides where the area lies and what the first byte means).
// A lookup field takes its value from LookupDataSet: the record whose
// LookupKeyFields equal this data set's KeyFields gives LookupResultField;
// with LookupCache the pairs are read once into the LookupList when the field
// is bound (RefreshLookupList) and looked up there. A Null among the key
// values gives Null without a search.
//
// Text conversions use the data set's FormatSettings (the defaults when the
// field has no data set). Setting the text "" of a non-string field clears
// it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/Component.h"
#include "components/DataSetTypes.h"
#include "components/FieldType.h"
#include "components/FormatSettings.h"
#include "components/Variant.h"

namespace vdb {

class DataSet;
class Stream;

// Key and result pairs of a cached lookup.
class LookupList {
 public:
  void Add(const Variant& key, const Variant& value) { entries_.emplace_back(key, value); }
  void Clear() { entries_.clear(); }
  int Count() const { return static_cast<int>(entries_.size()); }
  // The value of the first entry whose key equals `key`; Null when none.
  Variant ValueOfKey(const Variant& key) const;

 private:
  std::vector<std::pair<Variant, Variant>> entries_;
};

class Field : public Component {
 public:
  Field(Component* owner, FieldType type);
  ~Field() override;

  // Identity and layout.
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  FieldType DataType() const { return dataType_; }
  FieldKind Kind() const { return kind_; }
  void SetFieldKind(FieldKind kind);
  bool Calculated() const { return kind_ == FieldKind::Calculated || kind_ == FieldKind::Lookup; }
  // Column number in the data set's field definitions (1-based) for a data
  // field, -1 for a calculated or lookup field, 0 while unbound.
  int FieldNo() const { return fieldNo_; }
  // Offset of a calculated or lookup field in the calculated-fields area.
  int Offset() const { return offset_; }
  int Size() const { return size_; }
  virtual void SetSize(int size);
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }
  virtual int DataSize() const = 0;
  virtual bool IsBlob() const { return false; }

  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int value) { displayWidth_ = value; }

  DataSet* GetDataSet() const { return dataSet_; }
  // Attaches the field to `dataSet` (nullptr detaches it). Both the old and
  // the new data set must be closed; a second field of the same name in the
  // new data set raises DatabaseError.
  void SetDataSet(DataSet* dataSet);

  // Lookup definition.
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& value) { keyFields_ = value; }
  DataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(DataSet* value);
  const std::string& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const std::string& value) { lookupKeyFields_ = value; }
  const std::string& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const std::string& value) { lookupResultField_ = value; }
  bool LookupCache() const { return lookupCache_; }
  void SetLookupCache(bool value);
  const LookupList& GetLookupList() const { return lookupList_; }
  // Reads every key and result of the lookup data set (when it is open) into
  // the lookup list. Raises DatabaseError when the lookup definition is
  // incomplete.
  void RefreshLookupList();

  // Field data.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  bool IsNull() const { return !HasValue(); }
  void Clear() { SetData(nullptr); }

  // Values. The Get/Set pairs are what field classes override; AsX() reads
  // through GetAsX().
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  std::string AsString() const { return GetAsString(); }
  int32_t AsInteger() const { return GetAsInteger(); }
  double AsFloat() const { return GetAsFloat(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  virtual Variant GetAsVariant() const = 0;
  virtual void SetAsVariant(const Variant& value);
  virtual std::string GetAsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // The text shown and edited: AsString.
  std::string Text() const { return GetAsString(); }
  // Sets the field from a variant by the variant's type: Null and Empty
  // clear it, integers go through AsInteger, numbers through AsFloat,
  // date-times through AsDateTime, Booleans through AsBoolean, texts through
  // AsString. Raises ConvertError for an array.
  void AssignValue(const Variant& value);

  // Called by the data set when it binds (true) or unbinds its fields.
  virtual void Bind(bool binding);
  // Computes a lookup field's value into the buffer being calculated.
  void CalcLookupValue();

 protected:
  virtual bool HasValue() const { return GetData(nullptr); }
  virtual int DefaultWidth() const { return 10; }
  void Notification(Component* component, Operation operation) override;

  const FormatSettings& Settings() const;
  [[noreturn]] void AccessError(const char* typeName) const;
  void SetDataTypeOnly(FieldType type) { dataType_ = type; }

 private:
  friend class DataSet;

  std::string fieldName_;
  std::string displayLabel_;
  FieldType dataType_;
  FieldKind kind_ = FieldKind::Data;
  int fieldNo_ = 0;
  int offset_ = 0;
  int size_ = 0;
  int precision_ = 0;
  int displayWidth_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
  DataSet* dataSet_ = nullptr;
  std::string keyFields_;
  DataSet* lookupDataSet_ = nullptr;
  std::string lookupKeyFields_;
  std::string lookupResultField_;
  bool lookupCache_ = false;
  LookupList lookupList_;
};

class StringField : public Field {
 public:
  explicit StringField(Component* owner, FieldType type = FieldType::String);
  int DataSize() const override { return Size() + 1; }

  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  int DefaultWidth() const override { return Size(); }
};

// SmallInt, Integer, Word and AutoInc fields; writing checks the range of
// the type ("%d is not a valid value for field '%s'. The allowed range is
// %d to %d"), or the narrower range of the column the field shows where
// its data set set one (a byte column is a SmallInt field of 0 to 255).
class IntegerField : public Field {
 public:
  explicit IntegerField(Component* owner, FieldType type = FieldType::Integer);
  int DataSize() const override { return 4; }
  int32_t MinValue() const;
  int32_t MaxValue() const;
  // The column holds only min..max (within the type's range); false: the
  // whole range of the type again.
  void LimitRange(bool limited, int32_t min = 0, int32_t max = 0);

  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;

 protected:
  int DefaultWidth() const override { return 11; }

 private:
  bool limited_ = false;
  int32_t limitMin_ = 0;
  int32_t limitMax_ = 0;
};

// Float and Currency fields.
class FloatField : public Field {
 public:
  explicit FloatField(Component* owner, FieldType type = FieldType::Float);
  int DataSize() const override { return 8; }

  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;
};

class BooleanField : public Field {
 public:
  explicit BooleanField(Component* owner, FieldType type = FieldType::Boolean);
  int DataSize() const override { return 2; }

  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  int DefaultWidth() const override { return 5; }
};

// Date, Time and DateTime fields (one class; the field type picks the field
// data and the text form: DateToStr, TimeToStr or DateTimeToStr).
class DateTimeField : public Field {
 public:
  explicit DateTimeField(Component* owner, FieldType type = FieldType::DateTime);
  int DataSize() const override {
    return DataType() == FieldType::Date || DataType() == FieldType::Time ? 4 : 8;
  }

  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  double GetAsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  int DefaultWidth() const override { return 18; }
};

// Blob and Memo fields: the value is the whole content (bytes; text for a
// memo), read and written through DataSet::CreateBlobStream.
class BlobField : public Field {
 public:
  explicit BlobField(Component* owner, FieldType type = FieldType::Blob);
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }

  void LoadFromStream(Stream& source);
  void SaveToStream(Stream& target) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  bool HasValue() const override;
};

// Creates a field of the class for a field type.
using FieldClass = Field* (*)(Component* owner, FieldType type);
// The field class of each type: String, FixedChar and WideString ->
// StringField; SmallInt, Integer, Word, AutoInc -> IntegerField; Float,
// Currency, BCD, FMTBcd -> FloatField; Boolean -> BooleanField; Date, Time,
// DateTime, TimeStamp -> DateTimeField; Blob, Memo, Graphic, FmtMemo,
// TypedBinary, Bytes, VarBytes, OraBlob, OraClob -> BlobField; the other
// types have none (nullptr).
FieldClass DefaultFieldClass(FieldType type);

}  // namespace vdb
