/*
 * Tests the state stacks and the rules for which table state each one saves and gives back.
 * PushFileState/PopFileState, PushFiles/PopFiles, SaveAccess/RestoreAccess and the KeptTables
 * scope guard are each covered. Snap records every table field a stack might restore, and Disturb
 * changes all of them. A test pushes, disturbs, resets FileNo and RelRec, pops, and then compares
 * snapshots to see exactly what came back. Further tests cover SetPrimFile, resolving and undoing
 * links with CheckFiles/UncheckFiles, and the error codes CheckMemos returns for each kind of
 * memo-file damage.
 */
#include "engine/storage/Vdb01State.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "tests/engine/storage/LinkFixture.h"

namespace vdb {
namespace {

using test::LinkCol;

class StateTest : public test::LinkTablesTest {
 protected:
  // What the state stacks may touch of one table.
  struct Snap {
    // Every table field a state stack may touch; the link key matters only to SaveAccess.
    int32_t current;
    ZugriffsArt mode;
    uint8_t index;
    uint8_t linkSearch;
    uint8_t parent;
    std::array<uint8_t, 50> linkKey;
    std::vector<uint8_t> key;
    std::vector<uint8_t> buffer;
    // What PushFile saves (the link key is not part of it).
    bool operator==(const Snap& o) const {
      // Equality leaves out linkKey, so "==" means "as PushFile restores it". The SaveAccess test
      // compares linkKey on its own.
      return current == o.current && mode == o.mode && index == o.index &&
             linkSearch == o.linkSearch && parent == o.parent && key == o.key &&
             buffer == o.buffer;
    }
  };
  Snap Take(FNr t) {
    // The current key is taken as its serialized bytes, so the whole key record is compared, not
    // just its record number.
    TVdbRelation& r = *DF[t];
    Snap s{r.CurrentRecord, r.AccessMode, r.CurrentIndex, r.LinkSearchIndex, r.LinkParent,
           r.LinkKey, {}, {}};
    uint8_t k[kKeyRecordSize];
    KeyToBytes(r.CurrentKey, k);
    s.key.assign(k, k + kKeyRecordSize);
    s.buffer.assign(r.RecordBuffer, r.RecordBuffer + r.RecordSize);
    return s;
  }
  // Moves a table somewhere else in every respect the stacks know.
  void Disturb(FNr t, int32_t recNo) {
    TVdbRelation& r = *DF[t];
    // ReadRec loads another record into the buffer. Every other field is then moved as well: the
    // access mode flips between mark and number access, the uint8_t fields shift with wraparound,
    // and one key byte and one buffer byte are flipped. A Snap taken before can therefore never
    // equal one taken after.
    r.CurrentRecord = recNo;
    ASSERT_EQ(ReadRec(t, recNo), 0);
    r.AccessMode = r.AccessMode == MarkZgr ? NummerZgr : MarkZgr;
    r.CurrentIndex = static_cast<uint8_t>(r.CurrentIndex + 1);
    r.LinkSearchIndex = static_cast<uint8_t>(r.LinkSearchIndex + 3);
    r.LinkParent = static_cast<uint8_t>(r.LinkParent + 7);
    r.LinkKey[7] ^= 0x5A;
    r.CurrentKey.RecNo += 11;
    r.CurrentKey.Key[2] ^= 0xFF;
    r.RecordBuffer[r.RecordSize - 1] ^= 0x33;
  }
  // A multi-table read over cust, town and land.
  void ActiveRead() {
    // Fresh RelRec for a read over cust and town with land as a third position. Its bytes are
    // compared whole after each pop.
    RelRec = TRelRec{};
    RelRec.Active = true;
    RelRec.Count = 2;
    RelRec.Positions[0] = {true, cust};
    RelRec.Positions[1] = {true, town};
    RelRec.Positions[2] = {false, land};
  }
  std::vector<uint8_t> RelRecBytes() {
    // A raw byte copy, so any change anywhere in RelRec makes the comparison fail.
    std::vector<uint8_t> b(sizeof(TRelRec));
    std::memcpy(b.data(), &RelRec, sizeof(TRelRec));
    return b;
  }
};

// ---------------------------------------------------------------------------
// State stacks.

TEST_F(StateTest, FileStateRestoresPrimaryAndReadTablesOnly) {
  BuildAll();
  Goto(cust, 2);
  Goto(town, 3);
  Goto(land, 2);
  Goto(tag, 1);
  FileNo = cust;
  ActiveRead();
  const auto relRec = RelRecBytes();
  const Snap c = Take(cust), t = Take(town), l = Take(land);
  const size_t depth = StackDepth();

  PushFileState();
  Disturb(cust, 1);
  Disturb(town, 1);
  Disturb(land, 1);
  Disturb(tag, 2);
  // Tag is outside the saved group, so its disturbed state is the expected result after the pop.
  const Snap tagChanged = Take(tag);
  FileNo = tag;
  // FileNo and RelRec are changed before the pop to prove that PopFileState restores both.
  ClrRelRec();
  PopFileState();

  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(FileNo, cust);
  EXPECT_EQ(RelRecBytes(), relRec);
  EXPECT_TRUE(Take(cust) == c);
  EXPECT_TRUE(Take(town) == t);
  EXPECT_TRUE(Take(land) == l);
  // Not part of the group: stays as it was left.
  EXPECT_TRUE(Take(tag) == tagChanged);
}

// With no multi-table read active, only the primary table is saved, and Town keeps its disturbed
// state.
TEST_F(StateTest, FileStateWithoutActiveReadSavesPrimaryOnly) {
  BuildAll();
  Goto(cust, 3);
  Goto(town, 2);
  FileNo = cust;
  const Snap c = Take(cust);
  PushFileState();
  Disturb(cust, 1);
  Disturb(town, 1);
  const Snap townChanged = Take(town);
  PopFileState();
  EXPECT_TRUE(Take(cust) == c);
  EXPECT_TRUE(Take(town) == townChanged);
}

TEST_F(StateTest, PushFilesRestoresExactlyTheSet) {
  BuildAll();
  for (FNr t : {cust, town, land, tag}) Goto(t, 1);
  ActiveRead();
  const auto relRec = RelRecBytes();
  const Snap t0 = Take(town), g0 = Take(tag);
  TableSet set = 0;
  Include(set, static_cast<int8_t>(town));
  Include(set, static_cast<int8_t>(tag));
  const size_t depth = StackDepth();

  // Only Town and Tag are in the set. Cust and Land keep their disturbed state after the pop, but
  // RelRec comes back in full.
  PushFiles(set);
  for (FNr t : {cust, town, land, tag}) Disturb(t, 2);
  const Snap c1 = Take(cust), l1 = Take(land);
  ClrRelRec();
  PopFiles(set);

  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(RelRecBytes(), relRec);
  EXPECT_TRUE(Take(town) == t0);
  EXPECT_TRUE(Take(tag) == g0);
  EXPECT_TRUE(Take(cust) == c1);
  EXPECT_TRUE(Take(land) == l1);
}

TEST_F(StateTest, PushFilesOfEmptySetSavesOnlyRelRec) {
  BuildAll();
  Goto(cust, 1);
  ActiveRead();
  const auto relRec = RelRecBytes();
  const size_t depth = StackDepth();
  // Even an empty set pushes one entry, the saved RelRec, so PopFiles(0) is still needed to
  // balance the stack.
  PushFiles(0);
  EXPECT_EQ(StackDepth(), depth + 1);
  EXPECT_EQ(StackGetTopSize(), 128);
  Disturb(cust, 2);
  const Snap c1 = Take(cust);
  ClrRelRec();
  PopFiles(0);
  EXPECT_EQ(RelRecBytes(), relRec);
  EXPECT_TRUE(Take(cust) == c1);
}

TEST_F(StateTest, SaveAccessRestoresEveryOtherTableButNotBuffers) {
  BuildAll();
  for (FNr t : {cust, town, land, tag, rel}) Goto(t, 2);
  FileNo = town;
  ActiveRead();
  const auto relRec = RelRecBytes();
  std::vector<Snap> before;
  for (FNr t = 1; t <= 5; ++t) before.push_back(Take(t));
  const size_t depth = StackDepth();

  // SaveAccess(land) saves every table except Land, plus FileNo and RelRec.
  SaveAccess(land);
  for (FNr t = 1; t <= 5; ++t) Disturb(t, 1);
  std::vector<Snap> changed;
  for (FNr t = 1; t <= 5; ++t) changed.push_back(Take(t));
  FileNo = tag;
  ClrRelRec();
  RestoreAccess(land);

  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(FileNo, town);
  EXPECT_EQ(RelRecBytes(), relRec);
  for (FNr t = 1; t <= 5; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    const Snap now = Take(t);
    if (t == land) {
      EXPECT_TRUE(now == changed[t - 1]);
      continue;
    }
    const Snap& b = before[t - 1];
    EXPECT_EQ(now.current, b.current);
    EXPECT_EQ(now.key, b.key);
    EXPECT_EQ(now.linkSearch, b.linkSearch);
    EXPECT_EQ(now.linkKey, b.linkKey);
    EXPECT_EQ(now.parent, b.parent);
    // Access path and record buffer are not part of the access state.
    EXPECT_EQ(now.mode, changed[t - 1].mode);
    EXPECT_EQ(now.buffer, changed[t - 1].buffer);
  }
}

TEST_F(StateTest, NestedSavesUnwindInOrder) {
  BuildAll();
  Goto(cust, 1);
  Goto(town, 1);
  FileNo = cust;
  const Snap c0 = Take(cust), t0 = Take(town);
  TableSet set = 0;
  Include(set, static_cast<int8_t>(town));
  PushFileState();
  Disturb(cust, 2);
  const Snap c1 = Take(cust);
  // The saves are popped in reverse order: PopFiles undoes only Town's change, and PopFileState
  // then brings Cust back past both.
  PushFiles(set);
  Disturb(town, 3);
  PopFiles(set);
  EXPECT_TRUE(Take(town) == t0);
  EXPECT_TRUE(Take(cust) == c1);
  PopFileState();
  EXPECT_TRUE(Take(cust) == c0);
}

// A keeping (KeptTables) gives back the state and key range it kept,
// whatever the code in between did to them (a bound changed, dropped or
// added), in a room of its own, in a lent room that earlier keepings used,
// and nested inside a keeping that the lent room serves.
TEST_F(StateTest, KeptTablesGiveBackWhatTheyKeptInEveryRoom) {
  BuildAll();
  enum class Range { kNone, kChanged, kDropped, kAdded };
  enum class Way { kOwnRoom, kLentRoom, kNested };
  // A missing bound is read as an empty vector, so a dropped bound and one that never existed
  // compare equal.
  auto bound = [](const std::unique_ptr<Index>& b) {
    return b ? std::vector<uint8_t>(b->Key.begin(), b->Key.end()) : std::vector<uint8_t>{};
  };
  auto makeBound = [](uint8_t first) {
    auto b = std::make_unique<Index>();
    b->RecNo = first;
    b->Key[0] = first;
    return b;
  };
  TableSet tables = 0;
  Include(tables, static_cast<int8_t>(cust));
  Include(tables, static_cast<int8_t>(town));
  // One lent room serves every iteration. Serving() must be false after each keeping ends, or the
  // next iteration would find the room still in use.
  KeptTables::Room lent;
  for (const Way way : {Way::kOwnRoom, Way::kLentRoom, Way::kNested}) {
    for (const Range range : {Range::kNone, Range::kChanged, Range::kDropped, Range::kAdded}) {
      SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)) + ", range " +
                   std::to_string(static_cast<int>(range)));
      Goto(cust, 2);
      Goto(town, 3);
      TVdbRelation& r = *DF[cust];
      r.RangeLow.reset();
      r.RangeHigh.reset();
      // kChanged and kDropped start with both bounds set; kNone and kAdded start with none, so the
      // added bound must vanish again.
      if (range == Range::kChanged || range == Range::kDropped) {
        r.RangeLow = makeBound(1);
        r.RangeHigh = makeBound(9);
      }
      const Snap c = Take(cust), t = Take(town);
      const std::vector<uint8_t> low = bound(r.RangeLow), high = bound(r.RangeHigh);
      auto inBetween = [&] {
        Disturb(cust, 1);
        Disturb(town, 1);
        if (range == Range::kChanged) {
          r.RangeLow->Key[0] = 4;
          r.RangeHigh.reset();
        } else if (range == Range::kDropped) {
          r.RangeLow.reset();
          r.RangeHigh.reset();
        } else if (range == Range::kAdded) {
          r.RangeLow = makeBound(2);
        }
      };
      auto given = [&] {
        EXPECT_TRUE(Take(cust) == c);
        EXPECT_TRUE(Take(town) == t);
        EXPECT_EQ(bound(r.RangeLow), low);
        EXPECT_EQ(bound(r.RangeHigh), high);
      };
      if (way == Way::kOwnRoom) {
        KeptTables kept(tables);
        inBetween();
      } else if (way == Way::kLentRoom) {
        KeptTables kept(tables, &lent);
        EXPECT_TRUE(lent.Serving());
        inBetween();
      } else {
        // Outer and inner share the lent room. The inner keeping gives back first, then Town is
        // moved again, and the outer keeping must restore it once more when it ends.
        KeptTables outer(tables, &lent);
        {
          KeptTables inner(tables, &lent);
          inBetween();
        }
        given();
        Disturb(town, 2);
      }
      given();
      EXPECT_FALSE(lent.Serving());
    }
  }
}

TEST_F(StateTest, SetPrimFileIgnoresZero) {
  FileNo = 4;
  // Table 0 is ignored and leaves the primary table unchanged.
  SetPrimFile(0);
  EXPECT_EQ(FileNo, 4);
  SetPrimFile(2);
  EXPECT_EQ(FileNo, 2);
}

// ---------------------------------------------------------------------------
// Link resolution.

TEST_F(StateTest, CheckFilesResolvesLinkAndRelationColumns) {
  BuildAll();
  struct Case {
    FNr table;
    uint16_t col;
    uint8_t linkTable, related, linkIndex;
    uint16_t size;
  } cases[] = {
      {cust, kCity, town, 0, 2, 3},   // link: index .in1 is index 2
      {cust, kReferrer, cust, 0, 3, 3},  // "@": the table itself
      {cust, kTags, rel, tag, 1, 1},  // relation: resolved mark Size 1
      {town, kCountry, land, 0, 2, 3},
      {rel, 1, cust, 0, 1, 3},        // relation table's own link columns
      {rel, 2, tag, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("table " + std::to_string(c.table) + " column " + std::to_string(c.col));
    const TColumnDefinition& cd = DF[c.table]->Columns[c.col - 1];
    EXPECT_EQ(cd.LinkTable, c.linkTable);
    EXPECT_EQ(cd.RelatedTable, c.related);
    EXPECT_EQ(cd.LinkIndex, c.linkIndex);
    EXPECT_EQ(cd.Size, c.size);
    EXPECT_EQ(cd.LinkWord, 0);
  }
  TableSet custLinks = 0;
  Include(custLinks, static_cast<int8_t>(town));
  Include(custLinks, static_cast<int8_t>(cust));
  EXPECT_EQ(DF[cust]->LinkedTables, custLinks);
  for (FNr t : {cust, town, rel}) EXPECT_TRUE(DF[t]->HasLinks) << int(t);
  for (FNr t : {land, tag}) EXPECT_FALSE(DF[t]->HasLinks) << int(t);
  EXPECT_EQ(FileNo, cust);

  // Undoing resolution clears the target tables and puts the relation column's Size back to 0. A
  // link column's Size stays 3, and HasLinks and LinkedTables are cleared.
  UncheckFiles(1);
  for (const Case& c : cases) {
    const TColumnDefinition& cd = DF[c.table]->Columns[c.col - 1];
    EXPECT_EQ(cd.LinkTable, 0);
    EXPECT_EQ(cd.RelatedTable, 0);
  }
  EXPECT_EQ(DF[cust]->Columns[kTags - 1].Size, 0);
  EXPECT_EQ(DF[cust]->Columns[kCity - 1].Size, 3);
  EXPECT_FALSE(DF[cust]->HasLinks);
  EXPECT_EQ(DF[cust]->LinkedTables, 0u);

  // Resolving again gives the same result.
  CheckFiles(1);
  EXPECT_EQ(DF[cust]->Columns[kTags - 1].LinkTable, rel);
  EXPECT_EQ(DF[cust]->Columns[kTags - 1].RelatedTable, tag);
}

TEST_F(StateTest, CheckFilesWithMissingTargets) {
  CreateAll();
  // Cust alone: its town and its relation table are not open.
  OpenAs(cust, "Cust.dat");
  FileNo = cust;
  CheckFiles(1);
  const TColumnDefinition& city = DF[cust]->Columns[kCity - 1];
  EXPECT_EQ(city.LinkTable, 0);
  // The index number is resolved even when the linked table is not open.
  EXPECT_EQ(city.LinkIndex, 2);
  const TColumnDefinition& tags = DF[cust]->Columns[kTags - 1];
  EXPECT_EQ(tags.LinkTable, 0);
  EXPECT_EQ(tags.RelatedTable, 0);
  // Size 1 marks the relation column as resolved although both tables are missing. That mark is
  // why CheckFiles skips it once TAGS.REL opens, until UncheckFiles clears it.
  EXPECT_EQ(tags.Size, 1);
  EXPECT_EQ(tags.LinkIndex, 1);
  // A resolved relation column is not resolved again when its table opens
  // later; undoing and redoing picks it up.
  OpenAs(rel, "TAGS.REL");
  CheckFiles(1);
  EXPECT_EQ(DF[cust]->Columns[kTags - 1].LinkTable, 0);
  UncheckFiles(1);
  CheckFiles(1);
  EXPECT_EQ(DF[cust]->Columns[kTags - 1].LinkTable, rel);
  // The relation table's second column names Tag, which is not open.
  EXPECT_EQ(DF[cust]->Columns[kTags - 1].RelatedTable, 0);
}

TEST_F(StateTest, CheckFilesFromFirstLeavesLowerTablesAlone) {
  BuildAll();
  UncheckFiles(1);
  // Resolution starts at the given table number. Starting at 2 leaves Cust (table 1) unresolved,
  // and UncheckFiles(3) leaves Town (table 2) resolved.
  CheckFiles(2);
  EXPECT_EQ(DF[cust]->Columns[kCity - 1].LinkTable, 0);
  EXPECT_EQ(DF[town]->Columns[kCountry - 1].LinkTable, land);
  UncheckFiles(3);
  EXPECT_EQ(DF[town]->Columns[kCountry - 1].LinkTable, land);
}

// ---------------------------------------------------------------------------
// Memo file check.

class MemoCheckTest : public test::LinkTablesTest {
 protected:
  static constexpr uint16_t kText = 1;
  // Note.dat opens as table 1. SetUp leaves memo blocks 1 and 2 used by records 1 and 2, block 3
  // free, and record 3's link at 0, and keeps the two live links for the damage helpers.
  void SetUp() override {
    LinkTablesTest::SetUp();
    TVdbRelation d;
    d.Level = 3;
    d.Columns = {LinkCol("Text: ", kColMemo, 3, 10)};
    d.ColumnCount = 1;
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(d.Columns));
    d.LastAutoInc = 1;
    NeueDatei(d, dir().File("Note.dat"), std::string(), 0, 0, rfmAll);
    OpenAs(1, "Note.dat");
    // Three memos of one block each, then the third freed: blocks 1 and 2
    // used by records 1 and 2, block 3 free.
    for (const char* text : {"first", "second", "third"}) {
      std::memset(DF[1]->RecordBuffer, 0, DF[1]->RecordSize);
      ASSERT_EQ(SetMemoStr(1, kText, DF[1]->RecordBuffer, text), 0);
      ASSERT_EQ(AppendRec(1, true, 0), 0);
    }
    Goto(1, 3);
    KillMemoNew(1, GetMemoLink(1, kText, DF[1]->RecordBuffer));
    SetLink(3, 0);
    links_[0] = LinkOf(1);
    links_[1] = LinkOf(2);
  }
  int32_t LinkOf(int32_t recNo) {
    Goto(1, recNo);
    return GetMemoLink(1, kText, DF[1]->RecordBuffer);
  }
  void SetLink(int32_t recNo, int32_t link) {
    Goto(1, recNo);
    PutMemoLink(1, kText, DF[1]->RecordBuffer, link);
    ASSERT_EQ(SchreibDat(1, recNo), 0);
  }
  void SetHeader(int32_t next, int32_t used) {
    // Overwrites the first two 32-bit words of block 0 with the given values. SetHeader(3, 10)
    // gives the "header beyond the file" case.
    TMemoBlock b{};
    std::memcpy(b.data(), &next, 4);
    std::memcpy(b.data() + 4, &used, 4);
    ASSERT_EQ(WriteMemoBlock(1, 0, 0, b), 0);
  }
  void SetBlockLink(int32_t blockNo, int32_t link) {
    // Rewrites only the first 32-bit word of a block and keeps the rest. Pointing free block 3 at
    // itself makes the free list loop; pointing it at 0 gives a link below 1.
    TMemoBlock b{};
    ASSERT_EQ(ReadMemoBlock(1, 0, blockNo, b), 0);
    std::memcpy(b.data(), &link, 4);
    ASSERT_EQ(WriteMemoBlock(1, 0, blockNo, b), 0);
  }

 public:
  // The damages of the table-driven test.
  void DropRecord2Link() { SetLink(2, 0); }
  void HeaderTooLarge() { SetHeader(3, 10); }
  void FreeListLoop() { SetBlockLink(3, 3); }
  void FreeListZero() { SetBlockLink(3, 0); }
  void LinkOutOfRange() { SetLink(2, 9); }
  void LinkToFree() { SetLink(2, 3); }
  void SharedBlock() { SetLink(2, links_[0]); }

 protected:
  int32_t links_[2] = {};
};

TEST_F(MemoCheckTest, SoundFileAndTableWithoutMemo) {
  EXPECT_EQ(links_[0], 1);
  EXPECT_EQ(links_[1], 2);
  EXPECT_EQ(CheckMemos(1), 0);
  // Land has no memo column.
  Create("Land", {LinkCol("Id: ", kColAutoInc, 3, 5), LinkCol("Name: ", kColString, 20, 20)});
  OpenAs(2, "Land.dat");
  // Tables without a memo column, and table numbers 0 and 9, all give 0.
  EXPECT_EQ(CheckMemos(2), 0);
  EXPECT_EQ(CheckMemos(0), 0);
  EXPECT_EQ(CheckMemos(9), 0);
}

TEST_F(MemoCheckTest, DamageIsReportedByKind) {
  struct Case {
    const char* what;
    void (MemoCheckTest::*damage)();
    int32_t expected;
  } cases[] = {
      {"unreferenced block", &MemoCheckTest::DropRecord2Link, 1},
      {"header beyond the file", &MemoCheckTest::HeaderTooLarge, -1},
      {"free list loops", &MemoCheckTest::FreeListLoop, -2},
      {"free list link below 1", &MemoCheckTest::FreeListZero, -3},
      {"record link out of range", &MemoCheckTest::LinkOutOfRange, -3},
      {"chain into a free block", &MemoCheckTest::LinkToFree, -4},
      {"block in two chains", &MemoCheckTest::SharedBlock, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // Each case starts from a sound file, so every result below comes from its one damage alone: 1
    // for a block no record uses, and a different negative code for each kind of structural
    // damage.
    ASSERT_EQ(CheckMemos(1), 0);
    (this->*c.damage)();
    EXPECT_EQ(CheckMemos(1), c.expected);
  }
}

}  // namespace
}  // namespace vdb
