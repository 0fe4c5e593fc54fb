// The public calls that read or write a table, each made once on a fresh
// copy of a set of tables, for the tests that fail one file operation of a
// call (FailedCallTest) and for the helper program that makes the same call
// in a process of its own (tests/helpers/vdb_call_helper).
//
// The tables (MakeCallTables): "people" with Id (record id over Name), Name
// (string of 20), Num (small integer), Notes (memo) and Pic (blob), 48
// records with texts of different lengths, accents, 'ß' and '^', many equal
// Nums, memos of up to several blocks (some empty) and a blob in every
// third record; the user index BYNAME on Name and the index BYNUM on Num.
// "target", an empty table of people's columns. "docs" (Text, Body memo,
// the relation column Words) and its keyword table "kw" for the full text.
// Beside them "rows.txt" (separated text) and "rows.dbf" (dBase, with its
// memo file) for the imports.
//
// Each case opens what it needs through the public header, turns the
// device on around the one call it makes (the failing device of the test,
// nothing in the helper), and answers a text: the call's result and, when
// it is no failure, what the call gave (rows, a memo, an exported file, a
// count). The same call on the same tables gives the same text in any
// process. The tables are closed after each case.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/Coding.h"
#include "tests/engine/api/ApiTables.h"

namespace vdb::test {

constexpr int kCallRows = 48;

// The Name of people's record i: texts of different lengths, accents, 'ß',
// case and '^'.
inline std::string CallName(int i) {
  static const char* const kStems[] = {"m\xFCller", "Muller", "stra\xDF" "e", "strasse",
                                      "\xC9lan",     "elan",   "a^b",          "zed",
                                      "",            "Q"};
  return std::string(kStems[i % 10]) + std::to_string(i % 7);
}

// The memo of people's record i: empty in every fifth, else up to several
// blocks.
inline std::string CallMemo(int i) {
  if (i % 5 == 0) return "";
  std::string s;
  for (int k = 0; static_cast<int>(s.size()) < 45 * i; ++k)
    s += "note" + std::to_string(i) + "." + std::to_string(k) + (k % 3 == 0 ? "\xE9 " : " ");
  return s;
}

// The blob of people's record i (every third one), 700 i bytes.
inline std::string CallBlob(int i) {
  std::string b(static_cast<size_t>(700 * i), '\0');
  for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>((k * 7 + static_cast<size_t>(i)) % 251);
  return b;
}

inline std::vector<TFieldSpec> CallPeopleSpecs() {
  return {Spec("Id", kColAutoInc, 1, 0, "Name"), Spec("Name", kColString, 20),
          Spec("Num", kColSmallInt, 0), Spec("Notes", kColMemo, 0), Spec("Pic", kColBlob, 0)};
}

inline const std::string& FullTextColumns() {
  static const std::string columns("Text\0Body\0", 11);
  return columns;
}

// The result of a call as the answer starts: "r<code>".
inline std::string Code(int32_t code) { return "r" + std::to_string(code); }

// The answer of a call that gave code and, when it is no failure, what.
inline std::string Answered(int32_t code, const std::string& what) {
  return code < 0 ? Code(code) : Code(code) + " " + what;
}

// The code an answer starts with.
inline int32_t AnswerCode(const std::string& answer) {
  return static_cast<int32_t>(std::stol(answer.substr(1)));
}

inline std::string CallTable(const std::string& dir, const char* name) {
  return dir + "/" + name + ".dat";
}

// Builds the full-text index of docs (relation handle; kw open beside it)
// over Text and Body: the answer with the counts.
inline std::string BuildFullText(const std::string& dir, int8_t docs) {
  const std::string kw = CallTable(dir, "kw");
  TFullTextDefinition def{};
  def.KeywordTable = kw.c_str();
  def.RelationColumn = "Words";
  def.Columns = FullTextColumns().c_str();
  def.AddNewKeywords = 1;
  const int16_t r = VdbRltnCreateFullTextIndex(docs, def, nullptr);
  const int32_t sources = def.SourceRecordCount, keywords = def.KeywordCount,
                entries = def.EntryCount;
  return Answered(r, std::to_string(sources) + " " + std::to_string(keywords) + " " +
                         std::to_string(entries));
}

// Makes the tables and files of the cases in dir (which exists): "" when
// made, else what failed. Every table is closed after.
inline std::string MakeCallTables(const std::string& dir) {
  std::vector<TFieldSpec> specs = CallPeopleSpecs();
  const std::string people = dir + "/people.dat";
  if (VdbRltnCreate(people.c_str(), "", "", 0, 3, 5, FromSpecs, &specs, 0) != 0)
    return "create people";
  const std::string target = dir + "/target.dat";
  if (VdbRltnCreate(target.c_str(), "", "", 0, 3, 5, FromSpecs, &specs, 0) != 0)
    return "create target";
  std::vector<TFieldSpec> kwSpecs = {Spec("Word", kColString, 20), Spec("Count", kColSmallInt, 0),
                                     Spec("Id", kColAutoInc, 1, 0, "Word")};
  const std::string kw = dir + "/kw.dat";
  if (VdbRltnCreate(kw.c_str(), "", "", 0, 3, 3, FromSpecs, &kwSpecs, 0) != 0) return "create kw";
  std::vector<TFieldSpec> docSpecs = {Spec("Id", kColAutoInc, 1, 0, "Text"),
                                      Spec("Text", kColString, 60), Spec("Body", kColMemo, 0),
                                      Spec("Words", kColRelation, 0, 0, "kw")};
  const std::string docs = dir + "/docs.dat";
  if (VdbRltnCreate(docs.c_str(), "", "", 0, 3, 4, FromSpecs, &docSpecs, 0) != 0)
    return "create docs";

  const int16_t r = VdbRltnOpen(people.c_str(), "", 0, 0x0F);
  if (r <= 0) return "open people";
  const auto t = static_cast<int8_t>(r);
  if (VdbRltnCreateIndex(t, "BYNAME", "Name", false, nullptr) != 0 ||
      VdbRltnCreateIndex(t, "BYNUM", "Num", false, nullptr) != 0)
    return "index people";
  for (int i = 1; i <= kCallRows; ++i)
    if (AddRow(static_cast<FNr>(t), {"", CallName(i), std::to_string(i % 12 - 3), CallMemo(i)}) !=
        0)
      return "row " + std::to_string(i);
  const int8_t h = VdbTableCreate(t);
  for (int i = 3; i <= kCallRows; i += 3) {
    const std::string blob = CallBlob(i);
    if (VdbTableSetRecNo(h, i) != i || VdbTableEdit(h) != 0 ||
        VdbTableInitPutBlob(h, "Pic", static_cast<int32_t>(blob.size())) != 0)
      return "blob " + std::to_string(i);
    for (size_t at = 0; at < blob.size(); at += 1000) {
      const auto n = static_cast<int16_t>(std::min<size_t>(1000, blob.size() - at));
      if (VdbTablePutBlobBlock(blob.data() + at, n) != n) return "blob block";
    }
    if (VdbTableDonePutBlob(h, "Pic") != 0 || VdbTableEditConfirm(h) != 0) return "blob post";
  }
  // The dBase source of the imports: the first 20 records.
  if (VdbTableExportToDBase(h, (dir + "/rows.dbf").c_str(), 0, "Id <= 20", nullptr) != 20)
    return "rows.dbf";
  VdbTableDelete(h);

  const int16_t k = VdbRltnOpen(kw.c_str(), "", 0, 0x0F);
  const int16_t d = VdbRltnOpen(docs.c_str(), "", 0, 0x0F);
  if (d <= 0 || k <= 0) return "open docs";
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "\xE9psilon"};
  for (int i = 1; i <= 24; ++i) {
    std::string body;
    for (int w = 0; w < 30; ++w) body += std::string(kWords[(i * w) % 5]) + std::to_string(w % 7) + " ";
    if (AddRow(static_cast<FNr>(d), {"", std::string(kWords[i % 5]) + " doc" + std::to_string(i),
                                     body}) != 0)
      return "doc " + std::to_string(i);
  }
  if (const std::string built = BuildFullText(dir, static_cast<int8_t>(d)); AnswerCode(built) != 0)
    return "full text: " + built;
  VdbRltnCloseAll();

  std::FILE* f = std::fopen((dir + "/rows.txt").c_str(), "wb");
  if (f == nullptr) return "rows.txt";
  for (int i = 1; i <= 20; ++i)
    std::fprintf(f, "\"%s\",%d,\"%s\"\r\n", ("i" + CallName(i)).c_str(), i % 9,
                 CallMemo(i).substr(0, 200).c_str());
  std::fclose(f);
  return "";
}

// ---------------------------------------------------------------------------
// What the cases share.

// The relation handle of table name in dir, opened shared with every right.
inline int8_t OpenCallTable(const std::string& dir, const char* name) {
  const int16_t r = VdbRltnOpen(CallTable(dir, name).c_str(), "", 0, 0x0F);
  return static_cast<int8_t>(r > 0 ? r : 0);
}

// A cursor on table name in dir (0 when it cannot be had).
inline int8_t CallCursor(const std::string& dir, const char* name) {
  const int8_t r = OpenCallTable(dir, name);
  return r > 0 ? VdbTableCreate(r) : 0;
}


// Bytes as printable text: what is no printable ASCII as \xNN.
inline std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The whole content of a file ("<none>" when it cannot be read).
inline std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<none>";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The last error "code text".
inline std::string LastCallError() {
  char text[256] = "";
  const int16_t code = VdbGetLastError(text, sizeof text - 1);
  return std::to_string(code) + " " + text;
}

// The field as text of cursor h's current row (name: the column's).
inline std::string FieldText(int8_t h, const char* name) {
  char buf[300] = "";
  const int16_t r = VdbTableGetStr(h, name, buf, sizeof buf - 1);
  return r < 0 ? "<" + std::to_string(r) + ">" : std::string(buf);
}

// A walk over cursor h: from First (or Last) by steps of step, each row's
// fields of names; the code that ended the walk (-11: the end, taken as 0)
// and the rows.
inline std::string Walk(int8_t h, bool fromLast, int32_t step,
                        const std::vector<const char*>& names) {
  std::string rows;
  int32_t m = fromLast ? VdbTableLast(h) : VdbTableFirst(h);
  for (; m >= 0; m = VdbTableMoveBy(h, step)) {
    for (const char* n : names) {
      char buf[300] = "";
      const int16_t r = VdbTableGetStr(h, n, buf, sizeof buf - 1);
      if (r < 0) return Code(r);
      rows += std::string(buf) + "|";
    }
    rows += ";";
  }
  return Answered(m == VDB_RECORD_DOESNT_EXIST ? 0 : m, rows);
}

// The fields of names (as texts; a result set's by their numbers) of every
// row of cursor h, and its memo
// columns of memos read through the block routines; the code that ended
// the walk (the end taken as 0). The cursor is deleted.
inline std::string RowsWithMemos(int8_t h, const std::vector<const char*>& names,
                                 const std::vector<const char*>& memos) {
  std::string rows;
  int32_t m = VdbTableFirst(h);
  for (; m >= 0; m = VdbTableMoveBy(h, 1)) {
    for (const char* n : names) {
      char buf[300] = "";
      const int16_t r = VdbTableGetStr(h, n, buf, sizeof buf - 1);
      if (r < 0) {
        VdbTableDelete(h);
        return Code(r);
      }
      rows += std::string(buf) + "|";
    }
    for (const char* memo : memos) {
      const int32_t length = VdbTableInitGetMemo(h, memo);
      if (length < 0) {
        VdbTableDoneGetMemo();
        VdbTableDelete(h);
        return Code(length);
      }
      std::string text;
      char block[400];
      for (;;) {
        const int16_t got = VdbTableGetMemoBlock(block, sizeof block);
        if (got < 0) {
          VdbTableDoneGetMemo();
          VdbTableDelete(h);
          return Code(got);
        }
        text.append(block, static_cast<size_t>(got));
        if (got < static_cast<int16_t>(sizeof block)) break;
      }
      VdbTableDoneGetMemo();
      rows += std::to_string(length) + ":" + Printable(text) + "|";
    }
    rows += ";";
  }
  VdbTableDelete(h);
  return Answered(m == VDB_RECORD_DOESNT_EXIST ? 0 : m, rows);
}

// Reads the memo (or blob) column of cursor h's current row through the
// block routines: its length and content, or the failure.
inline std::string ReadBlocks(int8_t h, const char* column, bool blob) {
  const int32_t length = blob ? VdbTableInitGetBlob(h, column) : VdbTableInitGetMemo(h, column);
  std::string content;
  int32_t code = length;
  if (length >= 0) {
    char block[512];
    for (;;) {
      const int16_t got = blob ? VdbTableGetBlobBlock(block, sizeof block)
                               : VdbTableGetMemoBlock(block, sizeof block);
      if (got < 0) {
        code = got;
        break;
      }
      content.append(block, static_cast<size_t>(got));
      if (got < static_cast<int16_t>(sizeof block)) break;
    }
  }
  if (blob)
    VdbTableDoneGetBlob();
  else
    VdbTableDoneGetMemo();
  return Answered(code, std::to_string(length) + ":" + Printable(content));
}

// A prepared statement of sql on the tables of dir (0 when refused).
inline int8_t Prepared(const std::string& dir, const char* sql) {
  const auto s = static_cast<int8_t>(VdbStmtCreate());
  if (VdbStmtSetSQLText(s, sql) != 0 || VdbStmtPrepare(s, dir.c_str()) != 0) {
    VdbStmtDelete(s);
    return 0;
  }
  return s;
}

// A SELECT executed (live or into a result set) and its rows read, the
// memo columns of memos through the block routines.
inline std::string SelectRows(int8_t s, bool live, const std::vector<const char*>& names,
                              const std::vector<const char*>& memos = {}) {
  const int8_t h = VdbStmtExecute(s, live);
  return h > 0 ? RowsWithMemos(h, names, memos) : Code(h);
}

// A statement that changes a table, executed: its result and the rows it
// changed.
inline std::string ChangeRows(int8_t s) {
  const int8_t r = VdbStmtExecute(s, false);
  return Answered(r, std::to_string(VdbStmtRowsAffected(s)));
}


// The cursor's marked records, "n,n,...".
inline std::string MarkedOf(int8_t h) {
  std::string out;
  for (int32_t n = 1; n <= 2 * kCallRows; ++n)
    if (VdbTableIsMarked(h, n)) out += std::to_string(n) + ",";
  return out;
}

// The records of table name in dir as a further station finds them, the
// record ids among them: "<what is wrong, or sound> <count>|id,Name,Num;..."
// in record-number order (every table closed after).
inline std::string TableIds(const std::string& dir, const char* name) {
  std::string state;
  const std::string problem = CheckTableFile(CallTable(dir, name), &state);
  return (problem.empty() ? "sound" : problem) + " " + state.substr(0, state.find('#'));
}

// The largest record id of cursor h's table (0 for none), read walking it.
inline int32_t LargestId(int8_t h) {
  int32_t largest = 0;
  for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1))
    largest = std::max(largest, static_cast<int32_t>(std::atol(FieldText(h, "Id").c_str())));
  return largest;
}

// What the next changes of people in dir meet: an SQL INSERT, an append
// through a new cursor and a mark on it, each one's answer, the record ids
// the two new records got counted from the largest id before them (+1 and
// +2 when the counter went on from the table's last id, and the id index
// takes them in order), and how a further station finds the table after
// them. Every table is closed after. The same in any process for the same
// tables: what a failed call left in its process or files shows here.
inline std::string ProbePeople(const std::string& dir) {
  const int8_t h = CallCursor(dir, "people");
  if (h <= 0) return "open failed";
  const int32_t largest = LargestId(h);
  std::string out;
  const int8_t s = Prepared(dir, "INSERT INTO people (Name, Num) VALUES ('probe', 9)");
  out += "insert " + (s > 0 ? Code(VdbStmtExecute(s, false)) : std::string("refused"));
  if (s > 0) VdbStmtDelete(s);
  int32_t r = VdbTableAppend(h);
  if (r == 0) r = VdbTableSetStr(h, "Name", "probe");
  if (r == 0) r = VdbTableSetStr(h, "Num", "9");
  if (r == 0) r = VdbTableAppendConfirm(h);
  if (r != 0) (void)VdbTableAppendCancel(h);
  out += "; append " + Code(r) + "; ids";
  for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1))
    if (FieldText(h, "Name").rfind("probe", 0) == 0)
      out += " +" + std::to_string(std::atol(FieldText(h, "Id").c_str()) - largest);
  const int32_t marked = VdbTableMark(h, "Num = 9", 1, nullptr);
  out += "; mark " + Code(marked) + " " + std::to_string(VdbTableGetNumMarks(h));
  VdbTableDelete(h);
  VdbRltnCloseAll();
  const std::string ids = TableIds(dir, "people");
  return out + "; " + ids.substr(0, ids.find(' '));
}

// What the table of relation r holds for others: "" when a new cursor
// takes the write lock at once (another process's, as this process's own
// locks nest) and edits every record; else the first refusal.
inline std::string HeldIn(int8_t r) {
  const int8_t h = VdbTableCreate(r);
  if (h <= 0) return "cursor " + Code(h);
  std::string held;
  const int16_t lock = VdbTableLock(h, 2, 0);
  if (lock != 0) held = "write lock " + Code(lock) + " " + LastCallError();
  else (void)VdbTableUnlock(h, 2);
  for (int32_t m = VdbTableFirst(h); held.empty() && m >= 0; m = VdbTableMoveBy(h, 1)) {
    const int16_t e = VdbTableEdit(h);
    if (e == 0) (void)VdbTableEditCancel(h);
    else held = "edit of record " + std::to_string(m) + " " + Code(e) + " " + LastCallError();
  }
  VdbTableDelete(h);
  return held;
}

// What the tables people and target of dir hold for this process, opened
// here (every table closed after): "" when nothing, else "name: refusal;".
inline std::string HeldInTables(const std::string& dir) {
  std::string out;
  for (const char* name : {"people", "target"}) {
    const int8_t r = OpenCallTable(dir, name);
    const std::string held = r > 0 ? HeldIn(r) : "open " + Code(r) + " " + LastCallError();
    if (!held.empty()) out += std::string(name) + ": " + held + ";";
  }
  VdbRltnCloseAll();
  return out;
}

// ---------------------------------------------------------------------------
// The cases.

// What a case opened before its call, for the call (made again on the same
// handles once the device works).
struct CallContext {
  std::string dir;
  int8_t r = 0, r2 = 0;  // relation handles
  int8_t h = 0, h2 = 0;  // cursors
  int8_t s = 0;          // a prepared statement
  std::vector<uint8_t> rec;
};

struct FailedCall {
  const char* what;
  // The table of dir the call changes ("" none): as before the call or as
  // the call completed, whatever the call answers. Every other table stays
  // as it was.
  const char* changes;
  // Opens what the call works on (no fault then).
  void (*prepare)(CallContext& c);
  // The call: its answer.
  std::string (*call)(CallContext& c);
  // What the call left, read after it (no fault then), added to an answer
  // that is no failure; null: nothing.
  std::string (*after)(CallContext& c, const std::string& answer) = nullptr;
  // A failure part way keeps the rows before it (an import or a batch move
  // without a transaction): the table then holds the first rows of the
  // clean run. An import answers their count, the last error telling the
  // failure.
  bool keepsRows = false;
  // Takes away what a call that changes no table made (a new table), so
  // that the same call can be made again in a new process; null: nothing.
  void (*undo)(CallContext& c) = nullptr;
  // A failure after the call's edit began keeps the edit for the caller to
  // confirm again or cancel: cancelled before what the process holds is
  // looked at.
  bool keepsEdit = false;
  // A change made whose reset of the record-id counter could not be written
  // (after its commit: the journal holds no counter) leaves the counter
  // where it was: the next records get the ids after the last one drawn
  // before the call, none twice.
  bool countsOn = false;
  // A macro run: it answers the run (0 when it ran), a built-in that fails
  // answers the failure as its value (the case answers it as the failure),
  // and the last error is the run's, none.
  bool failsInValue = false;
};

// The structure copy made as "shape" goes.
inline void DropShape(CallContext& c) {
  VdbDeleteDatFile(CallTable(c.dir, "shape").c_str(), "", 0);
}

inline void PeopleCursor(CallContext& c) {
  c.r = OpenCallTable(c.dir, "people");
  c.h = c.r > 0 ? VdbTableCreate(c.r) : 0;
}

inline void PeopleByName(CallContext& c) {
  PeopleCursor(c);
  VdbTableSetAccess(c.h, "BYNAME.ind", false);
}

inline void PeopleByNum(CallContext& c) {
  PeopleCursor(c);
  VdbTableSetAccess(c.h, "BYNUM.ind", false);
}

inline void PeopleCurrent(CallContext& c) {
  PeopleCursor(c);
  VdbSetPrimaryTable(c.h);
}

// A people cursor and a statement of sql prepared on dir.
template <const char* sql>
void PeopleStatement(CallContext& c) {
  PeopleCursor(c);
  c.s = Prepared(c.dir, sql);
}

// people's cursor as the source (in the order of access), target's as the
// destination.
inline void PeopleToTarget(CallContext& c) {
  PeopleCursor(c);
  c.r2 = OpenCallTable(c.dir, "target");
  c.h2 = c.r2 > 0 ? VdbTableCreate(c.r2) : 0;
}

inline void TargetCursor(CallContext& c) {
  c.r = OpenCallTable(c.dir, "target");
  c.h = c.r > 0 ? VdbTableCreate(c.r) : 0;
}

inline void FullTextTables(CallContext& c) {
  c.r2 = OpenCallTable(c.dir, "kw");
  c.r = OpenCallTable(c.dir, "docs");
  c.h = c.r > 0 ? VdbTableCreate(c.r) : 0;
}

// The full-text tables and a cursor (h2) on docs' relation table; rec: the
// two ids of its first record.
inline void WordsCursor(CallContext& c) {
  FullTextTables(c);
  // Opened with docs.
  const int16_t words = VdbGetRltnHdl((c.dir + "/WORDS.REL").c_str());
  c.h2 = words > 0 ? VdbTableCreate(static_cast<int8_t>(words)) : 0;
  c.rec.assign(8, 0);
  if (c.h2 > 0 && VdbTableSetRecNo(c.h2, 1) == 1)
    (void)VdbTableGetRecord(c.h2, c.rec.data(), static_cast<int32_t>(c.rec.size()));
}
inline int32_t FirstId(const CallContext& c) { return DecodeInt32(c.rec.data()); }
inline int32_t SecondId(const CallContext& c) { return DecodeInt32(c.rec.data() + 4); }

// The bytes of the files named, "name=bytes;" each.
inline std::string FilesOf(const std::string& dir, const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& w : names) bytes += w + "=" + Printable(FileBytes(dir + "/" + w)) + ";";
  return bytes;
}

// The state of table name in dir as a further station finds it (every
// table closed after), or what is wrong with it.
inline std::string TableShape(const std::string& dir, const char* name) {
  std::string state;
  const std::string problem = CheckTableFile(CallTable(dir, name), &state, true);
  return problem.empty() ? state : "damaged: " + problem;
}

// The structure of "people" copied as "shape", and the shape it has.
inline std::string CopyShape(CallContext& c) {
  return Answered(VdbCopyStructure(CallTable(c.dir, "people").c_str(),
                                   CallTable(c.dir, "shape").c_str(), "", 0),
                  "");
}
inline std::string ShapeAfter(CallContext& c, const std::string& a) {
  return a + TableShape(c.dir, "shape");
}

inline constexpr char kUpdateSql[] = "UPDATE people SET Num = Num + 20 WHERE Num < 3";
inline constexpr char kDeleteSql[] = "DELETE FROM people WHERE Name >= 's'";
inline constexpr char kInsertSql[] = "INSERT INTO people (Name, Num) VALUES ('added', 7)";
inline constexpr char kInsertSelectSql[] =
    "INSERT INTO target (Name, Num) SELECT Name, Num FROM people WHERE Num > 4";
inline constexpr char kOrderedSql[] = "SELECT Name, Num FROM people ORDER BY Name";
inline constexpr char kRangeSql[] = "SELECT Id, Name, Num FROM people WHERE Num >= 2 ORDER BY Num";
inline constexpr char kSortedSql[] =
    "SELECT Name, Num FROM people WHERE Id > 5 ORDER BY Num DESC, Name";
inline constexpr char kGroupedSql[] = "SELECT Num, COUNT(*) AS Many FROM people GROUP BY Num";
inline constexpr char kMemoSql[] = "SELECT Name, Notes FROM people WHERE Num = 4";

inline std::string ImportSdf(CallContext& c, bool transaction) {
  const int16_t map[] = {0, 1, 2, 3, 0};
  int32_t bad = 0;
  const int32_t r = VdbTableImportFromSdf(c.h, (c.dir + "/rows.txt").c_str(), 0, '"', ',', false,
                                          0, map, "", transaction, nullptr, bad);
  return Answered(r, "bad " + std::to_string(bad));
}

inline std::string ImportDbf(CallContext& c, bool transaction) {
  const int16_t map[] = {0, 2, 3, 4, 0};
  int32_t bad = 0;
  const int32_t r = VdbTableImportFromDBase(c.h, (c.dir + "/rows.dbf").c_str(), 0, 0, map, "",
                                            transaction, nullptr, bad);
  return Answered(r, "bad " + std::to_string(bad));
}

// people's rows into the cursor's table.
inline std::string ImportTable(CallContext& c, bool transaction) {
  const int16_t map[] = {0, 2, 3, 4, 5};
  int32_t bad = 0;
  const int32_t r = VdbTableImportFromVdb(c.h, CallTable(c.dir, "people").c_str(), "", 0, 0, map,
                                          "", transaction, nullptr, bad);
  return Answered(r, "bad " + std::to_string(bad));
}

inline std::string BatchMove(CallContext& c, bool transaction) {
  const int16_t map[] = {0, 2, 3, 4, 5};
  return Answered(VdbTableBatchMove(c.h2, c.h, "", map, 1, transaction, nullptr), "");
}

// A keyword search through the docs cursor: the count and the records.
inline std::string SearchFullText(CallContext& c) {
  const std::string kw = CallTable(c.dir, "kw");
  const std::string rels = c.dir + "/WORDS.REL" + std::string(1, '\0');
  TFullTextSearch search{};
  search.KeywordTable = kw.c_str();
  search.RelationTables = rels.c_str();
  search.Condition = "beta";
  const int32_t r = VdbTableMarkFullText(c.h, search);
  return Answered(r, MarkedOf(c.h));
}

// The walk of c's cursor in the order of index.
inline std::string ByIndex(CallContext& c, const char* index) {
  const int16_t r = VdbTableSetAccess(c.h, index, false);
  return r != 0 ? Code(r) : Walk(c.h, false, 1, {"Id", "Num"});
}

inline const std::vector<FailedCall>& FailedCalls() {
  static const std::vector<FailedCall> calls = {
      // Look-ups.
      {"find by key", "", PeopleCursor,
       [](CallContext& c) {
         bool exact = false;
         const int32_t r = VdbTableFindRec(c.h, "BYNAME.ind", "strasse3", exact);
         return Answered(r, exact ? "exact" : "near");
       }},
      {"find by a record's key", "",
       [](CallContext& c) {
         PeopleCursor(c);
         c.rec.resize(static_cast<size_t>(VdbTableGetRecordSize(c.h)));
         VdbTableSetRecNo(c.h, 29);
         VdbTableGetRecord(c.h, c.rec.data(), static_cast<int32_t>(c.rec.size()));
       },
       [](CallContext& c) {
         bool exact = false;
         const int32_t r = VdbTableFindRec2(c.h, "BYNUM.ind", c.rec.data(),
                                            static_cast<int32_t>(c.rec.size()), exact);
         return Answered(r, exact ? "exact" : "near");
       }},
      {"continue a key search", "", PeopleCursor,
       [](CallContext& c) {
         bool exact = false;
         int32_t r = VdbTableFindRec(c.h, "BYNUM.ind", "2", exact);
         if (r > 0) r = VdbTableSetRecNo(c.h, r);
         std::string seen;
         for (int k = 0; k < 6 && r >= 0; ++k) {
           r = VdbTableSearchContinue(c.h, nullptr);
           if (r >= 0) seen += std::to_string(r) + ",";
         }
         return Answered(r == VDB_RECORD_DOESNT_EXIST ? 0 : r, seen);
       }},
      {"search a condition", "", PeopleByName,
       [](CallContext& c) {
         const int32_t r = VdbTableSearch(c.h, "Num = 4", nullptr);
         if (r <= 0) return Answered(r, "");
         const int32_t again = VdbTableSearchContinue(c.h, nullptr);
         return Answered(again == VDB_RECORD_DOESNT_EXIST ? r : again, std::to_string(again));
       }},
      {"mark", "", PeopleCursor,
       [](CallContext& c) {
         const int32_t r = VdbTableMark(c.h, "Name >= 'm' AND Num < 5", 1, nullptr);
         return Answered(r, MarkedOf(c.h));
       }},
      // Walks.
      {"walk an index", "", PeopleByName,
       [](CallContext& c) { return Walk(c.h, false, 1, {"Id", "Name", "Num"}); }},
      {"walk an index backwards", "", PeopleByNum,
       [](CallContext& c) { return Walk(c.h, true, -1, {"Id", "Num"}); }},
      {"walk the records", "", PeopleCursor,
       [](CallContext& c) { return Walk(c.h, false, 1, {"Name", "Num"}); }},
      // SQL.
      {"SELECT ordered by an index", "", PeopleStatement<kOrderedSql>,
       [](CallContext& c) { return SelectRows(c.s, false, {"1", "2"}); }},
      {"SELECT over a key range, live", "", PeopleStatement<kRangeSql>,
       [](CallContext& c) { return SelectRows(c.s, true, {"Id", "Name", "Num"}); }},
      {"SELECT sorted", "", PeopleStatement<kSortedSql>,
       [](CallContext& c) { return SelectRows(c.s, false, {"1", "2"}); }},
      {"SELECT grouped", "", PeopleStatement<kGroupedSql>,
       [](CallContext& c) { return SelectRows(c.s, false, {"1", "2"}); }},
      {"SELECT of memos into a result set", "", PeopleStatement<kMemoSql>,
       [](CallContext& c) { return SelectRows(c.s, false, {"1"}, {"Notes"}); }},
      {"UPDATE", "people", PeopleStatement<kUpdateSql>,
       [](CallContext& c) { return ChangeRows(c.s); }},
      {"DELETE", "people", PeopleStatement<kDeleteSql>,
       [](CallContext& c) { return ChangeRows(c.s); }},
      {"INSERT", "people", PeopleStatement<kInsertSql>,
       [](CallContext& c) { return ChangeRows(c.s); }},
      {"INSERT ... SELECT", "target", PeopleStatement<kInsertSelectSql>,
       [](CallContext& c) { return ChangeRows(c.s); }},
      // Memos and blobs.
      {"memo through a cursor", "", PeopleCursor,
       [](CallContext& c) {
         const int32_t at = VdbTableSetRecNo(c.h, 44);
         return at < 0 ? Code(at) : ReadBlocks(c.h, "Notes", false);
       }},
      {"blob through a cursor", "", PeopleCursor,
       [](CallContext& c) {
         const int32_t at = VdbTableSetRecNo(c.h, 6);
         return at < 0 ? Code(at) : ReadBlocks(c.h, "Pic", true);
       }},
      // Changes of records.
      {"replace", "people",
       [](CallContext& c) {
         PeopleCurrent(c);
         VdbTableSetAccess(c.h, "BYNUM.ind", false);
       },
       [](CallContext& c) {
         return Answered(VdbTableReplace(c.h, "Num < 2", "Num := Num + 30", nullptr, false), "");
       }},
      {"replace in a transaction", "people", PeopleCurrent,
       [](CallContext& c) {
         return Answered(VdbTableReplace(c.h, "Name < 'n'", "Num := Num - 10", nullptr, true), "");
       }},
      {"edit with a memo", "people", PeopleCursor,
       [](CallContext& c) {
         (void)VdbTableEditCancel(c.h);
         int32_t r = VdbTableSetRecNo(c.h, 12);
         if (r >= 0) r = VdbTableEdit(c.h);
         if (r == 0) r = VdbTableSetStr(c.h, "Num", "99");
         if (r == 0) r = VdbTableInitPutMemo(c.h, "Notes");
         if (r == 0) {
           const std::string text(1500, 'w');
           VdbTablePutMemoBlock(text.data(), static_cast<int16_t>(text.size()));
           r = VdbTableDonePutMemo(c.h, "Notes");
         }
         if (r == 0) r = VdbTableEditConfirm(c.h);
         return Answered(r, "");
       },
       nullptr, false, nullptr, true},
      {"edit with a blob", "people", PeopleCursor,
       [](CallContext& c) {
         (void)VdbTableEditCancel(c.h);
         int32_t r = VdbTableSetRecNo(c.h, 6);
         if (r >= 0) r = VdbTableEdit(c.h);
         const std::string blob(5000, '\x7F');
         if (r == 0) r = VdbTableInitPutBlob(c.h, "Pic", static_cast<int32_t>(blob.size()));
         for (size_t at = 0; r == 0 && at < blob.size(); at += 1000) {
           if (VdbTablePutBlobBlock(blob.data() + at, 1000) != 1000) r = -1;
         }
         if (r == 0) r = VdbTableDonePutBlob(c.h, "Pic");
         if (r == 0) r = VdbTableEditConfirm(c.h);
         return Answered(r, "");
       },
       nullptr, false, nullptr, true},
      {"append", "people", PeopleCursor,
       [](CallContext& c) {
         (void)VdbTableAppendCancel(c.h);
         int32_t r = VdbTableAppend(c.h);
         if (r == 0) r = VdbTableSetStr(c.h, "Name", "appended");
         if (r == 0) r = VdbTableSetStr(c.h, "Num", "12");
         if (r == 0) r = VdbTableAppendConfirm(c.h);
         return Answered(r, "");
       }},
      // The record found by its key (none the second time: the case made
      // again in a new process changes nothing more).
      {"delete a record", "people", PeopleByNum,
       [](CallContext& c) {
         bool exact = false;
         int32_t r = VdbTableFindRec(c.h, "BYNAME.ind", "strasse3", exact);
         if (r == VDB_RECORD_DOESNT_EXIST || (r > 0 && !exact)) return Answered(0, "none");
         if (r > 0) r = VdbTableSetRecNo(c.h, r);
         if (r >= 0) r = VdbTableDeleteRecord(c.h);
         return Answered(r, "");
       }},
      {"delete the marked records", "people", PeopleCursor,
       [](CallContext& c) {
         int32_t r = VdbTableMark(c.h, "Num > 14", 1, nullptr);
         if (r >= 0) r = VdbTableDeleteMarkedRecs(c.h, nullptr, false);
         return Answered(r, "");
       }},
      // Exports.
      {"export to separated text", "", PeopleByName,
       [](CallContext& c) {
         return Answered(VdbTableExportToSdf(c.h, (c.dir + "/out.txt").c_str(), '"', ';', true, 0,
                                             "", nullptr),
                         "");
       },
       [](CallContext& c, const std::string& a) { return a + FilesOf(c.dir, {"out.txt"}); }},
      {"export to dBase", "", PeopleByName,
       [](CallContext& c) {
         return Answered(
             VdbTableExportToDBase(c.h, (c.dir + "/out.dbf").c_str(), 0, "", nullptr), "");
       },
       [](CallContext& c, const std::string& a) {
         return a + FilesOf(c.dir, {"out.dbf", "out.dbt"});
       }},
      {"export to XML", "", PeopleByName,
       [](CallContext& c) {
         return Answered(
             VdbTableExportToMyBase(c.h, (c.dir + "/out.xml").c_str(), "Num <> 1", nullptr), "");
       },
       [](CallContext& c, const std::string& a) { return a + FilesOf(c.dir, {"out.xml"}); }},
      {"export to a new table", "", PeopleByNum,
       [](CallContext& c) {
         return Answered(VdbTableExportToVdb(c.h, (c.dir + "/copy.dat").c_str(), "", nullptr),
                         "");
       },
       [](CallContext& c, const std::string& a) { return a + TableShape(c.dir, "copy"); }},
      // Imports.
      {"import separated text", "people", PeopleCursor,
       [](CallContext& c) { return ImportSdf(c, false); }, nullptr, true},
      {"import separated text in a transaction", "people", PeopleCursor,
       [](CallContext& c) { return ImportSdf(c, true); }},
      {"import dBase", "people", PeopleCursor, [](CallContext& c) { return ImportDbf(c, false); }, nullptr, true},
      {"import dBase in a transaction", "people", PeopleCursor,
       [](CallContext& c) { return ImportDbf(c, true); }},
      // Batch moves and copies.
      {"batch move in a transaction", "target", PeopleToTarget,
       [](CallContext& c) { return BatchMove(c, true); }},
      {"batch move", "target",
       [](CallContext& c) {
         PeopleToTarget(c);
         VdbTableSetAccess(c.h, "BYNUM.ind", false);
       },
       [](CallContext& c) { return BatchMove(c, false); }, nullptr, true},
      {"copy the structure", "", [](CallContext&) {},
       CopyShape, ShapeAfter, false, DropShape},
      {"copy the structure of an open table", "", PeopleCursor,
       CopyShape, ShapeAfter, false, DropShape},
      // Full text.
      {"full-text build", "", FullTextTables,
       [](CallContext& c) { return BuildFullText(c.dir, c.r); },
       [](CallContext& c, const std::string& a) { return a + " " + SearchFullText(c); }},
      {"full-text search", "", FullTextTables, SearchFullText},
      // Index changes: the records in the order of the index made again.
      {"refresh an index", "", PeopleCursor,
       [](CallContext& c) { return Answered(VdbRltnRefreshIndex(c.r, "BYNUM.ind", nullptr), ""); },
       [](CallContext& c, const std::string& a) { return a + ByIndex(c, "BYNUM.ind"); }},
      {"refresh every index", "", PeopleCursor,
       [](CallContext& c) { return Answered(VdbRltnRefreshIndex(c.r, nullptr, nullptr), ""); },
       [](CallContext& c, const std::string& a) {
         return a + ByIndex(c, "BYNAME.ind") + ByIndex(c, "BYNUM.ind");
       }},
      // Marks: those the cursor had before stay on a failure.
      {"mark the doubles", "",
       [](CallContext& c) {
         PeopleByNum(c);
         if (VdbTableSetRecNo(c.h, 1) >= 0) (void)VdbTableToggleMark(c.h);
       },
       [](CallContext& c) { return Answered(VdbTableMarkDoubles(c.h, nullptr), MarkedOf(c.h)); }},
      {"sort the marked records", "",
       [](CallContext& c) {
         PeopleCursor(c);
         (void)VdbTableMark(c.h, "Num > 10", 1, nullptr);
       },
       [](CallContext& c) {
         const int16_t r = VdbTableSortMarkedRecs(c.h, "Name");
         if (r != 0) return Answered(r, "");
         const int16_t access = VdbTableSetAccess(c.h, "Markierung", true);
         if (access != 0) return Answered(access, "");
         const std::string order = Walk(c.h, false, 1, {"Id", "Name"});
         (void)VdbTableSetAccess(c.h, "Nummer", false);
         return AnswerCode(order) < 0 ? order : Answered(r, order);
       }},
      {"append a duplicate", "people", PeopleCursor,
       [](CallContext& c) {
         (void)VdbTableAppendCancel(c.h);
         int32_t r = VdbTableSetRecNo(c.h, 3);
         if (r >= 0) r = VdbTableAppendDuplicate(c.h);
         if (r == 0) r = VdbTableSetStr(c.h, "Name", "duplicate");
         if (r == 0) r = VdbTableAppendConfirm(c.h);
         return Answered(r, "");
       }},
      {"append with an identification text", "people", PeopleCursor,
       [](CallContext& c) {
         (void)VdbTableAppendCancel(c.h);
         int32_t r = VdbTableAppendWithIDInfo(c.h, "preset");
         if (r == 0) r = VdbTableSetStr(c.h, "Num", "12");
         if (r == 0) r = VdbTableAppendConfirm(c.h);
         return Answered(r, "");
       }},
      {"import a table", "target", TargetCursor,
       [](CallContext& c) { return ImportTable(c, false); }, nullptr, true},
      {"import a table in a transaction", "target", TargetCursor,
       [](CallContext& c) { return ImportTable(c, true); }},
      // The language's route: a record found by its key deleted by a
      // macro (none the second time, refused as record 0).
      {"delete through a macro", "people", PeopleCursor,
       [](CallContext& c) {
         uint8_t code[256] = {};
         const std::string t = std::to_string(c.r);
         const std::string text =
             "DelRec(" + t + ", FindRec(" + t + ", 'strasse3', 'BYNAME.ind', 1))";
         if (const int16_t t = VdbTokenize(c.h, code, 255, text.c_str()); t != 0)
           return "tokenize " + Code(t);
         char result[256] = "";
         const int16_t r = VdbExecMacro(c.h, result, code, 255, 0);
         return Answered(r, result);
       }},
      // The language's transactions: a run that begins one on people,
      // changes a record under it and ends it. The run's value is
      // TransOff's, the error of the lock's release after the commit (the
      // change then stands): the case answers it as a failure.
      {"change in a macro's transaction", "people", PeopleCursor,
       [](CallContext& c) {
         uint8_t code[256] = {};
         const std::string t = std::to_string(c.r);
         const std::string text = "TransOn(" + t + "); ReadRec(" + t + ", 2); SetField(" + t +
                                  ", 3, '77'); WriteRec(" + t + ", 2); TransOff(" + t + ")";
         if (const int16_t t = VdbTokenize(c.h, code, 255, text.c_str()); t != 0)
           return "tokenize " + Code(t);
         char result[256] = "";
         const int16_t r = VdbExecMacro(c.h, result, code, 255, 0);
         const int value = std::atoi(result);
         return Answered(r != 0 || value == 0 ? r : -value, r != 0 ? result : "");
       },
       nullptr, false, nullptr, false, false, true},
      // The entry of the relation table's first record, its keyword id
      // moved on by 1000, and back for the next process.
      {"change a relation entry", "", WordsCursor,
       [](CallContext& c) {
         return Answered(VdbTableChangeRelEntry(c.h2, FirstId(c), SecondId(c), SecondId(c) + 1000),
                         "");
       },
       nullptr, false,
       [](CallContext& c) {
         (void)VdbTableChangeRelEntry(c.h2, FirstId(c), SecondId(c) + 1000, SecondId(c));
       }},
      {"empty", "people", PeopleCursor,
       [](CallContext& c) { return Answered(VdbTableEmpty(c.h), ""); }, nullptr, false, nullptr,
       false, true},
      // A record appended into target through its link to people's third
      // record (Num taken over from the master).
      {"append through a link", "target",
       [](CallContext& c) {
         PeopleToTarget(c);
         VdbTableDelete(c.h2);
         (void)VdbTableSetRecNo(c.h, 3);
         c.h2 = VdbTableCreateLinkedTable(c.h, c.r2, "$people[Num] = $target[Num]", "Name");
       },
       [](CallContext& c) {
         (void)VdbTableAppendCancel(c.h2);
         int32_t r = VdbTableAppendLinked(c.h2, c.h);
         if (r == 0) r = VdbTableSetStr(c.h2, "Name", "linked");
         if (r == 0) r = VdbTableAppendConfirm(c.h2);
         return Answered(r, "");
       }},
      // An edit whose write lock is taken before its confirmation.
      {"edit with its commit started", "people", PeopleCursor,
       [](CallContext& c) {
         (void)VdbTableEditCancel(c.h);
         int32_t r = VdbTableSetRecNo(c.h, 5);
         if (r >= 0) r = VdbTableEdit(c.h);
         if (r == 0) r = VdbTableSetStr(c.h, "Num", "17");
         if (r == 0) r = VdbTableStartCommit(c.h);
         if (r == 0) r = VdbTableEditConfirm(c.h);
         return Answered(r, "");
       },
       nullptr, false, nullptr, true},
      // The whole of people as a dBase file (named with ".DBF") and its memo
      // file.
      {"convert to dBase", "", [](CallContext&) {},
       [](CallContext& c) {
         return Answered(VdbConvertToDBase(CallTable(c.dir, "people").c_str(),
                                           (c.dir + "/conv.dbf").c_str(), nullptr),
                         "");
       },
       [](CallContext& c, const std::string& a) {
         return a + FilesOf(c.dir, {"conv.DBF", "conv.dbt"});
       },
       false,
       [](CallContext& c) {
         std::filesystem::remove(c.dir + "/conv.DBF");
         std::filesystem::remove(c.dir + "/conv.dbt");
       }},
  };
  return calls;
}

// The number of the case named what.
inline size_t CallNumber(const std::string& what) {
  const std::vector<FailedCall>& calls = FailedCalls();
  for (size_t n = 0; n < calls.size(); ++n)
    if (what == calls[n].what) return n;
  return calls.size();
}

// Frees what the case opened and closes every table.
inline void FinishCall(CallContext& c) {
  if (c.s > 0) VdbStmtDelete(c.s);
  if (c.h > 0) VdbTableDelete(c.h);
  if (c.h2 > 0) VdbTableDelete(c.h2);
  c.s = c.h = c.h2 = 0;
  VdbRltnCloseAll();
}

// Case c made once on the tables of dir, without a fault: its answer with
// what it left. Every table is closed after.
inline std::string MakeCall(const FailedCall& c, const std::string& dir) {
  CallContext ctx;
  ctx.dir = dir;
  c.prepare(ctx);
  std::string answer = c.call(ctx);
  if (c.after != nullptr && AnswerCode(answer) >= 0) answer = c.after(ctx, answer);
  FinishCall(ctx);
  return answer;
}

}  // namespace vdb::test
