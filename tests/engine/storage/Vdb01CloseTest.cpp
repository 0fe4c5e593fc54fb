// Closing tables where the record layer and the link layer meet: virtual
// tables (second views sharing their base table's files and index
// descriptors), static links and link resolution across the three closing
// routines (SchliesseDatei, CloseFiles, CloseDB), and index names the index
// layer refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/language/VdbUtils.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"
#include "tests/engine/storage/LinkFixture.h"

namespace vdb {
namespace {

using test::FileExists;
using test::LinkCol;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Index descriptions of static links name one column by its label; the part
// covers the whole column.
bool OneColumnChecker(FNr fileNo, const std::string& spec, uint8_t* def) {
  const uint16_t c = RecNr(fileNo, spec);
  if (c == 0) return false;
  const TColumnDefinition& cd = DF[fileNo]->Columns[c - 1];
  SetPart(def, 1, static_cast<int16_t>(c), static_cast<uint16_t>(cd.Size + 1), cd.DataType);
  return true;
}

IndexDefinition NameKey(uint16_t length) {
  IndexDefinition d{};
  SetPart(d.data(), 1, 2, length, kColString);
  return d;
}

class CloseTest : public test::LinkLayerTest {
 protected:
  CloseTest() : LinkLayerTest(OneColumnChecker) {}

  // The closing routines, each closing one table as its callers do.
  struct Route {
    const char* name;
    std::function<void(FNr)> close;
  };
  static std::vector<Route> Routes() {
    return {
        {"SchliesseDatei", [](FNr t) { SchliesseDatei(t); }},
        {"CloseFiles", [](FNr t) { CloseFiles(TableSet{1} << t); }},
        {"CloseDB",
         [](FNr t) {
           int16_t err = 0;
           CloseDB(static_cast<int8_t>(t), err);
           EXPECT_EQ(err, 0);
         }},
    };
  }

  // Builds the tables and gives Land a temporary index made before any
  // virtual table, so that the virtual tables share it. Its number.
  uint8_t BuildWithBaseTempIndex() {
    BuildAll();
    const IndexDefinition key = NameKey(10);
    const int16_t n = IndexNummer(land, key.data(), false, true);
    EXPECT_GT(n, 0) << LastErrorMsg;
    EXPECT_NE(DF[land]->Indexes[n]->FileName.find("$$"), std::string::npos);
    return static_cast<uint8_t>(n);
  }

  // Makes the virtual tables of a relation text; they take the numbers
  // after the open tables.
  void MakeVirtual(const std::string& relationText) {
    std::string text = relationText;
    InitRelation(text, true);
    ASSERT_EQ(LinkError, 0) << LastErrorMsg;
  }

  // A temporary index of table t's own, after every index it shares (built
  // here by hand the way the index layer makes one); its file path.
  std::string OwnTempIndex(FNr t) {
    TVdbRelation& r = *DF[t];
    const uint8_t n = static_cast<uint8_t>(r.LastIndex + 1);
    int16_t err = 0;
    NewInd(r, n, r.FileName, ".$$9", err);
    EXPECT_EQ(err, 0);
    if (err != 0) return std::string();
    const IndexDefinition key = NameKey(5);
    std::memcpy(r.Indexes[n]->Def(), key.data(), key.size());
    ErzeugeIndexFile(t, n, false, SilentProgress, 0, 0);
    EXPECT_EQ(TreeError, 0) << LastErrorMsg;
    r.LastIndex = n;
    std::string path;
    uint8_t mode = 0;
    GetIndPath(t, n, path, mode);
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(FileExists(path)) << path;
    return path;
  }

  // Reads Land in the order of index n: France (2) comes first.
  int32_t FirstByIndex(FNr t, uint8_t n) {
    DF[t]->AccessMode = IndexZgr;
    DF[t]->CurrentIndex = n;
    int16_t err = 0;
    const int32_t first = ErsteRecNr(t, true, err);
    EXPECT_EQ(err, 0);
    DF[t]->AccessMode = NummerZgr;
    return first;
  }

  static constexpr FNr kVirtual = 6;
};

// ---------------------------------------------------------------------------
// Virtual tables.

TEST_F(CloseTest, ClosingAVirtualTableLeavesItsBaseAlone) {
  const uint8_t shared = BuildWithBaseTempIndex();
  IndexDescriptor* sharedDesc = DF[land]->Indexes[shared];
  std::string basePath;
  uint8_t mode = 0;
  GetIndPath(land, shared, basePath, mode);
  MakeVirtual("Other = Land");
  ASSERT_NE(DF[kVirtual], nullptr);
  ASSERT_EQ(DF[kVirtual]->Owner, land);
  ASSERT_EQ(DF[kVirtual]->Indexes[shared], sharedDesc);
  const std::string ownPath = OwnTempIndex(kVirtual);
  ASSERT_NE(ownPath, basePath);
  Goto(kVirtual, 1);

  SchliesseDatei(kVirtual);

  EXPECT_EQ(DF[kVirtual], nullptr);
  // Its own temporary index is gone with it.
  EXPECT_FALSE(FileExists(ownPath));
  // The base keeps its data file, its shared temporary index (descriptor,
  // tree and file) and reads as before.
  TVdbRelation& base = *DF[land];
  ASSERT_NE(base.DataFile, nullptr);
  EXPECT_EQ(base.Indexes[shared], sharedDesc);
  EXPECT_TRUE(FileExists(basePath));
  EXPECT_EQ(FirstByIndex(land, shared), 2);
  Goto(land, 1);
  EXPECT_EQ(GetString(land), "Germany");
  // Closing the base now deletes its temporary index as usual.
  SchliesseDatei(land);
  EXPECT_FALSE(FileExists(basePath));
  EXPECT_TRUE(FileExists(dir().File("Land.dat")));
}

TEST_F(CloseTest, ClearingVirtualTablesKeepsTheSharedTemporaryIndex) {
  const uint8_t shared = BuildWithBaseTempIndex();
  MakeVirtual("Other = Land");
  const std::string ownPath = OwnTempIndex(kVirtual);
  ClearFiles(false);
  EXPECT_EQ(DF[kVirtual], nullptr);
  EXPECT_FALSE(FileExists(ownPath));
  ASSERT_NE(DF[land]->Indexes[shared], nullptr);
  EXPECT_EQ(FirstByIndex(land, shared), 2);
}

// A base table closed while virtual tables over it (and over those) are
// open takes them with it: they share its files and index descriptors, and
// a virtual table left behind would hold dangling pointers (the sanitizer
// reports the use after free when the fixture closes what is left).
TEST_F(CloseTest, ClosingABaseTableFreesItsVirtualTablesFirst) {
  for (const Route& route : Routes()) {
    SCOPED_TRACE(route.name);
    Fresh();
    BuildWithBaseTempIndex();
    MakeVirtual("Other = Land, Third = Other, $Other[Name]=$Tag[Name]");
    ASSERT_EQ(FilesOffen, 7);
    ASSERT_EQ(DF[7]->Owner, kVirtual);
    ASSERT_EQ(StaticLinkCount(), 1);
    const std::string ownPath = OwnTempIndex(kVirtual);
    const std::string thirdPath = OwnTempIndex(7);

    route.close(land);

    EXPECT_EQ(DF[land], nullptr);
    EXPECT_EQ(DF[kVirtual], nullptr);
    EXPECT_EQ(DF[7], nullptr);
    EXPECT_FALSE(FileExists(ownPath));
    EXPECT_FALSE(FileExists(thirdPath));
    // The other tables stay open and readable.
    Goto(town, 3);
    EXPECT_EQ(GetString(town), "Lyon");
    if (std::string(route.name) != "SchliesseDatei") {
      EXPECT_EQ(FilesOffen, rel);
      EXPECT_FALSE(InSet(LegalFiles, static_cast<int8_t>(kVirtual)));
      // The static link named the virtual table.
      EXPECT_EQ(StaticLinkCount(), 0);
    }
    // The numbers are free again and a new table takes them.
    Create("Extra", {LinkCol("Name: ", kColString, 20, 20)});
    OpenAs(land, "Extra.dat");
    OpenAs(kVirtual, "Land.dat");
    EXPECT_EQ(DF[kVirtual]->Owner, 0);
  }
}

// ---------------------------------------------------------------------------
// Static links.

TEST_F(CloseTest, ClosingDropsTheStaticLinksOfClosedTables) {
  struct Case {
    const char* name;
    std::function<void()> close;
    int remaining;  // static links left; the survivor is Town = Cust
  };
  const Case cases[] = {
      {"CloseDB one", [] { int16_t e = 0; CloseDB(3, e); }, 1},
      {"CloseFiles one", [] { CloseFiles(TableSet{1} << 3); }, 1},
      {"CloseDB all",
       [] {
         int16_t e = 0;
         for (int8_t t = 1; t <= 5; ++t) CloseDB(t, e);
       },
       0},
      {"CloseFiles all", [] { CloseFiles(~TableSet{0}); }, 0},
      // Closing every table forgets the links too.
      {"CloseDB negative", [] { int16_t e = 0; CloseDB(-1, e); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    BuildAll();
    SetStatLink("$Tag[Name]=$Land[Name]", false);
    SetStatLink("$Town[Name]=$Cust[Name]", false);
    SetStatLink("$Land[Name]=$Cust[Name]", false);
    ASSERT_EQ(StaticLinkCount(), 3);
    c.close();
    ASSERT_EQ(StaticLinkCount(), c.remaining);
    if (c.remaining == 1) {
      EXPECT_EQ(GetStaticLink(0).LeftTable, town);
      EXPECT_EQ(GetStaticLink(0).RightTable, cust);
    }
  }
}

// ---------------------------------------------------------------------------
// Link resolution.

// After a table closes, no column of the tables left may keep its number:
// the next table opened takes it, and a link would then lead into a table
// of another layout.
TEST_F(CloseTest, ClosingUndoesLinkResolutionToTheClosedTable) {
  struct Case {
    const char* name;
    std::function<void(FNr)> close;
  };
  const Case cases[] = {
      {"CloseDB", [](FNr t) { int16_t e = 0; CloseDB(static_cast<int8_t>(t), e); }},
      {"CloseFiles", [](FNr t) { CloseFiles(TableSet{1} << t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    BuildAll();
    TVdbRelation& custRel = *DF[cust];
    ASSERT_EQ(custRel.Columns[kCity - 1].LinkTable, town);
    ASSERT_TRUE(InSet(custRel.LinkedTables, static_cast<int8_t>(town)));

    c.close(town);

    EXPECT_EQ(custRel.Columns[kCity - 1].LinkTable, 0);
    EXPECT_FALSE(InSet(custRel.LinkedTables, static_cast<int8_t>(town)));
    // Links to tables still open stay resolved.
    EXPECT_EQ(custRel.Columns[kReferrer - 1].LinkTable, cust);
    EXPECT_EQ(custRel.Columns[kTags - 1].LinkTable, rel);
    EXPECT_EQ(custRel.Columns[kTags - 1].Size, 1);
    EXPECT_TRUE(custRel.HasLinks);

    // Another table opened with the language takes the free number; Cust's
    // link to Town does not lead into it.
    Create("Plain", {LinkCol("Name: ", kColString, 20, 20)});
    int16_t err = 0;
    ASSERT_EQ(OpenDB(dir().File("Plain.dat"), "", 0, 0x10F, err), town) << err;
    EXPECT_EQ(custRel.Columns[kCity - 1].LinkTable, 0);
    // Reopening Town resolves its own links from its number on.
    ASSERT_EQ(OpenDB(dir().File("Town.dat"), "", 0, 0x10F, err), 6) << err;
    EXPECT_EQ(DF[6]->Columns[kCountry - 1].LinkTable, land);
    EXPECT_TRUE(DF[6]->HasLinks);
    EXPECT_EQ(FileNo, 6);
  }
}

// Closing the primary table makes another one primary and rebuilds the
// graph from it with the links resolved anew.
TEST_F(CloseTest, ClosingThePrimaryTableRebuildsTheGraphFromAnother) {
  struct Case {
    const char* name;
    std::function<void(FNr)> close;
    FNr primary;
  };
  const Case cases[] = {
      {"CloseDB", [](FNr t) { int16_t e = 0; CloseDB(static_cast<int8_t>(t), e); }, 2},
      {"CloseFiles", [](FNr t) { CloseFiles(TableSet{1} << t); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    BuildAll();
    ChangeFile(cust);
    c.close(cust);
    EXPECT_EQ(FileNo, c.primary);
    ASSERT_NE(DF[FileNo], nullptr);
    EXPECT_FALSE(InSet(AktivFiles, static_cast<int8_t>(cust)));
    if (c.primary == town) {
      // Town reaches Land through its resolved link column.
      EXPECT_TRUE(InSet(AktivFiles, static_cast<int8_t>(land)));
      EXPECT_EQ(DF[land]->LinkParent, town);
    }
  }
}

// ---------------------------------------------------------------------------
// Index names the index layer refused.

// An index-name block naming a file outside the table's directory gives a
// failed index without a path: closing drops it from the block and deleting
// the table leaves the file it names alone.
TEST_F(CloseTest, RefusedIndexNamesLeaveTheirFilesAlone) {
  TempDir other;
  const std::string victim = other.File("victim.ind");
  const std::string upAndOver =
      "../" + other.Path().substr(other.Path().rfind('/') + 1) + "/victim.ind";
  struct Case {
    std::string name;
    bool deleteTable;
  };
  const Case cases[] = {{upAndOver, false}, {victim, false}, {upAndOver, true}, {victim, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.deleteTable ? " delete" : " close"));
    Fresh();
    WriteAll(victim, {1, 2, 3});
    const std::string path = Create("Plain", {LinkCol("Name: ", kColString, 20, 20)});
    OpenAs(1, "Plain.dat");
    const int64_t blockPos = GetFilePosIndexNames(1);
    SchliesseDatei(1);
    FilesOffen = 0;
    // One index with that name.
    std::vector<uint8_t> file = ReadAll(path);
    ASSERT_GT(file.size(), static_cast<size_t>(blockPos) + 3 + c.name.size());
    file[blockPos] = 1;
    file[blockPos + 2] = static_cast<uint8_t>(c.name.size());
    std::memcpy(&file[blockPos + 3], c.name.data(), c.name.size());
    WriteAll(path, file);

    if (c.deleteTable) {
      int16_t err = 0;
      EXPECT_TRUE(LoescheDatei(path, "", 0, rfmAll, {}, err)) << LastErrorMsg;
      EXPECT_EQ(err, 0);
      EXPECT_FALSE(FileExists(path));
    } else {
      OpenAs(1, "Plain.dat");
      ASSERT_EQ(DF[1]->LastIndex, 1);
      ASSERT_TRUE(DF[1]->Indexes[1]->Failed);
      SchliesseDatei(1);
      FilesOffen = 0;
      EXPECT_EQ(ReadAll(path)[blockPos], 0);  // the failed index left the block
    }
    EXPECT_EQ(ReadAll(victim), (std::vector<uint8_t>{1, 2, 3}));
  }
}

}  // namespace
}  // namespace vdb
