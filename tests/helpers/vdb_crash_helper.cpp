// A station on a shared table that changes it only through the public
// engine API (engine/api/VdbEng.h) and can be killed at a chosen file
// write, for the crash tests of posts and SQL statements. Reads one command
// per line from standard input and answers each with one line.
//
// The table has the columns Id (record id), Name, Num and Notes (memo). A
// cut counts the write system calls of every file the engine writes from
// the moment it is armed; the process kills itself (SIGKILL, no clean-up)
// just before write number N, as a crash between two file changes would.
//
// Commands (h is the one table handle the helper opens):
//   open PATH PRIVDIR STATION   network parameters, the table shared with
//                               every right and a handle on it: "ok"
//   cut N                       arm the cut at write N (0: only count): "ok"
//   cutrelease                  kill at the write after the control-file
//                               header write that gives the write lock
//                               back (before the slot shows it given
//                               back): "ok"
//   stall SUFFIX                stop before the first write to a file
//                               whose name ends in SUFFIX, answering
//                               "stalled"; the next input line goes on: "ok"
//   stallread SUFFIX            as stall, before the first read of such a
//                               file
//   stallfail SUFFIX N [ON]     stop before the N-th write to a file whose
//                               name ends in SUFFIX, answering "stalled";
//                               when the next input line arrives that
//                               write fails (EIO), with ON every write from
//                               then on, and the process goes on: "ok"
//   swapstop STALL KILL         at step STALL of a restructuring or its
//                               swap (TableSwapStep) stop, answering
//                               "stalled" (the next input line goes on);
//                               at step KILL kill the process: "ok"
//   cutafter SUFFIX N [PASS]    kill at the first write after the N-th write
//                               to a file whose name ends in SUFFIX (a
//                               station killed inside a run of such writes,
//                               as a roll-back's record images), letting
//                               through the writes to files whose name ends
//                               in PASS: "ok"
//   writes                      "ok <writes counted since the arming>"
//   tablenums                   as nums, read through a cursor of its own
//                               (whatever path the handles are set to)
//   fail KIND N                 the device fails from the N-th write on
//                               (counted from now over every file the
//                               engine writes, control files included):
//                               KIND enospc fails every such write with
//                               ENOSPC (a full disk), eio with EIO, and
//                               every read from then on as well: "ok"
//   heal                        the device works again: "ok"
//   nums                        "ok <Num of record 1>,<of record 2>,..." read
//                               through the handle, record by record
//   ids                         as nums, of the record ids
//   append NAME NUM MEMO        a new record; MEMO "-" for none: "ok <result>"
//   edit N NAME NUM MEMO        record N changed: "ok <result>"
//   setid N ID                  record N's record id put as ID (the
//                               column's text put) and posted: "ok <result>"
//   cancels N NAME NUM MEMO     record N edited with a new memo and the edit
//                               cancelled, a cancel with no edit open on
//                               record N, then the append of a record with
//                               a memo: "ok <append result>"
//   at N                        "ok <VdbTableSetRecNo(N)>"
//   refuse NUM MEMO             the current record edited with a new memo,
//                               its post
//                               tried once (refused while another station
//                               holds the write lock), then a record
//                               appended with a memo (kept pending when
//                               refused): "ok <post result> <append result>"
//   repost                      the open edit posted again, then what waits
//                               written: "ok <post result>
//                               <VdbRegisterModifications>"
//   second KIND                 the bulk calls below make one change
//                               through a second handle on the table from
//                               their progress routine: KIND append, delete
//                               (record n15), edit (record n15, with a
//                               memo) or none; after the call a refused
//                               change is made and what waits is written:
//                               "ok"
//   throwat K                   the progress routine of the bulk calls
//                               below (and the batch move component's
//                               progress handler) counts its calls and
//                               throws at call K (0: counts only); a call
//                               the exception left answers "ok thrown": "ok"
//   calls                       "ok <progress calls counted>"
//   delete N                    record N deleted: "ok <result>"
//   two COMMAND                 COMMAND (append, edit, delete, nums) run
//                               through a second handle on the table,
//                               opened at its first use: its answer
//   sql STATEMENT               UPDATE or DELETE run on the table's
//                               directory: "ok <result>"
//   import N TRANS              N lines (name and number) written to a
//                               text file and imported into the table, in
//                               a transaction when TRANS is 1: "ok <count>"
//   mark CONDITION              marks the records that satisfy it:
//                               "ok <marked>"
//   delmarked TRANS             deletes the marked records, in a
//                               transaction when TRANS is 1: "ok <result>"
//   replace CONDITION|LIST[|1]  the assignments LIST made in every record
//                               that satisfies CONDITION (VdbTableReplace,
//                               in a transaction with "|1"): "ok <changed>"
//   source N                    a table source.dat beside the table with
//                               the same columns and N records: "ok"
//   importvdb TRANS             source.dat's records batch-moved into the
//                               table: "ok <count>"
//   transfer                    source.dat's records moved into the table
//                               record by record through the data-access
//                               components (a batch move from a data set;
//                               the engine handles are closed first):
//                               "ok <count>"
//   restructure                 the table restructured with a further
//                               column (its records transferred): "ok <result>"
//   index NAME DESCRIPTION      a user index built: "ok <result>"
//   refresh                     every index rebuilt: "ok <result>"
//   ftopen N                    beside the table a document table docs.dat
//                               (Id record id, Text, Body memo, Words
//                               relation column to kw.dat) with N documents,
//                               each with a memo, and the keyword table
//                               kw.dat (Word, Count, Id record id), created
//                               unless they are there, both opened: "ok"
//   fulltext                    the full-text index of docs.dat over Text
//                               and Body built (VdbRltnCreateFullTextIndex),
//                               then the documents holding "beta" marked
//                               through it: "ok <result> <entries>
//                               <keywords> <documents found>"
//   loop SEED PREFIX            random appends, edits and deletes without
//                               end, each under the table's write lock,
//                               and edits cancelled (with a memo or with no
//                               edit open) and edits posted without the
//                               lock (refused while another station writes,
//                               then posted under it): one line
//                               "op <kind> <result>" each
//   close | exit
// The components first: the record layer's names would hide theirs.
#include "components/VdbBatchMove.h"
#include "components/VdbTable.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/Stations.h"
#include "tests/helpers/HelperProtocol.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/TableSwap.h"
#include "tests/engine/api/ApiTables.h"

namespace {

using namespace vdb;
using test::Answer;
using test::Ok;

int8_t h = 0;
std::string dir;
std::string tablePath;

// Counts every write the engine makes and kills the process before the
// armed one. Armed for the release instead, it kills the process just
// before the write that follows the control-file header write giving the
// table's write lock back (the header's lock state going from -1 to 0):
// the header shows the lock free while the station's slot still shows it
// held. A stall stops before the first write (armed for reads: the first
// read) of a file whose name ends in the given text: it answers "stalled"
// and goes on when the next line arrives on standard input. Armed after a
// file, it kills the process just before the first write that follows the
// N-th write to a file whose name ends in the given text (writes to the
// files it lets pass excepted).
class CutIo : public LowFileIo {
 public:
  void Arm(long at) {
    at_ = at;
    writes_ = 0;
    SetDefaultLowFileIo(this);
  }
  void ArmRelease() {
    atRelease_ = true;
    lastLockState_ = 0;
    SetDefaultLowFileIo(this);
  }
  void ArmStall(const std::string& suffix, bool onRead) {
    stallAt_ = suffix;
    stallOnRead_ = onRead;
    SetDefaultLowFileIo(this);
  }
  void ArmStallFail(const std::string& suffix, long n, bool on) {
    failFile_ = suffix;
    failLeft_ = n;
    failOn_ = on;
    SetDefaultLowFileIo(this);
  }
  void ArmAfter(const std::string& suffix, long n, const std::string& pass) {
    afterFile_ = suffix;
    afterLeft_ = n;
    passFile_ = pass;
    SetDefaultLowFileIo(this);
  }
  long Writes() const { return writes_; }
  ssize_t Read(LowFile& f, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    if (stallOnRead_) StallAt(f.F.Name);
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    const std::string& name = f.F.Name;
    auto endsWith = [&name](const std::string& tail) { return EndsWith(name, tail); };
    if (++writes_ == at_ || (killNext_ && !endsWith(passFile_))) ::kill(::getpid(), SIGKILL);
    if (atRelease_ && pos == 0 && n == static_cast<size_t>(kNetHeaderSize) && endsWith(".net")) {
      const auto lockState = static_cast<int8_t>(buf[5]);
      killNext_ = lastLockState_ == -1 && lockState == 0;
      lastLockState_ = lockState;
    }
    if (afterLeft_ > 0 && endsWith(afterFile_)) killNext_ = --afterLeft_ == 0;
    if (failing_ || (failLeft_ > 0 && endsWith(failFile_) && --failLeft_ == 0)) {
      if (!failing_) {
        Answer("stalled");
        std::string line;
        std::getline(std::cin, line);
        failing_ = failOn_;
      }
      errno = EIO;
      return -1;
    }
    if (!stallOnRead_) StallAt(name);
    return SystemWrite(fd, buf, n, pos);
  }

 private:
  long at_ = 0;
  long writes_ = 0;
  bool atRelease_ = false;
  int8_t lastLockState_ = 0;
  bool killNext_ = false;
  static bool EndsWith(const std::string& name, const std::string& tail) {
    return !tail.empty() && name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  }
  // The armed stall, at a file named name.
  void StallAt(const std::string& name) {
    if (!EndsWith(name, stallAt_)) return;
    stallAt_.clear();
    Answer("stalled");
    std::string line;
    std::getline(std::cin, line);
  }

  std::string stallAt_;
  bool stallOnRead_ = false;
  std::string afterFile_;
  long afterLeft_ = 0;
  std::string failFile_;
  long failLeft_ = 0;
  bool failOn_ = false;
  bool failing_ = false;  // every write fails (stallfail ON, past its stall)
  std::string passFile_;
};

CutIo cut;
// The failing device of "fail" (the default LowFileIo while armed).
test::FaultyFileIo device;

// The steps of a restructuring at which the process stops or dies
// (swapstop); 0 none.
int swapStall = 0;
int swapKill = 0;
void SwapStop(int step) {
  if (step == swapKill) ::kill(::getpid(), SIGKILL);
  if (step != swapStall) return;
  Answer("stalled");
  std::string line;
  std::getline(std::cin, line);
}

// Writes text as the memo of the record being edited or appended.
int16_t PutMemo(const std::string& text) {
  if (text == "-") return 0;
  int16_t r = VdbTableInitPutMemo(h, "Notes");
  if (r != 0) return r;
  // A block write gives the bytes taken.
  const int16_t put = VdbTablePutMemoBlock(text.data(), static_cast<int16_t>(text.size()));
  const int16_t done = VdbTableDonePutMemo(h, "Notes");
  return put < 0 ? put : done;
}

int16_t Append(const std::string& name, const std::string& num, const std::string& memo) {
  int16_t r = VdbTableAppend(h);
  if (r == 0) r = VdbTableSetStr(h, "Name", name.c_str());
  if (r == 0) r = VdbTableSetStr(h, "Num", num.c_str());
  if (r == 0) r = PutMemo(memo);
  if (r != 0) {
    VdbTableAppendCancel(h);
    return r;
  }
  return VdbTableAppendConfirm(h);
}

int16_t Edit(int32_t n, const std::string& name, const std::string& num,
             const std::string& memo) {
  if (VdbTableSetRecNo(h, n) != n) return -5;
  int16_t r = VdbTableEdit(h);
  if (r != 0) return r;
  if (r == 0 && name != "-") r = VdbTableSetStr(h, "Name", name.c_str());
  if (r == 0) r = VdbTableSetStr(h, "Num", num.c_str());
  if (r == 0) r = PutMemo(memo);
  if (r == 0) r = VdbTableEditConfirm(h);
  if (r < 0) VdbTableEditCancel(h);
  return r;
}

// Record n's record id put as id and posted: the first failure, else the
// post's result (the edit is cancelled when refused).
int16_t SetId(int32_t n, const std::string& id) {
  if (VdbTableSetRecNo(h, n) != n) return -5;
  int16_t r = VdbTableEdit(h);
  if (r == 0) r = VdbTableSetStr(h, "Id", id.c_str());
  if (r == 0) r = VdbTableEditConfirm(h);
  if (r < 0) VdbTableEditCancel(h);
  return r;
}

// The Num column of every record, in record order: "1,2,..."; "err N" when
// a record cannot be read.
std::string Nums(const char* column = "Num") {
  const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
  std::string out;
  for (int32_t n = 1; n <= count; ++n) {
    char buf[32] = "";
    if (VdbTableSetRecNo(h, n) != n || VdbTableGetStr(h, column, buf, sizeof buf - 1) < 0)
      return "err " + std::to_string(n);
    out += (n > 1 ? "," : "") + std::string(buf);
  }
  return out;
}

int16_t Delete(int32_t n) {
  if (VdbTableSetRecNo(h, n) != n) return -5;
  return VdbTableDeleteRecord(h);
}

// Record n edited with a new memo and the edit cancelled, then a cancel
// with no edit open: neither may free a chain that a record keeps. 0 or the
// first failure.
int16_t Cancels(int32_t n, const std::string& num, const std::string& memo) {
  if (VdbTableSetRecNo(h, n) != n) return -5;
  int16_t r = VdbTableEdit(h);
  if (r == 0) r = VdbTableSetStr(h, "Num", num.c_str());
  if (r == 0) r = PutMemo(memo);
  const int16_t cancelled = VdbTableEditCancel(h);
  if (r != 0) return r;
  if (cancelled != 0) return cancelled;
  if (VdbTableSetRecNo(h, n) != n) return -5;
  return VdbTableEditCancel(h);
}

// Record n (0: the current one) edited with a new memo and posted without
// waiting for the write lock: the post's result (the edit stays open when
// it is refused).
int16_t EditAndTryPost(int32_t n, const std::string& num, const std::string& memo) {
  if (n != 0 && VdbTableSetRecNo(h, n) != n) return -5;
  int16_t r = VdbTableEdit(h);
  if (r == 0) r = VdbTableSetStr(h, "Num", num.c_str());
  if (r == 0) r = PutMemo(memo);
  if (r != 0) {
    VdbTableEditCancel(h);
    return r;
  }
  return VdbTableEditConfirm(h);
}

// The number of the record named name (the first such), 0 when none.
int32_t FindName(const std::string& name) {
  const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
  for (int32_t n = 1; n <= count; ++n) {
    char buf[32] = "";
    if (VdbTableSetRecNo(h, n) == n && VdbTableGetStr(h, "Name", buf, sizeof buf - 1) >= 0 &&
        std::string(buf).substr(0, std::string(buf).find_last_not_of(' ') + 1) == name)
      return n;
  }
  return 0;
}

// The change the bulk calls make through a second handle from their
// progress routine (see "second").
std::string secondKind = "none";
int8_t secondHandle = 0;
bool secondMade = false;
int16_t secondResult = 0;  // -31: refused, an append or edit left open

int16_t SecondChange(int32_t, int32_t) {
  if (secondMade || secondKind == "none") return 0;
  secondMade = true;
  std::swap(h, secondHandle);
  const int32_t n = FindName("n15");
  if (secondKind == "append")
    secondResult = Append("second", "77", std::string(450, 's'));
  else if (secondKind == "delete")
    secondResult = Delete(n);
  else
    secondResult = EditAndTryPost(n, "88", std::string(350, 'v'));
  std::swap(h, secondHandle);
  return 0;
}

// What the progress routine throws (see "throwat"): a standard exception,
// as the engine's own failures are.
class ProgressThrown : public std::runtime_error {
 public:
  ProgressThrown() : std::runtime_error("thrown by the progress routine") {}
};
long throwAt = -1;  // the call that throws; 0 counts only, -1 not armed
long progressCalls = 0;

int16_t ThrowingProgress(int32_t done, int32_t total) {
  if (++progressCalls == throwAt) throw ProgressThrown();
  return SecondChange(done, total);
}

// The progress routine of the bulk calls: the second change when one is
// set, the throw when one is armed.
TVdbProgress BulkProgress() {
  if (throwAt >= 0) return ThrowingProgress;
  return secondKind == "none" ? nullptr : SecondChange;
}

// Runs a bulk call's command; a call left by the progress routine's
// exception answers "ok thrown".
template <class Command>
void RunBulk(Command&& command) {
  try {
    command();
  } catch (const ProgressThrown&) {
    Answer("ok thrown");
  }
}

// After a bulk call: a refused change of the second handle is made now, and
// what waits is written.
void AfterBulkCall() {
  if (secondKind == "none") return;
  std::swap(h, secondHandle);
  const int32_t n = FindName("n15");
  if (secondResult == -31) {
    if (secondKind == "append")
      Append("second", "77", std::string(450, 's'));
    else if (secondKind == "edit" && n > 0)
      Edit(n, "-", "88", std::string(350, 'v'));
    else if (n > 0)
      Delete(n);
  }
  VdbRegisterModifications();
  std::swap(h, secondHandle);
}

// Makes source.dat beside the table: the table's columns, n records. 0 or
// the failure.
int16_t MakeSource(int n) {
  const std::string path = dir + "/source.dat";
  std::vector<TFieldSpec> specs = {test::Spec("Id", kColAutoInc, 1, 0, "Name"),
                                   test::Spec("Name", kColString, 20),
                                   test::Spec("Num", kColSmallInt, 0),
                                   test::Spec("Notes", kColMemo, 0)};
  if (int16_t e = VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, test::FromSpecs, &specs, 0))
    return e;
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  if (r <= 0) return r;
  int16_t e = 0;
  for (int i = 1; i <= n && e == 0; ++i)
    e = test::AddRow(static_cast<FNr>(r), {"", "src" + std::to_string(i), std::to_string(i % 17),
                                           ""});
  const int16_t closed = VdbRltnClose(static_cast<int8_t>(r));
  return e != 0 ? e : closed;
}

// Moves source.dat's records into the table through a batch move from a
// table component on source.dat (append mode, columns by position). The
// count moved, or -1 when the move raised.
int32_t TransferFromDataSet(const std::string& tablePath) {
  VdbRltnCloseAll();
  h = 0;
  try {
    TVdbTable source;
    source.SetDatabaseName(dir);
    source.SetTableName("source.dat");
    TVdbTable target;
    target.SetDatabaseName(dir);
    target.SetTableName(std::filesystem::path(tablePath).filename().string());
    TVdbBatchMove move;
    move.SetVdbTable(&target);
    move.SetDataSet(&source);
    if (throwAt >= 0)
      move.OnProgress = [](Component*, uint8_t percent, bool&) { ThrowingProgress(percent, 100); };
    move.Execute();
    return move.MovedCount();
  } catch (const ProgressThrown&) {
    throw;
  } catch (const std::exception&) {
    return -1;
  }
}

// The document and keyword tables of "ftopen" (their relation handles) and
// a cursor on the documents.
int16_t docs = 0, keywords = 0;
int8_t docCursor = 0;

std::string KeywordPath() { return dir + "/kw.dat"; }

// Creates docs.dat (n documents) and kw.dat beside the table unless they
// are there, and opens both. 0 or the failure.
int16_t OpenFullTextTables(int n) {
  const std::string docPath = dir + "/docs.dat";
  if (!std::filesystem::exists(docPath)) {
    std::vector<TFieldSpec> kwSpecs = {test::Spec("Word", kColString, 20),
                                       test::Spec("Count", kColSmallInt, 0),
                                       test::Spec("Id", kColAutoInc, 1, 0, "Word")};
    if (int16_t e = VdbRltnCreate(KeywordPath().c_str(), "", "", 0, 3, 3, test::FromSpecs,
                                  &kwSpecs, 0))
      return e;
    std::vector<TFieldSpec> docSpecs = {
        test::Spec("Id", kColAutoInc, 1, 0, "Text"), test::Spec("Text", kColString, 60),
        test::Spec("Body", kColMemo, 0), test::Spec("Words", kColRelation, 0, 0, "kw")};
    if (int16_t e = VdbRltnCreate(docPath.c_str(), "", "", 0, 3, 4, test::FromSpecs, &docSpecs, 0))
      return e;
  }
  keywords = VdbRltnOpen(KeywordPath().c_str(), "", 0, 0x0F);
  if (keywords <= 0) return keywords;
  docs = VdbRltnOpen(docPath.c_str(), "", 0, 0x0F);
  if (docs <= 0) return docs;
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  for (int i = VdbRltnRecordCount(static_cast<int8_t>(docs)) + 1; i <= n; ++i) {
    std::string body;
    for (int w = 0; w < 30; ++w) body += std::string(kWords[(i * w) % 5]) + std::to_string(w % 7) + " ";
    if (int16_t e = test::AddRow(static_cast<FNr>(docs),
                                 {"", std::string(kWords[i % 5]) + " doc" + std::to_string(i), body}))
      return e;
  }
  docCursor = VdbTableCreate(static_cast<int8_t>(docs));
  return docCursor > 0 ? 0 : docCursor;
}

// Builds the full-text index of the documents and searches it (see
// "fulltext").
std::string BuildFullText() {
  static constexpr char kColumns[] = "Text\0Body\0";
  const std::string kwPath = KeywordPath();
  TFullTextDefinition def{};
  def.KeywordTable = kwPath.c_str();
  def.RelationColumn = "Words";
  def.Columns = kColumns;
  def.AddNewKeywords = 1;
  const int16_t r = VdbRltnCreateFullTextIndex(static_cast<int8_t>(docs), def, nullptr);
  const int32_t entries = def.EntryCount, found = def.KeywordCount;
  const std::string rels = dir + "/WORDS.REL" + std::string(1, '\0');
  TFullTextSearch search{};
  search.KeywordTable = kwPath.c_str();
  search.RelationTables = rels.c_str();
  search.Condition = "beta";
  return "ok " + std::to_string(r) + " " + std::to_string(entries) + " " + std::to_string(found) +
         " " + std::to_string(VdbTableMarkFullText(docCursor, search));
}

// Random changes as several editing users make them, without end. Each
// change holds the table's write lock from before it reads the record, so
// that it never starts from a record another station has changed since.
void Loop(unsigned seed, const std::string& prefix) {
  std::mt19937 rng(seed);
  for (long serial = 1;; ++serial) {
    // One change in four is a cancel or a post tried without the lock.
    if (rng() % 4 == 0) {
      const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
      if (count < 1) continue;
      const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
      const std::string num = std::to_string(rng() % 100);
      const std::string memo = std::string(1 + rng() % 600, 'a' + rng() % 26);
      int16_t r = 0;
      int kind = 3;
      if (rng() % 2 == 0) {
        r = Cancels(n, num, memo);
      } else {
        // Posted at once when the lock is free; refused, the edit stays
        // open and is posted under the lock (or refused as another's
        // change when another station changed the record meanwhile).
        kind = 4;
        r = EditAndTryPost(n, num, memo);
        if (r == -31) {
          kind = 5;
          if (VdbTableLock(h, 2, 1) == 0) {
            r = VdbTableEditConfirm(h);
            VdbTableUnlock(h, 2);
          }
        }
        if (r < 0) VdbTableEditCancel(h);
      }
      VdbRegisterModifications();
      Answer("op " + std::to_string(kind) + " " + std::to_string(r));
      continue;
    }
    if (VdbTableLock(h, 2, 1) != 0) {
      Answer("op lock -47");
      continue;
    }
    const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
    const int kind = count < 6 ? 0 : static_cast<int>(rng() % 3);
    const std::string name = prefix + std::to_string(serial);
    const std::string num = std::to_string(rng() % 100);
    const std::string memo = rng() % 3 == 0 ? "-" : std::string(rng() % 700, 'a' + rng() % 26);
    int16_t r = 0;
    if (kind == 0) {
      r = Append(name, num, memo);
    } else {
      const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
      r = kind == 1 ? Edit(n, rng() % 2 == 0 ? "-" : name, num, memo) : Delete(n);
    }
    VdbTableUnlock(h, 2);
    VdbRegisterModifications();
    Answer("op " + std::to_string(kind) + " " + std::to_string(r));
  }
}

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "open") {
    std::string path, priv;
    int32_t station = 0;
    in >> path >> priv >> station;
    dir = std::filesystem::path(path).parent_path().string();
    tablePath = path;
    test::UseStation(priv, station);
    // The lock waits at the tests' pace (a dead station is purged in
    // milliseconds).
    SetTimeScale(0.01);
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    if (r <= 0) {
      char msg[256] = "";
      VdbGetLastError(msg, sizeof msg - 1);
      Answer("err " + std::to_string(r) + " " + msg);
      return true;
    }
    h = VdbTableCreate(static_cast<int8_t>(r));
    secondHandle = 0;
    Answer(h > 0 ? "ok" : "err handle");
  } else if (cmd == "cut") {
    long at = 0;
    in >> at;
    cut.Arm(at);
    Answer("ok");
  } else if (cmd == "cutrelease") {
    cut.ArmRelease();
    Answer("ok");
  } else if (cmd == "stall" || cmd == "stallread") {
    std::string suffix;
    in >> suffix;
    cut.ArmStall(suffix, cmd == "stallread");
    Answer("ok");
  } else if (cmd == "stallfail") {
    std::string suffix;
    long n = 0;
    std::string on;
    in >> suffix >> n >> on;
    cut.ArmStallFail(suffix, n, on == "on");
    Answer("ok");
  } else if (cmd == "swapstop") {
    in >> swapStall >> swapKill;
    TableSwapStep = SwapStop;
    Answer("ok");
  } else if (cmd == "cutafter") {
    std::string suffix, pass;
    long n = 0;
    in >> suffix >> n >> pass;
    cut.ArmAfter(suffix, n, pass);
    Answer("ok");
  } else if (cmd == "fail") {
    std::string kind;
    int n = 0;
    in >> kind >> n;
    device = test::FaultyFileIo();
    device.FailWritesFrom(n, kind == "eio" ? EIO : ENOSPC);
    SetDefaultLowFileIo(&device);
    Answer("ok");
  } else if (cmd == "heal") {
    device.Heal();
    SetDefaultLowFileIo(nullptr);
    Answer("ok");
  } else if (cmd == "tablenums") {
    const int8_t own = VdbTableCreate(static_cast<int8_t>(VdbTableGetRltnHdl(h)));
    if (own <= 0) {
      Answer("err handle");
      return true;
    }
    const int8_t kept = h;
    h = own;
    const std::string nums = Nums();
    h = kept;
    VdbTableDelete(own);
    Answer(nums.rfind("err", 0) == 0 ? nums : "ok " + nums);
  } else if (cmd == "nums" || cmd == "ids") {
    const std::string nums = Nums(cmd == "ids" ? "Id" : "Num");
    Answer(nums.rfind("err", 0) == 0 ? nums : "ok " + nums);
  } else if (cmd == "writes") {
    Ok(cut.Writes());
  } else if (cmd == "append") {
    std::string name, num, memo;
    in >> name >> num >> memo;
    Ok(Append(name, num, memo));
  } else if (cmd == "edit") {
    int32_t n = 0;
    std::string name, num, memo;
    in >> n >> name >> num >> memo;
    Ok(Edit(n, name, num, memo));
  } else if (cmd == "setid") {
    int32_t n = 0;
    std::string id;
    in >> n >> id;
    Ok(SetId(n, id));
  } else if (cmd == "delete") {
    int32_t n = 0;
    in >> n;
    Ok(Delete(n));
  } else if (cmd == "two") {
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (secondHandle == 0) secondHandle = VdbTableCreate(static_cast<int8_t>(VdbTableGetRltnHdl(h)));
    if (secondHandle <= 0) {
      Answer("err handle");
      return true;
    }
    std::swap(h, secondHandle);
    const bool more = Run(rest);
    std::swap(h, secondHandle);
    return more;
  } else if (cmd == "cancels") {
    int32_t n = 0;
    std::string name, num, memo;
    in >> n >> name >> num >> memo;
    const int16_t r = Cancels(n, num, memo);
    Ok(r != 0 ? r : Append(name, num, memo));
  } else if (cmd == "at") {
    int32_t n = 0;
    in >> n;
    Ok(VdbTableSetRecNo(h, n));
  } else if (cmd == "refuse") {
    std::string num, memo;
    in >> num >> memo;
    const int16_t posted = EditAndTryPost(0, num, memo);
    const int16_t appended = Append("pending", num, std::string(500, 'p'));
    Answer("ok " + std::to_string(posted) + " " + std::to_string(appended));
  } else if (cmd == "repost") {
    const int16_t posted = VdbTableEditConfirm(h);
    Answer("ok " + std::to_string(posted) + " " + std::to_string(VdbRegisterModifications()));
  } else if (cmd == "second") {
    in >> secondKind;
    if (secondHandle == 0) secondHandle = VdbTableCreate(static_cast<int8_t>(VdbTableGetRltnHdl(h)));
    secondMade = false;
    Answer(secondHandle > 0 ? "ok" : "err handle");
  } else if (cmd == "throwat") {
    in >> throwAt;
    progressCalls = 0;
    Answer("ok");
  } else if (cmd == "calls") {
    Ok(progressCalls);
  } else if (cmd == "sql") {
    std::string text;
    std::getline(in, text);
    Ok(test::RunStatement(dir, text));
  } else if (cmd == "import") {
    int n = 0, trans = 0;
    in >> n >> trans;
    // The text file is written before the table is touched, outside the
    // engine's file layer (its writes are not counted).
    const std::string file = dir + "/import.txt";
    {
      std::ofstream out(file, std::ios::trunc);
      for (int i = 1; i <= n; ++i) out << "imp" << i << ";" << (i * 7) % 23 << "\n";
    }
    const int16_t map[4] = {0, 1, 2, 0};
    RunBulk([&] {
      int32_t bad = 0;
      const int32_t r = VdbTableImportFromSdf(h, file.c_str(), 0, '"', ';', false, 0, map, "",
                                              trans != 0, BulkProgress(), bad);
      AfterBulkCall();
      Ok(r);
    });
  } else if (cmd == "mark") {
    std::string condition;
    std::getline(in >> std::ws, condition);
    const int32_t marked = VdbTableMark(h, condition.c_str(), 1, nullptr);
    Ok(VdbTableSetAccess(h, "Markierung", true) == 0 ? marked : -1);
  } else if (cmd == "delmarked") {
    int trans = 0;
    in >> trans;
    RunBulk([&] {
      const int16_t r = VdbTableDeleteMarkedRecs(h, BulkProgress(), trans != 0);
      AfterBulkCall();
      Ok(r);
    });
  } else if (cmd == "replace") {
    std::string text;
    std::getline(in >> std::ws, text);
    const size_t bar = text.find('|');
    const std::string condition = text.substr(0, bar);
    std::string list = bar == std::string::npos ? "" : text.substr(bar + 1);
    const size_t second = list.find('|');
    const bool trans = second != std::string::npos && list.substr(second + 1) == "1";
    list = list.substr(0, second);
    RunBulk([&] {
      const int32_t r = VdbSetPrimaryTable(h) == 0
                            ? VdbTableReplace(h, condition.c_str(), list.c_str(), BulkProgress(),
                                              trans)
                            : -1;
      AfterBulkCall();
      Ok(r);
    });
  } else if (cmd == "source") {
    int n = 0;
    in >> n;
    Ok(MakeSource(n));
  } else if (cmd == "importvdb") {
    int trans = 0;
    in >> trans;
    const std::string file = dir + "/source.dat";
    const int16_t map[4] = {0, 2, 3, 0};
    RunBulk([&] {
      int32_t bad = 0;
      const int32_t r = VdbTableImportFromVdb(h, file.c_str(), "", 0, 0, map, "", trans != 0,
                                              BulkProgress(), bad);
      AfterBulkCall();
      Ok(r);
    });
  } else if (cmd == "transfer") {
    RunBulk([&] { Ok(TransferFromDataSet(tablePath)); });
  } else if (cmd == "restructure") {
    std::vector<TFieldSpec> specs = {
        test::Spec("Id", kColAutoInc, 1, 1, "Name"), test::Spec("Name", kColString, 20, 2),
        test::Spec("Num", kColSmallInt, 0, 3), test::Spec("Notes", kColMemo, 0, 4),
        test::Spec("Extra", kColLongInt, 0)};
    RunBulk([&] {
      const int8_t rltn = static_cast<int8_t>(VdbTableGetRltnHdl(h));
      const int16_t r = VdbRltnRestructure(rltn, "", "", 0, 3,
                                           static_cast<uint16_t>(specs.size()), test::FromSpecs,
                                           &specs, BulkProgress());
      // The cursor held the old layout: a new one reads the new table.
      if (r == 0) {
        VdbTableDelete(h);
        h = VdbTableCreate(rltn);
      }
      AfterBulkCall();
      Ok(r);
    });
  } else if (cmd == "index") {
    std::string name, description;
    in >> name >> description;
    RunBulk([&] {
      Ok(VdbRltnCreateIndex(static_cast<int8_t>(VdbTableGetRltnHdl(h)), name.c_str(),
                            description.c_str(), false, BulkProgress()));
    });
  } else if (cmd == "refresh") {
    RunBulk([&] {
      Ok(VdbRltnRefreshIndex(static_cast<int8_t>(VdbTableGetRltnHdl(h)), nullptr,
                             BulkProgress()));
    });
  } else if (cmd == "ftopen") {
    int n = 0;
    in >> n;
    Ok(OpenFullTextTables(n));
  } else if (cmd == "fulltext") {
    Answer(BuildFullText());
  } else if (cmd == "loop") {
    unsigned seed = 0;
    std::string prefix;
    in >> seed >> prefix;
    Loop(seed, prefix);
  } else if (cmd == "close") {
    Ok(VdbRltnCloseAll());
  } else if (cmd == "exit") {
    return false;
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() { return test::ServeApiLines(Run); }
