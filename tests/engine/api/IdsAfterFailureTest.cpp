// An append whose call fails at any write (the draw of its record id, the
// release of the counter's flag, the post) leaves the record-id counter and
// the control file as it found them: another process appends at once (no
// flag left held while this one makes no call) and draws the number the
// failed call gave back, and every process (this one, the other, a fresh
// one) reads the same ids, none given twice, none skipped.
// So do an INSERT VALUES that fails on a read and a deletion of marked
// records that fails on a write, with another process appending beside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/NotedPeopleFixture.h"
#include "tests/engine/api/RecordIdProbes.h"

namespace vdb {
namespace {

class IdsAfterFailureTest : public test::NotedPeopleTest {};

using test::Ids;
using test::Numbers;

// Appends a record named name through h: VdbTableAppend's answer, else
// the post's.
int16_t AppendNamed(int8_t h, const char* name) {
  if (const int16_t opened = VdbTableAppend(h); opened != 0) return opened;
  VdbTableSetStr(h, "Name", name);
  VdbTableSetStr(h, "Num", "1");
  const int16_t posted = VdbTableAppendConfirm(h);
  if (posted != 0) VdbTableAppendCancel(h);
  return posted;
}

TEST_F(IdsAfterFailureTest, AFailedAppendLeavesTheCounterForEveryProcess) {
  int writes = 0;
  {
    test::FaultyFileIo io;
    SetDefaultLowFileIo(&io);
    const int16_t r = VdbRltnOpen(Fresh("count").c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    const size_t base = io.Written().size();
    ASSERT_EQ(AppendNamed(h, "p1"), 0);
    writes = static_cast<int>(io.Written().size() - base);
    VdbRltnCloseAll();
    SetDefaultLowFileIo(nullptr);
  }
  ASSERT_GT(writes, 4);
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " of the append fails");
    const std::string path = Fresh("run" + std::to_string(k));
    test::FaultyFileIo io;
    SetDefaultLowFileIo(&io);
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    io.FailWrite(static_cast<int>(io.Written().size()) + k);
    const bool kept = AppendNamed(h, "p1") == 0;
    io.Heal();
    // The other process appends while this one makes no call.
    test::CrashStation other(std::chrono::seconds(20));
    ASSERT_EQ(other.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
    ASSERT_EQ(other.Ask("append p2 2 -"), "ok 0");
    const std::vector<int> theirs = Numbers(other.Ask("ids"));
    ASSERT_EQ(AppendNamed(h, "p3"), 0);
    VdbRegisterModifications();
    const std::vector<int> mine = Numbers(Ids(h));
    (void)other.Ask("exit");
    VdbRltnCloseAll();
    SetDefaultLowFileIo(nullptr);
    test::CrashStation fresh(std::chrono::seconds(20));
    ASSERT_EQ(fresh.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "ok");
    ASSERT_EQ(fresh.Ask("append p4 4 -"), "ok 0");
    const std::vector<int> all = Numbers(fresh.Ask("ids"));
    // p1 (when its post stood), p2, p3 and p4 take the numbers after the
    // template's last, one after another.
    const size_t added = kept ? 4 : 3;
    ASSERT_EQ(all.size(), test::kNotedRows + added);
    for (size_t i = 0; i < added; ++i)
      EXPECT_EQ(all[test::kNotedRows + i], all[test::kNotedRows - 1] + 1 + static_cast<int>(i));
    EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + static_cast<long>(theirs.size())), theirs)
        << "the other process";
    EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + static_cast<long>(mine.size())), mine)
        << "this process";
  }
}

// An append whose VdbTableAppend fails at any transfer (each write, then
// each read, of the call fails once) leaves nothing open: the caller goes
// on as a program does (puts its values, confirms), and the confirm is
// refused, so that no record takes the id the failed call gave back; a
// failure in a later step of the append answers for that step alone. After
// every point: another process and this one append, and a fresh process
// finds no id twice, the counter above every id, the indexes equal to a
// scan, and the ids this process and the other one read.
TEST_F(IdsAfterFailureTest, AFailedAppendCallLeavesNoAppendToConfirm) {
  // The transfers of a clean append (VdbTableAppend, the puts, the confirm).
  int writes = 0, reads = 0;
  {
    test::FaultyFileIo io;
    test::ScopedDefaultIo on(&io);
    const int16_t r = VdbRltnOpen(Fresh("count").c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    const size_t w0 = io.Written().size(), r0 = io.ReadNames().size();
    ASSERT_EQ(AppendNamed(h, "p1"), 0);
    writes = static_cast<int>(io.Written().size() - w0);
    reads = static_cast<int>(io.ReadNames().size() - r0);
    VdbRltnCloseAll();
  }
  ASSERT_GT(writes, 4);
  ASSERT_GT(reads, 0);
  for (int k = 1; k <= writes + reads; ++k) {
    const bool write = k <= writes;
    const int n = write ? k : k - writes;
    SCOPED_TRACE(std::string(write ? "write " : "read ") + std::to_string(n) + " fails");
    const std::string path = Fresh("run" + std::to_string(k));
    std::vector<int> mine;
    {
      test::FaultyFileIo io;
      test::ScopedDefaultIo on(&io);
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      if (write)
        io.FailWrite(static_cast<int>(io.Written().size()) + n);
      else
        io.FailRead(static_cast<int>(io.ReadNames().size()) + n);
      const int16_t opened = VdbTableAppend(h);
      VdbTableSetStr(h, "Name", "a1");
      VdbTableSetStr(h, "Num", "1");
      const int16_t confirmed = VdbTableAppendConfirm(h);
      if (opened != 0) {
        EXPECT_NE(confirmed, 0) << "an append whose call failed was confirmed";
      }
      if (confirmed != 0) VdbTableAppendCancel(h);
      io.Heal();
      // The other process appends while this one makes no call, then this
      // one appends again.
      test::CrashStation other(std::chrono::seconds(20));
      ASSERT_EQ(other.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
      ASSERT_EQ(other.Ask("append p2 2 -"), "ok 0");
      const std::vector<int> theirs = Numbers(other.Ask("ids"));
      ASSERT_EQ(AppendNamed(h, "p3"), 0) << LastErrorMsg;
      VdbRegisterModifications();
      mine = Numbers(Ids(h));
      EXPECT_EQ(std::vector<int>(mine.begin(), mine.begin() + static_cast<long>(theirs.size())),
                theirs)
          << "the other process";
      (void)other.Ask("exit");
      VdbRltnCloseAll();
    }
    test::CrashStation fresh(std::chrono::seconds(20));
    ASSERT_EQ(fresh.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "ok");
    ASSERT_EQ(fresh.Ask("append p4 4 -"), "ok 0");
    const std::vector<int> all = Numbers(fresh.Ask("ids"));
    (void)fresh.Ask("exit");
    EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + static_cast<long>(mine.size())), mine)
        << "this process";
    test::ExpectSoundIds(path, all);
  }
}


// An INSERT VALUES whose k-th read fails (once, or every read from it on
// until the device works again and the process makes its next call), then
// another process appends and this one appends after it: every process
// reads the same ids, none twice, the counter above every id.
TEST_F(IdsAfterFailureTest, AnInsertFailedOnAReadLeavesOneIdPerRecordForEveryProcess) {
  const std::string ins = "INSERT INTO people (Name, Num, Notes) VALUES ('q1', 5, 'memo text')";
  int reads = 0;
  {
    const std::string path = Fresh("count");
    const std::string dir = path.substr(0, path.rfind('/'));
    test::FaultyFileIo io;
    test::ScopedDefaultIo on(&io);
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    const size_t r0 = io.ReadNames().size();
    ASSERT_EQ(test::RunStatement(dir, ins), 0) << LastErrorMsg;
    reads = static_cast<int>(io.ReadNames().size() - r0);
    VdbRltnCloseAll();
  }
  ASSERT_GT(reads, 0);
  int failedRuns = 0;
  for (const bool from : {false, true}) {
    for (int k = 1; k <= reads; ++k) {
      SCOPED_TRACE("read " + std::to_string(k) + (from ? " and every one after it" : "") +
                   " fails");
      const std::string path = Fresh("ins" + std::to_string(from) + "_" + std::to_string(k));
      const std::string dir = path.substr(0, path.rfind('/'));
      std::vector<int> mine, theirs;
      {
        test::FaultyFileIo io;
        test::ScopedDefaultIo on(&io);
        const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
        ASSERT_GT(r, 0);
        const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
        (void)Ids(h);
        const int base = static_cast<int>(io.ReadNames().size());
        if (from)
          io.FailReadsFrom(base + k);
        else
          io.FailRead(base + k);
        const int32_t res = test::RunStatement(dir, ins);
        if (res != 0) ++failedRuns;
        io.Heal();
        // A roll-back the failing device kept this one from making is made
        // at its next call.
        if (from) (void)VdbRegisterModifications();
        test::CrashStation other(std::chrono::seconds(20));
        ASSERT_EQ(other.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
        ASSERT_EQ(other.Ask("append p2 2 -"), "ok 0");
        EXPECT_EQ(AppendNamed(h, "p3"), 0) << LastErrorMsg;
        VdbRegisterModifications();
        theirs = Numbers(other.Ask("ids"));
        mine = Numbers(Ids(h));
        EXPECT_EQ(std::vector<int>(mine.begin(), mine.begin() + static_cast<long>(theirs.size())),
                  theirs)
            << res;
        (void)other.Ask("exit");
        VdbRltnCloseAll();
      }
      test::CrashStation fresh(std::chrono::seconds(20));
      ASSERT_EQ(fresh.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "ok");
      const std::vector<int> all = Numbers(fresh.Ask("ids"));
      (void)fresh.Ask("exit");
      EXPECT_EQ(all, mine) << "fresh vs this";
      test::ExpectSoundIds(path, all);
    }
  }
  EXPECT_GT(failedRuns, 0);
}

// A deletion of the marked records in a transaction whose k-th write fails
// (once, the other process appending before the next edit; or every write
// from it on until the device works again and the process makes its next
// call, the other process appending after the edit), then an edit of the
// cursor's record: the record this process edited is the one a fresh
// process finds changed at that number, and every process reads the same
// ids, none twice.
TEST_F(IdsAfterFailureTest, AFailedMarkedDeletionLeavesTheNextEditOnTheSameRecordForEveryProcess) {
  // A cursor on the table at path, on its records with Num below 6 marked.
  const auto openMarked = [](const std::string& path) -> int8_t {
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    const int8_t h = r > 0 ? VdbTableCreate(static_cast<int8_t>(r)) : int8_t{0};
    if (h <= 0 || VdbTableMark(h, "Num < 6", 1, nullptr) <= 0 ||
        VdbTableSetAccess(h, "Markierung", true) != 0)
      return 0;
    return h;
  };
  int writes = 0;
  {
    const std::string path = Fresh("count");
    test::FaultyFileIo io;
    test::ScopedDefaultIo on(&io);
    const int8_t h = openMarked(path);
    ASSERT_GT(h, 0);
    const size_t w0 = io.Written().size();
    ASSERT_EQ(VdbTableDeleteMarkedRecs(h, nullptr, true), 0) << LastErrorMsg;
    writes = static_cast<int>(io.Written().size() - w0);
    VdbRltnCloseAll();
  }
  ASSERT_GT(writes, 0);
  int failedRuns = 0;
  for (const bool from : {false, true}) {
    const bool otherFirst = !from;  // the other process appends before the edit
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k) + (from ? " and every one after it" : "") +
                   " fails");
      const std::string path = Fresh("del" + std::to_string(from) + "_" + std::to_string(k));
      std::vector<int> mine;
      int32_t editedAt = 0;
      char editedId[32] = "";
      {
        test::FaultyFileIo io;
        test::ScopedDefaultIo on(&io);
        const int8_t h = openMarked(path);
        ASSERT_GT(h, 0);
        const int base = static_cast<int>(io.Written().size());
        if (from)
          io.FailWritesFrom(base + k, EIO);
        else
          io.FailWrite(base + k);
        const int16_t res = VdbTableDeleteMarkedRecs(h, nullptr, true);
        if (res != 0) ++failedRuns;
        io.Heal();
        if (from) (void)VdbRegisterModifications();
        test::CrashStation other(std::chrono::seconds(20));
        ASSERT_EQ(other.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
        if (otherFirst) {
          ASSERT_EQ(other.Ask("append p2 2 -"), "ok 0");
        }
        // The next edit: the cursor's record, in record-number order.
        VdbTableSetAccess(h, "", false);
        editedAt = VdbTableGetRecNo(h);
        if (editedAt <= 0) editedAt = VdbTableSetRecNo(h, 3);
        EXPECT_EQ(VdbTableEdit(h), 0) << LastErrorMsg;
        VdbTableGetStr(h, "Id", editedId, 31);
        VdbTableSetStr(h, "Num", "99");
        EXPECT_EQ(VdbTableEditConfirm(h), 0) << LastErrorMsg << " res " << res;
        if (!otherFirst) {
          ASSERT_EQ(other.Ask("append p2 2 -"), "ok 0");
        }
        VdbRegisterModifications();
        mine = Numbers(Ids(h));
        const std::string theirs = other.Ask("ids");
        EXPECT_EQ(Numbers(theirs), mine) << "other vs this, res " << res;
        (void)other.Ask("exit");
        VdbRltnCloseAll();
      }
      test::CrashStation fresh(std::chrono::seconds(20));
      ASSERT_EQ(fresh.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "ok");
      const std::vector<int> all = Numbers(fresh.Ask("ids"));
      const std::vector<int> nums = Numbers(fresh.Ask("nums"));
      (void)fresh.Ask("exit");
      EXPECT_EQ(all, mine) << "fresh vs this";
      ASSERT_GE(static_cast<int>(all.size()), editedAt);
      const auto at = static_cast<size_t>(editedAt - 1);
      EXPECT_EQ(all[at], std::atoi(editedId)) << "edited record " << editedAt;
      EXPECT_EQ(nums[at], 99) << "edited record " << editedAt;
      test::ExpectSoundIds(path, all);
    }
  }
  EXPECT_GT(failedRuns, 0);
}

}  // namespace
}  // namespace vdb
