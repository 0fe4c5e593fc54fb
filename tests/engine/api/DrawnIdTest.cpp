// A record id an append drew and has not confirmed yet, written meanwhile as
// another record's id (by another process, or through another handle of this
// one; by UPDATE, INSERT VALUES or a put on an edit): the append's
// confirmation is refused naming the column and leaves the append open for
// a cancel, which gives nothing back; the next append draws a further id.
// After every case no two records share an id, the header's counter stands
// above every id, the indexes equal a scan, and a fresh process reads what
// this one reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/NotedPeopleFixture.h"
#include "tests/engine/api/RecordIdProbes.h"

namespace vdb {
namespace {

class DrawnIdTest : public test::NotedPeopleTest {};

// kThisProcessUnshared: this process writes, on a table no location
// shares (no control file: only the process's own count of the ids it let
// in tells that the drawn one may be taken).
enum class Writer { kOtherProcess, kThisProcess, kThisProcessAlone, kThisProcessUnshared };
enum class Route { kUpdate, kInsert, kPut };

// Record 5's id set to id, or a record inserted with it.
std::string Statement(Route route, int32_t id) {
  if (route == Route::kUpdate)
    return "UPDATE people SET Id = " + std::to_string(id) + " WHERE Name = 'n5'";
  return "INSERT INTO people (Id, Name, Num) VALUES (" + std::to_string(id) + ", 'b', 3)";
}

// Record 5 edited through cursor c with its id put as id: the post's answer.
int16_t PutId(int8_t c, int32_t id) {
  if (VdbTableSetRecNo(c, 5) != 5) return -5;
  int16_t r = VdbTableEdit(c);
  if (r == 0) r = VdbTableSetStr(c, "Id", std::to_string(id).c_str());
  if (r == 0) r = VdbTableEditConfirm(c);
  if (r < 0) VdbTableEditCancel(c);
  return r;
}

TEST_F(DrawnIdTest, AnIdWrittenWhileItsAppendIsOpenIsNotGivenTwice) {
  // readBetween: this process reads the table (taking in the other's
  // change) between the write and the confirmation.
  const struct {
    Writer writer;
    Route route;
    bool readBetween;
  } cases[] = {
      {Writer::kOtherProcess, Route::kUpdate, false},
      {Writer::kOtherProcess, Route::kInsert, false},
      {Writer::kOtherProcess, Route::kPut, false},
      {Writer::kOtherProcess, Route::kUpdate, true},
      {Writer::kOtherProcess, Route::kPut, true},
      {Writer::kThisProcess, Route::kUpdate, false},
      {Writer::kThisProcess, Route::kInsert, false},
      {Writer::kThisProcess, Route::kPut, false},
      {Writer::kThisProcessAlone, Route::kUpdate, false},
      {Writer::kThisProcessAlone, Route::kInsert, false},
      {Writer::kThisProcessAlone, Route::kPut, false},
      {Writer::kThisProcessUnshared, Route::kUpdate, false},
      {Writer::kThisProcessUnshared, Route::kInsert, false},
      {Writer::kThisProcessUnshared, Route::kPut, false},
  };
  int k = 0;
  for (const auto& c : cases) {
    const char* writer = c.writer == Writer::kOtherProcess  ? "another process"
                         : c.writer == Writer::kThisProcess      ? "this process (shared)"
                         : c.writer == Writer::kThisProcessAlone ? "this process alone"
                                                                 : "this process, unshared";
    const char* route = c.route == Route::kUpdate   ? "UPDATE"
                        : c.route == Route::kInsert ? "INSERT VALUES"
                                                    : "a put on an edit";
    SCOPED_TRACE(std::string(writer) + " writes the drawn id by " + route +
                 (c.readBetween ? ", this one reads before it confirms" : ""));
    const std::string path = Fresh("case" + std::to_string(++k));
    const std::string dir = path.substr(0, path.rfind('/'));
    const bool unshared = c.writer == Writer::kThisProcessUnshared;
    const bool alone = c.writer == Writer::kThisProcessAlone || unshared;
    test::UseStation(dir_.Path() + "/priv0", 1, unshared);
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, alone ? 0x10F : 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    test::CrashStation other(std::chrono::seconds(20));
    if (c.writer == Writer::kOtherProcess) {
      ASSERT_EQ(other.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
    }

    // The append draws its id; the other writer writes it as a record's.
    ASSERT_EQ(VdbTableAppend(h), 0);
    char drawnText[32] = "";
    VdbTableGetStr(h, "Id", drawnText, 31);
    const int32_t drawn = std::atoi(drawnText);
    ASSERT_GT(drawn, 0);
    std::string written;
    if (c.writer == Writer::kOtherProcess) {
      written = c.route == Route::kPut ? other.Ask("setid 5 " + std::to_string(drawn))
                                       : other.Ask("sql " + Statement(c.route, drawn));
    } else if (c.route == Route::kPut) {
      const int8_t second = VdbTableCreate(static_cast<int8_t>(r));
      written = "ok " + std::to_string(PutId(second, drawn));
      VdbTableDelete(second);
    } else {
      written = "ok " + std::to_string(test::RunStatement(dir, Statement(c.route, drawn)));
    }
    SCOPED_TRACE("the write answered " + written);
    if (c.readBetween) {
      const int8_t reader = VdbTableCreate(static_cast<int8_t>(r));
      EXPECT_EQ(VdbTableSetRecNo(reader, 5), 5);
      VdbTableDelete(reader);
    }

    // The append goes on and is confirmed.
    VdbTableSetStr(h, "Name", "a1");
    VdbTableSetStr(h, "Num", "1");
    const int16_t confirmed = VdbTableAppendConfirm(h);
    if (written == "ok 0") {
      EXPECT_EQ(confirmed, -26) << "a drawn id another record holds was confirmed";
      if (confirmed != 0) {
        EXPECT_NE(std::string(LastErrorMsg).find("Id"), std::string::npos) << LastErrorMsg;
        // The append stays open: its values are still there.
        char name[32] = "";
        VdbTableGetStr(h, "Name", name, 31);
        EXPECT_EQ(std::string(name).substr(0, 2), "a1");
      }
    }
    if (confirmed != 0) {
      EXPECT_EQ(VdbTableAppendCancel(h), 0);
    }

    // Appends after it, by this process and the other one, draw new ids.
    ASSERT_EQ(VdbTableAppend(h), 0);
    VdbTableSetStr(h, "Name", "a2");
    VdbTableSetStr(h, "Num", "2");
    ASSERT_EQ(VdbTableAppendConfirm(h), 0) << LastErrorMsg;
    if (c.writer == Writer::kOtherProcess) {
      EXPECT_EQ(other.Ask("append p2 2 -"), "ok 0");
      (void)other.Ask("exit");
    }
    VdbRegisterModifications();
    const std::vector<int> mine = test::Numbers(test::Ids(h));
    VdbRltnCloseAll();

    test::CrashStation fresh(std::chrono::seconds(20));
    ASSERT_EQ(fresh.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "ok");
    const std::vector<int> all = test::Numbers(fresh.Ask("ids"));
    (void)fresh.Ask("exit");
    EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + static_cast<long>(mine.size())), mine)
        << "this process";
    test::ExpectSoundIds(path, all);
  }
}

}  // namespace
}  // namespace vdb
