// Real tables for the tests of the database component and the data set: a
// fixture with a temporary directory in which tests create tables through
// the engine API, and which leaves the engine with no table open and every
// database component disconnected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <cstring>
#include <functional>

#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "components/VdbTable.h"
#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {

// The "people" table: Id (record id over Name), Name (string of 20), Num
// (small integer), Note (memo).
inline std::vector<TFieldSpec> PeopleSpecs() {
  return {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
          Spec("Num", kColSmallInt), Spec("Note", kColMemo)};
}

// A data set over one table file, as the table component opens it: the
// file is opened through the database (shared, with every right) and a
// cursor is created on it.
class TableDataSet : public TVdbDataSet {
 public:
  explicit TableDataSet(std::string table = "", Component* owner = nullptr)
      : TVdbDataSet(owner), tableName(std::move(table)) {}
  ~TableDataSet() override { Close(); }

  std::string tableName;
  std::string password;
  uint16_t mode = 0x0F;

  using TVdbDataSet::CompareBookmarks;
  using TVdbDataSet::CursorEdge;

 protected:
  void CreateHandle() override {
    CheckDatabaseOpen();
    const int16_t rltn = Database()->CheckRelationOpen(GetTablePath(tableName), password, 0, mode);
    if (rltn <= 0) VdbDatabaseError("Opening table", rltn);
    SetRelationHandle(static_cast<int8_t>(rltn));
    const int8_t handle = VdbTableCreate(static_cast<int8_t>(rltn));
    if (handle <= 0) VdbDatabaseError("Opening table", handle);
    SetTableHandle(handle);
  }
};

// The message of the exception `action` raises; "(no error)" when none.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// `edit` fails with the engine's record lock error as the component's
// exception: result code -31 and the lock message after the code's text.
inline void ExpectRecordLockError(const std::function<void()>& edit) {
  try {
    edit();
    ADD_FAILURE() << "no lock error";
  } catch (const EVireoDBError& e) {
    char text[256] = {};
    VdbGetErrorMsg(-31, text, 255);
    EXPECT_EQ(std::string(e.what()),
              std::string("Entering record: ") + text + ". Record is being edited by another user.");
    EXPECT_EQ(e.ErrorCode(), -31);
  }
}

class VdbTablesTest : public ::testing::Test {
 protected:
  // The engine's default network parameters, as before any database
  // connects (shared tables need a station number).
  void SetUp() override {
    TVdbNetParams params{};
    VdbGetDefaultNetParams(params);
    VdbSetNetParams(params);
  }
  void TearDown() override {
    for (int i = DatabaseCount() - 1; i >= 0; --i) GetVdbDatabase(i)->Close();
    VdbRltnCloseAll();
    char text[256];
    VdbGetLastError(text, 255);
  }

  // Creates table `name` in the directory; its full path.
  std::string CreateTable(const std::string& name, std::vector<TFieldSpec> specs,
                          const char* password = "") {
    const std::string path = dir.File(name);
    char text[256] = {};
    const int16_t r = VdbRltnCreate(path.c_str(), "", password, 0, 3,
                                    static_cast<uint16_t>(specs.size()), FromSpecs, &specs, 0);
    if (r != 0) VdbGetLastError(text, 255);
    EXPECT_EQ(r, 0) << text;
    return path;
  }

  // Appends rows through the engine API: each row's texts go into the named
  // columns (VdbTableSetStr).
  void AddRows(const std::string& path, const std::vector<std::string>& columns,
               const std::vector<std::vector<std::string>>& rows) {
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(rltn, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
    ASSERT_GT(h, 0);
    for (const auto& row : rows) {
      ASSERT_EQ(VdbTableAppend(h), 0);
      for (size_t i = 0; i < row.size(); ++i)
        ASSERT_EQ(VdbTableSetStr(h, columns[i].c_str(), row[i].c_str()), 0) << columns[i];
      ASSERT_EQ(VdbTableAppendConfirm(h), 0);
    }
    VdbTableDelete(h);
    VdbRltnClose(static_cast<int8_t>(rltn));
  }

  // The "people" table with `count` rows: Name "P1".., Num 1...
  std::string People(int count) {
    const std::string path = CreateTable("People.dat", PeopleSpecs());
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({"P" + std::to_string(i), std::to_string(i)});
    AddRows(path, {"Name", "Num"}, rows);
    return path;
  }

  // A database component on the directory, named "Main".
  std::unique_ptr<TVdbDatabase> Database() {
    auto db = std::make_unique<TVdbDatabase>();
    db->SetName("Db");
    db->SetDatabaseName("Main");
    db->SetDirectory(dir.Path());
    return db;
  }

  TempDir dir;
};

// Table components on the default database, opened before any table is
// written: the default database hands the engine this process's station
// first.
class TableComponentTest : public VdbTablesTest {
 protected:
  void SetUp() override { DefaultDatabase()->Open(); }
  // A table component on `name` in the test directory (not opened).
  std::unique_ptr<TVdbTable> Table(const std::string& name) {
    auto t = std::make_unique<TVdbTable>();
    t->SetDatabaseName(dir.Path());
    t->SetTableName(name);
    return t;
  }
  // Column `column` of every record in the table's order, each followed
  // by ",".
  static std::string Column(TVdbTable& t, const char* column) {
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) out += t.FieldByName(column)->AsString() + ",";
    return out;
  }
  static std::string Names(TVdbTable& t) { return Column(t, "Name"); }
  // People with names out of order (Cid 3, Ann 2, Bob 1, Dan 4) and the
  // indexes ByName and ByNumDesc.
  void Shuffled() {
    const std::string path = CreateTable("People.dat", PeopleSpecs());
    AddRows(path, {"Name", "Num"}, {{"Cid", "3"}, {"Ann", "2"}, {"Bob", "1"}, {"Dan", "4"}});
    auto t = Table("People");
    t->AddIndex("ByName", "Name", 0);
    t->AddIndex("ByNumDesc", "Num", 0, "Num");
  }
};

}  // namespace vdb::test
