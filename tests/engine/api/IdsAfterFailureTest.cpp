// An append whose call fails at any write (the draw of its record id, the
// release of the counter's flag, the post) leaves the record-id counter and
// the control file as it found them: another process appends at once (no
// flag left held while this one makes no call) and draws the number the
// failed call gave back, and every process (this one, the other, a fresh
// one) reads the same ids, none given twice, none skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/VdbCoding.h"
#include "engine/api/VdbEng.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/NotedPeopleFixture.h"

namespace vdb {
namespace {

class IdsAfterFailureTest : public test::NotedPeopleTest {};

// The record ids through cursor h, by record number.
std::string Ids(int8_t h) {
  std::string out;
  const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
  for (int32_t n = 1; n <= count; ++n) {
    char buf[32] = "";
    VdbTableSetRecNo(h, n);
    VdbTableGetStr(h, "Id", buf, 31);
    out += (n > 1 ? "," : "") + std::string(buf);
  }
  return out;
}

std::vector<int> Numbers(const std::string& list) {
  std::vector<int> ids;
  std::stringstream in(list.rfind("ok ", 0) == 0 ? list.substr(3) : list);
  for (std::string id; std::getline(in, id, ',');) ids.push_back(std::stoi(id));
  return ids;
}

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

// The header's record-id counter of the table at path (its last four
// header bytes), read through a further opening of this process.
int32_t StoredCounter(const std::string& path) {
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  if (r <= 0) return -1;
  const uint32_t headerSize = TableAt(static_cast<FNr>(r)).HeaderSize;
  VdbRltnCloseAll();
  const std::vector<uint8_t> bytes = test::ReadAll(path);
  return bytes.size() < headerSize ? -1 : DecodeInt32(bytes.data() + headerSize - 4);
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
    std::set<int> seen;
    for (const int id : all) EXPECT_TRUE(seen.insert(id).second) << "id " << id << " twice";
    EXPECT_GT(StoredCounter(path), *std::max_element(all.begin(), all.end()));
    EXPECT_EQ(test::CheckTableFile(path, nullptr), "");
  }
}

}  // namespace
}  // namespace vdb
