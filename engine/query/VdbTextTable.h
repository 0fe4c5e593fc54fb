// The separated-text file as an external table. Columns are named by the
// first line (HasColumnNames) or "Column1", "Column2", ... after the items
// of the first line; rows are the lines that follow. Reading never learns
// column types or widths. A name without extension gets ".txt".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/query/VdbExtTable.h"
#include "engine/query/VdbTextParser.h"

namespace vdb {

class TPlainTextTable : public TFileTable {
 public:
  TPlainTextTable() = default;

  int64_t GetSize() override;
  int64_t GetPosition() override;
  // Writing: creates the file and, with HasColumnNames, writes the header
  // line (quoted like every other line). Reading: opens the file and takes
  // the column names from the first line.
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override { ReadRecord(); }
  void Post() override;
  bool Eof() override;
  int64_t RowLine() override { return parser_ ? parser_->RowLine() : 0; }
  int32_t RowJoinedLines() override { return parser_ ? parser_->RowJoinedLines() : 0; }

  // Reads one line into the row and pads it with empty entries up to the
  // column count (a longer line keeps its extra entries).
  void ReadRecord();

  // Set after construction and before Open.
  uint8_t CharSet = 0;  // 0 Windows-1252, 1 code page 850 (converted on reading)
  bool HasColumnNames = false;
  char QuoteChar = '"';
  char Separator = ',';

 private:
  // The parser of the open table; ETable when the table is not open.
  TTextFileParser& Parser();
  std::unique_ptr<TTextFileParser> parser_;  // from Open to Close
};

}  // namespace vdb
