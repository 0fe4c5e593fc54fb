// Editing through table handles: appends, edits and deletes with their
// confirms and cancels, record locks between handles, memo and blob
// contents in blocks, bulk deletion and replacement, formulas and the
// checks of caller buffers and texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/ItemsFixture.h"
#include "tests/engine/query/CursorFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

using test::Spec;

class ApiEditTest : public test::ItemsTableTest {
 protected:
  // Appends (name, num) through the handle; AppendConfirm's result.
  int16_t Add(const std::string& name, int num, int8_t h = 0) {
    if (h == 0) h = h_;
    EXPECT_EQ(VdbTableAppend(h), 0);
    EXPECT_EQ(VdbTableSetStr(h, "Name", name.c_str()), 0);
    EXPECT_EQ(VdbTableSetStr(h, "Num", std::to_string(num).c_str()), 0);
    return VdbTableAppendConfirm(h);
  }

  std::string Str(const char* column, int8_t h = 0) {
    char buf[64] = {};
    EXPECT_EQ(VdbTableGetStr(h == 0 ? h_ : h, column, buf, 63), 0);
    std::string s(buf);
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
  }

  // "name,num;" of every record in record-number order.
  std::string All() {
    const int8_t h = VdbTableCreate(rltn_);
    std::string out;
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1))
      out += Str("Name", h) + "," + Str("Num", h) + ";";
    VdbTableDelete(h);
    return out;
  }

  // The memo of the handle's current record, read in blocks of `block`.
  std::string ReadMemo(int8_t h, int16_t block = 7) {
    const int32_t length = VdbTableInitGetMemo(h, "Notes");
    EXPECT_GE(length, 0);
    std::string out;
    std::vector<char> buf(static_cast<size_t>(block));
    for (;;) {
      const int16_t n = VdbTableGetMemoBlock(buf.data(), block);
      out.append(buf.data(), static_cast<size_t>(std::max<int16_t>(n, 0)));
      if (n < block) break;
    }
    VdbTableDoneGetMemo();
    EXPECT_EQ(static_cast<int32_t>(out.size()), length);
    return out;
  }

  void WriteMemo(int8_t h, const std::string& text) {
    ASSERT_EQ(VdbTableInitPutMemo(h, "Notes"), 0);
    for (size_t at = 0; at < text.size(); at += 5) {
      const std::string piece = text.substr(at, 5);
      VdbTablePutMemoBlock(piece.data(), static_cast<int16_t>(piece.size()));
    }
    ASSERT_EQ(VdbTableDonePutMemo(h, "Notes"), 0);
  }

  std::string ReadBlob(int8_t h) {
    const int32_t size = VdbTableInitGetBlob(h, "Pic");
    EXPECT_GE(size, 0);
    std::string out;
    char buf[4096];
    for (;;) {
      const int16_t n = VdbTableGetBlobBlock(buf, sizeof buf);
      out.append(buf, static_cast<size_t>(std::max<int16_t>(n, 0)));
      if (n < static_cast<int16_t>(sizeof buf)) break;
    }
    VdbTableDoneGetBlob();
    EXPECT_EQ(static_cast<int32_t>(out.size()), size);
    return out;
  }

  void WriteBlob(int8_t h, const std::string& data) {
    ASSERT_EQ(VdbTableInitPutBlob(h, "Pic", static_cast<int32_t>(data.size())), 0);
    for (size_t at = 0; at < data.size(); at += 4096) {
      const std::string piece = data.substr(at, 4096);
      ASSERT_EQ(VdbTablePutBlobBlock(piece.data(), static_cast<int16_t>(piece.size())),
                static_cast<int16_t>(piece.size()));
    }
    ASSERT_EQ(VdbTableDonePutBlob(h, "Pic"), 0);
  }
};

TEST_F(ApiEditTest, AppendEditAndDeleteThroughTheHandle) {
  ASSERT_EQ(Add("Anna", 1), 0) << LastErrorMsg;
  ASSERT_EQ(Add("Bert", 2), 0);
  ASSERT_EQ(Add("Carl", 3), 0);
  EXPECT_EQ(VdbTableGetRecNo(h_), 3);
  EXPECT_EQ(VdbTableGetAutoNo(h_), 3);
  EXPECT_EQ(All(), "Anna,1;Bert,2;Carl,3;");

  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "20"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);
  EXPECT_EQ(All(), "Anna,1;Bert,20;Carl,3;");

  // Nothing changed: 1, and the edit is over (a second confirm has no edit).
  ASSERT_EQ(VdbTableEdit(h_), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), 1);
  EXPECT_EQ(Browsers[h_]->EditCount, 0);

  // Deleting a record that has a following one stands on it (0); the last
  // record moved into the gap.
  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  EXPECT_EQ(VdbTableDeleteRecord(h_), 0);
  EXPECT_EQ(All(), "Anna,1;Carl,3;");
  EXPECT_EQ(Str("Name"), "Carl");
  EXPECT_EQ(VdbTableGetRecNo(h_), 2);
  // The last record has no following one: 1.
  EXPECT_EQ(VdbTableDeleteRecord(h_), 1);
  EXPECT_EQ(All(), "Anna,1;");
  EXPECT_EQ(Str("Name"), "Anna");
}

// Checks every index of table t against its records: each stored key must
// hold the bytes its record builds. The mismatches as "index:record;".
std::string StaleKeys(FNr t) {
  TVdbRelation& rel = *DF[t];
  std::string out;
  const Index saved = rel.CurrentKey;
  for (unsigned i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    if (rel.Indexes[i] == nullptr || !CheckIndexOpen(t, static_cast<uint8_t>(i), false)) continue;
    rel.CurrentKey = Index{};
    suche_Index(t, static_cast<uint8_t>(i));
    while (IndexResult == 0) {
      const Index stored = rel.CurrentKey;
      Index built;
      if (ReadRec(t, stored.RecNo) != 0) break;
      MachIndex(t, static_cast<uint16_t>(i), rel.RecordBuffer, rel.Indexes[i]->Def(), stored.RecNo,
                built);
      if (built.Key != stored.Key) out += std::to_string(i) + ":" + std::to_string(stored.RecNo) + ";";
      rel.CurrentKey = stored;
      naechster_Index(t, static_cast<uint8_t>(i));
    }
  }
  rel.CurrentKey = saved;
  return out;
}

TEST_F(ApiEditTest, AKeyChangedOnlyInLetterCaseIsRewrittenInTheIndex) {
  ASSERT_EQ(Add("anna", 1), 0) << LastErrorMsg;
  ASSERT_EQ(Add("bert", 2), 0);
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Anna"), 0);
  ASSERT_EQ(VdbTableEditConfirm(h_), 0) << LastErrorMsg;
  EXPECT_EQ(All(), "Anna,1;bert,2;");
  EXPECT_EQ(StaleKeys(static_cast<FNr>(rltn_)), "");
  // The unique index still refuses the name in another case.
  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "ANNA"), 0);
  EXPECT_LT(VdbTableEditConfirm(h_), 0);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  // Through the index order the record is found under its new text.
  ASSERT_EQ(Browsers[h_]->SetAccess("BYNAME.ind", false), 0);
  ASSERT_EQ(VdbTableFirst(h_), 1);
  EXPECT_EQ(Str("Name"), "Anna");
  EXPECT_EQ(StaleKeys(static_cast<FNr>(rltn_)), "");
}

TEST_F(ApiEditTest, DeleteWithoutCurrentRecord) {
  EXPECT_EQ(VdbTableDeleteRecord(h_), -5);
  EXPECT_EQ(VdbTableDeleteRecord(h_ + 1), -101);
}

TEST_F(ApiEditTest, KeyViolationKeepsTheEditOpenAndCancelRestores) {
  ASSERT_EQ(Add("Anna", 1), 0);
  ASSERT_EQ(Add("Bert", 2), 0);
  // An append with a taken name: -26, the append stays open.
  EXPECT_EQ(Add("Anna", 9), -26);
  char msg[256];
  EXPECT_EQ(VdbGetLastError(msg, 255), -30);
  EXPECT_EQ(Browsers[h_]->AppendCount, 1);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Dora"), 0);
  EXPECT_EQ(VdbTableAppendConfirm(h_), 0);
  EXPECT_EQ(All(), "Anna,1;Bert,2;Dora,9;");

  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Anna"), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "7"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), -26);
  EXPECT_EQ(VdbGetLastError(msg, 255), -30);
  EXPECT_EQ(Browsers[h_]->EditCount, 1);
  EXPECT_EQ(VdbTableEditConfirm(h_), -26);  // still open, still refused
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  EXPECT_EQ(Str("Name"), "Bert");
  EXPECT_EQ(Str("Num"), "2");
  EXPECT_EQ(All(), "Anna,1;Bert,2;Dora,9;");
  // The cancelled edit left no lock: the record can be edited again.
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Bella"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);
  EXPECT_EQ(All(), "Anna,1;Bella,2;Dora,9;");
}

TEST_F(ApiEditTest, AnotherHandleFollowsTheRecordThatMovesIntoTheGap) {
  ASSERT_EQ(Add("Anna", 1), 0);
  ASSERT_EQ(Add("Bert", 2), 0);
  ASSERT_EQ(Add("Carl", 3), 0);
  const int8_t other = VdbTableCreate(rltn_);
  ASSERT_EQ(VdbTableSetRecNo(other, 3), 3);
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_GE(VdbTableDeleteRecord(h_), 0);
  // Carl moved from 3 into 1; the other handle stays on him.
  EXPECT_EQ(VdbTableGetRecNo(other), 1);
  EXPECT_EQ(Str("Name", other), "Carl");
  EXPECT_EQ(VdbTableDelete(other), 0);
  // Alone again, the handle still follows its own deletion.
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  EXPECT_GE(VdbTableDeleteRecord(h_), 0);
  EXPECT_EQ(All(), "Bert,2;");
  EXPECT_EQ(VdbTableGetRecNo(h_), 1);
  EXPECT_EQ(Str("Name"), "Bert");
}

// A handle alone on its table keeps the record it read at the end of the
// deletion; beside another cursor it reads it again. Both end on the same
// record with the same bytes, and move on from it alike, also when the
// record that took the gap was edited just before.
TEST_F(ApiEditTest, ADeletionEndsOnTheSameRecordAloneAndBesideAnotherCursor) {
  struct Case {
    int records;
    int32_t deleteAt;
    bool editLast;  // the last record's Num changed before the deletion
  };
  const int16_t size = VdbTableGetRecordSize(h_);
  ASSERT_GT(size, 0);
  for (const Case& c : {Case{4, 1, false}, Case{4, 2, true}, Case{4, 4, false}, Case{1, 1, false},
                        Case{5, 3, true}}) {
    std::string outcome[2];
    for (int beside = 0; beside < 2; ++beside) {
      SCOPED_TRACE("records " + std::to_string(c.records) + ", delete " +
                   std::to_string(c.deleteAt) + (beside != 0 ? ", beside" : ", alone"));
      ASSERT_EQ(VdbTableEmpty(h_), 0);
      for (int i = 1; i <= c.records; ++i) ASSERT_EQ(Add("N" + std::to_string(i), i), 0);
      if (c.editLast) {
        ASSERT_EQ(VdbTableSetRecNo(h_, c.records), c.records);
        ASSERT_EQ(VdbTableEdit(h_), 0);
        ASSERT_EQ(VdbTableSetStr(h_, "Num", "99"), 0);
        ASSERT_EQ(VdbTableEditConfirm(h_), 0);
      }
      int8_t other = 0;
      if (beside != 0) {
        other = VdbTableCreate(rltn_);
        ASSERT_GT(other, 0);
        ASSERT_EQ(VdbTableFirst(other), 1);
      }
      ASSERT_EQ(VdbTableSetRecNo(h_, c.deleteAt), c.deleteAt);
      const int16_t rc = VdbTableDeleteRecord(h_);
      std::string& out = outcome[beside];
      out = std::to_string(rc) + "@" + std::to_string(VdbTableGetRecNo(h_)) + ":";
      std::vector<uint8_t> rec(static_cast<size_t>(size));
      ASSERT_EQ(VdbTableGetRecord(h_, rec.data(), size), 0);
      out.append(rec.begin(), rec.end());
      out += "|" + Str("Name") + "," + Str("Num") + ";";
      for (int32_t m = VdbTableMoveBy(h_, 1); m >= 0; m = VdbTableMoveBy(h_, 1))
        out += Str("Name") + ",";
      if (other != 0) {
        ASSERT_EQ(VdbTableDelete(other), 0);
      }
      // The record that took the gap is the former last one, as stored.
      if (c.deleteAt < c.records) {
        ASSERT_EQ(VdbTableSetRecNo(h_, c.deleteAt), c.deleteAt);
        EXPECT_EQ(Str("Name"), "N" + std::to_string(c.records));
        EXPECT_EQ(Str("Num"), c.editLast ? "99" : std::to_string(c.records));
      }
    }
    EXPECT_EQ(outcome[0], outcome[1]);
    // Alone, the handle stands on the record that took the gap.
    if (c.deleteAt < c.records) {
      EXPECT_NE(outcome[0].find("|N" + std::to_string(c.records) + ","), std::string::npos)
          << outcome[0];
    }
  }
}

TEST_F(ApiEditTest, AnotherHandleEditingTheRecordRefusesEditAndDelete) {
  ASSERT_EQ(Add("Anna", 1), 0);
  const int8_t other = VdbTableCreate(rltn_);
  ASSERT_EQ(VdbTableFirst(other), 1);
  ASSERT_EQ(VdbTableFirst(h_), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  EXPECT_EQ(VdbTableEdit(other), -31);
  char msg[256];
  EXPECT_EQ(VdbGetLastError(msg, 255), -105);
  EXPECT_NE(std::string(msg).find("Record is being edited by another user"), std::string::npos)
      << msg;
  EXPECT_EQ(VdbTableDeleteRecord(other), -31);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  EXPECT_EQ(VdbTableEdit(other), 0);
  EXPECT_EQ(VdbTableEditCancel(other), 0);
}

// Whatever slot the other cursor on the table has (below the writer's, above
// it, the last one), an append or edit through the writer marks it dirty, and
// the record the writer edits is refused to it.
TEST_F(ApiEditTest, AppendsAndEditsReachTheOtherCursorInAnySlot) {
  ASSERT_EQ(Add("Anna", 1), 0);
  int num = 1;
  const auto check = [&](int8_t writer, int8_t watcher) {
    SCOPED_TRACE("writer " + std::to_string(writer) + ", watcher " + std::to_string(watcher));
    VdbTableIsDirty(watcher);
    ++num;
    ASSERT_EQ(Add("N" + std::to_string(num), num, writer), 0);
    EXPECT_EQ(VdbTableIsDirty(watcher), 1);
    ASSERT_EQ(VdbTableFirst(watcher), 1);
    ASSERT_EQ(VdbTableFirst(writer), 1);
    VdbTableIsDirty(watcher);
    ASSERT_EQ(VdbTableEdit(writer), 0);
    EXPECT_EQ(VdbTableEdit(watcher), -31);
    EXPECT_EQ(VdbTableDeleteRecord(watcher), -31);
    ASSERT_EQ(VdbTableSetStr(writer, "Num", std::to_string(++num).c_str()), 0);
    ASSERT_EQ(VdbTableEditConfirm(writer), 0);
    EXPECT_EQ(VdbTableIsDirty(watcher), 1);
    EXPECT_EQ(VdbTableEdit(watcher), 0);
    EXPECT_EQ(VdbTableEditCancel(watcher), 0);
  };
  const int8_t other = VdbTableCreate(rltn_);
  ASSERT_GT(other, h_);
  check(h_, other);
  check(other, h_);
  ASSERT_EQ(VdbTableDelete(other), 0);
  // Fill the slots up to the last one and keep only that.
  std::vector<int8_t> fillers;
  int8_t last = 0;
  while ((last = VdbTableCreate(rltn_)) < kMaxCursors) {
    ASSERT_GT(last, 0);
    fillers.push_back(last);
  }
  for (int8_t f : fillers) ASSERT_EQ(VdbTableDelete(f), 0);
  check(h_, last);
  check(last, h_);
}

TEST_F(ApiEditTest, AppendCancelGivesTheIdBackAndFreesItsMemo) {
  ASSERT_EQ(Add("Anna", 1), 0);
  ASSERT_EQ(VdbTableAppend(h_), 0);
  EXPECT_EQ(VdbTableGetAutoNo(h_), 2);
  WriteMemo(h_, std::string(300, 'm'));
  WriteBlob(h_, std::string(10000, 'b'));
  const auto written = UsedBlocks();
  VdbTableAppendCancel(h_);  // back on record 1
  EXPECT_EQ(VdbTableGetRecNo(h_), 1);
  EXPECT_EQ(Str("Name"), "Anna");
  // The same id again, and the freed blocks serve the next contents.
  ASSERT_EQ(VdbTableAppend(h_), 0);
  EXPECT_EQ(VdbTableGetAutoNo(h_), 2);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Bert"), 0);
  WriteMemo(h_, std::string(300, 'm'));
  WriteBlob(h_, std::string(10000, 'b'));
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);
  EXPECT_EQ(UsedBlocks(), written);
  EXPECT_EQ(ReadMemo(h_), std::string(300, 'm'));
}

TEST_F(ApiEditTest, AppendDuplicateCopiesMemoAndBlob) {
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Anna"), 0);
  WriteMemo(h_, "first line\nsecond");
  WriteBlob(h_, "blob bytes");
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);

  ASSERT_EQ(VdbTableAppendDuplicate(h_), 0);
  EXPECT_EQ(VdbTableGetAutoNo(h_), 2);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Copy"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);
  EXPECT_EQ(ReadMemo(h_), "first line\nsecond");
  EXPECT_EQ(ReadBlob(h_), "blob bytes");

  // The copy's memo and blob are its own: changing them leaves the first.
  ASSERT_EQ(VdbTableEdit(h_), 0);
  WriteMemo(h_, "changed");
  WriteBlob(h_, "other");
  ASSERT_EQ(VdbTableEditConfirm(h_), 0);
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  EXPECT_EQ(ReadMemo(h_), "first line\nsecond");
  EXPECT_EQ(ReadBlob(h_), "blob bytes");
  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  EXPECT_EQ(ReadMemo(h_), "changed");
  EXPECT_EQ(ReadBlob(h_), "other");

  // Without a current record there is nothing to duplicate.
  const int8_t fresh = VdbTableCreate(rltn_);
  EXPECT_EQ(VdbTableAppendDuplicate(fresh), -11);
}

// A memo or blob written during an edit replaces the stored one only when
// the record is written: a cancel keeps the stored contents whole.
TEST_F(ApiEditTest, CancelledEditKeepsTheStoredMemoAndBlob) {
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Anna"), 0);
  WriteMemo(h_, std::string(200, 'o'));
  WriteBlob(h_, std::string(5000, 'o'));
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);

  ASSERT_EQ(VdbTableEdit(h_), 0);
  WriteMemo(h_, std::string(200, 'n'));
  WriteBlob(h_, std::string(5000, 'n'));
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  const auto grown = UsedBlocks();
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  EXPECT_EQ(ReadMemo(h_), std::string(200, 'o'));
  EXPECT_EQ(ReadBlob(h_), std::string(5000, 'o'));

  // The cancelled contents were freed (the next ones reuse their blocks),
  // and a confirmed edit frees what it replaced: the files do not grow.
  for (char c : {'n', 'p', 'q'}) {
    ASSERT_EQ(VdbTableEdit(h_), 0);
    WriteMemo(h_, std::string(200, c));
    WriteBlob(h_, std::string(5000, c));
    EXPECT_EQ(VdbTableEditConfirm(h_), 0);
    EXPECT_EQ(UsedBlocks(), grown);
    ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
    EXPECT_EQ(ReadMemo(h_), std::string(200, c));
    EXPECT_EQ(ReadBlob(h_), std::string(5000, c));
  }
}

TEST_F(ApiEditTest, MultiMegabyteBlobAndMemoInBlocks) {
  std::string big(3 * 1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  // Memo lines come back with their line feeds.
  const std::string memo = "line one\nline two\nthird line";
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Big"), 0);
  // One write transfer of each kind can be open at the same time.
  ASSERT_EQ(VdbTableInitPutBlob(h_, "Pic", static_cast<int32_t>(big.size())), 0);
  ASSERT_EQ(VdbTableInitPutMemo(h_, "Notes"), 0);
  ASSERT_EQ(VdbTablePutMemoBlock(memo.data(), static_cast<int16_t>(memo.size())),
            static_cast<int16_t>(memo.size()));
  for (size_t at = 0; at < big.size(); at += 4096) {
    const int16_t n = static_cast<int16_t>(std::min<size_t>(4096, big.size() - at));
    ASSERT_EQ(VdbTablePutBlobBlock(big.data() + at, n), n);
  }
  ASSERT_EQ(VdbTableDonePutMemo(h_, "Notes"), 0);
  ASSERT_EQ(VdbTableDonePutBlob(h_, "Pic"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);

  const int8_t reader = VdbTableCreate(rltn_);
  ASSERT_EQ(VdbTableFirst(reader), 1);
  EXPECT_EQ(ReadBlob(reader) == big, true);
  EXPECT_EQ(ReadMemo(reader, 5), memo);
  // A query result set cannot write; reading works through any cursor.
  Browsers.Put(40, std::make_unique<test::OtherCursor>(40));
  EXPECT_EQ(VdbTableInitPutMemo(40, "Notes"), -101);
  EXPECT_EQ(VdbTableInitPutBlob(40, "Pic", 1), -101);
  EXPECT_EQ(VdbTableDonePutMemo(40, "Notes"), -101);
  // Not a memo column / no such column.
  EXPECT_EQ(VdbTableInitPutMemo(h_, "Pic"), -23);
  EXPECT_EQ(VdbTableInitPutBlob(h_, "Nothing", 1), -7);
  // Done without a column to store into.
  EXPECT_EQ(VdbTableDonePutMemo(h_, "Nothing"), -25);
}

TEST_F(ApiEditTest, DeleteMarkedRecordsAndStopWithTransaction) {
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(Add("N" + std::to_string(i), i), 0);
  // No marks: 0, and progress still hears (0, 0).
  static std::vector<std::pair<int32_t, int32_t>> calls;
  calls.clear();
  auto record = [](int32_t done, int32_t total) -> int16_t {
    calls.emplace_back(done, total);
    return 0;
  };
  EXPECT_EQ(VdbTableDeleteMarkedRecs(h_, record, false), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(0, 0));

  Browsers[h_]->Marks.Append(2);
  Browsers[h_]->Marks.Append(5);
  Browsers[h_]->Marks.Append(6);
  EXPECT_EQ(VdbTableDeleteMarkedRecs(h_, nullptr, false), 0);  // no routine: never stops
  EXPECT_EQ(All(), "N1,1;N4,4;N3,3;");
  EXPECT_EQ(Browsers[h_]->Marks.Count(), 0);

  // A stop inside a transaction rolls the deletions back.
  Browsers[h_]->Marks.Append(1);
  Browsers[h_]->Marks.Append(2);
  auto stopAtSecond = [](int32_t done, int32_t) -> int16_t { return done >= 2 ? 1 : 0; };
  EXPECT_EQ(VdbTableDeleteMarkedRecs(h_, stopAtSecond, true), 0);
  EXPECT_EQ(All(), "N1,1;N4,4;N3,3;");
}

TEST_F(ApiEditTest, ReplaceChangesMatchingRecords) {
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(Add("N" + std::to_string(i), i), 0);
  ASSERT_EQ(VdbSetPrimaryTable(h_), 0);
  EXPECT_EQ(VdbTableCheckReplacement(h_, "Num := Num * 10"), 0) << LastErrorMsg;
  EXPECT_EQ(VdbTableReplace(h_, "Num > 3", "Num := Num * 10", nullptr, false), 2)
      << LastErrorMsg;
  EXPECT_EQ(All(), "N1,1;N2,2;N3,3;N4,40;N5,50;");

  // A stop with a transaction undoes the run and reports 0.
  auto stop = [](int32_t done, int32_t) -> int16_t { return done >= 1 ? 1 : 0; };
  EXPECT_EQ(VdbTableReplace(h_, "Num < 100", "Num := 0", stop, true), 0);
  EXPECT_EQ(All(), "N1,1;N2,2;N3,3;N4,40;N5,50;");

  EXPECT_EQ(VdbTableReplace(h_, "Num >", "Num := 1", nullptr, false), -44);
  EXPECT_EQ(VdbTableReplace(h_, "Num > 1", "Nothing := 1", nullptr, false), -7);
  EXPECT_EQ(VdbTableCheckReplacement(h_, "Nothing := 1") < 0, true);
}

// A replace whose condition an index range answers changes each record it
// accepts once, whether the records lie close together (read a block at a
// time) or far apart, and whether it changes the key it went by or another
// column; the indexes agree with the records after each.
TEST_F(ApiEditTest, ReplaceAlongAnIndexRangeChangesEachRecordOnce) {
  constexpr int kRecords = 400;
  std::vector<int> nums(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    nums[i] = i % 4 == 0 && i % 100 == 0 ? 7 : i % 4;  // 7: four records far apart
    ASSERT_EQ(Add("N" + std::to_string(i), nums[i]), 0);
  }
  ASSERT_EQ(VdbRltnCreateIndex(rltn_, "BYNUM", "Num", false, nullptr), 0) << LastErrorMsg;
  ASSERT_EQ(VdbSetPrimaryTable(h_), 0);
  struct Case {
    const char* condition;
    const char* replacement;
    int low, high;  // the records with a number in [low, high] change
    int add;        // by this much
  };
  const Case cases[] = {
      {"Num = 1", "Num := Num + 10", 1, 1, 10},                  // every fourth record
      {"Num >= 2 and Num <= 3", "Num := Num + 100", 2, 3, 100},  // every other one
      {"Num = 7", "Num := Num + 1", 7, 7, 1},                    // a few far apart
      {"Num = 11", "Num := Num", 11, 11, 0},                     // changes nothing
  };
  for (const Case& c : cases) {
    int want = 0;
    for (int& n : nums) {
      if (n < c.low || n > c.high) continue;
      ++want;
      n += c.add;
    }
    // As on a table just opened: the records come from the file.
    ClrCache(static_cast<FNr>(rltn_));
    const int32_t changed = VdbTableReplace(h_, c.condition, c.replacement, nullptr, false);
    EXPECT_EQ(changed, want) << c.condition << ": " << LastErrorMsg;
    std::string all;
    for (int i = 0; i < kRecords; ++i)
      all += "N" + std::to_string(i) + "," + std::to_string(nums[i]) + ";";
    EXPECT_EQ(All(), all) << c.condition;
    EXPECT_EQ(test::VerifyTable(static_cast<FNr>(rltn_)), "") << c.condition;
  }
}

TEST_F(ApiEditTest, TextsOverAShortStringAreRefusedNotCut) {
  ASSERT_EQ(Add("Anna", 1), 0);
  ASSERT_EQ(Add("Bert", 2), 0);
  ASSERT_EQ(VdbSetPrimaryTable(h_), 0);
  // Cut at 255 characters this condition would become "Num > 1 or Num > 0"
  // and change every record.
  std::string cond = "Num > 1 or Num > 0" + std::string(240, ' ') + "and Num > 5";
  ASSERT_GT(cond.size(), 255u);
  EXPECT_EQ(VdbTableReplace(h_, cond.c_str(), "Num := 9", nullptr, false), -44);
  EXPECT_EQ(All(), "Anna,1;Bert,2;");
  const std::string longFormula(300, '1');
  EXPECT_EQ(VdbTableSetFormula(h_, "Num", longFormula.c_str(), false), -7);
  EXPECT_EQ(VdbTableCheckReplacement(h_, longFormula.c_str()), -7);
  EXPECT_EQ(VdbTableAppendWithIDInfo(h_, longFormula.c_str()), -7);
}

TEST_F(ApiEditTest, RecordBuffersAreCheckedAgainstTheRecordSize) {
  ASSERT_EQ(Add("Anna", 1), 0);
  const int16_t size = VdbTableGetRecordSize(h_);
  std::vector<uint8_t> rec(static_cast<size_t>(size));
  EXPECT_EQ(VdbTableInitRecord(h_, rec.data(), size - 1), -53);
  EXPECT_EQ(VdbTableSetRecord(h_, rec.data(), size - 1), -53);
  EXPECT_EQ(VdbTableSetRecord(h_, nullptr, size), -53);
  ASSERT_EQ(VdbTableGetRecord(h_, rec.data(), static_cast<int32_t>(rec.size())), 0);

  // A record taken whole into an append: it brings Anna's record id, which
  // the confirm refuses until the append has its own again (as the data
  // sets give it back after taking a record whole).
  ASSERT_EQ(VdbTableAppend(h_), 0);
  const int32_t drawn = VdbTableGetAutoNo(h_);
  ASSERT_EQ(VdbTableSetRecord(h_, rec.data(), size), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Other"), 0);
  EXPECT_EQ(VdbTableAppendConfirm(h_), -26);
  ASSERT_EQ(VdbTableSetAutoNo(h_, drawn), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);
  EXPECT_EQ(All(), "Anna,1;Other,1;");

  // A typed field write into a caller's record.
  ASSERT_EQ(VdbTableInitRecord(h_, rec.data(), size), 0);
  int32_t num = 77;
  EXPECT_EQ(VdbTableSetRecordField(h_, rec.data(), 3, kKindInteger, &num, false), 0);
  EXPECT_EQ(VdbTableSetRecordField(h_, rec.data(), 99, kKindInteger, &num, false), -10);
  int32_t back = 0, has = 0;
  ASSERT_EQ(VdbTableGetRecordField(h_, rec.data(), 3, kKindInteger, &back, sizeof back, has), 0);
  EXPECT_EQ(back, 77);
}

// An empty record built into a caller's buffer leaves the record being
// appended or edited as it was, every time (the cursor reuses its room).
TEST_F(ApiEditTest, AnEmptyRecordBuiltDuringAChangeKeepsTheChangedRecord) {
  ASSERT_EQ(Add("Anna", 1), 0);
  const int16_t size = VdbTableGetRecordSize(h_);
  for (const bool append : {true, false}) {
    SCOPED_TRACE(append ? "append" : "edit");
    ASSERT_EQ(append ? VdbTableAppend(h_) : VdbTableEdit(h_), 0);
    ASSERT_EQ(VdbTableSetStr(h_, "Name", append ? "New" : "Changed"), 0);
    ASSERT_EQ(VdbTableSetStr(h_, "Num", "5"), 0);
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> rec(static_cast<size_t>(size), 0xAB);
      ASSERT_EQ(VdbTableInitRecord(h_, rec.data(), size), 0);
      char name[32] = "x";
      int32_t has = 1, num = -1;
      ASSERT_EQ(VdbTableGetRecordField(h_, rec.data(), 2, kKindText, name, sizeof name, has), 0);
      EXPECT_STREQ(name, "");
      ASSERT_EQ(VdbTableGetRecordField(h_, rec.data(), 3, kKindInteger, &num, sizeof num, has), 0);
      EXPECT_EQ(num, 0);
      EXPECT_EQ(Str("Name"), append ? "New" : "Changed");
      EXPECT_EQ(Str("Num"), "5");
    }
    ASSERT_EQ(append ? VdbTableAppendConfirm(h_) : VdbTableEditConfirm(h_), 0);
  }
  EXPECT_EQ(All(), "Anna,1;Changed,5;");
}

TEST_F(ApiEditTest, FormulaColumns) {
  // An empty formula on a column without one changes nothing, not even the
  // append-only flag.
  const FNr t = static_cast<FNr>(rltn_);
  const uint8_t flagsBefore = DF[t]->Columns[2].ColumnFlags;
  EXPECT_EQ(VdbTableSetFormula(h_, "Num", "", true), 0);
  EXPECT_EQ(DF[t]->Columns[2].ColumnFlags, flagsBefore);
  EXPECT_EQ(VdbTableSetFormula(h_, "Nothing", "1", false), -10);
  EXPECT_LT(VdbTableSetFormula(h_, "Num", "1 +", false), 0);

  ASSERT_EQ(VdbTableSetFormula(h_, "Num", "42", false), 0) << LastErrorMsg;
  ASSERT_EQ(VdbTableAppend(h_), 0);
  EXPECT_EQ(Str("Num"), "42");
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "F"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);
  EXPECT_EQ(All(), "F,42;");
  ASSERT_EQ(VdbTableSetFormula(h_, "Num", "", false), 0);
  EXPECT_EQ(DF[t]->Columns[2].ColumnFlags & 1, 0);
}

TEST_F(ApiEditTest, StartCommitOnlyDuringAnEdit) {
  ASSERT_EQ(Add("Anna", 1), 0);
  EXPECT_EQ(VdbTableStartCommit(h_), 0);
  EXPECT_FALSE(Browsers[h_]->WriteLocked);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  EXPECT_EQ(VdbTableStartCommit(h_), 0);
  EXPECT_TRUE(Browsers[h_]->WriteLocked);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "5"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);
  EXPECT_FALSE(Browsers[h_]->WriteLocked);
  EXPECT_EQ(All(), "Anna,5;");
}

TEST_F(ApiEditTest, EmptyAndQueryResultHandles) {
  ASSERT_EQ(Add("Anna", 1), 0);
  EXPECT_EQ(VdbTableEmpty(h_), 0);
  EXPECT_EQ(VdbRltnRecordCount(rltn_), 0);
  Browsers.Put(41, std::make_unique<test::OtherCursor>(41));
  for (auto r : {VdbTableAppend(41), VdbTableEdit(41), VdbTableEmpty(41),
                 VdbTableDeleteRecord(41), VdbTableLock(41, 2, 0)})
    EXPECT_EQ(r, -101);
  EXPECT_EQ(VdbTableSetAutoNo(41, 5), 0);
  // A handle whose table was closed names no table any more.
  ASSERT_EQ(VdbRltnClose(rltn_), 0);
  for (auto r : {VdbTableAppend(h_), VdbTableEdit(h_), VdbTableDeleteRecord(h_),
                 VdbTableInitPutMemo(h_, "Notes")})
    EXPECT_EQ(r, -17);
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

class UnnotifiedAppendTest : public test::CursorTest {};

// Appends made without notification leave the header's count behind until
// the next flush; building an index then must count them, not lose them.
TEST_F(UnnotifiedAppendTest, IndexBuiltAfterUnnotifiedAppendsCountsThem) {
  const FNr t = Person({{"Anna", 1}});
  ASSERT_FALSE(DF[t]->Shared);
  TVdbRelation& rel = *DF[t];
  for (const char* name : {"Bert", "Carl", "Dora"}) {
    NewDat(t);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    rel.RecordBuffer[0] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(rel.RecordBuffer + 1, name, std::strlen(name));
    ASSERT_EQ(AppendRec(t, false, 0), 0);
  }
  ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(t), "BYNAME", "Name", false, nullptr), 0)
      << LastErrorMsg;
  EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(t)), 4);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(Browsers[h]->SetAccess("BYNAME.ind", false), 0);
  int32_t seen = 0;
  for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) ++seen;
  EXPECT_EQ(seen, 4);
  const int16_t n = IndexNoByName(t, "BYNAME.ind");
  ASSERT_GT(n, 0);
  EXPECT_EQ(rel.Indexes[n]->RecordCount(), 4);
}

// With the record-id counter at its end an append gets no id: it is refused
// with engine error 81 and writes nothing (no record with id 0, and none
// with the id of the record the new one was a copy of).
TEST_F(ApiEditTest, AppendWithTheRecordIdCounterAtItsEndIsRefused) {
  ASSERT_EQ(Add("first", 1), 0);
  TVdbRelation& rel = *DF[rltn_];
  uint8_t b[4];
  EncodeInt32(b, INT32_MAX);
  WriteNBytes(*rel.DataFile, static_cast<int64_t>(rel.HeaderSize) - 4, 4, b, 0);
  ASSERT_EQ(IO_Error, 0);
  // A table only this process writes keeps the counter in its descriptor,
  // as read at the opening.
  if (!rel.Shared) rel.LastAutoInc = INT32_MAX;
  char msg[256];
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "second"), 0);
  EXPECT_EQ(VdbTableAppendConfirm(h_), -25);
  EXPECT_EQ(VdbGetLastError(msg, 255), -81);
  VdbTableAppendCancel(h_);
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableAppendDuplicate(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "third"), 0);
  EXPECT_EQ(VdbTableAppendConfirm(h_), -25);
  VdbTableAppendCancel(h_);
  EXPECT_EQ(VdbRltnRecordCount(rltn_), 1);
  EXPECT_EQ(All(), "first,1;");
}

}  // namespace
}  // namespace vdb
