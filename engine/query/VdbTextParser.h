// The separated-text parser: reads a text file line by line into lists of
// items and writes lists of items as lines. The separated-text table and the
// import preview use it.
//
// Reading keeps one character of look-ahead (Current); 0 stands for the end
// of the input, so a NUL byte in the file reads as a blank. A line ends at LF
// or CR LF; a lone CR does not end a line. An unquoted item is trimmed of
// characters up to and including the blank at both ends; a quoted item is
// taken as it stands, separators and line ends included, a doubled quote
// character standing for one. With the code-page flag, items read are
// converted from code page 850; nothing is converted on writing.
//
// Positions and the size of the progress scale count bytes of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/query/VdbExtFile.h"

namespace vdb {

class TTextFileParser {
 public:
  // writing: non-zero to write the file, 0 to read it.
  explicit TTextFileParser(int32_t writing) : writing_(writing) {}
  TTextFileParser(const TTextFileParser&) = delete;
  TTextFileParser& operator=(const TTextFileParser&) = delete;

  // Creates (writing) or opens the file named FileName and, when reading,
  // reads the first character. A missing, unreadable or irregular file and
  // a separator of NUL (which the reader could not tell from the end of the
  // input) raise EInOutError / ETable.
  void Open();
  // Closes the file (writing: flushes it first; a failure raises
  // EInOutError).
  void Close();
  // Reading from the start again.
  void Reset();
  bool IsOpen() const { return reader_.IsOpen() || writer_.IsOpen(); }

  // Reads one line into list (cleared first). 1 at the end of the input
  // (nothing read), 0 for a line, -1 when reading failed: list then holds
  // what was read before the failure. The result is kept for GetError.
  int32_t ReadOneLine(std::vector<std::string>& list);
  int32_t GetError() const { return error_; }
  // The 1-based line of the file at which the line last read by
  // ReadOneLine began, and the line ends inside its quoted values (each
  // joined one more line of the file to it).
  int64_t RowLine() const { return rowLine_; }
  int32_t RowJoinedLines() const { return rowJoined_; }
  // Writes the items separated by the separator and a single LF. With a
  // quote character each non-empty item goes between quote characters, the
  // quote character doubled inside (the reader takes a doubled one as one).
  // Without one (0) an item goes as it is, unless it holds a line break, the
  // separator or a double quote: that item goes between double quotes, so
  // that a reader of separated text that knows quotes reads it whole.
  void WriteOneLine(const std::vector<std::string>& list);

  int64_t GetFilePos() const;
  int64_t GetFileSize() const;

  // Reading steps.
  void ReadChar() {
    const int c = reader_.Get();
    current_ = c < 0 ? '\0' : (c == 0 ? ' ' : static_cast<char>(c));
  }
  void ReadEndOfLine();
  // Reads on when c is 0 or the current character; else ETextFileParser
  // "<c> expected.".
  void ReadLiteral(char c);
  void ReadSeparator();
  void ReadString(std::string& s);
  void ReadQuotedString(std::string& s);
  void ReadItem(std::string& s);
  void ReadTextLine(std::vector<std::string>& list);
  char Current() const { return current_; }

  std::string FileName;
  char Separator = ',';
  char QuoteChar = '"';
  uint8_t CharSet = 0;  // 1: the file is in code page 850

 private:
  TExtFileReader reader_;
  TExtFileWriter writer_;
  std::string line_;  // the line being written
  char current_ = '\0';
  // Reading: the line of the file that holds current_. Only ReadEndOfLine
  // and ReadQuotedString step over a LF, so only they count lines.
  int64_t lineNo_ = 1;
  int64_t rowLine_ = 0;
  int32_t rowJoined_ = 0;
  int32_t error_ = 0;
  int32_t writing_ = 0;
};

}  // namespace vdb
