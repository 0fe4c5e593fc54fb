/*
 * Turns a table header into bytes and back, for three table levels. WriteDatHeader lays out the
 * fields in this order: the tag and level (levels 2 and 3 only), the language driver (level 3),
 * the record count, record size and column count, the index-name block, one definition per column,
 * and the password. After these come enum texts, formulas and ranges, each for the flagged columns
 * in column order, and then the auto-increment indication and counter. ReadDatHeader reads that
 * same order through a TDatHeaderSource callback, so ParseDatHeader (a byte span) and the LowFile
 * overload only differ in how they fetch bytes. DatHeaderSize adds up the same fields without
 * writing them, and level-1 texts are converted to OEM on write and back to ANSI on read.
 */
#include "engine/storage/DatHeader.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// ReadDatHeader returns kErrRead when the source cannot supply the next field, and kErrStructure
// when a level, size or count is out of range.
constexpr int16_t kErrRead = 2;         // "Error while reading from file"
constexpr int16_t kErrStructure = 117;  // "Invalid table structure"

// Each text field takes its capacity plus one length byte, the layout that Out::Short writes and
// GetShort reads.
constexpr uint32_t kEnumTextField = kEnumTextMax + 1;    // 21
constexpr uint32_t kFormulaField = kFormulaTextMax + 1;  // 256
constexpr uint32_t kPasswordField = kPasswordMax + 1;    // 11
constexpr uint32_t kAutoIncCounterSize = 4;

void CheckLevel(int16_t level) { Check(level >= 1 && level <= 3, "Unknown table level"); }

// A range field holds two bounds: two 6-byte reals at level 1, two 8-byte doubles at levels 2 and
// 3.
uint32_t RangeFieldSize(int16_t level) { return level == 1 ? 12 : 16; }

bool IsEnum(const TColumnDefinition& def) { return def.DataType == kColEnum; }
bool IsFormula(const TColumnDefinition& def) { return (def.ColumnFlags & kFlagFormula) != 0; }
bool IsRange(const TColumnDefinition& def) { return (def.ColumnFlags & kFlagRange) != 0; }
// Only the low four bits of Width count an enum column's texts, so one column keeps at most 15.
uint32_t EnumValueCount(const TColumnDefinition& def) { return def.Width & 0x0F; }

// Byte writer for the header: appends little-endian fields.
class Out {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { PutFixed16(bytes_, v); }
  void I32(int32_t v) { PutFixed32(bytes_, static_cast<uint32_t>(v)); }
  void F64(double d) { PutFixed64(bytes_, std::bit_cast<uint64_t>(d)); }
  void Raw(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  // A short string of capacity cap: length byte, text, zeros up to cap.
  void Short(const std::string& s, size_t cap) {
    // Text longer than cap is cut to cap. The field is padded with zeros, so it always takes cap +
    // 1 bytes: "abc" with cap 10 gives 1 + 3 + 7 = 11.
    size_t len = std::min(s.size(), cap);
    U8(static_cast<uint8_t>(len));
    Raw(reinterpret_cast<const uint8_t*>(s.data()), len);
    bytes_.insert(bytes_.end(), cap - len, 0);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads the header from its source front to back; every read advances the
// running header size.
class In {
 public:
  // In keeps a reference to the source, so the source must outlive the reader.
  explicit In(const TDatHeaderSource& source) : source_(source) {}

  // Reads n bytes into buf_; false when the source holds fewer.
  bool Take(uint32_t n) {
    // buf_ holds only the latest read, and a later Take may reallocate it. Each field must
    // therefore be decoded from Data() before the next Take.
    buf_.resize(n);
    // A zero-byte read never calls the source, as when an enum column has no texts.
    if (n > 0 && !source_(pos_, buf_.data(), n)) return false;
    pos_ += n;
    return true;
  }
  const uint8_t* Data() const { return buf_.data(); }
  uint32_t Pos() const { return pos_; }

 private:
  const TDatHeaderSource& source_;
  uint32_t pos_ = 0;
  std::vector<uint8_t> buf_;
};

std::string GetShort(const uint8_t* p, size_t cap) {
  // A length byte above cap is clamped, so a damaged length never reads past its field.
  size_t len = std::min<size_t>(p[0], cap);
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}

std::string ToOem(std::string s) {
  ConvertToOemL(s);
  return s;
}

// Finds the entry of column colNo at position next of a list kept in column
// order; EAssertionFailed when it is not there.
template <typename T>
const T& EntryFor(const std::vector<T>& list, size_t& next, uint16_t colNo, const char* what) {
  // One running index walks each list against the columns. An entry out of column order, or one
  // for a column without the flag, fails the check.
  Check(next < list.size() && list[next].ColNo == colNo, what);
  return list[next++];
}

}  // namespace

// Level 1 has no tag, so its record count comes first. At levels 2 and 3 it follows the tag and
// level, and at level 3 also the language driver.
uint32_t DatRecordCountPos(int16_t level) {
  CheckLevel(level);
  return level == 1 ? 0 : level == 2 ? 6 : 10;
}

// The record count (4 bytes), record size (2) and column count (2) lie between, so at level 2 the
// index block starts at 6 + 8 = 14.
uint32_t DatIndexBlockPos(int16_t level) { return DatRecordCountPos(level) + 8; }

uint32_t DatIndexBlockSize(int16_t level) {
  CheckLevel(level);
  return level == 1 ? 67 : 677;
}

uint32_t DatColumnDefSize(int16_t level) {
  CheckLevel(level);
  return level == 3 ? static_cast<uint32_t>(kColumnDefinitionSize)
                    : static_cast<uint32_t>(kColumnDefinition1Size);
}

bool DatHasAutoInc(std::span<const TColumnDefinition> columns) {
  return std::any_of(columns.begin(), columns.end(),
                     [](const TColumnDefinition& c) { return c.DataType == kColAutoInc; });
}

// For example, a level-2 table with two columns, one with a range, takes 14 + 677 + 2 definitions
// + 11 for the password + 16 for the range.
uint32_t DatHeaderSize(const TDatHeader& h) {
  uint32_t size = DatIndexBlockPos(h.Level) + DatIndexBlockSize(h.Level);
  size += static_cast<uint32_t>(h.Columns.size()) * DatColumnDefSize(h.Level);
  size += kPasswordField;
  for (const TColumnDefinition& c : h.Columns) {
    if (IsEnum(c)) size += EnumValueCount(c) * kEnumTextField;
    if (IsFormula(c)) size += kFormulaField;
    if (IsRange(c)) size += RangeFieldSize(h.Level);
  }
  if (DatHasAutoInc(h.Columns)) size += kAutoIncIndicationSize + kAutoIncCounterSize;
  return size;
}

std::vector<uint8_t> WriteDatHeader(const TDatHeader& h) {
  // Check raises on each broken precondition, so no partial header is ever returned.
  CheckLevel(h.Level);
  Check(h.IndexNames.size() == DatIndexBlockSize(h.Level),
        "Index-name block of the wrong size in WriteDatHeader");
  Check(!h.Columns.empty() && h.Columns.size() <= kMaxColumnCount,
        "Invalid column count in WriteDatHeader");
  Check(h.RecordSize >= 1 && h.RecordSize <= kMaxRecordSize,
        "Invalid record size in WriteDatHeader");
  // Only level 1 stores texts in the OEM code page; the password is written as given at every
  // level.
  const bool oem = h.Level == 1;

  Out out;
  if (h.Level >= 2) {
    out.Raw(kDatFileTag.data(), kDatFileTag.size());
    out.U16(static_cast<uint16_t>(h.Level));
    if (h.Level == 3) out.Short(h.LangDriver, kLangDriverMax);
  }
  out.I32(h.RecordCount);
  out.U16(h.RecordSize);
  out.U16(static_cast<uint16_t>(h.Columns.size()));
  out.Raw(h.IndexNames.data(), h.IndexNames.size());

  for (const TColumnDefinition& c : h.Columns) {
    // A copy is converted, so the caller's header stays unchanged.
    TColumnDefinition def = c;
    if (oem) ConvertToOemL(def.Name);
    if (h.Level == 3) {
      uint8_t raw[kColumnDefinitionSize];
      StoreColumnDefinition(def, raw);
      out.Raw(raw, sizeof raw);
    } else {
      TColumnDefinition1 old;
      ColDefNewTo1(def, old);
      out.Raw(old.Bytes.data(), old.Bytes.size());
    }
  }

  out.Short(h.Password, kPasswordMax);

  size_t next = 0;
  for (size_t i = 0; i < h.Columns.size(); ++i) {
    const TColumnDefinition& c = h.Columns[i];
    if (!IsEnum(c)) continue;
    const SelRec& sel = EntryFor(h.Enums, next, static_cast<uint16_t>(i + 1),
                                 "Enumeration list does not match the columns");
    Check(sel.Values.size() == EnumValueCount(c), "Enumeration list does not match the columns");
    for (const std::string& v : sel.Values) out.Short(oem ? ToOem(v) : v, kEnumTextMax);
  }
  // Every list entry must be used. A surplus entry, or one for a column without the flag, is left
  // over and fails here.
  Check(next == h.Enums.size(), "Enumeration list does not match the columns");

  next = 0;
  for (size_t i = 0; i < h.Columns.size(); ++i) {
    if (!IsFormula(h.Columns[i])) continue;
    const ForRec& f = EntryFor(h.Formulas, next, static_cast<uint16_t>(i + 1),
                               "Formula list does not match the columns");
    out.Short(oem ? ToOem(f.Text) : f.Text, kFormulaTextMax);
  }
  Check(next == h.Formulas.size(), "Formula list does not match the columns");

  next = 0;
  for (size_t i = 0; i < h.Columns.size(); ++i) {
    if (!IsRange(h.Columns[i])) continue;
    const BereichsRec& r = EntryFor(h.Ranges, next, static_cast<uint16_t>(i + 1),
                                    "Range list does not match the columns");
    // A 6-byte real may not hold every double exactly, so level-1 bounds can read back slightly
    // different.
    if (oem) {
      uint8_t real[6];
      DoubleToReal48(r.Low, real);
      out.Raw(real, sizeof real);
      DoubleToReal48(r.High, real);
      out.Raw(real, sizeof real);
    } else {
      out.F64(r.Low);
      out.F64(r.High);
    }
  }
  Check(next == h.Ranges.size(), "Range list does not match the columns");

  if (DatHasAutoInc(h.Columns)) {
    out.Raw(h.AutoIncIndication.data(), h.AutoIncIndication.size());
    out.I32(h.AutoIncCounter);
  }
  // The writer's buffer is moved out rather than copied.
  return std::move(out.Bytes());
}

int16_t ReadDatHeader(const TDatHeaderSource& source, TDatHeader& h) {
  // Reading starts from an empty header. On an error return, h keeps only what was read up to that
  // point.
  h = TDatHeader();
  In in(source);

  // Tag and level, or the record count of a level-1 table.
  if (!in.Take(4)) return kErrRead;
  // When the tag does not match, the four bytes just read are a level-1 record count. They stay in
  // the buffer for the decode below.
  if (std::equal(kDatFileTag.begin(), kDatFileTag.end(), in.Data())) {
    if (!in.Take(2)) return kErrRead;
    h.Level = static_cast<int16_t>(DecodeFixed16(in.Data()));
    // The tag names only levels 2 and 3; any other value is a structure error, not a read error.
    if (h.Level != 2 && h.Level != 3) return kErrStructure;
    if (h.Level == 3) {
      if (!in.Take(kLangDriverMax + 1)) return kErrRead;
      h.LangDriver = GetShort(in.Data(), kLangDriverMax);
    }
    if (!in.Take(4)) return kErrRead;
  } else {
    h.Level = 1;
  }
  h.RecordCount = DecodeInt32(in.Data());

  if (!in.Take(4)) return kErrRead;
  h.RecordSize = DecodeFixed16(in.Data());
  // The top bit of the stored column count is masked off before the count is checked.
  const uint16_t columnCount = DecodeFixed16(in.Data() + 2) & 0x7FFF;
  if (h.RecordSize < 1 || h.RecordSize > kMaxRecordSize) return kErrStructure;
  if (columnCount < 1 || columnCount > kMaxColumnCount) return kErrStructure;

  if (!in.Take(DatIndexBlockSize(h.Level))) return kErrRead;
  h.IndexNames.assign(in.Data(), in.Data() + DatIndexBlockSize(h.Level));

  const uint32_t defSize = DatColumnDefSize(h.Level);
  // All column definitions are read in one Take and decoded by offset: column i starts at i *
  // defSize.
  if (!in.Take(columnCount * defSize)) return kErrRead;
  h.Columns.resize(columnCount);
  for (uint16_t i = 0; i < columnCount; ++i) {
    const uint8_t* p = in.Data() + static_cast<size_t>(i) * defSize;
    if (h.Level == 3) {
      h.Columns[i] = LoadColumnDefinition(p);
    } else {
      TColumnDefinition1 old;
      std::memcpy(old.Bytes.data(), p, old.Bytes.size());
      ColDef1ToNew(old, h.Columns[i]);
    }
    const TColumnDefinition& c = h.Columns[i];
    // A field longer than a value buffer, or a layout longer than the record,
    // would make every column access run past its buffer.
    if (c.Width != 0 && c.Size > kShortStringMax) return kErrStructure;
  }
  if (RecordLayoutSize(h.Columns) > h.RecordSize) return kErrStructure;

  if (!in.Take(kPasswordField)) return kErrRead;
  h.Password = GetShort(in.Data(), kPasswordMax);

  // The enum, formula and range sections follow in the same column order that WriteDatHeader used,
  // so each section's size depends on the flags just decoded.
  for (uint16_t i = 0; i < columnCount; ++i) {
    const TColumnDefinition& c = h.Columns[i];
    if (!IsEnum(c)) continue;
    const uint32_t n = EnumValueCount(c);
    if (!in.Take(n * kEnumTextField)) return kErrRead;
    SelRec sel;
    sel.ColNo = static_cast<uint16_t>(i + 1);
    for (uint32_t v = 0; v < n; ++v)
      sel.Values.push_back(GetShort(in.Data() + v * kEnumTextField, kEnumTextMax));
    h.Enums.push_back(std::move(sel));
  }

  for (uint16_t i = 0; i < columnCount; ++i) {
    if (!IsFormula(h.Columns[i])) continue;
    if (!in.Take(kFormulaField)) return kErrRead;
    ForRec f;
    f.ColNo = static_cast<uint16_t>(i + 1);
    f.Text = GetShort(in.Data(), kFormulaTextMax);
    h.Formulas.push_back(std::move(f));
  }

  for (uint16_t i = 0; i < columnCount; ++i) {
    if (!IsRange(h.Columns[i])) continue;
    if (!in.Take(RangeFieldSize(h.Level))) return kErrRead;
    BereichsRec r;
    r.ColNo = static_cast<uint16_t>(i + 1);
    if (h.Level == 1) {
      r.Low = Real48ToDouble(in.Data());
      r.High = Real48ToDouble(in.Data() + 6);
    } else {
      r.Low = DecodeDouble(in.Data());
      r.High = DecodeDouble(in.Data() + 8);
    }
    h.Ranges.push_back(r);
  }

  if (DatHasAutoInc(h.Columns)) {
    if (!in.Take(kAutoIncIndicationSize + kAutoIncCounterSize)) return kErrRead;
    std::memcpy(h.AutoIncIndication.data(), in.Data(), kAutoIncIndicationSize);
    h.AutoIncCounter = DecodeInt32(in.Data() + kAutoIncIndicationSize);
  }
  // Every Take advanced the position, so this is the total number of bytes the header occupies.
  h.HeaderSize = in.Pos();

  // The conversion runs after every read has succeeded. The password is left as stored, matching
  // WriteDatHeader, which never converts it.
  if (h.Level == 1) {
    for (TColumnDefinition& c : h.Columns) ConvertToAnsiL(c.Name);
    for (SelRec& sel : h.Enums)
      for (std::string& v : sel.Values) ConvertToAnsiL(v);
    for (ForRec& f : h.Formulas) ConvertToAnsiL(f.Text);
  }
  return 0;
}

int16_t ParseDatHeader(std::span<const uint8_t> bytes, TDatHeader& h) {
  TDatHeaderSource source = [bytes](uint32_t pos, uint8_t* buf, uint32_t len) {
    // The check is written as len > size - pos so that pos + len cannot overflow a uint32_t.
    if (pos > bytes.size() || len > bytes.size() - pos) return false;
    std::memcpy(buf, bytes.data() + pos, len);
    return true;
  };
  return ReadDatHeader(source, h);
}

int16_t ReadDatHeader(LowFile& file, TDatHeader& h) {
  TDatHeaderSource source = [&file](uint32_t pos, uint8_t* buf, uint32_t len) {
    while (len > 0) {
      // ReadNBytes is given at most 0x8000 bytes at a time, as its count is 16 bits. IO_Error is
      // tested after each chunk, so a failure anywhere stops the read.
      uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(len, 0x8000));
      ReadNBytes(file, pos, chunk, buf, 0);
      if (IO_Error != 0) return false;
      pos += chunk;
      buf += chunk;
      len -= chunk;
    }
    return true;
  };
  return ReadDatHeader(source, h);
}

}  // namespace vdb
