// A fixture for the workbench tests: a scratch directory in which the built
// vdbwkb runs with a pipe on standard input and output, as a user's shell
// would run it, and the expected whole outputs of interactive and batch
// sessions. Records are put into tables the workbench made through the
// storage engine of the test process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {

class WorkbenchTest : public ::testing::Test {
 protected:
  // Runs vdbwkb in the scratch directory with args, writes input to it and
  // closes its input; everything it writes. Expects exit status 0.
  std::string Run(const std::string& input, const std::vector<std::string>& args = {}) {
    ProgramRun run = RunProgram(VDB_WKB_PROGRAM, args, dir_.Path(), input);
    EXPECT_EQ(run.status, 0);
    return run.output;
  }

  static std::string Banner() {
    return "\n"
           "fernLab Vireo Database Workbench Version 3.5.0 (VDB 5.3.0)\n"
           "Table and index administration for VireoDB tables.\n"
           "Copyright (c) the VireoDB developers.\n";
  }

  // The whole output of an interactive session whose commands wrote
  // answers[0], answers[1], ... and which then met the end of input (or
  // bye).
  static std::string Session(const std::vector<std::string>& answers) {
    std::string out = Banner() + "Type 'help' to get a list of available commands.\n";
    for (const std::string& a : answers) out += "\nvdbwkb> " + a;
    return out + "\nvdbwkb> \n";
  }

  // The whole output of batch mode for the command line `line` (each
  // argument followed by a blank) that wrote answer.
  static std::string Batch(const std::string& line, const std::string& answer) {
    return Banner() + "Executing command " + line + "...\n" + answer;
  }

  // Appends one record per row to the table file name (in the scratch
  // directory, opened with password and key); row[i] is the text of column
  // columns[i], and a record id that no row gives is drawn.
  void AddRecords(const std::string& name, const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows,
                  const std::string& password = "", int32_t key = 0) {
    const int16_t rltn = VdbRltnOpen(dir_.File(name).c_str(), password.c_str(), key, 0xFFFF);
    ASSERT_GT(rltn, 0) << name;
    const FNr t = static_cast<FNr>(rltn);
    TVdbRelation& rel = *DF[t];
    for (const std::vector<std::string>& row : rows) {
      NewDat(t);
      std::memset(rel.RecordBuffer, 0, rel.RecordSize);
      for (size_t i = 0; i < columns.size(); ++i) {
        const uint16_t col = RecNr(t, columns[i]);
        ASSERT_GT(col, 0) << columns[i];
        std::string value = row[i];
        ASSERT_EQ(CopyStringToRec(t, col, rel.RecordBuffer, value, rel.Columns), 0) << value;
      }
      // A record id the row does not give is drawn, as an append draws it.
      if (rel.HasAutoInc && AutoNr(t) == 0) {
        ASSERT_EQ(SetAutoNum(t), 0);
      }
      ASSERT_EQ(AppendRec(t, true, -1), 0) << LastErrorMsg;
    }
    VdbRltnCloseAll();
  }

  TempDir dir_;
};

}  // namespace vdb::test
