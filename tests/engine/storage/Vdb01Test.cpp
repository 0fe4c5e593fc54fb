#include "engine/storage/Vdb01.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/DatHeader.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/NetWareJournal.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/storage/RecordFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

// ---------------------------------------------------------------------------
// Creating, opening and closing.

TEST_F(RecordTest, OpenFailuresLeaveTheSlotEmpty) {
  const std::string path = Create("t", 3, TwoColumns(), "SECRET");
  // A copy whose record size is 0.
  std::vector<uint8_t> bytes = ReadAll(path);
  bytes[14] = 0;
  bytes[15] = 0;
  WriteAll(dir_.File("damaged.dat"), bytes);
  FNr held = Open(path, "SECRET");
  std::string upper = path;
  ToUpperL(upper);

  struct Case {
    const char* what;
    int8_t slot;
    std::string path, password;
    int16_t error;
  } cases[] = {
      {"table number 63", 63, path, "SECRET", 94},
      {"same path, other letter case", 5, upper, "SECRET", 35},
      {"missing file", 5, dir_.File("none.dat"), "", 37},
      {"damaged structure", 5, dir_.File("damaged.dat"), "SECRET", 117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LastErrorCode = 0;
    const int16_t open = OpenFiles;
    DoUpdate = false;
    EXPECT_EQ(OeffneDatei(c.slot, 0x10F, c.path, c.password, 0, false), c.error);
    EXPECT_EQ(LastErrorCode, -c.error);
    if (c.slot <= kMaxTables) { EXPECT_EQ(DF[c.slot], nullptr); }
    EXPECT_EQ(OpenFiles, open);
    // Past the memory test every return leaves the change check on.
    if (c.error == 37 || c.error == 117) { EXPECT_TRUE(DoUpdate); }
  }
  SchliesseDatei(held);
  for (const char* pw : {"", "secret", "SECRET2"}) {
    SCOPED_TRACE(pw);
    EXPECT_EQ(OeffneDatei(2, 0x10F, path, pw, 0, false), 38);
    EXPECT_EQ(DF[2], nullptr);
  }
  EXPECT_EQ(OeffneDatei(2, 0x10F, path, "SECRET", 0, false), 0);
}

// A table only this process writes, copied file by file between calls and in
// the middle of one: the copy is what a process killed at that point leaves
// behind, and its opening (which rolls back any journal it finds) shows the
// table as the last call that returned left it. A post's journal, which
// holds no record image, stays holding the count the post left; a change
// outside any post (a bulk caller's deletion) and a transaction's changes
// must not be undone or redone by it.
TEST_F(RecordTest, ACopyTakenAtAnyPointOfAnExclusiveTableOpensAsTheLastCallLeftIt) {
  const std::string path = Create("solo", 3, IdColumns());
  const FNr t = Open(path);  // exclusive: no other process opens it
  TVdbRelation& rel = *DF[t];
  ASSERT_FALSE(rel.Shared);
  AddIndex(t, "byname", Def1(2, 21, kColString), true);
  AddIndex(t, "bynum", Def1(3, 2, kColSmallInt), false);
  int copies = 0;
  // The table's files copied to a directory of their own: its state when
  // opened there, with its indexes verified.
  auto openedCopy = [&]() {
    const std::string to = dir_.File("copy" + std::to_string(++copies));
    std::filesystem::create_directory(to);
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
      if (e.is_regular_file())
        std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
    const FNr c = Open(to + "/solo.dat");
    if (DF[c] == nullptr) return std::string("open failed");
    const std::string state = test::DumpTable(c) + "|" + test::VerifyTable(c);
    SchliesseDatei(c);
    return state;
  };
  auto live = [&]() { return test::DumpTable(t) + "|" + test::VerifyTable(t); };
  auto append = [&](const std::string& name) {
    test::FillRow(t, name, 5);
    ASSERT_EQ(SetAutoNum(t), 0);
    ASSERT_EQ(AppendRec(t, true, 0), 0);
  };

  for (const char* name : {"r1", "r2", "r3"}) append(name);
  append("a1");
  EXPECT_EQ(openedCopy(), live());
  append("a2");
  EXPECT_EQ(openedCopy(), live());
  // The last record deleted outside any post, as a bulk caller deletes,
  // and the count flushed.
  rel.CurrentRecord = rel.RecordCount;
  ASSERT_EQ(DelRec(t, false, false, 0), 0);
  ASSERT_EQ(FlushFile(t, true), 0);
  const std::string dropped = live();
  EXPECT_EQ(openedCopy(), dropped);
  // An append, then a transaction that edits record 1 and appends, its
  // records written before its commit: the copy shows the table before the
  // transaction.
  append("a3");
  const std::string beforeTransaction = live();
  ASSERT_EQ(StartTransAktion(t), 0);
  ASSERT_EQ(test::RenameRecord(t, 1, "edited", 7), 0);
  append("in-transaction");
  ASSERT_TRUE(WriteGatheredNow(*rel.DataFile).Ok());
  EXPECT_EQ(openedCopy(), beforeTransaction);
  ASSERT_EQ(EndTransAktion(t), 0);
  EXPECT_EQ(openedCopy(), live());
  // An append whose new count cannot reach the journal leaves it empty: the
  // count of the append before must not stay there.
  append("a4");
  test::FaultyFileIo io;
  io.FailWrite(1);
  io.Attach(&rel.Journal, true);
  append("a5");
  io.Attach(&rel.Journal, false);
  EXPECT_TRUE(io.Failed());
  EXPECT_EQ(ReadAll(dir_.File("solo.tra")).size(), 0u);
  EXPECT_EQ(openedCopy(), live());
  SchliesseDatei(t);
  FilesOffen = 0;
  EXPECT_FALSE(FileExists(dir_.File("solo.tra")));
}

TEST_F(RecordTest, HeaderCountLargerThanTheFileIsCorrected) {
  const std::string path = Create("t", 2, TwoColumns());
  FNr t = Open(path);
  for (int i = 0; i < 3; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  SchliesseDatei(t);
  const size_t countPos = DatRecordCountPos(2);
  struct Case {
    int32_t stored, expected;
  } cases[] = {{10, 3}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> bytes = ReadAll(path);
    PutLe32(bytes, countPos, c.stored);
    WriteAll(path, bytes);
    t = Open(path);
    EXPECT_EQ(DF[t]->RecordCount, c.expected);
    SchliesseDatei(t);
    EXPECT_EQ(Le32(ReadAll(path), countPos), c.expected);
  }
}

// A file without the tag reads as a level-1 header whatever it is (an
// index, a memo file): one whose count the file cannot hold is refused
// unchanged instead of corrected.
TEST_F(RecordTest, AnUntaggedHeaderCountLargerThanTheFileIsRefusedUnchanged) {
  const std::string path = Create("old", 1, TwoColumns());
  FNr t = Open(path);
  for (int i = 0; i < 3; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  SchliesseDatei(t);
  FilesOffen = 0;
  std::vector<uint8_t> bytes = ReadAll(path);
  PutLe32(bytes, DatRecordCountPos(1), 4);
  WriteAll(path, bytes);
  EXPECT_EQ(OeffneDatei(2, 0x10F, path, "", 0, false), 117);
  EXPECT_EQ(DF[2], nullptr);
  EXPECT_EQ(ReadAll(path), bytes);
  PutLe32(bytes, DatRecordCountPos(1), 3);
  WriteAll(path, bytes);
  t = Open(path);
  EXPECT_EQ(DF[t]->RecordCount, 3);
  SchliesseDatei(t);
}

TEST_F(RecordTest, ReadOnlyLocationOpensForReading) {
  const std::string path = Create("ro", 3, TwoColumns());
  FNr t = Open(path);
  Append(t, "a", 1);
  SchliesseDatei(t);
  FilesOffen = 0;
  InitNet(NewStationNumber(), "u", "", dir_.Path(), dir_.Path() + "/priv");
  t = Open(path, "", 0, 0x0F);
  EXPECT_EQ(DF[t]->FileMode, kModeReadOnly);
  EXPECT_FALSE(DF[t]->Shared);
  EXPECT_EQ(NameAt(t, 1), "a");
  const std::vector<uint8_t> before = ReadAll(path);
  SetRow(t, "b", 2);
  EXPECT_EQ(AppendRec(t, true, 0), 3);
  EXPECT_EQ(DF[t]->RecordCount, 1);
  EXPECT_EQ(ReadAll(path), before);
}

TEST_F(RecordTest, WrongKeyFailsOnlyWhenTheFirstRecordLooksWrong) {
  const int32_t key = 4711;
  const std::string path = Create("c", 3, TwoColumns(), "", key);
  const std::string emptyCopy = dir_.File("e.dat");
  WriteAll(emptyCopy, ReadAll(path));
  FNr t = Open(path, "", key);
  Append(t, "hello", 1);
  const uint32_t hs = DF[t]->HeaderSize, rs = DF[t]->RecordSize;
  SchliesseDatei(t);
  // A key under which record 1's length byte comes out above 20.
  std::vector<uint8_t> bytes = ReadAll(path);
  int32_t wrong = 0;
  for (int32_t k = 1; k < 100 && wrong == 0; ++k) {
    if (k == key) continue;
    std::vector<uint8_t> rec(bytes.begin() + hs, bytes.begin() + hs + rs);
    Decrypt(rec.data(), static_cast<uint16_t>(rs), k);
    if (rec[0] > 20) wrong = k;
  }
  ASSERT_NE(wrong, 0);
  EXPECT_EQ(OeffneDatei(1, 0x10F, path, "", wrong, false), 38);
  // An empty table cannot tell a wrong key.
  EXPECT_EQ(OeffneDatei(1, 0x10F, emptyCopy, "", wrong, false), 0);
  SchliesseDatei(1);
  t = Open(path, "", key);
  EXPECT_EQ(NameAt(t, 1), "hello");
  // Stored ciphered.
  EXPECT_EQ(std::string(bytes.begin() + hs + 1, bytes.begin() + hs + 6).find("hello"),
            std::string::npos);
}

TEST_F(RecordTest, LanguageDriverRules) {
  const std::string named = Create("named", 3, TwoColumns(), "", 0, "ABC");
  const std::string plain3 = Create("plain3", 3, TwoColumns());
  const std::string plain2 = Create("plain2", 2, TwoColumns());
  EXPECT_EQ(OeffneDatei(1, 0x10F, named, "", 0, false), 138);
  EXPECT_EQ(TheLanguageDriver, "*");
  FNr a = Open(plain2);
  EXPECT_EQ(TheLanguageDriver, "");
  EXPECT_EQ(OeffneDatei(5, 0x10F, named, "", 0, false), 147);
  FNr b = Open(plain3);
  EXPECT_NE(DF[b], nullptr);
  SchliesseDatei(a);
}

TEST_F(RecordTest, DeleteTableRemovesEveryFile) {
  auto cols = IdColumns();
  cols.push_back(Col("Note: ", kColMemo, 3, 10));
  cols.push_back(Col("Pic: ", kColBlob, 3, 10));
  const std::string path = Create("d", 3, cols);
  FNr t = Open(path);
  AddIndex(t, "byname", Def1(3, 2, kColSmallInt), false);
  // A post leaves its journal behind, emptied; closing the table removes it.
  std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
  SetAutoNum(t);
  ASSERT_EQ(AppendRec(t, true, 0), 0);
  EXPECT_TRUE(FileExists(dir_.File("d.tra")));
  SchliesseDatei(t);
  FilesOffen = 0;
  EXPECT_FALSE(FileExists(dir_.File("d.tra")));
  for (const char* f : {"d.dat", "d.inr", "d.id", "byname.ind", "d.mmo", "d.blb"})
    EXPECT_TRUE(FileExists(dir_.File(f))) << f;
  int16_t err = -1;
  EXPECT_TRUE(LoescheDatei(path, "", 0, rfmAll, {}, err));
  EXPECT_EQ(err, 0);
  for (const char* f : {"d.dat", "d.inr", "d.id", "byname.ind", "d.mmo", "d.blb", "d.tra"})
    EXPECT_FALSE(FileExists(dir_.File(f))) << f;
  EXPECT_EQ(FilesOffen, 0);
  EXPECT_EQ(HeaderOnlyOpenDepth(), 0);
  LastErrorCode = 0;
  err = -1;
  EXPECT_FALSE(LoescheDatei(path, "", 0, rfmAll, {}, err));
  EXPECT_EQ(err, -1);
  EXPECT_EQ(LastErrorCode, -37);
}

// ---------------------------------------------------------------------------
// Record cache and reading.

// The cache holds as many records as its byte budget allows (each slot
// costing its record and kRecordCacheSlotBytes), at least one, and drops the
// oldest record first.
TEST_F(RecordTest, CacheSlotsAndFirstInFirstOut) {
  struct Case {
    uint16_t recordSize;
    uint32_t slots;
  } cases[] = {{65535, 63}, {10000, 418}, {16, 131072}, {1, 246723}, {17, 127100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordSize);
    DF[40] = new TVdbRelation;
    DF[40]->RecordSize = c.recordSize;
    InitCache(40);
    EXPECT_EQ(DF[40]->CacheSlots, c.slots);
    ExitCache(40);
    delete DF[40];
    DF[40] = nullptr;
  }
  DF[40] = new TVdbRelation;
  DF[40]->RecordSize = 10000;
  InitCache(40);
  const auto slots = static_cast<int32_t>(DF[40]->CacheSlots);
  std::vector<uint8_t> rec(10000), out(10000);
  for (int32_t n = 1; n <= slots; ++n) {
    rec[0] = static_cast<uint8_t>(n);
    rec[9999] = static_cast<uint8_t>(n >> 8);
    CacheStore(40, n, rec.data());
  }
  EXPECT_TRUE(CacheLookup(40, 1, out.data()));  // a lookup does not refresh
  rec[0] = 4;
  CacheStore(40, slots + 1, rec.data());
  EXPECT_FALSE(CacheLookup(40, 1, out.data()));
  for (int32_t n = 2; n <= slots; ++n) {
    ASSERT_TRUE(CacheLookup(40, n, out.data())) << n;
    EXPECT_EQ(out[0], static_cast<uint8_t>(n));
    EXPECT_EQ(out[9999], static_cast<uint8_t>(n >> 8));
  }
  rec[0] = 9;
  CacheStore(40, 3, rec.data());  // overwritten in place
  ASSERT_TRUE(CacheLookup(40, 3, out.data()));
  EXPECT_EQ(out[0], 9);
  EXPECT_TRUE(CacheLookup(40, 2, out.data()));
  ClrCache(40);
  EXPECT_FALSE(CacheLookup(40, 2, out.data()));
  ExitCache(40);
  delete DF[40];
  DF[40] = nullptr;
}

// A long mixed run of stores, overwrites, evictions and clears against a
// plain model of the cache: slots filled first in, first out. Runs that
// store mostly in record-number order keep records in the slot a look-up
// tries first (record n in slot n - 1), also after a clear (the record
// numbers of slots not filled since are stale) and after the slots wrapped
// round.
TEST_F(RecordTest, CacheAgreesWithAPlainFirstInFirstOutModel) {
  struct Case {
    uint16_t recordSize;
    int32_t recordRange;  // record numbers 1..range, and some negative ones
    bool inOrder = false;  // stores mostly take the next record number
  } cases[] = {{16, 3000},         {16, 2000},          {10000, 5},
               {40, 100000},       {10000, 1000},       {4000, 3000},
               {65535, 200},       {16, 3000, true},    {10000, 1000, true},
               {40, 100000, true}, {65535, 200, true}};
  std::mt19937 rng(4711);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordSize);
    DF[40] = new TVdbRelation;
    DF[40]->RecordSize = c.recordSize;
    InitCache(40);
    const uint32_t slots = DF[40]->CacheSlots;
    std::vector<int32_t> modelNo(slots, 0);
    std::vector<uint8_t> modelTag(slots, 0);
    std::unordered_map<int32_t, uint32_t> modelSlot;  // record number -> slot
    uint32_t next = 0;
    std::vector<uint8_t> rec(c.recordSize), out(c.recordSize);
    auto modelFind = [&](int32_t n) {
      const auto it = modelSlot.find(n);
      return it == modelSlot.end() ? -1 : static_cast<int>(it->second);
    };
    std::uniform_int_distribution<int32_t> pick(-20, c.recordRange);
    int32_t sequence = 0;  // the last record number stored in order
    for (int step = 0; step < 30000; ++step) {
      int32_t n = pick(rng);
      if (n == 0) n = 1;
      // Runs in order are cleared seldom, so that their slots wrap round.
      const int clearEvery = c.inOrder ? 4999 : 97;
      const int action = step % clearEvery == clearEvery - 1 ? 2 : static_cast<int>(rng() % 2);
      if (c.inOrder && action == 1 && rng() % 8 != 0) {
        sequence = sequence >= c.recordRange ? 1 : sequence + 1;
        n = sequence;
      } else if (c.inOrder && action == 0 && rng() % 2 == 0) {
        // Near the records just stored, where the look-up hits mostly.
        n = std::max(1, sequence - static_cast<int32_t>(rng() % 64));
      }
      if (action == 2) {
        ClrCache(40);  // filled again from the first slot
        std::fill(modelNo.begin(), modelNo.end(), 0);
        modelSlot.clear();
        next = 0;
        if (c.inOrder && rng() % 2 == 0) sequence = 0;
      } else if (action == 1) {
        const uint8_t tag = static_cast<uint8_t>(rng());
        rec[0] = tag;
        rec[c.recordSize - 1] = tag;
        CacheStore(40, n, rec.data());
        int s = modelFind(n);
        if (s < 0) {
          next = next >= slots ? 1 : next + 1;
          s = static_cast<int>(next - 1);
          if (modelNo[s] != 0) modelSlot.erase(modelNo[s]);
          modelNo[s] = n;
          modelSlot[n] = static_cast<uint32_t>(s);
        }
        modelTag[s] = tag;
      } else {
        const int s = modelFind(n);
        ASSERT_EQ(CacheLookup(40, n, out.data()), s >= 0) << "record " << n << " step " << step;
        if (s >= 0) {
          EXPECT_EQ(out[0], modelTag[s]);
          EXPECT_EQ(out[c.recordSize - 1], modelTag[s]);
        }
      }
    }
    ExitCache(40);
    delete DF[40];
    DF[40] = nullptr;
  }
}

TEST_F(RecordTest, ReadsGoThroughTheCache) {
  const std::string path = Create("t", 3, TwoColumns());
  FNr t = Open(path);
  Append(t, "one", 1);
  Append(t, "two", 2);
  ClrCache(t);
  EXPECT_EQ(NameAt(t, 2), "two");
  // Changed behind the engine's back: the cached copy is served until the
  // cache is emptied.
  const uint32_t pos = DF[t]->HeaderSize + DF[t]->RecordSize + 1;
  std::vector<uint8_t> bytes = ReadAll(path);
  bytes[pos] = 'T';
  WriteAll(path, bytes);
  EXPECT_EQ(NameAt(t, 2), "two");
  ClrCache(t);
  EXPECT_EQ(NameAt(t, 2), "Two");
  // Record 0 is an empty record; a record past the file is a read error.
  EXPECT_EQ(ReadRec(t, 0), 0);
  EXPECT_EQ(NameOf(t), "");
  EXPECT_NE(ReadRec(t, 3), 0);
  DoRead = false;
  EXPECT_EQ(ReadRec(t, 1), 0);
  EXPECT_EQ(NameOf(t), "");
}

// A sequential pass reads ahead in blocks; over a table larger than the
// cache it refills the slots of its previous block: it keeps what the cache
// held before it and never more than two blocks of its own, and
// every record read forwards, backwards and at random, before and after a
// write, is the stored one.
TEST_F(RecordTest, SequentialPassReadsAheadIntoTheSameSlots) {
  // Records of about 2 KB: some 2,000 cache slots, blocks of 16 records.
  std::vector<TColumnDefinition> cols = TwoColumns();
  for (int k = 0; k < 8; ++k)
    cols.push_back(Col("Pad" + std::to_string(k) + ": ", kColString, 250, 250));
  FNr t = Open(Create("t", 3, cols));
  const int32_t count = static_cast<int32_t>(DF[t]->CacheSlots) + 100;
  const int32_t block = 32768 / DF[t]->RecordSize;
  ASSERT_GT(block, 1);
  for (int32_t n = 1; n <= count; ++n) Append(t, "r" + std::to_string(n), 1);
  FlushFile(t, true);
  ClrCache(t);
  ASSERT_EQ(NameAt(t, 5), "r5");
  for (int32_t n = 100; n <= count; ++n) ASSERT_EQ(NameAt(t, n), "r" + std::to_string(n));
  EXPECT_TRUE(CacheHolds(t, 5));
  EXPECT_LE(DF[t]->CacheFilled, static_cast<uint32_t>(2 * block + 2));
  for (int32_t n = count; n >= 1; --n) ASSERT_EQ(NameAt(t, n), "r" + std::to_string(n));
  EXPECT_LE(DF[t]->CacheFilled, static_cast<uint32_t>(4 * block + 4));
  // A write lands in the cache and the file; later passes see it.
  const int32_t changed = count - block / 2;
  ASSERT_EQ(ReadRec(t, changed), 0);
  SetRow(t, "changed", 2);
  ASSERT_EQ(SchreibDat(t, changed), 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t n = 1; n <= count; ++n)
      ASSERT_EQ(NameAt(t, n), n == changed ? "changed" : "r" + std::to_string(n)) << n;
    ClrCache(t);
  }
  for (int32_t n = 7; n <= count; n += 97)
    ASSERT_EQ(NameAt(t, n), n == changed ? "changed" : "r" + std::to_string(n)) << n;
  // A table that fits in the cache stays in it whole after a pass.
  FNr small = Open(Create("small", 3, cols));
  for (int32_t n = 1; n <= 4 * block; ++n) Append(small, "s" + std::to_string(n), 1);
  ClrCache(small);
  for (int32_t n = 1; n <= 4 * block; ++n) ASSERT_EQ(NameAt(small, n), "s" + std::to_string(n));
  for (int32_t n = 1; n <= 4 * block; ++n) EXPECT_TRUE(CacheHolds(small, n)) << n;
}

TEST_F(RecordTest, NavigationByNumberAndIndex) {
  FNr t = Open(Create("t", 3, TwoColumns()));
  int16_t err = 0;
  EXPECT_EQ(ErsteRecNr(t, true, err), 0);
  EXPECT_EQ(err, 1);
  const char* names[] = {"d", "b", "e", "a", "c", "f"};
  for (int i = 0; i < 6; ++i) Append(t, names[i], static_cast<int16_t>(i));
  uint8_t ix = AddIndex(t, "nm", Def1(1, 21, kColString), false);
  TVdbRelation& rel = *DF[t];
  rel.AccessMode = NummerZgr;
  rel.RangeHigh = std::make_unique<Index>();
  rel.RangeHigh->RecNo = 5;
  rel.CurrentRecord = 5;
  EXPECT_EQ(NaechsteRecNr(t, true, err), 5);
  EXPECT_EQ(err, 1);
  rel.CurrentRecord = 4;
  EXPECT_EQ(NaechsteRecNr(t, true, err), 5);
  EXPECT_EQ(err, 0);
  rel.RangeHigh.reset();
  EXPECT_EQ(ErsteRecNr(t, false, err), 6);
  // By index: a, b, c, d, e, f = records 4, 2, 5, 1, 3, 6.
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = ix;
  std::vector<int32_t> order;
  rel.CurrentRecord = ErsteRecNr(t, true, err);
  while (err == 0) {
    order.push_back(rel.CurrentRecord);
    rel.CurrentRecord = NaechsteRecNr(t, true, err);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 5, 1, 3, 6}));
  EXPECT_EQ(ErsteRecNr(t, false, err), 6);
}

TEST_F(RecordTest, MultiTableReadFollowsLinks) {
  // Orders (name, part number) reach parts (number, text) through an index on
  // the part number.
  FNr orders = Open(Create("orders", 3, TwoColumns()));
  FNr parts = Open(Create("parts", 3, {Col("No: ", kColSmallInt, 1, 6),
                                        Col("Text: ", kColString, 20, 20)}));
  Append(orders, "x", 5);
  Append(orders, "y", 9);
  auto part = [&](int16_t no, const std::string& text) {
    TVdbRelation& rel = *DF[parts];
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    uint8_t n[kValueBufferSize] = {static_cast<uint8_t>(no), 0};
    CopyTempRec(1, rel.RecordBuffer, n, false, rel.Columns, 3);
    uint8_t temp[kValueBufferSize] = {static_cast<uint8_t>(text.size())};
    std::memcpy(temp + 1, text.data(), text.size());
    CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, 3);
    ASSERT_EQ(AppendRec(parts, true, 0), 0);
  };
  part(7, "seven");
  part(5, "five-a");
  part(5, "five-b");
  uint8_t ix = AddIndex(parts, "partno", Def1(1, 2, kColSmallInt), false);
  TVdbRelation& p = *DF[parts];
  p.LinkParent = orders;
  p.LinkSearchIndex = ix;
  SetPart(p.LinkKey.data(), 1, 2, 2, kColSmallInt);
  FileNo = orders;

  DF[orders]->CurrentRecord = 1;
  EXPECT_EQ(LiesSek(orders, 1ull << parts, true), 0);
  EXPECT_EQ(Missing, 0u);
  EXPECT_EQ(h_FNr(orders), 1);
  EXPECT_EQ(h_FNr(parts), 2);
  EXPECT_EQ(h_FNr(0), 2);
  std::vector<std::string> seen = {NameOf(parts, 2)};
  while (NextRec(h_FNr(0))) seen.push_back(NameOf(parts, 2));
  EXPECT_EQ(seen, (std::vector<std::string>{"five-a", "five-b"}));
  EXPECT_EQ(NameOf(orders), "x");

  // No part 9: the linked table gets an empty record and is missing.
  DF[orders]->CurrentRecord = 2;
  EXPECT_EQ(LiesSek(orders, 1ull << parts, true), 0);
  EXPECT_EQ(Missing, 1ull << parts);
  EXPECT_EQ(NameOf(parts, 2), "");
  EXPECT_EQ(p.CurrentRecord, 0);
  // Unless it may stay without one.
  SetLeaving(1ull << parts);
  EXPECT_EQ(LiesSek(orders, 1ull << parts, true), 0);
  EXPECT_EQ(Missing, 0u);
  SetLeaving(0);
  // A read ends when its tables close.
  SchliesseDatei(parts);
  TestRelRec();
  EXPECT_FALSE(RelRec.Active);
}

// ---------------------------------------------------------------------------
// Appending, replacing, deleting.

TEST_F(RecordTest, DuplicateInUniqueIndexChangesNothing) {
  const std::string path = Create("u", 3, TwoColumns());
  FNr t = Open(path);
  uint8_t ix = AddIndex(t, "uname", Def1(1, 21, kColString), true);
  AddIndex(t, "num", Def1(2, 2, kColSmallInt), false);
  Append(t, "alpha", 1);
  Append(t, "beta", 2);
  const std::vector<uint8_t> before = ReadAll(path);
  SetRow(t, "ALPHA", 3);  // equal under the collation
  LastErrorCode = 0;
  EXPECT_EQ(AppendRec(t, true, 0), 30);
  EXPECT_EQ(LastErrorCode, -30);
  EXPECT_EQ(ErrorPos, ix);
  EXPECT_EQ(DF[t]->RecordCount, 2);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(test::VerifyTable(t), "");

  // Replacing: a record may keep its own key; taking another's is refused.
  ASSERT_EQ(ReadRec(t, 2), 0);
  DF[t]->CurrentRecord = 2;
  std::vector<uint8_t> old(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
  bool kc = true;
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);  // identical
  SetRow(t, "beta", 20);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);
  EXPECT_EQ(test::VerifyTable(t), "");
  old.assign(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
  SetRow(t, "Alpha", 21);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 30);
  EXPECT_EQ(ErrorPos, ix);
  ClrCache(t);
  EXPECT_EQ(NameAt(t, 2), "beta");
  EXPECT_EQ(test::VerifyTable(t), "");
  SetRow(t, "gamma", 22);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);
  EXPECT_EQ(test::VerifyTable(t), "");
  EXPECT_EQ(InIndexOrder(t, ix), (std::vector<std::string>{"alpha", "gamma"}));
}

// Replacing a record whose unique key did not change skips the duplicate
// search only while the index holds no equal keys (its distinct flag): a
// unique index built over data that already repeats a key keeps the full
// search, which finds the other record as before.
TEST_F(RecordTest, UnchangedUniqueKeyIsCheckedOnlyWhereTheIndexHoldsEqualKeys) {
  const std::string path = Create("d", 3, TwoColumns());
  FNr t = Open(path);
  Append(t, "alpha", 1);
  Append(t, "ALPHA", 2);  // equal under the collation
  Append(t, "beta", 3);
  uint8_t ix = AddIndex(t, "uname", Def1(1, 21, kColString), true);
  ASSERT_TRUE(DF[t]->Indexes[ix]->Unique);
  EXPECT_EQ(DF[t]->Indexes[ix]->Distinct(), 0);
  bool kc = true;
  ASSERT_EQ(ReadRec(t, 1), 0);
  DF[t]->CurrentRecord = 1;
  std::vector<uint8_t> old(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
  SetRow(t, "alpha", 10);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 30);
  EXPECT_EQ(ErrorPos, ix);
  // The record without an equal key keeps its own key.
  ASSERT_EQ(ReadRec(t, 3), 0);
  DF[t]->CurrentRecord = 3;
  old.assign(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
  SetRow(t, "beta", 30);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);
  EXPECT_EQ(test::VerifyTable(t), "");
}

// A replace rewrites the key of every index one of whose parts it changes,
// whichever part that is (a change of letter case too: the index holds the
// key as the record has it), and no other: after each change every index
// holds exactly the keys built from the records.
TEST_F(RecordTest, ReplaceRewritesTheKeysWhosePartsChange) {
  for (const int16_t level : {1, 3}) {
    SCOPED_TRACE(level);
    FNr t = Open(Create("k" + std::to_string(level), level, TwoColumns()));
    const std::string tag = std::to_string(level);
    const uint8_t byNum = AddIndex(t, "bynum" + tag, Def1(2, 2, kColSmallInt), false);
    IndexDefinition both = Def1(1, 21, kColString);
    SetPart(both.data(), 2, 2, 2, kColSmallInt);
    const uint8_t byBoth = AddIndex(t, "byboth" + tag, both, false);
    IndexDefinition numName = Def1(2, 2, kColSmallInt);
    SetPart(numName.data(), 2, 1, 21, kColString);
    AddIndex(t, "bynumname" + tag, numName, false);
    Append(t, "alpha", 1);
    Append(t, "beta", 2);
    Append(t, "gamma", 3);
    struct Change {
      const char* name;
      int16_t num;
    };
    const Change changes[] = {{"beta", 5},  {"Beta", 5}, {"delta", 5},
                              {"delta", 0}, {"aa", 9},   {"aa", 9}};
    for (const Change& c : changes) {
      SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.num));
      ASSERT_EQ(ReadRec(t, 2), 0);
      DF[t]->CurrentRecord = 2;
      const std::vector<uint8_t> old(DF[t]->RecordBuffer,
                                     DF[t]->RecordBuffer + DF[t]->RecordSize);
      SetRow(t, c.name, c.num);
      bool kc = false;
      ASSERT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);
      EXPECT_EQ(test::VerifyTable(t), "");
    }
    EXPECT_EQ(InIndexOrder(t, byNum), (std::vector<std::string>{"alpha", "gamma", "aa"}));
    EXPECT_EQ(InIndexOrder(t, byBoth), (std::vector<std::string>{"aa", "alpha", "gamma"}));
    SchliesseDatei(t);
  }
}

TEST_F(RecordTest, IndexOnlyTableKeepsItsRowsInThePrimaryIndex) {
  const std::string path = Create("words", 3, IdColumns());
  std::vector<uint8_t> bytes = ReadAll(path);
  PutLe32(bytes, DatRecordCountPos(3), -1);
  WriteAll(path, bytes);
  FNr t = Open(path);
  TVdbRelation& rel = *DF[t];
  ASSERT_LT(rel.RecordCount, 0);
  for (const char* w : {"pear", "apple", "fig"}) Append(t, w, 1, 2);
  EXPECT_EQ(ReadAll(path).size(), bytes.size());  // nothing goes to the data file
  EXPECT_EQ(rel.Indexes[1]->RecordCount(), 3);
  // Read in key order, the rows rebuilt from the keys.
  ClrCache(t);
  std::vector<std::string> seen;
  int16_t err = 0;
  rel.CurrentRecord = ErsteRecNr(t, true, err);
  EXPECT_EQ(rel.AccessMode, IndexZgr);
  while (err == 0) {
    ASSERT_EQ(ReadDat(t), 0);
    seen.push_back(NameOf(t, 2));
    rel.CurrentRecord = NaechsteRecNr(t, true, err);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"apple", "fig", "pear"}));
  // Deleting the current row removes its key only.
  rel.CurrentRecord = ErsteRecNr(t, true, err);
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  EXPECT_EQ(rel.Indexes[1]->RecordCount(), 2);
  seen.clear();
  rel.CurrentRecord = ErsteRecNr(t, true, err);
  while (err == 0) {
    ASSERT_EQ(ReadDat(t), 0);
    seen.push_back(NameOf(t, 2));
    rel.CurrentRecord = NaechsteRecNr(t, true, err);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"fig", "pear"}));
}

TEST_F(RecordTest, SchreibDatRefusesNumbersOutsideTheTable) {
  FNr t = Open(Create("t", 3, TwoColumns()));
  Append(t, "a", 1);
  for (int32_t n : {0, -1, 3}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SchreibDat(t, n), 99);
  }
  EXPECT_EQ(DF[t]->RecordCount, 1);
}

TEST_F(RecordTest, DeleteMovesTheLastRecordIntoTheGap) {
  struct Case {
    const char* what;
    int32_t count, deleted;
    ZugriffsArt mode;
    int32_t current;  // after the deletion
    bool backDel;
  } cases[] = {
      {"third of ten", 10, 3, NummerZgr, 3, false},
      {"last of ten", 10, 10, NummerZgr, 9, true},
      {"first of ten", 10, 1, NummerZgr, 1, true},
      {"only record", 1, 1, NummerZgr, 0, true},
      // Keys run against record numbers: the record before 3 in the index
      // is 4, and after it now comes 2.
      {"third of ten by index", 10, 3, IndexZgr, 2, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Create("del" + std::to_string(++k), 3, IdColumns());
    FNr t = Open(path);
    uint8_t ix = AddIndex(t, "bynum" + std::to_string(k), Def1(3, 2, kColSmallInt), false);
    for (int32_t n = 1; n <= c.count; ++n) Append(t, "r" + std::to_string(n), static_cast<int16_t>(100 - n), 2);
    TVdbRelation& rel = *DF[t];
    markiere(t, c.count);
    if (c.deleted != c.count) markiere(t, c.deleted);
    markiere(t, 2);
    rel.AccessMode = c.mode;
    rel.CurrentIndex = c.mode == IndexZgr ? ix : 0;
    rel.CurrentRecord = c.deleted;
    ASSERT_EQ(ReadRec(t, c.deleted), 0);
    const int32_t movedId = AutoLinkNummer(t, c.count);
    const uint32_t size = rel.HeaderSize + rel.RecordSize * static_cast<uint32_t>(c.count);
    EXPECT_EQ(DelRec(t, true, true, 0), 0);
    EXPECT_EQ(rel.RecordCount, c.count - 1);
    EXPECT_EQ(test::VerifyTable(t), "");
    if (c.deleted < c.count) {
      EXPECT_EQ(AutoLinkNummer(t, c.deleted), movedId);
      EXPECT_EQ(NameAt(t, c.deleted, 2), "r" + std::to_string(c.count));
      EXPECT_TRUE(IsMark(t, c.deleted));  // the mark of the moved record
    } else {
      EXPECT_FALSE(IsMark(t, c.deleted));
    }
    EXPECT_EQ(AnzMarkiert(t), c.deleted != c.count ? 2 : 1);
    EXPECT_TRUE(IsMark(t, 2));
    EXPECT_EQ(rel.CurrentRecord, c.current);
    EXPECT_EQ(BackDel, c.backDel);
    // The file is cut only when the record had one before it.
    const uint32_t expected =
        c.deleted == 1 && c.mode == NummerZgr ? size : size - rel.RecordSize;
    EXPECT_EQ(ReadAll(path).size(), expected);
    SchliesseDatei(t);
    FilesOffen = 0;
    // The header count is in step.
    t = Open(path);
    EXPECT_EQ(DF[t]->RecordCount, c.count - 1);
    EXPECT_EQ(test::VerifyTable(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

// A deletion inside a transaction holds the new count back (the header keeps
// the count the transaction started with until the commit) and otherwise
// positions the table, counts and leaves the records as one outside it.
TEST_F(RecordTest, DeletionsInATransactionPositionAndCountAsOutsideOne) {
  struct Step {
    int32_t deleted;  // 0: the last record
    ZugriffsArt mode;
  } steps[] = {{3, NummerZgr}, {1, NummerZgr}, {0, NummerZgr}, {4, IndexZgr},
               {2, NummerZgr}, {0, IndexZgr},  {2, IndexZgr}};
  constexpr int32_t kRecords = 10;
  const std::string paths[2] = {Create("outside", 3, IdColumns()), Create("inside", 3, IdColumns())};
  FNr tables[2];
  uint8_t index[2];
  for (int w = 0; w < 2; ++w) {
    tables[w] = Open(paths[w]);
    index[w] = AddIndex(tables[w], "bynum" + std::to_string(w), Def1(3, 2, kColSmallInt), false);
    for (int32_t n = 1; n <= kRecords; ++n)
      Append(tables[w], "r" + std::to_string(n), static_cast<int16_t>(n * 7 % 11), 2);
  }
  const uint32_t countPos = DatRecordCountPos(3);
  ASSERT_EQ(StartTransAktion(tables[1]), 0);
  int k = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(++k);
    struct After {
      int32_t current, count;
      bool backDel;
      std::string name;
    } after[2];
    for (int w = 0; w < 2; ++w) {
      const FNr t = tables[w];
      TVdbRelation& rel = *DF[t];
      const int32_t n = step.deleted == 0 ? rel.RecordCount : step.deleted;
      rel.AccessMode = step.mode;
      rel.CurrentIndex = step.mode == IndexZgr ? index[w] : 0;
      rel.CurrentRecord = n;
      ASSERT_EQ(ReadRec(t, n), 0);
      ASSERT_EQ(DelRec(t, true, false, 0), 0) << LastErrorMsg;
      after[w] = {rel.CurrentRecord, rel.RecordCount, BackDel, NameOf(t, 2)};
    }
    EXPECT_EQ(after[1].current, after[0].current);
    EXPECT_EQ(after[1].count, after[0].count);
    EXPECT_EQ(after[1].backDel, after[0].backDel);
    EXPECT_EQ(after[1].name, after[0].name);
    EXPECT_EQ(Le32(ReadAll(paths[0]), countPos), after[0].count);
    EXPECT_EQ(Le32(ReadAll(paths[1]), countPos), kRecords);
  }
  ASSERT_EQ(EndTransAktion(tables[1]), 0);
  EXPECT_EQ(Le32(ReadAll(paths[1]), countPos), DF[tables[1]]->RecordCount);
  EXPECT_EQ(test::DumpTable(tables[1]), test::DumpTable(tables[0]));
  std::string reopened[2];
  for (int w = 0; w < 2; ++w) {
    SchliesseDatei(tables[w]);
    FilesOffen = 0;
    const FNr t = Open(paths[w]);
    EXPECT_EQ(DF[t]->RecordCount, kRecords - static_cast<int32_t>(std::size(steps)));
    EXPECT_EQ(test::VerifyTable(t), "");
    reopened[w] = test::DumpTable(t);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
  EXPECT_EQ(reopened[1], reopened[0]);
}

// A deletion takes the keys of the deleted record out of every index and
// gives the moved last record its new number in each; indexes of one
// definition may share the key built for them, indexes that differ even in
// the order of one part must not.
TEST_F(RecordTest, DeletionsKeepIndexesOfTheSameOrSimilarDefinitionsRight) {
  const int16_t descending = static_cast<int16_t>(3 | kPartDescending);
  struct Case {
    const char* what;
    IndexDefinition a, b;
  } cases[] = {
      {"one definition twice", Def1(3, 2, kColSmallInt), Def1(3, 2, kColSmallInt)},
      {"the same column descending", Def1(3, 2, kColSmallInt), Def1(descending, 2, kColSmallInt)},
      {"the record ids twice", Def1(1, 4, kColAutoInc), Def1(1, 4, kColAutoInc)},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++k;
    FNr t = Open(Create("twins" + std::to_string(k), 3, IdColumns()));
    AddIndex(t, "a" + std::to_string(k), c.a, false);
    AddIndex(t, "b" + std::to_string(k), c.b, false);
    for (int32_t n = 1; n <= 40; ++n)
      Append(t, "r" + std::to_string(n), static_cast<int16_t>(n * 7 % 11), 2);
    TVdbRelation& rel = *DF[t];
    // Scattered deletions, each moving the then last record into its gap.
    for (int32_t n : {3, 17, 1, 25, 8, 30, 2, 11}) {
      rel.CurrentRecord = n;
      ASSERT_EQ(ReadRec(t, n), 0);
      ASSERT_EQ(DelRec(t, true, false, 0), 0);
      ASSERT_EQ(test::VerifyTable(t), "") << "after deleting record " << n;
    }
    EXPECT_EQ(rel.RecordCount, 32);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

// Deletions that follow a find by record id, as a lookup before a delete
// does, in trees of several levels: the second of two indexes with the same
// keys starts from where the first one's path leads, and a change of a key
// starts from where the find left it. The indexes keep exactly the keys of
// the records, in order, committed or not; a roll-back gives the table back.
TEST_F(RecordTest, DeletionsAfterAFindKeepIndexesOfOneDefinitionRight) {
  enum class Run { Alone, Committed, RolledBack };
  struct Case {
    const char* what;
    Run run;
    bool sameColumnTwins;  // two user indexes of one definition besides
  } cases[] = {
      {"each deletion its own post", Run::Alone, false},
      {"in a committed transaction", Run::Committed, true},
      {"in a transaction rolled back", Run::RolledBack, true},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++k;
    FNr t = Open(Create("found" + std::to_string(k), 3, IdColumns()));
    if (c.sameColumnTwins) {
      AddIndex(t, "fa" + std::to_string(k), Def1(3, 2, kColSmallInt), false);
      AddIndex(t, "fb" + std::to_string(k), Def1(3, 2, kColSmallInt), false);
    }
    constexpr int32_t kRecords = 1500;
    for (int32_t n = 1; n <= kRecords; ++n)
      Append(t, "r" + std::to_string(n), static_cast<int16_t>(n * 37 % 101), 2);
    TVdbRelation& rel = *DF[t];
    ASSERT_GE(rel.Indexes[0]->Tree->Header.Height, 2);
    const std::string before = test::DumpTable(t);
    if (c.run != Run::Alone) {
      ASSERT_EQ(StartTransAktion(t), 0);
    }
    uint32_t x = 12345;
    for (int d = 0; d < 700; ++d) {
      x = x * 1103515245u + 12345u;
      const int32_t n = static_cast<int32_t>(x >> 8) % rel.RecordCount + 1;
      // The find of the record's id in the record-id index.
      ASSERT_EQ(ReadRec(t, n), 0);
      Index probe;
      EncodeInt32(probe.Key.data(), AutoLinkNummer(t, n));
      ASSERT_EQ(MoveInIndex(t, 0, TIndexMove::Find, probe).Result, 0);
      ASSERT_EQ(probe.RecNo, n);
      rel.CurrentRecord = n;
      ASSERT_EQ(DelRec(t, true, false, 0), 0) << LastErrorMsg;
      if (d % 100 == 0) {
        ASSERT_EQ(test::VerifyTable(t), "") << "after deletion " << d;
      }
    }
    EXPECT_EQ(rel.RecordCount, kRecords - 700);
    EXPECT_EQ(test::VerifyTable(t), "");
    if (c.run == Run::RolledBack) {
      ASSERT_EQ(StartRollBack(t), 0);
    }
    if (c.run != Run::Alone) {
      ASSERT_EQ(EndTransAktion(t), 0);
    }
    if (c.run == Run::RolledBack) {
      EXPECT_EQ(test::DumpTable(t), before);
    }
    EXPECT_EQ(test::VerifyTable(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

// A deletion leaves the index files with the bytes of its plain steps: the
// keys of the deleted record taken out of every index, the last record
// written into the gap and its keys taken out and put in again under the
// gap's number, each key found by a search from the root. Twin indexes that
// follow each other's paths, changes made where a key lies, keys in inner
// pages, leaves at their minimum fill and equal keys ordered by record
// number all have to end where those steps end.
TEST_F(RecordTest, DeletionsLeaveTheIndexBytesOfTheirPlainSteps) {
  const int16_t descending = static_cast<int16_t>(3 | kPartDescending);
  struct Case {
    const char* what;
    std::vector<IndexDefinition> indexes;  // besides the record-id index
    bool find;         // each deletion follows a find by record id
    bool transaction;  // all deletions in one transaction
    ZugriffsArt mode;  // the access order (by index: the record ids)
  } cases[] = {
      {"record ids twice, found, in a transaction",
       {Def1(1, 4, kColAutoInc)}, true, true, NummerZgr},
      {"record ids twice, each its own post", {Def1(1, 4, kColAutoInc)}, false, false, NummerZgr},
      {"equal numbers twice and descending, found, in a transaction",
       {Def1(3, 2, kColSmallInt), Def1(3, 2, kColSmallInt), Def1(descending, 2, kColSmallInt)},
       true, true, NummerZgr},
      {"record ids and numbers in id order, each its own post",
       {Def1(1, 4, kColAutoInc), Def1(3, 2, kColSmallInt)}, true, false, IndexZgr},
  };
  // Deletes record n of t by the plain steps, outside any transaction.
  auto plainDelete = [](FNr t, int32_t n) {
    TVdbRelation& rel = *DF[t];
    auto keys = [&](int32_t recNo, bool add) {
      for (unsigned i = rel.HasAutoInc ? 0 : 1; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
        IndexDescriptor* d = rel.Indexes[i];
        if (d == nullptr) continue;
        Index k;
        MachIndex(t, static_cast<uint16_t>(i), rel.RecordBuffer, d->Def(), recNo, k);
        d->Step = TTreePosition{};  // a search from the root
        const IndexOutcome o = add ? InsertIntoIndex(t, static_cast<uint8_t>(i), k)
                                   : DeleteFromIndex(t, static_cast<uint8_t>(i), k);
        ASSERT_EQ(o.Result, 0) << "index " << i << (add ? " add" : " remove");
      }
    };
    const int32_t count = rel.RecordCount;
    ASSERT_EQ(ReadRec(t, n), 0);
    keys(n, false);
    if (n < count) {
      ASSERT_EQ(ReadRec(t, count), 0);
      ASSERT_EQ(SchreibDat(t, n), 0);
      keys(count, false);
      keys(n, true);
    }
    --rel.RecordCount;
    ASSERT_EQ(FlushFile(t, true), 0);
  };
  auto indexBytes = [](FNr t) {
    std::vector<std::vector<uint8_t>> out;
    for (unsigned i = 0; i <= DF[t]->LastIndex && i < kMaxIndexes; ++i) {
      if (DF[t]->Indexes[i] == nullptr) continue;
      std::string path;
      uint8_t mode = 0;
      GetIndPath(t, static_cast<uint8_t>(i), path, mode);
      out.push_back(ReadAll(path));
      EXPECT_FALSE(out.back().empty()) << path;
    }
    return out;
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++k;
    FNr tables[2];
    for (int side = 0; side < 2; ++side) {
      const std::string name = (side == 0 ? "fast" : "plain") + std::to_string(k);
      tables[side] = Open(Create(name, 3, IdColumns()));
      int x = 0;
      for (const IndexDefinition& def : c.indexes)
        AddIndex(tables[side], name + "x" + std::to_string(++x), def, false);
      for (int32_t n = 1; n <= 2000; ++n)
        Append(tables[side], "r" + std::to_string(n), static_cast<int16_t>(n * 37 % 29), 2);
    }
    const FNr t = tables[0];
    TVdbRelation& rel = *DF[t];
    ASSERT_GE(rel.Indexes[0]->Tree->Header.Height, 2);
    ASSERT_EQ(indexBytes(t), indexBytes(tables[1])) << "the tables differ from the start";
    rel.AccessMode = c.mode;
    rel.CurrentIndex = 0;
    if (c.transaction) {
      ASSERT_EQ(StartTransAktion(t), 0);
    }
    // The last record, the first, one in the middle, then scattered ones.
    std::vector<int32_t> order = {2000, 1, 1000};
    uint32_t x = 777;
    for (int d = 0; d < 900; ++d) {
      x = x * 1103515245u + 12345u;
      order.push_back(static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(1997 - d)) + 1);
    }
    for (const int32_t n : order) {
      ASSERT_EQ(ReadRec(t, n), 0);
      if (c.find) {
        Index probe;
        EncodeInt32(probe.Key.data(), AutoLinkNummer(t, n));
        ASSERT_EQ(MoveInIndex(t, 0, TIndexMove::Find, probe).Result, 0);
      }
      rel.CurrentRecord = n;
      ASSERT_EQ(DelRec(t, true, false, 0), 0) << LastErrorMsg;
      // In record-number order the position lands on the record that took
      // number n (the one before when n was the last); the buffer holds the
      // stored bytes of the record where it lands.
      if (c.mode == NummerZgr) {
        ASSERT_EQ(rel.CurrentRecord, std::min(n, rel.RecordCount));
        ASSERT_EQ(BackDel, n == 1 || n > rel.RecordCount);
      }
      std::vector<uint8_t> stored(rel.RecordSize);
      Index unused;
      ASSERT_EQ(ReadDirect(t, rel.CurrentRecord, stored.data(), 0, 0, unused), 0);
      ASSERT_EQ(std::memcmp(stored.data(), rel.RecordBuffer, rel.RecordSize), 0)
          << "after deleting record " << n;
      plainDelete(tables[1], n);
    }
    if (c.transaction) {
      ASSERT_EQ(EndTransAktion(t), 0);
    }
    ASSERT_EQ(FlushFile(t, true), 0);
    EXPECT_EQ(test::DumpTable(t), test::DumpTable(tables[1]));
    EXPECT_TRUE(indexBytes(t) == indexBytes(tables[1]));
    EXPECT_EQ(test::VerifyTable(t), "");
    SchliesseDatei(tables[1]);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(RecordTest, AutoIncrementNumbers) {
  const std::string path = Create("a", 3, IdColumns());
  FNr t = Open(path);
  Append(t, "a", 1, 2);
  EXPECT_EQ(AutoNr(t), 1);
  Append(t, "b", 2, 2);
  EXPECT_EQ(AutoNr(t), 2);
  // A record that carries a number above the counter keeps it.
  SetRow(t, "c", 3, 2);
  uint8_t id[kValueBufferSize] = {10};
  CopyTempRec(1, DF[t]->RecordBuffer, id, false, DF[t]->Columns, 3);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 10);
  // A table no other process opens keeps the counter in memory; the header
  // takes it at the next flush (as every post ends with one).
  const uint32_t at = DF[t]->HeaderSize - 4;
  EXPECT_EQ(Le32(ReadAll(path), at), 3);
  ASSERT_EQ(FlushFile(t, false), 0);
  EXPECT_EQ(Le32(ReadAll(path), at), 11);
  // Given back while nobody took a later one.
  DecAutoNum(t);
  ASSERT_EQ(FlushFile(t, false), 0);
  EXPECT_EQ(Le32(ReadAll(path), at), 10);
  SetRow(t, "d", 4, 2);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 10);
  // The closing writes what is still owed.
  SchliesseDatei(t);
  FilesOffen = 0;
  EXPECT_EQ(Le32(ReadAll(path), at), 11);
  t = Open(path);
  // The unique record-id index refuses nothing for new numbers and stays in
  // step over many appends and deletions.
  for (int i = 0; i < 40; ++i) Append(t, "n" + std::to_string(i), static_cast<int16_t>(i), 2);
  for (int32_t n : {5, 17, 1, 30}) {
    DF[t]->CurrentRecord = n;
    ASSERT_EQ(DelRec(t, true, false, 0), 0);
  }
  EXPECT_EQ(test::VerifyTable(t), "");
}

// The post that ends an append writes the count and the record-id counter
// of a table only this process opens; the header bytes between them stay as
// the file holds them, whoever wrote them last (here the test itself, behind
// the engine's back) and whether the two fields go out in one write (the
// file's mapped head supplies the bytes between) or one by one (a stand-in
// for the system calls sees every byte, so no mapped bytes are used).
TEST_F(RecordTest, APostChangesTheCountAndTheCounterOfTheHeaderAlone) {
  for (const bool standIn : {false, true}) {
    SCOPED_TRACE(standIn ? "written one by one" : "written in one");
    test::FaultyFileIo io;
    const std::string path = Create(standIn ? "h2" : "h1", 3, IdColumns());
    FNr t = Open(path);
    if (standIn) io.Attach(DF[t]->DataFile);
    Append(t, "a", 1, 2);
    Append(t, "b", 2, 2);
    const uint32_t headerSize = DF[t]->HeaderSize;
    const uint32_t countPos = DatRecordCountPos(3);
    std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(Le32(bytes, countPos), 2);
    ASSERT_EQ(Le32(bytes, headerSize - 4), 3);
    // Bytes between the two fields change in the file: at both ends of the
    // stretch and in the middle.
    for (const uint32_t at : {countPos + 4, (countPos + headerSize) / 2, headerSize - 5})
      bytes[at] ^= 0x5A;
    WriteAll(path, bytes);
    Append(t, "c", 3, 2);
    if (!standIn) {
      EXPECT_NE(DF[t]->DataFile->Head, nullptr);
    }
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + headerSize);
    PutLe32(expected, countPos, 3);
    PutLe32(expected, headerSize - 4, 4);
    const std::vector<uint8_t> after = ReadAll(path);
    ASSERT_GE(after.size(), headerSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin()));
    if (standIn) io.Attach(DF[t]->DataFile, false);
    // The table is put back as the engine wrote it.
    std::vector<uint8_t> restored = after;
    for (const uint32_t at : {countPos + 4, (countPos + headerSize) / 2, headerSize - 5})
      restored[at] ^= 0x5A;
    WriteAll(path, restored);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(RecordTest, WritersNotifyCursors) {
  static std::vector<std::pair<int, int>> calls;
  calls.clear();
  SetDirtyBrowsers = [](int8_t t, int16_t hint) { calls.emplace_back(t, hint); };
  FNr t = Open(Create("t", 3, TwoColumns()));
  SetRow(t, "a", 1);
  ASSERT_EQ(AppendRec(t, true, 7), 0);
  SetRow(t, "b", 2);
  ASSERT_EQ(AppendRec(t, false, 8), 0);
  DoSetDirtyBrowsersFlag = false;
  SetRow(t, "c", 3);
  ASSERT_EQ(AppendRec(t, true, 9), 0);
  DoSetDirtyBrowsersFlag = true;
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{t, 7}}));
}

// ---------------------------------------------------------------------------
// Memos and blobs with records.

class MemoRecordTest : public RecordTest {
 protected:
  std::vector<TColumnDefinition> Cols() {
    auto cols = TwoColumns();
    cols.push_back(Col("Note: ", kColMemo, 3, 10));
    cols.push_back(Col("Pic: ", kColBlob, 3, 10));
    return cols;
  }
  void AppendWith(FNr t, const std::string& name, const std::string& memo,
                  const std::string& blob) {
    SetRow(t, name, 0);
    ASSERT_EQ(SetMemoStr(t, 3, DF[t]->RecordBuffer, memo), 0);
    ASSERT_EQ(SetBlobData(t, 4, DF[t]->RecordBuffer, blob.data(), static_cast<int32_t>(blob.size())),
              0);
    ASSERT_EQ(AppendRec(t, true, 0), 0);
  }
  // The block the next memo allocation takes.
  int32_t MemoNext(FNr t) {
    int32_t next = 0, used = 0;
    UpdateMemoFile(t, next, used);
    return next;
  }
  std::string Memo(FNr t, int32_t n) {
    EXPECT_EQ(ReadRec(t, n), 0);
    std::string s;
    GetMemoStr(t, 3, s, -1, false);
    return s;
  }
  std::string Blob(FNr t, int32_t n) {
    EXPECT_EQ(ReadRec(t, n), 0);
    std::string s;
    GetBlobData(t, 4, s);
    return s;
  }
};

TEST_F(MemoRecordTest, MemosAndBlobsTravelWithTheirRecords) {
  const std::string path = Create("m", 3, Cols());
  FNr t = Open(path);
  const std::string big(3000, 'x');
  AppendWith(t, "a", "first memo", "\x01\x02\x03");
  AppendWith(t, "b", "second memo", big);
  AppendWith(t, "c", "third", "blob c");
  SchliesseDatei(t);
  t = Open(path);
  EXPECT_EQ(Memo(t, 2), "second memo");
  EXPECT_EQ(Blob(t, 2), big);
  const int32_t next = MemoNext(t);
  // Deleting record 1 frees its chains and moves record 3 with its links.
  DF[t]->CurrentRecord = 1;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  EXPECT_EQ(MemoNext(t), 1);
  EXPECT_NE(next, 1);
  EXPECT_EQ(Memo(t, 1), "third");
  EXPECT_EQ(Blob(t, 1), "blob c");
  EXPECT_EQ(Memo(t, 2), "second memo");
  // Freed blocks are reused: a new memo does not grow the file past what
  // the three memos took.
  const size_t memoSize = ReadAll(dir_.File("m.mmo")).size();
  AppendWith(t, "d", "first memo", "\x01\x02\x03");
  EXPECT_EQ(ReadAll(dir_.File("m.mmo")).size(), memoSize);
  EXPECT_EQ(Memo(t, 3), "first memo");
}

TEST_F(MemoRecordTest, BlobLinksAreWalkedForTheBlobLayer) {
  FNr t = Open(Create("w", 3, Cols()));
  AppendWith(t, "a", "m", std::string(700, 'a'));
  AppendWith(t, "b", "m", "");
  AppendWith(t, "c", "m", "ccc");
  std::vector<int32_t> links;
  ASSERT_TRUE(ForEachBlobLink(t, [](void* ctx, int32_t link) {
    static_cast<std::vector<int32_t>*>(ctx)->push_back(link);
  }, &links));
  ASSERT_EQ(links.size(), 3u);
  EXPECT_NE(links[0], 0);
  EXPECT_EQ(links[1], 0);
  EXPECT_NE(links[2], 0);
  // The blob file can now be copied with another block size.
  ConvertBlob(t, 1024);
  EXPECT_EQ(BlobError, 0);
  EXPECT_TRUE(FileExists(dir_.File(kNewBlobFileName)));
}

TEST_F(MemoRecordTest, DeletionUnderAJournalKeepsTheChainsForRollBack) {
  const std::string path = Create("j", 3, Cols());
  FNr t = Open(path);
  AppendWith(t, "a", "kept memo", "kept blob");
  AppendWith(t, "b", "other", "other blob");
  const int32_t next = MemoNext(t);
  ASSERT_EQ(StartTransAktion(t), 0);
  DF[t]->CurrentRecord = 1;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  EXPECT_EQ(MemoNext(t), next);  // freed only at commit
  ASSERT_EQ(StartRollBack(t), 0);
  EndTransAktion(t);
  ClrCache(t);
  EXPECT_EQ(DF[t]->RecordCount, 2);
  EXPECT_EQ(Memo(t, 1), "kept memo");
  EXPECT_EQ(Blob(t, 1), "kept blob");
  EXPECT_EQ(Memo(t, 2), "other");
}

// A memo replaced inside a transaction keeps its old chain until the commit
// frees it; a roll-back leaves the record pointing at a readable old memo.
TEST_F(MemoRecordTest, ReplacedChainsAreFreedAtCommitAndSurviveRollBack) {
  FNr t = Open(Create("k", 3, Cols()));
  AppendWith(t, "a", "old memo", "old blob");
  const int32_t before = MemoNext(t);
  auto replaceMemo = [&](const std::string& text) {
    ASSERT_EQ(ReadRec(t, 1), 0);
    DF[t]->CurrentRecord = 1;
    std::vector<uint8_t> old(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
    ASSERT_EQ(SetMemoStr(t, 3, DF[t]->RecordBuffer, text), 0);
    bool keysChanged = false;
    ASSERT_EQ(ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0), 0) << LastErrorMsg;
  };

  ASSERT_EQ(StartTransAktion(t), 0);
  replaceMemo("new memo");
  const int32_t during = MemoNext(t);
  EXPECT_NE(during, before);  // the old chain is not back on the free list
  ASSERT_EQ(EndTransAktion(t), 0);
  EXPECT_EQ(Memo(t, 1), "new memo");
  EXPECT_NE(MemoNext(t), during);  // the commit freed the old chain

  ASSERT_EQ(StartTransAktion(t), 0);
  replaceMemo("newer memo");
  ASSERT_EQ(StartRollBack(t), 0);
  EndTransAktion(t);
  ClrCache(t);
  EXPECT_EQ(Memo(t, 1), "new memo");
}

// ---------------------------------------------------------------------------
// Shared tables: the movement log and taking in changes.

class SharedRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    InitNet(NewStationNumber(), "tester", "AUTO", "", dir_.Path() + "/priv");
  }
  FNr OpenShared(const std::string& path) { return Open(path, "", 0, 0x0F); }
  std::vector<ChangeFileEntry> Log(const std::string& name) {
    std::vector<uint8_t> b = ReadAll(dir_.File(name));
    std::vector<ChangeFileEntry> out;
    for (size_t p = 0; p + 8 <= b.size(); p += 8) out.push_back(DecodeChangeFileEntry(&b[p]));
    return out;
  }
};

// On a shared table the header is the counter: each number given or given
// back is there at once, and one that another taker moved on is not given
// back.
TEST_F(SharedRecordTest, AutoIncrementNumbersFollowTheHeader) {
  const std::string path = Create("a", 3, IdColumns());
  FNr t = OpenShared(path);
  ASSERT_TRUE(DF[t]->Shared);
  Append(t, "a", 1, 2);
  Append(t, "b", 2, 2);
  EXPECT_EQ(AutoNr(t), 2);
  const uint32_t at = DF[t]->HeaderSize - 4;
  SetRow(t, "c", 3, 2);
  uint8_t id[kValueBufferSize] = {10};
  CopyTempRec(1, DF[t]->RecordBuffer, id, false, DF[t]->Columns, 3);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 10);
  EXPECT_EQ(Le32(ReadAll(path), at), 11);
  DecAutoNum(t);
  EXPECT_EQ(Le32(ReadAll(path), at), 10);
  SetRow(t, "d", 4, 2);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 10);
  // Another taker moved the header counter on: nothing is given back.
  std::vector<uint8_t> bytes = ReadAll(path);
  PutLe32(bytes, at, 12);
  WriteAll(path, bytes);
  DecAutoNum(t);
  EXPECT_EQ(Le32(ReadAll(path), at), 12);
  // The next number follows the header, not this process's memory.
  SetRow(t, "e", 5, 2);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 12);
}

TEST_F(SharedRecordTest, DeletionsWriteTheMovementLog) {
  const std::string path = Create("s", 3, TwoColumns());
  FNr t = OpenShared(path);
  ASSERT_TRUE(DF[t]->Shared);
  for (int i = 1; i <= 5; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  DF[t]->CurrentRecord = 3;
  ASSERT_EQ(DelRec(t, true, true, 0), 0);
  DF[t]->CurrentRecord = 4;
  ASSERT_EQ(DelRec(t, true, true, 0), 0);
  EXPECT_EQ(Log("s.mov"), (std::vector<ChangeFileEntry>{{3, 5}, {4, 4}}));
  EXPECT_EQ(DF[t]->MoveLogPos, 16);
}

TEST_F(SharedRecordTest, FileUpdateReplaysOtherProcessesDeletions) {
  static std::vector<ChangeFileEntry> told;
  told.clear();
  ReplaceMarks = [](int8_t, int32_t d, int32_t m) { told.push_back({d, m}); };
  const std::string path = Create("s", 3, TwoColumns());
  FNr t = OpenShared(path);
  for (int i = 1; i <= 10; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  TVdbRelation& rel = *DF[t];
  const int32_t start = rel.MoveLogPos;
  rel.CurrentRecord = 5;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  // Own entries are never applied.
  rel.CurrentRecord = 9;
  FileUpdate(t, rel.LastChange + 1, rel.RecordCount, rel.LastIndex);
  EXPECT_EQ(rel.CurrentRecord, 9);
  EXPECT_TRUE(told.empty());

  struct Case {
    const char* what;
    int32_t current;
    std::vector<int32_t> marks;
    int32_t expectCurrent;
    std::vector<int32_t> expectMarks;
  } cases[] = {
      {"current was the moved record", 10, {10, 5}, 5, {5}},
      {"current was the deleted record", 5, {}, 6, {}},
      {"current elsewhere", 2, {2}, 2, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    // As if another station had written (5, 10): replay from before it.
    rel.MoveLogPos = start;
    rel.CurrentRecord = c.current;
    killmark(t);
    for (int32_t m : c.marks) markiere(t, m);
    FileUpdate(t, rel.LastChange + 1, 9, rel.LastIndex);
    EXPECT_EQ(rel.CurrentRecord, c.expectCurrent);
    EXPECT_EQ(AnzMarkiert(t), static_cast<int32_t>(c.expectMarks.size()));
    for (int32_t m : c.expectMarks) EXPECT_TRUE(IsMark(t, m));
    EXPECT_EQ(told, (std::vector<ChangeFileEntry>{{5, 10}}));
    EXPECT_EQ(rel.MoveLogPos, start + 8);
  }
}

// ---------------------------------------------------------------------------
// Two processes on one table: tests/helpers/vdb_table_helper, driven over two
// pipes.

class TableProcess : public test::ChildProcess {
 public:
  // End of input makes the helper close its table and exit.
  TableProcess()
      : ChildProcess(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                     std::chrono::seconds(60), OnClose::Wait) {}
};

class TwoProcessTest : public SharedRecordTest {
 protected:
  void SetUp() override {
    SharedRecordTest::SetUp();
    SetTimeScale(0.01);  // lock back-offs of a few milliseconds
  }
  void TearDown() override {
    SetTimeScale(1.0);
    SharedRecordTest::TearDown();
  }
  // A shared table with a record id, a unique index on the name and an
  // index on the number.
  FNr SharedTable(const std::string& path) {
    FNr t = OpenShared(path);
    AddIndex(t, "byname", Def1(2, 21, kColString), true);
    AddIndex(t, "bynum", Def1(3, 2, kColSmallInt), false);
    return t;
  }
  void Start(TableProcess& p, const std::string& path) {
    ASSERT_EQ(p.Ask("init 77 0.01 " + dir_.Path() + "/priv2"), "ok");
    ASSERT_EQ(p.Ask("open " + path), "ok 0");
  }
  std::string Verified(FNr t) {
    WaitRead(t);
    std::string problem = test::VerifyTable(t);
    EndRead(t);
    return problem;
  }
};

TEST_F(TwoProcessTest, ConcurrentChangesLeaveBothProcessesWithTheSameTable) {
  const std::string path = Create("shared", 3, IdColumns());
  FNr t = SharedTable(path);
  std::mt19937 rng(11);
  int names = 0;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(test::RandomChange(t, rng, "p", names), 0);

  TableProcess helper;
  Start(helper, path);
  helper.Send("run 10000 7");  // 10,000 mixed changes over there
  // While the helper changes the table, this process reads records and makes
  // its own changes.
  int reads = 0, changes = 0;
  while (!helper.Ready()) {
    if (rng() % 3 == 0) {
      ASSERT_EQ(test::RandomChange(t, rng, "p", names), 0) << LastErrorMsg;
      ++changes;
    } else {
      WaitRead(t);
      const int32_t count = DF[t]->RecordCount;
      if (count > 0) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
        ASSERT_EQ(ReadRec(t, n), 0);
        EXPECT_NE(NameOf(t, 2), "");
        ++reads;
      }
      EndRead(t);
    }
  }
  EXPECT_EQ(helper.Recv(), "ok 0");
  for (int i = 0; i < 50; ++i) ASSERT_EQ(test::RandomChange(t, rng, "p", names), 0);
  EXPECT_GT(changes + reads, 0);
  EXPECT_EQ(Verified(t), "");
  EXPECT_EQ(helper.Ask("verify"), "ok");
  const std::string mine = test::DumpTable(t);
  EXPECT_EQ(helper.Ask("dump"), "ok " + mine);
  // Record ids stay unique over both processes.
  std::vector<std::string> ids;
  for (size_t p = mine.find('|') + 1; p < mine.size();) {
    const size_t end = mine.find(';', p);
    ids.push_back(mine.substr(p, mine.find(',', p) - p));
    p = end + 1;
  }
  EXPECT_EQ(static_cast<int32_t>(ids.size()), DF[t]->RecordCount);
  EXPECT_GT(ids.size(), 10u);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(helper.Ask("close"), "ok");
}

// Another process's change moves the change counter, which empties this
// process's record cache (blocks read ahead included) and its cached index
// pages: neither is ever served stale.
TEST_F(TwoProcessTest, ChangesElsewhereAreNeverServedFromTheCaches) {
  const std::string path = Create("cached", 3, IdColumns());
  FNr t = OpenShared(path);
  const uint8_t byName = AddIndex(t, "byname", Def1(2, 21, kColString), true);
  TVdbRelation& rel = *DF[t];
  for (int i = 1; i <= 300; ++i) {
    WaitWrite(t);
    test::FillRow(t, "n" + std::to_string(1000 + i), static_cast<int16_t>(i % 50));
    SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0);
    EndWrite(t);
  }
  // A sequential pass fills the record cache, a walk over the index its pages.
  auto names = [&] {
    std::vector<std::string> out;
    WaitRead(t);
    for (int32_t n = 1; n <= rel.RecordCount; ++n) {
      EXPECT_EQ(ReadRec(t, n), 0);
      out.push_back(NameOf(t, 2));
    }
    EndRead(t);
    return out;
  };
  const std::vector<std::string> before = names();
  ASSERT_EQ(before[149], "n1150");
  ASSERT_EQ(InIndexOrder(t, byName).size(), 300u);

  TableProcess helper;
  Start(helper, path);
  ASSERT_EQ(helper.Ask("rename 150 m0000"), "ok 0");

  std::vector<std::string> expected = before;
  expected[149] = "m0000";
  EXPECT_EQ(names(), expected);
  WaitRead(t);
  const std::vector<std::string> ordered = InIndexOrder(t, byName);
  EndRead(t);
  ASSERT_EQ(ordered.size(), 300u);
  EXPECT_EQ(ordered.front(), "m0000");
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), "n1150"), 0);
  EXPECT_EQ(Verified(t), "");
  EXPECT_EQ(helper.Ask("close"), "ok");
}

TEST_F(TwoProcessTest, DeletingATableOpenElsewhereIsRefused) {
  struct Case {
    const char* what;
    const char* helperShared;  // the helper's shared locations
    const char* helperMode;    // its open mode
    bool meShared;             // this process counts every location as shared
  } cases[] = {
      {"other opened it shared, I share", "AUTO", "f", true},
      {"other opened it shared, I do not share", "AUTO", "f", false},
      {"other holds it exclusively, I share", "-", "10f", true},
      {"other holds it exclusively, I do not share", "-", "10f", false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Create("busy" + std::to_string(++k), 3, IdColumns());
    if (c.meShared) InitNet(NewStationNumber(), "tester", "AUTO", "", dir_.Path() + "/priv");
    else StartNetWare();
    TableProcess helper;
    ASSERT_EQ(helper.Ask("init 77 0.01 " + dir_.Path() + "/priv2 " + c.helperShared), "ok");
    ASSERT_EQ(helper.Ask("open " + path + " " + c.helperMode), "ok 0");
    LastErrorCode = 0;
    int16_t err = 0;
    EXPECT_FALSE(LoescheDatei(path, "", 0, rfmAll, {}, err));
    EXPECT_EQ(LastErrorCode, -103);
    EXPECT_EQ(FilesOffen, 0);
    EXPECT_EQ(HeaderOnlyOpenDepth(), 0);
    for (const std::string ext : {".dat", ".inr", ".id"})
      EXPECT_TRUE(FileExists(dir_.File("busy" + std::to_string(k) + ext))) << ext;
    EXPECT_EQ(helper.Ask("close"), "ok");
    // Once the other process has closed it, the deletion goes through.
    EXPECT_TRUE(LoescheDatei(path, "", 0, rfmAll, {}, err));
    EXPECT_FALSE(FileExists(path));
  }
}

TEST_F(TwoProcessTest, RecordsEditedElsewhereAreNotChanged) {
  const std::string path = Create("edit", 3, IdColumns());
  FNr t = SharedTable(path);
  std::mt19937 rng(3);
  int names = 0;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(test::RandomChange(t, rng, "p", names), 0);
  const std::string before = test::DumpTable(t);
  TableProcess helper;
  Start(helper, path);
  ASSERT_EQ(helper.Ask("edit 2"), "ok 0");
  TVdbRelation& rel = *DF[t];
  // Replacing record 2 with the edit check is refused.
  rel.CurrentRecord = 2;
  ASSERT_EQ(ReadRec(t, 2), 0);
  std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  test::FillRow(t, "changed", 1);
  std::memcpy(rel.RecordBuffer, old.data(), 4);  // keep the record id
  bool kc = false;
  LastErrorCode = 0;
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, true, 0), 105);
  EXPECT_EQ(LastErrorCode, -105);
  // So is deleting it.
  rel.CurrentRecord = 2;
  LastErrorCode = 0;
  EXPECT_EQ(DelRec(t, true, false, 0), 3);
  EXPECT_EQ(LastErrorCode, -105);
  EXPECT_EQ(test::DumpTable(t), before);
  // Deleting record 1 moves the last record, and the other station's edit
  // lock follows a record that moves.
  ASSERT_EQ(helper.Ask("endedit"), "ok");
  const int32_t last = rel.RecordCount;
  ASSERT_EQ(helper.Ask("edit " + std::to_string(last)), "ok 0");
  rel.CurrentRecord = 1;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  rel.CurrentRecord = 1;
  ASSERT_EQ(ReadRec(t, 1), 0);
  old.assign(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  test::FillRow(t, "moved", 1);
  std::memcpy(rel.RecordBuffer, old.data(), 4);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, true, 0), 105);
  EXPECT_EQ(Verified(t), "");
}

TEST_F(TwoProcessTest, TemporaryIndexesStayWhileAnotherStationWrites) {
  const std::string path = Create("tmp", 3, IdColumns());
  FNr t = SharedTable(path);
  std::mt19937 rng(1);
  int names = 0;
  ASSERT_EQ(test::RandomChange(t, rng, "p", names), 0);
  const uint16_t lastUser = DF[t]->LastIndex;
  SchliesseDatei(t);
  FilesOffen = 0;
  for (bool otherWrites : {true, false}) {
    SCOPED_TRACE(otherWrites ? "other station holds the write lock" : "nobody writes");
    t = OpenShared(path);
    TVdbRelation& rel = *DF[t];
    uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
    int16_t err = 0;
    NewInd(rel, n, "tmp", ".$$1", err);
    ASSERT_EQ(err, 0);
    std::memcpy(rel.Indexes[n]->Def(), Def1(3, 2, kColSmallInt).data(), kIndexDefinitionSize);
    rel.LastIndex = n;
    ErzeugeIndexFile(t, n, false, ProgressDefault, 0, 0);
    ASSERT_EQ(TreeError, 0);
    WriteIndNames(t);
    ASSERT_TRUE(FileExists(dir_.File("tmp.$$1")));
    TableProcess helper;
    Start(helper, path);
    if (otherWrites) {
      ASSERT_EQ(helper.Ask("wlock"), "ok");
    }
    SchliesseDatei(t);
    FilesOffen = 0;
    EXPECT_EQ(FileExists(dir_.File("tmp.$$1")), otherWrites);
    if (otherWrites) {
      ASSERT_EQ(helper.Ask("endwrite"), "ok");
      // The other station's close, which can write, removes it.
      ASSERT_EQ(helper.Ask("close"), "ok");
      EXPECT_FALSE(FileExists(dir_.File("tmp.$$1")));
    }
    t = OpenShared(path);
    EXPECT_EQ(DF[t]->LastIndex, lastUser);
    EXPECT_EQ(Verified(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(TwoProcessTest, KilledBulkChangeIsRolledBackAtTheNextOpen) {
  const std::string path = Create("bulk", 3, IdColumns());
  FNr t = SharedTable(path);
  std::mt19937 rng(5);
  int names = 0;
  for (int i = 0; i < 30; ++i) ASSERT_EQ(test::RandomChange(t, rng, "p", names), 0);
  const std::string before = test::DumpTable(t);
  SchliesseDatei(t);
  FilesOffen = 0;
  const std::vector<uint8_t> bytesBefore = ReadAll(path);
  {
    TableProcess helper;
    Start(helper, path);
    ASSERT_EQ(helper.Ask("crash-in-transaction 60 9"), "ok 0");
    helper.Kill();
  }
  EXPECT_TRUE(FileExists(dir_.File("bulk.tra")));
  EXPECT_NE(ReadAll(path), bytesBefore);  // the dead transaction changed the file
  t = OpenShared(path);
  ASSERT_NE(DF[t], nullptr);
  EXPECT_FALSE(FileExists(dir_.File("bulk.tra")));
  EXPECT_EQ(test::DumpTable(t), before);
  EXPECT_EQ(Verified(t), "");
  // The table works on: a change after the roll-back keeps it consistent.
  ASSERT_EQ(test::RandomChange(t, rng, "q", names), 0);
  EXPECT_EQ(Verified(t), "");
}

}  // namespace
}  // namespace vdb
