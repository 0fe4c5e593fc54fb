// Shared by the exchange-format tests: the cursor fixture's tables, filling
// and reading records by column text, moving every row of one external
// table into another the way the bulk routines drive them, and running the
// field's own tools (Debian's python3 modules, xmllint, shapelib) when they
// are installed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/query/VdbExtTable.h"
#include "engine/storage/VdbMemos.h"
#include "tests/common/ExternalTools.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

class ExchangeTest : public CursorTest {
 protected:
  // A station number, so that tables can also be opened for shared use.
  void SetUp() override {
    CursorTest::SetUp();
    InitNet(NewStationNumber(), "tester", "", "", LokalPfad);
  }
  void TearDown() override {
    CursorTest::TearDown();
    InitNet(0, "", "", "", LokalPfad);
  }

  // Sets column colNo of the table's record buffer from its text (a memo
  // column takes the text as its memo).
  void Put(FNr t, uint16_t colNo, std::string text) {
    TVdbRelation& rel = *DF[t];
    if (rel.Columns[colNo - 1].DataType == kColMemo) {
      ASSERT_EQ(SetMemoStr(t, colNo, rel.RecordBuffer, text), 0);
      return;
    }
    CopyStringToRec(t, colNo, rel.RecordBuffer, text, rel.Columns);
  }

  // Appends one record given as column texts in column order; a record id
  // left empty is drawn.
  void AppendTexts(FNr t, const std::vector<std::string>& texts) {
    TVdbRelation& rel = *DF[t];
    NewDat(t);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    for (size_t c = 0; c < texts.size(); ++c) Put(t, static_cast<uint16_t>(c + 1), texts[c]);
    if (rel.HasAutoInc) {
      ASSERT_EQ(SetAutoNum(t), 0);
    }
    ASSERT_EQ(AppendRec(t, false, -1), 0) << LastErrorMsg;
  }

  // Column colNo of record recNo as text (memos: their whole text).
  std::string Text(FNr t, int32_t recNo, uint16_t colNo) {
    TVdbRelation& rel = *DF[t];
    EXPECT_EQ(ReadRec(t, recNo), 0);
    std::string s;
    if (rel.Columns[colNo - 1].DataType == kColMemo)
      GetMemoStr(t, colNo, s, -1, false);
    else
      CopyRecToString(t, colNo, rel.RecordBuffer, s, rel.Columns);
    return s;
  }

  // Every row of an open source table as field texts.
  static std::vector<std::vector<std::string>> ReadRows(TExternalTable& x) {
    std::vector<std::vector<std::string>> rows;
    for (x.First(); !x.Eof(); x.Next()) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < x.GetColumnCount(); ++i) row.push_back(x.GetFieldString(i));
      rows.push_back(row);
    }
    return rows;
  }

  // Writes rows into an external table opened for writing: Append, the
  // fields, Post, per row.
  static void WriteRows(TExternalTable& x, const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) {
      x.Append();
      for (size_t i = 0; i < row.size(); ++i) x.SetFieldString(static_cast<int32_t>(i), row[i]);
      x.Post();
    }
  }

  // Writes a Python script into the scratch directory and runs it with
  // Debian's python3 and the given arguments.
  ToolRun Python(const std::string& script, const std::string& args = "") {
    const std::string path = dir_.File("tool.py");
    WriteAll(path, std::vector<uint8_t>(script.begin(), script.end()));
    return RunTool(std::string(kPython) + " " + path + " " + args);
  }

  static std::string Bytes(const std::string& path) {
    const std::vector<uint8_t> b = ReadAll(path);
    return std::string(b.begin(), b.end());
  }
  void WriteText(const std::string& path, const std::string& s) {
    WriteAll(path, std::vector<uint8_t>(s.begin(), s.end()));
  }
};

}  // namespace vdb::test
