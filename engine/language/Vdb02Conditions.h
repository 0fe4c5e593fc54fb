// Search conditions of the language module. A search condition is p-code
// whose outer structure is boolean: comparisons joined by AND (0x2C), OR
// (0x5C) and NOT (0x7E) with parentheses; the operands are evaluated by the
// interpreter (Berechne). X_Passt evaluates a condition for the current
// record with three truth values (true, false, undefined), reports the table
// position of a multi-table read at which the outcome is settled, and
// inserts skip markers (0xFC n) behind every AND and OR on the first run so
// that later runs of the same string short-circuit. Run in test mode
// (TestSelektion of Vdb02.h), the same evaluator lets a condition choose an index of
// the current table and a key range on it (automatic index use:
// CheckIndexAutomatik / ClearIndexAutomatik, with the module flag
// IndexAutomatik of Vdb02.h).
//
// Conditions nest: every X_Passt keeps its own state, and the operands run
// in nested evaluations of the interpreter. All state is process-global and
// used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// Truth values of a condition.
constexpr uint8_t kTruthTrue = 0;
constexpr uint8_t kTruthFalse = 1;
constexpr uint8_t kTruthUndefined = 2;

// Modes of X_Passt: 0 test run (true when the value is undefined), 2 true
// unless the value is false, 3 full evaluation (true when the value is
// true). Any other mode evaluates nothing and gives false.
constexpr uint8_t kCondTest = 0;
constexpr uint8_t kCondUnlessFalse = 2;
constexpr uint8_t kCondFull = 3;

// The quality of the key range that the last test run derived for the index
// under test: 4 an equality on the first key part, 3 a prefix (Like,
// similar) or an equality whose class holds more than one key (a text with
// accents, whose range runs over the texts of its letters), 2 a von..bis
// range, 1 one bound; an equality on the first part with a condition on the
// second adds that condition's score.
uint8_t LastIndexScore();
void ResetIndexScore();  // back to 0

// Evaluates Cond (a short string of p-code) for the current record in Mode.
// Err := 0 or an engine error number (also recorded with the readable
// condition and its position); Position := the first byte of the position
// pair (the table position at which the outcome is settled; N1, the number
// of tables of the multi-table read + 1, for a true result), or 0 after an
// error. A comparison whose operand fails is undefined and combines with
// the rest through the truth tables, and its error stops the evaluation; a
// condition that cannot be read (a missing ")", code left over) is undefined
// as a whole. Cond may be changed: skip markers are inserted into it. An
// empty Cond is true.
//
// In full evaluation a condition that only compares columns with constants
// (joined by AND, OR, NOT and parentheses) runs through a plan: its
// structure read once and kept with the last few conditions run, its
// columns read straight into buffers, so that a record costs no allocation.
// The plan gives exactly what the general evaluation gives.
bool X_Passt(std::string& Cond, uint8_t Mode, int16_t& Err, uint16_t& Position);
// X_Passt of one condition for record after record, as a search runs it:
// the plan is looked up once and the columns it reads are laid out once, on
// first use. Reading a plan costs more than evaluating a few records: Passt
// evaluates the first few records without one (a short index range's, a
// point query's one), and takes the plan when more follow. The condition changes only through the evaluations (the skip
// markers they insert). The tables it reads keep their columns while the
// run lasts; a caller that lets other code run between two records (which
// might close a table and open another under its number) calls Refresh
// after it.
struct ConditionPlan;
struct TDirectColumn;
class TConditionRun {
 public:
  explicit TConditionRun(std::string& cond);
  ~TConditionRun();
  TConditionRun(const TConditionRun&) = delete;
  TConditionRun& operator=(const TConditionRun&) = delete;

  // X_Passt(cond, Mode, Err, Position).
  bool Passt(uint8_t Mode, int16_t& Err, uint16_t& Position);
  // Passt(kCondFull, ...) for a record of table T whose bytes lie at Record
  // (RecordSize bytes) rather than in T's record buffer, with every other
  // state as it would be after reading it: 1 true, 0 false (Position set as
  // Passt sets it, with no error), or -1 when only the plan run on the
  // record buffer or the general evaluation can tell (nothing but the
  // nullness flags changed): the caller then reads the record and calls
  // Passt.
  int PasstOn(FNr T, const uint8_t* Record, uint16_t& Position);
  // Forgets the plan and the layouts.
  void Refresh();

 private:
  // Takes the plan of the condition as it stands, with fresh layouts.
  void Replan();
  // Whether the condition, as it stands, runs through a plan in mode (the
  // plan taken anew where the condition has changed).
  bool Planned(uint8_t mode);

  std::string& cond_;
  // Passt calls still to evaluate without a plan.
  int unplanned_;
  std::shared_ptr<ConditionPlan> plan_;
  std::vector<TDirectColumn> columns_;
};

// Whether Cond is exactly one comparison (<, <=, =, <>, >=, >) of a number
// column of an open table (no formula column) with a number literal: any
// evaluation of it, a test run too, reports no error and changes nothing in
// Cond, so a run made only for its error may be left out (a test run while
// IndexAutomatik is set also bounds the index range).
bool ComparesNumberColumnWithLiteral(const std::string& Cond);
// X_Passt through the general evaluation alone, with no plan.
bool X_PasstInterpreted(std::string& Cond, uint8_t Mode, int16_t& Err, uint16_t& Position);
// Whether X_Passt runs Cond, as it stands, through a plan in full
// evaluation.
bool HasConditionPlan(const std::string& Cond);

// Lets Cond choose an index range of the current table (FileNo): every
// candidate index is tried with a test run and the best score wins (ties
// keep the lower number). SaveIndex and SaveAccess receive the index number
// and access mode to restore. Afterwards IndexAutomatik tells whether a
// range is in force. A table that has a range already or is read by marks
// is left alone. A bound comes only from an operand that reads no table:
// the test runs see no multi-table read, whatever read an earlier statement
// left behind, so that every column counts as changing from record to
// record.
void CheckIndexAutomatik(const std::string& Cond, int8_t& SaveIndex, ZugriffsArt& SaveAccess);
// When IndexAutomatik is set: drops the range of the current table, restores
// its index number and access mode and clears IndexAutomatik.
void ClearIndexAutomatik(int8_t SaveIndex, ZugriffsArt SaveAccess);

// Whether a range chosen will hold every record the condition accepts.
// kAnyRange: whatever the test run derives (a search's range, which may
// leave out records that a comparison of a text column with <, <=, >, >= or
// von accepts, since the index orders text without regard to letter case
// and the comparison with it). kEveryMatch: only a range that holds every
// record the condition can accept (text key parts bounded by an equality or
// a prefix alone); another range is dropped and every record evaluated.
enum class TRangeUse : uint8_t { kAnyRange, kEveryMatch };

// CheckIndexAutomatik for a scope (when choose is true) on table t, the
// current table: at the end of the scope t is made current again and its
// range dropped (ClearIndexAutomatik).
class ScopedIndexRange {
 public:
  ScopedIndexRange(FNr t, const std::string& cond, bool choose,
                   TRangeUse use = TRangeUse::kAnyRange);
  ~ScopedIndexRange();
  ScopedIndexRange(const ScopedIndexRange&) = delete;
  ScopedIndexRange& operator=(const ScopedIndexRange&) = delete;
  // A range is in force.
  bool Ranged() const { return ranged_; }

 private:
  FNr table_;
  int8_t index_ = 0;
  ZugriffsArt access_ = NummerZgr;
  bool ranged_ = false;
};

// The records of table t (the current table) in the index range that cond
// chooses, as a table cursor's search chooses it, in record-number order:
// the order in which evaluating every record meets them. The range holds
// every record the condition accepts (TRangeUse::kEveryMatch), so evaluating
// cond on these records alone accepts what a walk over every record accepts.
// False when cond chooses no such range, and for a table kept in its index
// alone, which is never read by record number. The table's navigation state
// is given back. With accepted, *accepted tells whether cond's full
// evaluation holds for every record in out (as read now) by the range alone:
// cond is an equality of the range's unique integer key column with a whole
// number that the key holds as it is.
bool RangeCandidates(FNr t, const std::string& cond, std::vector<int32_t>& out,
                     bool* accepted = nullptr);
// Whether table t's access path is a range of a unique index on one
// integer column from a key to the same key: it holds one record at most,
// so a walk may stop after the first without stepping past it.
bool RangeHoldsOneKey(FNr t);
// Whether cond's full evaluation holds for every record in table t's access
// path by the range alone: the range holds one key (RangeHoldsOneKey) and
// cond is exactly "column = number" (either way round) on its key column,
// with a whole number whose key, as the column stores it, is the range's: a
// record in the range holds that number and no null.
bool RangeAcceptsEveryRecord(FNr t, const std::string& cond);
// Appends the records of table t's access path (the index range in force),
// in its order, moving the table's current record along; false when the
// path holds more than limit records (out then holds the first limit).
bool RangeRecords(FNr t, std::vector<int32_t>& out, size_t limit);

}  // namespace vdb
