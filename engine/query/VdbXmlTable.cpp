/*
 * Writes a table as an XML data packet, encoded in UTF-8. Open builds the whole head in memory
 * first: the declaration, the optional comment, and one FIELD per column with its escaped XmlName
 * and its XmlFieldType. Only when writing does Open then create the file. Post turns Row into one
 * ROW element, using XmlValueText and AppendXmlAttr under the names kept in attrNames_, and adds
 * the left-out control characters to leftOut_. Close writes the tail only if the file is open.
 */
#include "engine/query/VdbXmlTable.h"

#include "engine/language/Vdb02Builtins.h"
#include "engine/storage/Deklarat.h"
#include "engine/api/VdbUtf8.h"

namespace vdb {

namespace {

// Characters from..from+len-1 (1-based) of s, as far as they exist.
std::string_view Chars(std::string_view s, size_t from, size_t len) {
  // substr clamps len at the string's end, so Chars("1.2", 3, 4) gives "2".
  if (from > s.size()) return {};
  return s.substr(from - 1, len);
}

bool IsNameStart(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  // Latin-1 letters (and the ordinal indicators and micro sign).
  return (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0xAA || c == 0xB5 || c == 0xBA;
}

bool IsNameChar(uint8_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

}  // namespace

std::string XmlFieldType(int32_t columnType, int32_t width) {
  switch (columnType) {
    case kColString:
      // The caller wraps the result in quotes, so the embedded quote closes fieldtype and opens
      // WIDTH: width 30 gives fieldtype="string" WIDTH="30".
      return "string\" WIDTH=\"" + std::to_string(width);
    case kColSmallInt:
    case kColByte:
      return "i2";
    case kColFloat:
      return "r8";
    case kColBoolean:
      return "boolean";
    case kColDate:
      return "date";
    case kColMemo:
      return "bin.hex\" SUBTYPE=\"Text";
    case kColEnum:
      return "string\" WIDTH=\"40";
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      return "i4";
    case kColBlob:
      return "bin.hex\" SUBTYPE=\"Binary";
    case kColRelation:
      return "";
    case kColTime:
      return "time";
    case kColDateTime:
      return "dateTime";
    default:
      throw EAssertionFailed("Assertion failure: no XML field type for column type " +
                             std::to_string(columnType));
  }
}

std::string XmlValueText(int32_t columnType, const std::string& fieldText) {
  const std::string_view s = fieldText;
  switch (columnType) {
    case kColString:
    case kColMemo:
    case kColSmallInt:
    case kColByte:
    case kColEnum:
    case kColAutoInc:
    case kColLongInt: {
      // A NUL cannot stand in an XML document: the text ends there (a
      // character column holding 0 is empty).
      const size_t nul = s.find('\0');
      return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
    }
    case kColFloat: {
      std::string v = fieldText;
      const size_t comma = v.find(',');
      // Only the first comma becomes a point: "1,5" gives "1.5".
      if (comma != std::string::npos) v[comma] = '.';
      return v;
    }
    case kColBoolean:
      // Only a text that starts with 'J' gives TRUE; an empty text gives FALSE.
      return !s.empty() && s[0] == 'J' ? "TRUE" : "FALSE";
    case kColDate: {
      std::string v;
      // Positions 7-10, 4-5 and 1-2 are taken, so "31.12.2023" gives "20231231".
      v.append(Chars(s, 7, 4)).append(Chars(s, 4, 2)).append(Chars(s, 1, 2));
      return v;
    }
    case kColTime:
      // No time (an empty text) stays without a value.
      return fieldText.empty() ? std::string() : fieldText + ":00000";
    case kColDateTime: {
      // Without a date (the text is the time alone) there is no value.
      if (s.size() < 10 || s[2] != '.') return {};
      std::string v;
      v.append(Chars(s, 7, 4)).append(Chars(s, 4, 2)).append(Chars(s, 1, 2));
      v.push_back('T');
      // Characters 12-19 and 21-23 are taken and character 20 is skipped: "31.12.2023
      // 12:30:45.123" gives "20231231T12:30:45123".
      v.append(Chars(s, 12, 8)).append(Chars(s, 21, 3));
      return v;
    }
    default:
      return {};
  }
}

size_t AppendXmlAttr(std::string& out, std::string_view text) {
  size_t leftOut = 0;
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\r': out.append("&#13;"); break;
      case '\n': out.append("&#10;"); break;
      case '\t': out.append("&#9;"); break;
      default:
        // Other control characters cannot stand in an XML 1.0 document,
        // not even as references: left out, and counted.
        if (c < 0x20) {
          ++leftOut;
          break;
        }
        // ASCII bytes are copied as they are; bytes 0x80 and above go through AnsiCodePoint into
        // UTF-8.
        if (c < 0x80)
          out.push_back(ch);
        else
          AppendUtf8(out, AnsiCodePoint(c));
    }
  }
  return leftOut;
}

std::string XmlName(const std::string& name) {
  std::string n;
  if (name.empty()) return "_";
  // With the '_' prefix, the leading digit is then tested with IsNameChar: "1st col" gives
  // "_1st_col".
  if (name[0] >= '0' && name[0] <= '9') n.push_back('_');
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    const bool ok = (i == 0 && n.empty()) ? IsNameStart(c) : IsNameChar(c);
    n.push_back(ok ? name[i] : '_');
  }
  return n;
}

void TXmlTable::Open() {
  TableName = WithDefaultExt(TableName, ".xml");
  // Every column must have an XML type before the file is touched.
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  if (!Comment.empty()) {
    std::string c = Comment;
    ToHTML(c, "");
    head += "<!-- " + AnsiToUtf8(c) + " -->\n";
  }
  head += "<DATAPACKET Version=\"2.0\">\n  <METADATA>\n    <FIELDS>\n";
  attrNames_.clear();
  leftOut_ = 0;
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    std::string attr;
    AppendXmlAttr(attr, XmlName(ColumnNames[i]));
    head += "      <FIELD attrname=\"" + attr;
    attrNames_.push_back(std::move(attr));
    // The escaped names are kept so that Post reuses them for every row without building them
    // again.
    head += "\" fieldtype=\"" + XmlFieldType(ColumnTypes[i], ColumnWidths[i]) + "\" />\n";
  }
  head += "    </FIELDS>\n  </METADATA>\n  <ROWDATA>\n";
  // Row is padded so that Post finds an entry for every column.
  if (Row.size() < ColumnNames.size()) Row.resize(ColumnNames.size());
  // When not writing, the head is built but discarded and no file is opened, so Close does
  // nothing.
  if (!Writing) return;
  out_.Create(TableName);
  out_.Write(head);
}

void TXmlTable::Post() {
  if (!Writing) TableError("Cannot post in non-writing mode");
  // The attribute value is left open here: each column closes the previous one with `" ` before
  // its own name, and the tail closes the last one.
  line_.assign("    <ROW RowState=\"4");
  for (size_t i = 0; i < attrNames_.size(); ++i) {
    line_.append("\" ");
    line_.append(attrNames_[i]);
    line_.append("=\"");
    // A column past the end of Row is written as an empty value.
    leftOut_ += static_cast<int64_t>(AppendXmlAttr(
        line_, XmlValueText(ColumnTypes[i], i < Row.size() ? Row[i] : std::string())));
  }
  line_.append("\" />\n");
  out_.Write(line_);
}

void TXmlTable::Close() {
  // A table that never created its file gets no tail.
  if (!out_.IsOpen()) return;
  if (Writing) out_.Write("  </ROWDATA>\n</DATAPACKET>\n");
  out_.Close();
}

}  // namespace vdb
