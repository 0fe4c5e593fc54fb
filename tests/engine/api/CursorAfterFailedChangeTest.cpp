// A change through a table cursor that fails on a read or write of the
// table's files leaves the cursor as it was before the call: its record
// buffer, its record and whether an edit is open. What a call keeps to
// give back lies in the give-back itself for a short record and in a spare
// buffer for a long one, so every case runs on records on both sides of
// that bound; each read and each write of the call fails in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/CallScope.h"
#include "engine/storage/LowFiles.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/NotedPeopleFixture.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

using test::FromSpecs;
using test::Spec;

constexpr int kRows = 4;
constexpr int32_t kOnRecord = 2;

// What a call can leave of a cursor.
struct CursorState {
  std::vector<uint8_t> record;
  int32_t recNo = 0;
  bool operator==(const CursorState&) const = default;
};

CursorState StateOf(int8_t h) {
  CursorState s;
  s.record.resize(static_cast<size_t>(VdbTableGetRecordSize(h)));
  EXPECT_EQ(VdbTableGetRecord(h, s.record.data(), static_cast<int32_t>(s.record.size())), 0);
  s.recNo = VdbTableGetRecNo(h);
  return s;
}

// The change a case makes on a cursor that stands on record kOnRecord.
enum class Change { kDelete, kEdit, kPost };

struct Case {
  const char* name;
  Change change;
};

// Parameter: how many text columns of 100 characters a record has. The
// table t.dat lies in the template beside the noted people.
class CursorAfterFailedChangeTest : public test::NotedPeopleTest,
                                    public ::testing::WithParamInterface<uint16_t> {
 protected:
  void SetUp() override {
    NotedPeopleTest::SetUp();
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Text1")};
    names_.resize(GetParam());
    for (uint16_t c = 1; c <= GetParam(); ++c) {
      names_[c - 1] = "Text" + std::to_string(c);
      specs.push_back(Spec(names_[c - 1].c_str(), kColString, 100));
    }
    specs.push_back(Spec("Num", kColSmallInt, 0));
    const std::string path = Template() + "/t.dat";
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYTEXT", "Text1", false, nullptr), 0);
    for (int i = 1; i <= kRows; ++i) {
      std::vector<std::string> values = {""};
      for (uint16_t c = 1; c <= GetParam(); ++c)
        values.push_back("Stra\xDF" "e \xC9t\xE9 ^" + std::string(i + c, 'x'));
      values.push_back(std::to_string(i));
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r), values), 0);
    }
    VdbRltnCloseAll();
  }

  // Makes c on a fresh copy of the table, the cursor on record kOnRecord
  // (for a post: in an edit whose buffer holds a new text), with io under
  // every file from the call on. The call's answer; the cursor as the call
  // found it in before and as it left it in after; in editable whether an
  // edit could be opened after it.
  int16_t Attempt(Change c, test::FaultyFileIo& io, CursorState& before, CursorState& after,
                  bool& editable) {
    const std::string to = fs::path(Fresh("run" + std::to_string(++runs_))).parent_path();
    const int16_t r = VdbRltnOpen((to + "/t.dat").c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0) << LastErrorMsg;
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    EXPECT_GT(h, 0);
    EXPECT_EQ(VdbTableSetRecNo(h, kOnRecord), kOnRecord);
    if (c == Change::kPost) {
      EXPECT_EQ(VdbTableEdit(h), 0);
      CursorState edited = StateOf(h);
      const char text[] = "ge\xE4ndert";
      EXPECT_EQ(VdbTableSetRecordField(h, edited.record.data(), 2, kKindText, text, false), 0);
      EXPECT_EQ(VdbTableSetRecord(h, edited.record.data(),
                                  static_cast<int32_t>(edited.record.size())),
                0);
    }
    before = StateOf(h);
    SetDefaultLowFileIo(&io);
    const int16_t result = c == Change::kDelete ? VdbTableDeleteRecord(h)
                           : c == Change::kEdit ? VdbTableEdit(h)
                                                : VdbTableEditConfirm(h);
    SetDefaultLowFileIo(nullptr);
    after = StateOf(h);
    // A failed call left no edit lock of its own: a cancel ends the edit a
    // post kept open, and the record can be edited again.
    (void)VdbTableEditCancel(h);
    editable = VdbTableEdit(h) == 0;
    (void)VdbTableEditCancel(h);
    VdbRltnCloseAll();
    fs::remove_all(to);
    return result;
  }

  std::vector<std::string> names_;  // of the text columns
  int runs_ = 0;
};

TEST_P(CursorAfterFailedChangeTest, AFailedChangeLeavesTheCursorAsItWas) {
  {
    // The record lies on the side of the in-place bound this run is for.
    CursorState before, after;
    bool editable = false;
    test::FaultyFileIo clean;
    ASSERT_EQ(Attempt(Change::kEdit, clean, before, after, editable), 0);
    EXPECT_EQ(before.record.size() <= CallScope::KeptBytes::kSmall, GetParam() == 1)
        << before.record.size() << " bytes";
  }
  const Case cases[] = {{"delete", Change::kDelete}, {"edit", Change::kEdit},
                        {"post", Change::kPost}};
  for (const Case& c : cases) {
    int reads = 0, writes = 0;
    {
      CursorState before, after;
      bool editable = false;
      test::FaultyFileIo clean;
      ASSERT_EQ(Attempt(c.change, clean, before, after, editable) < 0, false) << c.name;
      reads = static_cast<int>(clean.ReadNames().size());
      writes = static_cast<int>(clean.Written().size());
    }
    int failed = 0;
    for (const bool reading : {true, false}) {
      for (int k = 1; k <= (reading ? reads : writes); ++k) {
        SCOPED_TRACE(std::string(c.name) + ", " + (reading ? "read " : "write ") +
                     std::to_string(k) + " fails");
        test::FaultyFileIo io;
        if (reading)
          io.FailRead(k);
        else
          io.FailWrite(k);
        CursorState before, after;
        bool editable = false;
        const int16_t result = Attempt(c.change, io, before, after, editable);
        EXPECT_TRUE(editable);
        if (result >= 0) continue;
        ++failed;
        EXPECT_EQ(after.recNo, before.recNo) << "answered " << result;
        EXPECT_EQ(after.record, before.record) << "answered " << result;
      }
    }
    EXPECT_GT(failed, 0) << c.name << ": no failure was answered";
  }
}

INSTANTIATE_TEST_SUITE_P(RecordLengths, CursorAfterFailedChangeTest,
                         ::testing::Values(uint16_t{1}, uint16_t{3}, uint16_t{12}),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return std::to_string(info.param) + "TextColumns";
                         });

}  // namespace
}  // namespace vdb
