// A fixture for the cursor and engine API tests: a scratch directory, the
// module starts the cursors need, tables created and opened directly through
// the storage engine, and table cursors made the way the engine API makes
// them (columns, then Open).
//
// OtherCursor stands for a cursor that is no table cursor (a query result).
//
// Tables: "Person" with Name (string of 20) and Num (small integer), 23
// bytes a record; optionally an index "BYNAME.ind" on Name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/Formeln.h"
#include "engine/language/MakeIV.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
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

inline TColumnDefinition CursorCol(const std::string& name, uint8_t type, uint16_t size,
                                   uint16_t width, uint8_t flags = 0) {
  TColumnDefinition c;
  c.Name = name;
  c.DataType = type;
  c.Size = size;
  c.Width = width;
  c.ColumnFlags = flags;
  return c;
}

// A cursor of another kind than a table cursor (a query result set stands
// for it in the handle checks).
class OtherCursor : public TCursor {
 public:
  using TCursor::TCursor;
  int16_t GetMBRec(const std::string&, uint16_t, FNr&, int32_t&, uint16_t&) override { return -7; }
  void SetToRelations(bool) override {}
  void GetFromRelations() override {}
  int32_t GetRecordCount() override { return 0; }
  int32_t GetRecordNo() override { return 0; }
  int16_t ReadRel() override { return 0; }
  int16_t FirstRecNo(bool) override { return 1; }
  int16_t NextRecNo(bool) override { return 1; }
  bool CanModify() override { return false; }
  int16_t GetDataType(int16_t) override { return 999; }
  int32_t GetPhysicalRecordNo() override { return 0; }
  int16_t First() override { return -11; }
  int16_t Last() override { return -11; }
  int16_t MoveBy(int32_t) override { return -11; }
  int32_t SetRecordNo(int32_t) override { return -11; }
  bool IsSequenced() override { return true; }
  int32_t GetSequenceNo() override { return 0; }
  int32_t SetSequenceNo(int32_t) override { return 0; }
  void GetRecord(uint8_t*) override {}
  int16_t GetRecordField(const uint8_t*, int32_t, int16_t, void*, int32_t, int32_t&) override {
    return 0;
  }
  int16_t GetFieldAsString(const uint8_t*, const std::string&, char*, int32_t) override {
    return -7;
  }
  int16_t SetAccess(const std::string&, bool) override { return -15; }
  void RecordDeleted(FNr, int32_t, int32_t) override {}
  void Update() override {}
  void RelationEmptied(FNr) override {}
};

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNetWare();
    StartVdb00();
    StartVdb01();
    StartLinkFile();
    StartMakeIV();
    StartVdb06();
    StartFormeln();
    StartVdbCursor();
    StartVdbEng();
    LastErrorCode = 0;
    LastErrorMsg.clear();
    TheLanguageDriver = "*";
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";
    stackAtStart_ = GetStackPosition();
  }

  void TearDown() override {
    UnwindStack(stackAtStart_);
    for (int h = 0; h <= kMaxCursors; ++h) {
      if (Browsers[h]) Browsers[h]->Close();
      Browsers.Clear(h);
    }
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    AktivFiles = 0;
    LegalFiles = 0;
    Missing = 0;
    OnMonitor = false;
    TheLanguageDriver = "*";
    ClrRelRec();
    ClrRelLabels();
    StopVdbEng();
    StartNetWare();
    StartVdb01();
    LokalPfad = savedLokalPfad_;
  }

  // Creates name.dat with the given columns; the path.
  std::string Create(const std::string& name, std::vector<TColumnDefinition> cols) {
    TVdbRelation d;
    DescribeTable(d, cols);
    const std::string path = dir_.File(name + ".dat");
    NeueDatei(d, path, "", 0, 0, rfmAll);
    return path;
  }

  // Opens a table file into the first free slot (mode: all rights,
  // exclusive).
  FNr Open(const std::string& path, uint16_t mode = 0x10F) {
    FNr t = 1;
    while (DF[t] != nullptr) ++t;
    EXPECT_EQ(OeffneDatei(static_cast<int8_t>(t), mode, path, "", 0, false), 0) << LastErrorMsg;
    if (t > FilesOffen) FilesOffen = t;
    CheckFiles(t);
    return t;
  }

  // Person: Name, Num; records appended in the order given.
  FNr Person(const std::vector<std::pair<std::string, int16_t>>& rows,
             const std::string& name = "Person") {
    FNr t = Open(Create(name, {CursorCol("Name: ", kColString, 20, 20),
                               CursorCol("Num: ", kColSmallInt, 1, 6)}));
    for (const auto& [n, v] : rows) Append(t, n, v);
    return t;
  }

  void Append(FNr t, const std::string& name, int16_t num) {
    TVdbRelation& rel = *DF[t];
    NewDat(t);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    uint8_t temp[kValueBufferSize] = {};
    temp[0] = static_cast<uint8_t>(name.size());
    std::memcpy(temp + 1, name.data(), name.size());
    CopyTempRec(1, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
    uint8_t n[kValueBufferSize] = {};
    n[0] = static_cast<uint8_t>(num);
    n[1] = static_cast<uint8_t>(static_cast<uint16_t>(num) >> 8);
    CopyTempRec(2, rel.RecordBuffer, n, false, rel.Columns, rel.Level);
    ASSERT_EQ(AppendRec(t, true, -1), 0) << LastErrorMsg;
  }

  // Adds the user index BYNAME.ind on Name; its number.
  uint8_t IndexByName(FNr t) {
    TVdbRelation& rel = *DF[t];
    const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
    int16_t err = 0;
    NewInd(rel, n, "BYNAME", ".ind", err);
    EXPECT_EQ(err, 0);
    SetPart(rel.Indexes[n]->Def(), 1, 1, 21, kColString);
    rel.LastIndex = n;
    ErzeugeIndexFile(t, n, false, ProgressDefault, 0, 0);
    EXPECT_EQ(TreeError, 0);
    WriteIndNames(t);
    return n;
  }

  // A table cursor on t over all columns (or the given column list), in the
  // first free slot; its handle.
  int8_t NewCursor(FNr t, const std::string& columns = "", const std::string& names = "") {
    int8_t h = 1;
    while (Browsers[h] != nullptr) ++h;
    auto b = std::make_unique<TBrowser>(h);
    b->TableNo = t;
    EXPECT_EQ(b->SetColumns(columns, names), 0) << LastErrorMsg;
    b->Open();
    Browsers.Put(h, std::move(b));
    return h;
  }
  TBrowser& B(int8_t h) { return *static_cast<TBrowser*>(Browsers[h].get()); }

  static std::vector<int32_t> ListOf(const MarkList& l) {
    std::vector<int32_t> out;
    for (int32_t n : l) out.push_back(n);
    return out;
  }

  // The Name column of the cursor's record buffer.
  std::string NameIn(int8_t h) {
    TBrowser& b = B(h);
    return std::string(reinterpret_cast<const char*>(b.RecBuf.data()) + 1, b.RecBuf[0]);
  }

  TempDir dir_;
  std::string savedLokalPfad_;
  TStackPosition stackAtStart_ = kEmptyStackPosition;
};

}  // namespace vdb::test
