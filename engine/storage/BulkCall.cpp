#include "engine/storage/BulkCall.h"

#include <exception>

#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// The host code running under the engine now: HostCallouts alive.
int calloutDepth = 0;
// Exceptions that left a HostCallout's scope.
uint32_t hostExceptions = 0;

// The descriptor a bulk call on t registers with: the table whose files t
// uses.
TVdbRelation* BulkTable(FNr t) { return TableInSlot(NetBaseTable(t)); }

}  // namespace

HostCallout::HostCallout() : uncaught_(std::uncaught_exceptions()) { ++calloutDepth; }

HostCallout::~HostCallout() {
  --calloutDepth;
  if (std::uncaught_exceptions() > uncaught_) ++hostExceptions;
}

uint32_t HostExceptions() { return hostExceptions; }

int16_t CallProgress(int16_t (*progress)(int32_t done, int32_t total), int32_t done,
                     int32_t total) {
  if (progress == nullptr) return 0;
  HostCallout host;
  return progress(done, total);
}

BulkCall::BulkCall(FNr t, TBulkUnit unit) {
  if (BulkRefuses(t)) {
    startError_ = kErrBulkCallRuns;
    return;
  }
  TVdbRelation* rel = BulkTable(t);
  if (rel == nullptr) return;
  rel_ = rel;
  outer_ = rel->Bulk;
  depth_ = calloutDepth;
  uncaught_ = std::uncaught_exceptions();
  rel->Bulk = this;
  if (unit == TBulkUnit::kJournaled) {
    unit_.emplace(t, true);
    startError_ = unit_->StartError();
  }
}

BulkCall::~BulkCall() noexcept(false) {
  // The registration goes after the unit's end, also when that raises.
  ScopedExit leave([this] {
    if (rel_ != nullptr) rel_->Bulk = outer_;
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

bool BulkCall::RefusesNow() const { return calloutDepth > depth_; }

namespace {

// The refusal of BulkRefuses for the bulk call registered on rel.
bool Refuses(const TVdbRelation& rel) {
  if (rel.Bulk == nullptr || !rel.Bulk->RefusesNow()) return false;
  SetLastError(kErrBulkCallRuns, rel.FileName);
  return true;
}

}  // namespace

bool BulkRefuses(FNr t) {
  const TVdbRelation* rel = BulkTable(t);
  return rel != nullptr && Refuses(*rel);
}

RecordWrite::RecordWrite(FNr t) {
  const TVdbRelation* rel = BulkTable(t);
  if (rel == nullptr || rel->Bulk == nullptr) return;
  refused_ = Refuses(*rel);
  if (refused_) return;
  bulk_ = rel->Bulk;
  uncaught_ = std::uncaught_exceptions();
}

void RecordWrite::MarkIfLeftByException() {
  if (std::uncaught_exceptions() > uncaught_) bulk_->MarkTorn();
}

}  // namespace vdb
