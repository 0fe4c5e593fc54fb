// Table-handle routines of the engine API over linked tables: link texts,
// record ids, identification texts and cursors on relation tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/MakeIV.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/Vdb00.h"
#include "tests/engine/api/LinkedApiFixture.h"

namespace vdb {
namespace {

// The tables cust, town and rel, Lyon as town record 3 and Anna's pairs with ids 1 and 2 are set
// up by LinkedApiTest; this class adds only a reader for relation cursors.
class ApiLinksTest : public test::LinkedApiTest {
 protected:
  // Column 2 (the related record id) of every pair of relation cursor r.
  static std::vector<int32_t> RelatedIds(int8_t r) {
    std::vector<int32_t> ids;
    // The walk starts at the first pair and steps by one until a negative result ends it, so a
    // relation cursor with no pairs gives an empty vector. The ids come in cursor order.
    for (int32_t res = VdbTableFirst(r); res >= 0; res = VdbTableMoveBy(r, 1)) {
      int32_t v = 0, has = 0;
      // v starts at 0 and the has flag is not checked, so a failed or empty read pushes 0 and the
      // walk goes on.
      EXPECT_EQ(VdbTableGetRecordField(r, nullptr, 2, kKindInteger, &v, sizeof v, has), 0);
      ids.push_back(v);
    }
    return ids;
  }
};

TEST_F(ApiLinksTest, LinkTextsOfTheCurrentRecord) {
  int8_t h = VdbTableCreate(static_cast<int8_t>(cust));
  ASSERT_GT(h, 0);
  ASSERT_GE(VdbTableSetRecNo(h, 2), 0);  // Bob, living in Lyon
  char buf[64] = {};
  ASSERT_EQ(VdbTableGetLinkInfo(h, "City", buf, 63), 0);
  EXPECT_STREQ(buf, "Lyon");
  // A limit of 2 cuts the link text to its first two characters: "Lyon" gives "Ly".
  ASSERT_EQ(VdbTableGetLinkInfo(h, "City", buf, 2), 0);
  EXPECT_STREQ(buf, "Ly");
  // Name is a column but not a link, which is answered -7; a column that does not exist is
  // answered -10.
  EXPECT_EQ(VdbTableGetLinkInfo(h, "Name", buf, 63), -7);
  EXPECT_EQ(VdbTableGetLinkInfo(h, "Nothing", buf, 63), -10);
  ASSERT_GE(VdbTableSetRecNo(h, 3), 0);  // Carl: no town
  // buf is filled with "x" first, so the check below proves that the call clears the buffer when
  // the record has no linked town.
  std::strcpy(buf, "x");
  ASSERT_EQ(VdbTableGetLinkInfo(h, "City", buf, 63), 0);
  EXPECT_STREQ(buf, "");
}

// A link text read once is served again from memory until the linked
// table changes: a rename of the linked record shows at once, and so does a
// second one after the new text was read.
TEST_F(ApiLinksTest, LinkTextFollowsAChangeOfTheLinkedRecord) {
  const int8_t h = CursorOn(cust, 2);  // Bob, living in Lyon
  const int8_t t = CursorOn(town, 3);
  char buf[64] = {};
  // Two renames in a row. The second checks that the text cached by reading the first new name is
  // dropped again on the next change.
  for (const char* name : {"Lione", "Lugdunum"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(VdbTableGetLinkInfo(h, "City", buf, 63), 0);
    ASSERT_EQ(VdbTableGetLinkInfo(h, "City", buf, 63), 0);  // from memory now
    ASSERT_EQ(VdbTableEdit(t), 0);
    ASSERT_EQ(VdbTableSetStr(t, "Name", name), 0);
    ASSERT_EQ(VdbTableEditConfirm(t), 0) << LastErrorMsg;
    ASSERT_EQ(VdbTableGetLinkInfo(h, "City", buf, 63), 0);
    EXPECT_EQ(test::Trimmed(buf), name);
  }
}

TEST_F(ApiLinksTest, RecordIdsAndIdentificationTexts) {
  // A text that names exactly one town gives that town's record id. An unknown text gives 0.
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(town), "Paris"), 2);
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(town), "Rome"), 0);
  AppendRow(town, "Paris", {});  // a second Paris makes the text ambiguous
  // An ambiguous text also gives 0, so a 0 result cannot tell "none" from "several".
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(town), "Paris"), 0);
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(town), "Lyon"), 3);
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(rel), "1"), -22);  // no record id
  EXPECT_EQ(VdbRltnGetAutoNo(0, "x"), -17);

  int8_t h = VdbTableCreate(static_cast<int8_t>(town));
  ASSERT_GE(VdbTableSetRecNo(h, 3), 0);
  char buf[64] = {};
  ASSERT_EQ(VdbTableGetIdInfo(h, buf, 63), 0);
  EXPECT_STREQ(buf, "Lyon");
  EXPECT_EQ(VdbTableGetAutoNo(h), 3);
  // The result is the record id found, yet the next line shows the cursor still on record 3:
  // GotoAutoNo finds the record without moving.
  EXPECT_EQ(VdbTableGotoAutoNo(h, 2), 2);
  EXPECT_EQ(VdbTableGetRecNo(h), 3);  // not moved
  EXPECT_EQ(VdbTableGotoAutoNo(h, 99), -11);
  int8_t r = VdbTableCreate(static_cast<int8_t>(rel));
  EXPECT_EQ(VdbTableGotoAutoNo(r, 1), -22);
}

// The find by record id opens the id index when it is closed and refuses
// when the index cannot be opened.
TEST_F(ApiLinksTest, FindByRecordIdOpensAClosedIdIndex) {
  const int8_t h = VdbTableCreate(static_cast<int8_t>(town));
  ASSERT_GT(h, 0);
  struct Case {
    const char* name;
    bool close;
    bool failed;  // the index cannot be opened
    int32_t result;
  };
  const Case cases[] = {
      {"open", false, false, 2},
      {"closed", true, false, 2},
      {"closed, cannot be opened", true, true, VDB_NO_RECORD_ID},
      {"opened again", false, false, 2},
  };
  // The test works on the town table's first index descriptor directly. Failed makes the next open
  // of the index fail, and Open shows whether the index is open.
  IndexDescriptor& d = *DF[town]->Indexes[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.close) Schliesse_Index(town, 0, true);
    d.Failed = c.failed;
    EXPECT_EQ(VdbTableGotoAutoNo(h, 2), c.result);
    // After the failed case the index stays closed. The "opened again" case does not close it, so
    // its lookup must open the index itself.
    EXPECT_EQ(d.Open, !c.failed);
    // Failed is reset after each case so that later cases and the fixture can open the index.
    d.Failed = false;
  }
}

TEST_F(ApiLinksTest, CursorOnTheRelationTableOfARecord) {
  int8_t h = VdbTableCreate(static_cast<int8_t>(cust));
  ASSERT_GE(VdbTableSetRecNo(h, 1), 0);  // Anna: red and blue
  int8_t r = VdbTableCreateRelTable(h, nullptr, "Tags");
  ASSERT_GT(r, 0) << LastErrorMsg;
  // The relation cursor is a detail of h: it follows the master handle's current record.
  EXPECT_TRUE(Browsers[r]->IsDetail);
  EXPECT_EQ(Browsers[r]->MasterHandle, h);
  EXPECT_EQ(RelatedIds(r), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(VdbTableCreateRelTable(h, nullptr, "Nothing"), -10);
  char name[32] = {};
  ASSERT_EQ(VdbRltnGetRelationTableName(static_cast<int8_t>(cust), "Tags", name, 31), 0);
  // The relation table's name comes back as its file name.
  EXPECT_STREQ(name, "TAGS.REL");
  EXPECT_EQ(VdbRltnGetRelationTableName(40, "Tags", name, 31), -17);
  int8_t t = VdbTableCreate(static_cast<int8_t>(rel));
  // A cursor on the relation table has no relations of its own and is refused with -22, as in the
  // record-id lookups on rel.
  EXPECT_EQ(VdbTableCreateRelTable(t, nullptr, "x"), -22);
}

TEST_F(ApiLinksTest, CloneAndPreviousValues) {
  int8_t h = VdbTableCreate(static_cast<int8_t>(cust));
  ASSERT_GE(VdbTableSetRecNo(h, 2), 0);
  auto& b = *static_cast<TBrowser*>(Browsers[h].get());
  // Copying the current buffer makes Bob's record the previous values while the cursor then moves
  // on to Anna.
  b.OldRecBuf = b.RecBuf;  // the record as it was before an edit: Bob in Lyon
  ASSERT_GE(VdbTableSetRecNo(h, 1), 0);
  char buf[64] = {};
  ASSERT_EQ(VdbTableGetPrevStr(h, "Name", buf, 63), 0);
  EXPECT_STREQ(buf, "Bob");
  // The previous value of the link column City comes back as the linked town's text, not as the
  // stored id.
  ASSERT_EQ(VdbTableGetPrevStr(h, "City", buf, 63), 0);
  EXPECT_STREQ(buf, "Lyon");
  EXPECT_EQ(VdbTableGetPrevStr(h, "Nothing", buf, 63), -10);
  EXPECT_EQ(Str(h, "Name"), "Anna");  // the buffers are exchanged back

  // The clone goes into the next handle slot, h + 1 here. It is on the same table but has no
  // fields.
  EXPECT_EQ(VdbTableClone(h), 0);
  ASSERT_NE(Browsers[h + 1], nullptr);
  EXPECT_EQ(Browsers[h + 1]->TableNo, cust);
  EXPECT_EQ(Browsers[h + 1]->GetCountFields(), 0);
}

TEST_F(ApiLinksTest, DetailCursorThroughAStaticLink) {
  int8_t towns = VdbTableCreate(static_cast<int8_t>(town));
  ASSERT_GE(VdbTableSetRecNo(towns, 3), 0);  // Lyon
  AppendRow(cust, "Dora", {{kCity, 3}});
  AppendRow(cust, "Abel", {{kCity, 3}});
  // The link text joins Town's Id to Cust's City, and "Name" sets the order of the detail cursor.
  int8_t d = VdbTableCreateLinkedTable(towns, static_cast<int8_t>(cust), "$Town[Id] = $Cust[City]",
                                       "Name");
  ASSERT_GT(d, 0) << LastErrorMsg;
  auto& b = *static_cast<TBrowser*>(Browsers[d].get());
  EXPECT_EQ(b.AccessMode, 1);
  EXPECT_EQ(b.LinkOwner, towns);
  std::vector<std::string> names;
  for (int32_t r = VdbTableFirst(d); r >= 0; r = VdbTableMoveBy(d, 1)) names.push_back(Str(d, "Name"));
  // Bob from the fixture and the two customers appended here are the records with City 3, in Name
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"Abel", "Bob", "Dora"}));
  // An unknown column in the link text is refused with -50. A table number that is out of range is
  // refused with -17 before the link is read.
  EXPECT_EQ(VdbTableCreateLinkedTable(towns, static_cast<int8_t>(cust), "$Town[Nothing] = $Cust[City]",
                                      ""),
            -50);
  EXPECT_EQ(VdbTableCreateLinkedTable(towns, 40, "$Town[Id] = $Cust[City]", ""), -17);
}

TEST_F(ApiLinksTest, ParentOfALinkedTable) {
  ChangeFile(cust);  // Cust primary: Town is reached through City
  char buf[128] = "x";
  // cust, as the primary table, has no parent: the result is 0 and the buffer is cleared.
  EXPECT_EQ(VdbRltnGetParentRltn(static_cast<int8_t>(cust), buf, 127), 0);
  EXPECT_STREQ(buf, "");
  // A null buffer with length 0 asks only for the parent's table number.
  EXPECT_EQ(VdbRltnGetParentRltn(static_cast<int8_t>(town), nullptr, 0), cust);
  EXPECT_EQ(VdbRltnGetParentRltn(static_cast<int8_t>(town), buf, 127), cust);
  // Only the start and the end of the link text are checked. The column between Town's brackets is
  // left open.
  EXPECT_EQ(std::string(buf).substr(0, 9), "Town.dat[") << buf;
  EXPECT_NE(std::string(buf).find("]=Cust.dat[City]"), std::string::npos) << buf;
  EXPECT_EQ(VdbRltnGetLinkIndex(static_cast<int8_t>(town)), DF[town]->LinkSearchIndex);
  std::strcpy(buf, "untouched");
  // On a refused table number the buffer is left as it was.
  EXPECT_EQ(VdbRltnGetParentRltn(40, buf, 127), -17);
  EXPECT_STREQ(buf, "untouched");
}

TEST_F(ApiLinksTest, ReportBracket) {
  int8_t h = VdbTableCreate(static_cast<int8_t>(cust));
  ASSERT_GE(VdbTableSetRecNo(h, 1), 0);  // Anna in Berlin
  // Town's current record is moved to 3 first, so that both the read on start and the restore on
  // end can be seen.
  DF[town]->CurrentRecord = 3;
  TableSet towns = 0;
  Include(towns, static_cast<int8_t>(town));
  ASSERT_EQ(VdbTableStartReport(h, towns), 0);
  // StartReport reads the town linked from Anna, record 1, into the table's current record.
  EXPECT_EQ(DF[town]->CurrentRecord, 1);  // the linked town was read
  EXPECT_EQ(Browsers[h]->RelationSet, towns);
  ASSERT_EQ(VdbTableEndReport(h), 0);
  EXPECT_EQ(Browsers[h]->RelationSet, TableSet{0});
  EXPECT_EQ(DF[town]->CurrentRecord, 3);  // the access state is back
}

TEST_F(ApiLinksTest, OpeningWithTheRelationTables) {
  ASSERT_EQ(VdbRltnCloseAll(), 0);
  // DoOpenRelFiles is a global setting that makes VdbRltnOpen open the table's relation tables
  // too: here TAGS.REL, for two relations in all.
  DoOpenRelFiles = true;
  const std::string custPath = dir().File("Cust.dat");
  const int16_t c = VdbRltnOpen(custPath.c_str(), "", 0, 0x10F);
  ASSERT_GT(c, 0) << LastErrorMsg;
  EXPECT_GT(VdbGetRltnHdl("TAGS.REL"), 0);
  EXPECT_EQ(VdbGetNumRelations(), 2);
  ASSERT_EQ(VdbRltnCloseAll(), 0);
  // Without its relation table the table does not stay open.
  ASSERT_EQ(std::remove(dir().File("TAGS.REL").c_str()), 0);
  // When the relation table cannot be opened, the open is refused with -52 and no relation stays
  // open.
  EXPECT_EQ(VdbRltnOpen(custPath.c_str(), "", 0, 0x10F), -52);
  EXPECT_EQ(VdbGetNumRelations(), 0);
  DoOpenRelFiles = false;
}

// DoOpenRelFiles is not set here, yet the open still reaches TAGS.REL, and a relation cursor on
// the new handle reads Anna's pairs.
TEST_F(ApiLinksTest, RelationColumnsWorkAfterAnOpenThroughTheApiAlone) {
  ASSERT_EQ(VdbRltnCloseAll(), 0);
  const std::string custPath = dir().File("Cust.dat");
  const int16_t c = VdbRltnOpen(custPath.c_str(), "", 0, 0x10F);
  ASSERT_GT(c, 0) << LastErrorMsg;
  ASSERT_GT(VdbGetRltnHdl("TAGS.REL"), 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(c));
  ASSERT_GE(VdbTableSetRecNo(h, 1), 0);  // Anna: red and blue
  const int8_t r = VdbTableCreateRelTable(h, nullptr, "Tags");
  ASSERT_GT(r, 0) << LastErrorMsg;
  EXPECT_EQ(RelatedIds(r), (std::vector<int32_t>{1, 2}));
}

TEST_F(ApiLinksTest, TemporaryTableGoesWithItsLastCursor) {
  ASSERT_EQ(VdbRltnCloseAll(), 0);
  const std::string path = dir().File("Land.dat");
  const int16_t t = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(t, 0);
  DF[t]->DeleteOnClose = true;
  int8_t a = VdbTableCreate(static_cast<int8_t>(t));
  int8_t b = VdbTableCreate(static_cast<int8_t>(t));
  // Deleting one of the two cursors leaves the table open and its file on disk.
  EXPECT_EQ(VdbTableDelete(a), 0);
  EXPECT_GT(VdbGetRltnHdl(path.c_str()), 0);
  EXPECT_TRUE(test::FileExists(path));
  // Deleting the last cursor closes the table and removes its data file and Land.inr.
  EXPECT_EQ(VdbTableDelete(b), 0);
  EXPECT_EQ(VdbGetRltnHdl(path.c_str()), 0);
  EXPECT_FALSE(test::FileExists(path));
  EXPECT_FALSE(test::FileExists(dir().File("Land.inr")));
}

TEST_F(ApiLinksTest, StaticLinksBetweenOpenTables) {
  // A relations text is a list ended by an extra NUL. The explicit \0 plus the literal's own
  // terminator gives that end.
  const char bad[] = "$Cust[Nothing] = $Town.Name\0";
  EXPECT_EQ(VdbBuildRelations(bad), -50);
  EXPECT_EQ(VdbUnBuildRelations(), 0);
  // A list that holds only its end builds nothing and is answered 0.
  const char none[] = "\0";
  EXPECT_EQ(VdbBuildRelations(none), 0);
  EXPECT_EQ(VdbUnBuildRelations(), 0);
}

}  // namespace
}  // namespace vdb
