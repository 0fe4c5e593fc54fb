// Shared fixture of the index-definition and search-condition tests: real
// tables in a scratch directory, created and opened through the record
// layer, filled with rows given as column texts, and helpers that compile a
// text as the current table sees it.
//
// The people table (level 3):
//   1 Name (string 20)   2 City (string 15)   3 Age (small integer)
//   4 Score (float, 2 decimals)   5 Notes (memo)
//   6 Rank (long integer, nullable)
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/language/Formeln.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {

// One column value as text; nullopt leaves it empty (null when nullable).
using Row = std::vector<std::optional<std::string>>;

class IndexedTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNetWare();
    StartVdb00();
    StartVdb01();
    StartVdb06();
    StartFormeln();
    StartMakeIV();
    LastErrorCode = 0;
    ErrorPos = 0;
    TheLanguageDriver = "*";
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";
    stackDepth_ = StackDepth();
    IndexAutomatik = false;
    ExtendedMode = false;
  }

  void TearDown() override {
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    TheLanguageDriver = "*";
    LokalPfad = savedLokalPfad_;
    IndexAutomatik = false;
    ExtendedMode = false;
    ErrorPos = 0;
    EXPECT_EQ(StackDepth(), stackDepth_) << "save stack left unbalanced";
  }

  static TColumnDefinition Col(const std::string& label, uint8_t type, uint16_t size,
                               uint16_t width, uint8_t flags = 0) {
    return test::Col(label + ": ", type, size, width, flags);
  }

  static std::vector<TColumnDefinition> PeopleColumns() {
    return {Col("Name", kColString, 20, 20),  Col("City", kColString, 15, 15),
            Col("Age", kColSmallInt, 1, 5),   Col("Score", kColFloat, 7, 0xF2),
            Col("Notes", kColMemo, 3, 10),    Col("Rank", kColLongInt, 4, 8, kFlagByType)};
  }

  // Creates name.dat with the columns, opens it exclusively for writing
  // (open mode 0x10F unless given) and makes it the current table.
  FNr CreateTable(const std::string& name, const std::vector<TColumnDefinition>& cols,
                  int16_t level = 3, uint16_t mode = 0x10F) {
    TVdbRelation d;
    DescribeTable(d, cols, level);
    if (!cols.empty() && cols[0].DataType == kColAutoInc && cols.size() >= 2) {
      // Records are identified by their second column.
      SetPart(d.AutoIncIndication.data(), 1, 2, static_cast<uint16_t>(cols[1].Size + 1),
              cols[1].DataType);
    }
    const std::string path = dir_.File(name + ".dat");
    NeueDatei(d, path, "", 0, 0, rfmAll);
    FNr t = 1;
    while (DF[t] != nullptr) ++t;
    EXPECT_EQ(OeffneDatei(static_cast<int8_t>(t), mode, path, "", 0, false), 0) << LastErrorMsg;
    FileNo = t;
    return t;
  }

  // Fills the record buffer from the texts (CopyStringToRec; a memo column
  // gets its text through the memo layer).
  void SetRow(FNr t, const Row& row) {
    TVdbRelation& rel = *DF[t];
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    for (size_t i = 0; i < row.size(); ++i) {
      const uint16_t col = static_cast<uint16_t>(i + 1);
      const TColumnDefinition& cd = rel.Columns[i];
      if (!row[i]) {
        uint8_t temp[kValueBufferSize] = {};
        CopyTempRec(col, rel.RecordBuffer, temp, true, rel.Columns, rel.Level);
        continue;
      }
      std::string s = *row[i];
      if (cd.DataType == kColMemo) {
        if (!s.empty()) {
          ASSERT_EQ(SetMemoStr(t, col, rel.RecordBuffer, s), 0);
        }
      } else {
        ASSERT_EQ(CopyStringToRec(t, col, rel.RecordBuffer, s, rel.Columns), 0) << s;
      }
    }
  }

  // Appends a row; a table with a record-id column numbers it.
  void Append(FNr t, const Row& row) {
    SetRow(t, row);
    if (DF[t]->HasAutoInc) SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0) << LastErrorMsg;
  }

  FNr PeopleTable() {
    const FNr t = CreateTable("people", PeopleColumns());
    const std::vector<Row> rows = {
        {"Meyer", "Berlin", "30", "1.5", "first line\r\nsecond Berlin line", "1"},
        {"Mertens", "Bonn", "25", "2.5", "", std::nullopt},
        {"Schulz", "Berlin", "40", "0", "Zebra stripes", "0"},
        {"Abel", "K\xF6ln", "35", "3", "", "5"},
        {"Mehl", "Bonn", "30", "1", "", std::nullopt},
        {"Doe^Jane", "Essen", "50", "4", "", "2"},
    };
    for (const Row& r : rows) Append(t, r);
    return t;
  }

  // The text of column col of the record buffer.
  static std::string Text(FNr t, uint16_t col) {
    TVdbRelation& rel = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(col, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
    return std::string(reinterpret_cast<char*>(temp + 1), temp[0]);
  }

  // Compiles text with the current table; the p-code.
  static std::string Compiled(const std::string& text) {
    std::string code = text;
    TableSet files = 0;
    const int16_t err = TransForm(code, files);
    EXPECT_EQ(err, 0) << text << ": " << LastErrorMsg;
    return code;
  }

  TempDir dir_;

 private:
  std::string savedLokalPfad_;
  size_t stackDepth_ = 0;
};

}  // namespace vdb::test
