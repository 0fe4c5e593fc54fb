#include "engine/storage/BulkCall.h"

#include <bit>
#include <exception>
#include <string>

#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/api/VdbAssertion.h"

namespace vdb {

namespace {

// The bulk calls of the process that run now, newest first (through
// BulkCall::nextLive_).
BulkCall* liveCalls = nullptr;
// The table uses of the process that are alive now, newest first (through
// TableUse::next_).
TableUse* liveUses = nullptr;
// The host code running now, innermost first (through HostCallout::outer_).
HostCallout* liveCallouts = nullptr;
// Exceptions that left a HostCallout's scope.
uint32_t hostExceptions = 0;
// Refusals recorded so far (Refuse, HostHoldsStatement).
uint32_t refusals = 0;

// The descriptor a bulk call on t registers with: the table whose files t
// uses.
TVdbRelation* BulkTable(FNr t) { return TableInSlot(NetBaseTable(t)); }

// The base tables (NetBaseTable) of the open tables of `tables`.
TableSet BasesOf(TableSet tables) {
  TableSet bases = 0;
  for (TableSet rest = tables; rest != 0; rest &= rest - 1) {
    const auto t = static_cast<FNr>(std::countr_zero(rest));
    if (t >= 1 && TableInSlot(t) != nullptr) Include(bases, static_cast<int8_t>(NetBaseTable(t)));
  }
  return bases;
}

}  // namespace

TableSet HostCallout::RunningTables(TableSet evaluation) {
  TableSet tables = evaluation;
  for (const BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_)
    Include(tables, static_cast<int8_t>(b->table_));
  for (const TableUse* u = liveUses; u != nullptr; u = u->next_) tables |= u->tables_;
  return tables;
}

KeptTables::Room* HostCallout::FreeRoom() {
  for (BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_)
    if (!b->room_.Serving()) return &b->room_;
  for (TableUse* u = liveUses; u != nullptr; u = u->next_)
    if (!u->room_.Serving()) return &u->room_;
  return nullptr;
}

HostCallout::HostCallout(TableSet evaluation) : HostCallout(RunningTables(evaluation), Kept{}) {}

HostCallout::HostCallout(TableSet tables, Kept)
    : outer_(liveCallouts),
      held_(BasesOf(tables)),
      refusals_(refusals),
      stackPosition_(GetStackPosition()),
      stackDepth_(StackDepth()) {
  if (tables != 0 || liveCalls != nullptr || liveUses != nullptr) {
    results_ = SaveResults();
    if (tables != 0) kept_.emplace(tables, FreeRoom());
  }
  for (BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_) ++b->callouts_;
  for (TableUse* u = liveUses; u != nullptr; u = u->next_) ++u->callouts_;
  liveCallouts = this;
}

// The calls alive now are those alive at the start: a call started inside
// the host code has ended before it.
HostCallout::~HostCallout() {
  if (results_) RestoreResults(*results_);
  for (BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_) --b->callouts_;
  for (TableUse* u = liveUses; u != nullptr; u = u->next_) --u->callouts_;
  liveCallouts = outer_;
}

HostCallout::LayerResults HostCallout::SaveResults() {
  return {TreeError, IndexError, DatError, NetError, LinkError, MemoError, BlobError, IndexResult,
          HeapError};
}

void HostCallout::RestoreResults(const LayerResults& r) {
  TreeError = r.tree;
  IndexError = r.index;
  DatError = r.dat;
  NetError = r.net;
  LinkError = r.link;
  MemoError = r.memo;
  BlobError = r.blob;
  IndexResult = r.indexResult;
  HeapError = r.heap;
}

void HostCallout::StackChanged() {
  // Entries the code pushed go; entries of the calls it popped cannot come
  // back, and their pops meet what is there as the failed check they are.
  if (StackDepth() > stackDepth_) UnwindStack(stackPosition_);
  throw EAssertionFailed("Save stack changed by host code");
}

void HostCallout::Failed() {
  if (refusals == refusals_) return;
  for (BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_)
    if (b->callouts_ != 0) b->hostRefused_ = true;
}

TableUse::TableUse(FNr t, int32_t statement) : tables_(0), statement_(statement), next_(liveUses) {
  if (t != 0) Include(tables_, static_cast<int8_t>(t));
  liveUses = this;
}

TableUse::TableUse(FNr t, TableSet tables) : TableUse(t) { tables_ |= tables; }

// Uses end in the reverse order of their start (they live on the stack).
TableUse::~TableUse() {
  for (TableUse** p = &liveUses; *p != nullptr; p = &(*p)->next_) {
    if (*p != this) continue;
    *p = next_;
    break;
  }
}

bool HostHoldsTable(FNr t) {
  if (liveCallouts == nullptr) return false;
  const TVdbRelation* rel = TableInSlot(t);
  if (rel == nullptr) return false;
  const auto base = static_cast<int8_t>(NetBaseTable(t));
  for (const HostCallout* c = liveCallouts; c != nullptr; c = c->outer_)
    if (InSet(c->held_, base)) return bulk_detail::Refuse(*rel);
  return false;
}

bool HostHoldsFile(const std::string& path) {
  if (liveCallouts == nullptr) return false;
  std::string full;
  FExpand(path, full);
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    const TVdbRelation* rel = OpenTable(t);
    if (rel == nullptr || rel->Owner != 0) continue;
    std::string open;
    FExpand(rel->Directory + rel->FileName, open);
    if (open == full) return HostHoldsTable(t);
  }
  return false;
}

bool HostHoldsStatement(int32_t statement) {
  for (const TableUse* u = liveUses; u != nullptr; u = u->next_) {
    if (u->callouts_ == 0 || u->statement_ == 0 || u->statement_ != statement) continue;
    ++refusals;
    SetLastError(kErrBulkCallRuns, "");
    return true;
  }
  return false;
}

uint32_t HostExceptions() { return hostExceptions; }

void CountHostException() { ++hostExceptions; }

BulkCall::BulkCall(FNr t, TBulkUnit unit) {
  if (BulkRefuses(t)) {
    startError_ = kErrBulkCallRuns;
    return;
  }
  TVdbRelation* rel = BulkTable(t);
  if (rel == nullptr) return;
  table_ = t;
  rel_ = rel;
  outer_ = rel->Bulk;
  rel->Bulk = this;
  nextLive_ = liveCalls;
  liveCalls = this;
  uncaught_ = std::uncaught_exceptions();
  watchesWrites_ = unit == TBulkUnit::kJournaledEndedInHandlers;
  if (unit != TBulkUnit::kNone) {
    unit_.emplace(t, true);
    startError_ = unit_->StartError();
  }
}

BulkCall::~BulkCall() noexcept(false) {
  // The registration goes after the unit's end, also when that raises.
  ScopedExit leave([this] {
    if (rel_ == nullptr) return;
    rel_->Bulk = outer_;
    for (BulkCall** p = &liveCalls; *p != nullptr; p = &(*p)->nextLive_) {
      if (*p != this) continue;
      *p = nextLive_;
      break;
    }
  });
  if (!unit_) return;
  if (torn_ || hostRefused_) unit_->Fail();
  // The unit's own end rolls it back while an exception leaves the call.
  unit_.reset();
}

void BulkCall::Fail() {
  if (unit_) unit_->Fail();
}

int16_t BulkCall::End() {
  if (!unit_) return 0;
  if (torn_ || hostRefused_ || std::uncaught_exceptions() > uncaught_) unit_->Fail();
  const int16_t ended = unit_->End();
  return ended == 0 && hostRefused_ ? kErrBulkCallRuns : ended;
}

namespace bulk_detail {

bool Refuse(const TVdbRelation& rel) {
  ++refusals;
  SetLastError(kErrBulkCallRuns, rel.FileName);
  return true;
}

bool RefusesOver(FNr t) {
  const TVdbRelation* rel = BulkTable(t);
  return rel != nullptr && rel->Bulk != nullptr && rel->Bulk->RefusesNow() && Refuse(*rel);
}

}  // namespace bulk_detail

void RecordWrite::WatchOver(FNr t) {
  const TVdbRelation* rel = BulkTable(t);
  if (rel != nullptr && rel->Bulk != nullptr) Watch(*rel);
}

void RecordWrite::MarkIfLeftByException() {
  if (std::uncaught_exceptions() > watched_->uncaught_) watched_->torn_ = true;
}

}  // namespace vdb
