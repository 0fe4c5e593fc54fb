// A value that a column cannot hold is refused with error 81 on every route
// it can come by (a statement's text or number, a text column's value, an
// API put of every kind, an import, a restructuring, a formula), never
// stored as another value; the texts that are no date or time are refused
// alike by every statement; INSERT ... SELECT stores a computed value as
// the SELECT answers it; and an API put of a kind the column has no form
// for is refused instead of ending the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/DbfFile.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

// Fixture over SqlRowsTest: every table it makes lies in dir_ as name.dat, and its helpers make
// tables, read one column back as text, take the last error and open a cursor on a table file.
class ColumnValueRoutesTest : public SqlRowsTest {
 protected:
  // Builds the table through the FromSpecs callback, which gets the address of specs as its
  // context; that is why specs is taken by value and kept alive for the call. A failed creation is
  // only an expectation, so the path is returned even then.
  std::string MakeTable(const std::string& name, std::vector<TFieldSpec> specs) {
    const std::string path = dir_.File(name + ".dat");
    EXPECT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastError();
    return path;
  }

  // A table r (id, si small integer, bt byte, li long integer, sv string)
  // whose one record holds 1, 5, 5, 5, 'x'.
  void MakeNumbers(const std::string& name) {
    MakeTable(name, {Spec("id", kColLongInt, 0), Spec("si", kColSmallInt, 0),
                     Spec("bt", kColByte, 0), Spec("li", kColLongInt, 0),
                     Spec("sv", kColString, 20)});
    // An ASSERT inside a void helper ends only this helper on failure, not the calling test, which
    // then goes on with an empty table.
    ASSERT_EQ(Execute("INSERT INTO " + name + " (id, si, bt, li, sv) VALUES (1, 5, 5, 5, 'x')"),
              0)
        << LastError();
  }

  // Collects the first cell of each row that Select answers, in Select's order. An empty vector
  // means the table holds no row.
  std::vector<std::string> Column(const std::string& table, const std::string& column) {
    std::vector<std::string> out;
    for (const auto& row : Select("SELECT " + column + " FROM " + table))
      out.push_back(row.at(0));
    return out;
  }

  // The code of the last error (taking it).
  int16_t LastCode() {
    // The answer is only the code; the text is read into a zeroed buffer and dropped. Tests call
    // this before a statement to clear an earlier error, so that the next LastCode sees only that
    // statement's error. The 255 leaves the last byte for the terminator.
    char text[256] = {};
    return VdbGetLastError(text, 255);
  }
  // The last error (taking it) as "code text".
  std::string TakeError() { return LastError(); }

  // A cursor on the table file name.dat, opened anew; its relation in r.
  int8_t Cursor(const std::string& name, int8_t& r) {
    // r is set even when the open fails, and both checks are expectations, so a test goes on with
    // the cursor it gets and its failure shows up later.
    r = static_cast<int8_t>(VdbRltnOpen(dir_.File(name + ".dat").c_str(), "", 0, 0x10F));
    EXPECT_GT(r, 0) << name;
    const int8_t h = VdbTableCreate(r);
    EXPECT_GT(h, 0) << name;
    return h;
  }
};

// The error a refusal records names the column: "-code ...column...".
::testing::AssertionResult RefusedNaming(const std::string& error, int code,
                                         const std::string& column) {
  // The code is passed with its sign, so -46 gives the prefix "-46 ". An error "-46 ... Big"
  // passes for column Big; "-81 ... Big" fails on the prefix. The column is searched only after
  // the prefix, so a code's digits never count as the name.
  const std::string prefix = std::to_string(code) + " ";
  if (error.compare(0, prefix.size(), prefix) != 0)
    return ::testing::AssertionFailure() << "error " << error << ", not " << code;
  if (error.find(column, prefix.size()) == std::string::npos)
    return ::testing::AssertionFailure() << "error " << error << " names no " << column;
  return ::testing::AssertionSuccess();
}

// A column of the numbers table and the text of a value for it. The text test reuses it for texts
// that are no number at all.
struct OutOfRange {
  const char* Column;
  const char* Text;
};

// Each value lies just past an end of its column's range, on both sides where the column has two:
// 32767.6 checks a fraction over the top of si, and -1 is below the bottom of bt.
const OutOfRange kOutOfRange[] = {
    {"si", "40000"}, {"si", "-40000"}, {"si", "32767.6"}, {"bt", "256"},
    {"bt", "-1"},    {"li", "3000000000"}, {"li", "-2147483649"},
};

TEST_F(ColumnValueRoutesTest, ANumberTheColumnCannotHoldIsRefusedByEveryStatement) {
  // n gives each case its own pair of tables (r1 and s1, r2 and s2, ...), so a refusal left over
  // from one case cannot change the next.
  int n = 0;
  for (const OutOfRange& c : kOutOfRange) {
    const std::string col = c.Column, text = c.Text;
    const std::string t = "r" + std::to_string(++n), src = "s" + std::to_string(n);
    MakeNumbers(t);
    MakeNumbers(src);
    // The source row's text column holds the value, so that the two INSERT ... SELECT statements
    // bring it in as a text column's value and not as a literal.
    ASSERT_EQ(Execute("UPDATE " + src + " SET sv = '" + text + "'"), 0) << LastError();
    // The second statement sets sv and then col = sv in one UPDATE. Error 81 is expected there, so
    // col has to take the text just set in sv: the old 'x' would be no number at all.
    const std::string statements[] = {
        "UPDATE " + t + " SET " + col + " = '" + text + "'",
        "UPDATE " + t + " SET sv = '" + text + "', " + col + " = sv",
        "INSERT INTO " + t + " (id, " + col + ") VALUES (2, '" + text + "')",
        "INSERT INTO " + t + " (id, " + col + ") SELECT 2, sv FROM " + src,
        "INSERT INTO " + t + " (id, " + col + ") SELECT id, sv FROM " + src,
    };
    for (const std::string& sql : statements) {
      LastCode();
      EXPECT_EQ(Execute(sql), VDB_INVALID_QUERY) << sql;
      EXPECT_EQ(LastCode(), -81) << sql;
      // Still exactly {"5"}: no INSERT added a row and no UPDATE changed the one record.
      EXPECT_EQ(Column(t, col), std::vector<std::string>{"5"}) << sql;
    }
    // Closes what the statements opened, so the next case's tables start with no relation open.
    VdbRltnCloseAll();
  }
}

TEST_F(ColumnValueRoutesTest, ANumberTheColumnCannotHoldIsRefusedByEveryPut) {
  MakeNumbers("p");
  VdbRltnCloseAll();
  const int16_t r = VdbRltnOpen(dir_.File("p.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(h, 0);
  ASSERT_GE(VdbTableFirst(h), 0);
  // The one record is put in edit mode, and every put below works on it or on a copy of its bytes.
  // The edit is cancelled at the end, so nothing is ever written by these puts.
  ASSERT_EQ(VdbTableEdit(h), 0) << LastError();
  std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)));
  for (const OutOfRange& c : kOutOfRange) {
    const std::string what = std::string(c.Column) + " <- " + c.Text;
    const int16_t f = VdbTableGetFieldNo(h, c.Column);
    ASSERT_GT(f, 0);
    // rec is refilled from the cursor for each case and copied, so the comparison below sees only
    // what this case's puts did to the buffer.
    VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size()));
    const std::vector<uint8_t> before = rec;

    LastCode();
    EXPECT_EQ(VdbTableSetStr(h, c.Column, c.Text), VDB_INVALID_EXPRESSION) << what;
    EXPECT_EQ(LastCode(), -81) << what;

    // A length-prefixed text: byte 0 holds the length, then the characters. Every text in
    // kOutOfRange is shorter than 255, so it fits.
    char shortString[256] = {};
    shortString[0] = static_cast<char>(std::strlen(c.Text));
    std::memcpy(shortString + 1, c.Text, std::strlen(c.Text));
    EXPECT_EQ(VdbTableSetRecordField(h, rec.data(), f, kKindText, c.Text, false),
              VDB_UNSPECIFIED_ERROR)
        << what;
    EXPECT_EQ(VdbTableSetRecordField(h, rec.data(), f, kKindShortString, shortString, false),
              VDB_UNSPECIFIED_ERROR)
        << what;
    const double x = std::stod(c.Text);
    // The integer kind is tried only when the value is whole and fits an int32. 32767.6 is not
    // whole, and 3000000000 and -2147483649 are outside int32, so it is tried for 40000, -40000,
    // 256 and -1 only.
    if (x == static_cast<double>(static_cast<int64_t>(x)) && x >= INT32_MIN && x <= INT32_MAX) {
      const int32_t i = static_cast<int32_t>(x);
      EXPECT_EQ(VdbTableSetRecordField(h, rec.data(), f, kKindInteger, &i, false),
                VDB_UNSPECIFIED_ERROR)
          << what;
    }
    // The double kind is tried for bt and li only.
    if (std::string(c.Column) != "si") {
      EXPECT_EQ(VdbTableSetRecordField(h, rec.data(), f, kKindDouble, &x, false),
                VDB_UNSPECIFIED_ERROR)
          << what;
    }
    // Every refused put, whatever its kind, has left each byte of the record buffer as it was.
    EXPECT_EQ(rec, before) << what << ": the field keeps its value";
  }
  VdbTableEditCancel(h);
  VdbTableDelete(h);
  VdbRltnClose(static_cast<int8_t>(r));
  // The stored record is read back through SQL, after the cursor and relation are closed, to show
  // that nothing reached the file.
  EXPECT_EQ(Column("p", "si"), std::vector<std::string>{"5"});
  EXPECT_EQ(Column("p", "bt"), std::vector<std::string>{"5"});
  EXPECT_EQ(Column("p", "li"), std::vector<std::string>{"5"});
}

// Every type and kind: a kind the column has no form for answers -203 and
// leaves the record as it was; no pair ends the process.
TEST_F(ColumnValueRoutesTest, EveryKindIntoEveryTypeAnswers) {
  const struct {
    const char* Name;
    uint16_t Type;
    uint16_t Size;
  } columns[] = {{"ch", kColChar, 1},      {"st", kColString, 10}, {"sm", kColSmallInt, 0},
                 {"fl", kColFloat, 2},     {"by", kColByte, 0},    {"bo", kColBoolean, 0},
                 {"da", kColDate, 0},      {"ti", kColTime, 0},    {"li", kColLongInt, 0},
                 {"dt", kColDateTime, 0}};
  // The table holds id, an auto-increment r and one column of each type, so f runs over 12 fields
  // in all.
  std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("r", kColAutoInc, 1, 0, "id")};
  for (const auto& c : columns) specs.push_back(Spec(c.Name, c.Type, c.Size));
  const std::string path = MakeTable("k", specs);
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(h, 0);
  // rec starts zeroed and is never loaded from the table; each put works on whatever earlier puts
  // left in it.
  std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)));
  const int32_t one = 1;
  const double half = 1.5;
  const char text[] = "1";
  // Octal 001 then '1': a length-prefixed text of length 1 holding "1", the same form as the short
  // string in the put test.
  const char shortString[] = "\0011";
  // Indexed by kind: kind 1 gets an int32, 2 a double, 3 a C text and 4 a length-prefixed text.
  // Slot 0 is never read, since kind starts at 1.
  const void* values[] = {nullptr, &one, &half, text, shortString};
  for (int16_t f = 1; f <= static_cast<int16_t>(specs.size()); ++f) {
    for (int32_t kind = 1; kind <= 4; ++kind) {
      const std::vector<uint8_t> before = rec;
      const int16_t answer =
          VdbTableSetRecordField(h, rec.data(), f, kind, values[kind], false);
      // Only two answers are allowed: stored, or refused. Any other code, or a crash, fails the
      // test.
      EXPECT_TRUE(answer == 0 || answer == VDB_UNSPECIFIED_ERROR)
          << "field " << f << " kind " << kind << ": " << answer;
      // A number refused leaves the field; a text that does not parse
      // leaves what the parser gave.
      if (answer != 0 && kind <= 2) {
        // Only the number kinds (1 and 2) have to leave the buffer untouched when refused. A text
        // kind may already have written what it parsed before it failed.
        EXPECT_EQ(rec, before) << "field " << f << " kind " << kind;
      }
    }
  }
  VdbTableDelete(h);
  VdbRltnClose(static_cast<int8_t>(r));
}

TEST_F(ColumnValueRoutesTest, AnImportCountsARowWithANumberItsColumnCannotHoldBad) {
  const std::string path = MakeTable(
      "imp", {Spec("Small", kColSmallInt, 0), Spec("Big", kColLongInt, 0),
              Spec("Tiny", kColByte, 0), Spec("Tag", kColString, 5)});
  const std::string file = dir_.File("imp.txt");
  {
    std::ofstream out(file, std::ios::binary);
    // Two CRLF rows split by ';'. The first row is out of range in every number column (70000
    // small, 3000000000 long, 300 byte), while its tag w1 fits. The second row fits throughout.
    out << "70000;3000000000;300;w1\r\n1;2;3;w2\r\n";
  }
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(h, 0);
  // Import map: file column 1 to field 1, and so on, so each value goes to the field of the same
  // position.
  const int16_t map[] = {1, 2, 3, 4};
  int32_t bad = 0;
  const int32_t imported = VdbTableImportFromSdf(h, file.c_str(), 0, '"', ';', false, 0, map, "",
                                                 false, nullptr, bad);
  // The bad row is kept as a row with a bad date is: without the value
  // that did not convert and those after it.
  EXPECT_EQ(bad, 1);
  // Both rows count as imported, the bad one included.
  EXPECT_EQ(imported, 2);
  VdbTableDelete(h);
  VdbRltnClose(static_cast<int8_t>(r));
  const auto rows = Select("SELECT Small, Big, Tiny, Tag FROM imp");
  ASSERT_EQ(rows.size(), 2u);
  // Small failed first, so Big, Tiny and Tag were dropped with it, and the row is all zero and
  // empty even though w1 would fit. This relies on Select answering rows in the order they were
  // stored.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0", "0", "0", ""}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "2", "3", "w2"}));
}

TEST_F(ColumnValueRoutesTest, ARestructuringThatNarrowsAColumnBelowItsValuesIsRefused) {
  const std::string path = MakeTable("big", {Spec("Big", kColLongInt, 0)});
  // 65537 would become 1 if only its low 16 bits were kept, so it also has to be refused, and not
  // only 70000.
  for (const char* v : {"70000", "65537", "5"})
    ASSERT_EQ(Execute(std::string("INSERT INTO big (Big) VALUES (") + v + ")"), 0);
  // All relations are closed before the restructuring opens its own.
  VdbRltnCloseAll();
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  std::vector<TFieldSpec> narrow = {Spec("Big", kColSmallInt, 0, 1)};
  LastCode();
  // The new layout turns Big into a small integer. The whole restructuring is refused, not only
  // the rows that do not fit.
  EXPECT_EQ(VdbRltnRestructure(static_cast<int8_t>(r), "", "", 0, 3, 1, FromSpecs, &narrow,
                               nullptr),
            VDB_RESTRUCTURING_FAILED);
  EXPECT_EQ(LastCode(), -81);
  VdbRltnCloseAll();
  std::vector<std::string> values;
  for (const auto& row : Select("SELECT Big FROM big")) values.push_back(row.at(0));
  // Sorted on both sides, since a restructuring refused must keep every value but the row order is
  // not checked.
  EXPECT_EQ(Sorted(values), Sorted({"5", "65537", "70000"}));
}

TEST_F(ColumnValueRoutesTest, AFormulaWhoseValueItsColumnCannotHoldIsRefused) {
  TFieldSpec formula = Spec("si", kColSmallInt, 0);
  formula.ColumnFlags = kFlagFormula;
  // si is computed from fv, so a value of fv over the small-integer range makes si one it cannot
  // hold.
  std::strcpy(formula.Expression, "fv");
  MakeTable("fm", {Spec("id", kColLongInt, 0), Spec("fv", kColFloat, 2), formula});
  ASSERT_EQ(Execute("INSERT INTO fm (id, fv) VALUES (1, 7)"), 0) << LastError();
  LastCode();
  EXPECT_EQ(Execute("INSERT INTO fm (id, fv) VALUES (2, 40000)"), VDB_INVALID_QUERY);
  EXPECT_EQ(LastCode(), -81);
  EXPECT_EQ(Execute("UPDATE fm SET fv = 40000"), VDB_INVALID_QUERY);
  EXPECT_EQ(LastCode(), -81);
  EXPECT_EQ(Column("fm", "si"), std::vector<std::string>{"7"});
  // Both columns keep the first insert's values: the refused INSERT added no row and the refused
  // UPDATE changed nothing. A float column is read back with fifteen decimals.
  EXPECT_EQ(Column("fm", "fv"), std::vector<std::string>{"7.000000000000000"});

  // A batch move is refused at the row, an import counts the row bad and
  // keeps it without the formula's value.
  MakeTable("fsrc", {Spec("id", kColLongInt, 0), Spec("fv", kColFloat, 2)});
  ASSERT_EQ(Execute("INSERT INTO fsrc (id, fv) VALUES (3, 40000)"), 0);
  const std::string file = dir_.File("fm.txt");
  // The temporary stream is flushed and closed at the end of this statement, so the file is whole
  // before the import reads it.
  std::ofstream(file, std::ios::binary) << "4;40000\r\n5;8\r\n";
  VdbRltnCloseAll();
  const int8_t rf = static_cast<int8_t>(VdbRltnOpen(dir_.File("fm.dat").c_str(), "", 0, 0x10F));
  const int8_t rs = static_cast<int8_t>(VdbRltnOpen(dir_.File("fsrc.dat").c_str(), "", 0, 0x10F));
  ASSERT_GT(rf, 0);
  ASSERT_GT(rs, 0);
  const int8_t f = VdbTableCreate(rf), src = VdbTableCreate(rs);
  // Destination fields id and fv take source fields 1 and 2, and si, the formula, takes nothing.
  // fm.dat and fsrc.dat share that layout.
  const int16_t moveMap[] = {1, 2, 0};
  LastCode();
  EXPECT_LT(VdbTableBatchMove(f, src, "", moveMap, 1, false, nullptr), 0);
  EXPECT_EQ(LastCode(), -81);
  const int16_t importMap[] = {1, 2, 0};
  int32_t bad = 0;
  EXPECT_EQ(VdbTableImportFromSdf(f, file.c_str(), 0, '"', ';', false, 0, importMap, "", false,
                                  nullptr, bad),
            2);
  EXPECT_EQ(bad, 1);
  VdbTableDelete(f);
  VdbTableDelete(src);
  VdbRltnCloseAll();
  // Id 3 is missing because the refused batch move stored nothing. Ids 4 and 5 come from the
  // import, the bad row 4 included.
  EXPECT_EQ(Column("fm", "id"), (std::vector<std::string>{"1", "4", "5"}));
  // Row 4 is kept with si 0, without the formula's value, while row 5 gets 8 from fv.
  EXPECT_EQ(Column("fm", "si"), (std::vector<std::string>{"7", "0", "8"}));

  // An import that updates the records it finds counts the row bad alike.
  VdbRltnCloseAll();
  const int8_t ru = static_cast<int8_t>(VdbRltnOpen(dir_.File("fm.dat").c_str(), "", 0, 0x10F));
  ASSERT_GT(ru, 0);
  // A unique index on id, set as the cursor's access below, is what lets the import with mode 1
  // find records 4 and 5 by their id.
  ASSERT_EQ(VdbRltnCreateIndex(ru, "fmid", "id", true, nullptr), 0) << LastError();
  const int8_t u = VdbTableCreate(ru);
  ASSERT_EQ(VdbTableSetAccess(u, "fmid.ind", false), 0) << LastError();
  // trunc replaces the earlier rows: 4 is again out of range, and 5 now carries 9.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "4;40000\r\n5;9\r\n";
  bad = 0;
  EXPECT_EQ(VdbTableImportFromSdf(u, file.c_str(), 1, '"', ';', false, 0, importMap, "", false,
                                  nullptr, bad),
            2);
  EXPECT_EQ(bad, 1);
  VdbTableDelete(u);
  VdbRltnCloseAll();
  // Record 4 keeps si 0 and record 5 becomes 9, so the updating import counted the bad row and
  // left its record as it was.
  EXPECT_EQ(Column("fm", "si"), (std::vector<std::string>{"7", "0", "9"}));
}

// A formula whose value its column cannot hold refuses the post of a
// cursor, appended or edited, whichever put gave the formula its operand:
// the post answers that the record was not written, error 81 names the
// column, and the table is as before. A value it can hold is posted.
TEST_F(ColumnValueRoutesTest, ACursorPostWhoseFormulaItsColumnCannotHoldIsRefused) {
  TFieldSpec formula = Spec("Small", kColSmallInt, 0);
  formula.ColumnFlags = kFlagFormula;
  std::strcpy(formula.Expression, "Real");
  MakeTable("pf", {Spec("id", kColLongInt, 0), Spec("Real", kColFloat, 2), formula});
  ASSERT_EQ(Execute("INSERT INTO pf (id, Real) VALUES (1, 7)"), 0) << LastError();
  VdbRltnCloseAll();
  int8_t r = 0;
  const int8_t h = Cursor("pf", r);
  const int16_t realNo = VdbTableGetFieldNo(h, "Real");
  ASSERT_GT(realNo, 0);
  std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)));
  // Real's value by its text, or in a record put whole.
  auto put = [&](bool byText, double x) {
    if (byText) return VdbTableSetStr(h, "Real", std::to_string(x).c_str());
    VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size()));
    const int16_t f = VdbTableSetRecordField(h, rec.data(), realNo, kKindDouble, &x, false);
    return f != 0 ? f : VdbTableSetRecord(h, rec.data(), static_cast<int32_t>(rec.size()));
  };
  for (const bool byText : {true, false}) {
    // 32768 is one past the top of a small integer, and -40000 lies below its bottom.
    for (const double x : {32768.0, 50000.0, -40000.0}) {
      const std::string what = std::to_string(x) + (byText ? " by text" : " by record");
      ASSERT_EQ(VdbTableAppend(h), 0) << what;
      // The put itself succeeds. The formula is only checked when the post is made, by the confirm
      // below.
      EXPECT_EQ(put(byText, x), 0) << what;
      // Clears the error left by earlier calls, so that LastCode reads the confirm's own error.
      TakeError();
      EXPECT_EQ(VdbTableAppendConfirm(h), VDB_COULD_NOT_WRITE_RECORD) << what;
      EXPECT_EQ(LastCode(), -81) << what;
      // Each refused append is cancelled and each refused edit is cancelled too, so the table
      // still holds record 1 alone for the next round.
      EXPECT_EQ(VdbTableAppendCancel(h), 0) << what;

      ASSERT_GE(VdbTableFirst(h), 0);
      ASSERT_EQ(VdbTableEdit(h), 0) << what << ": " << LastError();
      EXPECT_EQ(put(byText, x), 0) << what;
      TakeError();
      EXPECT_EQ(VdbTableEditConfirm(h), VDB_COULD_NOT_WRITE_RECORD) << what;
      EXPECT_EQ(LastCode(), -81) << what;
      EXPECT_EQ(VdbTableEditCancel(h), 0) << what;
    }
  }
  // A value the column holds goes in by both posts.
  ASSERT_EQ(VdbTableAppend(h), 0);
  EXPECT_EQ(put(true, 300), 0);
  // The appended record also needs an id, since the later check lists id 2.
  EXPECT_EQ(VdbTableSetStr(h, "id", "2"), 0);
  EXPECT_EQ(VdbTableAppendConfirm(h), 0) << LastError();
  ASSERT_GE(VdbTableFirst(h), 0);
  ASSERT_EQ(VdbTableEdit(h), 0);
  EXPECT_EQ(put(false, -32768), 0);
  EXPECT_EQ(VdbTableEditConfirm(h), 0) << LastError();
  VdbTableDelete(h);
  VdbRltnCloseAll();
  const auto rows = Select("SELECT id, Real, Small FROM pf");
  ASSERT_EQ(rows.size(), 2u);
  // Record 1 was edited to -32768 by record, the lower end of the small-integer range, and record
  // 2 was appended with 300 by text. Both formulas stored the value of Real.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "-32768.000000000000000", "-32768"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "300.000000000000000", "300"}));
}

// A text that is neither a number nor blank, put into a number column, is
// refused by every route that takes a text there, with error 46 naming the
// column; the record keeps its value. A blank text is no value.
TEST_F(ColumnValueRoutesTest, ATextThatIsNoNumberIsRefusedByEveryRoute) {
  // Texts that are no number: words, a date, dotted digits and a lone minus sign. Each one goes
  // into a number column. Maybe is the column that may hold no value.
  const OutOfRange cases[] = {
      {"Big", "abc"},  {"Big", "31.12.2020"}, {"Small", "1.2.3"}, {"Tiny", "x"},
      {"Real", "abc"}, {"Maybe", "abc"},      {"Big", "-"},
  };
  const std::vector<TFieldSpec> specs = {
      Spec("id", kColLongInt, 0),    Spec("Small", kColSmallInt, 0), Spec("Tiny", kColByte, 0),
      Spec("Big", kColLongInt, 0),   Spec("Real", kColFloat, 2),     Spec("Maybe", kColLongInt, 0),
      Spec("Txt", kColString, 20)};
  auto make = [&](const std::string& name) {
    std::vector<TFieldSpec> s = specs;
    // Index 5 of specs is Maybe (id, Small, Tiny, Big, Real, Maybe, Txt). Only Maybe gets this
    // flag.
    s[5].ColumnFlags = kFlagByType;  // Maybe may hold no value
    MakeTable(name, s);
    ASSERT_EQ(Execute("INSERT INTO " + name +
                      " (id, Small, Tiny, Big, Real, Maybe, Txt) VALUES (1, 5, 5, 5, 5, 5, 'x')"),
              0)
        << LastError();
  };
  int n = 0;
  for (const OutOfRange& c : cases) {
    const std::string col = c.Column, text = c.Text;
    const std::string t = "n" + std::to_string(++n), src = "m" + std::to_string(n);
    make(t);
    make(src);
    ASSERT_EQ(Execute("UPDATE " + src + " SET Txt = '" + text + "'"), 0) << LastError();
    const std::vector<std::string> before = Column(t, col);
    // The same five statements as for out-of-range numbers, but a text that does not parse must
    // give error 46 naming the column, not error 81.
    const std::string statements[] = {
        "UPDATE " + t + " SET " + col + " = '" + text + "'",
        "UPDATE " + t + " SET Txt = '" + text + "', " + col + " = Txt",
        "INSERT INTO " + t + " (id, " + col + ") VALUES (2, '" + text + "')",
        "INSERT INTO " + t + " (id, " + col + ") SELECT 2, Txt FROM " + src,
        "INSERT INTO " + t + " (id, " + col + ") SELECT id, Txt FROM " + src,
    };
    for (const std::string& sql : statements) {
      // Clears any earlier error, so that RefusedNaming checks the statement's own one.
      TakeError();
      EXPECT_EQ(Execute(sql), VDB_INVALID_QUERY) << sql;
      EXPECT_TRUE(RefusedNaming(TakeError(), -46, col)) << sql;
      EXPECT_EQ(Column(t, col), before) << sql;
    }
    VdbRltnCloseAll();

    int8_t rt = 0, rs = 0;
    const int8_t d = Cursor(t, rt), s = Cursor(src, rs);
    std::vector<int16_t> map(specs.size(), 0);
    // The map has one slot per destination field, and field numbers count from 1, so slot number -
    // 1 takes the source field number of Txt.
    map[static_cast<size_t>(VdbTableGetFieldNo(d, col.c_str()) - 1)] =
        VdbTableGetFieldNo(s, "Txt");
    TakeError();
    EXPECT_LT(VdbTableBatchMove(d, s, "", map.data(), 1, false, nullptr), 0) << col << text;
    EXPECT_TRUE(RefusedNaming(TakeError(), -46, col)) << "batch move " << text;

    ASSERT_GE(VdbTableFirst(d), 0);
    ASSERT_EQ(VdbTableEdit(d), 0);
    EXPECT_EQ(VdbTableSetStr(d, col.c_str(), text.c_str()), VDB_INVALID_EXPRESSION) << text;
    EXPECT_TRUE(RefusedNaming(TakeError(), -46, col)) << "put " << text;
    VdbTableEditCancel(d);

    const std::string file = dir_.File(t + ".txt");
    // One row: id 3, then the text, for importMap to send into col.
    std::ofstream(file, std::ios::binary) << "3;" << text << "\r\n";
    std::vector<int16_t> importMap(specs.size(), 0);
    importMap[0] = 1;
    importMap[static_cast<size_t>(VdbTableGetFieldNo(d, col.c_str()) - 1)] = 2;
    int32_t bad = 0;
    EXPECT_EQ(VdbTableImportFromSdf(d, file.c_str(), 0, '"', ';', false, 0, importMap.data(), "",
                                    false, nullptr, bad),
              1)
        << text;
    EXPECT_EQ(bad, 1) << "import " << text;
    VdbTableDelete(d);
    VdbTableDelete(s);
    VdbRltnCloseAll();
    // Id 3 is present: the import kept its bad row, while no SQL statement and no batch move added
    // one.
    EXPECT_EQ(Column(t, "id"), (std::vector<std::string>{"1", "3"})) << text;
  }

  // A blank text is no value: the nullable column holds none, another
  // column 0, and nothing is refused.
  make("blank");
  // Big is set to a single space, which counts as blank just like the empty text.
  EXPECT_EQ(Execute("UPDATE blank SET Maybe = '', Big = ' '"), 0) << LastError();
  EXPECT_EQ(Execute("INSERT INTO blank (id, Maybe, Big) VALUES (2, '', '')"), 0) << LastError();
  // Both the updated record and the inserted one hold no value in Maybe, while Big becomes 0 in
  // each.
  EXPECT_EQ(Select("SELECT id FROM blank WHERE Maybe IS NULL").size(), 2u);
  EXPECT_EQ(Column("blank", "Big"), (std::vector<std::string>{"0", "0"}));
}

// The dBase conversion makes a byte column of a short whole-number field;
// a negative value there is no byte: the conversion is refused with error
// 81 and creates nothing, where the file without it converts whole.
TEST_F(ColumnValueRoutesTest, TheDBaseConversionRefusesANumberItsColumnCannotHold) {
  // N fields of width 2, 4 and 8. Each record text starts with the dBase deletion flag, a space
  // for a live record, and then the fields run side by side: " -5  20       7" is -5, 20 and 7.
  const std::vector<test::DbfFieldSpec> fields = {
      {"TINY", 'N', 2}, {"SMALL", 'N', 4}, {"BIG", 'N', 8}};
  const struct {
    const char* Name;
    std::vector<std::string> Records;
    int16_t Answer;
  } cases[] = {
      {"fine", {" 12 300    1000", " 99-999-9999999"}, 0},
      {"neg", {" 12 300    1000", " -5  20       7"}, -81},
  };
  for (const auto& c : cases) {
    test::WriteAll(dir_.File(std::string(c.Name) + ".dbf"), test::MakeDbf(0x03, fields, c.Records));
    const std::string dest = dir_.File(std::string(c.Name) + ".dat");
    TakeError();
    // The source is given without its .dbf extension, and the destination as the full .dat path.
    EXPECT_EQ(VdbConvertFromDBase(dir_.File(c.Name).c_str(), dest.c_str(), nullptr), c.Answer)
        << c.Name;
    if (c.Answer != 0) {
      EXPECT_EQ(LastCode(), c.Answer) << c.Name;
      // A refused conversion leaves no table file behind, so the folder is as it was before.
      EXPECT_FALSE(test::FileExists(dest)) << c.Name;
    }
  }
  // Only "fine" is read back. Its second record holds the negative ends -999 and -9999999 in the
  // SMALL and BIG columns.
  const auto rows = Select("SELECT TINY, SMALL, BIG FROM fine");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"12", "300", "1000"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"99", "-999", "-9999999"}));
}

// The smallest long integer is a value like any other: every route stores
// -2147483648 as it is.
TEST_F(ColumnValueRoutesTest, TheSmallestLongIntegerIsStoredByEveryRoute) {
  const char* kMin = "-2147483648";
  MakeTable("lo", {Spec("id", kColLongInt, 0), Spec("Big", kColLongInt, 0),
                   Spec("Real", kColFloat, 2), Spec("Txt", kColString, 20)});
  MakeTable("ls", {Spec("id", kColLongInt, 0), Spec("Big", kColLongInt, 0),
                   Spec("Real", kColFloat, 2), Spec("Txt", kColString, 20)});
  ASSERT_EQ(Execute(std::string("INSERT INTO ls (id, Big, Real, Txt) VALUES (1, ") + kMin + ", " +
                    kMin + ", '" + kMin + "')"),
            0)
      << LastError();
  // Ten statements make eight records, ids 1 to 8. Ids 7 and 8 are inserted as 0 and then set to
  // the minimum by UPDATE, as a number and as a text.
  const std::string statements[] = {
      std::string("INSERT INTO lo (id, Big) VALUES (1, ") + kMin + ")",
      std::string("INSERT INTO lo (id, Big) VALUES (2, '") + kMin + "')",
      "INSERT INTO lo (id, Big) SELECT 3, Big FROM ls",
      "INSERT INTO lo (id, Big) SELECT 4, Real FROM ls",
      "INSERT INTO lo (id, Big) SELECT 5, Txt FROM ls",
      "INSERT INTO lo (id, Big) SELECT 6, Big + 0 FROM ls",
      "INSERT INTO lo (id, Big) VALUES (7, 0)",
      std::string("UPDATE lo SET Big = ") + kMin + " WHERE id = 7",
      "INSERT INTO lo (id, Big) VALUES (8, 0)",
      std::string("UPDATE lo SET Big = '") + kMin + "' WHERE id = 8",
  };
  for (const std::string& sql : statements) EXPECT_GE(Execute(sql), 0) << sql << LastError();
  VdbRltnCloseAll();
  int8_t rl = 0, rs = 0;
  const int8_t h = Cursor("lo", rl), s = Cursor("ls", rs);
  const int16_t idNo = VdbTableGetFieldNo(h, "id"), bigNo = VdbTableGetFieldNo(h, "Big");
  // The puts: by text, and typed as an integer, a double and a text.
  std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)));
  const int32_t asInt = INT32_MIN;
  // -2147483648.4 is expected to end as -2147483648 too, so a double is rounded to the nearest
  // integer and not refused.
  const double asDouble = -2147483648.0, asRounded = -2147483648.4;
  const std::pair<int32_t, const void*> typed[] = {
      {kKindInteger, &asInt}, {kKindDouble, &asDouble}, {kKindDouble, &asRounded},
      {kKindText, kMin}};
  // Cursor puts follow: id 10 by SetStr, then one record for each of the four typed puts, ids 11
  // to 14.
  int32_t id = 10;
  ASSERT_EQ(VdbTableAppend(h), 0);
  ASSERT_EQ(VdbTableSetStr(h, "id", std::to_string(id).c_str()), 0);
  EXPECT_EQ(VdbTableSetStr(h, "Big", kMin), 0) << LastError();
  EXPECT_EQ(VdbTableAppendConfirm(h), 0) << LastError();
  for (const auto& [kind, value] : typed) {
    ASSERT_EQ(VdbTableAppend(h), 0);
    VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size()));
    const int32_t next = ++id;
    ASSERT_EQ(VdbTableSetRecordField(h, rec.data(), idNo, kKindInteger, &next, false), 0);
    EXPECT_EQ(VdbTableSetRecordField(h, rec.data(), bigNo, kind, value, false), 0) << kind;
    ASSERT_EQ(VdbTableSetRecord(h, rec.data(), static_cast<int32_t>(rec.size())), 0);
    EXPECT_EQ(VdbTableAppendConfirm(h), 0) << LastError();
  }
  // The batch move from a long integer, a float and a text column, and the
  // import of the text.
  for (const char* from : {"Big", "Real", "Txt"}) {
    // Source and destination share a layout, so slot 1, which is Big, takes the source column. id
    // is not mapped, and each move copies ls's one record.
    std::vector<int16_t> map(4, 0);
    map[1] = VdbTableGetFieldNo(s, from);
    EXPECT_EQ(VdbTableBatchMove(h, s, "", map.data(), 1, false, nullptr), 1) << from
                                                                              << LastError();
  }
  const std::string file = dir_.File("lo.txt");
  std::ofstream(file, std::ios::binary) << "20;" << kMin << "\r\n";
  const int16_t importMap[] = {1, 2, 0, 0};
  int32_t bad = 0;
  EXPECT_EQ(VdbTableImportFromSdf(h, file.c_str(), 0, '"', ';', false, 0, importMap, "", false,
                                  nullptr, bad),
            1);
  EXPECT_EQ(bad, 0);
  VdbTableDelete(h);
  VdbTableDelete(s);
  VdbRltnCloseAll();
  const std::vector<std::string> values = Column("lo", "Big");
  // Eight rows from the statements, five from the cursor puts, three from the batch moves and one
  // from the import make 17, each holding the minimum.
  EXPECT_EQ(values, std::vector<std::string>(17, kMin));
}

// The batch move from a text column, the dBase import and the language's
// SetField refuse what the statements refuse.
TEST_F(ColumnValueRoutesTest, TheBatchMoveTheDBaseImportAndTheLanguageRefuseIt) {
  MakeNumbers("dst");
  MakeTable("txt", {Spec("sv", kColString, 20)});
  ASSERT_EQ(Execute("INSERT INTO txt (sv) VALUES ('40000')"), 0);
  MakeTable("wide", {Spec("Big", kColLongInt, 0)});
  ASSERT_EQ(Execute("INSERT INTO wide (Big) VALUES (70000)"), 0);
  ASSERT_EQ(Execute("INSERT INTO wide (Big) VALUES (5)"), 0);
  VdbRltnCloseAll();
  // The same steps as the fixture's Cursor, written as a local lambda.
  auto cursor = [this](const std::string& name, int8_t& r) {
    r = static_cast<int8_t>(VdbRltnOpen(dir_.File(name + ".dat").c_str(), "", 0, 0x10F));
    EXPECT_GT(r, 0) << name;
    const int8_t h = VdbTableCreate(r);
    EXPECT_GT(h, 0) << name;
    return h;
  };
  int8_t rd = 0, rt = 0, rw = 0;
  const int8_t d = cursor("dst", rd), t = cursor("txt", rt), w = cursor("wide", rw);

  // Destination field 2 (si) takes source field 1 (sv), the text '40000'.
  const int16_t moveMap[] = {0, 1, 0, 0, 0};  // si <- sv
  LastCode();
  EXPECT_LT(VdbTableBatchMove(d, t, "", moveMap, 1, false, nullptr), 0);
  EXPECT_EQ(LastCode(), -81);

  const std::string dbf = dir_.File("wide.dbf");
  // Exports both of wide's records, 70000 and 5, to a dBase file that the import below reads back
  // into si.
  ASSERT_EQ(VdbTableExportToDBase(w, dbf.c_str(), 0, "", nullptr), 2) << LastError();
  const int16_t importMap[] = {0, 1, 0, 0, 0};  // si <- Big
  int32_t bad = 0;
  EXPECT_EQ(VdbTableImportFromDBase(d, dbf.c_str(), 0, 0, importMap, "", false, nullptr, bad), 2);
  EXPECT_EQ(bad, 1);

  // The macro names the relation by its number rd, so it reads record 1 of dst, puts the text
  // '40000' into field 2 (si), and writes it back.
  const std::string text = "ReadRec(" + std::to_string(rd) + ", 1); SetField(" +
                           std::to_string(rd) + ", 2, '40000'); WriteRec(" + std::to_string(rd) +
                           ", 1)";
  uint8_t code[256] = {};
  // Tokenizing must succeed, so that the refusal can only come from running the macro.
  ASSERT_EQ(VdbTokenize(d, code, 255, text.c_str()), 0);
  char result[256] = "";
  LastCode();
  EXPECT_EQ(VdbExecMacro(d, result, code, 255, 0), VDB_INVALID_EXPRESSION);
  EXPECT_EQ(LastCode(), -81);
  for (const int8_t h : {d, t, w}) VdbTableDelete(h);
  VdbRltnCloseAll();
  // The first record as it was, a moved record none, and the bad row of
  // the import kept without the value that did not fit.
  EXPECT_EQ(Column("dst", "si"), (std::vector<std::string>{"5", "0", "5"}));
}

// A text that is no time, date or time stamp, and a Boolean's text, go
// into a column by INSERT ... SELECT as UPDATE puts them there.
TEST_F(ColumnValueRoutesTest, InsertSelectTakesATextAsUpdateDoes) {
  const struct {
    const char* Column;
    uint16_t Type;
    const char* Text;
  } cases[] = {
      {"c", kColTime, "25:00"},           {"c", kColTime, "12:75"},
      {"c", kColDate, "31.02.2020"},      {"c", kColDateTime, "31.02.2020 10:00"},
      {"c", kColBoolean, "5"},            {"c", kColBoolean, "-3"},
      {"c", kColBoolean, "F"},            {"c", kColTime, "10:30"},
      {"c", kColDate, "01.02.2020"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.Text) + " into type " + std::to_string(c.Type);
    const std::string u = "u" + std::to_string(++n), i = "i" + std::to_string(n);
    MakeTable(u, {Spec("id", kColLongInt, 0), Spec("c", c.Type, 0), Spec("sv", kColString, 20)});
    MakeTable(i, {Spec("id", kColLongInt, 0), Spec("c", c.Type, 0), Spec("sv", kColString, 20)});
    ASSERT_EQ(Execute("INSERT INTO " + u + " (id, sv) VALUES (1, '" + c.Text + "')"), 0);
    // The UPDATE's error is taken right after it, so insertError below holds only the INSERT's
    // error.
    const int32_t updated = Execute("UPDATE " + u + " SET c = '" + c.Text + "'");
    const std::string updateError = LastError();
    const int32_t inserted = Execute("INSERT INTO " + i + " (id, c) SELECT id, sv FROM " + u);
    const std::string insertError = LastError();
    EXPECT_EQ(inserted, updated) << what << ": " << insertError;
    // The first four characters hold a code with its sign and the space after it, such as "-46 ",
    // so the codes must match while the texts may differ.
    EXPECT_EQ(insertError.substr(0, 4), updateError.substr(0, 4)) << what;
    if (updated == 0) {
      EXPECT_EQ(Column(i, "c"), Column(u, "c")) << what;
    } else {
      // When UPDATE refused the text, INSERT ... SELECT must have stored no row.
      EXPECT_TRUE(Column(i, "c").empty()) << what;
    }
    VdbRltnCloseAll();
  }
}

TEST_F(ColumnValueRoutesTest, InsertSelectStoresAComputedValue) {
  MakeTable("src", {Spec("id", kColLongInt, 0), Spec("k", kColLongInt, 0),
                    Spec("m", kColLongInt, 0)});
  ASSERT_EQ(Execute("INSERT INTO src (id, k, m) VALUES (1, 10, 5000)"), 0);
  ASSERT_EQ(Execute("INSERT INTO src (id, k, m) VALUES (2, 20, 6000)"), 0);
  const struct {
    const char* Expression;
    const char* Column;
    std::vector<std::string> Expected;  // empty: refused with error 81
  } cases[] = {
      {"k + 1", "li", {"11", "21"}}, {"k * k", "li", {"100", "400"}},
      {"7", "li", {"7", "7"}},       {"k + 0", "si", {"10", "20"}},
      {"k * m", "si", {}},           {"k * k", "fl", {"100.000000000000000", "400.000000000000000"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string d = "d" + std::to_string(++n);
    MakeTable(d, {Spec("id", kColLongInt, 0), Spec("li", kColLongInt, 0),
                  Spec("si", kColSmallInt, 0), Spec("fl", kColFloat, 2)});
    const std::string sql = "INSERT INTO " + d + " (id, " + c.Column + ") SELECT id, " +
                            c.Expression + " FROM src";
    const int32_t r = Execute(sql);
    if (c.Expected.empty()) {
      EXPECT_EQ(r, VDB_INVALID_QUERY) << sql;
      EXPECT_EQ(LastCode(), -81) << sql;
    } else {
      EXPECT_EQ(r, 0) << sql << ": " << LastError();
      EXPECT_EQ(Column(d, c.Column), c.Expected) << sql;
    }
    VdbRltnCloseAll();
  }
}

TEST_F(ColumnValueRoutesTest, ARecordIdTakesANumberAsItTakesItsText) {
  // r is an auto-increment column tied to id.
  MakeTable("ai", {Spec("id", kColLongInt, 0), Spec("r", kColAutoInc, 1, 0, "id")});
  ASSERT_EQ(Execute("INSERT INTO ai (id) VALUES (1)"), 0);
  ASSERT_EQ(Execute("UPDATE ai SET r = 12"), 0) << LastError();
  // A number put straight into r is stored as given, so a WHERE on that value finds the one
  // record.
  EXPECT_EQ(Select("SELECT id FROM ai WHERE r = 12").size(), 1u);
  ASSERT_EQ(Execute("UPDATE ai SET r = '13'"), 0) << LastError();
  // The text '13' is taken as the number 13, just as the plain number 12 was.
  EXPECT_EQ(Select("SELECT id FROM ai WHERE r = 13").size(), 1u);
}

}  // namespace
}  // namespace vdb::test
