/*
 * Tests the link layer. ChangeFile walks link columns, back links and relation tables from the
 * primary table, and gives each reached table a parent, a search index and a key, and a bit in
 * AktivFiles. Linked records are then read together with the primary record. Static links come
 * from "$A[cols]=$B[cols]" texts and are applied before the walk. Relation texts add removable
 * links, shown tables and virtual tables, which ClearFiles(true) removes again. The LinkLayerTest
 * fixture builds the tables in BuildAll and installs ColumnListChecker, whose last input
 * lastDescription lets tests see what each link side passed on.
 */
#include "engine/storage/LinkFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/MakeIV.h"
#include "engine/language/VdbUtils.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbRelation.h"
#include "tests/engine/storage/LinkFixture.h"

namespace vdb {
namespace {

using test::Def1;
using test::LinkCol;

// A stand-in for the language's index-description checker: a list of column
// labels separated by "," (a "Table." prefix is dropped), each giving the
// part (column, Size + 1, type). "Bad" is refused.
std::string lastDescription;
FNr lastTable = 0;
// ColumnListChecker drops everything up to the first '.', splits the rest at ',', and trims the
// blanks around each name. It writes part N of def as (column, Size + 1, type). It refuses an
// unknown name, the name "Bad", or a tenth part. "Town.Name" thus yields one part for Name, which
// later tests expect as Def1(kName, 21, kColString).
bool ColumnListChecker(FNr fileNo, const std::string& spec, uint8_t* def) {
  lastDescription = spec;
  lastTable = fileNo;
  std::string s = spec;
  const size_t dot = s.find('.');
  if (dot != std::string::npos) s.erase(0, dot + 1);
  int part = 1;
  size_t pos = 0;
  // The loop uses "<=" so the piece after the last comma is handled too. For "Name, Id", the first
  // comma at 4 gives "Name". Then pos 5 gives " Id", which is trimmed to "Id", and pos 9 ends the
  // loop.
  while (pos <= s.size()) {
    size_t comma = s.find(',', pos);
    if (comma == std::string::npos) comma = s.size();
    std::string name = s.substr(pos, comma - pos);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Mapping "Bad" to 0 makes it fail like an unknown column, which gives the tests a refused
    // description on any table.
    const uint16_t c = name == "Bad" ? 0 : RecNr(fileNo, name);
    if (c == 0 || part > 9) return false;
    const TColumnDefinition& cd = DF[fileNo]->Columns[c - 1];
    SetPart(def, part++, static_cast<int16_t>(c), static_cast<uint16_t>(cd.Size + 1), cd.DataType);
    pos = comma + 1;
  }
  return true;
}

class LinkFileTest : public test::LinkLayerTest {
 protected:
  LinkFileTest() : LinkLayerTest(ColumnListChecker) {}
  // ClearFiles(false) runs before the base fixture closes the tables, so each test's relation
  // state is cleared while its tables are still open.
  void BeforeTablesClose() override { ClearFiles(false); }

  // Builds the tables and the virtual table Other over Land (table 6), which
  // hangs on Tag through a static link.
  void MakeOtherOverLand() {
    // FileNo must be Land before the relation text is read, so that Other is built over Land as
    // table 6. The ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    BuildAll();
    FileNo = land;
    MarkVirtualFiles();
    std::string text = "Other = Land, $Other[Name]=$Tag[Name]";
    InitRelation(text, true);
    ASSERT_EQ(LinkError, 0) << LastErrorMsg;
  }

  struct Expect {
    FNr table;
    FNr parent;
    uint8_t searchIndex;
    IndexDefinition key;
  };
  // AktivFiles must be exactly the primary plus the listed tables. Each listed table must have the
  // given parent, search index and key, and must be set to index access on that search index. The
  // primary has no parent.
  void ExpectGraph(FNr primary, const std::vector<Expect>& reachedTables) {
    TableSet expected = 0;
    Include(expected, static_cast<int8_t>(primary));
    for (const Expect& e : reachedTables) {
      SCOPED_TRACE("table " + std::to_string(e.table));
      Include(expected, static_cast<int8_t>(e.table));
      const TVdbRelation& r = *DF[e.table];
      EXPECT_EQ(r.LinkParent, e.parent);
      EXPECT_EQ(r.LinkSearchIndex, e.searchIndex);
      EXPECT_EQ(r.LinkKey, e.key);
      EXPECT_EQ(r.AccessMode, IndexZgr);
      EXPECT_EQ(r.CurrentIndex, e.searchIndex);
    }
    EXPECT_EQ(AktivFiles, expected);
    EXPECT_EQ(DF[primary]->LinkParent, 0);
  }
  // Set builds a TableSet with one bit per table number.
  static TableSet Set(std::initializer_list<FNr> tables) {
    TableSet s = 0;
    for (FNr t : tables) Include(s, static_cast<int8_t>(t));
    return s;
  }
};

// ---------------------------------------------------------------------------
// The graph.

TEST_F(LinkFileTest, FromCustomerThroughLinkAndRelationColumns) {
  // From Cust, the link columns reach Town and, through Town, Land, both on search index 0. The
  // relation table is reached on index 1 by Id, and Tag hangs on column 2 of the relation table.
  // LegalFiles is the same five tables.
  BuildAll();
  ChangeFile(cust);
  EXPECT_EQ(LinkError, 0);
  EXPECT_EQ(FileNo, cust);
  ExpectGraph(cust, {
                        {town, cust, 0, Def1(kCity, 4, kColLink)},
                        {land, town, 0, Def1(kCountry, 4, kColLink)},
                        {rel, cust, 1, Def1(kId, 4, kColLink)},
                        {tag, rel, 0, Def1(2, 4, kColLink)},
                    });
  EXPECT_EQ(LegalFiles, Set({cust, town, land, tag, rel}));
}

// Back links use search index 2 on the linking table.
TEST_F(LinkFileTest, FromLandThroughBackLinks) {
  BuildAll();
  ChangeFile(land);
  // Town links to the primary table (first pass); Cust links to the reached
  // Town (second pass) and brings its relation table and Tag.
  ExpectGraph(land, {
                        {town, land, 2, Def1(kId, 4, kColLink)},
                        {cust, town, 2, Def1(kId, 4, kColLink)},
                        {rel, cust, 1, Def1(kId, 4, kColLink)},
                        {tag, rel, 0, Def1(2, 4, kColLink)},
                    });
}

// With kFlagByType set on Town's Country column, the back link from Land is not walked, so Land
// stays alone and Town gets no parent.
TEST_F(LinkFileTest, BackLinkWithoutAutomaticIndexIsNotFollowed) {
  BuildAll();
  DF[town]->Columns[kCountry - 1].ColumnFlags |= kFlagByType;
  ChangeFile(land);
  EXPECT_EQ(AktivFiles, Set({land}));
  EXPECT_EQ(DF[town]->LinkParent, 0);
}

// Land is reached through Town's link column before the back links are walked, so it is not
// reached a second time.
TEST_F(LinkFileTest, LinkWalkedBeforeBackLinksReachesOnce) {
  BuildAll();
  // From Town: Land by its link column; Cust back through its link to Town.
  ChangeFile(town);
  ExpectGraph(town, {
                        {land, town, 0, Def1(kCountry, 4, kColLink)},
                        {cust, town, 2, Def1(kId, 4, kColLink)},
                        {rel, cust, 1, Def1(kId, 4, kColLink)},
                        {tag, rel, 0, Def1(2, 4, kColLink)},
                    });
}

// From the relation table, its own link columns 1 and 2 are walked first and reach Cust and Tag.
// Town and Land follow through Cust.
TEST_F(LinkFileTest, RelationTableAsPrimaryWalksLinksFirst) {
  BuildAll();
  ChangeFile(rel);
  ExpectGraph(rel, {
                       {cust, rel, 0, Def1(1, 4, kColLink)},
                       {tag, rel, 0, Def1(2, 4, kColLink)},
                       {town, cust, 0, Def1(kCity, 4, kColLink)},
                       {land, town, 0, Def1(kCountry, 4, kColLink)},
                   });
}

// The closed Town is passed over, and so is Land, which is reached only through Town. The relation
// table and Tag are still reached. With FileNo 0 no table is active.
TEST_F(LinkFileTest, ClosedOrMissingTargetsArePassedOver) {
  BuildAll();
  // Town closed after the links were resolved: Cust's City still names its
  // table number.
  SchliesseDatei(town);
  ChangeFile(cust);
  EXPECT_EQ(LinkError, 0);
  EXPECT_EQ(AktivFiles, Set({cust, rel, tag}));
  EXPECT_EQ(DF[land]->LinkParent, 0);
  // Nothing open as primary.
  FileNo = 0;
  CheckLinkFiles();
  EXPECT_EQ(AktivFiles, 0u);
}

// LiesSek reads the primary record and the linked tables in others; Missing names the tables with
// no matching record. Customer 3 has no town and no tag, so all four are missing. NextRec then
// steps to Anna's second relation record: Tag changes to "blue" while Town stays at Berlin.
TEST_F(LinkFileTest, LinkedRecordsAreReadWithThePrimaryRecord) {
  BuildAll();
  ChangeFile(cust);
  struct Case {
    int32_t cust;
    std::string town, land, tag;
    TableSet missing;
  } cases[] = {
      {1, "Berlin", "Germany", "red", 0},
      {2, "Lyon", "France", "blue", 0},
      {3, "", "", "", Set({town, land, rel, tag})},
  };
  const TableSet others = Set({town, land, rel, tag});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cust);
    DF[cust]->CurrentRecord = c.cust;
    ASSERT_EQ(LiesSek(cust, others, true), 0);
    EXPECT_EQ(GetString(cust), (std::vector<std::string>{"Anna", "Bob", "Carl"})[c.cust - 1]);
    EXPECT_EQ(GetString(town), c.town);
    EXPECT_EQ(GetString(land), c.land);
    EXPECT_EQ(GetString(tag), c.tag);
    EXPECT_EQ(Missing, c.missing);
  }
  // Anna has a second tag: the next combination.
  DF[cust]->CurrentRecord = 1;
  ASSERT_EQ(LiesSek(cust, others, true), 0);
  EXPECT_TRUE(NextRec(static_cast<uint16_t>(h_FNr(0))));
  EXPECT_EQ(GetString(tag), "blue");
  EXPECT_EQ(GetString(town), "Berlin");
  ClrRelRec();
}

// Following the back link finds the customer who lives in the town. Paris has none, so Cust comes
// back empty and is marked in Missing.
TEST_F(LinkFileTest, LinkedRecordsFromBackLinks) {
  BuildAll();
  ChangeFile(town);
  DF[town]->CurrentRecord = 3;  // Lyon: Bob lives there
  ASSERT_EQ(LiesSek(town, Set({cust, land}), true), 0);
  EXPECT_EQ(GetString(cust), "Bob");
  EXPECT_EQ(GetString(land), "France");
  DF[town]->CurrentRecord = 2;  // Paris: nobody
  ASSERT_EQ(LiesSek(town, Set({cust, land}), true), 0);
  EXPECT_EQ(GetString(cust), "");
  EXPECT_TRUE(InSet(Missing, static_cast<int8_t>(cust)));
  ClrRelRec();
}

// ---------------------------------------------------------------------------
// Static links.

TEST_F(LinkFileTest, SplitLinkParsesSides) {
  // Part 1 is the left side and part 2 the right side. The checker receives the bracket content,
  // or for the dot form the whole "Town.Name". A text without '=' gives 54, and a missing or
  // unknown table or a missing column list gives 58. A side the checker refuses gives 98, with the
  // table already set.
  BuildAll();
  struct Case {
    const char* spec;
    uint16_t part;
    bool ok;
    int16_t error;
    FNr table;
    const char* description;
  } cases[] = {
      {"$Cust[Name]=$Town.Name", 1, true, 0, 1, "Name"},
      {"$Cust[Name]=$Town.Name", 2, true, 0, 2, "Town.Name"},
      {"  $Cust[Name, Id]  =  $Town[Name] ", 1, true, 0, 1, "Name, Id"},
      {"  $Cust[Name, Id]  =  $Town[Name] ", 2, true, 0, 2, "Name"},
      {"$Cust[Name]", 1, false, 54, 0, ""},
      {"$[Name]=$Town.Name", 1, false, 58, 0, ""},
      {"$Nowhere[Name]=$Town.Name", 1, false, 58, 0, ""},
      {"$Cust=$Town.Name", 1, false, 58, 0, ""},
      {"$Cust[Bad]=$Town.Name", 1, false, 98, 1, "Bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " part " + std::to_string(c.part));
    // The description starts as "-" so a value left over from an earlier case cannot pass for the
    // current one.
    lastDescription = "-";
    FNr t = 0;
    IndexDefinition def{};
    EXPECT_EQ(SplitLink(c.part, c.spec, t, def.data()), c.ok);
    EXPECT_EQ(LinkError, c.error);
    if (c.table != 0) {
      EXPECT_EQ(t, c.table);
      EXPECT_EQ(lastDescription, c.description);
    }
  }
  // Without a checker every description is refused.
  CheckIVHook = RefuseIndexDescription;
  FNr t = 0;
  IndexDefinition def{};
  EXPECT_FALSE(SplitLink(1, "$Cust[Name]=$Town[Name]", t, def.data()));
  EXPECT_EQ(LinkError, 98);
}

// With test-only false, the link is stored. ChangeFile applies it before the walks, so Tag hangs
// on Land by index 1 on Name, and Pending goes back to 0. Land record 1 is Germany, and no tag has
// that name, so Tag is missing.
TEST_F(LinkFileTest, StaticLinkReachesTableThroughMatchingIndex) {
  BuildAll();
  SetStatLink("$Tag[Name]=$Land[Name]", false);
  ASSERT_EQ(LinkError, 0);
  ASSERT_EQ(StaticLinkCount(), 1);
  EXPECT_EQ(GetStaticLink(0).LeftTable, tag);
  EXPECT_EQ(GetStaticLink(0).RightTable, land);
  ChangeFile(land);
  // Applied before the walks: Tag hangs on Land, not on the relation table.
  EXPECT_EQ(DF[tag]->LinkParent, land);
  EXPECT_EQ(DF[tag]->LinkSearchIndex, 1);
  EXPECT_EQ(DF[tag]->LinkKey, Def1(kName, 21, kColString));
  EXPECT_EQ(GetStaticLink(0).Pending, 0);
  EXPECT_TRUE(InSet(AktivFiles, static_cast<int8_t>(tag)));
  // The linked record is found by name.
  Goto(land, 1);
  ASSERT_EQ(LiesSek(land, Set({tag}), false), 0);
  EXPECT_TRUE(InSet(Missing, static_cast<int8_t>(tag)));  // no tag "Germany"
  ClrRelRec();
}

// After StartMakeIV the sides go through the language's own checker. The bracket form and the dot
// form give the same key, and an unknown column gives 98 and stores nothing.
TEST_F(LinkFileTest, StaticLinkParsedByTheLanguagesChecker) {
  BuildAll();
  StartMakeIV();
  struct Case {
    const char* spec;
    int16_t error;
  } cases[] = {
      {"$Tag[Name]=$Land[Name]", 0},
      {"$Tag.Name = $Land.Name", 0},
      {"$Tag[Text]=$Land[Name]", 98},  // no such column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    ClearStatLinks();
    SetStatLink(c.spec, false);
    EXPECT_EQ(LinkError, c.error);
    if (c.error != 0) {
      EXPECT_EQ(StaticLinkCount(), 0);
      continue;
    }
    ASSERT_EQ(StaticLinkCount(), 1);
    EXPECT_EQ(GetStaticLink(0).LeftKey, Def1(kName, 21, kColString));
    EXPECT_EQ(GetStaticLink(0).RightKey, Def1(kName, 21, kColString));
    ChangeFile(land);
    EXPECT_EQ(DF[tag]->LinkParent, land);
    EXPECT_EQ(DF[tag]->LinkSearchIndex, 1);
  }
}

// No index on Tag matches the two-column key, so the link is not applied and no error is set. Tag
// is reached through the relation table as usual.
TEST_F(LinkFileTest, StaticLinkWithoutMatchingIndexIsDroppedSilently) {
  BuildAll();
  SetStatLink("$Tag[Name, Id]=$Land[Name, Id]", false);
  ASSERT_EQ(LinkError, 0);
  ChangeFile(land);
  EXPECT_EQ(LinkError, 0);
  EXPECT_EQ(LastErrorCode, 0);
  // Reached the ordinary way instead.
  EXPECT_EQ(DF[tag]->LinkParent, rel);
  EXPECT_EQ(GetStaticLink(0).Pending, 0);
}

// Test-only stores nothing, and a refused text stores nothing. Once kMaxStaticLinks are stored,
// one more gives 99 and the count stays the same.
TEST_F(LinkFileTest, StaticLinkCountAndTestOnly) {
  BuildAll();
  SetStatLink("$Tag[Name]=$Land[Name]", true);
  EXPECT_EQ(LinkError, 0);
  EXPECT_EQ(StaticLinkCount(), 0);
  SetStatLink("$Tag[Bad]=$Land[Name]", false);
  EXPECT_EQ(LinkError, 98);
  EXPECT_EQ(StaticLinkCount(), 0);
  for (int i = 0; i < kMaxStaticLinks; ++i) SetStatLink("$Tag[Name]=$Land[Name]", false);
  EXPECT_EQ(StaticLinkCount(), kMaxStaticLinks);
  SetStatLink("$Tag[Name]=$Land[Name]", false);
  EXPECT_EQ(LinkError, 99);
  EXPECT_EQ(StaticLinkCount(), kMaxStaticLinks);
  ClearStatLinks();
  EXPECT_EQ(StaticLinkCount(), 0);
}

// TestLinks drops every link with either side on the closed Land, which removes the first and
// third links and leaves Town=Cust.
TEST_F(LinkFileTest, TestLinksDropsLinksOfClosedTables) {
  BuildAll();
  SetStatLink("$Tag[Name]=$Land[Name]", false);
  SetStatLink("$Town[Name]=$Cust[Name]", false);
  SetStatLink("$Land[Name]=$Cust[Name]", false);
  SchliesseDatei(land);
  TestLinks();
  ASSERT_EQ(StaticLinkCount(), 1);
  EXPECT_EQ(GetStaticLink(0).LeftTable, town);
}

// ---------------------------------------------------------------------------
// Relation texts, removable links and virtual tables.

TEST_F(LinkFileTest, RelationTextAddsRemovableLinksAndShownTables) {
  // Items are separated by commas. A link item is added as removable, and a plain table name adds
  // that table and the tables it is reached through. MarkLinks counts the removable links. A
  // second InitRelation drops the earlier removable link before adding its own.
  // ReleaseLinks(floor) keeps removable links up to the floor, and ReleaseLinks(0) leaves only the
  // permanent link.
  BuildAll();
  SetStatLink("$Town[Name]=$Cust[Name]", false);  // a permanent link
  FileNo = land;
  std::string text = "$Tag[Name]=$Land[Name], Cust";
  InitRelation(text, true);
  ASSERT_EQ(LinkError, 0);
  EXPECT_EQ(StaticLinkCount(), 2);
  EXPECT_EQ(MarkLinks(), 1);
  EXPECT_EQ(DF[tag]->LinkParent, land);
  // Cust and the tables it is reached through.
  EXPECT_EQ(LastRelationTables(), Set({cust, town, land}));

  // ReleaseLinks keeps the removable links up to the floor.
  const uint16_t floor = MarkLinks();
  std::string more = "$Tag[Name]=$Town[Name]";
  InitRelation(more, true);  // drops the earlier removable link first
  EXPECT_EQ(StaticLinkCount(), 2);
  EXPECT_EQ(MarkLinks(), 1);
  ReleaseLinks(floor);
  EXPECT_EQ(StaticLinkCount(), 2);
  ReleaseLinks(0);
  EXPECT_EQ(StaticLinkCount(), 1);
  EXPECT_EQ(MarkLinks(), 0);
  // Without build a link is only checked.
  std::string check = "$Tag[Name]=$Land[Name]";
  InitRelation(check, false);
  EXPECT_EQ(LinkError, 0);
  EXPECT_EQ(StaticLinkCount(), 1);
}

// LastErrorCode gets the negative of LinkError. ClearFiles(false) between cases keeps one case's
// relation state out of the next.
TEST_F(LinkFileTest, RelationTextErrors) {
  BuildAll();
  struct Case {
    const char* text;
    int16_t error;
  } cases[] = {
      {"Cust,", 41},      {"Cust Town", 41}, {", Cust", 41},
      {"Nowhere", 58},    {"V = Nowhere", 58}, {"$Cust[Name]", 54},
      {"$Cust[Bad]=$Town[Name]", 98}, {"Second = Cust, Second = Town", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    LastErrorCode = 0;
    InitRelation(text, true);
    EXPECT_EQ(LinkError, c.error);
    EXPECT_EQ(LastErrorCode, -c.error);
    ClearFiles(false);
  }
}

// The virtual table has its own file name and record buffer, with Land as its owner. It hangs on
// Tag through the static link. Moving Land to record 1 does not move table 6 off record 2.
// ClearFiles(true) frees slot 6, removes the static link and its active bit, and leaves Land
// readable.
TEST_F(LinkFileTest, VirtualTableIsReachedThroughStaticLinkAndFreed) {
  ASSERT_NO_FATAL_FAILURE(MakeOtherOverLand());
  ASSERT_EQ(FilesOffen, 6);
  TVdbRelation& v = *DF[6];
  EXPECT_EQ(v.Owner, land);
  EXPECT_EQ(v.FileName, "Other.dat");
  EXPECT_NE(v.RecordBuffer, DF[land]->RecordBuffer);
  // Tag is reached from Land in the later passes; the virtual table hangs on
  // Tag through the static link.
  EXPECT_TRUE(InSet(AktivFiles, static_cast<int8_t>(6)));
  EXPECT_EQ(v.LinkParent, tag);
  EXPECT_EQ(v.LinkSearchIndex, 1);
  // The second view reads its own records.
  Goto(6, 2);
  EXPECT_EQ(GetString(6), "France");
  Goto(land, 1);
  EXPECT_EQ(GetString(6), "France");

  ClearFiles(true);
  EXPECT_EQ(FilesOffen, 5);
  EXPECT_EQ(DF[6], nullptr);
  EXPECT_EQ(StaticLinkCount(), 0);
  EXPECT_FALSE(InSet(AktivFiles, static_cast<int8_t>(6)));
  // The base table is untouched.
  Goto(land, 2);
  EXPECT_EQ(GetString(land), "France");
}

// A virtual table and its base read the same data file through caches of
// their own: a record written through either is never served as it was by
// the other.
TEST_F(LinkFileTest, VirtualTableAndBaseNeverServeEachOthersOldRecords) {
  // The reader caches records 1 and 2, and the writer then rewrites record 2 in each direction.
  // The reader must see the new name for record 2 and the unchanged "Germany" for record 1.
  ASSERT_NO_FATAL_FAILURE(MakeOtherOverLand());
  const FNr other = 6;
  ASSERT_EQ(DF[other]->Owner, land);
  struct Case {
    FNr writer, reader;
    const char* name;
  } cases[] = {{land, other, "Spain"}, {other, land, "Italy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Goto(c.reader, 1);
    Goto(c.reader, 2);  // both records now in the reader's cache
    Goto(c.writer, 2);
    SetString(c.writer, kName, c.name);
    ASSERT_EQ(SchreibDat(c.writer, 2), 0);
    Goto(c.reader, 2);
    EXPECT_EQ(GetString(c.reader), c.name);
    Goto(c.reader, 1);
    EXPECT_EQ(GetString(c.reader), "Germany");
  }
  ClearFiles(true);
}

// DoChangeFile has the same effect here as ChangeFile: FileNo becomes Town, and Land is reached
// through the link walk.
TEST_F(LinkFileTest, StartInstallsChangeFile) {
  BuildAll();
  DoChangeFile(town);
  EXPECT_EQ(FileNo, town);
  EXPECT_TRUE(InSet(AktivFiles, static_cast<int8_t>(land)));
}

}  // namespace
}  // namespace vdb
