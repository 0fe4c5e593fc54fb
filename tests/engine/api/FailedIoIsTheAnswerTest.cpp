// A read or write of a table's files that fails is the answer of the call
// that made it, never a smaller result taken for the truth: a restructuring
// that cannot copy a record's memo fails and leaves the old table; an
// append whose record cannot reach the table is not answered as done, and
// the closing of a cursor that still holds it fails and keeps it; a mark
// that cannot read a record fails instead of finding fewer, and so does
// the deletion of the marked records. Each call is made again with one of
// its reads (or writes) failing, at spread points of the clean run by
// default and at every one with VDB_CRASH_ALL_CUTS=1. And a cursor whose
// record a deletion removed answers that the record does not exist; it
// never shows a row that is no longer in the table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

using test::FromSpecs;
using test::Spec;

constexpr int kRows = 30;

// The fault seam of these tests: counts and fails reads and writes as
// FaultyFileIo does, and can fail every read of the control files from
// the k-th such read on (a device that no longer answers for them).
class FailingIo : public test::FaultyFileIo {
 public:
  void FailControlReadsFrom(int k) { controlFrom_ = k; }
  int ControlReads() const { return controlReads_; }
  ssize_t Read(LowFile& f, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    const std::string& name = f.F.Name;
    if (name.size() >= NetExt.size() &&
        name.compare(name.size() - NetExt.size(), NetExt.size(), NetExt) == 0 &&
        ++controlReads_ >= controlFrom_ && controlFrom_ > 0) {
      errno = EIO;
      return -1;
    }
    return FaultyFileIo::Read(f, fd, buf, n, pos);
  }

 private:
  int controlFrom_ = 0;
  int controlReads_ = 0;
};

// s without its trailing blanks.
std::string Trimmed(const char* s) {
  std::string t(s);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// The points 1..n of a sweep: every one with VDB_CRASH_ALL_CUTS set, else
// about `sample` spread over them, the first and the last among them.
std::vector<int> SweepPoints(int n, int sample) {
  std::vector<int> points;
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  const int stride = all ? 1 : std::max(1, n / sample);
  for (int k = 1; k <= n; k += stride) points.push_back(k);
  if (!points.empty() && points.back() != n) points.push_back(n);
  return points;
}

class FailedIoTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    test::UseStation(dir_.Path() + "/priv0", 1);
    // Id (record id), Name "P<n>", Num n and a memo in every record, long
    // enough for several blocks; indexes on Name and Num.
    fs::create_directories(Template());
    std::vector<TFieldSpec> specs = test::PeopleSpecs();
    const std::string path = Template() + "/people.dat";
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNAME", "Name", false, nullptr), 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNUM", "Num", false, nullptr), 0);
    for (int i = 1; i <= kRows; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r),
                             {"", "P" + std::to_string(i), std::to_string(i),
                              "note " + std::string(30 * i, static_cast<char>('a' + i % 26))}),
                0);
    VdbRltnCloseAll();
    ASSERT_EQ(Check(Template() + "/people.dat", &before_), "");
  }
  void TearDown() override {
    SetDefaultLowFileIo(nullptr);
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  std::string Template() const { return dir_.Path() + "/template"; }
  // A fresh copy of the template; the path of its table.
  std::string Fresh() {
    const std::string to = dir_.Path() + "/run" + std::to_string(++runs_);
    fs::copy(Template(), to, fs::copy_options::recursive);
    return to + "/people.dat";
  }
  static int8_t Open(const std::string& path) {
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0) << LastErrorMsg;
    return static_cast<int8_t>(r);
  }
  // Opens the table as a further station and checks it: "" when sound
  // (its records and memos in state), else what is wrong. Every table is
  // closed afterwards.
  static std::string Check(const std::string& path, std::string* state) {
    return test::CheckTableFile(path, state, true);
  }
  static std::string LastError() {
    char text[256] = "";
    const int16_t code = VdbGetLastError(text, sizeof text - 1);
    return std::to_string(code) + " " + text;
  }

  std::string before_;  // the template's state
  int runs_ = 0;
};

// ---------------------------------------------------------------------------
// Restructuring.

int16_t AddColumn(int8_t r) {
  std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 1, "Name"),
                                   Spec("Name", kColString, 20, 2),
                                   Spec("Num", kColSmallInt, 0, 3), Spec("Note", kColMemo, 0, 4),
                                   Spec("Extra", kColBoolean, 0, 0)};
  return VdbRltnRestructure(r, "", "", 0, 3, static_cast<uint16_t>(specs.size()), FromSpecs,
                            &specs, nullptr);
}

// Adding a column with one of its reads, or one of its writes, failing:
// the call succeeds with every record and memo copied, or fails and the
// table is the old one (a failure once the new table has replaced the old
// one may leave the new one, whole, closed).
TEST_F(FailedIoTest, ARestructuringFailsWithTheReadOrWriteThatFailed) {
  std::string after;
  int reads = 0, writes = 0;
  // Runs the restructuring on a fresh copy with io under every file: its
  // answer; the table's state in state.
  auto attempt = [&](FailingIo& io, std::string& state) {
    const std::string path = Fresh();
    const int8_t r = Open(path);
    SetDefaultLowFileIo(&io);
    const int16_t result = AddColumn(r);
    SetDefaultLowFileIo(nullptr);
    VdbRltnCloseAll();
    EXPECT_EQ(Check(path, &state), "");
    fs::remove_all(fs::path(path).parent_path());
    return result;
  };
  {
    FailingIo clean;
    ASSERT_EQ(attempt(clean, after), 0) << LastError();
    ASSERT_NE(after, before_);
    reads = static_cast<int>(clean.ReadNames().size());
    writes = static_cast<int>(clean.Written().size());
    ASSERT_GT(reads, 0);
    ASSERT_GT(writes, 0);
  }
  int failed = 0;
  for (const bool reading : {true, false}) {
    for (const int k : SweepPoints(reading ? reads : writes, 24)) {
      SCOPED_TRACE(std::string(reading ? "read " : "write ") + std::to_string(k) + " of " +
                   std::to_string(reading ? reads : writes) + " fails");
      FailingIo io;
      if (reading)
        io.FailRead(k);
      else
        io.FailWrite(k);
      std::string now;
      const int16_t result = attempt(io, now);
      if (result == 0) {
        EXPECT_EQ(now, after) << "answered 0";
      } else {
        ++failed;
        EXPECT_LT(result, 0);
        if (result == VDB_INVALID_RELATION_HANDLE)
          EXPECT_TRUE(now == before_ || now == after);
        else
          EXPECT_EQ(now, before_) << "failed with " << result << ", but the table changed";
      }
    }
  }
  EXPECT_GT(failed, 0);
}

// ---------------------------------------------------------------------------
// Appending while the control file cannot be read.

// An append of one record confirmed, then its cursor deleted, while every
// read of the control file fails from one of them on. An append answered
// 0 is in the table once the cursor is gone: when the cursor's deletion
// could not write it, that deletion fails and, once the device works,
// succeeds and writes it. An append that fails is not in the table.
TEST_F(FailedIoTest, AnAppendAnsweredDoneIsNeverLost) {
  std::string after;
  // The confirmation's and the deletions' answers, with io under every
  // file; the table's state in state.
  struct Answers {
    int16_t confirm = 0, deletion = 0, again = 0;
  };
  auto attempt = [&](FailingIo& io, std::string& state) {
    const std::string path = Fresh();
    const int8_t r = Open(path);
    const int8_t h = VdbTableCreate(r);
    EXPECT_GT(h, 0);
    EXPECT_EQ(VdbTableAppend(h), 0);
    EXPECT_EQ(VdbTableSetStr(h, "Name", "Added"), 0);
    EXPECT_EQ(VdbTableSetStr(h, "Num", "99"), 0);
    SetDefaultLowFileIo(&io);
    Answers a;
    a.confirm = VdbTableAppendConfirm(h);
    a.deletion = VdbTableDelete(h);
    io.Heal();
    io.FailControlReadsFrom(0);
    if (a.deletion != 0) a.again = VdbTableDelete(h);
    SetDefaultLowFileIo(nullptr);
    VdbRltnCloseAll();
    EXPECT_EQ(Check(path, &state), "");
    fs::remove_all(fs::path(path).parent_path());
    return a;
  };
  int controlReads = 0, reads = 0;
  {
    FailingIo clean;
    const Answers a = attempt(clean, after);
    ASSERT_EQ(a.confirm, 0);
    ASSERT_EQ(a.deletion, 0);
    ASSERT_NE(after, before_);
    controlReads = clean.ControlReads();
    reads = static_cast<int>(clean.ReadNames().size());
    ASSERT_GT(controlReads, 0);
  }
  int failed = 0;
  for (const bool control : {true, false}) {
    for (const int k : SweepPoints(control ? controlReads : reads, 40)) {
      SCOPED_TRACE(control ? "the control file's reads fail from its read " + std::to_string(k)
                           : "read " + std::to_string(k) + " fails");
      FailingIo io;
      if (control)
        io.FailControlReadsFrom(k);
      else
        io.FailRead(k);
      std::string now;
      const Answers a = attempt(io, now);
      if (a.confirm != 0) {
        ++failed;
        EXPECT_LT(a.confirm, 0);
        EXPECT_EQ(now, before_) << "the append failed with " << a.confirm << " but is there";
      } else {
        EXPECT_EQ(now, after) << "the append was answered 0 (the cursor's deletion " << a.deletion
                              << ", then " << a.again << ")";
      }
      if (a.deletion != 0) {
        ++failed;
        EXPECT_LT(a.deletion, 0);
        EXPECT_EQ(a.again, 0) << "the cursor's deletion fails once the device works";
      }
    }
  }
  EXPECT_GT(failed, 0);
}

// ---------------------------------------------------------------------------
// Marking and deleting the marked records.

// The numbers of the records cursor h has marked, "n,n,...".
std::string MarkedRecords(int8_t h) {
  std::string out;
  for (int32_t n = 1; n <= kRows; ++n)
    if (VdbTableIsMarked(h, n)) out += std::to_string(n) + ",";
  return out;
}

// A mark, or a search for the first match, with one of its reads failing
// finds what it finds without the failure, or answers the read error;
// never fewer records, never another one. Conditions that an index range
// serves and conditions that read every record.
TEST_F(FailedIoTest, AMarkOrASearchFailsWithAReadThatFailed) {
  const char* conditions[] = {"Num > 20", "Name >= 'P3'", "Num + 0 > 20",
                              "Num > 20 AND Name <> 'P7'"};
  for (const bool search : {false, true}) {
    for (const char* condition : conditions) {
      SCOPED_TRACE(std::string(search ? "search " : "mark ") + condition);
      // The call's answer, and the records marked (or the record the
      // cursor stands on after the search), with io under every file.
      auto attempt = [&](FailingIo& io, std::string& found) {
        const std::string path = Fresh();
        const int8_t r = Open(path);
        const int8_t h = VdbTableCreate(r);
        SetDefaultLowFileIo(&io);
        const int32_t answer = search ? VdbTableSearch(h, condition, nullptr)
                                      : VdbTableMark(h, condition, 1, nullptr);
        SetDefaultLowFileIo(nullptr);
        found = search ? std::to_string(VdbTableGetRecNo(h)) : MarkedRecords(h);
        VdbRltnCloseAll();
        fs::remove_all(fs::path(path).parent_path());
        return answer;
      };
      std::string clean;
      int reads = 0;
      int32_t answer = 0;
      {
        FailingIo io;
        answer = attempt(io, clean);
        ASSERT_GT(answer, 0) << LastError();
        reads = static_cast<int>(io.ReadNames().size());
        ASSERT_GT(reads, 0);
      }
      int failed = 0;
      for (const int k : SweepPoints(reads, 30)) {
        FailingIo io;
        io.FailRead(k);
        std::string found;
        const int32_t got = attempt(io, found);
        const auto& names = io.ReadNames();
        SCOPED_TRACE("read " + std::to_string(k) + " of " + std::to_string(reads) + " (" +
                     (k <= static_cast<int>(names.size()) ? names[k - 1] : "") + ") fails");
        if (got == VDB_READ_ERROR) {
          ++failed;
          EXPECT_NE(LastError().find("reading"), std::string::npos) << LastError();
        } else {
          EXPECT_EQ(got, answer);
          EXPECT_EQ(found, clean);
        }
      }
      EXPECT_GT(failed, 0);
    }
  }
}

// Marking the records with Num > 20 and deleting them, with one read of
// the mark or of the deletion failing: the records are all deleted and
// both calls say so, or one call fails and none is deleted.
TEST_F(FailedIoTest, MarkedRecordsAreDeletedAllOrTheFailureIsAnswered) {
  for (const bool useTransaction : {false, true}) {
    SCOPED_TRACE(useTransaction ? "in a transaction" : "without a transaction");
    // The mark's answer when it fails, else the deletion's.
    auto attempt = [&](FailingIo& io, std::string& state) {
      const std::string path = Fresh();
      const int8_t r = Open(path);
      const int8_t h = VdbTableCreate(r);
      SetDefaultLowFileIo(&io);
      int32_t result = VdbTableMark(h, "Num > 20", 1, nullptr);
      if (result >= 0) {
        EXPECT_EQ(result, 10);
        EXPECT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
        result = VdbTableDeleteMarkedRecs(h, nullptr, useTransaction);
      }
      SetDefaultLowFileIo(nullptr);
      VdbRltnCloseAll();
      EXPECT_EQ(Check(path, &state), "");
      fs::remove_all(fs::path(path).parent_path());
      return result;
    };
    std::string after;
    int reads = 0;
    {
      FailingIo io;
      ASSERT_EQ(attempt(io, after), 0) << LastError();
      reads = static_cast<int>(io.ReadNames().size());
      ASSERT_GT(reads, 0);
    }
    int failed = 0;
    for (const int k : SweepPoints(reads, 24)) {
      SCOPED_TRACE("read " + std::to_string(k) + " of " + std::to_string(reads) + " fails");
      FailingIo io;
      io.FailRead(k);
      std::string now;
      const int32_t result = attempt(io, now);
      if (result == 0) {
        EXPECT_EQ(now, after) << "answered 0";
      } else {
        ++failed;
        EXPECT_LT(result, 0);
        EXPECT_EQ(now, before_) << "failed with " << result << ", but records are gone";
      }
    }
    EXPECT_GT(failed, 0);
  }
}

// ---------------------------------------------------------------------------
// A cursor on a removed record.

// Cursor k stands on record `on`; records are deleted as `how` says; k's
// Name then answers that the record does not exist, or the name of a
// record that is in the table (k's own, or the one before it that k's own
// deletion moved it to). A move takes k back onto the table.
TEST_F(FailedIoTest, ACursorOnARemovedRecordNeverShowsAnother) {
  enum How { kMarkedOfAnother, kOneByAnother, kOwn };
  struct Case {
    const char* what;
    int32_t on;
    How how;
    const char* shown;  // k's Name then; "": the record does not exist
  } cases[] = {
      {"the marked records, by another cursor", 25, kMarkedOfAnother, ""},
      {"the marked records, by another cursor, k on the last", kRows, kMarkedOfAnother, ""},
      {"the marked records, by another cursor, k on one that stays", 5, kMarkedOfAnother, "P5"},
      {"the last record, by another cursor", kRows, kOneByAnother, ""},
      // A cursor's own deletion takes it to the record before.
      {"the last record, by k itself", kRows, kOwn, "P29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Fresh();
    const int8_t r = Open(path);
    const int8_t k = VdbTableCreate(r);
    const int8_t h = VdbTableCreate(r);
    ASSERT_EQ(VdbTableSetRecNo(k, c.on), c.on);
    switch (c.how) {
      case kMarkedOfAnother:
        ASSERT_EQ(VdbTableMark(h, "Num > 20", 1, nullptr), 10);
        ASSERT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
        ASSERT_EQ(VdbTableDeleteMarkedRecs(h, nullptr, false), 0) << LastError();
        break;
      case kOneByAnother:
        ASSERT_EQ(VdbTableSetRecNo(h, c.on), c.on);
        ASSERT_GE(VdbTableDeleteRecord(h), 0);
        break;
      case kOwn:
        ASSERT_GE(VdbTableDeleteRecord(k), 0);
        break;
    }
    char name[32] = "";
    const int16_t answer = VdbTableGetStr(k, "Name", name, sizeof name - 1);
    if (*c.shown == '\0') {
      EXPECT_EQ(answer, VDB_INVALID_RECORD) << "answered " << name;
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(Trimmed(name), c.shown);
    }
    ASSERT_GE(VdbTableFirst(k), 0);
    EXPECT_EQ(VdbTableGetStr(k, "Name", name, sizeof name - 1), 0);
    EXPECT_EQ(Trimmed(name), "P1");
    VdbRltnCloseAll();
  }
}

}  // namespace
}  // namespace vdb
