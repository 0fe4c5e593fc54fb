/*
 * Serves a separated text file as a table through a TTextFileParser that Open creates from the
 * quote, separator and charset settings and Close destroys. Reading takes the column names from
 * the header line, or makes "Column1".. from the width of the first record. First rewinds and
 * skips any header before reading. Row is the record buffer for both reading and writing.
 */
#include "engine/query/VdbTextTable.h"

namespace vdb {

void TPlainTextTable::Open() {
  parser_ = std::make_unique<TTextFileParser>(Writing ? 0xFFFF : 0);
  TableName = WithDefaultExt(TableName, ".txt");
  parser_->FileName = TableName;
  parser_->QuoteChar = QuoteChar;
  parser_->Separator = Separator;
  parser_->CharSet = CharSet;
  parser_->Open();
  if (Writing) {
    if (HasColumnNames) {
      for (int32_t i = 0; i < GetColumnCount(); ++i) SetFieldString(i, GetColumnName(i));
      Post();
    }
    return;
  }
  if (HasColumnNames) {
    parser_->ReadOneLine(ColumnNames);
  } else {
    // Without a header the first data line is consumed here only to count columns; First rewinds
    // to read it again.
    ReadRecord();
    ColumnNames.clear();
    for (size_t i = 1; i <= Row.size(); ++i) ColumnNames.push_back("Column" + std::to_string(i));
  }
}

void TPlainTextTable::Close() {
  if (!parser_) return;
  // parser_ is emptied before Close runs, so Parser() and Eof see the table as closed even if
  // closing fails.
  std::unique_ptr<TTextFileParser> p = std::move(parser_);
  p->Close();
}

TTextFileParser& TPlainTextTable::Parser() {
  if (!parser_) TableError("Text table " + TableName + " is not open.");
  return *parser_;
}

void TPlainTextTable::First() {
  Parser().Reset();
  // The header line is read into Row only to skip it; ReadRecord overwrites Row.
  if (HasColumnNames) parser_->ReadOneLine(Row);
  ReadRecord();
}

void TPlainTextTable::ReadRecord() {
  Parser().ReadOneLine(Row);
  if (Row.size() < ColumnNames.size()) Row.resize(ColumnNames.size());
}

void TPlainTextTable::Post() { Parser().WriteOneLine(Row); }

bool TPlainTextTable::Eof() { return !parser_ || parser_->GetError() == 1; }

int64_t TPlainTextTable::GetSize() { return parser_ ? parser_->GetFileSize() : 0; }

int64_t TPlainTextTable::GetPosition() { return parser_ ? parser_->GetFilePos() : 0; }

}  // namespace vdb
