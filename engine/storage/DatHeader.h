// The header of a table's data file (".dat"): its layout for the three table
// levels, read into a plain description (TDatHeader) and written back from
// one. This unit is the only place that knows the byte layout; the opener
// reads through ReadDatHeader, the table creator writes through
// WriteDatHeader, and the routines that rewrite single fields later (record
// count, auto-increment counter, index-name block) take their positions from
// here.
//
// Texts in the description are in the engine's character set (Windows-1252);
// level-1 headers store column names, enumeration texts and formulas in code
// page 850, converted here on reading and writing. The password is kept
// scrambled, as stored. The index-name block is carried as its raw bytes.
// Header bytes are never ciphered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"

namespace vdb {

struct LowFile;

// The 4 bytes that open a level-2 or level-3 header.
constexpr std::array<uint8_t, 4> kDatFileTag = {0x64, 0xAA, 0x57, 0xFF};

constexpr uint16_t kMaxRecordSize = 10000;  // bytes of one record
constexpr uint16_t kMaxColumnCount = 1000;
constexpr size_t kLangDriverMax = 3;           // characters of the driver name
constexpr size_t kPasswordMax = 10;            // characters of the stored password
constexpr size_t kEnumTextMax = 20;            // characters of one enumeration text
constexpr size_t kEnumValuesMax = 15;          // values of one enumeration column
constexpr size_t kFormulaTextMax = 255;        // characters of one formula
constexpr size_t kAutoIncIndicationSize = 50;  // one key definition

// The value texts of one enumeration column: as many as the low four bits of
// its Width give. The display text of a value is derived from the stored one
// (blanks as "_", "^" removed, trailing "_" removed).
struct SelRec {
  uint16_t ColNo = 0;               // 1-based column number
  std::vector<std::string> Values;  // stored texts, at most 20 characters each
  uint16_t Count() const { return static_cast<uint16_t>(Values.size()); }
  bool operator==(const SelRec&) const = default;
};

// The formula of one formula column (flag bit 0). Code holds the compiled
// p-code once the formula module has compiled it; the header stores only the
// text.
struct ForRec {
  std::string Code;    // compiled formula, at most 256 bytes; empty until compiled
  uint16_t ColNo = 0;  // 1-based column number
  std::string Text;    // the formula, at most 255 characters
  bool operator==(const ForRec&) const = default;
};

// The value range of one range column (flag bit 1).
struct BereichsRec {
  uint16_t ColNo = 0;
  double Low = 0.0;
  double High = 0.0;
  bool operator==(const BereichsRec&) const = default;
};

// Everything a data-file header holds. The sections after the column
// definitions belong to the columns: enumeration texts to columns of type 8,
// formulas to columns with flag bit 0, ranges to columns with flag bit 1 (each
// list in column order), the auto-increment indication and counter to a table
// with a column of type 9.
struct TDatHeader {
  int16_t Level = 3;                       // 1, 2 or 3
  std::string LangDriver;                  // level 3 only; at most 3 characters
  int32_t RecordCount = 0;                 // negative: an index-only table
  uint16_t RecordSize = 0;                 // 1..10000
  std::vector<uint8_t> IndexNames;         // the index-name block, DatIndexBlockSize bytes
  std::vector<TColumnDefinition> Columns;  // 1..1000
  std::string Password;                    // scrambled, as stored; at most 10 characters
  std::vector<SelRec> Enums;
  std::vector<ForRec> Formulas;
  std::vector<BereichsRec> Ranges;
  std::array<uint8_t, kAutoIncIndicationSize> AutoIncIndication{};
  int32_t AutoIncCounter = 0;  // the next record id to give out
  uint32_t HeaderSize = 0;     // bytes of the header; set by the reader

  bool operator==(const TDatHeader&) const = default;
};

// Positions of the fixed fields of a header of the given level (1..3); another
// level raises EAssertionFailed.
uint32_t DatRecordCountPos(int16_t level);  // 0, 6, 10; record size +4, count +6
uint32_t DatIndexBlockPos(int16_t level);   // 8, 14, 18
uint32_t DatIndexBlockSize(int16_t level);  // 67, 677, 677
// Bytes of one stored column definition: 46 (levels 1, 2) or 54 (level 3).
uint32_t DatColumnDefSize(int16_t level);

// True when the table described by columns has an auto-increment column.
bool DatHasAutoInc(std::span<const TColumnDefinition> columns);

// Bytes of the header that WriteDatHeader makes of h (the AutoInc counter
// lies in its last four bytes).
uint32_t DatHeaderSize(const TDatHeader& h);

// The header's bytes. The description must be consistent: level 1..3, an
// index-name block of the level's size, 1..1000 columns, a record size of
// 1..10000, one SelRec with Width & 15 values for every enumeration column,
// one ForRec for every formula column, one BereichsRec for every range column,
// each list in column order and nothing else in them; otherwise
// EAssertionFailed. Levels 1 and 2 cannot hold type codes of 15 and above
// (EAssertionFailed "Invalid data type for level 2 table"). Texts longer than
// their fields are cut; unused bytes of a field are 0.
std::vector<uint8_t> WriteDatHeader(const TDatHeader& h);

// Supplies `len` bytes of the header from its offset `pos` into buf; false
// when the file holds fewer.
using TDatHeaderSource = std::function<bool(uint32_t pos, uint8_t* buf, uint32_t len)>;

// Reads a header into h and sets h.HeaderSize. Result: 0; 2 when the header
// cannot be read in full; 117 ("Invalid table structure") when it is damaged:
// a tag followed by a level other than 2 or 3, a record size outside 1..10000,
// a column count (bit 15 ignored) outside 1..1000, a column with room in the
// record whose Size exceeds 255, or columns that need more room than the
// record size. Records no error (the caller does); h is unspecified unless the
// result is 0.
int16_t ReadDatHeader(const TDatHeaderSource& source, TDatHeader& h);
// The same over bytes in memory (bytes past the header are ignored).
int16_t ParseDatHeader(std::span<const uint8_t> bytes, TDatHeader& h);
// The same over an open data file; a failed read leaves the file layer's
// IO_Error set.
int16_t ReadDatHeader(LowFile& file, TDatHeader& h);

}  // namespace vdb
