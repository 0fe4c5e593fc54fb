#include "engine/storage/BulkCall.h"

#include <exception>

#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"

namespace vdb {

namespace {

// The bulk calls of the process that run now, newest first (through
// BulkCall::nextLive_).
BulkCall* liveCalls = nullptr;
// The table uses of the process that are alive now, newest first (through
// TableUse::next_).
TableUse* liveUses = nullptr;
// Exceptions that left a HostCallout's scope.
uint32_t hostExceptions = 0;

// The descriptor a bulk call on t registers with: the table whose files t
// uses.
TVdbRelation* BulkTable(FNr t) { return TableInSlot(NetBaseTable(t)); }

}  // namespace

void EnterHostCode() {
  for (BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_) ++b->callouts_;
  for (TableUse* u = liveUses; u != nullptr; u = u->next_) ++u->callouts_;
}

// The calls alive now are those alive at the start: a call started inside
// the host code has ended before it.
void LeaveHostCode() {
  for (BulkCall* b = liveCalls; b != nullptr; b = b->nextLive_) --b->callouts_;
  for (TableUse* u = liveUses; u != nullptr; u = u->next_) --u->callouts_;
}

TableUse::TableUse(FNr t, int32_t statement) : table_(t), statement_(statement), next_(liveUses) {
  liveUses = this;
}

// Uses end in the reverse order of their start (they live on the stack).
TableUse::~TableUse() {
  for (TableUse** p = &liveUses; *p != nullptr; p = &(*p)->next_) {
    if (*p != this) continue;
    *p = next_;
    break;
  }
}

bool HostHoldsTable(FNr t) {
  if (BulkRefuses(t)) return true;
  if (liveUses == nullptr) return false;
  const TVdbRelation* rel = TableInSlot(t);
  if (rel == nullptr) return false;
  const FNr base = NetBaseTable(t);
  for (const TableUse* u = liveUses; u != nullptr; u = u->next_) {
    if (u->callouts_ == 0 || u->table_ == 0) continue;
    if (u->table_ == t || NetBaseTable(u->table_) == base) return bulk_detail::Refuse(*rel);
  }
  return false;
}

bool HostHoldsStatement(int32_t statement) {
  for (const TableUse* u = liveUses; u != nullptr; u = u->next_) {
    if (u->callouts_ == 0 || u->statement_ == 0 || u->statement_ != statement) continue;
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
  if (torn_) unit_->Fail();
  // The unit's own end rolls it back while an exception leaves the call.
  unit_.reset();
}

void BulkCall::Fail() {
  if (unit_) unit_->Fail();
}

int16_t BulkCall::End() {
  if (!unit_) return 0;
  if (torn_ || std::uncaught_exceptions() > uncaught_) unit_->Fail();
  return unit_->End();
}

namespace bulk_detail {

bool Refuse(const TVdbRelation& rel) {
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
