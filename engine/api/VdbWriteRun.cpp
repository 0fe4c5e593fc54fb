#include "engine/api/VdbWriteRun.h"

#include <exception>

#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbBrowser.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// The write lock is taken before the run's bulk call starts and released
// after it ended (members end in reverse order), as the engine's bulk calls
// do.
struct TableWriteRun::Unit {
  explicit Unit(FNr table)
      : t(table), lock(table), call(table, TBulkUnit::kJournaledEndedInHandlers) {}
  FNr t;
  ScopedWriteLock lock;
  BulkCall call;
};

TableWriteRun::TableWriteRun(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return;
  const FNr t = b->TableNo;
  unit_ = std::make_unique<Unit>(t);
  if (const int16_t e = unit_->call.StartError(); e != 0) {
    unit_.reset();
    if (e == kErrBulkCallRuns) {
      startError_ = -31;
      return;
    }
    SetLastError(static_cast<uint16_t>(e), TableAt(t).FileName);
    startError_ = -3;
  }
}

// The unit's bulk call rolls the run back while an exception leaves it.
TableWriteRun::~TableWriteRun() {
  if (unit_ != nullptr) (void)End();
}

int16_t TableWriteRun::End() {
  if (unit_ == nullptr) return 0;
  const FNr t = unit_->t;
  const int16_t e = unit_->call.End();
  unit_.reset();
  if (e == 0) return 0;
  SetLastError(static_cast<uint16_t>(e), TableAt(t).FileName);
  return -3;
}

struct TableWriteRun::Callout::Host {
  HostCallout callout;
};

TableWriteRun::Callout::Callout()
    : host_(std::make_unique<Host>()), uncaught_(std::uncaught_exceptions()) {}

TableWriteRun::Callout::~Callout() noexcept(false) {
  if (std::uncaught_exceptions() > uncaught_) return;
  // The guard ends (and gives the tables back) before its check raises.
  std::unique_ptr<Host> host = std::move(host_);
  host->callout.Returned();
}

}  // namespace vdb
