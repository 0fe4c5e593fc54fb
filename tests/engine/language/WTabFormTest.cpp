// Browse-column texts of the current record.
#include "engine/language/WTabForm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/language/FormelnFixture.h"

namespace vdb::test {
namespace {

class WTabFormTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    savedLinkString_ = GetLinkString;
    cust_ = Create("cust", {Column("Id", kColAutoInc), Column("City", kColString)});
    view_ = Create("view", {Column("Name", kColString), Column("Amount", kColFloat),
                            Column("Qty", kColLongInt), LinkColumn("Cust", "cust")});
    Clear(cust_);
    SetAutoNum(cust_);
    SetText(cust_, 2, "Oslo");
    ASSERT_EQ(AppendBuffer(cust_), 0);
    Clear(view_);
    SetText(view_, 1, "Annabel Lee");
    SetNumber(view_, 2, 3.14159);
    SetNumber(view_, 3, 6);
    SetNumber(view_, 4, 1);
  }
  void TearDown() override {
    GetLinkString = savedLinkString_;
    TableTest::TearDown();
  }

  // The text MachTabZeile gives in a buffer of len bytes; the buffer must
  // hold a terminating zero within len, and only zeros after it.
  static std::string Line(const std::string& spec, uint16_t len = 64) {
    std::vector<char> buf(len + 4, 'x');
    MachTabZeile(0, spec, buf.data(), len);
    const size_t n = ::strnlen(buf.data(), len);
    EXPECT_LT(n, len) << "no terminating zero";
    for (size_t i = n; i < len; ++i) EXPECT_EQ(buf[i], '\0') << i;
    for (size_t i = len; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'x') << "written past the buffer";
    return std::string(buf.data(), n);
  }

  FNr cust_ = 0;
  FNr view_ = 0;
  TGetLinkString savedLinkString_ = nullptr;
};

TEST_F(WTabFormTest, ColumnsOfTheCurrentRecord) {
  EXPECT_EQ(Line(ColRef(view_, 1) + FormatItem(10) + FormatItem(0)), "Annabel Lee");
  // Decimals count one more than the digits after the point.
  EXPECT_EQ(Line(ColRef(view_, 2) + FormatItem(10) + FormatItem(2)), "3.14");
  EXPECT_EQ(Line(ColRef(view_, 2) + FormatItem(10) + FormatItem(0)), "3");
  // Without decimals a float shows as its column text.
  EXPECT_EQ(Line(ColRef(view_, 2)), Text(view_, 2));
  // Decimals mean nothing to other columns.
  EXPECT_EQ(Line(ColRef(view_, 3) + FormatItem(10) + FormatItem(3)), Text(view_, 3));
}

TEST_F(WTabFormTest, LinkColumnsShowTheLinkedRecordsText) {
  static FNr seenTable;
  static int32_t seenValue;
  GetLinkString = [](FNr t, int32_t value, std::string& text) {
    seenTable = t;
    seenValue = value;
    text = "customer";
  };
  EXPECT_EQ(Line(ColRef(view_, 4)), "customer");
  EXPECT_EQ(seenTable, cust_);
  EXPECT_EQ(seenValue, 1);
}

TEST_F(WTabFormTest, NothingToShowLeavesAnEmptyText) {
  const std::string specs[] = {
      std::string(),
      ColRef(40, 1),                          // no such table open
      ColRef(0, 1),                           // table 0
      ColRef(view_, 0),                       // column 0
      ColRef(view_, 5),                       // above the column count
      Bytes({kTokColumn, view_}),             // cut off
      Str("abc"),                             // no specification form
      PathRef({{view_, 4}, {40, 2}}),         // the chain names no open table
      Bytes({kTokPath, 15, view_, 4, 0}),     // more elements than the code holds
  };
  for (const std::string& s : specs) EXPECT_EQ(Line(s), "") << HexOf(s);
}

TEST_F(WTabFormTest, TextsAreCutToTheBuffer) {
  EXPECT_EQ(Line(ColRef(view_, 1), 6), "Annab");
  EXPECT_EQ(Line(ColRef(view_, 1), 1), "");
  EXPECT_EQ(Line(Bytes({'('}) + Str("abcdef") + Bytes({')'}), 4), "abc");
}

TEST_F(WTabFormTest, ExpressionsWithWidthAndDecimals) {
  struct Case {
    std::string expr;
    std::string format;
    std::string text;
  };
  const std::string qtyTimes2 = ColRef(view_, 3) + Bytes({'*'}) + Num(2);
  const Case cases[] = {
      {Num(3.14159), FormatItem(8) + FormatItem(3), "    3.142"},
      {Num(3.14159), FormatItem(1) + FormatItem(0), " 3"},
      {Num(2.5), std::string(), "2"},  // no point without decimals; half to even
      {qtyTimes2, FormatItem(0) + FormatItem(2), "12.00"},
      {Str("abc"), FormatItem(10) + FormatItem(2), "abc"},
  };
  for (const Case& c : cases) {
    const std::string spec = Bytes({'('}) + c.expr + Bytes({')'}) + c.format;
    EXPECT_EQ(Line(spec), c.text) << HexOf(spec);
  }
  EXPECT_EQ(S_Erg0, "abc");  // the result buffer of the language
}

TEST_F(WTabFormTest, LinkPathsFollowTheChainAndRestoreTheTable) {
  Read(cust_, 1);
  SetText(cust_, 2, "unsaved");
  const std::string spec = PathRef({{view_, 4}, {cust_, 2}}) + FormatItem(10) + FormatItem(0);
  EXPECT_EQ(Line(spec), "Oslo");
  EXPECT_EQ(Text(cust_, 2), "unsaved");
  EXPECT_EQ(Rel(cust_).CurrentRecord, 1);
  // No linked record: the chain reaches an empty record.
  SetNumber(view_, 4, 0);
  EXPECT_EQ(Line(spec), "");
}

}  // namespace
}  // namespace vdb::test
