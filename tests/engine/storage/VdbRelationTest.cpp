/*
 * Checks the table descriptor TVdbRelation and the free functions around it: copying a descriptor
 * to another storage level, header positions, link-parent chains, column lookup by name and
 * number, enumerations and ranges, converting fields to and from text and typed values, finding
 * open tables by file name, index lookup by name, and mark lists. The RelationTest fixture builds
 * each table with AddTable, which installs the descriptor into the global DF array and runs
 * InitTable to create its record buffer and column-name hash. TearDown deletes every DF entry and
 * resets the open-table counters, so no test sees another's tables. Many tests write and read raw
 * record bytes at offsets from ColumnOffset, so their expectations follow the layout that
 * RecordLayoutSize computes. Several globals are shared and checked along the way: DF, FilesOffen,
 * DelHash, DatError and StatStr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TableLayout.h"

namespace vdb {
namespace {

// Columns placed on the form's first line.
TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size, uint16_t width,
                      uint8_t flags = 0) {
  return test::FormCol(1, name, type, size, width, flags);
}

// Puts descriptors into DF as the opening routine would and clears the
// table array afterwards.
class RelationTest : public ::testing::Test {
 protected:
  // Deletes every slot of DF, including any a test filled by hand, and nulls it so a later test
  // finds the slots free.
  void TearDown() override {
    for (TVdbRelation*& rel : DF) {
      delete rel;
      rel = nullptr;
    }
    // Resets the engine's open-table counters too; FileNumber, for one, searches only slots up to
    // FilesOffen.
    FilesOffen = 0;
    FileNo = 0;
  }

  // A table of the given columns in the first free slot, with its record
  // buffer and column-name hash.
  FNr AddTable(std::vector<TColumnDefinition> columns, int16_t level = 3) {
    // The descriptor is owned here until test::InstallTable takes it; the returned FNr is its DF
    // slot.
    auto rel = std::make_unique<TVdbRelation>();
    rel->Level = level;
    rel->Columns = std::move(columns);
    // ColumnCount and RecordSize are derived from the column list, so the two can never disagree
    // with it.
    rel->ColumnCount = static_cast<uint16_t>(rel->Columns.size());
    rel->RecordSize = static_cast<uint16_t>(RecordLayoutSize(rel->Columns));
    // Counts only the columns ShowLabel accepts. In ColumnNameHashAndLookups a column of width 0
    // and an unnamed column are left out, which gives 5 visible columns out of 7.
    for (const TColumnDefinition& c : rel->Columns)
      if (ShowLabel(c)) ++rel->VisibleColumns;
    FNr n = test::InstallTable(std::move(rel));
    // InitTable must run after installation because it works on the slot number: it allocates the
    // record buffer and builds the column-name hash that RecNr and L_Nr use.
    InitTable(n);
    return n;
  }
};

// ---------------------------------------------------------------------------
// The descriptor.

TEST_F(RelationTest, NewDescriptorIsEmpty) {
  // A descriptor that was constructed but never filled: no level, no file, no buffer, no columns,
  // marks or index slots.
  TVdbRelation rel;
  EXPECT_EQ(0, rel.Level);
  EXPECT_EQ(nullptr, rel.DataFile);
  EXPECT_EQ(nullptr, rel.RecordBuffer);
  EXPECT_TRUE(rel.Columns.empty());
  EXPECT_TRUE(rel.Marks.Empty());
  EXPECT_EQ(NummerZgr, rel.AccessMode);
  EXPECT_EQ(0, rel.CurrentKey.RecNo);
  for (IndexDescriptor* ind : rel.Indexes) EXPECT_EQ(nullptr, ind);
  // The global language-driver name is also expected to hold "*" while no table has been opened.
  EXPECT_EQ("*", TheLanguageDriver);
}

// A level-2 source is copied to levels 3 and 1 and back, checking column sizes and the record
// size. The source has one 10-byte string, one 8-byte double and one nullable double, 27 bytes in
// all.
TEST_F(RelationTest, CreateCopyAcrossLevelOne) {
  TVdbRelation src;
  src.Level = 2;
  src.Columns = {Col("A: ", kColString, 9, 9), Col("F: ", kColFloat, 7, 0xF2),
                 Col("G: ", kColFloat, 8, 0xF2, kFlagByType)};
  src.RecordSize = 10 + 8 + 9;
  src.FileName = "KUNDEN.DAT";
  src.Marks.Append(4);
  src.RangeLow = std::make_unique<Index>();
  src.RangeLow->RecNo = 77;
  LowFile dummy;
  src.DataFile = &dummy;

  // At level 3 the float sizes stay the same as at level 2, so the record size stays 27.
  std::unique_ptr<TVdbRelation> three = TVdbRelation::CreateCopy(src, 3);
  EXPECT_EQ(3, three->Level);
  EXPECT_EQ(27, three->RecordSize);
  EXPECT_EQ(7, three->Columns[1].Size);
  EXPECT_EQ("KUNDEN.DAT", three->FileName);
  // The data-file pointer is carried over as it is, so the copy and the source use the same file
  // object.
  EXPECT_EQ(&dummy, three->DataFile);  // shared until replaced
  EXPECT_EQ(1, three->Marks.Count());
  ASSERT_NE(nullptr, three->RangeLow);
  EXPECT_EQ(77, three->RangeLow->RecNo);
  // RangeLow, by contrast, is a new object with the same contents, so freeing either descriptor
  // leaves the other's bound intact.
  EXPECT_NE(src.RangeLow.get(), three->RangeLow.get());

  std::unique_ptr<TVdbRelation> one = TVdbRelation::CreateCopy(src, 1);
  // GetColumnSize gives 6 bytes for a float at level 1 and 8 at level 2, so each of the two floats
  // shrinks by 2 bytes: 27 - 2*2 = 23. The string column keeps its size of 9.
  EXPECT_EQ(23, one->RecordSize);  // two float columns, 2 bytes each
  EXPECT_EQ(5, one->Columns[1].Size);
  EXPECT_EQ(5, one->Columns[2].Size);
  EXPECT_EQ(9, one->Columns[0].Size);
  // The copy has its own definitions.
  one->Columns[0].Name = "X: ";
  EXPECT_EQ("A: ", src.Columns[0].Name);
  EXPECT_EQ(7, src.Columns[1].Size);

  // Going from level 1 back to 2 restores the doubles: 23 + 4 = 27, and the float Size returns to
  // 7.
  std::unique_ptr<TVdbRelation> back = TVdbRelation::CreateCopy(*one, 2);
  EXPECT_EQ(27, back->RecordSize);
  EXPECT_EQ(7, back->Columns[1].Size);
}

// At level 1 the name is cut to 8 characters ("ARTIKELG"), upper-cased, and given ".REL". At level
// 3 the whole name is kept. Upper-casing also covers the non-ASCII letters in the third case.
TEST_F(RelationTest, RelationTableNames) {
  TVdbRelation rel;
  rel.Level = 1;
  EXPECT_EQ("ARTIKELG.REL", rel.CalcRelTableName("Artikelgruppen"));
  rel.Level = 3;
  EXPECT_EQ("ARTIKELGRUPPEN.REL", rel.CalcRelTableName("Artikelgruppen"));
  EXPECT_EQ(
      "GR\xD6\xDF"
      "E.REL",
      rel.CalcRelTableName("gr\xF6\xDF"
                           "e"));  // Größe
}

// Header offsets depend on the level: at level 1 the record count is at 0 and the index names at
// 8, at level 2 the count is at 6, and at level 3 the count is at 10 and the names at 18. Any
// other level raises.
TEST_F(RelationTest, HeaderPositionsByLevel) {
  FNr t = AddTable({Col("A: ", kColByte, 0, 3)}, 1);
  EXPECT_EQ(0, GetFilePosRecordCount(t));
  EXPECT_EQ(8, GetFilePosIndexNames(t));
  DF[t]->Level = 2;
  EXPECT_EQ(6, GetFilePosRecordCount(t));
  DF[t]->Level = 3;
  EXPECT_EQ(10, GetFilePosRecordCount(t));
  EXPECT_EQ(18, GetFilePosIndexNames(t));
  DF[t]->Level = 4;
  // try/catch is used rather than EXPECT_THROW so that the exception's message text can be
  // compared as well.
  try {
    GetFilePosRecordCount(t);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ("Unknown table level in GetFilePosRecordCount", e.what());
  }
}

// AllFiles widens a table set along LinkParent. With the chain c -> b -> a, starting from {c} adds
// b, but not a, whose own LinkParent is 0.
TEST_F(RelationTest, LinkParentChains) {
  FNr a = AddTable({Col("A: ", kColByte, 0, 3)});
  FNr b = AddTable({Col("B: ", kColByte, 0, 3)});
  FNr c = AddTable({Col("C: ", kColByte, 0, 3)});
  DF[c]->LinkParent = b;
  DF[b]->LinkParent = a;
  TableSet onlyC = 0;
  Include(onlyC, static_cast<int8_t>(c));
  TableSet all = AllFiles(onlyC);
  EXPECT_TRUE(InSet(all, static_cast<int8_t>(c)));
  EXPECT_TRUE(InSet(all, static_cast<int8_t>(b)));
  EXPECT_FALSE(InSet(all, static_cast<int8_t>(a)));  // the end of the chain
  TableSet withA = onlyC;
  Include(withA, static_cast<int8_t>(a));
  // TableSet is a bit set, so TableSet{1} << b is b's bit. With a already in the set, only b is
  // added.
  EXPECT_EQ(withA | (TableSet{1} << b), AllFiles(withA));

  // A chain that runs into itself ends.
  DF[a]->LinkParent = c;
  TableSet looped = AllFiles(onlyC);
  EXPECT_TRUE(InSet(looped, static_cast<int8_t>(a)));
}

// ---------------------------------------------------------------------------
// Column lookup.

TEST_F(RelationTest, ColumnNameHashAndLookups) {
  // RecNr accepts either a label or a visible-column number. The visible numbers are col 1 -> 1,
  // col 3 -> 2, col 4 -> 3, col 6 -> 4 and col 7 -> 5, so "3" finds column 4 and "9" finds
  // nothing.
  FNr t = AddTable({
      Col("Kunden Nr: ", kColLongInt, 3, 5),  // 1, visible 1
      Col("Hidden: ", kColChar, 0, 0),        // 2, no room: not visible
      Col("Preis_: ", kColFloat, 7, 0xF2),    // 3, visible 2
      Col("Gruppen: ", kColRelation, 1, 0),   // 4, visible 3
      Col("", kColByte, 0, 3),                // 5, no name
      Col("ab: ", kColByte, 0, 3),            // 6, visible 4
      Col("ba: ", kColByte, 0, 3),            // 7, visible 5 (same bucket as ab)
  });
  // InitTable stores labels with their inner blanks turned into "_", so "Kunden Nr" with a blank
  // no longer matches while "Kunden_Nr" does.
  EXPECT_EQ("Kunden_Nr: ", DF[t]->Columns[0].Name);  // blanks of the label became "_"
  EXPECT_EQ(5, DF[t]->VisibleColumns);

  struct Case {
    const char* ref;
    uint16_t colNo;
  };
  // "Preis" and "Preis: " both reach the label "Preis_: ". "Hidden" is not found because its
  // column is not visible, and "3x" and "" are neither a name nor a number.
  const Case cases[] = {
      {"Kunden_Nr", 1}, {"Kunden Nr", 0}, {"Preis", 3}, {"Preis2", 0},  {"Gruppen", 4},
      {"Hidden", 0},    {"ab", 6},        {"ba", 7},    {"3", 4},       {"1", 1},
      {"2", 3},         {"9", 0},         {"3x", 0},    {"Preis: ", 3}, {"", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(k.colNo, RecNr(t, k.ref)) << k.ref;
  // Table number 0 is never an open table, so the lookup gives 0.
  EXPECT_EQ(0, RecNr(0, "Preis"));
  EXPECT_EQ(3, L_Nr(t, "Preis"));
  EXPECT_EQ(0, L_Nr(t, "Preis: "));  // L_Nr compares the label exactly

  // RRecNr maps a visible number to a column number (3 -> 4), with 0 outside 1..5. VRecNr counts
  // the visible columns up to and including a column: column 2 is hidden, so only column 1 counts
  // and the result is 1, while column 7 gives 5.
  EXPECT_EQ(4, RRecNr(t, 3));
  EXPECT_EQ(0, RRecNr(t, 6));
  EXPECT_EQ(0, RRecNr(t, 0));
  EXPECT_EQ(1, VRecNr(t, 2));
  EXPECT_EQ(3, VRecNr(t, 4));
  EXPECT_EQ(5, VRecNr(t, 7));

  // With DelHash each column is found once, until the hash is rebuilt.
  DelHash = true;
  EXPECT_EQ(3, L_Nr(t, "Preis"));
  EXPECT_EQ(0, L_Nr(t, "Preis"));
  EXPECT_EQ(0, RecNr(t, "Preis"));
  EXPECT_EQ(6, L_Nr(t, "ab"));
  EXPECT_EQ(7, L_Nr(t, "ba"));  // the consumed entry of the bucket is skipped
  DelHash = false;
  // Clearing DelHash does not bring removed entries back; only InitTable rebuilds the hash. After
  // that, repeated lookups keep succeeding.
  EXPECT_EQ(0, L_Nr(t, "Preis"));
  InitTable(t);
  EXPECT_EQ(3, L_Nr(t, "Preis"));
  EXPECT_EQ(3, L_Nr(t, "Preis"));

  // ExitTable drops the hash, so name lookups on the table fail until InitTable runs again.
  ExitTable(t);
  EXPECT_EQ(0, L_Nr(t, "Preis"));
}

TEST_F(RelationTest, FieldNumberMethods) {
  // Field numbers count only visible columns, so the hidden "X" column is skipped: field 1 is
  // Name, field 2 is Zeichen (column 3) and field 3 is Preis (column 4).
  FNr t = AddTable({
      Col("Name: ", kColString, 20, 20),
      Col("X: ", kColChar, 0, 0),
      Col("Zeichen: ", kColChar, 0, 1),
      Col("Preis: ", kColFloat, 7, 0xF2),
  });
  const TVdbRelation& rel = *DF[t];
  EXPECT_EQ(3, rel.GetFieldCount());
  EXPECT_EQ(3, rel.GetFieldIndex(2));
  EXPECT_EQ(1, rel.GetDataType(2));  // a character column reads as a string
  EXPECT_EQ(3, rel.GetDataType(3));
  EXPECT_EQ("Zeichen", rel.GetFieldName(2));
  // A string of Size 20 takes 21 bytes, one length byte plus 20 characters, which is why Zeichen
  // starts at offset 21.
  EXPECT_EQ(21, rel.GetFieldSize(1));
  EXPECT_EQ(21u, rel.GetFieldPos(2));
  // Preis starts at 22, one byte after Zeichen. The positions show that the hidden char column
  // takes no room between Name and Zeichen.
  EXPECT_EQ(22u, rel.GetFieldPos(3));
  TColumnDefinition def;
  // GetColumnDefinition returns the stored label unchanged, with ": " still on it, while
  // GetFieldName returns the bare name.
  rel.GetColumnDefinition(3, def);
  EXPECT_EQ("Preis: ", def.Name);
  EXPECT_EQ(t, rel.GetRltnHdl());
  // Field 4 is beyond the 3 visible fields and raises.
  EXPECT_THROW(rel.GetFieldName(4), EAssertionFailed);
  TVdbRelation loose;
  // A descriptor that is not in DF has no slot, so its handle is 0.
  EXPECT_EQ(0, loose.GetRltnHdl());
}

TEST_F(RelationTest, LabelsAndTypeLetters) {
  // LabelString with true keeps a link column's parenthesised target table, while false gives just
  // the name. For other columns both forms drop the ": ".
  FNr t = AddTable({
      Col("Kunde: (KUNDEN)", kColLink, 3, 5),
      Col("Name: ", kColString, 20, 20),
      Col("Preis: ", kColFloat, 7, 0xF2),
      Col("Anzahl: ", kColLongInt, 3, 5),
      Col("Zeit: ", kColDateTime, 7, 10),
  });
  EXPECT_EQ("Kunde: (KUNDEN)", LabelString(t, 1, true));
  EXPECT_EQ("Kunde", LabelString(t, 1, false));
  EXPECT_EQ("Name", LabelString(t, 2, true));
  // LabelString also leaves its result in the global StatStr.
  EXPECT_EQ("Name", StatStr);
  // FieldType gives a type letter; a string also shows its size, "S 20". A nonzero third argument
  // gives a result of exactly that many characters: "F" is padded to 5 and "S 20" is cut to 1.
  EXPECT_EQ("L", FieldType(t, 1, 0));
  EXPECT_EQ("S 20", FieldType(t, 2, 0));
  EXPECT_EQ("F    ", FieldType(t, 3, 5));
  EXPECT_EQ("S", FieldType(t, 2, 1));
  EXPECT_EQ("G", FieldType(t, 4, 0));
  EXPECT_EQ("T", FieldType(t, 5, 0));
}

// Byte sizes at level 3 for type codes 0..17. Codes 14 and 15 are skipped here because, like 18
// and 255, they raise.
TEST(ColumnSizeTest, BytesByTypeAndLevel) {
  const uint16_t expected[18] = {1, 0, 2, 8, 1, 1, 4, 4, 1, 4, 4, 4, 0, 2, 0, 0, 4, 8};
  for (uint8_t t = 0; t < 18; ++t) {
    if (t == 14 || t == 15) continue;
    EXPECT_EQ(expected[t], GetColumnSize(t, 3)) << int(t);
  }
  // Only the float changes with the level: a 6-byte real at level 1 and an 8-byte double at level
  // 2.
  EXPECT_EQ(6, GetColumnSize(kColFloat, 1));
  EXPECT_EQ(8, GetColumnSize(kColFloat, 2));
  for (uint8_t t : {uint8_t{14}, uint8_t{15}, uint8_t{18}, uint8_t{255}}) {
    try {
      GetColumnSize(t, 3);
      ADD_FAILURE() << int(t);
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ("Unknown data type in GetColumnSize.", e.what());
    }
  }
}

// ---------------------------------------------------------------------------
// Enumerations, ranges, header texts, field specifications.

TEST(SelektDisplayTextTest, StoredToDisplay) {
  struct Case {
    const char* stored;
    const char* display;
  };
  const Case cases[] = {
      {"rot", "rot"},
      {"hell blau", "hell_blau"},
      {"^A^ Teil ", "A_Teil"},
      {"gr\xFCn  ", "gr\xFCn"},
      {"^^", ""},
      {"_x_", "_x"},
  };
  // Display texts drop every "^", turn inner blanks into "_", and drop trailing blanks and a
  // trailing "_". For example "^A^ Teil " becomes "A_Teil", and "^^" becomes empty.
  for (const Case& k : cases) EXPECT_EQ(k.display, SelektDisplayText(k.stored)) << k.stored;
}

TEST_F(RelationTest, EnumerationTexts) {
  FNr t = AddTable({Col("Farbe: ", kColEnum, 0, 0xF3), Col("Menge: ", kColByte, 0, 3)});
  // The SelRec's first member ties the list to column 1. Values count from 1, so 2 means "hell
  // blau".
  DF[t]->EnumList = {SelRec{1, {"rot", "hell blau", "^A^ Teil"}}};

  std::string s = "stale";
  SelektNrToString(1, 2, t, s);
  EXPECT_EQ("hell_blau", s);
  // Values 0, 4 and -1 lie outside the 3 entries, and each overwrites the output with "" rather
  // than leaving "stale" in it.
  for (int32_t v : {0, 4, -1}) {
    s = "stale";
    SelektNrToString(1, v, t, s);
    EXPECT_EQ("", s) << v;
  }
  SelektNrToString(2, 1, t, s);  // no list
  EXPECT_EQ("", s);

  // StringToSelektNr is the inverse of SelektNrToString and matches only display forms:
  // "hell_blau" gives 2, but the stored "hell blau" gives 0, as does a column with no list.
  EXPECT_EQ(2, StringToSelektNr(1, t, "hell_blau"));
  EXPECT_EQ(0, StringToSelektNr(1, t, "hell blau"));  // display texts only
  EXPECT_EQ(3, StringToSelektNr(1, t, "A_Teil"));
  EXPECT_EQ(0, StringToSelektNr(1, t, ""));
  EXPECT_EQ(0, StringToSelektNr(2, t, "rot"));

  // SelPtr returns the address of the descriptor's own list entry, so changes through it reach the
  // table. A column without a list gives nullptr.
  EXPECT_EQ(&DF[t]->EnumList[0], SelPtr(t, 1));
  EXPECT_EQ(nullptr, SelPtr(t, 2));
  EXPECT_EQ("rot", DF[t]->GetEnumString(1, 1));
  EXPECT_EQ(3, DF[t]->GetEnumValue(1, "A_Teil"));
  EXPECT_EQ(0, DF[t]->GetEnumValue(1, "gelb"));
  // The descriptor's enum methods raise for a column with no list, whereas the free functions
  // return "" or 0 in that case.
  EXPECT_THROW(DF[t]->GetEnumString(2, 1), EAssertionFailed);
  EXPECT_THROW(DF[t]->GetEnumValue(2, "x"), EAssertionFailed);
}

TEST_F(RelationTest, RangesAndKeyRange) {
  FNr t = AddTable({Col("A: ", kColFloat, 7, 0xF2, kFlagRange), Col("B: ", kColByte, 0, 3)});
  // Column 1 gets the bounds -1.5 and 99.25; column 2 has no RangeList entry.
  DF[t]->RangeList = {BereichsRec{1, -1.5, 99.25}};
  double low = 7, high = 7;
  GetRange(t, 1, low, high);
  EXPECT_EQ(-1.5, low);
  EXPECT_EQ(99.25, high);
  // A column with no entry gets 0 and 0, overwriting the 7s passed in.
  GetRange(t, 2, low, high);
  EXPECT_EQ(0.0, low);
  EXPECT_EQ(0.0, high);

  DF[t]->RangeLow = std::make_unique<Index>();
  DF[t]->RangeHigh = std::make_unique<Index>();
  // ClrFilter frees both key-range bounds and leaves them null.
  ClrFilter(t);
  EXPECT_EQ(nullptr, DF[t]->RangeLow);
  EXPECT_EQ(nullptr, DF[t]->RangeHigh);
}

TEST_F(RelationTest, HeaderTextsToAndFromCodePage850) {
  TVdbRelation rel;
  rel.Columns = {
      Col("Gr\xF6\xDF"
          "e: ",
          kColByte, 0, 3)};
  rel.EnumList = {SelRec{1, {"Gr\xFCn"}}};
  rel.FormulaList = {ForRec{"code", 1, "\xC4nderung"}};
  // DatHeaderToOem converts column labels, enumeration values and formula texts to code page 850,
  // but not formula codes. DatHeaderToAnsi converts them back, so a round trip restores the
  // original bytes.
  DatHeaderToOem(rel);
  EXPECT_EQ(
      "Gr\x94\xE1"
      "e: ",
      rel.Columns[0].Name);
  EXPECT_EQ("Gr\x81n", rel.EnumList[0].Values[0]);
  EXPECT_EQ("\x8Enderung", rel.FormulaList[0].Text);
  EXPECT_EQ("code", rel.FormulaList[0].Code);
  DatHeaderToAnsi(rel);
  EXPECT_EQ(
      "Gr\xF6\xDF"
      "e: ",
      rel.Columns[0].Name);
  EXPECT_EQ("Gr\xFCn", rel.EnumList[0].Values[0]);
  EXPECT_EQ("\xC4nderung", rel.FormulaList[0].Text);
}

TEST_F(RelationTest, FieldSpecifications) {
  FNr t = AddTable({
      Col("Name: ", kColString, 30, 30),
      Col("Z: ", kColChar, 0, 1),
      Col("Preis: ", kColFloat, 7, 0xF2, kFlagRange),
      Col("Farbe: ", kColEnum, 0, 0xF2),
      Col("Kunde: (KUNDEN)", kColLink, 3, 5, kFlagByType),
      Col("Gruppen: ", kColRelation, 1, 0),
      Col("Nr: ", kColAutoInc, 3, 5),
      Col("Brutto: ", kColFloat, 7, 0xF1, kFlagFormula),
  });
  // One column each for an enumeration (4), a range (3) and a formula (8).
  DF[t]->EnumList = {SelRec{4, {"hell blau", "rot"}}};
  DF[t]->RangeList = {BereichsRec{3, 1.5, 1234.5}};
  DF[t]->FormulaList = {ForRec{"", 8, "Preis*1.19"}};

  struct Case {
    int32_t field;
    const char* name;
    uint16_t type;
    uint16_t size;
    uint8_t flags;
    const char* expression;
    const char* specification;
  };
  // Type codes seen here: 1 string or char, 3 float, 8 enumeration, 9 auto-increment, 10 link, 12
  // relation. For floats, Size is the decimal count from the width's low nibble: 0xF2 gives 2 and
  // 0xF1 gives 1. For enumeration, link and relation columns Size is left at the 999 the caller
  // set.
  const Case cases[] = {
      {1, "Name", 1, 30, 0, "", ""},
      {2, "Z", 1, 1, 0, "", ""},
      {3, "Preis", 3, 2, kFlagRange, "1.50\r\n1234.50", ""},
      {4, "Farbe", 8, 999, 0, "", "hell_blau,rot"},
      {5, "Kunde", 10, 999, kFlagByType, "", "KUNDEN"},
      {6, "Gruppen", 12, 999, 0, "", "GRUPPEN.REL"},
      {7, "Nr", 9, 1, 0, "", ""},
      {8, "Brutto", 3, 1, kFlagFormula, "Preis*1.19", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFieldSpec spec;
    // Filling the struct with 0x41 shows that every string member is written and terminated for
    // each column type; the FieldNo of 42 set by the caller must survive.
    std::memset(&spec, 0x41, sizeof spec);
    spec.FieldNo = 42;
    spec.Size = 999;
    DF[t]->GetFieldSpec(k.field, spec);
    EXPECT_EQ(42, spec.FieldNo);
    EXPECT_STREQ(k.name, spec.Name);
    EXPECT_EQ(k.type, spec.DataType);
    EXPECT_EQ(k.size, spec.Size);
    EXPECT_EQ(k.flags, spec.ColumnFlags);
    EXPECT_STREQ(k.expression, spec.Expression);
    EXPECT_STREQ(k.specification, spec.Specification);
  }
  // Formatting the bounds leaves the record buffer alone.
  EXPECT_EQ(std::vector<uint8_t>(DF[t]->RecordSize, 0),
            std::vector<uint8_t>(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize));
}

// ---------------------------------------------------------------------------
// Text conversion.

TEST_F(RelationTest, RecordToText) {
  // Dates are packed as year << 9 | month << 5 | day: 2023*512 + 12*32 + 24 = 1036184. Only its
  // low three bytes go into the field, with a zero fourth byte.
  const PackedDate date = (2023 << 9) | (12 << 5) | 24;
  FNr t = AddTable({
      Col("C: ", kColChar, 0, 1),                   // 1
      Col("S: ", kColString, 5, 5),                 // 2
      Col("I: ", kColSmallInt, 2, 5, kFlagByType),  // 3 nullable
      Col("F1: ", kColFloat, 7, 0xF1),              // 4
      Col("F2: ", kColFloat, 7, 0xF2),              // 5
      Col("J: ", kColBoolean, 0, 1),                // 6
      Col("D: ", kColDate, 3, 10),                  // 7
      Col("Z: ", kColTime, 1, 5),                   // 8
      Col("M: ", kColMemo, 3, 5),                   // 9
      Col("P: ", kColBlob, 3, 5),                   // 10
      Col("E: ", kColEnum, 0, 0xF2),                // 11
      Col("G: ", kColLongInt, 3, 5),                // 12
      Col("R: ", kColRelation, 1, 0),               // 13
  });
  // Column 11's list makes value 2 read as "hell_blau".
  DF[t]->EnumList = {SelRec{11, {"rot", "hell blau"}}};
  TVdbRelation& rel = *DF[t];
  uint8_t* rec = rel.RecordBuffer;
  // Writes raw bytes at a column's offset in the record buffer, so each column's encoding is set
  // up directly, without any conversion routine.
  auto put = [&](uint16_t colNo, const std::vector<uint8_t>& bytes) {
    std::memcpy(rec + ColumnOffset(rel.Columns, colNo), bytes.data(), bytes.size());
  };
  auto dbl = [](double d) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  put(1, {'q'});
  put(2, {3, 'a', 'b', 'c'});
  // 0x3039 little-endian is 12345; the third byte, 1, is the null byte marking the field as
  // holding a value.
  put(3, {0x39, 0x30, 1});  // 12345
  put(4, dbl(3.25));
  put(5, dbl(3.0));
  // Booleans read as "Ja" for 1 and "Nein" for 0.
  put(6, {1});
  put(7, {static_cast<uint8_t>(date), static_cast<uint8_t>(date >> 8),
          static_cast<uint8_t>(date >> 16), 0});
  put(8, {0xFB, 0x01});  // 507 = 08:27
  // A memo holding a nonzero reference reads as "Memo". A blob with reference 0 reads as "", and
  // with 5 it reads "Image".
  put(9, {9, 0, 0, 0});
  put(10, {0, 0, 0, 0});
  put(11, {2});
  put(12, {0xC7, 0xCF, 0xFF, 0xFF});  // -12345

  // expected[0] is never read, since columns count from 1. A relation column (13) has no text.
  const char* expected[14] = {nullptr,      "q",     "abc",  "12345", "3.25",      "3.00",   "Ja",
                              "24.12.2023", "08:27", "Memo", "",      "hell_blau", "-12345", ""};
  for (uint16_t c = 1; c <= 13; ++c) {
    // Starting from "stale" shows that every conversion replaces the whole output.
    std::string s = "stale";
    CopyRecToString(t, c, rec, s, rel.Columns);
    EXPECT_EQ(expected[c], s) << "column " << c;
  }

  // Decimals nibble 1: trailing zeros go, but one digit stays after the point.
  put(4, dbl(3.0));
  std::string s;
  CopyRecToString(t, 4, rec, s, rel.Columns);
  EXPECT_EQ("3.0", s);
  // With a decimals nibble of 1, -0.125 keeps all three digits; the nibble sets a minimum of one
  // digit, not a fixed count.
  put(4, dbl(-0.125));
  CopyRecToString(t, 4, rec, s, rel.Columns);
  EXPECT_EQ("-0.125", s);

  // A null small integer shows blanks of the length of its number.
  rec[ColumnOffset(rel.Columns, 3) + 2] = 0;
  CopyRecToString(t, 3, rec, s, rel.Columns);
  EXPECT_EQ("     ", s);
  put(6, {0});
  CopyRecToString(t, 6, rec, s, rel.Columns);
  EXPECT_EQ("Nein", s);
  put(10, {5, 0, 0, 0});
  CopyRecToString(t, 10, rec, s, rel.Columns);
  EXPECT_EQ("Image", s);
  // A char field holding byte 0 gives a one-character string containing NUL, not an empty string.
  put(1, {0});
  CopyRecToString(t, 1, rec, s, rel.Columns);
  EXPECT_EQ(std::string(1, '\0'), s);
}

TEST_F(RelationTest, TextToRecord) {
  FNr t = AddTable({
      Col("F: ", kColFloat, 7, 0xF2),               // 1
      Col("I: ", kColSmallInt, 1, 5),               // 2
      Col("N: ", kColSmallInt, 2, 5, kFlagByType),  // 3 nullable
      Col("J: ", kColBoolean, 0, 1),                // 4
      Col("D: ", kColDate, 3, 10),                  // 5
      Col("E: ", kColEnum, 0, 0xF2),                // 6
      Col("S: ", kColString, 4, 4),                 // 7
      Col("Z: ", kColTime, 1, 5),                   // 8
      Col("M: ", kColMemo, 3, 5),                   // 9
      Col("C: ", kColChar, 0, 1),                   // 10
      Col("T: ", kColDateTime, 7, 10),              // 11
  });
  DF[t]->EnumList = {SelRec{6, {"rot", "hell blau"}}};
  TVdbRelation& rel = *DF[t];
  uint8_t* rec = rel.RecordBuffer;
  // field returns a column's address in the buffer; i16 and i32 read little-endian values from it.
  auto field = [&](uint16_t colNo) { return rec + ColumnOffset(rel.Columns, colNo); };
  auto i16 = [&](uint16_t colNo) {
    int16_t v;
    std::memcpy(&v, field(colNo), 2);
    return v;
  };
  auto i32 = [&](uint16_t colNo) {
    int32_t v;
    std::memcpy(&v, field(colNo), 4);
    return v;
  };

  struct Case {
    uint16_t colNo;
    std::string text;
    uint16_t result;
    std::string edited;  // the text as the routine leaves it
    int32_t value;       // the stored value (doubles times 1000)
  };
  // Float: a comma becomes a point, and trailing non-numeric text is cut from the edited string
  // while leading blanks stay. A blank inside the number gives result 6.
  const Case cases[] = {
      {1, "1,5", 0, "1.5", 1500},
      {1, "  -2.25DM", 0, "  -2.25", -2250},
      {1, "-2.25 DM", 6, "-2.25 ", 0},  // a blank inside the number
      {1, "+0.125", 0, "+0.125", 125},
      {1, ".5", 0, ".5", 500},
      {1, "5.", 0, "5.", 5000},
      {1, "1e-400", 0, "1e-400", 0},  // below the smallest double: zero
      {2, "12abc", 0, "12", 12},
      {2, "1x2", 2, "1x2", 0},
      {2, "2.5", 0, "2.5", 2},
      {2, "", 1, "", 0},
      {3, "   ", 0, "   ", 0},
      {3, " 7", 0, " 7", 7},
      {4, "nein", 0, "nein", 0},
      {4, "Falsch", 0, "Falsch", 0},
      {4, "ja", 0, "ja", 1},
      {4, "", 1, "", 0},
      {5, "24.12.2023", 0, "24.12.2023", (2023 << 9) | (12 << 5) | 24},
      {5, "32.13.2023", 44, "32.13.2023", 0},
      {6, "hell_blau", 0, "hell_blau", 2},
      {6, "gelb", 0, "gelb", 0},
      {6, "\x01", 0, "\x01", 1},
      {6, "\x0F", 0, "\x0F", 15},
      {7, "abcdefg", 0, "abcdefg", 4},
      {8, "12:30", 0, "12:30", 750},
      {9, "Memo", 0, "Memo", 0},
      {10, "xyz", 0, "xyz", 'x'},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.colNo) + " '" + k.text + "'");
    // Filling the record with 0x11 lets the stored values show what the routine wrote. A refused
    // small integer, Boolean or date reads 0, not 0x1111, so the field was zeroed.
    std::memset(rec, 0x11, rel.RecordSize);
    std::string s = k.text;
    EXPECT_EQ(k.result, CopyStringToRec(t, k.colNo, rec, s, rel.Columns));
    EXPECT_EQ(k.edited, s);
    const uint8_t type = rel.Columns[k.colNo - 1].DataType;
    int32_t stored = 0;
    if (type == kColFloat) {
      double d;
      std::memcpy(&d, field(k.colNo), 8);
      stored = static_cast<int32_t>(d * 1000);
    } else if (type == kColSmallInt || type == kColTime) {
      stored = i16(k.colNo);
    } else if (type == kColDate || type == kColMemo) {
      stored = i32(k.colNo);
    } else if (type == kColString) {
      // For a string the first byte is the length byte, which is why the string case reads just
      // that one byte.
      stored = field(k.colNo)[0];
    } else {
      stored = field(k.colNo)[0];
    }
    EXPECT_EQ(k.value, stored);
  }

  // Nullable: blanks alone make the field null, anything else defined.
  std::string s = "   ";
  // Column 3's value takes 2 bytes, so its null byte is at offset 2: blanks make it 0, and "5"
  // makes it 1.
  CopyStringToRec(t, 3, rec, s, rel.Columns);
  EXPECT_EQ(0, field(3)[2]);
  s = "5";
  CopyStringToRec(t, 3, rec, s, rel.Columns);
  EXPECT_EQ(1, field(3)[2]);

  // A time stamp text.
  s = "24.12.2023_18:30:00.000";
  EXPECT_EQ(0, CopyStringToRec(t, 11, rec, s, rel.Columns));
  EXPECT_EQ((2023 << 9) | (12 << 5) | 24, i32(11));
  s = "kein Datum";
  EXPECT_EQ(44, CopyStringToRec(t, 11, rec, s, rel.Columns));
}

// A nullable column that a text gives no value is null, as a blank text
// leaves it: a date, time or time stamp that is none (the error stays) and
// a name outside the enumeration's list. A number or Boolean that does not
// convert holds 0, defined.
TEST_F(RelationTest, TextThatGivesANullableColumnNoValueLeavesItNull) {
  FNr t = AddTable({
      Col("D: ", kColDate, 4, 10, kFlagByType),      // 1
      Col("Z: ", kColTime, 2, 5, kFlagByType),       // 2
      Col("T: ", kColDateTime, 8, 10, kFlagByType),  // 3
      Col("E: ", kColEnum, 1, 0xF2, kFlagByType),    // 4
      Col("N: ", kColSmallInt, 2, 5, kFlagByType),   // 5
      Col("J: ", kColBoolean, 1, 1, kFlagByType),    // 6
  });
  DF[t]->EnumList = {SelRec{4, {"rot", "blau"}}};
  TVdbRelation& rel = *DF[t];
  uint8_t* rec = rel.RecordBuffer;
  struct Case {
    uint16_t colNo;
    const char* text;
    uint16_t result;
    bool null;
  } cases[] = {
      {1, "31.02.2026", 44, true},  {1, "   ", 0, true},  {1, "01.03.2026", 0, false},
      {2, "25:00", 1, true},        {2, "10:30", 0, false},
      {3, "31.02.2026 10:00", 44, true}, {3, "01.03.2026 10:00", 0, false},
      {4, "gelb", 0, true},         {4, "blau", 0, false}, {4, "", 0, true},
      {5, "1x2", 2, false},         {5, "", 0, true},
      {6, "ja", 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.colNo) + " '" + k.text + "'");
    // The 0x11 fill must be replaced by zeros in every null field, which the byte count below
    // checks.
    std::memset(rec, 0x11, rel.RecordSize);
    std::string s = k.text;
    EXPECT_EQ(k.result, CopyStringToRec(t, k.colNo, rec, s, rel.Columns));
    const TColumnDefinition& def = rel.Columns[k.colNo - 1];
    uint8_t value[kValueBufferSize] = {};
    bool isNull = false;
    // CopyRecTemp reads the null state back through the record-reading path, not from the null
    // byte directly.
    CopyRecTemp(k.colNo, rec, value, isNull, rel.Columns, rel.Level);
    EXPECT_EQ(k.null, isNull);
    // A null field keeps no value bytes.
    if (k.null) {
      const uint8_t* field = rec + ColumnOffset(rel.Columns, k.colNo);
      EXPECT_EQ(std::count(field, field + def.Size, 0), def.Size);
    }
  }
}

// ---------------------------------------------------------------------------
// Typed values.

TEST(FieldToGenericTest, KindsByType) {
  struct Case {
    TColumnDefinition def;
    std::vector<uint8_t> field;
    uint16_t kind;
    std::string text;  // kinds 3 and 4
    bool isNull;
  };
  // Under kKindText the result is NUL-terminated; under kKindShortString it has a length byte
  // first. An empty string, a zero memo, a zero blob and a zero date read as null.
  const Case cases[] = {
      {Col("S: ", kColString, 5, 5), {3, 'a', 'b', 'c', 0, 0}, kKindText, "abc", false},
      {Col("S: ", kColString, 5, 5), {0, 0, 0, 0, 0, 0}, kKindShortString, "", true},
      {Col("C: ", kColChar, 0, 1), {'x'}, kKindText, "x", false},
      {Col("C: ", kColChar, 0, 1), {'x'}, kKindShortString, "x", false},
      {Col("I: ", kColSmallInt, 1, 5), {0xFE, 0xFF}, kKindText, "-2", false},
      {Col("I: ", kColSmallInt, 2, 5, kFlagByType), {7, 0, 0}, kKindShortString, "7", true},
      {Col("B: ", kColByte, 0, 3), {200}, kKindText, "200", false},
      {Col("J: ", kColBoolean, 0, 1), {1}, kKindText, "True", false},
      {Col("J: ", kColBoolean, 0, 1), {0}, kKindShortString, "False", false},
      {Col("M: ", kColMemo, 3, 5), {3, 0, 0, 0}, kKindText, "Memo", false},
      {Col("M: ", kColMemo, 3, 5), {0, 0, 0, 0}, kKindShortString, "", true},
      {Col("P: ", kColBlob, 3, 5), {0, 0, 0, 0}, kKindText, "(Blob)", true},
      {Col("P: ", kColBlob, 3, 5), {0, 0, 0, 0}, kKindShortString, "(Memo)", true},
      {Col("P: ", kColBlob, 3, 5), {5, 0, 0, 0}, kKindText, "(BLOB)", false},
      {Col("P: ", kColBlob, 3, 5), {5, 0, 0, 0}, kKindShortString, "(MEMO)", false},
      {Col("E: ", kColEnum, 0, 0xF2), {2}, kKindShortString, "2", false},
      {Col("N: ", kColAutoInc, 3, 5), {0x39, 0x30, 0, 0}, kKindShortString, "12345", false},
      {Col("G: ", kColLongInt, 3, 5), {0xFF, 0xFF, 0xFF, 0xFF}, kKindText, "-1", false},
      {Col("Z: ", kColTime, 1, 5), {0xD0, 0x02}, kKindText, "12:00", false},
      {Col("R: ", kColRelation, 1, 0), {}, kKindText, "", false},
      // The date 0, and a time stamp whose date half is 0, hold no value.
      {Col("D: ", kColDate, 3, 10), {0, 0, 0, 0}, kKindText, "", true},
      {Col("D: ", kColDate, 3, 10), {0, 0, 0, 0}, kKindShortString, "", true},
      {Col("T: ", kColDateTime, 7, 10), {0, 0, 0, 0, 1, 0, 0, 0}, kKindShortString, "00:00:00.001", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.def.Name + " kind " + std::to_string(k.kind));
    std::vector<uint8_t> field = k.field;
    // Padding to 16 zero bytes means a read beyond the listed bytes sees zeros rather than running
    // past the vector.
    field.resize(16, 0);
    char dest[64];
    // dest is filled with 0x5A, and isNull starts as the opposite of what is expected, so both
    // must really be written.
    std::memset(dest, 0x5A, sizeof dest);
    bool isNull = !k.isNull;
    ASSERT_TRUE(FieldToGeneric(field.data(), k.def, 3, dest, sizeof dest, isNull, k.kind));
    if (k.kind == kKindText) {
      EXPECT_EQ(k.text, std::string(dest));
    } else {
      EXPECT_EQ(k.text, std::string(dest + 1, static_cast<uint8_t>(dest[0])));
    }
    EXPECT_EQ(k.isNull, isNull);
  }
}

TEST(FieldToGenericTest, NumbersAndDates) {
  bool isNull = true;
  uint8_t time[2] = {0xD0, 0x02};  // 720 minutes
  double d = 0;
  // 720 minutes as a date-time number is 720/1440 = 0.5 day; as an integer it stays 720.
  FieldToGeneric(time, Col("Z: ", kColTime, 1, 5), 3, &d, 8, isNull, kKindDouble);
  EXPECT_EQ(0.5, d);
  EXPECT_FALSE(isNull);
  int32_t i = 0;
  FieldToGeneric(time, Col("Z: ", kColTime, 1, 5), 3, &i, 4, isNull, kKindInteger);
  EXPECT_EQ(720, i);

  // A date as the run-time date-time: 1 January 1900 is day 2.
  const PackedDate date = (1900 << 9) | (1 << 5) | 1;
  uint8_t field[4];
  std::memcpy(field, &date, 4);
  FieldToGeneric(field, Col("D: ", kColDate, 3, 10), 3, &d, 8, isNull, kKindDouble);
  EXPECT_EQ(2.0, d);
  EXPECT_FALSE(isNull);
  std::memset(field, 0, 4);
  d = 5;
  // The date 0 gives 0.0 and is null, overwriting the 5.
  FieldToGeneric(field, Col("D: ", kColDate, 3, 10), 3, &d, 8, isNull, kKindDouble);
  EXPECT_EQ(0.0, d);
  EXPECT_TRUE(isNull);

  // A level-1 float and a level-1 string.
  uint8_t real[6];
  // DoubleToReal48 makes the level-1 6-byte real, and reading it back at level 1 returns the same
  // -2.5.
  DoubleToReal48(-2.5, real);
  FieldToGeneric(real, Col("F: ", kColFloat, 5, 0xF2), 1, &d, 8, isNull, kKindDouble);
  EXPECT_EQ(-2.5, d);
  uint8_t oem[5] = {3, 0x94, 0x81, 0xE1, 0};
  char text[8];
  // At level 1 strings are stored in code page 850 and are converted back when read as text.
  FieldToGeneric(oem, Col("S: ", kColString, 4, 4), 1, text, sizeof text, isNull, kKindText);
  EXPECT_STREQ("\xF6\xFC\xDF", text);

  // Texts are cut to destSize - 1.
  uint8_t str[6] = {5, 'a', 'b', 'c', 'd', 'e'};
  // A destSize of 3 leaves room for 2 characters and the terminator.
  FieldToGeneric(str, Col("S: ", kColString, 5, 5), 3, text, 3, isNull, kKindText);
  EXPECT_STREQ("ab", text);
}

TEST(FieldToGenericTest, UnsupportedKindsRaise) {
  struct Case {
    uint8_t type;
    uint16_t kind;
  };
  // Pairs of column type and kind that have no conversion; each one raises the generic assertion.
  const Case cases[] = {
      {kColString, kKindInteger},  {kColString, kKindDouble},  {kColFloat, kKindInteger},
      {kColMemo, kKindDouble},     {kColEnum, kKindDouble},    {kColEnum, kKindText},
      {kColAutoInc, kKindText},    {kColLink, kKindDouble},    {kColLink, kKindShortString},
      {kColRelation, kKindNative}, {kColLongInt, kKindDouble}, {kColDateTime, kKindInteger},
  };
  for (const Case& k : cases) {
    uint8_t field[16] = {};
    uint8_t dest[64];
    bool isNull;
    try {
      FieldToGeneric(field, Col("X: ", k.type, 7, 5), 3, dest, sizeof dest, isNull, k.kind);
      ADD_FAILURE() << int(k.type) << "/" << k.kind;
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ("Assertion failure", e.what());
    }
  }
  // Unknown type codes raise in both directions.
  for (uint8_t type : {uint8_t{14}, uint8_t{15}, uint8_t{18}}) {
    uint8_t field[16] = {};
    uint8_t dest[64];
    bool isNull;
    try {
      FieldToGeneric(field, Col("X: ", type, 7, 5), 3, dest, sizeof dest, isNull, kKindNative);
      ADD_FAILURE() << int(type);
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ("Unknown data type in TVdbRelation.TranslateField", e.what());
    }
    EXPECT_THROW(GenericToField(dest, false, kKindNative, field, Col("X: ", type, 7, 5), 3),
                 EAssertionFailed);
  }
  // A destination too small for the value is refused before anything is written.
  uint8_t field[8] = {1, 2, 3, 4};
  int16_t small = 0;
  bool isNull;
  EXPECT_THROW(
      FieldToGeneric(field, Col("G: ", kColLongInt, 3, 5), 3, &small, 2, isNull, kKindInteger),
      EAssertionFailed);
  EXPECT_EQ(0, small);
}

// A value stored into a field leaves the same bytes whatever the field held
// before (a string is its length, its characters and zeros to the column's
// end; a number its encoding), sets the null byte of a nullable column, and
// writes nothing past the field.
TEST(GenericToFieldTest, FieldBytesDoNotDependOnWhatTheFieldHeld) {
  const std::string longText(300, 'q');
  const double amount = 12.5;
  const int32_t number = 0x01020304;
  struct Case {
    TColumnDefinition def;
    uint16_t kind;
    const void* value;
    bool isNull;
    int16_t level;
  };
  const Case cases[] = {
      {Col("S: ", kColString, 1, 1), kKindText, "", false, 3},
      {Col("S: ", kColString, 1, 1), kKindText, "xy", false, 3},
      {Col("S: ", kColString, 10, 10), kKindText, "abc", false, 3},
      {Col("S: ", kColString, 10, 10), kKindText, "abc", false, 1},
      {Col("S: ", kColString, 10, 10), kKindShortString, "\x03" "abcdef", false, 2},
      {Col("S: ", kColString, 10, 10, kFlagByType), kKindText, "abc", false, 3},
      {Col("S: ", kColString, 10, 10, kFlagByType), kKindText, "abc", true, 3},
      {Col("S: ", kColString, 255, 255), kKindText, longText.c_str(), false, 3},
      {Col("S: ", kColString, 255, 255), kKindText, "", false, 3},
      {Col("F: ", kColFloat, 7, 0xF2), kKindDouble, &amount, false, 3},
      {Col("F: ", kColFloat, 5, 0xF2), kKindDouble, &amount, false, 1},
      {Col("F: ", kColFloat, 8, 0xF2, kFlagByType), kKindDouble, &amount, true, 3},
      {Col("L: ", kColLongInt, 3, 5), kKindInteger, &number, false, 3},
      {Col("L: ", kColLongInt, 4, 5, kFlagByType), kKindText, "-17", false, 3},
      {Col("I: ", kColSmallInt, 2, 5, kFlagByType), kKindInteger, &number, true, 3},
      {Col("B: ", kColByte, 0, 3), kKindText, "200", false, 3},
      {Col("C: ", kColChar, 0, 1), kKindText, "z", false, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.def.DataType) + "/" + std::to_string(k.def.Size) + "/" +
                 std::to_string(k.kind) + "/" + std::to_string(k.level) +
                 (k.isNull ? " null" : ""));
    // A column takes Size + 1 bytes. A non-nullable string uses them as a length byte plus Size
    // characters; a nullable column puts its null byte in the last one. For example, a Size-10
    // string is 11 bytes, and a nullable Size-2 small integer is 2 value bytes plus its null byte.
    const size_t span = static_cast<size_t>(k.def.Size) + 1;
    // Eight guard bytes follow the field in both buffers. The 0xA5 buffer shows that stale bytes
    // are overwritten, and the guards show that nothing is written past the field.
    std::vector<uint8_t> zeros(span + 8, 0), dirty(span + 8, 0xA5);
    const bool okZeros = GenericToField(k.value, k.isNull, k.kind, zeros.data(), k.def, k.level);
    const bool okDirty = GenericToField(k.value, k.isNull, k.kind, dirty.data(), k.def, k.level);
    EXPECT_EQ(okZeros, okDirty);
    EXPECT_TRUE(okZeros);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.begin() + static_cast<ptrdiff_t>(span),
                           dirty.begin()));
    for (size_t i = span; i < span + 8; ++i) {
      EXPECT_EQ(0, zeros[i]) << i;
      EXPECT_EQ(0xA5, dirty[i]) << i;
    }
    const bool nullable = HasUndefFlag(k.def);
    const size_t valueLen = nullable ? span - 1 : span;
    if (nullable) {
      EXPECT_EQ(k.isNull ? 0 : 1, zeros[valueLen]);
    }
    if (nullable && k.isNull) {
      EXPECT_TRUE(std::all_of(zeros.begin(), zeros.begin() + static_cast<ptrdiff_t>(valueLen),
                              [](uint8_t b) { return b == 0; }));
    }
    // The expected image is the length, then the characters, then zeros. For "abc" in Size 10 that
    // is 3,'a','b','c' followed by zeros; for 300 'q' in Size 255 the length byte is 255.
    if (k.def.DataType == kColString && !(nullable && k.isNull)) {
      std::string text = k.kind == kKindShortString
                             ? std::string(static_cast<const char*>(k.value) + 1,
                                           static_cast<const uint8_t*>(k.value)[0])
                             : std::string(static_cast<const char*>(k.value));
      text = text.substr(0, k.def.Size);
      std::vector<uint8_t> image(valueLen, 0);
      image[0] = static_cast<uint8_t>(text.size());
      std::memcpy(image.data() + 1, text.data(), std::min(text.size(), valueLen - 1));
      EXPECT_TRUE(std::equal(image.begin(), image.end(), zeros.begin()));
    }
  }
}

TEST(GenericToFieldTest, StoresByKind) {
  // Time from a date-time number.
  uint8_t time[2] = {};
  double half = 0.5;
  // 0.5 day is stored as 720 minutes.
  EXPECT_TRUE(GenericToField(&half, false, kKindDouble, time, Col("Z: ", kColTime, 1, 5), 3));
  EXPECT_EQ(720, time[0] | (time[1] << 8));

  // A 30-character string into a column of 20.
  std::vector<uint8_t> str(21, 0);
  const std::string thirty(30, 'x');
  // The text is cut to the column's 20 characters, so the length byte is 20.
  EXPECT_TRUE(GenericToField(thirty.c_str(), false, kKindText, str.data(),
                             Col("S: ", kColString, 20, 20), 3));
  EXPECT_EQ(20, str[0]);

  // Integer texts: a bad one keeps the old value and reports false.
  uint8_t num[3] = {0x34, 0x12, 1};
  const TColumnDefinition nullable = Col("I: ", kColSmallInt, 2, 5, kFlagByType);
  // "12x" is refused with false, and the old 0x1234 stays.
  EXPECT_FALSE(GenericToField("12x", false, kKindText, num, nullable, 3));
  EXPECT_EQ(0x34, num[0]);
  EXPECT_EQ(0x12, num[1]);
  // With isNull true the text is ignored: the value bytes are zeroed, the null byte becomes 0, and
  // the call returns true.
  EXPECT_TRUE(GenericToField(" -3", true, kKindText, num, nullable, 3));
  EXPECT_EQ(0, num[0]);  // a null field keeps no value bytes
  EXPECT_EQ(0, num[1]);
  EXPECT_EQ(0, num[2]);  // null
  // A number the column cannot hold is refused and the field kept.
  int32_t big = 0x12345;
  // 0x12345 (74565) does not fit in the 2-byte column, so the call returns false and the bytes
  // stay zero.
  EXPECT_FALSE(GenericToField(&big, false, kKindInteger, num, nullable, 3));
  EXPECT_EQ(0, num[0]);
  EXPECT_EQ(0, num[1]);
  EXPECT_EQ(0, num[2]);
  int32_t fits = 0x2345;
  // 0x2345 fits and is stored little-endian, with the null byte set to 1.
  EXPECT_TRUE(GenericToField(&fits, false, kKindInteger, num, nullable, 3));
  EXPECT_EQ(0x45, num[0]);
  EXPECT_EQ(0x23, num[1]);
  EXPECT_EQ(1, num[2]);

  // A float text that does not parse stores what the parser gave: 0.
  uint8_t flt[8];
  double one = 1.0;
  std::memcpy(flt, &one, 8);
  // An unparsable float text still overwrites the field with 0.0, even though the call returns
  // false.
  EXPECT_FALSE(GenericToField("abc", false, kKindText, flt, Col("F: ", kColFloat, 7, 0xF2), 3));
  double got;
  std::memcpy(&got, flt, 8);
  EXPECT_EQ(0.0, got);
  // Blanks around the number are accepted.
  EXPECT_TRUE(GenericToField(" 2.75 ", false, kKindText, flt, Col("F: ", kColFloat, 7, 0xF2), 3));
  std::memcpy(&got, flt, 8);
  EXPECT_EQ(2.75, got);

  // Booleans from text, dates from a date-time number.
  uint8_t b = 7;
  // "true" is matched regardless of case and gives 1; "yes" gives 0.
  GenericToField("tRUE", false, kKindText, &b, Col("J: ", kColBoolean, 0, 1), 3);
  EXPECT_EQ(1, b);
  GenericToField("yes", false, kKindText, &b, Col("J: ", kColBoolean, 0, 1), 3);
  EXPECT_EQ(0, b);
  uint8_t date[4];
  double dt = 2.75;  // 1 January 1900, 18:00
  // Only the whole-day part of 2.75 counts: day 2 is 1 January 1900, and the 0.75 of a day is
  // dropped.
  GenericToField(&dt, false, kKindDouble, date, Col("D: ", kColDate, 3, 10), 3);
  int32_t packed;
  std::memcpy(&packed, date, 4);
  EXPECT_EQ((1900 << 9) | (1 << 5) | 1, packed);
  // A null date is stored as the packed value 0.
  GenericToField(&dt, true, kKindDouble, date, Col("D: ", kColDate, 3, 10), 3);
  std::memcpy(&packed, date, 4);
  EXPECT_EQ(0, packed);

  // Level 1: strings to code page 850, floats to the 6-byte real.
  uint8_t oem[5] = {};
  // The level-1 write converts the text to code page 850 and stores length 2.
  GenericToField("\xF6\xFC", false, kKindText, oem, Col("S: ", kColString, 4, 4), 1);
  EXPECT_EQ(2, oem[0]);
  EXPECT_EQ(0x94, oem[1]);
  EXPECT_EQ(0x81, oem[2]);
  uint8_t real[6];
  double x = 1.5;
  GenericToField(&x, false, kKindNative, real, Col("F: ", kColFloat, 5, 0xF2), 1);
  const uint8_t expected[6] = {0x81, 0, 0, 0, 0, 0x40};
  EXPECT_EQ(0, std::memcmp(expected, real, 6));

  // Kinds without a form.
  uint8_t any[8] = {};
  // A double into a string, and text into a link or memo, have no conversion and raise.
  EXPECT_THROW(GenericToField(&x, false, kKindDouble, any, Col("S: ", kColString, 4, 4), 3),
               EAssertionFailed);
  EXPECT_THROW(GenericToField("1", false, kKindText, any, Col("L: ", kColLink, 3, 5), 3),
               EAssertionFailed);
  EXPECT_THROW(GenericToField("1", false, kKindText, any, Col("M: ", kColMemo, 3, 5), 3),
               EAssertionFailed);
}

TEST_F(RelationTest, FieldsByFieldNumber) {
  // The hidden char column shifts field numbers: field 2 is Farbe (column 3) and field 3 is Menge
  // (column 4).
  FNr t = AddTable({
      Col("Name: ", kColString, 10, 10),
      Col("X: ", kColChar, 0, 0),
      Col("Farbe: ", kColEnum, 1, 0xF2, kFlagByType),
      Col("Menge: ", kColLongInt, 4, 5, kFlagByType),
  });
  DF[t]->EnumList = {SelRec{3, {"rot", "hell blau"}}};
  TVdbRelation& rel = *DF[t];

  // A null record pointer selects the descriptor's own RecordBuffer.
  EXPECT_TRUE(rel.SetRecordField(nullptr, 1, kKindText, "Meier", false));
  EXPECT_TRUE(rel.SetRecordField(nullptr, 2, kKindText, "hell_blau", false));
  int32_t n = 42;
  EXPECT_TRUE(rel.SetRecordField(nullptr, 3, kKindInteger, &n, false));
  EXPECT_EQ(5, rel.RecordBuffer[0]);
  // Name takes 11 bytes (0..10) and the hidden column none, so Farbe's value 2 is at offset 11.
  EXPECT_EQ(2, rel.RecordBuffer[11]);

  char text[32];
  int32_t present = -1;
  // present comes back as 1 when the field holds a value and 0 when it is null.
  EXPECT_TRUE(rel.GetRecordField(nullptr, 2, kKindText, text, sizeof text, present));
  EXPECT_STREQ("hell_blau", text);
  EXPECT_EQ(1, present);
  EXPECT_TRUE(rel.GetRecordField(nullptr, 1, kKindShortString, text, sizeof text, present));
  EXPECT_EQ("Meier", std::string(text + 1, static_cast<uint8_t>(text[0])));
  int32_t got = 0;
  EXPECT_TRUE(rel.GetRecordField(nullptr, 3, kKindInteger, &got, 4, present));
  EXPECT_EQ(42, got);
  EXPECT_EQ(1, present);
  EXPECT_TRUE(rel.SetRecordField(nullptr, 3, kKindInteger, &n, true));
  rel.GetRecordField(nullptr, 3, kKindInteger, &got, 4, present);
  EXPECT_EQ(0, present);

  // Another record than the buffer.
  std::vector<uint8_t> other(rel.RecordSize, 0);
  // Writing into another record leaves RecordBuffer, which still holds 2, untouched.
  EXPECT_TRUE(rel.SetRecordField(other.data(), 2, kKindShortString, "\x03rot", false));
  EXPECT_EQ(1, other[11]);
  EXPECT_EQ(2, rel.RecordBuffer[11]);
  // An unknown enumeration name stores 0 and still returns true.
  EXPECT_TRUE(rel.SetRecordField(other.data(), 2, kKindText, "gelb", false));
  EXPECT_EQ(0, other[11]);  // no such value
}

// Every column type written by every value kind: a kind the type has no
// form for raises; any other write leaves a nullable column's null byte at 1
// (the field holds a value), or at 0 when the caller says the value is null,
// and the value reads back.
TEST_F(RelationTest, EveryWriteSetsTheNullByte) {
  // Every column is visible, so field numbers equal column numbers and the Field enum below
  // follows column order.
  FNr t = AddTable({
      Col("C: ", kColChar, 0, 1),
      Col("S: ", kColString, 10, 10),
      Col("I: ", kColSmallInt, 2, 6, kFlagByType),
      Col("F: ", kColFloat, 8, 0xF2, kFlagByType),
      Col("B: ", kColByte, 1, 3, kFlagByType),
      Col("J: ", kColBoolean, 1, 4, kFlagByType),
      Col("D: ", kColDate, 4, 10, kFlagByType),
      Col("M: ", kColMemo, 3, 4),
      Col("A: ", kColEnum, 1, 0xF2, kFlagByType),
      Col("N: ", kColAutoInc, 3, 10),
      Col("L: ", kColLink, 3, 1),
      Col("P: ", kColBlob, 3, 4),
      Col("Z: ", kColTime, 2, 5, kFlagByType),
      Col("G: ", kColLongInt, 4, 10, kFlagByType),
      Col("T: ", kColDateTime, 8, 10, kFlagByType),
  });
  TVdbRelation& rel = *DF[t];
  rel.EnumList = {SelRec{9, {"rot", "hell blau"}}};
  enum Field : int32_t { C = 1, S, I, F, B, J, D, M, A, N, L, P, Z, G, T };

  // 2024*512 + 3*32 + 15 = 1036399.
  const int32_t packedDate = (2024 << 9) | (3 << 5) | 15;  // 15 March 2024
  const double dateTime = EncodeDate(2024, 3, 15) + 0.5;  // its noon
  struct Native {
    uint8_t bytes[16] = {};
    Native(const void* p, size_t n) { std::memcpy(bytes, p, n); }
  };
  auto raw = [](auto v) { return Native(&v, sizeof v); };
  // A time stamp is the packed date followed by milliseconds since midnight: 12*3600*1000 =
  // 43,200,000 for noon.
  const int32_t stamp[2] = {packedDate, 12 * 3600 * 1000};
  const int32_t int7 = 7;
  const double dbl = 2.5;  // RROUND: 2 in an integer column
  const char* const kStamp = "15.03.2024_12:00:00.000";

  struct Case {
    Field field;
    uint16_t kind;
    const void* value;
    const char* text;  // read back as text; nullptr: the write raises
  };
  const Native nChar = raw('x'), nStr = Native("\x03" "abc", 4), nSmall = raw(int16_t{-3}),
               nFloat = raw(1.25), nByte = raw(uint8_t{9}), nBool = raw(uint8_t{1}),
               nDate = raw(packedDate), nMemo = raw(int32_t{0}), nEnum = raw(uint8_t{2}),
               nId = raw(int32_t{5}), nLink = raw(int32_t{6}), nBlob = raw(int32_t{0}),
               nTime = raw(int16_t{90}), nLong = raw(int32_t{123456}), nStamp(stamp, 8);
  // Each column is written with each kind. Integer 7 reads as "True" in a Boolean, "00:07" in a
  // time and "" in the two-entry enumeration. A float reads back with 15 decimals as a short
  // string.
  const std::vector<Case> cases = {
      {C, kKindNative, nChar.bytes, "x"},      {C, kKindInteger, &int7, nullptr},
      {C, kKindDouble, &dbl, nullptr},         {C, kKindText, "yz", "y"},
      {C, kKindShortString, "\x01q", "q"},
      {S, kKindNative, nStr.bytes, "abc"},     {S, kKindInteger, &int7, nullptr},
      {S, kKindDouble, &dbl, nullptr},         {S, kKindText, "Meier", "Meier"},
      {S, kKindShortString, "\x02zz", "zz"},
      {I, kKindNative, nSmall.bytes, "-3"},    {I, kKindInteger, &int7, "7"},
      {I, kKindDouble, &dbl, nullptr},         {I, kKindText, "12", "12"},
      {I, kKindShortString, "\x02" "13", "13"},
      {F, kKindNative, nFloat.bytes, "1.250000000000000"}, {F, kKindInteger, &int7, "7.000000000000000"},
      {F, kKindDouble, &dbl, "2.500000000000000"},         {F, kKindText, "1.5", "1.500000000000000"},
      {F, kKindShortString, "\x03" "0.5", "0.500000000000000"},
      {B, kKindNative, nByte.bytes, "9"},      {B, kKindInteger, &int7, "7"},
      {B, kKindDouble, &dbl, "2"},             {B, kKindText, "11", "11"},
      {B, kKindShortString, "\x02" "12", "12"},
      {J, kKindNative, nBool.bytes, "True"},   {J, kKindInteger, &int7, "True"},
      {J, kKindDouble, &dbl, nullptr},         {J, kKindText, "true", "True"},
      {J, kKindShortString, "\x05" "False", "False"},
      {D, kKindNative, nDate.bytes, "15.03.2024"},  {D, kKindInteger, &int7, nullptr},
      {D, kKindDouble, &dateTime, "15.03.2024"},    {D, kKindText, "15.03.2024", "15.03.2024"},
      {D, kKindShortString, "\x0A" "15.03.2024", "15.03.2024"},
      {M, kKindNative, nMemo.bytes, ""},       {M, kKindInteger, &int7, nullptr},
      {M, kKindDouble, &dbl, nullptr},         {M, kKindText, "x", nullptr},
      {M, kKindShortString, "\x01x", nullptr},
      {A, kKindNative, nEnum.bytes, "hell_blau"}, {A, kKindInteger, &int7, ""},
      {A, kKindDouble, &dbl, nullptr},         {A, kKindText, "rot", "rot"},
      {A, kKindShortString, "\x09hell_blau", "hell_blau"},
      {N, kKindNative, nId.bytes, "5"},    {N, kKindInteger, &int7, "7"},
      {N, kKindDouble, &dbl, "2"},         {N, kKindText, "4", nullptr},
      {N, kKindShortString, "\x01" "4", nullptr},
      {L, kKindNative, nLink.bytes, "6"},  {L, kKindInteger, &int7, "7"},
      {L, kKindDouble, &dbl, nullptr},         {L, kKindText, "4", nullptr},
      {L, kKindShortString, "\x01" "4", nullptr},
      {P, kKindNative, nBlob.bytes, "(Memo)"}, {P, kKindInteger, &int7, nullptr},
      {P, kKindDouble, &dbl, nullptr},         {P, kKindText, "x", nullptr},
      {P, kKindShortString, "\x01x", nullptr},
      {Z, kKindNative, nTime.bytes, "01:30"},  {Z, kKindInteger, &int7, "00:07"},
      {Z, kKindDouble, &dateTime, "12:00"},    {Z, kKindText, "10:30", "10:30"},
      {Z, kKindShortString, "\x05" "10:30", "10:30"},
      {G, kKindNative, nLong.bytes, "123456"}, {G, kKindInteger, &int7, "7"},
      {G, kKindDouble, &dbl, "2"},             {G, kKindText, "-8", "-8"},
      {G, kKindShortString, "\x02" "99", "99"},
      {T, kKindNative, nStamp.bytes, kStamp}, {T, kKindInteger, &int7, nullptr},
      {T, kKindDouble, &dateTime, kStamp},    {T, kKindText, "15.03.2024 12:00", kStamp},
      {T, kKindShortString, "\x10" "15.03.2024 12:00", kStamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << ", kind " << c.kind);
    // Zeroing the buffer first means a null byte of 1 can only have come from the write.
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    TColumnDefinition def;
    rel.GetColumnDefinition(c.field, def);
    uint8_t* field = rel.RecordBuffer + rel.GetFieldPos(c.field);
    if (c.text == nullptr) {
      EXPECT_THROW(rel.SetRecordField(nullptr, c.field, c.kind, c.value, false), EAssertionFailed);
      continue;
    }
    EXPECT_TRUE(rel.SetRecordField(nullptr, c.field, c.kind, c.value, false));
    if (HasUndefFlag(def)) {
      EXPECT_EQ(1, field[def.Size]);
    }
    // Read back as a short string; a link column has only its number.
    char text[64];
    int32_t present = -1;
    if (def.DataType == kColLink) {
      int32_t id = 0;
      // Reading a link under kKindInteger gives its number, which is compared as a decimal string.
      EXPECT_TRUE(rel.GetRecordField(nullptr, c.field, kKindInteger, &id, sizeof id, present));
      EXPECT_EQ(c.text, std::to_string(id));
    } else {
      EXPECT_TRUE(rel.GetRecordField(nullptr, c.field, kKindShortString, text, sizeof text, present));
      EXPECT_EQ(c.text, std::string(text + 1, static_cast<uint8_t>(text[0])));
    }
    if (!HasUndefFlag(def)) continue;
    EXPECT_EQ(1, present);
    // Writing the same value with isNull true must clear the null byte and make the read report
    // absent.
    EXPECT_TRUE(rel.SetRecordField(nullptr, c.field, c.kind, c.value, true));
    EXPECT_EQ(0, field[def.Size]);
    double number = 0;
    rel.GetRecordField(nullptr, c.field, kKindNative, &number, sizeof number, present);
    EXPECT_EQ(0, present);
  }
}

TEST_F(RelationTest, OpenTablesByFileName) {
  FNr a = AddTable({Col("A: ", kColByte, 0, 3)});
  FNr b = AddTable({Col("B: ", kColByte, 0, 3)});
  FNr c = AddTable({Col("C: ", kColByte, 0, 3)});
  DF[a]->FileName = "ARTIKEL.REL";
  DF[b]->FileName = "KUNDEN.DAT";
  DF[c]->FileName = "kunden.rel";
  struct Case {
    const char* name;
    FNr expected;
  };
  // FileNumber ignores the directory, trailing blanks and case. Without an extension the data file
  // (.DAT) is matched first; a given extension must match exactly, so "ARTIKEL.dat" does not find
  // ARTIKEL.REL.
  const Case cases[] = {
      {"kunden", b},      {"/daten/alt/Kunden.DAT  ", b},
      {"kunden.rel", c},  {"kunden.ind", 0},
      {"artikel", a},     {"ARTIKEL.dat", 0},
      {"lieferanten", 0}, {"", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(k.expected, FileNumber(k.name)) << k.name;

  // Without a data file of that name the relation table is found.
  DF[b]->FileName = "KUNDEN2.DAT";
  EXPECT_EQ(c, FileNumber("kunden"));
  // Equal names in different directories: the lowest number wins.
  DF[a]->FileName = "KUNDEN.REL";
  EXPECT_EQ(a, FileNumber("/anderswo/kunden"));
  // Only tables up to FilesOffen count.
  EXPECT_EQ(b, FileNumber("kunden2"));
  // FilesOffen bounds the slots searched; at 1, b is out of reach. It is set back to 3 afterwards.
  FilesOffen = 1;
  EXPECT_EQ(0, FileNumber("kunden2"));
  FilesOffen = 3;

  // A name equal to the looked-up one only in the collation (an accented
  // letter in the other case) is found, and ahead of a higher-numbered
  // table whose name differs from it in the case of plain letters alone.
  DF[a]->FileName = "M\xFCLLER.DAT";
  DF[b]->FileName = "KUNDEN.DAT";
  DF[c]->FileName = "m\xDCller.dat";
  // a matches only when the collation is used, yet it wins over c. Once a is renamed, c is found.
  EXPECT_EQ(a, FileNumber("m\xFCller"));
  DF[a]->FileName = "ARTIKEL.REL";
  EXPECT_EQ(c, FileNumber("m\xFCller"));
}

TEST_F(RelationTest, IndexesByName) {
  FNr t = AddTable({Col("Nr: ", kColAutoInc, 3, 5)});
  TVdbRelation& rel = *DF[t];
  std::vector<std::unique_ptr<IndexDescriptor>> owned;
  // The vector owns the index descriptors; rel.Indexes holds only raw pointers to them.
  auto add = [&](int no, const std::string& name) {
    owned.push_back(std::make_unique<IndexDescriptor>());
    owned.back()->FileName = name;
    rel.Indexes[no] = owned.back().get();
  };
  add(0, "KUNDEN.INR");
  add(1, "KUNDEN.ID");
  add(3, "NAME.IND");
  rel.LastIndex = 3;
  rel.HasAutoInc = true;
  // GetIndexNo compares the whole file name, extension included, regardless of case. Slot 2 is
  // empty and is skipped.
  EXPECT_EQ(3, rel.GetIndexNo("name.ind"));
  EXPECT_EQ(1, rel.GetIndexNo("Kunden.Id"));
  EXPECT_EQ(-1, rel.GetIndexNo("KUNDEN.INR"));  // the search starts at 1 here
  EXPECT_EQ(-1, rel.GetIndexNo("NAME"));
  rel.HasAutoInc = false;
  // Without an auto-increment column, the search includes slot 0.
  EXPECT_EQ(0, rel.GetIndexNo("kunden.inr"));
  rel.LastIndex = 2;
  // LastIndex is the highest slot searched, so NAME.IND in slot 3 is out of reach.
  EXPECT_EQ(-1, rel.GetIndexNo("NAME.IND"));

  // The field specification of a record id tells a unique indication index.
  TFieldSpec spec{};
  rel.GetFieldSpec(1, spec);
  EXPECT_EQ(0, spec.ColumnFlags & kFlagByType);
  // Once index 1 is open and unique, the field spec of the record-id column carries kFlagByType
  // and Size 1.
  rel.Indexes[1]->Open = true;
  rel.Indexes[1]->Unique = true;
  rel.GetFieldSpec(1, spec);
  EXPECT_EQ(kFlagByType, spec.ColumnFlags & kFlagByType);
  EXPECT_EQ(1, spec.Size);
  // Clears the slots before the vector frees the descriptors, so when TearDown deletes rel it
  // holds no pointers to them.
  rel.Indexes.fill(nullptr);
}

// ---------------------------------------------------------------------------
// Marks of a table.

TEST_F(RelationTest, MarkWalks) {
  FNr t = AddTable({Col("A: ", kColByte, 0, 3)});
  // markiere returns 0 for each new mark. Record 0 is refused with 19.
  for (int32_t r : {5, 3, 9}) EXPECT_EQ(0, markiere(t, r));
  EXPECT_EQ(19, markiere(t, 0));
  EXPECT_EQ(3, AnzMarkiert(t));
  // MarkNr gives the position in the order of marking: 9 was marked third.
  EXPECT_EQ(3, MarkNr(t, 9));
  EXPECT_EQ(0, MarkNr(t, 4));
  EXPECT_TRUE(IsMark(t, 3));
  EXPECT_FALSE(IsMark(t, 4));

  std::vector<int32_t> walk;
  // nextmark continues from CurrentRecord, so the loop stores each result there. The walk follows
  // the order of marking and ends with DatError 1.
  for (int32_t r = firstmark(t); DatError == 0; r = nextmark(t)) {
    walk.push_back(r);
    DF[t]->CurrentRecord = r;
  }
  EXPECT_EQ((std::vector<int32_t>{5, 3, 9}), walk);
  EXPECT_EQ(1, DatError);

  walk.clear();
  for (int32_t r = lastmark(t); DatError == 0; r = prevmark(t)) {
    walk.push_back(r);
    DF[t]->CurrentRecord = r;
  }
  EXPECT_EQ((std::vector<int32_t>{9, 3, 5}), walk);

  // From an unmarked current record, nextmark gives 0 and sets DatError to 1.
  DF[t]->CurrentRecord = 4;  // not marked
  EXPECT_FALSE(TableTestMark(t));
  EXPECT_EQ(0, nextmark(t));
  EXPECT_EQ(1, DatError);
  DF[t]->CurrentRecord = 3;
  EXPECT_TRUE(TableTestMark(t));

  // After 9 is removed, 11 is appended, so it is the last mark and the one that follows 3.
  loeschmark(t, 9);  // the last one
  EXPECT_EQ(0, markiere(t, 11));
  EXPECT_EQ(11, lastmark(t));
  DF[t]->CurrentRecord = 3;
  EXPECT_EQ(11, nextmark(t));

  // A replaced mark keeps its place: the list 5,3,11 becomes 50,3,11. Replacing an absent record
  // changes nothing, and the count stays 3.
  TableReplaceMark(t, 5, 50);
  EXPECT_EQ(50, firstmark(t));
  TableReplaceMark(t, 99, 1);  // absent: nothing
  EXPECT_EQ(3, AnzMarkiert(t));

  // killmark empties the list; firstmark then gives 0 with DatError 1.
  killmark(t);
  EXPECT_EQ(0, AnzMarkiert(t));
  EXPECT_EQ(0, firstmark(t));
  EXPECT_EQ(1, DatError);
}

TEST_F(RelationTest, MarkListPruningAndEmptying) {
  FNr t = AddTable({Col("A: ", kColByte, 0, 3)});
  for (int32_t r : {7, 5, 2, 6}) markiere(t, r);
  // CheckMarkList drops every mark above 4, so of 7, 5, 2 and 6 only 2 is left.
  CheckMarkList(t, 4);
  EXPECT_EQ(1, AnzMarkiert(t));
  EXPECT_EQ(2, firstmark(t));
  EXPECT_EQ(2, lastmark(t));

  nomark(t);
  EXPECT_EQ(0, AnzMarkiert(t));
  markiere(t, 1);
  // nomark on a slot with no table, and on 0, leaves the marks of t as they are.
  nomark(static_cast<FNr>(t + 1));  // not open: ignored
  nomark(0);
  EXPECT_EQ(1, AnzMarkiert(t));
  // InitMarkList also empties the list.
  InitMarkList(t);
  EXPECT_EQ(0, AnzMarkiert(t));
}

}  // namespace
}  // namespace vdb
