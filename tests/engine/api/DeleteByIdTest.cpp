// Deleting by record id through table handles (the id's record found, read
// and deleted, as a bulk deletion does it record by record) beside other
// cursors of the same table: a table opened for exclusive use, where the
// deletion's reads take no locks, against the same table opened shared,
// where every lock is taken; and inside a transaction, which holds the
// record count back, against none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbAccessPaths.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/NetWare.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::Spec;

class DeleteByIdTest : public test::CursorTest {
 protected:
  void TearDown() override {
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  // Creates `name` with Id (record id over Name), Name and Num and the
  // unique index `index` on Name, opens it in `mode` and appends n records:
  // record i has id i, Num i and the name P(10 - i), so that the index
  // orders them backwards. The relation handle.
  int8_t Make(const std::string& name, const char* index, uint16_t mode, int n) {
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0)};
    const std::string path = dir_.File(name);
    EXPECT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, test::FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    const auto rltn = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, mode));
    EXPECT_GT(rltn, 0) << LastErrorMsg;
    EXPECT_EQ(VdbRltnCreateIndex(rltn, index, "Name", true, nullptr), 0) << LastErrorMsg;
    const int8_t h = VdbTableCreate(rltn);
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(VdbTableAppend(h), 0);
      EXPECT_EQ(VdbTableSetStr(h, "Name", ("P" + std::to_string(10 - i)).c_str()), 0);
      EXPECT_EQ(VdbTableSetStr(h, "Num", std::to_string(i).c_str()), 0);
      EXPECT_EQ(VdbTableAppendConfirm(h), 0);
    }
    EXPECT_EQ(VdbTableDelete(h), 0);
    return rltn;
  }

  static std::string Str(int8_t h, const char* column) {
    char buf[64] = {};
    if (VdbTableGetStr(h, column, buf, 63) != 0) return "?";
    std::string s(buf);
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
  }

  // "recNo:Name,Num" of the handle's current record, with the record's
  // bytes as GetRecord hands them out.
  static std::string At(int8_t h) {
    std::string out = std::to_string(VdbTableGetRecNo(h)) + ":" + Str(h, "Name") + "," +
                      Str(h, "Num");
    const int16_t size = VdbTableGetRecordSize(h);
    std::vector<uint8_t> rec(static_cast<size_t>(size > 0 ? size : 0));
    if (size > 0 && VdbTableGetRecord(h, rec.data(), size) == 0) {
      out += "[";
      for (uint8_t b : rec) out += std::to_string(b) + " ";
      out += "]";
    }
    return out;
  }

  // "Name,Num;" of every record in record-number order, or in the order of
  // index `index`, read by a new handle.
  static std::string Rows(int8_t rltn, const char* index = nullptr) {
    const int8_t h = VdbTableCreate(rltn);
    if (index != nullptr) {
      EXPECT_EQ(VdbTableSetAccess(h, index, false), 0);
    }
    std::string out;
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1))
      out += Str(h, "Name") + "," + Str(h, "Num") + ";";
    VdbTableDelete(h);
    return out;
  }

  // A digest of key k's record number and 256 key bytes.
  static std::string Digest(const Index& k) {
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](uint8_t b) { hash = (hash ^ b) * 16777619u; };
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(k.RecNo >> shift));
    for (uint8_t b : k.Key) mix(b);
    return std::to_string(hash);
  }

  // "key <cursor's key> <table's key>": handle h's key and the key its
  // table holds.
  static std::string Keys(int8_t h) {
    const TCursor* c = Browsers[h].get();
    const TVdbRelation* rel = c != nullptr ? OpenTable(c->TableNo) : nullptr;
    if (rel == nullptr) return "key ?";
    return "key " + Digest(c->CursorKey) + " " + Digest(rel->CurrentKey);
  }

  // Deletes by id through h: "id: found set deleted" (the results of
  // GotoAutoNo, SetRecNo and DeleteRecord, the later ones only after a find).
  static std::string DeleteId(int8_t h, int32_t id) {
    const int32_t found = VdbTableGotoAutoNo(h, id);
    std::string out = std::to_string(id) + ": " + std::to_string(found);
    if (found > 0) {
      out += " " + std::to_string(VdbTableSetRecNo(h, found));
      out += " " + std::to_string(VdbTableDeleteRecord(h));
    }
    return out;
  }

  // The run of deletions on table rltn (8 records) with three other
  // cursors: one on the last record (it moves into the first gap), one on
  // the record deleted first, one in index order. One line per step: the
  // step's results, every cursor's position and record, the relation's
  // count and its rows.
  std::string Run(int8_t rltn, const char* indexName) {
    const std::string index = std::string(indexName) + ".ind";
    const int8_t h = VdbTableCreate(rltn);
    const int8_t onLast = VdbTableCreate(rltn);
    const int8_t onGone = VdbTableCreate(rltn);
    const int8_t byName = VdbTableCreate(rltn);
    EXPECT_EQ(VdbTableSetRecNo(onLast, 8), 8);
    EXPECT_EQ(VdbTableSetRecNo(onGone, 3), 3);
    EXPECT_EQ(VdbTableSetAccess(byName, index.c_str(), false), 0);
    EXPECT_GE(VdbTableFirst(byName), 0);
    EXPECT_GE(VdbTableMoveBy(byName, 4), 0);  // P6, record 4
    // The deleting handle holds a key of the index from an earlier run
    // through it: in record-number order a deletion leaves the handle's and
    // the table's key as the plain path leaves them.
    EXPECT_EQ(VdbTableSetAccess(h, index.c_str(), false), 0);
    EXPECT_GE(VdbTableLast(h), 0);
    EXPECT_EQ(VdbTableSetAccess(h, kAccessNumberOrder, false), 0);
    EXPECT_NE(Digest(Browsers[h]->CursorKey), Digest(Index{}));
    std::string log;
    const auto note = [&](const std::string& step) {
      const std::string keys = Keys(h);  // before the reads below move the table's key
      log += step + " | h " + At(h) + " " + keys + " | last " + At(onLast) + " | gone " +
             At(onGone) + " | name " + At(byName) + " | " +
             std::to_string(VdbRltnRecordCount(rltn)) + " " + Rows(rltn) + " " +
             Rows(rltn, index.c_str()) + "\n";
    };
    note(DeleteId(h, 3));  // record 8 moves into 3
    note(DeleteId(h, 8));  // the record that moved, while onLast stands on it
    note(DeleteId(h, 7));  // record 7, now the last one, moves into 3
    // Refused: another cursor edits the record.
    EXPECT_EQ(VdbTableSetRecNo(onLast, 2), 2);
    EXPECT_EQ(VdbTableEdit(onLast), 0);
    note("edited " + DeleteId(h, 2));
    EXPECT_EQ(VdbTableEditCancel(onLast), 0);
    // Failed reads: an id that is gone, no record, a number past the end.
    note(DeleteId(h, 3));
    const int32_t none = VdbTableSetRecNo(h, 0);
    note("none " + std::to_string(none) + " " + std::to_string(VdbTableDeleteRecord(h)));
    note("past " + std::to_string(VdbTableSetRecNo(h, 99)));
    for (int32_t id : {5, 1, 6, 2}) note(DeleteId(h, id));
    // The handle's record changed in memory only (no edit) before the
    // deletion: the deletion removes the keys of the record as stored.
    const int32_t found = VdbTableGotoAutoNo(h, 4);
    std::string step = "changed " + std::to_string(found) + " " +
                       std::to_string(VdbTableSetRecNo(h, found));
    step += " " + std::to_string(VdbTableSetStr(h, "Name", "Q1"));
    step += " " + std::to_string(VdbTableDeleteRecord(h));
    note(step);
    for (int8_t c : {h, onLast, onGone, byName}) EXPECT_EQ(VdbTableDelete(c), 0);
    return log;
  }

  // Run on a new table `name` opened in `mode` by a station for which a
  // table opened exclusively is its own alone (exclusiveHere) or not; the
  // table's reads take locks or not (locked).
  std::string RunOn(const std::string& name, const char* index, uint16_t mode,
                    bool exclusiveHere, bool locked) {
    test::UseStation(dir_.Path() + "/priv1", 11, exclusiveHere);
    const int8_t rltn = Make(name, index, mode, 8);
    if (rltn <= 0) return "not made";
    EXPECT_EQ(LockNeedsNothing(static_cast<FNr>(rltn), true), !locked) << name;
    std::string log = Run(rltn, index);
    EXPECT_EQ(VdbRltnClose(rltn), 0);
    return log;
  }

  // Deletes ids 3, 8, 7, 5 and 1 of a new table `name` (8 records, opened
  // for exclusive use) through one handle alone, in no transaction (end
  // ' ') or in one that is committed ('c') or aborted ('a'). One line per
  // deletion (its results, the handle's record and key, the count), then
  // the count and rows after the end and, opened again, those the files
  // hold.
  std::string DeleteAlone(const std::string& name, const char* index, char end) {
    test::UseStation(dir_.Path() + "/priv1", 11, true);
    int8_t rltn = Make(name, index, 0x10F, 8);
    if (rltn <= 0) return "not made";
    const std::string byName = std::string(index) + ".ind";
    const int8_t h = VdbTableCreate(rltn);
    const auto t = static_cast<FNr>(rltn);
    if (end != ' ') {
      EXPECT_EQ(StartTransAktion(t), 0);
    }
    std::string log;
    for (int32_t id : {3, 8, 7, 5, 1})
      log += DeleteId(h, id) + " | " + At(h) + " | " + Keys(h) + " | " +
             std::to_string(VdbRltnRecordCount(rltn)) + "\n";
    if (end == 'c') {
      EXPECT_EQ(EndTransAktion(t), 0);
    } else if (end == 'a') {
      EXPECT_EQ(AbortTransAktion(t), 0);
    }
    log += "end " + std::to_string(VdbRltnRecordCount(rltn)) + " " + Rows(rltn) + " " +
           Rows(rltn, byName.c_str()) + "\n";
    EXPECT_EQ(VdbTableDelete(h), 0);
    EXPECT_EQ(VdbRltnClose(rltn), 0);
    rltn = static_cast<int8_t>(VdbRltnOpen(dir_.File(name).c_str(), "", 0, 0x10F));
    if (rltn <= 0) return log + "not opened again";
    log += "stored " + std::to_string(VdbRltnRecordCount(rltn)) + " " + Rows(rltn) + " " +
           Rows(rltn, byName.c_str());
    EXPECT_EQ(VdbRltnClose(rltn), 0);
    return log;
  }
};

// A transaction holds the record count back: the deletions take it from
// and leave it in memory until the end writes it.
TEST_F(DeleteByIdTest, InATransactionDeletesAsWithoutOne) {
  const std::string plain = DeleteAlone("plain.dat", "BYPLAIN", ' ');
  const std::string committed = DeleteAlone("committed.dat", "BYCOMMIT", 'c');
  const std::string aborted = DeleteAlone("aborted.dat", "BYABORT", 'a');
  EXPECT_EQ(committed, plain);
  EXPECT_NE(plain.find("end 3 P6,4;P8,2;P4,6; P4,6;P6,4;P8,2;\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("stored 3 P6,4;P8,2;P4,6; P4,6;P6,4;P8,2;"), std::string::npos) << plain;
  // The abort brings every record back, in memory and in the files.
  const size_t run = plain.find("end ");
  EXPECT_EQ(aborted.substr(0, run), plain.substr(0, run));
  const std::string all =
      "P9,1;P8,2;P7,3;P6,4;P5,5;P4,6;P3,7;P2,8; P2,8;P3,7;P4,6;P5,5;P6,4;P7,3;P8,2;P9,1;";
  EXPECT_NE(aborted.find("end 8 " + all + "\n"), std::string::npos) << aborted;
  EXPECT_NE(aborted.find("stored 8 " + all), std::string::npos) << aborted;
}

TEST_F(DeleteByIdTest, EndsAlikeOnAnExclusiveAndASharedTable) {
  const std::string a = RunOn("alone.dat", "BYALONE", 0x10F, true, false);
  const std::string s = RunOn("shared.dat", "BYSHARED", 0x0F, false, true);
  EXPECT_EQ(a, s);
  std::vector<std::string> lines;
  for (size_t at = 0, end = 0; at < a.size(); at = end + 1) {
    end = a.find('\n', at);
    lines.push_back(a.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 12u) << a;
  const auto has = [&](size_t line, const std::string& part) {
    EXPECT_NE(lines[line].find(part), std::string::npos) << "line " << line << ": " << lines[line];
  };
  // Id 3 deleted: record 8 (P2) takes its place; the deleting handle and
  // the cursors on records 8 and 3 stand on it there, the index-order
  // cursor stays on P6. Both orders read the same six records.
  has(0, "3: 3 3 0 | h 3:P2,8[");
  has(0, "| last 3:P2,8[");
  has(0, "| gone 3:P2,8[");
  has(0, "| name 4:P6,4[");
  has(0, "| 7 P9,1;P8,2;P2,8;P6,4;P5,5;P4,6;P3,7; P2,8;P3,7;P4,6;P5,5;P6,4;P8,2;P9,1;");
  // The record that moved is found and deleted where it now is.
  has(1, "8: 3 3 0 | h 3:P3,7[");
  has(1, "| 6 P9,1;P8,2;P3,7;P6,4;P5,5;P4,6; P3,7;P4,6;P5,5;P6,4;P8,2;P9,1;");
  has(2, "7: 3 3 0 | h 3:P4,6[");
  has(2, "| 5 P9,1;P8,2;P4,6;P6,4;P5,5; P4,6;P5,5;P6,4;P8,2;P9,1;");
  // Refused while another cursor edits the record: nothing changes.
  has(3, "edited 2: 2 2 -31 | h 2:P8,2[");
  has(3, "| 5 P9,1;P8,2;P4,6;P6,4;P5,5; P4,6;P5,5;P6,4;P8,2;P9,1;");
  // An id that is gone is not found; without a record the deletion is
  // refused; a number past the end reads the last record.
  has(4, "3: -11 | h 2:P8,2[");
  has(5, "none -11 -5 | h 0:");
  has(5, "| 5 P9,1;P8,2;P4,6;P6,4;P5,5;");
  has(6, "past 5 | h 5:P5,5[");
  // The last record deleted: the handle goes back to the one before it.
  has(7, "5: 5 5 1 | h 4:P6,4[");
  // Record 1 deleted: the index-order cursor follows its record into 1.
  has(8, "1: 1 1 1 | h 1:P6,4[");
  has(8, "| name 1:P6,4[");
  has(8, "| 3 P6,4;P8,2;P4,6; P4,6;P6,4;P8,2;");
  has(11, "changed 1 1 0 1 | h 0:");
  EXPECT_EQ(lines[11].substr(lines[11].size() - 5), "| 0  ") << lines[11];
}

}  // namespace
}  // namespace vdb
