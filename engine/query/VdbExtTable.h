// External tables: the one interface through which the engine moves records
// between a table of its own and a foreign file. Bulk import and export drive
// every foreign format through the seventeen operations of TExternalTable
// only, in one fixed order (name, columns, writing flag, Open, then First /
// Next / Eof and GetFieldString when reading, or Append / SetFieldString /
// Post when writing, Close).
//
// The formats live in their own units:
//   VdbTextTable   separated text (TPlainTextTable, over VdbTextParser)
//   VdbXmlTable    XML data packets, written only (TXmlTable)
//   VdbDBaseTable  dBase files (TDBaseTable, over VdbDBase)
//   VdbExtVdb      another table file of this engine (TExtVdbTable)
// TFileTable, declared here, is the shared base of the text and XML tables:
// it keeps the column structure and the current row in memory as strings.
//
// Column indexes are 0-based throughout this family. Failures are
// exceptions: ETable for refused operations, EInOutError (VdbExtFile.h) for
// input-output errors; the bulk routines catch them, close the table and
// report the failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vdb {

// A refused operation of an external table; carries only its message.
class ETable : public std::runtime_error {
 public:
  explicit ETable(const std::string& what) : std::runtime_error(what) {}
};

// A malformed line met by the separated-text parser.
class ETextFileParser : public std::runtime_error {
 public:
  explicit ETextFileParser(const std::string& what) : std::runtime_error(what) {}
};

// The abstract external table. Only SetTableName has a body here; every
// other operation belongs to the format.
class TExternalTable {
 public:
  TExternalTable() = default;
  virtual ~TExternalTable() = default;
  TExternalTable(const TExternalTable&) = delete;
  TExternalTable& operator=(const TExternalTable&) = delete;

  // Stores the file name unchanged; formats that complete it with a default
  // extension do so here or in Open.
  virtual void SetTableName(const std::string& name) { TableName = name; }
  virtual int32_t GetColumnCount() = 0;
  virtual std::string GetColumnName(int32_t index) = 0;
  virtual int32_t GetColumnType(int32_t index) = 0;  // engine column type code
  virtual int32_t GetColumnWidth(int32_t index) = 0;
  // Both ends of the progress scale, in one unit of the format's choice.
  virtual int64_t GetSize() = 0;
  virtual int64_t GetPosition() = 0;
  virtual std::string GetFieldString(int32_t index) = 0;
  virtual void SetFieldString(int32_t index, const std::string& value) = 0;
  // Opens the file for reading, or creates it when Writing is set.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Append() = 0;
  virtual void Post() = 0;
  // True once no row is current any more (reading).
  virtual bool Eof() = 0;
  // Defines one more column (writing, before Open).
  virtual void AddColumn(const std::string& name, int32_t columnType, int32_t width) = 0;
  // Reading, for formats made of lines: the 1-based line at which the
  // current row begins, and the line ends its quoted values took in. Other
  // formats give 0 for both.
  virtual int64_t RowLine() { return 0; }
  virtual int32_t RowJoinedLines() { return 0; }

  // Raises ETable with msg.
  [[noreturn]] static void TableError(const std::string& msg);

  std::string TableName;
  // Set by the caller before Open: true when the table is the target of an
  // export, false when it is the source of an import.
  bool Writing = false;
};

// The base of the text and XML tables: column names, types and widths and
// the current row, all in memory. An index outside a list raises EListError.
class TFileTable : public TExternalTable {
 public:
  int32_t GetColumnCount() override { return static_cast<int32_t>(ColumnNames.size()); }
  std::string GetColumnName(int32_t index) override;
  int32_t GetColumnType(int32_t index) override;
  int32_t GetColumnWidth(int32_t index) override;
  std::string GetFieldString(int32_t index) override;
  // Pads the row with empty entries up to index, then replaces entry index.
  void SetFieldString(int32_t index, const std::string& value) override;
  // ETable "Must be in writing mode to append" without the writing flag;
  // else the first GetColumnCount entries of the row become empty (entries
  // beyond them stay).
  void Append() override;
  void AddColumn(const std::string& name, int32_t columnType, int32_t width) override;

 protected:
  std::vector<std::string> ColumnNames;
  std::vector<int32_t> ColumnTypes;
  std::vector<int32_t> ColumnWidths;
  std::vector<std::string> Row;  // the current row's field texts
};

// Position of the '.' that starts the extension of the file name part of
// name; npos when it has none.
size_t FileExtPos(const std::string& name);
// name, or name + ext when the file name part of name has no extension.
std::string WithDefaultExt(const std::string& name, const std::string& ext);
// name with its extension (if any) replaced by ext (which starts with '.').
std::string WithExt(const std::string& name, const std::string& ext);

// Raises EListError ("List index out of bounds (%d)") unless 0 <= index < size.
void CheckListIndex(int32_t index, size_t size);

}  // namespace vdb
