// The fixture of the record layer's and the table creator's tests: tables
// created in a scratch directory, opened, filled and closed again; every
// table still open is closed when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

using test::FileExists;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

using test::Col;
using test::DescribeTable;

// Name (string of 20), Num (small integer): 23 bytes a record.
inline std::vector<TColumnDefinition> TwoColumns() {
  return {Col("Name: ", kColString, 20, 20), Col("Num: ", kColSmallInt, 1, 6)};
}
// Id (record id), Name, Num.
inline std::vector<TColumnDefinition> IdColumns() {
  return {Col("Id: ", kColAutoInc, 3, 5), Col("Name: ", kColString, 20, 20),
          Col("Num: ", kColSmallInt, 1, 6)};
}

inline int32_t Le32(const std::vector<uint8_t>& b, size_t pos) {
  return DecodeInt32(b.data() + pos);
}
inline void PutLe32(std::vector<uint8_t>& b, size_t pos, int32_t v) {
  EncodeInt32(b.data() + pos, v);
}

using test::Def1;

// Fixture for the record-layer tests. SetUp starts the storage subsystems and points LokalPfad at
// a per-test scratch directory. TearDown closes every table left open and resets the globals a
// test may have changed, so the next test starts from the same state.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNetWare();
    StartVdb00();
    StartVdb01();
    StartVdb06();
    LastErrorCode = 0;
    TheLanguageDriver = "*";
    // LokalPfad is saved here because TearDown restores it after the scratch directory has
    // replaced it.
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";
  }
  void TearDown() override {
    // Slots are numbered from 1, as FreeSlot hands them out. Each slot that still holds a relation
    // is closed, from the highest slot down.
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    TheLanguageDriver = "*";
    SetHeaderOnlyOpen(0);
    SetDoRestructure(false);
    DoRead = true;
    LegalFiles = 0;
    ClrRelLabels();
    ClearLowFileFaults();
    StartNetWare();
    // These callbacks are replaced with no-ops so that hooks a test installed do not reach into
    // the next test.
    SetDirtyBrowsers = [](int8_t, int16_t) {};
    ReplaceMarks = [](int8_t, int32_t, int32_t) {};
    LokalPfad = savedLokalPfad_;
  }

  // Creates name.dat; the path.
  std::string Create(const std::string& name, int16_t level, std::vector<TColumnDefinition> cols,
                     const std::string& password = "", int32_t key = 0,
                     const std::string& driver = "") {
    TVdbRelation d;
    DescribeTable(d, cols, level);
    d.LangDriver = driver;
    if (!cols.empty() && cols[0].DataType == kColAutoInc) {
      // Records are identified by their name.
      SetPart(d.AutoIncIndication.data(), 1, 2, 21, kColString);
    }
    // The password is scrambled only here, before NeueDatei. Callers pass plain text, and Open
    // hands the plain text to OeffneDatei.
    std::string scrambled = password;
    ScramblePassWord(scrambled);
    const std::string path = dir_.File(name + ".dat");
    NeueDatei(d, path, scrambled, key, 0, rfmAll);
    return path;
  }

  // Returns the lowest slot, counting from 1, whose DF entry is empty.
  FNr FreeSlot() {
    FNr t = 1;
    while (DF[t] != nullptr) ++t;
    return t;
  }

  FNr Open(const std::string& path, const std::string& password = "", int32_t key = 0,
           uint16_t mode = 0x10F) {
    FNr t = FreeSlot();
    // EXPECT rather than ASSERT lets the test go on and still get the slot. On a failed open DF[t]
    // stays empty, which some callers check.
    EXPECT_EQ(OeffneDatei(static_cast<int8_t>(t), mode, path, password, key, false), 0)
        << LastErrorMsg;
    return t;
  }

  // Fills the record buffer: name and number (columns counted from `first`).
  void SetRow(FNr t, const std::string& name, int16_t num, uint16_t first = 1) {
    TVdbRelation& rel = *DF[t];
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    // A string value is a length byte followed by that many characters.
    uint8_t temp[kValueBufferSize] = {};
    temp[0] = static_cast<uint8_t>(name.size());
    std::memcpy(temp + 1, name.data(), name.size());
    CopyTempRec(first, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
    uint8_t n[kValueBufferSize] = {};
    // The number is stored in two bytes, low byte first. For example, 300 becomes 44 and 1, and -1
    // becomes 255 and 255.
    n[0] = static_cast<uint8_t>(num);
    n[1] = static_cast<uint8_t>(static_cast<uint16_t>(num) >> 8);
    // The number goes into the column right after the name. With first = 2 (after a record id) the
    // name is column 2 and the number column 3.
    CopyTempRec(static_cast<uint16_t>(first + 1), rel.RecordBuffer, n, false, rel.Columns,
                rel.Level);
  }
  std::string NameOf(FNr t, uint16_t col = 1) {
    TVdbRelation& rel = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(col, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
    // Takes as many characters as the length byte at temp[0] says.
    return std::string(reinterpret_cast<char*>(temp + 1), temp[0]);
  }
  std::string NameAt(FNr t, int32_t n, uint16_t col = 1) {
    // ReadRec loads record n into the record buffer, and NameOf decodes that buffer.
    EXPECT_EQ(ReadRec(t, n), 0);
    return NameOf(t, col);
  }

  void Append(FNr t, const std::string& name, int16_t num, uint16_t first = 1) {
    if (DF[t]->HasAutoInc) {
      std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
    }
    SetRow(t, name, num, first);
    // SetAutoNum gives the row its record id before AppendRec writes it. A failing ASSERT below
    // returns only from Append, not from the test.
    if (DF[t]->HasAutoInc) SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0) << LastErrorMsg;
  }

  uint8_t AddIndex(FNr t, const std::string& name, const IndexDefinition& def, bool unique) {
    uint8_t n = test::BuildIndex(t, name, def, unique);
    WriteIndNames(t);
    return n;
  }

  // Record names in the order of index i.
  std::vector<std::string> InIndexOrder(FNr t, uint8_t i) {
    // With a record-id column the name is column 2, otherwise column 1.
    return test::TextsInIndexOrder(t, i, DF[t]->HasAutoInc ? 2 : 1);
  }

  // Every table that Create makes lives in this directory.
  TempDir dir_;
  std::string savedLokalPfad_;
};

}  // namespace
}  // namespace vdb
