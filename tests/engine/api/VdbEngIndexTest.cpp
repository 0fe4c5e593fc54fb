// The index routines of the engine API: listing, describing, creating,
// deleting and rebuilding indexes of an open table. Records are put in with
// the storage engine's writer until the API's own editing routines exist.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

class ApiIndexTest : public test::CursorTest {
 protected:
  void TearDown() override {
    DefIndPageSize = kDefIndPageSize;
    CursorTest::TearDown();
  }
  int16_t LastError() {
    char buf[256];
    return VdbGetLastError(buf, 255);
  }
  std::string Names(int8_t r) {
    char buf[512] = "untouched";
    EXPECT_EQ(VdbRltnGetIndexNames(r, buf, 511), 0);
    return buf;
  }
  // The description and the unique flag (or the failure code).
  std::pair<std::string, int16_t> Desc(int8_t r, const char* name, bool withLengths = false) {
    char buf[256] = "untouched";
    const int16_t u = VdbRltnGetIndexDesc(r, name, buf, 255, withLengths);
    return {buf, u};
  }
  // The Name column of every record a cursor passes with MoveBy(1).
  std::string Walk(int8_t h) {
    std::string seen;
    char buf[32];
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
      EXPECT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
      seen += buf;
    }
    return seen;
  }
  static int16_t Count(int32_t done, int32_t total) {
    ++calls_;
    lastDone_ = done;
    lastTotal_ = total;
    return 0;
  }
  static inline int calls_ = 0;
  static inline int32_t lastDone_ = 0, lastTotal_ = 0;
};

TEST_F(ApiIndexTest, CreateListDescribeAndOrder) {
  const int8_t r = static_cast<int8_t>(Person({{"Carl", 1}, {"Anna", 3}, {"Bert", 2}}));
  EXPECT_EQ(Names(r), "");  // no record id: the list starts with index 1
  calls_ = 0;
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", true, Count), 0) << LastErrorMsg;
  EXPECT_GT(calls_, 0);
  EXPECT_EQ(lastDone_, lastTotal_);
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByNum.ind", "-Num", false, nullptr), 0) << LastErrorMsg;
  ASSERT_EQ(VdbRltnCreateIndex(r, "Both", "Num:1,Name:4", false, nullptr), 0) << LastErrorMsg;
  EXPECT_EQ(Names(r), "ByName.ind,ByNum.ind,Both.ind");

  struct {
    const char* name;
    bool withLengths;
    std::string text;
    int16_t unique;
  } cases[] = {
      {"byname.IND", false, "Name", 1},
      {"ByName.ind", true, "Name:20", 1},
      {"ByNum.ind", false, "-Num", 0},
      {"Both.ind", true, "Num:2, Name:4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Desc(r, c.name, c.withLengths), std::make_pair(c.text, c.unique));
  }
  EXPECT_EQ(Desc(r, "ByName").second, -16);  // names are file names
  EXPECT_EQ(Desc(r + 1, "ByName.ind"), std::make_pair(std::string(), int16_t{-17}));

  const int8_t h = VdbTableCreate(r);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Walk(h), "CarlAnnaBert");
  ASSERT_EQ(B(h).SetAccess("ByName.ind", false), 0);
  EXPECT_EQ(Walk(h), "AnnaBertCarl");
  ASSERT_EQ(B(h).SetAccess("ByNum.ind", false), 0);
  EXPECT_EQ(Walk(h), "AnnaBertCarl");

  // The indexes are on disk: a table opened again finds them.
  ASSERT_EQ(VdbRltnCloseAll(), 0);
  const int16_t again = VdbRltnOpen(dir_.File("Person.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(again, 0) << LastErrorMsg;
  EXPECT_EQ(Names(static_cast<int8_t>(again)), "ByName.ind,ByNum.ind,Both.ind");
  EXPECT_EQ(Desc(static_cast<int8_t>(again), "ByNum.ind"), std::make_pair(std::string("-Num"), int16_t{0}));
}

TEST_F(ApiIndexTest, RecordIdIndexIsListedFirst) {
  TFieldSpec specs[2] = {};
  std::strcpy(specs[0].Name, "Id");
  specs[0].DataType = kColAutoInc;
  specs[0].Size = 1;
  std::strcpy(specs[0].Specification, "Name");
  std::strcpy(specs[1].Name, "Name");
  specs[1].DataType = kColString;
  specs[1].Size = 10;
  const std::string path = dir_.File("Ids.dat");
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 2,
                          [](uint16_t n, TFieldSpec& s, void* d) { s = static_cast<TFieldSpec*>(d)[n - 1]; },
                          specs, 0),
            0)
      << LastErrorMsg;
  const int8_t r = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x10F));
  ASSERT_GT(r, 0);
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", false, nullptr), 0) << LastErrorMsg;
  const std::string names = Names(r);
  EXPECT_EQ(names, "Ids.inr,Ids.id,ByName.ind");
  EXPECT_EQ(Desc(r, "Ids.inr").first, "Id");
}

TEST_F(ApiIndexTest, UniqueRequestOverDuplicatesLeavesANonUniqueIndex) {
  const int8_t r = static_cast<int8_t>(Person({{"Anna", 1}, {"Bert", 2}, {"Anna", 3}}));
  LastError();
  EXPECT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", true, nullptr), 1);
  char msg[256];
  EXPECT_EQ(VdbGetLastError(msg, 255), -30);
  EXPECT_STREQ(msg, "Duplicate entry");
  EXPECT_EQ(Desc(r, "ByName.ind"), std::make_pair(std::string("Name"), int16_t{0}));
  // Every record is in the index, and the flag stays cleared on disk.
  const int8_t h = VdbTableCreate(r);
  ASSERT_EQ(B(h).SetAccess("ByName.ind", false), 0);
  EXPECT_EQ(Walk(h), "AnnaAnnaBert");
  ASSERT_EQ(VdbRltnCloseAll(), 0);
  const int8_t again = static_cast<int8_t>(VdbRltnOpen(dir_.File("Person.dat").c_str(), "", 0, 0x10F));
  ASSERT_GT(again, 0);
  EXPECT_EQ(Desc(again, "ByName.ind").second, 0);
  // A further record with a known key is accepted.
  Append(static_cast<FNr>(again), "Bert", 4);
}

TEST_F(ApiIndexTest, CreationRefusals) {
  const int8_t r = static_cast<int8_t>(Person({{"Anna", 1}}));
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", false, nullptr), 0);
  struct {
    const char* name;
    const char* description;
    int16_t lastError;
  } cases[] = {
      {"byname", "Num", -22},  // the file name exists (case ignored)
      {"Bad", "Name, Nothing", -50},
      {"Empty", "", -41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LastError();
    EXPECT_EQ(VdbRltnCreateIndex(r, c.name, c.description, false, nullptr), -18);
    EXPECT_EQ(LastError(), c.lastError);
  }
  EXPECT_EQ(Names(r), "ByName.ind");  // nothing left behind
  EXPECT_FALSE(test::FileExists(dir_.File("Bad.ind")));
  EXPECT_EQ(VdbRltnCreateIndex(r + 1, "X", "Name", false, nullptr), -17);

  // Fifteen indexes are the limit.
  for (int i = 2; i <= 15; ++i) {
    const std::string name = "I" + std::to_string(i);
    ASSERT_EQ(VdbRltnCreateIndex(r, name.c_str(), "Num", false, nullptr), 0) << i << LastErrorMsg;
  }
  LastError();
  EXPECT_EQ(VdbRltnCreateIndex(r, "I16", "Num", false, nullptr), -18);
  EXPECT_EQ(LastError(), -67);
  EXPECT_FALSE(test::FileExists(dir_.File("I16.ind")));

  // Without the index right of the open mode.
  const FNr ro = Person({{"B", 1}}, "NoRight");
  ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(ro)), 0);
  const int8_t nr = static_cast<int8_t>(VdbRltnOpen(dir_.File("NoRight.dat").c_str(), "", 0, 0x107));
  ASSERT_GT(nr, 0);
  LastError();
  EXPECT_EQ(VdbRltnCreateIndex(nr, "X", "Name", false, nullptr), -18);
  EXPECT_EQ(LastError(), -149);
}

TEST_F(ApiIndexTest, DeleteFollowsTheCursorsAndRefusesAnIndexInUse) {
  const int8_t r = static_cast<int8_t>(Person({{"Carl", 1}, {"Anna", 3}, {"Bert", 2}}));
  for (const char* d : {"Name", "Num", "-Name"})
    ASSERT_EQ(VdbRltnCreateIndex(r, (std::string("I") + d).c_str(), d, false, nullptr), 0);
  EXPECT_EQ(Names(r), "IName.ind,INum.ind,I-Name.ind");
  const int8_t h = VdbTableCreate(r);
  ASSERT_EQ(B(h).SetAccess("I-Name.ind", false), 0);
  EXPECT_EQ(B(h).IndexNo, 3);

  LastError();
  EXPECT_EQ(VdbRltnDeleteIndex(r, "i-name.ind"), -27);
  EXPECT_EQ(LastError(), -116);
  EXPECT_EQ(VdbRltnDeleteIndex(r, "Nothing.ind"), -16);
  EXPECT_EQ(VdbRltnDeleteIndex(r + 1, "IName.ind"), -17);

  EXPECT_EQ(VdbRltnDeleteIndex(r, "INum.ind"), 0);
  EXPECT_FALSE(test::FileExists(dir_.File("INum.ind")));
  EXPECT_EQ(Names(r), "IName.ind,I-Name.ind");
  EXPECT_EQ(B(h).IndexNo, 2);
  EXPECT_EQ(Walk(h), "CarlBertAnna");  // still descending names

  // Deleting is refused by the index layer without the index right.
  ASSERT_EQ(VdbTableDelete(h), 0);
  ASSERT_EQ(VdbRltnClose(r), 0);
  const int8_t nr = static_cast<int8_t>(VdbRltnOpen(dir_.File("Person.dat").c_str(), "", 0, 0x107));
  ASSERT_GT(nr, 0);
  EXPECT_EQ(VdbRltnDeleteIndex(nr, "IName.ind"), -48);
  EXPECT_TRUE(test::FileExists(dir_.File("IName.ind")));
}

TEST_F(ApiIndexTest, InfoBlock) {
  const int8_t r = static_cast<int8_t>(Person({{"Anna", 1}}));
  VdbSetSystemSettings(1024, 512);
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByNum", "Num", false, nullptr), 0) << LastErrorMsg;
  TIndexInfoBlock info;
  std::memset(&info, 0x55, sizeof info);
  VdbIndexGetInfo(r, "BYNUM.IND", info);
  EXPECT_STREQ(info.IndexName, "ByNum.ind");
  EXPECT_EQ(info.KeySize, 2);
  EXPECT_EQ(info.PageSize, 1024);
  const uint16_t minEntries = (1024 - 4) / (4 + 2 + 2) / 2;
  EXPECT_EQ(info.MinEntries, minEntries);
  EXPECT_EQ(info.Height, 1);
  const int32_t capacity = info.Capacity;  // packed: copy out
  EXPECT_EQ(capacity, minEntries * 65534);

  // A page size nobody checked makes the build fail, not the process.
  VdbSetSystemSettings(-2, 512);
  EXPECT_EQ(VdbRltnCreateIndex(r, "Odd", "Name", false, nullptr), -18);
  EXPECT_EQ(Names(r), "ByNum.ind");

  std::memset(&info, 0x55, sizeof info);
  VdbIndexGetInfo(r, "Nothing.ind", info);
  const TIndexInfoBlock zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
  std::memset(&info, 0x55, sizeof info);
  VdbIndexGetInfo(r + 1, "ByNum.ind", info);
  EXPECT_EQ(static_cast<uint8_t>(info.IndexName[0]), 0x55);
}

TEST_F(ApiIndexTest, CheckDescription) {
  const int8_t r = static_cast<int8_t>(Person({}));
  EXPECT_EQ(VdbCheckIndexDescription(r, "Name, -Num"), 0);
  // An unknown column in the middle: the position of the error in the text.
  const int16_t pos = VdbCheckIndexDescription(r, "Name, Nothing, Num");
  EXPECT_GE(pos, 7) << pos;
  EXPECT_LE(pos, 14) << pos;  // within "Nothing" or just after it
  EXPECT_EQ(VdbCheckIndexDescription(r, ""), -41);
  EXPECT_EQ(VdbCheckIndexDescription(r + 1, "Name"), -17);
}

TEST_F(ApiIndexTest, Refresh) {
  const int8_t r = static_cast<int8_t>(Person({{"Carl", 1}, {"Anna", 3}}));
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", false, nullptr), 0);
  const int8_t h = VdbTableCreate(r);
  ASSERT_EQ(B(h).SetAccess("ByName.ind", false), 0);
  calls_ = 0;
  EXPECT_EQ(VdbRltnRefreshIndex(r, "byname.ind", Count), 0);
  EXPECT_GT(calls_, 0);
  EXPECT_EQ(Walk(h), "AnnaCarl");

  // An index that lost a key gets it back from the records.
  const FNr t = static_cast<FNr>(r);
  const uint8_t idx = static_cast<uint8_t>(IndexNoByName(t, "ByName.ind"));
  TVdbRelation& rel = *DF[t];
  ASSERT_EQ(ReadRec(t, 2), 0);
  MachIndex(t, idx, rel.RecordBuffer, rel.Indexes[idx]->Def(), 2, rel.CurrentKey);
  loesche_Index(t, idx);
  ASSERT_EQ(IndexResult, 0);
  EXPECT_EQ(Walk(h), "Carl");
  EXPECT_EQ(VdbRltnRefreshIndex(r, "ByName.ind", nullptr), 0);
  EXPECT_EQ(Walk(h), "AnnaCarl");
  // The same through the rebuild of every index.
  ASSERT_EQ(ReadRec(t, 1), 0);
  MachIndex(t, idx, rel.RecordBuffer, rel.Indexes[idx]->Def(), 1, rel.CurrentKey);
  loesche_Index(t, idx);
  EXPECT_EQ(Walk(h), "Anna");
  EXPECT_EQ(VdbRltnRefreshIndex(r, nullptr, nullptr), 0);
  EXPECT_EQ(Walk(h), "AnnaCarl");
  EXPECT_EQ(VdbRltnRefreshIndex(r, "Nothing.ind", nullptr), -16);
  EXPECT_EQ(VdbRltnRefreshIndex(r + 1, nullptr, nullptr), -17);
}

// Two tables of one directory cannot share an index file: creating the
// second table's index of the same name is refused and the first table's
// index stays as it was.
TEST_F(ApiIndexTest, IndexFileOfAnotherTableIsNotOverwritten) {
  const int8_t a = static_cast<int8_t>(Person({{"Carl", 1}, {"Anna", 3}, {"Bert", 2}}));
  const int8_t b = static_cast<int8_t>(Person({{"Xaver", 7}}, "Other"));
  ASSERT_EQ(VdbRltnCreateIndex(a, "ByName", "Name", true, nullptr), 0) << LastErrorMsg;
  EXPECT_EQ(VdbRltnCreateIndex(b, "ByName", "Name", true, nullptr), VDB_INVALID_INDEX_DEFINITION);
  EXPECT_EQ(LastError(), -22);
  EXPECT_EQ(Names(b), "");
  EXPECT_EQ(Names(a), "ByName.ind");
  const int8_t h = VdbTableCreate(a);
  ASSERT_GT(h, 0);
  ASSERT_EQ(B(h).SetAccess("ByName.ind", false), 0);
  EXPECT_EQ(Walk(h), "AnnaBertCarl");
}

}  // namespace
}  // namespace vdb
