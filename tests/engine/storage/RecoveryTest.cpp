// Recovery of shared tables: roll-backs of transactions that mix deletes and
// appends, writers that die holding the write lock (with or without a
// journal, while another station opens the table), roll-backs by stations
// without index rights, data files shorter than their record count, and a
// crash loop that kills a writing process at random points.
//
// VDB_CRASH_ROUNDS sets the crash loop's rounds (30 by default) and
// VDB_CRASH_SEED its random seed, for long runs outside the suite.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/storage/RecordFixture.h"

namespace vdb {
namespace {

// A station on a shared table: tests/helpers/vdb_table_helper.
class TableStation : public test::ChildProcess {
 public:
  TableStation()
      : ChildProcess(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                     std::chrono::seconds(60), OnClose::KillIfStuck) {}
};

class RecoveryTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    SetTimeScale(0.01);
    InitNet(NewStationNumber(), "tester", "AUTO", "", dir_.Path() + "/priv");
  }
  void TearDown() override {
    RecordTest::TearDown();
    SetTimeScale(1.0);
  }
  // A table with a record id, a unique index on the name and an index on the
  // number, holding `rows` records; closed again when `close`.
  std::string Filled(const std::string& name, int rows, const std::string& password = "") {
    const std::string path = Create(name, 3, IdColumns(), password);
    const FNr t = Open(path, password, 0, 0x0F);
    AddIndex(t, "byname", Def1(2, 21, kColString), true);
    AddIndex(t, "bynum", Def1(3, 2, kColSmallInt), false);
    std::mt19937 rng(3);
    for (int i = 0; i < rows; ++i) {
      test::FillRow(t, "r" + std::to_string(i), static_cast<int16_t>(i));
      SetAutoNum(t);
      EXPECT_EQ(AppendRec(t, true, 0), 0);
    }
    SchliesseDatei(t);
    FilesOffen = 0;
    return path;
  }
  void Start(TableStation& s, const std::string& path, const std::string& password = "") {
    ASSERT_EQ(s.Ask("init " + std::to_string(NewStationNumber()) + " 0.01 " + dir_.Path() +
                    "/priv2"),
              "ok");
    ASSERT_EQ(s.Ask("open " + path + " f " + password), "ok 0");
  }
  // Puts io on the files of t that its changes write (the data file, every
  // open index and, with journal, the journal), or takes it off them.
  static void AttachIo(FNr t, test::FaultyFileIo& io, bool on, bool journal) {
    TVdbRelation& rel = *DF[t];
    io.Attach(rel.DataFile, on);
    if (journal) io.Attach(&rel.Journal, on);
    for (unsigned i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i)
      if (rel.Indexes[i] != nullptr && CheckIndexOpen(t, static_cast<uint8_t>(i), false) &&
          rel.Indexes[i]->Tree != nullptr)
        io.Attach(&rel.Indexes[i]->Tree->File, on);
  }
  // Runs change on a table that make(k) creates (k numbers the file), once
  // with every write counted, then once for each of those writes failing in
  // turn on a fresh table: the change reports the failure, the table opened
  // again is as before and whole, and the change made again gives what the
  // first run gave. io sits on the files AttachIo(journal) names.
  void ExpectEachFailingWriteChangesNothing(const std::function<std::string(int)>& make,
                                            int16_t (*change)(FNr t), bool journal) {
    int k = 0;
    std::string path = make(++k);
    FNr t = Open(path, "", 0, 0x0F);
    const std::string before = test::DumpTable(t);
    test::FaultyFileIo clean;
    AttachIo(t, clean, true, journal);
    ASSERT_EQ(change(t), 0);
    AttachIo(t, clean, false, journal);
    const std::string after = test::DumpTable(t);
    ASSERT_NE(after, before);
    SchliesseDatei(t);
    FilesOffen = 0;
    const int writes = static_cast<int>(clean.Written().size());
    for (int w = 1; w <= writes; ++w) {
      SCOPED_TRACE("write " + std::to_string(w) + " of " + std::to_string(writes) + " fails: " +
                   clean.Written()[w - 1]);
      path = make(++k);
      t = Open(path, "", 0, 0x0F);
      test::FaultyFileIo io;
      io.FailWrite(w);
      AttachIo(t, io, true, journal);
      EXPECT_NE(change(t), 0);
      AttachIo(t, io, false, journal);
      EXPECT_TRUE(io.Failed());
      SchliesseDatei(t);
      FilesOffen = 0;
      t = Open(path, "", 0, 0x0F);
      ASSERT_NE(DF[t], nullptr);
      EXPECT_EQ(test::DumpTable(t), before);
      EXPECT_EQ(Verified(t), "");
      EXPECT_EQ(change(t), 0);
      EXPECT_EQ(test::DumpTable(t), after);
      EXPECT_EQ(Verified(t), "");
      SchliesseDatei(t);
      FilesOffen = 0;
    }
  }
  std::string Verified(FNr t) {
    WaitRead(t);
    std::string problem = test::VerifyTable(t);
    EndRead(t);
    return problem;
  }
  // Rolls t's transaction back and expects the table to read as `expected`
  // and to be whole.
  void RollBackTo(FNr t, const std::string& expected) {
    ASSERT_EQ(StartRollBack(t), 0);
    ASSERT_EQ(EndTransAktion(t), 0);
    EXPECT_EQ(test::DumpTable(t), expected);
    EXPECT_EQ(Verified(t), "");
  }
};

// Deleting record 1 moves the last record into its slot and lowers the
// count; an append then overwrites the last record's old position, which
// the roll-back must bring back although it lies past the current count:
// with the transaction's records held in memory, and with them written to
// the file before the roll-back (as when they fill the memory it may hold).
TEST_F(RecoveryTest, RollBackOfDeletesThenAppendsRestoresEveryRecord) {
  struct Case {
    const char* what;
    std::vector<char> steps;  // 'd' delete record 1, 'a' append
  } cases[] = {
      {"delete, append", {'d', 'a'}},
      {"two deletes, two appends", {'d', 'd', 'a', 'a'}},
      {"delete, append, delete, append", {'d', 'a', 'd', 'a'}},
  };
  int k = 0;
  for (const Case& c : cases) {
    for (const bool written : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (written ? ", written out" : ", held"));
      const std::string path = Filled("mix" + std::to_string(++k), 3);
      const FNr t = Open(path, "", 0, 0x0F);
      const std::string before = test::DumpTable(t);
      ASSERT_EQ(StartTransAktion(t), 0);
      int n = 0;
      for (char step : c.steps) {
        if (step == 'd') {
          DF[t]->CurrentRecord = 1;
          ASSERT_EQ(DelRec(t, true, false, 0), 0);
        } else {
          test::FillRow(t, "new" + std::to_string(++n), 99);
          SetAutoNum(t);
          ASSERT_EQ(AppendRec(t, true, 0), 0);
        }
      }
      if (written) {
        ASSERT_TRUE(WriteGatheredNow(*DF[t]->DataFile).Ok());
      }
      RollBackTo(t, before);
      SchliesseDatei(t);
      FilesOffen = 0;
    }
  }
}

// A transaction deletes and then appends (each change a unit of its own
// inside it), and its commit is killed before each of its file changes in
// turn: a deletion lowered the count, so an append overwrote a position past
// it that still held a record the table had before the transaction. After
// each kill the table reads as before the transaction or as after it, its
// indexes equal to a scan, no record id twice, the counter above every id,
// and another process reads the same.
TEST_F(RecoveryTest, ACommitKilledAtEachChangeKeepsWhatItsAppendsOverwrote) {
  // The record ids of a DumpTable text ("count|id,name,num;...").
  auto ids = [](const std::string& dump) {
    std::vector<int32_t> out;
    for (size_t at = dump.find('|') + 1; at < dump.size(); at = dump.find(';', at) + 1)
      out.push_back(std::atoi(dump.c_str() + at));
    return out;
  };
  // What is wrong with t's record ids: one twice, or one at or above the
  // header's counter (the next id to give).
  auto idProblem = [&ids](FNr t, const std::string& dump) -> std::string {
    uint8_t b[4] = {};
    if (!ReadAt(*DF[t]->DataFile, static_cast<int64_t>(DF[t]->HeaderSize) - 4, 4, b, 0).Ok())
      return "counter unreadable";
    std::vector<int32_t> seen = ids(dump);
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return "an id twice";
    if (!seen.empty() && seen.back() >= DecodeInt32(b)) return "an id at or above the counter";
    return "";
  };
  const char* cases[] = {"d2 a", "d2 d2 a a", "d1 a d3 a a"};
  int k = 0;
  for (const char* steps : cases) {
    SCOPED_TRACE(steps);
    std::string before, after;
    long changes = 0;
    {
      const std::string path = Filled("cut" + std::to_string(++k), 6);
      FNr t = Open(path, "", 0, 0x0F);
      before = test::DumpTable(t);
      SchliesseDatei(t);
      FilesOffen = 0;
      TableStation writer;
      Start(writer, path);
      const std::string answer = writer.Ask(std::string("commit-cut 0 ") + steps);
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      changes = std::atol(answer.c_str() + 3);
      ASSERT_EQ(writer.Ask("close"), "ok");
      t = Open(path, "", 0, 0x0F);
      after = test::DumpTable(t);
      SchliesseDatei(t);
      FilesOffen = 0;
    }
    ASSERT_NE(after, before);
    ASSERT_GT(changes, 0);
    for (long n = 1; n <= changes; ++n) {
      SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
      const std::string path = Filled("cut" + std::to_string(++k), 6);
      {
        TableStation writer;
        Start(writer, path);
        EXPECT_EQ(writer.Ask("commit-cut " + std::to_string(n) + " " + steps), "eof");
        writer.Kill();
      }
      const FNr t = Open(path, "", 0, 0x0F);
      ASSERT_NE(DF[t], nullptr);
      const std::string now = test::DumpTable(t);
      EXPECT_TRUE(now == before || now == after) << now;
      EXPECT_EQ(Verified(t), "");
      EXPECT_EQ(idProblem(t, now), "");
      SchliesseDatei(t);
      FilesOffen = 0;
      TableStation reader;
      Start(reader, path);
      EXPECT_EQ(reader.Ask("dump"), "ok " + now);
    }
  }
}

// A station without index rights rolls back too: the indexes still follow
// the data.
TEST_F(RecoveryTest, RollBackWithoutIndexRightsRebuildsTheIndexes) {
  const std::string path = Filled("norights", 4);
  const FNr t = Open(path, "", 0, 0x07);
  const std::string before = test::DumpTable(t);
  ASSERT_EQ(StartTransAktion(t), 0);
  test::FillRow(t, "added", 7);
  SetAutoNum(t);
  ASSERT_EQ(AppendRec(t, true, 0), 0);
  DF[t]->CurrentRecord = 2;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  RollBackTo(t, before);
}

// A data file cut short loses its last records; the indexes must lose their
// keys too.
TEST_F(RecoveryTest, ShortDataFileGetsItsIndexesRebuilt) {
  const std::string path = Filled("short", 6);
  std::vector<uint8_t> b = ReadAll(path);
  const FNr probe = Open(path, "", 0, 0x0F);
  const uint16_t recSize = DF[probe]->RecordSize;
  SchliesseDatei(probe);
  FilesOffen = 0;
  b.resize(b.size() - 2 * recSize);
  WriteAll(path, b);
  const FNr t = Open(path, "", 0, 0x0F);
  EXPECT_EQ(DF[t]->RecordCount, 4);
  EXPECT_EQ(Verified(t), "");
}

// A writer killed while holding the write lock without a journal: the
// station that removes it must take in what it wrote before writing itself.
TEST_F(RecoveryTest, DeadWriterWithoutJournalMakesOthersTakeInItsChanges) {
  const std::string path = Filled("nojournal", 2);
  const FNr t = Open(path, "", 0, 0x0F);
  ASSERT_EQ(Verified(t), "");  // the table is taken in now
  {
    TableStation other;
    Start(other, path);
    ASSERT_EQ(other.Ask("wlock"), "ok");
    ASSERT_EQ(other.Ask("run 3 5"), "ok 0");  // three appends under the held lock
    other.Kill();
  }
  test::FillRow(t, "mine", 1);
  SetAutoNum(t);
  ASSERT_EQ(AppendRec(t, true, 0), 0);
  EXPECT_EQ(DF[t]->RecordCount, 6);
  EXPECT_EQ(Verified(t), "");
}

// A dead writer removed while another station logs in is rolled back even
// when that open then fails (here with a wrong password).
TEST_F(RecoveryTest, DeadWriterRemovedByAFailingOpenIsRolledBack) {
  const std::string path = Filled("pw", 6, "geheim");
  FNr t = Open(path, "geheim", 0, 0x0F);
  const std::string before = test::DumpTable(t);
  SchliesseDatei(t);
  FilesOffen = 0;
  {
    TableStation other;
    Start(other, path, "geheim");
    ASSERT_EQ(other.Ask("crash-in-transaction 20 9"), "ok 0");
    other.Kill();
  }
  ASSERT_TRUE(FileExists(dir_.File("pw.tra")));
  EXPECT_EQ(OeffneDatei(1, 0x0F, path, "falsch", 0, false), 38);
  EXPECT_EQ(DF[1], nullptr);
  EXPECT_FALSE(FileExists(dir_.File("pw.tra")));
  // The next station to open finds the table as it was, indexes included.
  t = Open(path, "geheim", 0, 0x0F);
  EXPECT_EQ(test::DumpTable(t), before);
  EXPECT_EQ(Verified(t), "");
}

// A record changed several times in one transaction is journaled by each
// change (a unit of its own within the transaction), the first image with
// its bytes from before the transaction, and the roll-back brings those
// back (as it does for a record changed once beside it). A second
// transaction journals the records again: what the first one journaled is
// forgotten at its end, so the second roll-back restores what the first
// commit left.
TEST_F(RecoveryTest, RecordChangedSeveralTimesIsRolledBackToItsBytesBeforeTheTransaction) {
  const std::string path = Filled("again", 4);
  const FNr t = Open(path, "", 0, 0x0F);
  TVdbRelation& rel = *DF[t];
  auto rename = [&](int32_t n, const std::string& name) {
    rel.CurrentRecord = n;
    ASSERT_EQ(ReadRec(t, n), 0);
    std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
    uint8_t temp[kValueBufferSize] = {static_cast<uint8_t>(name.size())};
    std::memcpy(temp + 1, name.data(), name.size());
    CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
    bool keysChanged = false;
    ASSERT_EQ(ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0), 0);
  };
  const int64_t image = 4 + rel.RecordSize;  // one journal entry
  std::string committed;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("transaction " + std::to_string(round));
    const std::string before = test::DumpTable(t);
    ASSERT_EQ(StartTransAktion(t), 0);
    for (int k = 1; k <= 3; ++k) {
      rename(2, "twice" + std::to_string(round * 10 + k));
      if (HasFatalFailure()) return;
    }
    rename(3, "once" + std::to_string(round));
    if (HasFatalFailure()) return;
    // Each change is a unit of its own inside the transaction: record 2
    // has an image per change (its bytes as each change began), record 3
    // one, after the count.
    EXPECT_EQ(LowFileSize(rel.Journal), 4 + 4 * image);
    const std::string inside = test::DumpTable(t);
    EXPECT_NE(inside.find("twice" + std::to_string(round * 10 + 3)), std::string::npos);
    if (round == 1) {
      ASSERT_EQ(EndTransAktion(t), 0);
      committed = test::DumpTable(t);
      EXPECT_EQ(committed, inside);
      continue;
    }
    EXPECT_EQ(before, committed);
    RollBackTo(t, committed);
  }
  SchliesseDatei(t);
  FilesOffen = 0;
}

// The journal's images wait in memory like the records they protect, and
// are written on their own once they pass the memory limit. When that write
// fails, the images it held are lost while their records are still held: no
// record of the transaction reaches the data file afterwards (the next
// change is refused, the commit fails), and the table opens as before.
TEST_F(RecoveryTest, LostJournalImagesKeepTheirRecordsFromTheFile) {
  // Records of about 4 KB: the images pass the limit after some 250 changes.
  std::vector<TColumnDefinition> cols = IdColumns();
  for (int k = 0; k < 16; ++k)
    cols.push_back(Col("Pad" + std::to_string(k) + ": ", kColString, 250, 250));
  const std::string path = Create("lost", 3, cols);
  FNr t = Open(path, "", 0, 0x0F);
  const int32_t rows = static_cast<int32_t>((kGatherBytes + (kGatherBytes >> 1)) / DF[t]->RecordSize);
  for (int32_t i = 1; i <= rows; ++i) {
    test::FillRow(t, "r" + std::to_string(i), static_cast<int16_t>(i));
    SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0);
  }
  const std::string before = test::DumpTable(t);
  ASSERT_EQ(StartTransAktion(t), 0);
  test::FaultyFileIo io;
  io.FailWrite(1);
  io.Attach(&DF[t]->Journal);
  int16_t result = 0;
  int32_t n = 0;
  while (result == 0 && n < rows) {
    ++n;
    result = test::RenameRecord(t, n, "x" + std::to_string(n), 7);
  }
  ASSERT_TRUE(io.Failed());
  ASSERT_EQ(io.Written().size(), 1u);  // the images' own write, nothing else yet
  EXPECT_NE(result, 0);
  // The program goes on: another change, then the commit.
  EXPECT_NE(test::RenameRecord(t, rows, "after", 8), 0);
  EXPECT_NE(EndTransAktion(t), 0);
  io.Attach(&DF[t]->Journal, false);
  EXPECT_EQ(test::DumpTable(t), before);
  SchliesseDatei(t);
  FilesOffen = 0;
  t = Open(path, "", 0, 0x0F);
  EXPECT_EQ(test::DumpTable(t), before);
  EXPECT_EQ(Verified(t), "");
  SchliesseDatei(t);
  FilesOffen = 0;
}

// Every write of a transaction (to the journal, the data file, the indexes
// and the memo file) fails in turn. The failing call reports it, the
// program rolls the transaction back, and the table opens whole afterwards:
// as it was before the transaction or as after it, every index equal to the
// data and no memo block in two chains or on the free list as well.
TEST_F(RecoveryTest, EachFailingWriteOfATransactionLeavesTheTableWhole) {
  const std::vector<TColumnDefinition> columns = {
      Col("Id: ", kColAutoInc, 3, 5), Col("Name: ", kColString, 20, 20),
      Col("Num: ", kColSmallInt, 1, 6), Col("Text: ", kColMemo, 3, 5)};
  auto make = [&](const std::string& name) {
    const std::string path = Create(name, 3, columns);
    const FNr t = Open(path, "", 0, 0x0F);
    AddIndex(t, "byname", Def1(2, 21, kColString), true);
    AddIndex(t, "bynum", Def1(3, 2, kColSmallInt), false);
    std::mt19937 rng(5);
    int names = 0;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(test::RandomChange(t, rng, "p", names, test::kMemoColumn), 0);
    SchliesseDatei(t);
    FilesOffen = 0;
    return path;
  };
  auto attach = [](FNr t, test::FaultyFileIo& io, bool on) {
    io.Attach(DF[t]->MemoFile, on);
    AttachIo(t, io, on, true);
  };
  // The transaction: a record renamed with a new memo, a record deleted
  // (the last one moves into its place), a memo replaced. True when every
  // call succeeded.
  auto transaction = [](FNr t) {
    TVdbRelation& rel = *DF[t];
    auto change = [&](int32_t n, const std::string& name, const std::string& memo) {
      rel.CurrentRecord = n;
      int16_t result = ReadRec(t, n);
      if (result != 0) return result;
      std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
      if (!name.empty()) {
        uint8_t temp[kValueBufferSize] = {static_cast<uint8_t>(name.size())};
        std::memcpy(temp + 1, name.data(), name.size());
        CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
      }
      result = SetMemoStr(t, test::kMemoColumn, rel.RecordBuffer, memo);
      bool keysChanged = false;
      if (result == 0) result = ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0);
      return result;
    };
    if (StartTransAktion(t) != 0) return false;
    bool ok = change(2, "renamed", std::string(300, 'r')) == 0;
    if (ok) {
      rel.CurrentRecord = 1;
      ok = DelRec(t, true, false, 0) == 0;
    }
    if (ok) ok = change(3, "", "short") == 0;
    return ok && EndTransAktion(t) == 0;
  };
  // Runs the transaction on a fresh table with io on its files; the state
  // before and after, as the table reads when opened again.
  auto run = [&](const std::string& name, test::FaultyFileIo& io, std::string& before,
                 bool& ok) {
    const std::string path = make(name);
    FNr t = Open(path, "", 0, 0x0F);
    before = test::StateText(t);
    attach(t, io, true);
    ok = transaction(t);
    attach(t, io, false);
    if (!ok && DF[t]->Journaling) AutoRollBacks();
    SchliesseDatei(t);
    FilesOffen = 0;
    t = Open(path, "", 0, 0x0F);
    EXPECT_NE(DF[t], nullptr);
    const std::string now = test::StateText(t);
    EXPECT_EQ(Verified(t), "");
    EXPECT_EQ(test::MemoProblem(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
    return now;
  };

  test::FaultyFileIo clean;
  std::string before;
  bool ok = false;
  const std::string after = run("txclean", clean, before, ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(after, before);
  const int writes = static_cast<int>(clean.Written().size());
  for (const std::string& ext : {DatExt, IndExt, MmoExt, TraExt}) {
    bool seen = false;
    for (const std::string& name : clean.Written()) seen = seen || TestExt(name, ext);
    EXPECT_TRUE(seen) << "no write to a " << ext << " file";
  }
  for (int k = 1; k <= writes; ++k) {
    const std::string& file = clean.Written()[k - 1];
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " fails: " +
                 file);
    test::FaultyFileIo io;
    io.FailWrite(k);
    std::string start;
    const std::string now = run("tx" + std::to_string(k), io, start, ok);
    ASSERT_EQ(start, before);
    EXPECT_TRUE(io.Failed());
    if (ok) EXPECT_EQ(now, after);  // the failure was reported
    else EXPECT_TRUE(now == before || now == after) << now;
  }
}

// A transaction holds its records in memory until its commit: the data file
// is untouched meanwhile, while the transaction reads its own changes back
// (its record cache emptied, so that the reads go to the file layer). A
// roll-back drops them; a commit writes them, the journal's images ahead of
// the records, and a failure of either write at the commit leaves the table
// as before the transaction.
TEST_F(RecoveryTest, TransactionHoldsItsRecordsUntilItsCommit) {
  // The transaction: record 2 renamed, record 1 deleted (the last record
  // moves into its place), one record appended.
  auto change = [](FNr t) {
    TVdbRelation& rel = *DF[t];
    rel.CurrentRecord = 2;
    ASSERT_EQ(ReadRec(t, 2), 0);
    std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
    const std::string name = "renamed";
    uint8_t temp[kValueBufferSize] = {static_cast<uint8_t>(name.size())};
    std::memcpy(temp + 1, name.data(), name.size());
    CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
    bool keysChanged = false;
    ASSERT_EQ(ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0), 0);
    rel.CurrentRecord = 1;
    ASSERT_EQ(DelRec(t, true, false, 0), 0);
    test::FillRow(t, "added", 42);
    SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0);
  };
  struct Case {
    const char* what;
    int failWrite;       // write of the commit that fails (0: none)
    const char* failed;  // the extension of the file it goes to
    bool rollBack;       // rolled back instead of committed
  } cases[] = {
      {"commit", 0, "", false},
      {"roll-back", 0, "", true},
      {"the journal's write fails at the commit", 1, TraExt.c_str(), false},
      {"the records' write fails at the commit", 2, DatExt.c_str(), false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Filled("held" + std::to_string(++k), 6);
    FNr t = Open(path, "", 0, 0x0F);
    const std::string before = test::DumpTable(t);
    const std::vector<uint8_t> records = ReadAll(path);
    ASSERT_EQ(StartTransAktion(t), 0);
    change(t);
    if (HasFatalFailure()) return;
    // Nothing of the records reached the file; its reads see them all.
    EXPECT_EQ(ReadAll(path).size(), records.size());
    EXPECT_TRUE(std::equal(records.begin() + DF[t]->HeaderSize, records.end(),
                           ReadAll(path).begin() + DF[t]->HeaderSize));
    ClrCache(t);
    const std::string inside = test::DumpTable(t);
    EXPECT_NE(inside, before);
    EXPECT_NE(inside.find("renamed"), std::string::npos);
    EXPECT_NE(inside.find("added"), std::string::npos);
    test::FaultyFileIo io;
    io.FailWrite(c.failWrite);
    io.Attach(DF[t]->DataFile);
    io.Attach(&DF[t]->Journal);
    int16_t ended = 0;
    if (c.rollBack) {
      EXPECT_EQ(StartRollBack(t), 0);
      ended = EndTransAktion(t);
    } else {
      ended = EndTransAktion(t);
    }
    io.Attach(DF[t]->DataFile, false);
    io.Attach(&DF[t]->Journal, false);
    // The commit writes the journal's images first, then the records.
    if (!c.rollBack) {
      ASSERT_GE(io.Written().size(), 2u);
      EXPECT_TRUE(TestExt(io.Written()[0], TraExt)) << io.Written()[0];
      EXPECT_TRUE(TestExt(io.Written()[1], DatExt)) << io.Written()[1];
    }
    if (c.failWrite != 0) {
      EXPECT_TRUE(TestExt(io.Written()[c.failWrite - 1], c.failed));
      EXPECT_NE(ended, 0);
    } else {
      EXPECT_EQ(ended, 0);
    }
    SchliesseDatei(t);
    FilesOffen = 0;
    t = Open(path, "", 0, 0x0F);
    const bool kept = c.failWrite == 0 && !c.rollBack;
    EXPECT_EQ(test::DumpTable(t), kept ? inside : before);
    EXPECT_EQ(Verified(t), "");
    EXPECT_FALSE(FileExists(dir_.File("held" + std::to_string(k) + ".tra")));
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

// Without a journal, every write of an append (with its record id) or of a
// replacement fails in turn: the call reports it and the table, opened
// again, is as before, with its indexes equal to the data; the change made
// again afterwards gives the table the call would have given, the same
// record id included.
TEST_F(RecoveryTest, EachFailingWriteOfAnAppendOrReplaceIsReportedAndChangesNothing) {
  struct Case {
    const char* what;
    int16_t (*change)(FNr t);  // 0 when it worked
  } cases[] = {
      {"append",
       [](FNr t) -> int16_t {
         test::FillRow(t, "added", 9);
         int16_t result = SetAutoNum(t);
         const int16_t appended = AppendRec(t, true, 0);
         if (appended != 0) DecAutoNum(t);  // as the callers give an unused number back
         return result != 0 ? result : appended;
       }},
      {"replace",
       [](FNr t) -> int16_t { return test::RenameRecord(t, 2, "renamed", 77); }},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectEachFailingWriteChangesNothing(
        [this, &k](int) { return Filled("single" + std::to_string(++k), 3); }, c.change, false);
  }
}

// A deletion from a table whose indexes come in pairs of one definition (the
// record ids twice, a number twice) takes a key out of both indexes of a
// pair, and gives the moved last record its new number in both, one right
// after the other. Every write of such a deletion fails in turn, the
// second index's among them: the deletion reports it and the table, opened
// again, is as before, its indexes equal to the data; the deletion made
// again gives the table the first run gave it.
TEST_F(RecoveryTest, EachFailingWriteOfADeletionFromTwinIndexesChangesNothing) {
  constexpr int kRows = 400;
  auto make = [this](const std::string& name) {
    const std::string path = Create(name, 3, IdColumns());
    const FNr t = Open(path, "", 0, 0x0F);
    AddIndex(t, "ida", Def1(1, 4, kColAutoInc), false);
    AddIndex(t, "numa", Def1(3, 2, kColSmallInt), false);
    AddIndex(t, "numb", Def1(3, 2, kColSmallInt), false);
    for (int i = 0; i < kRows; ++i) {
      test::FillRow(t, "r" + std::to_string(i), static_cast<int16_t>(i * 37 % 101));
      SetAutoNum(t);
      EXPECT_EQ(AppendRec(t, true, 0), 0);
    }
    SchliesseDatei(t);
    FilesOffen = 0;
    return path;
  };
  // Deletes record 150 after finding its record id, as a look-up by id
  // before a deletion does: 0 when the deletion worked.
  auto change = [](FNr t) -> int16_t {
    TVdbRelation& rel = *DF[t];
    constexpr int32_t n = 150;
    if (ReadRec(t, n) != 0) return 2;
    Index probe;
    EncodeInt32(probe.Key.data(), AutoLinkNummer(t, n));
    if (MoveInIndex(t, 0, TIndexMove::Find, probe).Result != 0 || probe.RecNo != n) return 2;
    rel.CurrentRecord = n;
    return DelRec(t, true, false, 0);
  };
  {
    // The trees have more than one level, so that the second index of a
    // pair walks the first one's path through inner pages.
    const FNr t = Open(make("twins0"), "", 0, 0x0F);
    ASSERT_TRUE(CheckIndexOpen(t, 0, false));
    ASSERT_GE(DF[t]->Indexes[0]->Tree->Header.Height, 2);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
  ExpectEachFailingWriteChangesNothing(
      [&make](int k) { return make("twins" + std::to_string(k)); }, change, true);
}

// A bulk unit outside a transaction (what an import or a batch move runs)
// gathers its records like a transaction: appends that follow one another
// wait in memory, a write elsewhere in the file writes them first, and the
// unit's end writes the rest before the index pages and the count. Every
// write of such a unit (journal, data file, indexes) fails in turn: the
// failure reaches a call or the unit's end, the unit rolls back, and the
// table opens as before, its indexes equal to the data.
TEST_F(RecoveryTest, EachFailingWriteOfABulkUnitLeavesTheTableAsBefore) {
  auto attach = [](FNr t, test::FaultyFileIo& io, bool on) { AttachIo(t, io, on, true); };
  auto append = [](FNr t, const std::string& name, int16_t num) {
    test::FillRow(t, name, num);
    const int16_t numbered = SetAutoNum(t);
    return numbered != 0 ? numbered : AppendRec(t, false, 0);
  };
  // Four appends, record 2 renamed, one more append, in one unit that
  // flushes once at its end, as the bulk callers do: 0 when every call and
  // the unit's end succeeded.
  auto unitRun = [&](FNr t) -> int16_t {
    JournalUnit unit(t, true);
    if (unit.StartError() != 0) return unit.StartError();
    DoGetFileSize(t);
    int16_t result = 0;
    for (int i = 0; i < 4 && result == 0; ++i)
      result = append(t, "bulk" + std::to_string(i), static_cast<int16_t>(100 + i));
    TVdbRelation& rel = *DF[t];
    if (result == 0) {
      rel.CurrentRecord = 2;
      result = ReadRec(t, 2);
    }
    if (result == 0) {
      std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
      uint8_t temp[kValueBufferSize] = {7, 'r', 'e', 'n', 'a', 'm', 'e', 'd'};
      CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
      bool keysChanged = false;
      result = ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0);
    }
    if (result == 0) result = append(t, "last", 200);
    if (const int16_t flushed = FlushFile(t, true); result == 0) result = flushed;
    if (result != 0) unit.Fail();
    const int16_t ended = unit.End();
    return result != 0 ? result : ended;
  };
  // The record-id counter in t's header (the next id to give).
  auto counter = [](FNr t) {
    uint8_t b[4] = {};
    EXPECT_TRUE(ReadAt(*DF[t]->DataFile, static_cast<int64_t>(DF[t]->HeaderSize) - 4, 4, b, 0).Ok());
    return DecodeInt32(b);
  };
  int k = 0;
  int32_t startCounter = 0, endCounter = 0;
  auto run = [&](test::FaultyFileIo& io, std::string& before, int16_t& result) {
    const std::string path = Filled("bulk" + std::to_string(++k), 3);
    FNr t = Open(path);
    before = test::DumpTable(t);
    startCounter = counter(t);
    attach(t, io, true);
    result = unitRun(t);
    attach(t, io, false);
    SchliesseDatei(t);
    FilesOffen = 0;
    t = Open(path);
    EXPECT_NE(DF[t], nullptr);
    const std::string now = test::DumpTable(t);
    endCounter = counter(t);
    EXPECT_EQ(Verified(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
    return now;
  };
  test::FaultyFileIo clean;
  std::string before;
  int16_t result = -1;
  const std::string after = run(clean, before, result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(after, before);
  EXPECT_EQ(endCounter, startCounter + 5);
  const int writes = static_cast<int>(clean.Written().size());
  for (int w = 1; w <= writes; ++w) {
    SCOPED_TRACE("write " + std::to_string(w) + " of " + std::to_string(writes) + " fails: " +
                 clean.Written()[w - 1]);
    test::FaultyFileIo io;
    io.FailWrite(w);
    std::string start;
    const std::string now = run(io, start, result);
    ASSERT_EQ(start, before);
    EXPECT_TRUE(io.Failed());
    EXPECT_NE(result, 0);
    EXPECT_EQ(now, before);
  }
}

// A process doing transactions of appends, replaces, deletes and memo
// changes is killed at a random point, round after round. After each round
// the table holds every transaction that committed and the killed one wholly
// or not at all, every index equals the data, and no memo block is both in
// a record's chain and on the free list (or in two chains).
TEST_F(RecoveryTest, CrashLoopKeepsEveryCommittedTransaction) {
  const char* roundsText = std::getenv("VDB_CRASH_ROUNDS");
  const char* seedText = std::getenv("VDB_CRASH_SEED");
  const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 30;
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : 20261212;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::string path =
      Create("crash", 3,
             {Col("Id: ", kColAutoInc, 3, 5), Col("Name: ", kColString, 20, 20),
              Col("Num: ", kColSmallInt, 1, 6), Col("Text: ", kColMemo, 3, 5)});
  FNr t = Open(path, "", 0, 0x0F);
  AddIndex(t, "byname", Def1(2, 21, kColString), true);
  AddIndex(t, "bynum", Def1(3, 2, kColSmallInt), false);
  int names = 0;
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(test::RandomChange(t, rng, "p", names, test::kMemoColumn), 0);
  std::string committed = test::StateHash(test::StateText(t));
  SchliesseDatei(t);
  FilesOffen = 0;
  int inFlightCommitted = 0, inFlightLost = 0, transactions = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string pending;  // the state of the transaction committing when killed
    {
      TableStation writer;
      Start(writer, path);
      writer.Send("txloop " + std::to_string(rng()));
      ASSERT_EQ(writer.Recv(), "start " + committed);
      auto take = [&](const std::string& line) {
        if (line.rfind("pre ", 0) == 0) {
          pending = line.substr(4);
        } else if (line == "com") {
          committed = pending;
          pending.clear();
          ++transactions;
        } else {
          ADD_FAILURE() << line;
        }
      };
      for (int done = 0, want = static_cast<int>(rng() % 4); done < want;) {
        const std::string line = writer.Recv();
        ASSERT_NE(line, "timeout");
        take(line);
        if (line == "com") ++done;
      }
      ::usleep(rng() % 3000);  // the kill lands anywhere in a transaction
      writer.Kill();
      while (writer.Ready(1000)) {
        const std::string line = writer.Recv();
        if (line == "eof") break;
        take(line);
      }
    }
    t = Open(path, "", 0, 0x0F);
    ASSERT_NE(DF[t], nullptr);
    const std::string now = test::StateHash(test::StateText(t));
    if (!pending.empty() && now == pending) {
      ++inFlightCommitted;
      committed = now;
    } else {
      ASSERT_EQ(now, committed);
      if (!pending.empty()) ++inFlightLost;
    }
    ASSERT_EQ(Verified(t), "");
    ASSERT_EQ(test::MemoProblem(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
  }
  std::printf("crash loop: %d rounds, %d transactions committed, killed during commit: %d kept, "
              "%d undone\n",
              rounds, transactions, inFlightCommitted, inFlightLost);
}

}  // namespace
}  // namespace vdb
