// The XML data packet: an export target that writes a METADATA section
// declaring the columns and a ROWDATA section with one ROW element per
// record, row by row as they are posted (only the current row is held in
// memory). The layout is described in doc/file-formats.md ("XML data
// packets"). A name without extension gets ".xml". Packets are never read.
//
// Text is written in UTF-8 (engine text is Windows-1252); in attribute
// values &, <, > and " are entities and CR, LF and TAB character
// references, so every reader gets the value back as it was; the other
// control characters (0x01-0x08, 0x0B, 0x0C, 0x0E-0x1F), which XML 1.0
// cannot hold in any form, are left out and counted. A column name
// that is no XML name has each character that may not stand in a name
// replaced by "_" (and "_" put before a leading digit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/query/VdbExtFile.h"
#include "engine/query/VdbExtTable.h"

namespace vdb {

class TXmlTable : public TFileTable {
 public:
  TXmlTable() = default;

  int64_t GetSize() override { return out_.Position(); }
  int64_t GetPosition() override { return out_.Position(); }
  // Creates the file and writes the head (writing); a column type without
  // an XML type raises EAssertionFailed before anything is written.
  void Open() override;
  // Writes the tail (writing) and closes the file.
  void Close() override;
  void First() override {}
  void Next() override {}
  // ETable "Cannot post in non-writing mode" without the writing flag.
  void Post() override;
  bool Eof() override { return true; }

  // Written as an XML comment after the declaration when not empty.
  std::string Comment;

  // Control characters left out of the values posted since Open.
  int64_t LeftOutCharacters() const { return leftOut_; }

 private:
  TExtFileWriter out_;
  std::vector<std::string> attrNames_;  // the columns' XML names, escaped
  std::string line_;  // the row being written
  int64_t leftOut_ = 0;
};

// The fieldtype text of an engine column type (it may close the attribute
// and open a further one, as the WIDTH and SUBTYPE forms do); an unknown
// type raises EAssertionFailed.
std::string XmlFieldType(int32_t columnType, int32_t width);
// The attribute value of a field text for a column type, before escaping.
std::string XmlValueText(int32_t columnType, const std::string& fieldText);
// text in UTF-8 with the attribute-value escapes, appended to out; the
// number of control characters left out.
size_t AppendXmlAttr(std::string& out, std::string_view text);
// A column name made into an XML name.
std::string XmlName(const std::string& name);

}  // namespace vdb
