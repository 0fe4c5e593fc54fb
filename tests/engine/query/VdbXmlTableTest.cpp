// XML data packets: the exact document for a table of every column type,
// escaping, names, and the refusals; xmllint checks the documents when it is
// installed.
#include <gtest/gtest.h>

#include "engine/query/VdbXmlTable.h"
#include "tests/engine/query/ExchangeFixture.h"

namespace vdb::test {
namespace {

// Adds an optional well-formedness check on top of the exchange fixture.
class XmlTest : public ExchangeTest {
 protected:
  void ExpectWellFormed(const std::string& path) {
    // Without xmllint the check is silently skipped, so the golden comparison is the only check
    // there.
    if (!HaveProgram("/usr/bin/xmllint")) return;
    const ToolRun r = RunTool("/usr/bin/xmllint --noout " + path);
    EXPECT_EQ(r.Status, 0) << r.Out;
  }
};

// Golden document for one column of each type. Examples: "3,25" becomes "3.25", "Ja" becomes TRUE,
// "31.12.1999" becomes 19991231, and "08:30" becomes 08:30:00000. Ref, Pic and Rel are written
// empty whatever the value, and Kind gets width 40 although 20 was given.
TEST_F(XmlTest, EveryColumnTypeGolden) {
  TXmlTable x;
  x.SetTableName(dir_.File("all"));  // ".xml" is added
  const std::vector<std::pair<std::string, int32_t>> cols = {
      {"Name", kColString}, {"Small", kColSmallInt}, {"Real", kColFloat},  {"Byte", kColByte},
      {"Flag", kColBoolean}, {"Day", kColDate},      {"Note", kColMemo},   {"Kind", kColEnum},
      {"Id", kColAutoInc},   {"Ref", kColLink},      {"Pic", kColBlob},    {"Rel", kColRelation},
      {"At", kColTime},      {"Big", kColLongInt},   {"Stamp", kColDateTime}, {"2nd col", kColString}};
  // Every column is added with width 20, so any other WIDTH in the output comes from the type.
  for (const auto& [name, type] : cols) x.AddColumn(name, type, 20);
  x.Writing = true;
  x.Open();
  // The second row checks edge input: in "1,5,0" only the first comma becomes a dot, a bare time
  // given to the date-time column comes out empty, and so does the NUL-only value.
  WriteRows(x, {{"Anna & <Bob> \"Q\"", "-12", "3,25", "7", "Ja", "31.12.1999",
                 "line1\r\nline2\ttab \xE4\x80", "rot", "5", "9", "x", "y", "08:30", "-2000000000",
                 "31.12.1999_23:59:58.123", std::string("\0", 1)},
                {"", "", "1,5,0", "", "Nein", "", "", "", "", "", "", "", "", "", "08:00:00.000",
                 ""}});
  x.Close();
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<DATAPACKET Version=\"2.0\">\n"
      "  <METADATA>\n"
      "    <FIELDS>\n"
      "      <FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"20\" />\n"
      "      <FIELD attrname=\"Small\" fieldtype=\"i2\" />\n"
      "      <FIELD attrname=\"Real\" fieldtype=\"r8\" />\n"
      "      <FIELD attrname=\"Byte\" fieldtype=\"i2\" />\n"
      "      <FIELD attrname=\"Flag\" fieldtype=\"boolean\" />\n"
      "      <FIELD attrname=\"Day\" fieldtype=\"date\" />\n"
      "      <FIELD attrname=\"Note\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />\n"
      "      <FIELD attrname=\"Kind\" fieldtype=\"string\" WIDTH=\"40\" />\n"
      "      <FIELD attrname=\"Id\" fieldtype=\"i4\" />\n"
      "      <FIELD attrname=\"Ref\" fieldtype=\"i4\" />\n"
      "      <FIELD attrname=\"Pic\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />\n"
      "      <FIELD attrname=\"Rel\" fieldtype=\"\" />\n"
      "      <FIELD attrname=\"At\" fieldtype=\"time\" />\n"
      "      <FIELD attrname=\"Big\" fieldtype=\"i4\" />\n"
      "      <FIELD attrname=\"Stamp\" fieldtype=\"dateTime\" />\n"
      "      <FIELD attrname=\"_2nd_col\" fieldtype=\"string\" WIDTH=\"20\" />\n"
      "    </FIELDS>\n"
      "  </METADATA>\n"
      "  <ROWDATA>\n"
      "    <ROW RowState=\"4\" Name=\"Anna &amp; &lt;Bob&gt; &quot;Q&quot;\" Small=\"-12\" "
      "Real=\"3.25\" Byte=\"7\" Flag=\"TRUE\" Day=\"19991231\" "
      "Note=\"line1&#13;&#10;line2&#9;tab \xC3\xA4\xE2\x82\xAC\" Kind=\"rot\" Id=\"5\" Ref=\"\" "
      "Pic=\"\" Rel=\"\" At=\"08:30:00000\" Big=\"-2000000000\" Stamp=\"19991231T23:59:58123\" "
      "_2nd_col=\"\" />\n"
      "    <ROW RowState=\"4\" Name=\"\" Small=\"\" Real=\"1.5,0\" Byte=\"\" Flag=\"FALSE\" "
      "Day=\"\" Note=\"\" Kind=\"\" Id=\"\" Ref=\"\" Pic=\"\" Rel=\"\" At=\"\" Big=\"\" "
      "Stamp=\"\" _2nd_col=\"\" />\n"
      "  </ROWDATA>\n"
      "</DATAPACKET>\n";
  EXPECT_EQ(Bytes(dir_.File("all.xml")), expected);
  ExpectWellFormed(dir_.File("all.xml"));
}

// With no columns and no rows, only the fixed head and tail are written.
TEST_F(XmlTest, NoRecordsGivesHeadAndTail) {
  TXmlTable x;
  x.SetTableName(dir_.File("empty.xml"));
  x.Writing = true;
  x.Open();
  x.Close();
  EXPECT_EQ(Bytes(dir_.File("empty.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<DATAPACKET Version=\"2.0\">\n  <METADATA>\n    <FIELDS>\n    </FIELDS>\n"
            "  </METADATA>\n  <ROWDATA>\n  </ROWDATA>\n</DATAPACKET>\n");
  ExpectWellFormed(dir_.File("empty.xml"));
}

// Examples: an empty name becomes "_", names beginning with a digit or '-' get a leading '_',
// space, ':' and '&' become '_', and high bytes pass through unchanged.
TEST_F(XmlTest, NamesBecomeXmlNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Name", "Name"}, {"", "_"},          {"1st", "_1st"},        {"a b", "a_b"},
      {"x:y", "x_y"},   {"Gr\xF6\xDF" "e", "Gr\xF6\xDF" "e"}, {"a&b", "a_b"}, {"-x", "_x"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(XmlName(in), out) << in;
}

TEST_F(XmlTest, Refusals) {
  TXmlTable x;
  x.SetTableName(dir_.File("bad.xml"));
  x.AddColumn("C", kColChar, 1);  // single characters have no XML type
  x.Writing = true;
  // The refusal happens before any file is created, as the next check confirms.
  EXPECT_THROW(x.Open(), EAssertionFailed);
  EXPECT_FALSE(FileExists(dir_.File("bad.xml")));

  TXmlTable r;
  r.SetTableName(dir_.File("r.xml"));
  r.AddColumn("S", kColString, 5);
  // Opened for reading, so Post raises ETable.
  r.Open();  // not writing
  EXPECT_THROW(r.Post(), ETable);
  r.Close();
}

}  // namespace
}  // namespace vdb::test
