// A fixture of linked tables for the tests of link resolution, field access,
// link chains and the link graph:
//
//   Cust: Id (record id), Name, City -> Town (link), Tags (relation column
//         with the relation table TAGS.REL to Tag), Referrer -> Cust ("@")
//   Town: Id, Name, Country -> Land (link)
//   Land: Id, Name
//   Tag:  Id, Name
//   TAGS.REL: column 1 -> Cust, column 2 -> Tag (indexes 1 and 2 on them)
//
// Every table is identified by its Name (the record-id indication). Records:
// Land 1 Germany, 2 France; Town 1 Berlin (Germany), 2 Paris (France), 3 Lyon
// (France); Tag 1 red, 2 blue; Cust 1 Anna (Berlin), 2 Bob (Lyon), 3 Carl (no
// town); pairs (Anna, red), (Anna, blue), (Bob, blue).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/VdbUtils.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {

inline TColumnDefinition LinkCol(const std::string& name, uint8_t type, uint16_t size,
                                 uint16_t width, uint8_t flags = 0) {
  return Col(name, type, size, width, flags);
}

class LinkTablesTest : public ::testing::Test {
 protected:
  // Column numbers.
  static constexpr uint16_t kId = 1, kName = 2, kCity = 3, kTags = 4, kReferrer = 5;
  static constexpr uint16_t kCountry = 3;

  void SetUp() override {
    StartNetWare();
    StartVdb00();
    StartVdb01();
    StartVdb06();
    LastErrorCode = 0;
    TheLanguageDriver = "*";
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir().Path() + "/";
    stackAtStart_ = GetStackPosition();
    ClrRelRec();
  }

  void TearDown() override {
    UnwindStack(stackAtStart_);
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    AktivFiles = 0;
    LegalFiles = 0;
    TheLanguageDriver = "*";
    ClrRelRec();
    ClrRelLabels();
    LokalPfad = savedLokalPfad_;
  }

  // Creates name.dat with a record id in column 1 identified by column 2.
  std::string Create(const std::string& name, std::vector<TColumnDefinition> cols) {
    TVdbRelation d;
    DescribeTable(d, cols);
    if (!cols.empty() && cols[0].DataType == kColAutoInc)
      SetPart(d.AutoIncIndication.data(), 1, 2, 21, kColString);
    const std::string path = dir().File(name + ".dat");
    NeueDatei(d, path, std::string(), 0, 0, rfmAll);
    EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
    return path;
  }

  void CreateAll() {
    Create("Land", {LinkCol("Id: ", kColAutoInc, 3, 5), LinkCol("Name: ", kColString, 20, 20)});
    Create("Tag", {LinkCol("Id: ", kColAutoInc, 3, 5), LinkCol("Name: ", kColString, 20, 20)});
    Create("Town", {LinkCol("Id: ", kColAutoInc, 3, 5), LinkCol("Name: ", kColString, 20, 20),
                    LinkCol("Country: (Land)", kColLink, 3, 5)});
    ClrRelLabels();
    AddNewRelField(kTags, "Tag");
    Create("Cust", {LinkCol("Id: ", kColAutoInc, 3, 5), LinkCol("Name: ", kColString, 20, 20),
                    LinkCol("City: (Town)", kColLink, 3, 5), LinkCol("Tags: ", kColRelation, 0, 0),
                    LinkCol("Referrer: (@)", kColLink, 3, 5)});
    ClrRelLabels();
  }

  // Opens the table file (name with extension) as table t.
  void OpenAs(FNr t, const std::string& file) {
    ASSERT_EQ(OeffneDatei(static_cast<int8_t>(t), 0x10F, dir().File(file), "", 0, false), 0)
        << LastErrorMsg;
    if (t > FilesOffen) FilesOffen = t;
  }

  // Creates, opens as cust 1, town 2, land 3, tag 4, rel 5, fills and
  // resolves the links; Cust is the primary table.
  void BuildAll(bool withRel = true) {
    CreateAll();
    OpenAs(cust, "Cust.dat");
    OpenAs(town, "Town.dat");
    OpenAs(land, "Land.dat");
    OpenAs(tag, "Tag.dat");
    if (withRel) OpenAs(rel, "TAGS.REL");
    FileNo = cust;
    CheckFiles(1);
    Fill(withRel);
  }

  void Fill(bool withRel) {
    AppendRow(land, "Germany", {});
    AppendRow(land, "France", {});
    AppendRow(town, "Berlin", {{kCountry, 1}});
    AppendRow(town, "Paris", {{kCountry, 2}});
    AppendRow(town, "Lyon", {{kCountry, 2}});
    AppendRow(tag, "red", {});
    AppendRow(tag, "blue", {});
    AppendRow(cust, "Anna", {{kCity, 1}});
    AppendRow(cust, "Bob", {{kCity, 3}});
    AppendRow(cust, "Carl", {});
    if (withRel) {
      AppendPair(1, 1);
      AppendPair(1, 2);
      AppendPair(2, 2);
    }
  }

  struct LinkSet {
    uint16_t col;
    int32_t value;
  };

  void AppendRow(FNr t, const std::string& name, std::vector<LinkSet> links) {
    TVdbRelation& r = *DF[t];
    std::memset(r.RecordBuffer, 0, r.RecordSize);
    SetString(t, kName, name);
    for (const LinkSet& l : links) SetInt(t, l.col, l.value);
    SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0) << LastErrorMsg;
  }

  void AppendPair(int32_t a, int32_t b) {
    TVdbRelation& r = *DF[rel];
    std::memset(r.RecordBuffer, 0, r.RecordSize);
    SetInt(rel, 1, a);
    SetInt(rel, 2, b);
    ASSERT_EQ(AppendRec(rel, true, 0), 0) << LastErrorMsg;
  }

  // Raw field access on a table's record buffer (or rec).
  void SetString(FNr t, uint16_t c, const std::string& s) {
    TVdbRelation& r = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    temp[0] = static_cast<uint8_t>(s.size());
    std::memcpy(temp + 1, s.data(), s.size());
    CopyTempRec(c, r.RecordBuffer, temp, false, r.Columns, r.Level);
  }
  void SetInt(FNr t, uint16_t c, int32_t v) {
    TVdbRelation& r = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    std::memcpy(temp, &v, 4);
    CopyTempRec(c, r.RecordBuffer, temp, false, r.Columns, r.Level);
  }
  std::string GetString(FNr t, uint16_t c = kName, const uint8_t* rec = nullptr) {
    TVdbRelation& r = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(c, rec != nullptr ? rec : r.RecordBuffer, temp, isNull, r.Columns, r.Level);
    return std::string(reinterpret_cast<char*>(temp + 1), temp[0]);
  }
  int32_t GetInt(FNr t, uint16_t c, const uint8_t* rec = nullptr) {
    TVdbRelation& r = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(c, rec != nullptr ? rec : r.RecordBuffer, temp, isNull, r.Columns, r.Level);
    int32_t v;
    std::memcpy(&v, temp, 4);
    return v;
  }

  // Makes record n current and reads it.
  void Goto(FNr t, int32_t n) {
    DF[t]->CurrentRecord = n;
    ASSERT_EQ(ReadRec(t, n), 0);
  }

  // The names of a table's records in record-number order.
  std::vector<std::string> Names(FNr t) {
    std::vector<std::string> out;
    std::vector<uint8_t> buf(DF[t]->RecordSize);
    for (int32_t n = 1; n <= DF[t]->RecordCount; ++n) {
      Index k;
      EXPECT_EQ(ReadDirect(t, n, buf.data(), 0, 0, k), 0);
      out.push_back(GetString(t, kName, buf.data()));
    }
    return out;
  }

  // The (column 1, column 2) pairs of the relation table in record order.
  std::vector<std::pair<int32_t, int32_t>> Pairs() {
    std::vector<std::pair<int32_t, int32_t>> out;
    std::vector<uint8_t> buf(DF[rel]->RecordSize);
    for (int32_t n = 1; n <= DF[rel]->RecordCount; ++n) {
      Index k;
      EXPECT_EQ(ReadDirect(rel, n, buf.data(), 0, 0, k), 0);
      out.emplace_back(GetInt(rel, 1, buf.data()), GetInt(rel, 2, buf.data()));
    }
    return out;
  }

  // Starts over in a new directory (for table-driven tests).
  void Fresh() {
    TearDown();
    tmp_ = std::make_unique<TempDir>();
    SetUp();
  }
  TempDir& dir() { return *tmp_; }

  const FNr cust = 1, town = 2, land = 3, tag = 4, rel = 5;
  std::unique_ptr<TempDir> tmp_ = std::make_unique<TempDir>();
  std::string savedLokalPfad_;
  TStackPosition stackAtStart_ = kEmptyStackPosition;
};

// LinkTablesTest with the link layer started: SetUp installs the checker
// given to the constructor as CheckIVHook; TearDown drops the static links
// and virtual tables, runs BeforeTablesClose, closes the tables and gives
// CheckIVHook and DoChangeFile back their values from before the test.
class LinkLayerTest : public LinkTablesTest {
 protected:
  explicit LinkLayerTest(TCheckIVHook checker) : checker_(checker) {}

  void SetUp() override {
    LinkTablesTest::SetUp();
    savedChecker_ = CheckIVHook;
    savedChangeFile_ = DoChangeFile;
    StartLinkFile();
    CheckIVHook = checker_;
  }
  void TearDown() override {
    ClearStatLinks();
    ReleaseVirtualFiles();
    BeforeTablesClose();
    LinkTablesTest::TearDown();
    CheckIVHook = savedChecker_;
    DoChangeFile = savedChangeFile_;
  }
  // Runs after the link layer's tables are dropped, before the tables close.
  virtual void BeforeTablesClose() {}

  TCheckIVHook savedChecker_ = nullptr;
  TDoChangeFileProc savedChangeFile_ = nullptr;

 private:
  TCheckIVHook checker_;
};

}  // namespace vdb::test
