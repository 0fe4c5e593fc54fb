// A record id is its record's identity: whatever route writes one (a
// statement, an API put of any form on an edit or an append), an id another
// record holds is refused and changes nothing, an id that is no positive
// whole number is refused, and an id above the counter raises the counter
// (in the header too), so that the appends after it, by every route, never
// give one id to two records and never fail for an id they drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/api/VdbCoding.h"
#include "engine/api/VdbEng.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

// How a case writes the id of record 3 (an edit) or of a new record (an
// append and INSERT).
enum class Route {
  kUpdate,        // UPDATE animals SET Id = v WHERE Id = 3
  kInsert,        // INSERT INTO animals (Id, Name, Num) VALUES (v, 'new', 7)
  kEditSetStr,    // VdbTableEdit, VdbTableSetStr(Id), VdbTableEditConfirm
  kAppendSetStr,  // VdbTableAppend, VdbTableSetStr(Id), VdbTableAppendConfirm
  kEditField,     // VdbTableSetRecordField (a number) into the record, VdbTableSetRecord
  kAppendAutoNo,  // VdbTableAppend, VdbTableSetAutoNo, VdbTableAppendConfirm
};

const char* RouteName(Route r) {
  switch (r) {
    case Route::kUpdate: return "UPDATE";
    case Route::kInsert: return "INSERT VALUES";
    case Route::kEditSetStr: return "edit SetStr";
    case Route::kAppendSetStr: return "append SetStr";
    case Route::kEditField: return "edit SetRecordField";
    case Route::kAppendAutoNo: return "append SetAutoNo";
  }
  return "";
}

struct IdCase {
  const char* Value;  // as the statement or the put gives it
  bool Sql;           // a statement may give it (a number or a quoted text)
  bool Admitted;      // the id is written (else refused, nothing changed)
};

// The table holds ids 1, 2, 3 (counter 4).
const IdCase kCases[] = {
    {"2", true, false},       // another record holds it
    {"904", true, true},      // above the counter
    {"'abc'", true, false},   // no number
    {"''", true, false},      // blank
    {"0", true, false},       // no positive number
    {"-5", true, false},
    {"2.5", true, false},     // no whole number
};

class RecordIdWritesTest : public SqlRowsTest {
 protected:
  // animals: Id (record id; its indication over Id itself and unique when
  // unique), Name, Num; records n1..n3 with ids 1..3.
  void MakeAnimals(bool unique, int round) {
    caseDir_ = dir_.Path() + "/c" + std::to_string(round);
    std::filesystem::create_directories(caseDir_);
    path_ = caseDir_ + "/animals.dat";
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, unique ? "Id" : "Name"),
                                     Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0),
                                     Spec("Notes", kColMemo, 0)};
    if (unique) specs[0].ColumnFlags = kFlagByType;
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0)
        << LastError();
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNUM", "Num", false, nullptr), 0);
    VdbRltnCloseAll();
    for (int i = 1; i <= 3; ++i)
      ASSERT_EQ(Execute("INSERT INTO animals (Name, Num) VALUES ('n" + std::to_string(i) + "', " +
                        std::to_string(i) + ")"),
                0)
          << LastError();
    VdbRltnCloseAll();
  }

  // A cursor on the table, every table closed before (a statement keeps
  // the tables it opened).
  int8_t OpenCursor() {
    VdbRltnCloseAll();
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0) << LastError();
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    EXPECT_GT(h, 0);
    return h;
  }

  // Moves h to the record with id 3.
  static void ToThird(int8_t h) {
    const int32_t n = VdbTableGotoAutoNo(h, 3);
    ASSERT_GT(n, 0);
    ASSERT_GE(VdbTableSetRecNo(h, n), 0);
  }

  // Writes the case's value by the route; true when every call answered
  // success (the id was taken).
  bool Write(Route route, const IdCase& c) {
    const std::string v = c.Value;
    std::string text = v;  // the put's text: the statement's without quotes
    if (text.size() >= 2 && text.front() == '\'') text = text.substr(1, text.size() - 2);
    switch (route) {
      case Route::kUpdate:
        return Execute("UPDATE animals SET Id = " + v + " WHERE Id = 3") == 0;
      case Route::kInsert:
        return Execute("INSERT INTO animals (Id, Name, Num) VALUES (" + v + ", 'new', 7)") == 0;
      case Route::kEditSetStr:
      case Route::kEditField: {
        const int8_t h = OpenCursor();
        ToThird(h);
        EXPECT_EQ(VdbTableEdit(h), 0) << LastError();
        bool put = false;
        if (route == Route::kEditSetStr) {
          put = VdbTableSetStr(h, "Id", text.c_str()) == 0;
        } else {
          std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)));
          VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size()));
          const int32_t id = std::atoi(text.c_str());
          put = VdbTableSetRecordField(h, rec.data(), VdbTableGetFieldNo(h, "Id"), kKindInteger,
                                       &id, false) == 0;
          // Whatever the put answered, the record goes back as it stands.
          EXPECT_EQ(VdbTableSetRecord(h, rec.data(), static_cast<int32_t>(rec.size())), 0);
        }
        // A user confirms whatever the put answered.
        const int16_t confirmed = VdbTableEditConfirm(h);
        if (c.Admitted) {
          EXPECT_EQ(confirmed, 0) << LastError();
        }
        if (confirmed != 0) VdbTableEditCancel(h);
        VdbRltnCloseAll();
        return put && confirmed == 0;
      }
      case Route::kAppendSetStr:
      case Route::kAppendAutoNo: {
        const int8_t h = OpenCursor();
        EXPECT_EQ(VdbTableAppend(h), 0) << LastError();
        EXPECT_EQ(VdbTableSetStr(h, "Name", "new"), 0);
        bool put = true;
        if (route == Route::kAppendSetStr)
          put = VdbTableSetStr(h, "Id", text.c_str()) == 0;
        else
          VdbTableSetAutoNo(h, std::atoi(text.c_str()));
        // A refused put leaves the drawn id: the record is stored with it.
        const int16_t confirmed = VdbTableAppendConfirm(h);
        if (!put) {
          EXPECT_EQ(confirmed, 0) << LastError();
        }
        if (confirmed != 0) VdbTableAppendCancel(h);
        VdbRltnCloseAll();
        return put && confirmed == 0;
      }
    }
    return false;
  }

  // "name=id;" of every record, by record number, and the ids.
  std::string Records(std::vector<int>* ids = nullptr) {
    VdbRltnCloseAll();
    const int8_t h = OpenCursor();
    std::string out;
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
      char name[32] = "", id[16] = "";
      VdbTableGetStr(h, "Name", name, 31);
      VdbTableGetStr(h, "Id", id, 15);
      std::string n(name), i(id);
      n.erase(n.find_last_not_of(' ') + 1);
      i.erase(0, i.find_first_not_of(' '));
      out += n + "=" + i + ";";
      if (ids != nullptr) ids->push_back(std::atoi(i.c_str()));
    }
    VdbRltnCloseAll();
    return out;
  }

  // The header's record-id counter (the last four bytes of the header).
  int32_t StoredCounter() {
    VdbRltnCloseAll();
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0) << LastError();
    if (r <= 0) return -1;
    const uint32_t headerSize = TableAt(static_cast<FNr>(r)).HeaderSize;
    VdbRltnCloseAll();
    const std::vector<uint8_t> bytes = ReadAll(path_);
    return bytes.size() < headerSize ? -1 : DecodeInt32(bytes.data() + headerSize - 4);
  }

  // Appends one record by each route that draws an id: every one must be
  // taken.
  void AppendByEveryRoute() {
    EXPECT_EQ(Execute("INSERT INTO animals (Name, Num) VALUES ('sql', 8)"), 0) << LastError();
    const int8_t h = OpenCursor();
    ASSERT_EQ(VdbTableAppend(h), 0) << LastError();
    VdbTableSetStr(h, "Name", "api");
    EXPECT_EQ(VdbTableAppendConfirm(h), 0) << LastError();
    VdbRltnCloseAll();
    EXPECT_EQ(Execute("INSERT INTO animals (Name, Num) SELECT Name, Num FROM animals WHERE Id = 1"),
              0)
        << LastError();
  }

  // No two records with one id, every id positive and below the header's
  // counter, and the table's indexes equal to a scan (as a further opening
  // finds them).
  void ExpectSound(size_t records) {
    std::set<int> ids;
    int highest = 0;
    std::vector<int> all;
    Records(&all);
    EXPECT_EQ(all.size(), records);
    for (const int id : all) {
      EXPECT_GT(id, 0);
      EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice: " << Records();
      highest = std::max(highest, id);
    }
    VdbRltnCloseAll();
    EXPECT_GT(StoredCounter(), highest);
    EXPECT_EQ(CheckTableFile(path_, nullptr), "");
  }

  // Runs one statement over the case's directory; its answer.
  int32_t Execute(const std::string& sql) {
    const int8_t st = static_cast<int8_t>(VdbStmtCreate());
    int32_t r = VdbStmtSetSQLText(st, sql.c_str());
    if (r == 0) r = VdbStmtPrepare(st, caseDir_.c_str());
    if (r == 0) r = VdbStmtExecute(st, false);
    VdbStmtDelete(st);
    return r;
  }

  std::string caseDir_, path_;
};

TEST_F(RecordIdWritesTest, AnIdWrittenByAnyRouteIsAdmittedOnlyAsANewPositiveNumber) {
  const Route routes[] = {Route::kUpdate,       Route::kInsert,    Route::kEditSetStr,
                          Route::kAppendSetStr, Route::kEditField, Route::kAppendAutoNo};
  int round = 0;
  for (const bool unique : {false, true}) {
    for (const Route route : routes) {
      for (const IdCase& c : kCases) {
        const std::string what = std::string(RouteName(route)) + " of " + c.Value +
                                 (unique ? ", unique record-id index" : "");
        SCOPED_TRACE(what);
        // A number put takes no text.
        if ((route == Route::kAppendAutoNo || route == Route::kEditField) && c.Value[0] == '\'')
          continue;
        MakeAnimals(unique, ++round);
        const std::string before = Records();
        VdbRltnCloseAll();
        EXPECT_EQ(Write(route, c), c.Admitted);
        VdbRltnCloseAll();
        // SetStr refuses every text but a positive whole number itself.
        const bool putRefused = route == Route::kAppendSetStr && !c.Admitted &&
                                std::string(c.Value) != "2";
        if (putRefused) {
          EXPECT_EQ(Records(), before + "new=4;");
          EXPECT_EQ(StoredCounter(), 5);
        } else if (!c.Admitted) {
          EXPECT_EQ(Records(), before);
          EXPECT_EQ(StoredCounter(), 4);
        } else {
          const std::string records = Records();
          EXPECT_NE(records.find("=904;"), std::string::npos) << records;
          EXPECT_EQ(StoredCounter(), 905);
        }
        VdbRltnCloseAll();
        AppendByEveryRoute();
        const bool added = c.Admitted && route != Route::kUpdate && route != Route::kEditSetStr &&
                           route != Route::kEditField;
        ExpectSound(added || putRefused ? 7 : 6);
        VdbRltnCloseAll();
      }
    }
  }
}

}  // namespace
}  // namespace vdb::test
