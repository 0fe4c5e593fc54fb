/*
 * Reads a separated-text file one line at a time, with one character of look-ahead in current_,
 * and writes lists of items as lines. Open and Reset read the first character; after that
 * ReadOneLine relies on current_ being '\0' to detect the end of the input. ReadTextLine
 * alternates ReadItem and ReadSeparator until the line ends. ReadItem takes the quoted or plain
 * form and then drops whatever is left of the item. WriteOneLine builds the whole line in line_
 * and writes it in one call.
 */
#include "engine/query/VdbTextParser.h"

#include "engine/query/VdbExtTable.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// The class library's trim: characters up to and including the blank go
// from both ends.
void TrimControls(std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= ' ') --e;
  // An all-blank value ends with b == e and becomes empty; the copy is made only when something
  // was trimmed.
  if (b > 0 || e < s.size()) s = s.substr(b, e - b);
}

// True when v, written without quotes, would not read back as one item
// (a line break or the separator splits it; a double quote at its start
// opens a quoted value for the readers that know quotes).
bool NeedsQuotes(const std::string& v, char separator) {
  for (char c : v)
    if (c == '\r' || c == '\n' || c == separator || c == '"') return true;
  return false;
}

}  // namespace

void TTextFileParser::Open() {
  // ReadChar turns the end of the input into '\0', so a NUL separator would end every item as if
  // the file had ended.
  if (Separator == '\0') throw ETable("The separator must not be the NUL character.");
  if (writing_ != 0) {
    writer_.Create(FileName);
    return;
  }
  const int16_t err = reader_.Open(FileName);
  if (err != 0) throw EInOutError(err, "Cannot open file " + FileName);
  lineNo_ = 1;
  ReadChar();
}

void TTextFileParser::Close() {
  reader_.Close();
  if (writer_.IsOpen()) writer_.Close();
}

void TTextFileParser::Reset() {
  if (writer_.IsOpen()) writer_.Close();
  if (!reader_.IsOpen()) {
    const int16_t err = reader_.Open(FileName);
    if (err != 0) throw EInOutError(err, "Cannot open file " + FileName);
  } else {
    reader_.Rewind();
  }
  // Clears the result of the last ReadOneLine, so a finished or failed read does not carry over
  // into the new pass.
  error_ = 0;
  lineNo_ = 1;
  ReadChar();
}

int64_t TTextFileParser::GetFilePos() const {
  return writer_.IsOpen() ? writer_.Position() : reader_.Position();
}

int64_t TTextFileParser::GetFileSize() const {
  // While writing, the size is the number of bytes written so far.
  return writer_.IsOpen() ? writer_.Position() : reader_.Size();
}

void TTextFileParser::ReadEndOfLine() {
  // A CR without a following LF is consumed but no line is counted, so reading carries on within
  // the same line of the file.
  if (current_ == '\r') ReadChar();
  if (current_ == '\n') {
    ReadChar();
    ++lineNo_;
  }
}

void TTextFileParser::ReadLiteral(char c) {
  if (c == '\0' || current_ == c) {
    ReadChar();
    return;
  }
  throw ETextFileParser(std::string(1, c) + " expected.");
}

void TTextFileParser::ReadSeparator() {
  if (current_ == '\n') return;
  ReadLiteral(Separator);
}

void TTextFileParser::ReadString(std::string& s) {
  s.clear();
  while (current_ != '\0' && current_ != Separator && current_ != '\n') {
    s.push_back(current_);
    ReadChar();
  }
  TrimControls(s);
}

void TTextFileParser::ReadQuotedString(std::string& s) {
  s.clear();
  ReadLiteral(QuoteChar);
  // A quoted value with no closing quote runs to the end of the input without an error.
  while (current_ != '\0') {
    if (current_ == QuoteChar) {
      ReadChar();
      // A quote followed by anything other than a second quote closes the value; a doubled quote
      // falls through and keeps one, so "a""b" reads as a"b.
      if (current_ != QuoteChar) return;
    }
    if (current_ == '\n') {
      ++lineNo_;
      ++rowJoined_;
    }
    s.push_back(current_);
    ReadChar();
  }
}

void TTextFileParser::ReadItem(std::string& s) {
  if (QuoteChar != '\0' && current_ == QuoteChar)
    ReadQuotedString(s);
  else
    ReadString(s);
  while (current_ != '\0' && current_ != '\n' && current_ != Separator) ReadChar();
  if (CharSet == 1) ConvertToAnsiL(s);
}

void TTextFileParser::ReadTextLine(std::vector<std::string>& list) {
  std::string item;
  ReadItem(item);
  list.push_back(std::move(item));
  while (current_ == Separator && current_ != '\n') {
    ReadSeparator();
    std::string next;
    ReadItem(next);
    list.push_back(std::move(next));
  }
  // The last line of a file may end without a line break.
  if (current_ == '\n' || current_ == '\r') ReadEndOfLine();
}

int32_t TTextFileParser::ReadOneLine(std::vector<std::string>& list) {
  list.clear();
  rowLine_ = lineNo_;
  rowJoined_ = 0;
  if (current_ == '\0') {
    error_ = 1;
  } else {
    try {
      ReadTextLine(list);
      error_ = 0;
    } catch (const std::exception&) {
      // Items read before the exception stay in list.
      error_ = -1;
    }
  }
  return error_;
}

void TTextFileParser::WriteOneLine(const std::vector<std::string>& list) {
  line_.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) line_.push_back(Separator);
    const std::string& v = list[i];
    // An empty item writes nothing between its separators, even when there is a quote character.
    if (v.empty()) continue;
    // Without a quote character of its own the line still quotes, in double
    // quotes, a value the reader would otherwise split or end early.
    const char quote = QuoteChar != '\0' ? QuoteChar : NeedsQuotes(v, Separator) ? '"' : '\0';
    if (quote == '\0') {
      line_.append(v);
      continue;
    }
    line_.push_back(quote);
    if (v.find(quote) == std::string::npos) {
      line_.append(v);
    } else {
      for (char c : v) {
        // Doubles each quote, so a"b is written as "a""b".
        if (c == quote) line_.push_back(c);
        line_.push_back(c);
      }
    }
    line_.push_back(quote);
  }
  line_.push_back('\n');
  writer_.Write(line_);
}

}  // namespace vdb
